#include "Platform/Notifications/FreedesktopNotificationCenter.h"

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Log.h"
#include "Platform/Notifications/NotificationText.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <algorithm>

namespace ombrelo {

namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotificationsInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationDefaultAction = QStringLiteral("default");

QDBusMessage notificationsCall(const QString& method) { return QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath, kNotificationsInterface, method); }

} // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(Options options)
    : m_options(std::move(options)), m_store(m_options.storeFile) {
    if (!m_options.clock) m_options.clock = Clock::system();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FreedesktopNotificationCenter::deliverDueNotifications);

    QDBusConnection& bus = m_options.sessionBus;
    bus.connect(kNotificationsService, kNotificationsPath, kNotificationsInterface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint,QString)));
    bus.connect(kNotificationsService, kNotificationsPath, kNotificationsInterface, QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint,uint)));
    if (m_options.systemBus)
        m_options.systemBus->connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                     QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                                     SLOT(onPrepareForSleep(bool)));
    // What came due while the program was not running is shown once the event loop runs.
    m_timer.start(0);
}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter() {
    m_options.sessionBus.disconnect(kNotificationsService, kNotificationsPath, kNotificationsInterface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint,QString)));
    m_options.sessionBus.disconnect(kNotificationsService, kNotificationsPath, kNotificationsInterface, QStringLiteral("NotificationClosed"), this,
                                    SLOT(onNotificationClosed(uint,uint)));
    if (m_options.systemBus)
        m_options.systemBus->disconnect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                                        SLOT(onPrepareForSleep(bool)));
}

// The freedesktop server asks no permission of its own: a reachable session bus is all it takes.
QCoro::Task<LocalNotificationAuthorizationStatus> FreedesktopNotificationCenter::authorizationStatus() {
    co_return m_options.sessionBus.isConnected() ? LocalNotificationAuthorizationStatus::authorized : LocalNotificationAuthorizationStatus::denied;
}

QCoro::Task<bool> FreedesktopNotificationCenter::requestAuthorization() { co_return m_options.sessionBus.isConnected(); }

QCoro::Task<> FreedesktopNotificationCenter::add(LocalNotificationRequest request) {
    if (request.identifier.isEmpty() || !request.fireAt.isValid())
        throw AppError(QStringLiteral("dev.ombrelo.notifications"), 3, QStringLiteral("The notification has no identifier or time."));
    request.fireAt = request.fireAt.toUTC();
    m_store.addPending(request);
    rearm();
    co_return;
}

QCoro::Task<std::vector<LocalNotificationRequest>> FreedesktopNotificationCenter::pendingRequests() { co_return m_store.pending(); }

void FreedesktopNotificationCenter::removePendingRequests(const QStringList& identifiers) {
    if (identifiers.isEmpty()) return;
    try {
        m_store.removePending(identifiers);
    } catch (const std::exception& error) {
        Log::warning(QStringLiteral("local_notification_store_write_failed"), {{QStringLiteral("error"), describeError(error)}});
    }
    rearm();
}

void FreedesktopNotificationCenter::removeDeliveredNotifications(const QStringList& identifiers) {
    if (identifiers.isEmpty()) return;
    std::vector<DeliveredLocalNotification> removed;
    try {
        removed = m_store.removeDelivered(identifiers);
    } catch (const std::exception& error) {
        Log::warning(QStringLiteral("local_notification_store_write_failed"), {{QStringLiteral("error"), describeError(error)}});
        for (const DeliveredLocalNotification& shown : m_store.delivered())
            if (identifiers.contains(shown.request.identifier)) removed.push_back(shown);
    }
    for (const DeliveredLocalNotification& shown : removed) {
        QDBusMessage close = notificationsCall(QStringLiteral("CloseNotification"));
        close << shown.serverID;
        m_options.sessionBus.asyncCall(close, callTimeoutMilliseconds);
    }
}

void FreedesktopNotificationCenter::setResponseHandler(std::function<void(const LocalNotificationRequest&)> handler) {
    m_responseHandler = std::move(handler);
}

std::optional<std::chrono::milliseconds> FreedesktopNotificationCenter::timerRemaining() const {
    if (!m_timer.isActive()) return std::nullopt;
    return std::chrono::milliseconds(std::max(0, m_timer.remainingTime()));
}

void FreedesktopNotificationCenter::rearm() {
    m_timer.stop();
    std::optional<QDateTime> earliest;
    for (const LocalNotificationRequest& request : m_store.pending())
        if (!m_inFlight.contains(request.identifier) && (!earliest || request.fireAt < *earliest)) earliest = request.fireAt;
    if (!earliest || m_isAskingCapabilities) return;
    qint64 delay = std::max<qint64>(0, m_options.clock->now().msecsTo(*earliest));
    if (m_retryNotBefore) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*m_retryNotBefore - m_options.clock->monotonicNow());
        delay = std::max<qint64>(delay, wait.count());
    }
    m_timer.start(static_cast<int>(std::min<qint64>(delay, maximumTimerSlice.count())));
}

void FreedesktopNotificationCenter::deliverDueNotifications() {
    if (m_isAskingCapabilities) return;
    if (m_retryNotBefore && m_options.clock->monotonicNow() < *m_retryNotBefore) {
        rearm();
        return;
    }
    m_retryNotBefore.reset();
    const QDateTime now = m_options.clock->now();
    const bool anyDue = std::any_of(m_store.pending().begin(), m_store.pending().end(), [&](const LocalNotificationRequest& request) {
        return request.fireAt <= now && !m_inFlight.contains(request.identifier);
    });
    if (!anyDue) {
        rearm();
        return;
    }

    // Whether the server reads markup in bodies decides how the text is made safe for it.
    m_isAskingCapabilities = true;
    m_timer.stop();
    auto* watcher = new QDBusPendingCallWatcher(
        m_options.sessionBus.asyncCall(notificationsCall(QStringLiteral("GetCapabilities")), callTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        m_isAskingCapabilities = false;
        const QDBusPendingReply<QStringList> reply = *call;
        if (reply.isError()) {
            noteDeliveryFailure(reply.error().name());
            rearm();
            return;
        }
        const bool readsMarkup = reply.value().contains(QStringLiteral("body-markup"));
        const QDateTime dueBy = m_options.clock->now();
        for (const LocalNotificationRequest& request : std::vector<LocalNotificationRequest>(m_store.pending()))
            if (request.fireAt <= dueBy && !m_inFlight.contains(request.identifier)) notify(request, readsMarkup);
        rearm();
    });
}

void FreedesktopNotificationCenter::notify(const LocalNotificationRequest& request, bool serverReadsMarkup) {
    quint32 replaces = 0;
    for (const DeliveredLocalNotification& shown : m_store.delivered())
        if (shown.request.identifier == request.identifier) replaces = shown.serverID;
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    if (request.playsDefaultSound) hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    QDBusMessage call = notificationsCall(QStringLiteral("Notify"));
    call << m_options.applicationName << replaces << QString() << NotificationText::summary(request.title)
         << NotificationText::body(request.body, serverReadsMarkup) << QStringList{kNotificationDefaultAction, QString()} << hints << -1;

    m_inFlight.insert(request.identifier);
    const QString identifier = request.identifier;
    auto* watcher = new QDBusPendingCallWatcher(m_options.sessionBus.asyncCall(call, callTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher* answer) {
        const QString& identifier = request.identifier;
        answer->deleteLater();
        m_inFlight.remove(identifier);
        const QDBusPendingReply<uint> reply = *answer;
        if (reply.isError()) {
            noteDeliveryFailure(reply.error().name());
            rearm();
            return;
        }
        const quint32 serverID = reply.value();
        const std::optional<LocalNotificationRequest> still = m_store.pendingRequest(identifier);
        if (!still || *still != request) {
            // Removed or replaced while the server was showing it: take it back off the screen.
            if (!still) {
                QDBusMessage close = notificationsCall(QStringLiteral("CloseNotification"));
                close << serverID;
                m_options.sessionBus.asyncCall(close, callTimeoutMilliseconds);
            }
            rearm();
            return;
        }
        try {
            m_store.markDelivered(identifier, serverID);
        } catch (const std::exception& error) {
            Log::warning(QStringLiteral("local_notification_store_write_failed"), {{QStringLiteral("error"), describeError(error)}});
        }
        Log::event(QStringLiteral("local_notification_delivered"), {{QStringLiteral("server_id"), QString::number(serverID)}});
        rearm();
    });
}

void FreedesktopNotificationCenter::noteDeliveryFailure(const QString& reason) {
    m_retryNotBefore = m_options.clock->monotonicNow() + std::chrono::duration_cast<std::chrono::nanoseconds>(retryDelay);
    Log::warning(QStringLiteral("local_notification_delivery_failed"), {{QStringLiteral("error"), reason}});
}

void FreedesktopNotificationCenter::onActionInvoked(uint id, const QString& actionKey) {
    if (actionKey != kNotificationDefaultAction) return;
    const std::optional<DeliveredLocalNotification> shown = m_store.deliveredWithServerID(id);
    if (shown && m_responseHandler) m_responseHandler(shown->request);
}

void FreedesktopNotificationCenter::onNotificationClosed(uint id, uint) {
    try {
        (void)m_store.removeDeliveredWithServerID(id);
    } catch (const std::exception& error) {
        Log::warning(QStringLiteral("local_notification_store_write_failed"), {{QStringLiteral("error"), describeError(error)}});
    }
}

void FreedesktopNotificationCenter::onPrepareForSleep(bool starting) {
    if (starting) return;
    // Monotonic time stood still while asleep: read the wall clock again.
    m_retryNotBefore.reset();
    deliverDueNotifications();
}

} // namespace ombrelo
