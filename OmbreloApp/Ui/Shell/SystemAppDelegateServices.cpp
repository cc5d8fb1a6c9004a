/*
 * Answers the app delegate's requests by passing them to the parts of the program that do the
 * work. Helper calls go to one shared client, while the heartbeat and the reminders use the
 * objects given to the constructor, either of which may be null. The template controller and the
 * account manager are looked up at each call, since they may not exist at that moment.
 */
#include "OmbreloApp/Ui/Shell/SystemAppDelegateServices.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Ui/Profiles/OutcomeTemplateLibraryController.h"
#include "OmbreloApp/ViewModel/Review/LocalWorkReminderScheduler.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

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
    // Without an owner there is no heartbeat to give up, and the task completes at once.
    if (!m_heartbeatOwner) co_return;
    QCoro::Task<> relinquishing = m_heartbeatOwner->routing().relinquishAvailabilityHeartbeat();
    co_await std::move(relinquishing);
}

QCoro::Task<std::optional<QSet<QUuid>>> SystemAppDelegateServices::scheduledReminderWorkItemIDs() {
    // The local copy lives in the coroutine frame, so the scheduler survives until the read has
    // finished.
    const std::shared_ptr<LocalWorkReminderScheduler> reminders = m_reminders;
    // No value means there is no scheduler, which differs from an empty set: a scheduler with
    // nothing scheduled.
    if (!reminders) co_return std::nullopt;
    QCoro::Task<QSet<QUuid>> reading = reminders->scheduledWorkItemIDs();
    co_return co_await std::move(reading);
}

std::optional<LocalWorkReminderNavigation> SystemAppDelegateServices::reminderNavigation(const LocalNotification& notification) const {
    // With no scheduler, only the two IDs in the information are checked, not the identifier.
    if (!m_reminders) return workItemReminderNavigation(notification.userInfo);
    // The scheduler's own reading: the identifier must name the same work item as the information.
    LocalNotificationRequest request;
    request.identifier = notification.identifier;
    // The request holds text values only, so entries of another JSON type are left out: a number 7
    // under some key would simply be missing from the request.
    for (auto it = notification.userInfo.constBegin(); it != notification.userInfo.constEnd(); ++it)
        if (it.value().isString()) request.userInfo.insert(it.key(), it.value().toString());
    return LocalWorkReminderScheduler::navigation(request);
}

// The opposite conversion to the one in reminderNavigation. Every value becomes a JSON string, so
// none is dropped on the way back.
LocalNotification SystemAppDelegateServices::notificationOf(const LocalNotificationRequest& request) {
    QJsonObject userInfo;
    for (auto it = request.userInfo.constBegin(); it != request.userInfo.constEnd(); ++it) userInfo.insert(it.key(), it.value());
    return {request.identifier, userInfo};
}

std::optional<LocalWorkReminderNavigation> SystemAppDelegateServices::workItemReminderNavigation(const QJsonObject& userInfo) {
    const QJsonValue item = userInfo.value(QStringLiteral("work_item_id"));
    const QJsonValue session = userInfo.value(QStringLiteral("session_id"));
    if (!item.isString() || !session.isString()) return std::nullopt;
    const QUuid itemID = QUuid::fromString(item.toString());
    const QUuid sessionID = QUuid::fromString(session.toString());
    // QUuid::fromString gives a null UUID for malformed text, so a bad ID in either field rejects
    // the whole reminder.
    if (itemID.isNull() || sessionID.isNull()) return std::nullopt;
    return LocalWorkReminderNavigation{itemID, sessionID};
}

QCoro::Task<> SystemAppDelegateServices::flushOutcomeTemplateLibrary() {
    OutcomeTemplateLibraryController* controller = OutcomeTemplateLibraryController::current();
    if (!controller) co_return;
    QCoro::Task<> flushing = controller->flush();
    // Only the owner's disappearance is absorbed here; another exception from the flush reaches
    // the caller.
    try {
        co_await std::move(flushing);
    } catch (const OwnerGone&) {
        // The library went with its window while it wrote: nothing is left to write.
    }
}

bool SystemAppDelegateServices::isSignedIn() const {
    const AuthenticationManager* manager = AuthenticationManager::sharedIfInstalled();
    // No installed manager counts as signed out.
    return manager && manager->user().has_value();
}

} // namespace ombrelo
