#pragma once

#include "OmbreloCore/Foundation/RunBlocking.h"
#include "OmbreloCore/Foundation/Paths.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

class QProcess;

namespace ombrelo::test {

// OMBRELO_TEST_TIME_FACTOR (default 1): how much more time a busy or slow machine gets. Every
// wait's limit is a safety net far beyond the normal time and is multiplied by it; the end-to-end
// test and CTest's time-out of each process read the same variable.
double timeFactor();
std::chrono::milliseconds scaled(std::chrono::milliseconds limit);
// The same in whole milliseconds for Qt's blocking waits (QProcess::waitForFinished and the like).
int scaledMs(std::chrono::milliseconds limit);

// Runs the event loop until the condition holds or the limit (times the factor) passes; answers the
// condition. A wait that runs out says on standard error where it was and how long it waited.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30),
               std::source_location where = std::source_location::current());

// Only for a check that something does NOT happen where no event marks its absence (work on another
// thread or process that would wrongly act): runs the event loop for the whole time and answers
// whether the condition stayed false. Not scaled: a busy machine can only make it miss a fault.
bool staysFalseFor(const std::function<bool()>& condition, std::chrono::milliseconds time);

// Runs `read` on a thread of its own and waits (as waitUntil) for it to return; answers whether it
// did. A read still waiting on a pipe at `path` is then let go (the pipe opened for writing and
// closed), so the test ends.
bool returnsWithoutWaitingOnAPipe(const QString& path, const std::function<void()>& read,
                                  std::source_location where = std::source_location::current());

// Delivers what is already posted to this thread's event loop (continuations, queued signals,
// deferred deletions) until nothing is left, without waiting for anything to arrive.
void processPendingEvents();

// Runs a coroutine to its end on a nested event loop; rethrows what it threw.
template <typename T>
T run(QCoro::Task<T>&& task) {
    return runBlocking(std::move(task));
}

// Points every path root at a fresh temporary folder for the lifetime of the object.
class TemporaryRoots {
public:
    TemporaryRoots();
    ~TemporaryRoots();
    const PathRoots& roots() const noexcept { return m_roots; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    PathRoots m_roots;
    PathRoots m_previous;
};

// Collects log lines instead of printing them.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString& fragment) const;

private:
    struct State {
        mutable std::mutex mutex;
        QStringList lines;
    };
    std::shared_ptr<State> m_state;
};

// Runs the body and hands back the E it threw; any other outcome fails the test.
template <typename E, typename F>
std::optional<E> caught(F&& body) {
    try {
        body();
    } catch (const E& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected " << e.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "nothing thrown";
    return std::nullopt;
}

// Before start(): the child is killed when the thread that starts it ends (the test process,
// even when it is killed itself), so no server outlives its test.
void endsWithThisProcess(QProcess& process);

// For the rest of a scope the process runs in `folder` with `path` as its PATH (none: unset), as a
// program started from there would; both come back afterwards.
class StartedFrom {
public:
    StartedFrom(const QString& folder, const std::optional<QByteArray>& path);
    ~StartedFrom();
    StartedFrom(const StartedFrom&) = delete;
    StartedFrom& operator=(const StartedFrom&) = delete;

private:
    QString m_folder;
    std::optional<QByteArray> m_path;
};

// Writes a shell script only its owner may change and run: `body` after "#!/bin/sh".
void writeScript(const QString& path, const QByteArray& body);
// A script that only creates `marker` when it runs: a program that must never be started.
void writeMarkingScript(const QString& path, const QString& marker);

QString sourcePath(const QString& relative);  // a file of the source tree
QString binaryPath(const QString& relative);  // a file of the build tree

// The n-th fixed id of a test: 00000000-0000-4000-8000-<n>.
inline QUuid uuid(int n) { return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

// 2023-11-14T22:13:20Z plus the given seconds.
inline QDateTime at(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL + static_cast<qint64>(seconds * 1000), Qt::UTC);
}

} // namespace ombrelo::test
