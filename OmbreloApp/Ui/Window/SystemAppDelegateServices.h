#pragma once

#include "OmbreloApp/Ui/Window/AppDelegate.h"

namespace ombrelo {

// The delegate's services in the program: the process's helper client, the view model's
// availability heartbeat, the account manager. No reminder scheduler and no outcome template
// controller exist yet: their calls answer "none" and do nothing.
class SystemAppDelegateServices final : public AppDelegateServices {
public:
    // The heartbeat is the one the view model's audio routing keeps.
    explicit SystemAppDelegateServices(TranslatorViewModel* heartbeatOwner) : m_heartbeatOwner(heartbeatOwner) {}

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

private:
    TranslatorViewModel* m_heartbeatOwner;
};

} // namespace ombrelo
