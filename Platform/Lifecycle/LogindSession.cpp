/*
 * Turns logind's shutdown and sleep announcements on the system bus into a quit request and a
 * wake-up signal. The termination class wraps another source of quit requests, so both reach the
 * same callback, and it holds a descriptor that delays the shutdown while it is open. The callback
 * and the wish for that descriptor are stored, so the bus may be attached before or after start()
 * and setHoldsShutdown(). Replies from logind arrive later on the event loop and are checked
 * against the wish as it stands then.
 */
#include "Platform/Lifecycle/LogindSession.h"

#include "OmbreloCore/Foundation/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <fcntl.h>
#include <unistd.h>

namespace ombrelo {

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

LogindTerminationSignals::LogindTerminationSignals(TerminationSignals& inner, std::optional<QDBusConnection> systemBus, QObject* parent)
    : QObject(parent), m_inner(inner), m_systemBus(std::move(systemBus)) {}

void LogindTerminationSignals::attachSystemBus(QDBusConnection systemBus) {
    if (m_systemBus) return;
    m_systemBus = std::move(systemBus);
    // Makes up for a start() that ran before there was a bus; when the bus comes first, start()
    // subscribes itself. Either order ends with one subscription.
    if (m_onRequest)
        m_systemBus->connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForShutdown"), this,
                             SLOT(onPrepareForShutdown(bool)));
    if (m_wantsInhibitor) setHoldsShutdown(true);
}

LogindTerminationSignals::~LogindTerminationSignals() {
    stop();
    releaseInhibitor();
}

// The stored callback doubles as the started flag. It is copied before being moved on because the
// wrapped source and the shutdown slot both call it.
void LogindTerminationSignals::start(std::function<void(int signal)> onRequest) {
    if (m_onRequest) return;
    m_onRequest = onRequest;
    m_inner.start(std::move(onRequest));
    if (m_systemBus)
        m_systemBus->connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForShutdown"), this,
                             SLOT(onPrepareForShutdown(bool)));
}

// Leaves the inhibitor alone; the destructor releases it separately, after the callbacks have
// ended.
void LogindTerminationSignals::stop() {
    if (!m_onRequest) return;
    if (m_systemBus)
        m_systemBus->disconnect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForShutdown"), this,
                                SLOT(onPrepareForShutdown(bool)));
    m_inner.stop();
    m_onRequest = nullptr;
}

void LogindTerminationSignals::onPrepareForShutdown(bool starting) {
    // The signal also comes with false, when a shutdown is over or called off. The flag is not
    // cleared again, so a repeated announcement does not ask to quit twice.
    if (!starting || m_isShuttingDown) return;
    m_isShuttingDown = true;
    Log::event(QStringLiteral("application_quit_for_shutdown"), {{QStringLiteral("inhibitor"), holdsInhibitor()}});
    if (m_onRequest) m_onRequest(shutdownRequest);
}

void LogindTerminationSignals::setHoldsShutdown(bool holds) {
    // Recorded before anything else, because the pending reply and attachSystemBus() act on the
    // latest wish.
    m_wantsInhibitor = holds;
    if (!holds) {
        // Until the process ends once the shutdown began: the termination sequence is still writing.
        if (!m_isShuttingDown) releaseInhibitor();
        return;
    }
    // One request at a time: if the wish goes from true to false and back while logind answers,
    // the first reply is simply kept. Without a bus the wish waits for attachSystemBus().
    if (m_inhibitor >= 0 || m_isAsking || !m_systemBus || !m_systemBus->isConnected()) return;
    m_isAsking = true;
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, QStringLiteral("Inhibit"));
    // The arguments are what, who, why and mode. With "delay" logind postpones the shutdown for a
    // limited time instead of refusing it.
    call << QStringLiteral("shutdown") << QStringLiteral("OmbriAI") << QStringLiteral("Saving the conversation session") << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(m_systemBus->asyncCall(call, 10'000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        m_isAsking = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *answer;
        // There is no retry here; the next setHoldsShutdown(true) asks again, since m_isAsking is
        // already cleared.
        if (reply.isError()) {
            Log::warning(QStringLiteral("shutdown_inhibitor_refused"), {{QStringLiteral("error"), reply.error().name()}});
            return;
        }
        // The reply closes its own descriptor when it is destroyed, so a duplicate has to be kept.
        // Close-on-exec stops a child process from holding up the shutdown.
        const int descriptor = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0) return;
        if (m_inhibitor >= 0) ::close(m_inhibitor);
        m_inhibitor = descriptor;
        // Let go at once if the state was saved while logind answered.
        if (!m_wantsInhibitor && !m_isShuttingDown) releaseInhibitor();
    });
}

// Closing the descriptor is what tells logind to go on; -1 marks that none is held, which makes
// repeated calls harmless.
void LogindTerminationSignals::releaseInhibitor() {
    if (m_inhibitor < 0) return;
    ::close(m_inhibitor);
    m_inhibitor = -1;
}

LogindSleepWakeNotifier::LogindSleepWakeNotifier(std::optional<QDBusConnection> systemBus, QObject* parent) : SleepWakeNotifier(parent) {
    if (systemBus) attachSystemBus(std::move(*systemBus));
}

void LogindSleepWakeNotifier::attachSystemBus(QDBusConnection systemBus) {
    if (m_systemBus) return;
    m_systemBus = std::move(systemBus);
    m_systemBus->connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
}

LogindSleepWakeNotifier::~LogindSleepWakeNotifier() {
    if (m_systemBus)
        m_systemBus->disconnect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this,
                                SLOT(onPrepareForSleep(bool)));
}

void LogindSleepWakeNotifier::onPrepareForSleep(bool starting) {
    // The announcement with true comes before the computer sleeps and is ignored.
    if (!starting) emit woke();
}

} // namespace ombrelo
