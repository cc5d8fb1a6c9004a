/*
 * Shows stored reminders at their time through the desktop's notification server and hands the
 * opened ones to the application. Requests live in a store file that the application and a
 * separate deliverer share; a timer waits for the earliest, and a file lock decides which process
 * shows what is due. A delivery round takes the lock, asks the server for its capabilities, sends
 * the due requests and marks them as delivered when the replies come. Server ids are unique only
 * within one run of the server, so they are paired with its unique bus name. Rounds end in
 * rearm(), which reads the store again.
 */
#include "Platform/Notifications/FreedesktopNotificationCenter.h"

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Log.h"
#include "Platform/Notifications/NotificationText.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>
#include <algorithm>
#include <fcntl.h>
#include <qcoro/qcorodbuspendingcall.h>
#include <sys/file.h>
#include <unistd.h>

namespace ombrelo {

namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotificationsInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationDefaultAction = QStringLiteral("default");

// To the service's name by default; to one run of the server (its unique name) where an id of that
// run is passed, so that no later run takes it for one of its own.
QDBusMessage notificationsCall(const QString& method, const QString& destination = kNotificationsService) {
    return QDBusMessage::createMethodCall(destination, kNotificationsPath, kNotificationsInterface, method);
}

// Addressed to the bus daemon itself, which knows its own id and who owns a name.
QDBusMessage busCall(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

} // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(Options options)
    : m_options(std::move(options)), m_store(m_options.storeFile) {
    if (!m_options.clock) m_options.clock = Clock::system();
    m_timer.setSingleShot(true);
    // Coarse timers may be off by about 5 percent of their interval, which would show on a long
    // wait.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FreedesktopNotificationCenter::deliverDueNotifications);

    if (m_options.sessionBus) watchSessionBus();
    // The option is emptied first because attachSystemBus() returns early when a bus is already
    // stored, and would then never subscribe.
    if (std::optional<QDBusConnection> systemBus = std::exchange(m_options.systemBus, std::nullopt)) attachSystemBus(std::move(*systemBus));

    // The other process changes the file: new requests re-arm the timer, opened ones reach the application.
    try {
        AtomicFile::ensurePrivateDirectory(QFileInfo(m_options.storeFile).absolutePath());
        // The folder is watched rather than the file, so a store file that does not exist yet, or
        // is replaced by another file, is noticed too.
        m_storeWatcher.addPath(QFileInfo(m_options.storeFile).absolutePath());
    } catch (const std::exception& error) {
        Log::warning(QStringLiteral("local_notification_store_unwatched"), {{QStringLiteral("error"), describeError(error)}});
    }
    connect(&m_storeWatcher, &QFileSystemWatcher::directoryChanged, this, &FreedesktopNotificationCenter::onStoreFolderChanged);

    // The deliverer takes the lock for good, the application just for a delivery round. If the
    // application holds it at this moment, the deliverer keeps trying until it is free, then shows
    // at once what came due.
    if (m_options.role == Role::deliverer) {
        m_lockRetryTimer.setInterval(deliveryLockRetry);
        connect(&m_lockRetryTimer, &QTimer::timeout, this, [this] {
            if (tryTakeDeliveryLock()) {
                m_lockRetryTimer.stop();
                deliverDueNotifications();
            }
        });
        if (!tryTakeDeliveryLock()) m_lockRetryTimer.start();
    }
    // What came due while nobody was showing reminders is shown once the event loop runs.
    m_timer.start(0);
}

void FreedesktopNotificationCenter::attachSystemBus(QDBusConnection systemBus) {
    if (m_options.systemBus) return;
    m_options.systemBus = std::move(systemBus);
    m_options.systemBus->connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                 QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                                 SLOT(onPrepareForSleep(bool)));
}

void FreedesktopNotificationCenter::attachSessionBus() { (void)sessionBus(); }

// Connects on first use, so an object made without a session bus does not touch one until it has
// something to ask or show. The subscriptions are made once, here or in the constructor.
QDBusConnection& FreedesktopNotificationCenter::sessionBus() {
    if (!m_options.sessionBus) {
        m_options.sessionBus = QDBusConnection::sessionBus();
        watchSessionBus();
    }
    return *m_options.sessionBus;
}

void FreedesktopNotificationCenter::watchSessionBus() {
    QDBusConnection& bus = *m_options.sessionBus;
    // The trailing QDBusMessage in the slot carries the sender's unique name, which tells one run
    // of the server from another.
    bus.connect(kNotificationsService, kNotificationsPath, kNotificationsInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint,QString,QDBusMessage)));
    bus.connect(kNotificationsService, kNotificationsPath, kNotificationsInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(onNotificationClosed(uint,uint,QDBusMessage)));
    // Which run of the server is there now: watched before it is asked, so no change falls between.
    m_serverWatcher = new QDBusServiceWatcher(kNotificationsService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_serverWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) { onServerOwnerChanged(oldOwner, newOwner); });
    // The two questions are answered independently and in no fixed order. Both replies call
    // forgetGoneServers(), which does nothing until the owner and the bus id are both known.
    if (bus.isConnected()) {
        QDBusMessage getOwner = busCall(QStringLiteral("GetNameOwner"));
        getOwner << kNotificationsService;
        auto* owner = new QDBusPendingCallWatcher(bus.asyncCall(getOwner, callTimeoutMilliseconds), this);
        connect(owner, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusPendingReply<QString> reply = *call;
            if (m_knowsServerOwner) return; // a change came first and is newer
            // An error counts as nobody owning the name, so what the store still lists as shown
            // will be forgotten.
            m_serverOwner = reply.isError() ? QString() : reply.value();
            m_knowsServerOwner = true;
            forgetGoneServers();
        });
        auto* busID = new QDBusPendingCallWatcher(bus.asyncCall(busCall(QStringLiteral("GetId")), callTimeoutMilliseconds), this);
        connect(busID, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusPendingReply<QString> reply = *call;
            // Without the bus id instanceOf() gives unknown instances and old records are left as
            // they are.
            if (reply.isError()) return;
            m_busID = reply.value();
            forgetGoneServers();
        });
    }
}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter() {
    if (m_options.sessionBus) {
        m_options.sessionBus->disconnect(kNotificationsService, kNotificationsPath, kNotificationsInterface, QStringLiteral("ActionInvoked"), this,
                                         SLOT(onActionInvoked(uint,QString,QDBusMessage)));
        m_options.sessionBus->disconnect(kNotificationsService, kNotificationsPath, kNotificationsInterface, QStringLiteral("NotificationClosed"), this,
                                         SLOT(onNotificationClosed(uint,uint,QDBusMessage)));
    }
    if (m_options.systemBus)
        m_options.systemBus->disconnect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                                        SLOT(onPrepareForSleep(bool)));
    if (m_deliveryLock >= 0) ::close(m_deliveryLock);
}

// Does not wait, and returns true at once when this process already holds the lock. The lock
// belongs to the open descriptor, so closing that is what gives it up.
bool FreedesktopNotificationCenter::tryTakeDeliveryLock() {
    if (m_deliveryLock >= 0) return true;
    const int descriptor = ::open(QFile::encodeName(m_options.storeFile + QStringLiteral(".delivery.lock")).constData(),
                                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) return false;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return false;
    }
    m_deliveryLock = descriptor;
    return true;
}

// The lock has to cover the whole round, from before the capabilities question until the last
// Notify reply is recorded. Letting go earlier would let the other process show a request that is
// on its way but not yet marked.
void FreedesktopNotificationCenter::releaseDeliveryLockIfIdle() {
    if (m_options.role != Role::application || m_deliveryLock < 0 || !m_inFlight.isEmpty() || m_isAskingCapabilities) return;
    ::close(m_deliveryLock);
    m_deliveryLock = -1;
}

// The freedesktop server asks no permission of its own: a server that answers is all it takes.
// Asking may start one (D-Bus activation).
QCoro::Task<LocalNotificationAuthorizationStatus> FreedesktopNotificationCenter::authorizationStatus() {
    if (!sessionBus().isConnected()) co_return LocalNotificationAuthorizationStatus::unavailable;
    const QDBusPendingCall call = sessionBus().asyncCall(notificationsCall(QStringLiteral("GetServerInformation")), callTimeoutMilliseconds);
    const QDBusMessage answer = co_await call;
    // An error reply or a timeout arrives as another message type and counts as unavailable.
    co_return answer.type() == QDBusMessage::ReplyMessage ? LocalNotificationAuthorizationStatus::authorized
                                                          : LocalNotificationAuthorizationStatus::unavailable;
}

// Asks the user nothing; it reports whether a server answers.
QCoro::Task<bool> FreedesktopNotificationCenter::requestAuthorization() {
    QCoro::Task<LocalNotificationAuthorizationStatus> asking = authorizationStatus();
    co_return co_await std::move(asking) == LocalNotificationAuthorizationStatus::authorized;
}

QCoro::Task<> FreedesktopNotificationCenter::add(LocalNotificationRequest request) {
    if (request.identifier.isEmpty() || !request.fireAt.isValid())
        throw AppError(QStringLiteral("dev.ombrelo.notifications"), 3, QStringLiteral("The notification has no identifier or time."));
    // In UTC the stored moment does not shift when the computer's time zone changes.
    request.fireAt = request.fireAt.toUTC();
    // Written before rearm(), which finds the earliest request by reading the store. An exception
    // from the store is not caught here, so it reaches whoever awaits the task.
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
    // The removed request may have been the one the timer was set for. This also runs after a
    // failed write, when the store may still list it.
    rearm();
}

void FreedesktopNotificationCenter::removeDeliveredNotifications(const QStringList& identifiers) {
    if (identifiers.isEmpty()) return;
    std::vector<DeliveredLocalNotification> removed;
    try {
        removed = m_store.removeDelivered(identifiers);
    } catch (const std::exception& error) {
        Log::warning(QStringLiteral("local_notification_store_write_failed"), {{QStringLiteral("error"), describeError(error)}});
        // The records could not be removed, but the notifications should still leave the screen,
        // so they are looked up among the delivered ones.
        for (const DeliveredLocalNotification& shown : m_store.delivered())
            if (identifiers.contains(shown.request.identifier)) removed.push_back(shown);
    }
    for (const DeliveredLocalNotification& shown : removed) closeShown(shown);
}

// For a received message service() is the sender's unique name. The default value stands for an
// unknown server, which closeShown() skips.
NotificationServerInstance FreedesktopNotificationCenter::instanceOf(const QDBusMessage& message) const {
    if (m_busID.isEmpty() || message.service().isEmpty()) return {};
    return {m_busID, message.service()};
}

void FreedesktopNotificationCenter::closeShown(const DeliveredLocalNotification& shown) {
    // Only the run that showed it, on this bus: a later run's id of the same number is someone else's.
    if (!shown.server.isKnown() || shown.server.busID != m_busID) return;
    QDBusMessage close = notificationsCall(QStringLiteral("CloseNotification"), shown.server.uniqueName);
    close << shown.serverID;
    // The reply is not looked at: a notification that is already gone needs no further work.
    sessionBus().asyncCall(close, callTimeoutMilliseconds);
}

// A restart usually arrives as two changes, for example from ":1.40" to no owner and then from no
// owner to ":1.95". The first forgets what the old run showed, the second delivers what waited.
void FreedesktopNotificationCenter::onServerOwnerChanged(const QString& oldOwner, const QString& newOwner) {
    m_serverOwner = newOwner;
    // Makes a GetNameOwner reply that is still under way count as outdated.
    m_knowsServerOwner = true;
    if (!oldOwner.isEmpty()) {
        m_shownHere.removeIf([&](const std::pair<QString, uint>& shown) { return shown.first == oldOwner; });
        if (!m_busID.isEmpty()) {
            const NotificationServerInstance gone{m_busID, oldOwner};
            try {
                m_store.forgetDeliveredOf([&](const NotificationServerInstance& server) { return server == gone; });
            } catch (const std::exception& error) {
                Log::warning(QStringLiteral("local_notification_store_write_failed"), {{QStringLiteral("error"), describeError(error)}});
            }
        }
    }
    // A server that starts later (a session without one, or one restarted) gets what waited.
    if (!newOwner.isEmpty()) {
        // The wait was set because of an earlier failure or a lock held elsewhere; a new server is
        // reason enough to try now.
        m_retryNotBefore.reset();
        deliverDueNotifications();
    }
}

// What earlier runs showed went with them: the server of an earlier login (another bus), or one of
// this bus that no longer owns the service.
void FreedesktopNotificationCenter::forgetGoneServers() {
    // Comparing against an unknown bus or owner would make the records of a server that is still
    // running look stale.
    if (m_busID.isEmpty() || !m_knowsServerOwner) return;
    try {
        m_store.forgetDeliveredOf([this](const NotificationServerInstance& server) {
            return server.busID != m_busID || server.uniqueName != m_serverOwner;
        });
    } catch (const std::exception& error) {
        Log::warning(QStringLiteral("local_notification_store_write_failed"), {{QStringLiteral("error"), describeError(error)}});
    }
}

void FreedesktopNotificationCenter::setResponseHandler(std::function<void(const LocalNotificationRequest&)> handler) {
    m_responseHandler = std::move(handler);
    // Hands over what was opened before there was a handler. The zero timer keeps the handler from
    // being called inside this setter.
    if (m_responseHandler && m_options.role == Role::application) QTimer::singleShot(0, this, &FreedesktopNotificationCenter::handOverOpened);
}

std::optional<std::chrono::milliseconds> FreedesktopNotificationCenter::timerRemaining() const {
    if (!m_timer.isActive()) return std::nullopt;
    // An overdue timer gives 0 rather than a negative time.
    return std::chrono::milliseconds(std::max(0, m_timer.remainingTime()));
}

// Sets the timer for the earliest request that is not already being sent; a request in flight
// calls back here when its reply comes. Safe to call at any point, since it starts from a stopped
// timer and works everything out anew.
void FreedesktopNotificationCenter::rearm() {
    m_timer.stop();
    std::optional<QDateTime> earliest;
    for (const LocalNotificationRequest& request : m_store.pending())
        if (!m_inFlight.contains(request.identifier) && (!earliest || request.fireAt < *earliest)) earliest = request.fireAt;
    // While the capabilities question is open the timer stays off, because its reply re-arms.
    if (!earliest || m_isAskingCapabilities) return;
    qint64 delay = std::max<qint64>(0, m_options.clock->now().msecsTo(*earliest));
    // The later of the two times wins. A reminder 5 seconds overdue gives a delay of 0, but with
    // 30 seconds of retry wait left the timer is set to 30000 ms; otherwise a missing server would
    // be asked in a tight loop.
    if (m_retryNotBefore) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*m_retryNotBefore - m_options.clock->monotonicNow());
        delay = std::max<qint64>(delay, wait.count());
    }
    // A long wait is cut into slices. A timeout with nothing due comes back here and reads the
    // clock again, so a changed wall clock is noticed after one slice at the latest.
    m_timer.start(static_cast<int>(std::min<qint64>(delay, maximumTimerSlice.count())));
}

void FreedesktopNotificationCenter::deliverDueNotifications() {
    // One round at a time: a second question would end with the same requests being looked at
    // twice.
    if (m_isAskingCapabilities) return;
    // Measured on the monotonic clock, so setting the wall clock neither shortens nor stretches
    // the wait.
    if (m_retryNotBefore && m_options.clock->monotonicNow() < *m_retryNotBefore) {
        rearm();
        return;
    }
    m_retryNotBefore.reset();
    const QDateTime now = m_options.clock->now();
    const std::vector<LocalNotificationRequest> pending = m_store.pending();
    // Checked before the lock and the server are touched, so a timeout with nothing due costs
    // neither.
    const bool anyDue = std::any_of(pending.begin(), pending.end(), [&](const LocalNotificationRequest& request) {
        return request.fireAt <= now && !m_inFlight.contains(request.identifier);
    });
    if (!anyDue) {
        rearm();
        return;
    }
    if (!tryTakeDeliveryLock()) {
        // The session's deliverer shows them (or this deliverer waits for the lock): look again later,
        // in case it has gone.
        m_retryNotBefore = m_options.clock->monotonicNow() + std::chrono::duration_cast<std::chrono::nanoseconds>(retryDelay);
        rearm();
        return;
    }

    // Whether the server reads markup in bodies decides how the text is made safe for it.
    m_isAskingCapabilities = true;
    // The flag set above keeps rearm() from starting the timer again until the reply is in.
    m_timer.stop();
    auto* watcher = new QDBusPendingCallWatcher(
        sessionBus().asyncCall(notificationsCall(QStringLiteral("GetCapabilities")), callTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        // Cleared first: releaseDeliveryLockIfIdle() and rearm() both return early while it is
        // set.
        m_isAskingCapabilities = false;
        const QDBusPendingReply<QStringList> reply = *call;
        if (reply.isError()) {
            noteDeliveryFailure(reply.error().name());
            releaseDeliveryLockIfIdle();
            rearm();
            return;
        }
        const bool readsMarkup = reply.value().contains(QStringLiteral("body-markup"));
        // The clock is read again because the answer can take a while, for instance when the
        // question started the server; what came due meanwhile is shown in the same round.
        const QDateTime dueBy = m_options.clock->now();
        // Read again under the lock: the file is the one record of what was already shown.
        for (const LocalNotificationRequest& request : m_store.pending())
            if (request.fireAt <= dueBy && !m_inFlight.contains(request.identifier)) notify(request, readsMarkup);
        // Has no effect when something was just sent: the set of requests in flight is not empty
        // then, and the last reply releases the lock.
        releaseDeliveryLockIfIdle();
        rearm();
    });
}

QString FreedesktopNotificationCenter::iconFor(const QString& programFolder, const QString& iconName) {
    const QString picture = programFolder + QStringLiteral("/icons/hicolor/128x128/apps/") + iconName + QStringLiteral(".png");
    const QFileInfo file(picture);
    // A picture beside the program is passed as a file URL, which does not depend on the server's
    // icon theme; without one the plain name is left for the theme to resolve.
    return file.isFile() ? QUrl::fromLocalFile(file.absoluteFilePath()).toString() : iconName;
}

void FreedesktopNotificationCenter::notify(const LocalNotificationRequest& request, bool serverReadsMarkup) {
    // Zero asks the server for a new notification. The id of an earlier showing is used just when
    // this process showed it on this bus and its server run is still known, so the new text takes
    // its place.
    quint32 replaces = 0;
    QString destination = kNotificationsService;
    for (const DeliveredLocalNotification& shown : m_store.delivered())
        if (shown.request.identifier == request.identifier && shown.server.busID == m_busID &&
            m_shownHere.contains({shown.server.uniqueName, shown.serverID})) {
            replaces = shown.serverID;
            // If that run has ended by now, the call fails and the request stays pending for a
            // later try.
            destination = shown.server.uniqueName;
        }
    // Lateness is counted from fireAt to now in whole seconds and has to exceed lateAfter, so a
    // delay of exactly that length still gets the normal title.
    const bool isLate = request.fireAt.secsTo(m_options.clock->now()) > lateAfter.count();
    const QString title = isLate && !request.lateTitle.isEmpty() ? request.lateTitle : request.title;
    QVariantMap hints;
    // The notification specification defines urgency as a single byte, with 1 for normal; a plain
    // int would go out as another D-Bus type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("dev.ombrelo.app"));
    if (request.playsDefaultSound) hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // A showing again after a process died unrecorded replaces the first where the server stacks by tag.
    hints.insert(QStringLiteral("x-dunst-stack-tag"), request.identifier);
    QDBusMessage call = notificationsCall(QStringLiteral("Notify"), destination);
    // Actions are sent as a flat list of key and label pairs, and the final -1 leaves the time on
    // screen to the server.
    call << m_options.applicationName << replaces << m_options.applicationIcon << NotificationText::summary(title, serverReadsMarkup)
         << NotificationText::body(request.body, serverReadsMarkup) << QStringList{kNotificationDefaultAction, QString()} << hints << -1;

    // Marked before the call goes out, so a timeout or a change of the store during the wait does
    // not send the request a second time.
    m_inFlight.insert(request.identifier);
    auto* watcher = new QDBusPendingCallWatcher(sessionBus().asyncCall(call, callTimeoutMilliseconds), this);
    // The request is captured by value: the reference points into a list read from the store that
    // is gone when the reply comes.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request, isLate](QDBusPendingCallWatcher* answer) {
        const QString& identifier = request.identifier;
        answer->deleteLater();
        m_inFlight.remove(identifier);
        const QDBusPendingReply<uint> reply = *answer;
        // The request was not marked, so it is still pending and is tried again after the retry
        // delay.
        if (reply.isError()) {
            noteDeliveryFailure(reply.error().name());
            releaseDeliveryLockIfIdle();
            rearm();
            return;
        }
        const quint32 serverID = reply.value();
        // Taken from the reply's sender rather than m_serverOwner, since the call itself may have
        // started the server that answers.
        const NotificationServerInstance server = instanceOf(reply.reply());
        // Noted before the store is written: the slots for clicks and closing ignore ids that are
        // not in this set, even if the write fails.
        m_shownHere.insert({reply.reply().service(), serverID});
        bool marked = false;
        try {
            marked = m_store.markDelivered(request, serverID, server);
        } catch (const std::exception& error) {
            Log::warning(QStringLiteral("local_notification_store_write_failed"), {{QStringLiteral("error"), describeError(error)}});
            marked = true; // shown: trying again would show it twice
        }
        if (!marked) {
            // Removed or replaced while the server was showing it: take it back off the screen.
            if (!m_store.pendingRequest(identifier)) {
                // Done just when nothing is pending under this identifier. If a newer request is,
                // the notification stays up and rearm() below schedules that one.
                QDBusMessage close = notificationsCall(QStringLiteral("CloseNotification"), reply.reply().service());
                close << serverID;
                sessionBus().asyncCall(close, callTimeoutMilliseconds);
            }
        } else {
            Log::event(QStringLiteral("local_notification_delivered"),
                       {{QStringLiteral("server_id"), QString::number(serverID)}, {QStringLiteral("late"), isLate}});
        }
        releaseDeliveryLockIfIdle();
        rearm();
    });
}

void FreedesktopNotificationCenter::noteDeliveryFailure(const QString& reason) {
    // One time for all requests, not just the failed one, because the cause is usually the server.
    // A new server or a wake-up clears it early.
    m_retryNotBefore = m_options.clock->monotonicNow() + std::chrono::duration_cast<std::chrono::nanoseconds>(retryDelay);
    Log::warning(QStringLiteral("local_notification_delivery_failed"), {{QStringLiteral("error"), reason}});
}

void FreedesktopNotificationCenter::onActionInvoked(uint id, const QString& actionKey, const QDBusMessage& message) {
    // The server's signals also report other programs' notifications, so a click counts only for
    // an id this process was given by the same run of the server.
    if (actionKey != kNotificationDefaultAction || !m_shownHere.contains({message.service(), id})) return;
    const std::optional<DeliveredLocalNotification> shown = m_store.deliveredWithServerID(id, instanceOf(message));
    if (!shown) return;
    // The application can act directly. The deliverer has no conversation to open, so it leaves
    // the request in the store and then starts or alerts the application.
    if (m_options.role == Role::application) {
        if (m_responseHandler) m_responseHandler(shown->request);
        return;
    }
    // The application takes it from the file, whether it is starting now or already running.
    try {
        m_store.addOpened(shown->request);
    } catch (const std::exception& error) {
        Log::warning(QStringLiteral("local_notification_store_write_failed"), {{QStringLiteral("error"), describeError(error)}});
        // Without the record the application would not know what to open, so it is not called
        // either.
        return;
    }
    Log::event(QStringLiteral("local_notification_opened"), {{QStringLiteral("server_id"), QString::number(id)}});
    if (m_options.openApplication) m_options.openApplication();
}

void FreedesktopNotificationCenter::onNotificationClosed(uint id, uint, const QDBusMessage& message) {
    // Removing from the set doubles as the ownership test: for an id that was not shown here
    // nothing is removed, and the store is left alone.
    if (!m_shownHere.remove({message.service(), id})) return;
    try {
        (void)m_store.removeDeliveredWithServerID(id, instanceOf(message));
    } catch (const std::exception& error) {
        Log::warning(QStringLiteral("local_notification_store_write_failed"), {{QStringLiteral("error"), describeError(error)}});
    }
}

void FreedesktopNotificationCenter::onPrepareForSleep(bool starting) {
    if (starting) return;
    // Monotonic time stood still while asleep: read the wall clock again.
    m_retryNotBefore.reset();
    // Shows what came due during the sleep and sets the timer anew even if nothing did.
    deliverDueNotifications();
}

void FreedesktopNotificationCenter::onStoreFolderChanged() {
    if (m_options.role == Role::application) handOverOpened();
    // This process's own writes lead here as well; that is harmless because re-arming works out
    // the delay from scratch. A round that is asking for capabilities re-arms by itself.
    if (!m_isAskingCapabilities) rearm();
}

void FreedesktopNotificationCenter::handOverOpened() {
    // Checked before takeOpened(), so opened requests stay in the file until there is a handler to
    // receive them.
    if (!m_responseHandler || m_options.role != Role::application) return;
    std::vector<LocalNotificationRequest> opened;
    try {
        opened = m_store.takeOpened();
    } catch (const std::exception& error) {
        Log::warning(QStringLiteral("local_notification_store_write_failed"), {{QStringLiteral("error"), describeError(error)}});
        return;
    }
    // The handler is tested again for each request because a call may replace or clear it.
    for (const LocalNotificationRequest& request : opened)
        if (m_responseHandler) m_responseHandler(request);
}

} // namespace ombrelo
