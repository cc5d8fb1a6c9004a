/*
 * Gives tests bounded waits, temporary process-wide settings and small script helpers. waitUntil()
 * runs the event loop between checks and stretches its limit through scaled() and timeFactor();
 * returnsWithoutWaitingOnAPipe() builds on it, while staysFalseFor() uses its time unscaled.
 * TemporaryRoots and StartedFrom save the current state, replace it and put it back in their
 * destructors, so overlapping objects must end in reverse order.
 */
#include "support/TestSupport.h"

#include "OmbreloCore/Foundation/DefaultsStore.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/NotificationBus.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <QFile>
#include <algorithm>
#include <fcntl.h>
#include <future>
#include <csignal>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

namespace ombrelo::test {

double timeFactor() {
    // The variable is read once, on the first call; changing it later in the process has no
    // effect.
    static const double factor = [] {
        const char* raw = std::getenv("OMBRELO_TEST_TIME_FACTOR");
        if (!raw || !*raw) return 1.0;
        char* end = nullptr;
        const double value = std::strtod(raw, &end);
        // "2x" fails because text is left after the number, and "0.5" because it is below 1. The
        // negated comparison also rejects NaN, which `value < 1.0` would let through.
        if (end == raw || *end != '\0' || !(value >= 1.0)) {
            std::fprintf(stderr, "OMBRELO_TEST_TIME_FACTOR=%s is not a number of at least 1; using 1\n", raw);
            return 1.0;
        }
        return value;
    }();
    return factor;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds limit) {
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(static_cast<double>(limit.count()) * timeFactor()));
}

int scaledMs(std::chrono::milliseconds limit) {
    // The comparison is made in the wide type before narrowing, so a huge scaled limit becomes the
    // largest int instead of wrapping to a negative one.
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(scaled(limit).count(), std::numeric_limits<int>::max()));
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit, std::source_location where) {
    const std::chrono::milliseconds safetyNet = scaled(limit);
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > safetyNet.count()) {
            // The condition may have come true between the check in the loop header and the timer
            // check, for instance when the process was not scheduled for a while, so it gets a
            // last chance.
            if (condition()) return true;
            std::fprintf(stderr, "%s:%u: waited %.1f s (limit %.1f s, OMBRELO_TEST_TIME_FACTOR %g) for the condition of %s; it did not hold\n",
                         where.file_name(), static_cast<unsigned>(where.line()), static_cast<double>(timer.elapsed()) / 1000.0,
                         static_cast<double>(safetyNet.count()) / 1000.0, timeFactor(), where.function_name());
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() called outside a running event loop does not carry out deleteLater(), so
        // a condition that waits for an object's destruction needs this line.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

bool returnsWithoutWaitingOnAPipe(const QString& path, const std::function<void()>& read, std::source_location where) {
    // The explicit policy forces a thread. A deferred task would never report ready here and would
    // run only in get().
    auto reading = std::async(std::launch::async, read);
    const bool returned =
        waitUntil([&] { return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::seconds(30), where);
    if (!returned) {
        // Opening the write end releases a reader blocked in open(), and closing it gives a
        // blocked read() its end of file. O_NONBLOCK makes the open fail at once when nobody is
        // reading, so this thread cannot get stuck instead.
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    // Waits for the thread to finish, which is why a stuck read has to be released first, and
    // rethrows what `read` threw.
    reading.get();
    return returned;
}

bool staysFalseFor(const std::function<bool()>& condition, std::chrono::milliseconds time) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < time.count()) {
        if (condition()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    // Events handled in the last round may have made the condition true after its last check.
    return !condition();
}

void processPendingEvents() {
    // An event handled may post another; a bounded number of rounds keeps a handler that always
    // re-posts from hanging the test.
    for (int round = 0; round < 100; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // processEvents() returns false when it handled nothing, which ends the rounds early. A
        // thread without a dispatcher has only its posted events delivered.
        if (!QCoreApplication::eventDispatcher() || !QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents)) break;
    }
}

void endsWithThisProcess(QProcess& process) {
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        // Runs in the child between fork and exec. The signal is kept across exec; a parent that
        // died before it was armed is caught by the check after.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
    });
}

// The previous roots are saved in the initialiser, before setRoots() replaces them. The new
// folders exist before the switch, and the shared objects are reset after it, here and in the
// destructor.
TemporaryRoots::TemporaryRoots() : m_previous(Paths::roots()) {
    const QString base = m_dir.path();
    m_roots = PathRoots{base + QStringLiteral("/data"), base + QStringLiteral("/config"), base + QStringLiteral("/run"),
                        base + QStringLiteral("/system"), base + QStringLiteral("/cache")};
    for (const QString& dir : {m_roots.applicationSupport, m_roots.config, m_roots.runtime, m_roots.system, m_roots.cache}) QDir().mkpath(dir);
    Paths::setRoots(m_roots);
    DefaultsStore::resetShared();
    NotificationBus::resetShared();
}

TemporaryRoots::~TemporaryRoots() {
    Paths::setRoots(m_previous);
    DefaultsStore::resetShared();
    NotificationBus::resetShared();
}

LogCapture::LogCapture() : m_state(std::make_shared<State>()) {
    // The sink holds its own reference to the state and not `this`, so a log call still running on
    // another thread while the capture is destroyed keeps a valid mutex and list.
    auto state = m_state;
    Log::setSink([state](const QString& line) {
        std::lock_guard lock(state->mutex);
        state->lines.push_back(line);
    });
}

LogCapture::~LogCapture() { Log::setSink(nullptr); }

QStringList LogCapture::lines() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->lines;
}

bool LogCapture::contains(const QString& fragment) const {
    // lines() returns a copy made under the lock, so the search runs without holding it and does
    // not block threads that are logging.
    for (const QString& line : lines())
        if (line.contains(fragment)) return true;
    return false;
}

StartedFrom::StartedFrom(const QString& folder, const std::optional<QByteArray>& path) : m_folder(QDir::currentPath()) {
    // An unset PATH stays nullopt, distinct from an empty one, so the destructor can unset it
    // again.
    if (qEnvironmentVariableIsSet("PATH")) m_path = qgetenv("PATH");
    if (!QDir::setCurrent(folder)) ADD_FAILURE() << "cannot work in " << folder.toStdString();
    if (path) qputenv("PATH", *path);
    else qunsetenv("PATH");
}

StartedFrom::~StartedFrom() {
    QDir::setCurrent(m_folder);
    if (m_path) qputenv("PATH", *m_path);
    else qunsetenv("PATH");
}

void writeScript(const QString& path, const QByteArray& body) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) ADD_FAILURE() << "cannot write " << path.toStdString();
    file.write("#!/bin/sh\n" + body);
    // Closing writes out the buffered text, so the script is complete before a test can run it.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void writeMarkingScript(const QString& path, const QString& marker) {
    // Each run appends one line with the script's name and arguments, so the marker also shows how
    // often and how it was called. The single quotes keep spaces and dollar signs in the path
    // literal.
    writeScript(path, "echo \"$0 $*\" >> '" + QFile::encodeName(marker) + "'\n");
}

// The macro must expand to a string literal, since it is joined to "/" at compile time.
QString sourcePath(const QString& relative) { return QStringLiteral(OMBRELO_SOURCE_DIR "/") + relative; }
QString binaryPath(const QString& relative) { return QStringLiteral(OMBRELO_BINARY_DIR "/") + relative; }

} // namespace ombrelo::test
