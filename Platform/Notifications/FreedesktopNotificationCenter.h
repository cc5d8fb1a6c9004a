#pragma once

#include "OmbreloCore/Desktop/LocalNotificationCenter.h"
#include "OmbreloCore/Foundation/Clock.h"
#include "Platform/Notifications/LocalNotificationStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

class QDBusServiceWatcher;

namespace ombrelo {

// Local notifications on the desktop's notification server (org.freedesktop.Notifications over the
// session bus). The server shows a notification at once, so the time trigger is ours: the requests
// wait in a private JSON file (LocalNotificationStore, the one record) and one timer is armed on the
// earliest.
//
// Two processes use that file. The session's deliverer (the background audio helper, which runs
// from login to logout) holds the delivery lock for its whole life and shows what comes due while
// the application is closed, after a reboot too; opened, it records the notification in the file
// and starts the application, which takes it from there. The application adds and removes requests,
// and shows due ones itself only while no deliverer holds the lock (a desktop without the helper),
// taking the lock for each delivery, so two processes never show one request.
//
// A request is never lost: it leaves the pending ones only once the server has answered for it. A
// process that dies after the server took a notification but before the file recorded it leaves it
// pending, and whoever delivers next shows it again. Each notification carries its identifier as
// its stack tag, so a server that keeps one notification per tag (dunst) replaces the first; on
// other servers that reminder is then on screen twice.
//
// A server's ids count from 1 again in its next run (a restart, the next login), so each shown
// notification is recorded with the run that showed it (NotificationServerInstance), closed only by
// a call to that very run (its unique bus name), and forgotten once that run has gone. A click or
// close is taken only from the run that showed the notification.
//
// The timer counts monotonic time, which stands still while the machine sleeps, so it is re-armed
// when logind announces the wake-up and never sleeps longer than a minute, after which the wall clock
// is read again (a clock set forward or back is noticed within that minute). A notification shown
// more than `lateAfter` past its time carries its late title. Main thread only.
class FreedesktopNotificationCenter final : public QObject, public LocalNotificationCenter {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds maximumTimerSlice{60'000};
    // After the server failed to take a notification, the next try waits this long; so does the
    // application after finding the deliverer holding the lock.
    static constexpr std::chrono::milliseconds retryDelay{30'000};
    // How often a deliverer tries again to take the delivery lock someone else holds.
    static constexpr std::chrono::milliseconds deliveryLockRetry{5'000};
    static constexpr std::chrono::seconds lateAfter{60};
    static constexpr int callTimeoutMilliseconds = 10'000;

    enum class Role { application, deliverer };

    struct Options {
        QString storeFile;
        // None: the desktop's session bus, connected by attachSessionBus() or by the first call that
        // needs it (a window's start does not wait on the bus daemon before its first frame).
        std::optional<QDBusConnection> sessionBus;
        // logind's bus, for the wake-up; none: the timer's minute-long slices alone notice a sleep.
        std::optional<QDBusConnection> systemBus;
        std::shared_ptr<Clock> clock = Clock::system();
        QString applicationName = QStringLiteral("OmbriAI");
        // The notification's icon ("app_icon"): a file URI or an icon theme name; see iconFor.
        QString applicationIcon;
        Role role = Role::application;
        // The deliverer's way to bring the application up after the user opened a notification.
        std::function<void()> openApplication;
    };

    // The application's icon for its notifications: the picture the build draws beside the programs
    // ("icons/hicolor/128x128/apps/<name>.png" in the program folder, where an installed copy has it
    // too) as a file URI, else the theme icon `iconName`, which only an installed copy's desktop
    // entry puts into the desktop's theme.
    static QString iconFor(const QString& programFolder, const QString& iconName);

    explicit FreedesktopNotificationCenter(Options options);
    ~FreedesktopNotificationCenter() override;

    // logind's bus, when the options gave none (a start connects it once the window has drawn);
    // later ones are ignored.
    void attachSystemBus(QDBusConnection systemBus);
    // Connects the desktop's session bus now, when the options gave none: its signals then reach
    // notifications an earlier run showed. Does nothing once connected.
    void attachSessionBus();

    // Authorized when a notification server answers; unavailable when none does.
    QCoro::Task<LocalNotificationAuthorizationStatus> authorizationStatus() override;
    QCoro::Task<bool> requestAuthorization() override;
    QCoro::Task<> add(LocalNotificationRequest request) override;
    QCoro::Task<std::vector<LocalNotificationRequest>> pendingRequests() override;
    void removePendingRequests(const QStringList& identifiers) override;
    void removeDeliveredNotifications(const QStringList& identifiers) override;
    // The application's: also runs with what the deliverer recorded as opened.
    void setResponseHandler(std::function<void(const LocalNotificationRequest&)> handler) override;

    // Shows every request whose time has come and arms the timer on the next one.
    void deliverDueNotifications();
    // When the timer fires next, from now; none while it is stopped.
    std::optional<std::chrono::milliseconds> timerRemaining() const;
    bool holdsDeliveryLock() const noexcept { return m_deliveryLock >= 0; }

private slots:
    void onActionInvoked(uint id, const QString& actionKey, const QDBusMessage& message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage& message);
    void onPrepareForSleep(bool starting);

private:
    void rearm();
    // The session bus, with the server's signals and owner watched.
    QDBusConnection& sessionBus();
    void watchSessionBus();
    void notify(const LocalNotificationRequest& request, bool serverReadsMarkup);
    // The run of the server that sent this message (a reply or a signal); unknown until the bus's
    // id has been read.
    NotificationServerInstance instanceOf(const QDBusMessage& message) const;
    void onServerOwnerChanged(const QString& oldOwner, const QString& newOwner);
    void forgetGoneServers();
    void closeShown(const DeliveredLocalNotification& shown);
    void noteDeliveryFailure(const QString& reason);
    bool tryTakeDeliveryLock();
    void releaseDeliveryLockIfIdle();
    void onStoreFolderChanged();
    void handOverOpened();

    Options m_options;
    LocalNotificationStore m_store;
    QTimer m_timer;
    QTimer m_lockRetryTimer;
    QFileSystemWatcher m_storeWatcher;
    QDBusServiceWatcher* m_serverWatcher = nullptr;
    std::function<void(const LocalNotificationRequest&)> m_responseHandler;
    QSet<QString> m_inFlight;
    // What this process showed, by the server's unique name and id: it answers only for those.
    QSet<std::pair<QString, uint>> m_shownHere;
    QString m_busID;       // empty until the bus has said
    QString m_serverOwner; // the unique name that owns the notification service now; empty: none
    bool m_knowsServerOwner = false;
    bool m_isAskingCapabilities = false;
    int m_deliveryLock = -1;
    std::optional<std::chrono::nanoseconds> m_retryNotBefore; // monotonic
};

} // namespace ombrelo
