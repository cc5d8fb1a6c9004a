#pragma once

#include "OmbreloApp/AudioRouting/BackgroundAudioHelperClient.h"
#include "OmbreloApp/ViewModel/NeighbourState.h"
#include "OmbreloCore/Foundation/Clock.h"

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

class CaptionsOverlayControl;
class ConsoleUserMonitor;
class InterfaceLanguageManager;
class TaskHandle;
class TranslatorViewModel;

// A local notification as the application sees it: its identifier and the information it carries.
struct LocalNotification {
    QString identifier;
    QJsonObject userInfo;
};

// What the delegate needs beyond the view model: the background helper's link, the driver's
// availability flag, the reminder scheduler, the outcome template library and the account.
// Main thread; failures stay inside each service.
class AppDelegateServices {
public:
    virtual ~AppDelegateServices() = default;
    virtual QCoro::Task<> unregisterHelperIfUnsupportedBuild() = 0;
    virtual QCoro::Task<BackgroundAudioHelperRegistrationResult> registerHelperIfNeeded() = 0;
    virtual void suspendHelperForInactiveConsoleSession() = 0;
    virtual void resumeHelperForActiveConsoleSession() = 0;
    // Withdraws this process's availability flag and stops re-asserting it.
    virtual QCoro::Task<> relinquishAvailabilityHeartbeat() = 0;
    // The work items with a pending reminder; none while no reminder scheduler exists.
    virtual QCoro::Task<std::optional<QSet<QUuid>>> scheduledReminderWorkItemIDs() = 0;
    // The work item and session a work-item reminder points to; none for any other notification.
    virtual std::optional<LocalWorkReminderNavigation> reminderNavigation(const LocalNotification& notification) const = 0;
    // Writes the window's outcome template library unless a newer one is on disk; nothing without one.
    virtual QCoro::Task<> flushOutcomeTemplateLibrary() = 0;
    virtual bool isSignedIn() const = 0;
};

// How the platform reports the life of the process to the application: launch, the user's
// console session leaving and coming back, local notifications, and the request to quit, which
// runs the termination sequence. One per process, main thread only.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    // The one answer to a quit request: the platform waits until the delegate replies.
    enum class TerminateReply { terminateLater };
    enum class NotificationPresentation { none, bannerAndSound };

    static constexpr const char* kDismissActionIdentifier = "dismiss";
    static constexpr std::chrono::seconds kTerminationDeadline{12};

    struct Dependencies {
        std::shared_ptr<ConsoleUserMonitor> console;
        std::shared_ptr<AppDelegateServices> services;
        CaptionsOverlayControl* overlay = nullptr;
        InterfaceLanguageManager* interfaceLanguage = nullptr;
        std::shared_ptr<Clock> clock = Clock::system();
        // Lets the platform go on with the quit; called at most once.
        std::function<void()> replyToTerminate;
        // Brings the application's window to the front.
        std::function<void()> activateApplication;
    };

    explicit AppDelegate(Dependencies dependencies, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Launch.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    // The view model, given each time the main window appears; every assignment runs the hand-over.
    void setViewModel(TranslatorViewModel* viewModel);
    TranslatorViewModel* viewModel() const noexcept { return m_viewModel; }

    // Local notifications.
    NotificationPresentation willPresentNotification(const LocalNotification& notification);
    void didReceiveNotificationResponse(const LocalNotification& notification, const QString& actionIdentifier);

    // Console session changes (the monitor's events land here too).
    void consoleSessionDidResignActive();
    void consoleSessionDidBecomeActive();

    // The quit request. Always answered "later": the platform is answered through
    // `replyToTerminate` once the sequence has written what it must, or when its deadline passes.
    TerminateReply applicationShouldTerminate();

    bool isConsoleSessionActive() const noexcept { return m_isConsoleSessionActive; }
    bool isTerminationInProgress() const noexcept { return m_isTerminationInProgress; }
    bool didReplyToTerminationRequest() const noexcept { return m_didReplyToTerminationRequest; }
    std::optional<BackgroundAudioHelperRegistrationResult> backgroundAudioHelperRegistrationResult() const {
        return m_backgroundAudioHelperRegistrationResult;
    }
    const std::optional<LocalWorkReminderNavigation>& pendingLocalReminderNavigation() const { return m_pendingLocalReminderNavigation; }

private:
    void handOverToViewModel();
    void deliverPendingLocalReminderNavigation();
    void refreshScheduledReminders(TranslatorViewModel* viewModel);
    void relinquishHeartbeatLater();
    void completeTerminationRequest(const QString& reason);
    QCoro::Task<> runTermination();
    QCoro::Task<> runTerminationDeadline(CancellationToken cancellation);
    void consoleMayHaveChanged();

    Dependencies m_deps;
    TranslatorViewModel* m_viewModel = nullptr;
    bool m_isTerminationInProgress = false;
    bool m_didReplyToTerminationRequest = false;
    std::shared_ptr<TaskHandle> m_terminationWorkTask;
    std::shared_ptr<TaskHandle> m_terminationDeadlineTask;
    bool m_isConsoleSessionActive = true;
    std::optional<BackgroundAudioHelperRegistrationResult> m_backgroundAudioHelperRegistrationResult;
    std::optional<LocalWorkReminderNavigation> m_pendingLocalReminderNavigation;
    bool m_isWatchingConsole = false;
};

} // namespace ombrelo
