#include "support/TestSupport.h"

#include "OmbreloCore/Foundation/DefaultsStore.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/NotificationBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace ombrelo::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout.count()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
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

TemporaryRoots::TemporaryRoots() : m_previous(Paths::roots()) {
    const QString base = m_dir.path();
    m_roots = PathRoots{base + QStringLiteral("/data"), base + QStringLiteral("/config"), base + QStringLiteral("/run"),
                        base + QStringLiteral("/system")};
    for (const QString& dir : {m_roots.applicationSupport, m_roots.config, m_roots.runtime, m_roots.system}) QDir().mkpath(dir);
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
    for (const QString& line : lines())
        if (line.contains(fragment)) return true;
    return false;
}

QString sourcePath(const QString& relative) { return QStringLiteral(OMBRELO_SOURCE_DIR "/") + relative; }
QString binaryPath(const QString& relative) { return QStringLiteral(OMBRELO_BINARY_DIR "/") + relative; }

} // namespace ombrelo::test
