#include "OmbreloApp/Ui/Shell/AppDelegate.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Captions/CaptionsOverlayControl.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloAudioSupport/ConsoleUserMonitor.h"

namespace ombrelo {

AppDelegate::AppDelegate(Dependencies dependencies, QObject* parent) : QObject(parent), m_deps(std::move(dependencies)) {
    // Whether this user's login session is the one in front, as logind says; a machine without
    // logind counts as the user's own.
    m_isConsoleSessionActive = !m_deps.console || m_deps.console->isConsoleSessionActive();
}

AppDelegate::~AppDelegate() {
    if (m_isWatchingConsole) m_deps.console->stop();
}

void AppDelegate::applicationWillFinishLaunching() {
    // Local notifications reach the delegate through willPresentNotification and
    // didReceiveNotificationResponse, wired by whoever delivers them.
    if (m_deps.console && !m_isWatchingConsole) {
        m_isWatchingConsole = true;
        const OwnerGuard guard = OwnerGuard::of(this);
        // The monitor's events only say "look again", on its own thread.
        m_deps.console->start([guard, this] { guard.post([this] { consoleMayHaveChanged(); }); });
    }
}

void AppDelegate::consoleMayHaveChanged() {
    const bool active = m_deps.console->isConsoleSessionActive();
    if (active) consoleSessionDidBecomeActive();
    else consoleSessionDidResignActive();
}

void AppDelegate::applicationDidFinishLaunching() {
    // The launch task is not stored; the delegate lives as long as the process, and a test's
    // delegate that went first is simply not told.
    const OwnerGuard guard = OwnerGuard::of(this);
    std::shared_ptr<AppDelegateServices> services = m_deps.services;
    guard.startTask([guard, self = this, services](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<> unregistering = services->unregisterHelperIfUnsupportedBuild();
        co_await guard(std::move(unregistering));
        QCoro::Task<BackgroundAudioHelperRegistrationResult> registering = services->registerHelperIfNeeded();
        const BackgroundAudioHelperRegistrationResult result = co_await guard(std::move(registering));
        self->m_backgroundAudioHelperRegistrationResult = result;
        if (self->m_viewModel) self->m_viewModel->lifecycle().applyBackgroundAudioHelperRegistrationResult(result);
    });
}

void AppDelegate::setViewModel(TranslatorViewModel* viewModel) {
    m_viewModel = viewModel;
    handOverToViewModel();
}

void AppDelegate::handOverToViewModel() {
    if (m_viewModel) m_viewModel->lifecycle().setConsoleSessionActive(m_isConsoleSessionActive);
    if (m_viewModel && m_backgroundAudioHelperRegistrationResult)
        m_viewModel->lifecycle().applyBackgroundAudioHelperRegistrationResult(*m_backgroundAudioHelperRegistrationResult);
    if (!m_isConsoleSessionActive) {
        m_deps.services->suspendHelperForInactiveConsoleSession();
        relinquishHeartbeatLater();
    }
    deliverPendingLocalReminderNavigation();
}

void AppDelegate::relinquishHeartbeatLater() {
    std::shared_ptr<AppDelegateServices> services = m_deps.services;
    // Once started it touches only the services, so it runs to its end even if the delegate goes.
    OwnerGuard::of(this).startTask([services](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<> relinquishing = services->relinquishAvailabilityHeartbeat();
        co_await std::move(relinquishing);
    });
}

void AppDelegate::deliverPendingLocalReminderNavigation() {
    if (!m_pendingLocalReminderNavigation || !m_viewModel) return;
    const LocalWorkReminderNavigation navigation = *m_pendingLocalReminderNavigation;
    m_pendingLocalReminderNavigation.reset();
    m_viewModel->lifecycle().receiveLocalReminderNavigation(navigation);
    refreshScheduledReminders(m_viewModel);
}

void AppDelegate::refreshScheduledReminders(TranslatorViewModel* viewModel) {
    const OwnerGuard guard = OwnerGuard::of(this);
    std::shared_ptr<AppDelegateServices> services = m_deps.services;
    guard.startTask([guard, self = this, services, viewModel](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<std::optional<QSet<QUuid>>> listing = services->scheduledReminderWorkItemIDs();
        const std::optional<QSet<QUuid>> scheduled = co_await guard(std::move(listing));
        // Only a view model the delegate still holds is touched.
        if (!scheduled || self->m_viewModel != viewModel || !viewModel) co_return;
        viewModel->state().review.scheduledReminderWorkItemIDs = *scheduled;
    });
}

AppDelegate::NotificationPresentation AppDelegate::willPresentNotification(const LocalNotification& notification) {
    if (!m_deps.services->reminderNavigation(notification)) return NotificationPresentation::none;
    // The reminder that just fired is no longer pending.
    if (m_viewModel) refreshScheduledReminders(m_viewModel);
    return NotificationPresentation::bannerAndSound;
}

void AppDelegate::didReceiveNotificationResponse(const LocalNotification& notification, const QString& actionIdentifier) {
    if (actionIdentifier == QLatin1String(kDismissActionIdentifier)) return;
    const std::optional<LocalWorkReminderNavigation> navigation = m_deps.services->reminderNavigation(notification);
    if (!navigation) return;
    m_pendingLocalReminderNavigation = navigation;
    if (m_deps.activateApplication) m_deps.activateApplication();
    deliverPendingLocalReminderNavigation();
}

void AppDelegate::consoleSessionDidResignActive() {
    if (!m_isConsoleSessionActive) return;
    m_isConsoleSessionActive = false;
    if (m_isTerminationInProgress) return;
    if (m_deps.overlay) m_deps.overlay->hide();
    if (m_viewModel) m_viewModel->lifecycle().setConsoleSessionActive(false);
    m_deps.services->suspendHelperForInactiveConsoleSession();
    relinquishHeartbeatLater();
}

void AppDelegate::consoleSessionDidBecomeActive() {
    if (m_isConsoleSessionActive) return;
    m_isConsoleSessionActive = true;
    if (m_isTerminationInProgress) return;
    m_deps.services->resumeHelperForActiveConsoleSession();
    OwnerGuard::of(this).startTask([self = this](CancellationToken) -> QCoro::Task<> {
        // The session may have gone again, or the quit begun, since the event.
        if (!self->m_isConsoleSessionActive || self->m_isTerminationInProgress || !self->m_viewModel) co_return;
        TranslatorViewModel& viewModel = *self->m_viewModel;
        viewModel.lifecycle().setConsoleSessionActive(true);
        const ViewModelState& s = viewModel.state();
        if (self->m_deps.services->isSignedIn() && s.setup.isConversationHistoryEnabled() && s.setup.isConversationOverlayEnabled() &&
            self->m_deps.overlay && self->m_deps.interfaceLanguage)
            self->m_deps.overlay->show(viewModel, *self->m_deps.interfaceLanguage);
    });
}

} // namespace ombrelo
