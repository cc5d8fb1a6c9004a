#pragma once

#include "OmbreloCore/Desktop/LocalNotificationCenter.h"
#include "OmbreloCore/Foundation/Clock.h"
#include "Platform/Notifications/LocalNotificationStore.h"

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

namespace ombrelo {

// Local notifications on the desktop's notification server (org.freedesktop.Notifications over the
// session bus). The server shows a notification at once, so the time trigger is ours: the requests
// wait in a private JSON file and one timer is armed on the earliest. A request whose time passed
// while the program was not running is shown at its next start. The timer counts monotonic time,
// which stands still while the machine sleeps, so it is re-armed when logind announces the wake-up
// and never sleeps longer than a minute, after which the wall clock is read again (a clock set
// forward or back is noticed within that minute). Main thread only.
class FreedesktopNotificationCenter final : public QObject, public LocalNotificationCenter {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds maximumTimerSlice{60'000};
    // After the server failed to take a notification, the next try waits this long.
    static constexpr std::chrono::milliseconds retryDelay{30'000};
    static constexpr int callTimeoutMilliseconds = 10'000;

    struct Options {
        QString storeFile;
        QDBusConnection sessionBus = QDBusConnection::sessionBus();
        // logind's bus, for the wake-up; none: the timer's minute-long slices alone notice a sleep.
        std::optional<QDBusConnection> systemBus;
        std::shared_ptr<Clock> clock = Clock::system();
        QString applicationName = QStringLiteral("OmbriAI");
    };

    explicit FreedesktopNotificationCenter(Options options);
    ~FreedesktopNotificationCenter() override;

    QCoro::Task<LocalNotificationAuthorizationStatus> authorizationStatus() override;
    QCoro::Task<bool> requestAuthorization() override;
    QCoro::Task<> add(LocalNotificationRequest request) override;
    QCoro::Task<std::vector<LocalNotificationRequest>> pendingRequests() override;
    void removePendingRequests(const QStringList& identifiers) override;
    void removeDeliveredNotifications(const QStringList& identifiers) override;
    void setResponseHandler(std::function<void(const LocalNotificationRequest&)> handler) override;

    // Shows every request whose time has come and arms the timer on the next one.
    void deliverDueNotifications();
    // When the timer fires next, from now; none while it is stopped.
    std::optional<std::chrono::milliseconds> timerRemaining() const;

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);
    void onPrepareForSleep(bool starting);

private:
    void rearm();
    void notify(const LocalNotificationRequest& request, bool serverReadsMarkup);
    void noteDeliveryFailure(const QString& reason);

    Options m_options;
    LocalNotificationStore m_store;
    QTimer m_timer;
    std::function<void(const LocalNotificationRequest&)> m_responseHandler;
    QSet<QString> m_inFlight;
    bool m_isAskingCapabilities = false;
    std::optional<std::chrono::nanoseconds> m_retryNotBefore; // monotonic
};

} // namespace ombrelo
