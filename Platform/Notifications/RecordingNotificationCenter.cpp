/*
 * Plays a notification centre in memory: a request waits in the pending list, moves to the
 * delivered list when fired, and reaches the registered handler when opened. The interface calls
 * note their name before they can throw, so a scripted failure still appears in the record.
 * Setting the handler, firing, opening and looking up one request leave no entry.
 */
#include "Platform/Notifications/RecordingNotificationCenter.h"

#include "OmbreloCore/Foundation/AppError.h"

#include <algorithm>

namespace ombrelo {

QCoro::Task<LocalNotificationAuthorizationStatus> RecordingNotificationCenter::authorizationStatus() {
    calls << QStringLiteral("authorizationStatus");
    co_return status;
}

QCoro::Task<bool> RecordingNotificationCenter::requestAuthorization() {
    calls << QStringLiteral("requestAuthorization");
    if (requestFailure) throw AppError(QStringLiteral("test.notifications"), 1, *requestFailure);
    // The answer becomes the status that later queries return; a scripted failure throws earlier
    // and leaves the status alone.
    status = grantsRequest ? LocalNotificationAuthorizationStatus::authorized : LocalNotificationAuthorizationStatus::denied;
    co_return grantsRequest;
}

QCoro::Task<> RecordingNotificationCenter::add(LocalNotificationRequest request) {
    calls << QStringLiteral("add:") + request.identifier;
    ++addCount;
    // Counted before the check: with failingAddNumber 2 the second add throws and the third
    // succeeds. The throw comes before the lists change, so an older request with the same
    // identifier survives.
    if (failingAddNumber && *failingAddNumber == addCount) throw AppError(QStringLiteral("test.notifications"), 2, addFailure);
    // A replacement goes to the end of the list instead of taking the old place.
    std::erase_if(pending, [&](const auto& kept) { return kept.identifier == request.identifier; });
    pending.push_back(std::move(request));
    co_return;
}

QCoro::Task<std::vector<LocalNotificationRequest>> RecordingNotificationCenter::pendingRequests() {
    calls << QStringLiteral("pendingRequests");
    // A copy: QCoro moves a non-const lvalue it is given in co_return.
    co_return std::vector<LocalNotificationRequest>(pending);
}

void RecordingNotificationCenter::removePendingRequests(const QStringList& identifiers) {
    calls << QStringLiteral("removePending:") + identifiers.join(u',');
    std::erase_if(pending, [&](const auto& kept) { return identifiers.contains(kept.identifier); });
}

void RecordingNotificationCenter::removeDeliveredNotifications(const QStringList& identifiers) {
    calls << QStringLiteral("removeDelivered:") + identifiers.join(u',');
    std::erase_if(delivered, [&](const auto& kept) { return identifiers.contains(kept.identifier); });
}

void RecordingNotificationCenter::setResponseHandler(std::function<void(const LocalNotificationRequest&)> handler) {
    m_handler = std::move(handler);
}

void RecordingNotificationCenter::fire(const QString& identifier) {
    const auto found = std::find_if(pending.begin(), pending.end(), [&](const auto& kept) { return kept.identifier == identifier; });
    if (found == pending.end()) return;
    // Copied before the erase, which invalidates the iterator.
    delivered.push_back(*found);
    pending.erase(found);
}

void RecordingNotificationCenter::open(const QString& identifier) {
    // The handler runs before this returns; an unknown identifier does nothing.
    for (const LocalNotificationRequest& shown : delivered)
        if (shown.identifier == identifier && m_handler) m_handler(shown);
}

std::optional<LocalNotificationRequest> RecordingNotificationCenter::pendingRequest(const QString& identifier) const {
    for (const LocalNotificationRequest& request : pending)
        if (request.identifier == identifier) return request;
    return std::nullopt;
}

} // namespace ombrelo
