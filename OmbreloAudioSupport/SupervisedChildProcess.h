#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <sys/types.h>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// A child program started with an argument list (never through a shell), its standard streams
// on the null device and the default signal dispositions. It is held by a pidfd from the moment
// it starts: a signal can never reach another process that later got the same process ID, and a
// late terminate or kill of a child that has already ended does nothing.
class SupervisedChildProcess {
public:
    struct Exit {
        bool exitedNormally = false; // false: ended by a signal
        int status = 0;              // the exit status, or the signal
        bool succeeded() const noexcept { return exitedNormally && status == 0; }
    };

    // Null when the program cannot be started. A bare name is looked up on PATH, never in the
    // working folder (ExecutableSearch). With `captureOutput` its standard output and error go to
    // a pipe that output() reads (meant for short answers of a tool).
    static std::shared_ptr<SupervisedChildProcess> start(const QString& program, const QStringList& arguments,
                                                         bool captureOutput = false);
    ~SupervisedChildProcess(); // a child still running is killed; it is reaped in the background

    SupervisedChildProcess(const SupervisedChildProcess&) = delete;
    SupervisedChildProcess& operator=(const SupervisedChildProcess&) = delete;

    pid_t processID() const noexcept { return m_pid; }
    // The child's end once it has ended (reaping it), else none. Never blocks.
    std::optional<Exit> poll();
    // Waits on the caller's event loop until the child ends or the time passes; none on time-out.
    QCoro::Task<std::optional<Exit>> waitForExit(std::chrono::milliseconds timeout);
    void terminate(); // SIGTERM through the pidfd
    void kill();      // SIGKILL through the pidfd
    // What the child wrote so far (at most 64 KiB in all); empty without capture.
    QByteArray output();

private:
    SupervisedChildProcess(pid_t pid, int pidfd, int outputFd) : m_pid(pid), m_pidfd(pidfd), m_outputFd(outputFd) {}
    bool signal(int number);

    pid_t m_pid;
    int m_pidfd;
    int m_outputFd;
    QByteArray m_output;
    std::optional<Exit> m_exit;
};

} // namespace ombrelo
