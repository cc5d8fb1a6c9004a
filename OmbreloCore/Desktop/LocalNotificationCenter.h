#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// `unavailable`: no notification service answers on this desktop now; requests are still kept and
// shown once one does.
enum class LocalNotificationAuthorizationStatus { notDetermined, denied, authorized, provisional, ephemeral, unavailable };

// One notification to show once, at a moment, on this computer. A request is known by its identifier:
// adding one whose identifier is pending replaces the earlier one.
struct LocalNotificationRequest {
    QString identifier;
    QString title;
    QString body; // plain text; the backend makes it safe for the desktop's notification server
    bool playsDefaultSound = true;
    QMap<QString, QString> userInfo;
    QDateTime fireAt; // whole seconds, UTC
    // The title when the notification is shown well after its time (the computer was off, asleep
    // or logged out); empty: `title`.
    QString lateTitle;

    friend bool operator==(const LocalNotificationRequest&, const LocalNotificationRequest&) = default;
};

// The desktop's local notifications with a time trigger. Main thread only.
class LocalNotificationCenter {
public:
    virtual ~LocalNotificationCenter() = default;

    virtual QCoro::Task<LocalNotificationAuthorizationStatus> authorizationStatus() = 0;
    // Asks the user once, for alerts and sounds; true when allowed. Throws when it cannot ask.
    virtual QCoro::Task<bool> requestAuthorization() = 0;
    // Throws when the request cannot be kept.
    virtual QCoro::Task<> add(LocalNotificationRequest request) = 0;
    // The requests that have not been shown yet.
    virtual QCoro::Task<std::vector<LocalNotificationRequest>> pendingRequests() = 0;
    // Neither fails: an unknown identifier is passed over.
    virtual void removePendingRequests(const QStringList& identifiers) = 0;
    virtual void removeDeliveredNotifications(const QStringList& identifiers) = 0;
    // Runs with the request of a shown notification the user opened.
    virtual void setResponseHandler(std::function<void(const LocalNotificationRequest&)> handler) = 0;
};

} // namespace ombrelo
