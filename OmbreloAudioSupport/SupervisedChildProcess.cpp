/*
 * Spawns a child, pins it with a pidfd and from then on signals and waits for it through that
 * descriptor. start() hands over an object only when both the spawn and the pidfd succeeded, and
 * otherwise closes what it had opened. poll() is the one place that stores the exit: waitForExit()
 * waits for the pidfd and then asks poll(), while signal() and the destructor look at the stored
 * exit first.
 */
#include "OmbreloAudioSupport/SupervisedChildProcess.h"

#include "OmbreloCore/Foundation/ChildSpawnAttributes.h"
#include "OmbreloCore/Foundation/ExecutableSearch.h"

#include <QFile>
#include <QFuture>
#include <QPromise>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <qcoro/qcorofuture.h>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

extern char** environ;

namespace ombrelo {

namespace {

int pidfdOpen(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSendSignal(int pidfd, int number) { return int(::syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0)); }

// Waits until the pidfd is readable (the child ended) or the time passes.
bool waitReadable(int pidfd, std::chrono::milliseconds timeout) {
    pollfd entry{pidfd, POLLIN, 0};
    for (;;) {
        const int result = ::poll(&entry, 1, int(timeout.count()));
        if (result >= 0) return result > 0;
        if (errno != EINTR) return false;
    }
}

} // namespace

std::shared_ptr<SupervisedChildProcess> SupervisedChildProcess::start(const QString& program, const QStringList& arguments,
                                                                     bool captureOutput) {
    // posix_spawn takes a bare name as a file of the working folder: the search finds it on PATH.
    const QString found = ExecutableSearch::find(program);
    if (found.isEmpty()) return nullptr;
    const QByteArray path = QFile::encodeName(found);
    std::vector<QByteArray> storage;
    storage.push_back(path);
    for (const QString& argument : arguments) storage.push_back(argument.toUtf8());
    std::vector<char*> argv;
    // Pointers are taken only once storage is complete. data() gives each item bytes of its own,
    // and storage has to live until the spawn has returned.
    for (QByteArray& item : storage) argv.push_back(item.data());
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (captureOutput) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    } else {
        for (int fd : {1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    }
    const ChildSpawnAttributes attributes;
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.constData(), &actions, attributes.get(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    if (spawned != 0) {
        if (pipeFds[0] >= 0) ::close(pipeFds[0]);
        return nullptr;
    }
    // output() reads until the pipe has nothing more; a blocking read would hang there while a
    // running child is quiet.
    if (pipeFds[0] >= 0) ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);

    // Only we can reap the child, so its ID cannot be reused before this pins it.
    const int pidfd = pidfdOpen(pid);
    // Without a pidfd the child could not be supervised, so it is killed and reaped here rather
    // than left running without an owner.
    if (pidfd < 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        if (pipeFds[0] >= 0) ::close(pipeFds[0]);
        return nullptr;
    }
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    return std::shared_ptr<SupervisedChildProcess>(new SupervisedChildProcess(pid, pidfd, pipeFds[0]));
}

SupervisedChildProcess::~SupervisedChildProcess() {
    if (m_outputFd >= 0) ::close(m_outputFd);
    if (!m_exit && !poll()) {
        signal(SIGKILL);
        // Reap off the caller's thread; the pidfd keeps the right process in view.
        const int pidfd = m_pidfd;
        std::thread([pidfd] {
            siginfo_t info{};
            while (::waitid(idtype_t(P_PIDFD), id_t(pidfd), &info, WEXITED) != 0 && errno == EINTR) {}
            ::close(pidfd);
        }).detach();
        // The thread owns the descriptor now and closes it after the reap; closing it here too
        // could hit an unrelated file that got the same number.
        return;
    }
    ::close(m_pidfd);
}

std::optional<SupervisedChildProcess::Exit> SupervisedChildProcess::poll() {
    if (m_exit) return m_exit;
    siginfo_t info{};
    // With WNOHANG, waitid() also returns 0 while the child still runs; the zeroed si_pid tells
    // that case from a real exit.
    if (::waitid(idtype_t(P_PIDFD), id_t(m_pidfd), &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0) return std::nullopt;
    // A program that returns 3 gives {true, 3}, one ended by SIGKILL gives {false, 9}. The result
    // is kept because a child can be reaped only once.
    m_exit = Exit{info.si_code == CLD_EXITED, info.si_status};
    return m_exit;
}

QCoro::Task<std::optional<SupervisedChildProcess::Exit>> SupervisedChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (auto ended = poll()) co_return ended;
    // The wait blocks a thread of its own on a duplicate of the pidfd; the caller's loop runs on.
    const int watched = ::fcntl(m_pidfd, F_DUPFD_CLOEXEC, 0);
    if (watched < 0) co_return poll();
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    std::thread([promise, watched, timeout] {
        promise->addResult(waitReadable(watched, timeout));
        promise->finish();
        ::close(watched);
    }).detach();
    // The object is used again after this wait, so the caller must keep it alive until the task
    // has finished.
    co_await future;
    // poll() decides, not the future's value, so a child that ends right at the time-out is still
    // reported.
    co_return poll();
}

bool SupervisedChildProcess::signal(int number) {
    if (m_exit) return false;
    return pidfdSendSignal(m_pidfd, number) == 0;
}

QByteArray SupervisedChildProcess::output() {
    constexpr qsizetype kLimit = 64 * 1024;
    while (m_outputFd >= 0 && m_output.size() < kLimit) {
        char chunk[4096];
        const ssize_t got = ::read(m_outputFd, chunk, sizeof chunk);
        // Only the part that fits is kept: with 65000 bytes stored, a chunk of 4096 adds 536 and
        // the rest is dropped.
        if (got > 0) m_output.append(chunk, qsizetype(std::min<ssize_t>(got, kLimit - m_output.size())));
        else if (got < 0 && errno == EINTR) continue;
        else break;
    }
    return m_output;
}

void SupervisedChildProcess::terminate() { signal(SIGTERM); }
void SupervisedChildProcess::kill() { signal(SIGKILL); }

} // namespace ombrelo
