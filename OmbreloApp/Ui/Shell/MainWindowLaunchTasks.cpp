/*
 * Ties launch work and change hooks to the main window: update checks, per-user prompts and
 * reminders. The constructor connects signals to handlers; start() then runs each task once and
 * also takes in what was already known before it. The handlers are re-run freely, so the update,
 * user and reminder ones compare a stored key with the current value and return when nothing
 * changed. Results reach the screen mostly through cells of the window's state, which other hooks
 * here listen to in turn. Work that waits runs as guarded coroutines, and whatever was read before
 * a wait is read or checked again after it.
 */
#include "OmbreloApp/Ui/Shell/MainWindowLaunchTasks.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Feedback/ReviewPromptTracker.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Localization/L10n.h"
#include "OmbreloApp/Ui/Settings/InterfaceLanguageSetupSheet.h"
#include "OmbreloApp/Ui/Shell/MainWindow.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/RequiredUpdateOverlay.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/Ui/Window/WindowActions.h"
#include "OmbreloApp/Updates/AppUpdater.h"
#include "OmbreloApp/Updates/AppVersionManifestManager.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/Review/ReviewOperations.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Desktop/Workspace.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace ombrelo {

MainWindowLaunchTasks::MainWindowLaunchTasks(MainWindowContext& window, MainWindow& mainWindow, Parts parts)
    : QObject(&mainWindow), m_window(window), m_mainWindow(mainWindow), m_parts(std::move(parts)) {
    MainWindowState& s = window.state;
    // Taken before userChanged is connected, so a later signal for the same user is not mistaken
    // for a sign-in.
    m_userID = window.account.user() ? std::optional<qint64>(window.account.user()->id) : std::nullopt;

    // Both parts are needed: the overlay is built from the updater and the manifest together. With
    // either missing, m_content stays null, and the later uses of it are skipped.
    if (m_parts.updater && m_parts.manifest) {
        m_content = mainWindow.centralWidget();
        if (m_content) m_content->installEventFilter(this);
        connect(m_parts.manifest, &AppVersionManifestManager::visibleUpdateChanged, this, &MainWindowLaunchTasks::visibleUpdateChanged);
        // The starting value for automaticChecksChanged, which looks for a switch from off to on
        // and so needs to know what came before the first signal.
        m_lastAutomaticChecks = m_parts.updater->automaticallyChecksForUpdates();
        connect(m_parts.updater, &AppUpdater::changed, this, &MainWindowLaunchTasks::automaticChecksChanged);
        // The menu command: a check the user starts, only with a framework to run it.
        QAction* command = mainWindow.checkForUpdatesAction();
        command->setEnabled(m_parts.updater->isConfigured());
        AppUpdater* updater = m_parts.updater;
        connect(command, &QAction::triggered, this, [updater] { updater->checkForUpdates(); });
    }
    m_languageSetup = new InterfaceLanguageSetupSheetHost(window, &mainWindow);

    connect(&window.account, &AuthenticationManager::userChanged, this, &MainWindowLaunchTasks::userChanged);
    // The start of maintenance closes the summary; its end does not bring the summary back.
    connect(&window.account, &AuthenticationManager::isServerUnderMaintenanceChanged, this, [this] {
        if (m_window.account.isServerUnderMaintenance()) m_window.state.isSummaryPresented = false;
    });
    // Choosing the review category presets the form: consent is switched on, and a blank reviewer
    // name gets the account's name. A name of spaces counts as blank; a name already typed is
    // kept. Other categories leave both fields alone.
    connect(&s.userReportCategory, &StateCellSignal::changed, this, [this] {
        MainWindowState& state = m_window.state;
        if (state.userReportCategory() != UserReportCategory::review) return;
        state.userReportPublicReviewConsent = true;
        if (state.userReportPublicReviewerName().trimmed().isEmpty())
            state.userReportPublicReviewerName = m_window.account.user() ? m_window.account.user()->name : QString();
    });
    // Runs on each close of the form, however it was closed, including when a required update
    // takes it down. The called method sorts out the forms the user opened personally.
    connect(&s.isUserReportPresented, &StateCellSignal::changed, this, [this] {
        if (!m_window.state.isUserReportPresented()) deferAutomaticUserReportPromptIfNeeded();
    });
    connect(&s.isWorkInboxSelected, &StateCellSignal::changed, this, [this] {
        if (m_window.state.isWorkInboxSelected()) refreshScheduledReminders();
    });
    // The cast gives null when the application object is a plain QCoreApplication; the activation
    // hook is then left out.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) refreshScheduledReminders();
        });
    // The callback may run for view model changes that have nothing to do with reminders;
    // runReminderNavigation returns early while its key is unchanged.
    m_watcher = new ViewModelChangeWatcher(window.viewModel, nullptr, nullptr, [this] { runReminderNavigation(); }, this);
}

// The notice is a child of the main window, not of this object, so it would stay on screen without
// the delete here. The pointer is a QPointer: if the dialog is already gone it is null, and
// deleting null does nothing.
MainWindowLaunchTasks::~MainWindowLaunchTasks() {
    m_optionalFlow.cancel();
    m_perUserTask.cancel();
    if (m_reminderTask) m_reminderTask->cancel();
    delete m_notice.data();
}

// A second call does nothing, so showing the window again does not repeat the launch work.
void MainWindowLaunchTasks::start() {
    if (m_started) return;
    m_started = true;
    if (m_parts.manifest) {
        AppVersionManifestManager* manifest = m_parts.manifest;
        // The refresh runs under the manifest's guard and captures the manifest alone, so it does
        // not depend on this object. Its result comes back through visibleUpdateChanged.
        OwnerGuard::of(manifest).startTask([manifest](CancellationToken) -> QCoro::Task<> {
            QCoro::Task<> checking = manifest->refresh(false);
            co_await std::move(checking);
        });
    }
    refreshScheduledReminders();
    runReminderNavigation();
    runPerUserStartUp();
    // Picks up an update the manifest already held before the signal was connected, for which no
    // change would be announced.
    visibleUpdateChanged();
}

// A visible update is either required, and returned here, or of another kind, and then returned as
// a build by automaticOptionalUpdateBuild. The two never both give a value for the same update.
std::optional<AppUpdatePolicy> MainWindowLaunchTasks::requiredAppUpdate() const {
    if (!m_parts.manifest) return std::nullopt;
    const std::optional<AppUpdatePolicy>& update = m_parts.manifest->visibleUpdate();
    if (update && update->kind == AppUpdatePolicy::Kind::required) return update;
    return std::nullopt;
}

std::optional<QString> MainWindowLaunchTasks::automaticOptionalUpdateBuild() const {
    if (!m_parts.manifest) return std::nullopt;
    const std::optional<AppUpdatePolicy>& update = m_parts.manifest->visibleUpdate();
    if (update && update->kind != AppUpdatePolicy::Kind::required) return update->build;
    return std::nullopt;
}

QString MainWindowLaunchTasks::currentAppShortVersion() const {
    // The review prompt's check and its mark both use this value, so a missing version is treated
    // as one version named "unknown".
    return m_parts.appShortVersion.isEmpty() ? QStringLiteral("unknown") : m_parts.appShortVersion;
}

// Required update ---------------------------------------------------------------------------------

void MainWindowLaunchTasks::visibleUpdateChanged() {
    const std::optional<AppUpdatePolicy> required = requiredAppUpdate();
    // Made with the first required update: most starts never show it, and its pictures took the
    // window's thread before the first frame.
    if (required && !m_overlay && m_parts.updater && m_parts.manifest)
        m_overlay = new RequiredUpdateOverlay(*m_parts.updater, *m_parts.manifest, m_window.interfaceLanguage, m_parts.workspace, &m_mainWindow);
    // Once made, the overlay is kept and reused: a withdrawn requirement hides it, and a later one
    // gives it the new policy before showing it again.
    if (m_overlay) {
        QWidget* content = m_content;
        if (required) {
            m_overlay->setPolicy(required);
            placeOverlay();
            m_overlay->show();
            m_overlay->raise();
            m_overlay->setFocus();
        } else {
            m_overlay->hide();
        }
        // Covering the content stops the mouse but not the keyboard; disabling it keeps Tab and
        // shortcuts out of the widgets underneath. It is enabled again as soon as no update is
        // required.
        if (content) content->setEnabled(!required);
    }
    const std::optional<QString> key = required ? std::optional<QString>(required->build) : std::nullopt;
    // The flow runs when the required build changes, such as none to "120" or "120" to "121".
    // Before start() a required build also passes with an unchanged key;
    // presentRequiredUpdateFlowIfNeeded then stops a second check for the same build.
    if (key != m_requiredBuildKey || (!m_started && key)) {
        m_requiredBuildKey = key;
        if (required) {
            closeTransientSurfacesForRequiredUpdate();
            presentRequiredUpdateFlowIfNeeded(required->build);
        } else {
            // Forgetting the build lets the same one start the flow again if it becomes required
            // later.
            m_window.state.presentedRequiredUpdateBuild = std::nullopt;
        }
    }
    // Reached on every path, because an optional update that turns required leaves no optional
    // build: the call then cancels the running offer and closes its notice.
    optionalBuildChanged();
}

// The content's geometry is in the main window's coordinates, which are also the overlay's, since
// the window is its parent. eventFilter calls this on each move or resize of the content to keep
// the two aligned.
void MainWindowLaunchTasks::placeOverlay() {
    if (!m_overlay) return;
    // Over the window's content; the menu bar stays reachable (Quit).
    if (m_content) m_overlay->setGeometry(m_content->geometry());
}

bool MainWindowLaunchTasks::eventFilter(QObject* watched, QEvent* event) {
    if (m_content && watched == m_content && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) placeOverlay();
    // The event is watched but not consumed, so the content still handles its own resize and move.
    return QObject::eventFilter(watched, event);
}

void MainWindowLaunchTasks::closeTransientSurfacesForRequiredUpdate() {
    MainWindowState& s = m_window.state;
    s.isSummaryPresented = false;
    s.isSettingsPresented = false;
    s.isProfilesPresented = false;
    s.isConversationProfileDropdownPresented = false;
    s.isAccountPresented = false;
    // This also sets off the hook on the same cell, which defers the review prompt if the form had
    // been opened automatically.
    s.isUserReportPresented = false;
    s.isConversationModeDescriptionHovered = false;
    TranslatorViewModel& viewModel = m_window.viewModel;
    viewModel.state().setup.isDetailedDiagnosticsPromptPresented = false;
    closeAvailableUpdateNotice();
    // The engine is stopped with toggle(), so the running check must come first: the call is meant
    // as a stop and has no place on an idle engine.
    if (viewModel.state().live.isRunning()) {
        const OwnerGuard guard = viewModel.guard();
        TranslatorViewModel* vm = &viewModel;
        guard.startTask([guard, vm](CancellationToken) -> QCoro::Task<> {
            QCoro::Task<> stopping = vm->engine().toggle();
            co_await guard(std::move(stopping));
        });
    }
}

void MainWindowLaunchTasks::presentRequiredUpdateFlowIfNeeded(const QString& build) {
    MainWindowState& s = m_window.state;
    if (s.presentedRequiredUpdateBuild() == build) return;
    // Stored before the updater is called, so that a nested or repeated call for this build
    // returns at the test above.
    s.presentedRequiredUpdateBuild = build;
    if (m_parts.updater) m_parts.updater->checkForUpdates();
}

// Optional update ---------------------------------------------------------------------------------

void MainWindowLaunchTasks::optionalBuildChanged() {
    const std::optional<QString> build = automaticOptionalUpdateBuild();
    // For example, none to "42" starts an offer, "42" reported again changes nothing, "42" to "43"
    // cancels the first offer and starts another, and "43" to none clears the state and closes the
    // notice.
    if (build == m_optionalBuildKey) return;
    m_optionalBuildKey = build;
    m_optionalFlow.cancel();
    // The running flow holds a copy of the old token, which stays cancelled; the next flow needs a
    // fresh one.
    m_optionalFlow = CancellationToken();
    if (!build) {
        m_window.state.presentedAutomaticOptionalUpdateBuild = std::nullopt;
        closeAvailableUpdateNotice();
        return;
    }
    const CancellationToken token = m_optionalFlow;
    const QString key = *build;
    // The flow is given m_optionalFlow's token rather than the task's own, so the next change of
    // build can cancel it.
    OwnerGuard::of(this).startTask([self = this, key, token](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<> flow = self->presentAutomaticOptionalUpdateFlowIfNeeded(key, token);
        co_await std::move(flow);
    });
}

void MainWindowLaunchTasks::automaticChecksChanged() {
    if (!m_parts.updater) return;
    const bool now = m_parts.updater->automaticallyChecksForUpdates();
    const bool was = m_lastAutomaticChecks;
    // Stored before any return, so the next signal is compared with this one. Work follows a
    // change from off to on; on to on, or a switch to off, ends here.
    m_lastAutomaticChecks = now;
    if (!now || was) return;
    const std::optional<QString> build = automaticOptionalUpdateBuild();
    if (!build) return;
    const QString key = *build;
    OwnerGuard::of(this).startTask([self = this, key](CancellationToken token) -> QCoro::Task<> {
        QCoro::Task<> flow = self->presentAutomaticOptionalUpdateFlowIfNeeded(key, token);
        co_await std::move(flow);
    });
}

// Offers one optional build. The build is recorded before the wait, so a second call for it
// returns at once. The record stays if the updater started a check or if no framework is
// configured; otherwise it is removed at the end, and the build can be offered again, for instance
// when automatic checks are switched on.
QCoro::Task<> MainWindowLaunchTasks::presentAutomaticOptionalUpdateFlowIfNeeded(QString build, CancellationToken cancellation) {
    MainWindowState* state = &m_window.state;
    if (state->presentedAutomaticOptionalUpdateBuild() == build) co_return;
    state->presentedAutomaticOptionalUpdateBuild = build;
    if (!m_parts.updater) co_return;
    const OwnerGuard guard = OwnerGuard::of(this);
    MainWindowLaunchTasks* self = this;
    QCoro::Task<bool> checking = m_parts.updater->checkForUpdatesOnLaunchIfAllowed(cancellation);
    const bool started = co_await guard(std::move(checking));
    if (started) co_return;
    // The visible update is read again because the wait may have outlasted it: a build that was
    // withdrawn, replaced or cancelled meanwhile shows no notice.
    if (!self->m_parts.updater->isConfigured()) {
        // No framework to show the update: the window offers the manifest's download and notes
        // itself, once per build.
        if (const std::optional<AppUpdatePolicy> update = self->m_parts.manifest ? self->m_parts.manifest->visibleUpdate() : std::nullopt;
            update && update->kind == AppUpdatePolicy::Kind::available && update->build == build && !cancellation.isCancelled())
            self->showAvailableUpdateNotice(*update);
        co_return;
    }
    // Compared first, since another flow may have recorded a newer build during the wait, and that
    // record must stay.
    if (state->presentedAutomaticOptionalUpdateBuild() == build) state->presentedAutomaticOptionalUpdateBuild = std::nullopt;
}

void MainWindowLaunchTasks::showAvailableUpdateNotice(const AppUpdatePolicy& policy) {
    closeAvailableUpdateNotice();
    // Not over the first-run language question: it comes once that has been answered.
    if (m_window.state.isInterfaceLanguageSetupPresented()) {
        // The handle lives on the heap so that the lambda can disconnect the very connection that
        // called it. That makes the hook fire once; the notice then appears if the manifest still
        // shows an equal policy.
        auto* connection = new QMetaObject::Connection;
        *connection = connect(&m_window.state.isInterfaceLanguageSetupPresented, &StateCellSignal::changed, this, [this, connection, policy] {
            QObject::disconnect(*connection);
            delete connection;
            const std::optional<AppUpdatePolicy> now = m_parts.manifest ? m_parts.manifest->visibleUpdate() : std::nullopt;
            if (now == policy) showAvailableUpdateNotice(policy);
        });
        return;
    }
    const InterfaceLanguageManager& l = m_window.interfaceLanguage;
    auto* notice = new QDialog(&m_mainWindow);
    notice->setObjectName(QStringLiteral("availableUpdateNotice"));
    // The dialog blocks the main window but is opened with show(), not exec(), so this method
    // returns while it is still open.
    notice->setWindowModality(Qt::WindowModal);
    notice->setWindowTitle(l.localized(QStringLiteral("Update available")));
    notice->setAccessibleName(l.localized(QStringLiteral("Update available")));
    notice->setMinimumWidth(FontUnits::px(440));
    auto* column = new QVBoxLayout(notice);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(10);
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* badge = new QLabel(notice);
    badge->setPixmap(SymbolIcons::icon(QStringLiteral("folder-download")).pixmap(28, 28));
    header->addWidget(badge, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    QLabel* title = makePlainLabel(l.localized(QStringLiteral("Update available")), notice, false);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    title->setFont(bold);
    QLabel* message = makePlainLabel(L10n::userFacing(policy.message), notice);
    texts->addWidget(title);
    texts->addWidget(message);
    header->addLayout(texts, 1);
    column->addLayout(header);
    auto* buttons = new QHBoxLayout();
    // The lambdas hold their own shared pointer, which keeps the workspace alive as long as the
    // dialog's buttons. With no workspace, a click opens nothing.
    const std::shared_ptr<Workspace> workspace = m_parts.workspace;
    if (policy.releaseNotesURL) {
        auto* notes = new QPushButton(SymbolIcons::icon(QStringLiteral("x-office-document")), l.localized(QStringLiteral("Release notes")), notice);
        notes->setAccessibleName(l.localized(QStringLiteral("Release notes")));
        const QUrl url = *policy.releaseNotesURL;
        connect(notes, &QPushButton::clicked, notice, [workspace, url] {
            if (workspace) workspace->openURL(url);
        });
        buttons->addWidget(notes);
    }
    buttons->addStretch(1);
    auto* later = new QPushButton(l.localized(QStringLiteral("Later")), notice);
    later->setAccessibleName(l.localized(QStringLiteral("Later")));
    connect(later, &QPushButton::clicked, notice, &QDialog::reject);
    buttons->addWidget(later);
    if (policy.downloadURL) {
        const QString label = policy.requiresInstaller ? QStringLiteral("Download installer") : QStringLiteral("Download update");
        auto* download = new QPushButton(SymbolIcons::icon(QStringLiteral("folder-download")), l.localized(label), notice);
        download->setAccessibleName(l.localized(label));
        download->setToolTip(l.localized(QStringLiteral("Download installer")));
        download->setDefault(true);
        const QUrl url = *policy.downloadURL;
        // Unlike the release notes button, which leaves the notice open, a download ends it.
        connect(download, &QPushButton::clicked, notice, [workspace, url, notice] {
            if (workspace) workspace->openURL(url);
            notice->accept();
        });
        buttons->addWidget(download);
    }
    column->addLayout(buttons);
    connect(notice, &QDialog::finished, notice, &QObject::deleteLater);
    // Emitted for accept and reject alike. The dialog is deleted on a later turn, so the pointer
    // is cleared here for availableUpdateNotice() to give null at once; the comparison keeps a
    // newer notice from being forgotten.
    connect(notice, &QDialog::finished, this, [this, notice] {
        if (m_notice == notice) m_notice = nullptr;
    });
    m_notice = notice;
    notice->show();
}

void MainWindowLaunchTasks::closeAvailableUpdateNotice() {
    if (!m_notice) return;
    // Hiding a QDialog does not emit finished, so the clean-up tied to that signal is done here by
    // hand.
    m_notice->hide();
    m_notice->deleteLater();
    m_notice = nullptr;
}

// Sign-in, per-user start-up, feedback ------------------------------------------------------------

void MainWindowLaunchTasks::userChanged() {
    const std::optional<qint64> now = m_window.account.user() ? std::optional<qint64>(m_window.account.user()->id) : std::nullopt;
    const std::optional<qint64> before = m_userID;
    // Identity is the id alone: a changed name for user 7 ends here. Going from 7 to none is a
    // sign-out and runs the signed-out preparation; going straight from 7 to 9 does not.
    if (now == before) return;
    m_userID = now;
    MainWindowState& s = m_window.state;
    // Cleared before runPerUserStartUp, which would otherwise skip the review prompt for the new
    // user.
    s.didEvaluateAutomaticReviewPrompt = false;
    s.isAccountPresented = false;
    if (before && !now && m_parts.prepareForSignedOutState) m_parts.prepareForSignedOutState();
    runReminderNavigation();
    runPerUserStartUp();
}

void MainWindowLaunchTasks::runPerUserStartUp() {
    m_perUserTask.cancel();
    m_perUserTask = CancellationToken();
    if (!m_window.account.user()) return;
    // Started on a later turn: the work queued before it runs first.
    OwnerGuard::of(this).startTask([self = this](CancellationToken) -> QCoro::Task<> {
        // Asked again because the user may have signed out before this turn came.
        if (!self->m_window.account.user()) co_return;
        TranslatorViewModel& viewModel = self->m_window.viewModel;
        // The diagnostics question is held back while the first-run language question is up, and
        // is not asked again once answered.
        if (!self->m_window.state.isInterfaceLanguageSetupPresented() && !viewModel.state().setup.hasAnsweredDetailedDiagnosticsPrompt)
            viewModel.state().setup.isDetailedDiagnosticsPromptPresented = true;
        QCoro::Task<> prompting = self->presentAutomaticReviewPromptOnLaunchIfNeeded();
        co_await std::move(prompting);
    });
}

QCoro::Task<> MainWindowLaunchTasks::presentAutomaticReviewPromptOnLaunchIfNeeded() {
    MainWindowState* state = &m_window.state;
    if (state->didEvaluateAutomaticReviewPrompt()) co_return;
    // Set before the delay, so a second call during those 700 ms returns. It also stays set when a
    // condition below ends the evaluation, so the prompt is not tried again until userChanged
    // clears it.
    state->didEvaluateAutomaticReviewPrompt = true;
    const OwnerGuard guard = OwnerGuard::of(this);
    MainWindowLaunchTasks* self = this;
    // A cancelled wait does not skip the evaluation.
    QCoro::Task<bool> waiting = sleepUnlessCancelled(m_window.clock, kReviewPromptDelay, m_perUserTask);
    (void)co_await guard(std::move(waiting));
    MainWindowContext& window = self->m_window;
    // Read after the wait, so the prompt concerns whoever is signed in now, and a sign-out during
    // the delay ends it.
    const std::optional<AuthenticatedUser> user = window.account.user();
    if (!user || self->requiredAppUpdate()) co_return;
    if (window.viewModel.state().live.isRunning()) co_return;
    const MainWindowState& s = window.state;
    if (s.isSummaryPresented() || s.isSettingsPresented() || s.isAccountPresented() || s.isUserReportPresented()) co_return;
    const std::shared_ptr<DefaultsStore> defaults = window.userDefaults;
    if (!defaults) co_return;
    const QDateTime now = window.clock->now();
    if (!ReviewPromptTracker::shouldPresentAutomaticPrompt(user->id, self->currentAppShortVersion(), now, *defaults)) co_return;
    // Marked before the form opens, so closing it, which may defer the prompt, comes after the
    // mark.
    ReviewPromptTracker::markAutomaticPromptPresented(user->id, self->currentAppShortVersion(), *defaults);
    WindowActions::presentUserReportSheet(window, UserReportCategory::review, true);
}

void MainWindowLaunchTasks::deferAutomaticUserReportPromptIfNeeded() {
    MainWindowState& s = m_window.state;
    // A form the user opened leaves the prompt's schedule alone. For an automatic one the flag is
    // cleared even when there is no user or store to record the deferral, so it cannot carry over
    // to the next form.
    if (!s.userReportWasAutoPresented()) return;
    if (const std::optional<AuthenticatedUser> user = m_window.account.user(); user && m_window.userDefaults)
        ReviewPromptTracker::deferAutomaticPrompt(user->id, m_window.clock->now(), *m_window.userDefaults);
    s.userReportWasAutoPresented = false;
}

// Reminders ---------------------------------------------------------------------------------------

void MainWindowLaunchTasks::refreshScheduledReminders() {
    if (!m_parts.scheduledReminderWorkItemIDs) return;
    const auto listing = m_parts.scheduledReminderWorkItemIDs;
    TranslatorViewModel* viewModel = &m_window.viewModel;
    const OwnerGuard guard = viewModel->guard();
    guard.startTask([guard, listing, viewModel](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<std::optional<QSet<QUuid>>> reading = listing();
        const std::optional<QSet<QUuid>> scheduled = co_await guard(std::move(reading));
        // No value keeps the set as it was; an empty set is a real answer and clears it.
        if (scheduled) viewModel->state().review.scheduledReminderWorkItemIDs = *scheduled;
    });
}

void MainWindowLaunchTasks::runReminderNavigation() {
    TranslatorViewModel& viewModel = m_window.viewModel;
    const std::optional<LocalWorkReminderNavigation> pending = viewModel.state().review.pendingLocalReminderNavigation();
    // The task's identity: the pending reminder and the signed-in user.
    const bool signedIn = m_window.account.user().has_value();
    const std::optional<LocalWorkReminderNavigation> key = signedIn ? pending : std::nullopt;
    // The watcher calls this often; without the test each call would cancel the opening in
    // progress and start it over.
    if (key == m_reminderKey) return;
    m_reminderKey = key;
    // A newer reminder (or a sign-out) replaces the one still opening: only the newest is shown.
    if (m_reminderTask) m_reminderTask->cancel();
    m_reminderTask.reset();
    if (!key) return;
    ReviewOperations* review = viewModel.reviewOperations();
    if (!review) return;
    const LocalWorkReminderNavigation navigation = *key;
    MainWindowContext* window = &m_window;
    // The view model's work, on the window's state: it goes on only while both live.
    const OwnerGuard tasks = OwnerGuard::of(this);
    const OwnerGuard guard = viewModel.guard();
    m_reminderTask = guard.startTask([guard, tasks, window, navigation](CancellationToken cancellation) -> QCoro::Task<> {
        // Checked before the window is first touched and again after each wait, since this object,
        // and with it the use of the window's state, may have ended in between. The same points
        // stop an opening that a newer reminder has replaced.
        tasks.check();
        cancellation.throwIfCancelled();
        TranslatorViewModel& vm = window->viewModel;
        MainWindowState& s = window->state;
        // Set before the search, so that if the item is not found or its session does not open,
        // the inbox shown instead is already narrowed to the reminder's session.
        s.workInboxSessionFilterID = navigation.sessionID;
        QCoro::Task<std::optional<WorkItemIndexEntry>> finding = vm.reviewOperations()->workItemForLocalReminder(navigation);
        const std::optional<WorkItemIndexEntry> entry = co_await guard(std::move(finding));
        tasks.check();
        cancellation.throwIfCancelled();
        if (!entry) {
            s.isWorkInboxSelected = true;
            vm.reviewOperations()->consumeLocalReminderNavigation(navigation);
            co_return;
        }
        QCoro::Task<std::optional<QUuid>> opening = vm.reviewOperations()->openWorkItemSource(*entry);
        const std::optional<QUuid> evidence = co_await guard(std::move(opening));
        tasks.check();
        cancellation.throwIfCancelled();
        // The selection is the test of success: if another session, or none, is selected after the
        // opening, the inbox is shown instead.
        const std::optional<ConversationSessionRecord>& selected = vm.state().library.selectedConversationSession();
        if (selected && selected->id == navigation.sessionID) {
            s.isWorkInboxSelected = false;
            if (evidence) {
                // If the evidence is not among the transcript's lines this stays empty, and the
                // assignment below clears any earlier selection. With no evidence at all, the
                // earlier selection is left as it is.
                std::optional<ConversationTranscriptEntry> shown;
                for (const ConversationTranscriptEntry& line : vm.state().transcript.conversationTranscript())
                    if (line.id() == *evidence) {
                        shown = line;
                        break;
                    }
                s.selectedOutcomeEvidenceEntry = shown;
            }
        } else {
            s.isWorkInboxSelected = true;
        }
        // Consumed last: an opening cancelled on the way has left by then without consuming its
        // reminder, and a cancel from here on finds no step left to stop.
        vm.reviewOperations()->consumeLocalReminderNavigation(navigation);
    });
}

} // namespace ombrelo
