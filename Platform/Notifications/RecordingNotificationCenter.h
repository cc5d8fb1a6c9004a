#pragma once

#include "OmbreloCore/Desktop/LocalNotificationCenter.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ombrelo {

// The tests' notification centre: requests are kept in memory, every call is recorded by name,
// the permission and failures are scripted, and the test says when a request fires or is opened.
class RecordingNotificationCenter final : public LocalNotificationCenter {
public:
    LocalNotificationAuthorizationStatus status = LocalNotificationAuthorizationStatus::authorized;
    bool grantsRequest = true;                    // the user's answer when asked
    std::optional<QString> requestFailure;        // asking throws this
    std::optional<int> failingAddNumber;          // the n-th add (1-based, counted over the life) throws
    QString addFailure = QStringLiteral("The notification server refused the request.");

    QStringList calls;                            // "authorizationStatus", "requestAuthorization", "add:<id>", ...
    int addCount = 0;
    std::vector<LocalNotificationRequest> pending;
    std::vector<LocalNotificationRequest> delivered;

    QCoro::Task<LocalNotificationAuthorizationStatus> authorizationStatus() override;
    QCoro::Task<bool> requestAuthorization() override;
    QCoro::Task<> add(LocalNotificationRequest request) override;
    QCoro::Task<std::vector<LocalNotificationRequest>> pendingRequests() override;
    void removePendingRequests(const QStringList& identifiers) override;
    void removeDeliveredNotifications(const QStringList& identifiers) override;
    void setResponseHandler(std::function<void(const LocalNotificationRequest&)> handler) override;

    // The pending request fires: it leaves the pending ones and is shown.
    void fire(const QString& identifier);
    // The user opens a shown notification.
    void open(const QString& identifier);
    std::optional<LocalNotificationRequest> pendingRequest(const QString& identifier) const;

private:
    std::function<void(const LocalNotificationRequest&)> m_handler;
};

} // namespace ombrelo
