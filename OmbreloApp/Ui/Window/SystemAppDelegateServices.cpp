/*
 * Hands the app delegate's requests on to the process-wide audio helper client, the heartbeat
 * owner's routing and the account manager. The asynchronous calls await the task they start, so a
 * caller that awaits them also waits for the work itself. Reminder payloads are parsed here alone,
 * from their JSON.
 */
#include "OmbreloApp/Ui/Window/SystemAppDelegateServices.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/ViewModel/TranslatorViewModel.h"

namespace ombrelo {

QCoro::Task<> SystemAppDelegateServices::unregisterHelperIfUnsupportedBuild() {
    QCoro::Task<> unregistering = BackgroundAudioHelperClient::shared().unregisterIfUnsupportedBuild();
    co_await std::move(unregistering);
}

QCoro::Task<BackgroundAudioHelperRegistrationResult> SystemAppDelegateServices::registerHelperIfNeeded() {
    QCoro::Task<BackgroundAudioHelperRegistrationResult> registering = BackgroundAudioHelperClient::shared().registerIfNeeded();
    co_return co_await std::move(registering);
}

void SystemAppDelegateServices::suspendHelperForInactiveConsoleSession() { BackgroundAudioHelperClient::shared().suspendForInactiveConsoleSession(); }

void SystemAppDelegateServices::resumeHelperForActiveConsoleSession() { BackgroundAudioHelperClient::shared().resumeForActiveConsoleSession(); }

QCoro::Task<> SystemAppDelegateServices::relinquishAvailabilityHeartbeat() {
    // Without a heartbeat owner there is nothing to give up, and the task ends at once.
    if (!m_heartbeatOwner) co_return;
    QCoro::Task<> relinquishing = m_heartbeatOwner->routing().relinquishAvailabilityHeartbeat();
    co_await std::move(relinquishing);
}

// The answer is nullopt, not an empty set, so a caller can tell "no scheduler to ask" from
// "nothing scheduled".
QCoro::Task<std::optional<QSet<QUuid>>> SystemAppDelegateServices::scheduledReminderWorkItemIDs() { co_return std::nullopt; }

std::optional<LocalWorkReminderNavigation> SystemAppDelegateServices::reminderNavigation(const LocalNotification& notification) const {
    return workItemReminderNavigation(notification.userInfo);
}

std::optional<LocalWorkReminderNavigation> SystemAppDelegateServices::workItemReminderNavigation(const QJsonObject& userInfo) {
    const QJsonValue item = userInfo.value(QStringLiteral("work_item_id"));
    const QJsonValue session = userInfo.value(QStringLiteral("session_id"));
    // Both IDs must be strings and parse to non-null UUIDs. A payload with a valid "work_item_id"
    // but a "session_id" of "abc" gives nullopt, since QUuid::fromString turns "abc" into the null
    // UUID.
    if (!item.isString() || !session.isString()) return std::nullopt;
    const QUuid itemID = QUuid::fromString(item.toString());
    const QUuid sessionID = QUuid::fromString(session.toString());
    if (itemID.isNull() || sessionID.isNull()) return std::nullopt;
    return LocalWorkReminderNavigation{itemID, sessionID};
}

QCoro::Task<> SystemAppDelegateServices::flushOutcomeTemplateLibrary() { co_return; }

bool SystemAppDelegateServices::isSignedIn() const {
    // Asks only for a manager already installed; before that the answer is false.
    const AuthenticationManager* manager = AuthenticationManager::sharedIfInstalled();
    return manager && manager->user().has_value();
}

} // namespace ombrelo
