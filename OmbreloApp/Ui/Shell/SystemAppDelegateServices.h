#pragma once

#include "OmbreloApp/Ui/Shell/AppDelegate.h"
#include "OmbreloCore/Desktop/LocalNotificationCenter.h"

namespace ombrelo {

class LocalWorkReminderScheduler;

// The delegate's services in the program: the process's helper client, the view model's
// availability heartbeat, the reminder scheduler, the account manager, and the current outcome
// template controller (none made yet: nothing to flush).
class SystemAppDelegateServices final : public AppDelegateServices {
public:
    // The heartbeat is the one the view model's audio routing keeps; the reminders are the view
    // model's local notifications (none: no reminder is pending and none is read back).
    explicit SystemAppDelegateServices(TranslatorViewModel* heartbeatOwner, std::shared_ptr<LocalWorkReminderScheduler> reminders = nullptr)
        : m_heartbeatOwner(heartbeatOwner), m_reminders(std::move(reminders)) {}

    QCoro::Task<> unregisterHelperIfUnsupportedBuild() override;
    QCoro::Task<BackgroundAudioHelperRegistrationResult> registerHelperIfNeeded() override;
    void suspendHelperForInactiveConsoleSession() override;
    void resumeHelperForActiveConsoleSession() override;
    QCoro::Task<> relinquishAvailabilityHeartbeat() override;
    QCoro::Task<std::optional<QSet<QUuid>>> scheduledReminderWorkItemIDs() override;
    std::optional<LocalWorkReminderNavigation> reminderNavigation(const LocalNotification& notification) const override;
    QCoro::Task<> flushOutcomeTemplateLibrary() override;
    bool isSignedIn() const override;

    // A work-item reminder's "work_item_id" and "session_id", both lower-case UUIDs.
    static std::optional<LocalWorkReminderNavigation> workItemReminderNavigation(const QJsonObject& userInfo);
    // A desktop notification's request as the delegate sees it.
    static LocalNotification notificationOf(const LocalNotificationRequest& request);

private:
    TranslatorViewModel* m_heartbeatOwner;
    std::shared_ptr<LocalWorkReminderScheduler> m_reminders;
};

} // namespace ombrelo
