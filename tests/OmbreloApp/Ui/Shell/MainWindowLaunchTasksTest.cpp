/*
 * Opens a MainWindow with its launch tasks and checks what they do about updates, the first-run
 * language sheet, the feedback prompt, sign-out, maintenance and reminders. Server answers come
 * from a queue in the recording transport, and the updater and the desktop are recorders too. Most
 * tests set the window state and queue the first manifest, call open(), and then feed later
 * manifests through answer() or change the account. The tasks react to changes in the shared
 * MainWindowState, view model and account, so the tests flip those flags and let the loop run
 * before checking. The reminder test builds its own window on the review harness instead.
 */
#include "../../ViewModel/Review/ReviewHarness.h"
#include "../Window/WindowFixture.h"

#include "OmbreloApp/Feedback/ReviewPromptTracker.h"
#include "OmbreloApp/Ui/Captions/CaptionsOverlayControl.h"
#include "OmbreloApp/Ui/Captions/CaptionsOverlayVisibility.h"
#include "OmbreloApp/Ui/Settings/InterfaceLanguageSetupSheet.h"
#include "OmbreloApp/Ui/Shell/MainWindow.h"
#include "OmbreloApp/Ui/Shell/MainWindowLaunchTasks.h"
#include "OmbreloApp/Ui/Window/RequiredUpdateOverlay.h"
#include "OmbreloApp/Ui/Window/WindowActions.h"
#include "OmbreloApp/Updates/AppUpdater.h"
#include "OmbreloApp/Updates/AppVersionManifestManager.h"
#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"
#include "Platform/Http/RecordingHttpTransport.h"
#include "Platform/SoftwareUpdate/RecordingSoftwareUpdater.h"
#include "Platform/Workspace/RecordingWorkspace.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// The running build is given as 1 in open(), so a minimum of 300 makes this update required. The
// message carries tags so that the test can tell plain text from rendered markup.
const QByteArray kRequiredManifest = R"({"latest": {"version": "3.1", "build": "310", "requires_installer": true,
    "download_url": "https://downloads.example.com/OmbriAI-3.1.run", "release_notes_url": "https://example.com/notes/3.1"},
    "minimum": {"build": "300", "message": "<b>Security fix</b> needed"}})";
// Has a newer build but no minimum, which makes the update optional. Its release notes use a file:
// address so that the notice can be checked for leaving that button out.
const QByteArray kAvailableManifest = R"({"latest": {"version": "3.1", "build": "310", "requires_installer": false,
    "download_url": "https://downloads.example.com/OmbriAI-3.1.deb", "release_notes_url": "file:///etc/passwd"}})";
// Matches the version and build that open() reports as running, so nothing is blocked or offered.
const QByteArray kCurrentManifest = R"({"latest": {"version": "1.0", "build": "1", "requires_installer": false}})";

class LaunchTasksTest : public ::testing::Test, public test::WindowFixture {
protected:
    // Whatever the start should find, such as state flags and the first queued manifest answer,
    // must be in place before this call, since it starts the tasks and runs the loop until idle.
    // Without a framework the updater gets a null one, which leads to the manifest's own download
    // path.
    void open(std::shared_ptr<SoftwareUpdater> framework = nullptr) {
        context->updater = std::make_shared<AppUpdater>(framework);
        AppVersionManifestManager::Dependencies parts;
        parts.transport = transport;
        // The server address, bundle info and running version all come from the test, so the
        // outcome does not depend on the machine or the build under test.
        parts.environment = [] { return QHash<QString, QString>{{QStringLiteral("OMR_SERVER_BASE_URL"), QStringLiteral("https://api.example.com")}}; };
        parts.bundleInfo = [] { return QJsonObject{}; };
        parts.currentVersion = [] { return CurrentAppVersion{QStringLiteral("1.0"), QStringLiteral("1")}; };
        manifest = std::make_unique<AppVersionManifestManager>(std::move(parts));
        window = std::make_unique<MainWindow>(*context);
        MainWindowLaunchTasks::Parts launch;
        launch.updater = context->updater.get();
        launch.manifest = manifest.get();
        launch.workspace = workspace;
        // Stands in for the real preparation and counts the calls, which lets the sign-out test
        // prove that it ran once.
        launch.prepareForSignedOutState = [this] { ++signedOutPreparations; };
        launch.appShortVersion = QStringLiteral("1.0");
        tasks = new MainWindowLaunchTasks(*context, *window, std::move(launch));
        window->show();
        tasks->start();
        test::runUntilIdle();
    }
    // Plays a later manifest check: the response is queued before the refresh that consumes it,
    // and the idle run lets the window react to the new policy before the caller checks anything.
    void answer(const QByteArray& body) {
        transport->enqueue(200, body);
        test::run(manifest->refresh(true));
        test::runUntilIdle();
    }
    // Signs in by storing a token and restoring it, in that order, since the restore has to find
    // the token. It can be called again after a sign-out.
    void signIn() {
        account.storeToken();
        account.restore();
        test::runUntilIdle();
    }

    std::shared_ptr<RecordingHttpTransport> transport = std::make_shared<RecordingHttpTransport>();
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    // Declared before the window, so it is destroyed after it; the launch tasks were given a raw
    // pointer to this manager.
    std::unique_ptr<AppVersionManifestManager> manifest;
    std::unique_ptr<MainWindow> window;
    // Null until open() has run, so tests must open the window before reaching for the tasks.
    MainWindowLaunchTasks* tasks = nullptr;
    int signedOutPreparations = 0;
};

// Keeps only whether the panel is up at the moment, not how often it was shown or hidden.
class RecordingPanel final : public CaptionsOverlayControl {
public:
    void show(TranslatorViewModel&, InterfaceLanguageManager&) override { shown = true; }
    void hide() override { shown = false; }
    bool shown = false;
};

} // namespace

TEST(RequiredUpdateCardTest, TheCardOffersTheFrameworkOrTheManifestsDownload) {
    AppUpdatePolicy policy;
    policy.kind = AppUpdatePolicy::Kind::required;
    policy.version = QStringLiteral("3.1");
    policy.message = QStringLiteral("Needed");

    // Going by the results below, the three flags say whether a framework is present, whether it
    // can check now, and whether a manifest check is running. A present framework decides the
    // action; being unable to check merely disables its button.
    RequiredUpdateCardView configured = presentRequiredUpdateCard(policy, true, false, false);
    EXPECT_EQ(configured.action, RequiredUpdateCardView::Action::updateNow);
    EXPECT_EQ(configured.actionTitle, QStringLiteral("Update now"));
    EXPECT_FALSE(configured.actionEnabled) << "the framework cannot check yet";
    EXPECT_TRUE(presentRequiredUpdateCard(policy, true, true, false).actionEnabled);
    EXPECT_EQ(configured.detailSymbol, QStringLiteral("emblem-synchronizing"));

    // With neither a framework nor a download address there is nothing to offer, so the card has
    // no action. Adding the address on the next line turns the same call into a download.
    EXPECT_EQ(presentRequiredUpdateCard(policy, false, false, false).action, RequiredUpdateCardView::Action::none);
    policy.downloadURL = QUrl(QStringLiteral("https://example.com/a.deb"));
    RequiredUpdateCardView download = presentRequiredUpdateCard(policy, false, false, false);
    EXPECT_EQ(download.action, RequiredUpdateCardView::Action::download);
    EXPECT_EQ(download.actionTitle, QStringLiteral("Download update"));
    EXPECT_EQ(download.actionToolTip, QStringLiteral("Download installer"));
    EXPECT_EQ(download.detail, QStringLiteral("Download the installer, then run it to replace this app."));
    policy.requiresInstaller = true;
    // The title depends on requiresInstaller: "Download update" before, "Download installer" now.
    // The earlier card is a separate value and keeps its old title.
    EXPECT_EQ(presentRequiredUpdateCard(policy, false, false, false).actionTitle, QStringLiteral("Download installer"));
    EXPECT_FALSE(download.showsReleaseNotes);

    // While a check runs, the recheck button changes its title and is disabled, so a second check
    // cannot be started from it.
    RequiredUpdateCardView checking = presentRequiredUpdateCard(policy, false, false, true);
    EXPECT_EQ(checking.recheckTitle, QStringLiteral("Checking..."));
    EXPECT_FALSE(checking.recheckEnabled);
    EXPECT_EQ(download.recheckTitle, QStringLiteral("Check again"));
}

TEST_F(LaunchTasksTest, ARequiredUpdateBlocksTheWindowClosesItsSurfacesAndOpensTheUpdateWindowOncePerBuild) {
    state->isInterfaceLanguageSetupPresented = false;
    auto framework = std::make_shared<RecordingSoftwareUpdater>();
    framework->canCheck = false;
    // The first answer blocks nothing, so the sheets can be opened before the required update
    // arrives and has to close them.
    transport->enqueue(200, kCurrentManifest);
    open(framework);
    signIn();
    state->isSettingsPresented = true;
    state->isAccountPresented = true;
    state->isSummaryPresented = true;
    state->isConversationModeDescriptionHovered = true;
    vm.state().setup.isDetailedDiagnosticsPromptPresented = true;

    answer(kRequiredManifest);
    RequiredUpdateOverlay* overlay = tasks->requiredUpdateOverlay();
    ASSERT_TRUE(overlay->isVisible());
    // Disabling the central widget blocks the app's content, while the overlay's own buttons must
    // stay usable, as the next test shows by clicking them.
    EXPECT_FALSE(window->centralWidget()->isEnabled());
    EXPECT_FALSE(state->isSettingsPresented() || state->isAccountPresented() || state->isSummaryPresented() ||
                 state->isConversationModeDescriptionHovered());
    EXPECT_FALSE(vm.state().setup.isDetailedDiagnosticsPromptPresented());
    // The update window is asked for although canCheck is false; that flag affects only the card's
    // button, checked below.
    EXPECT_EQ(framework->checks, 1);
    // The remembered build is the latest one, 310, not the minimum of 300 that caused the block.
    EXPECT_EQ(state->presentedRequiredUpdateBuild(), QStringLiteral("310"));
    // The manifest's message is plain text, never markup.
    QLabel* message = nullptr;
    for (QLabel* label : overlay->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("<b>Security fix</b> needed")) message = label;
    ASSERT_NE(message, nullptr);
    // A QLabel guesses the format of its text by default and would render these tags as bold, so
    // the format has to be set explicitly.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_FALSE(overlay->actionButton()->isEnabled()) << "the framework is not ready";
    EXPECT_TRUE(overlay->releaseNotesButton()->isVisibleTo(overlay));

    // The same build again changes nothing.
    answer(kRequiredManifest);
    EXPECT_EQ(framework->checks, 1);
    // Gone and back: blocked again, the update window opens again.
    answer(kCurrentManifest);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(window->centralWidget()->isEnabled());
    // Leaving the block forgets the build. That is why the same build 310 counts as new below and
    // the checks go from 1 to 2, while the repeat above left them at 1.
    EXPECT_EQ(state->presentedRequiredUpdateBuild(), std::nullopt);
    answer(kRequiredManifest);
    EXPECT_EQ(framework->checks, 2);
}

TEST_F(LaunchTasksTest, WithoutAFrameworkTheCardDownloadsThroughTheDesktopAndTheCaptionsPanelStaysHidden) {
    state->isInterfaceLanguageSetupPresented = false;
    transport->enqueue(200, kCurrentManifest);
    open();
    RecordingPanel panel;
    CaptionsOverlayVisibility captions(*vm.viewModel, *account.manager, InterfaceLanguageManager::shared(), panel);
    // The captions watch the same manifest manager as the launch tasks, so one answer both blocks
    // the window and hides the panel.
    captions.setVersionManifest(manifest.get());
    vm.viewModel->setup().setConversationOverlayEnabled(true);
    signIn();
    captions.evaluate();
    test::runUntilIdle();
    // Establishes that the panel was up, without which its being hidden after the required update
    // would prove nothing.
    EXPECT_TRUE(panel.shown);

    answer(kRequiredManifest);
    EXPECT_FALSE(panel.shown) << "a required update hides the captions panel";
    RequiredUpdateOverlay* overlay = tasks->requiredUpdateOverlay();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->actionButton()->text(), QStringLiteral("Download installer"));
    QTest::mouseClick(overlay->actionButton(), Qt::LeftButton);
    QTest::mouseClick(overlay->releaseNotesButton(), Qt::LeftButton);
    // Both clicks end in the recording workspace, in click order: first the installer's address,
    // then the release notes.
    EXPECT_EQ(workspace->openedURLs, (QList<QUrl>{QUrl(QStringLiteral("https://downloads.example.com/OmbriAI-3.1.run")),
                                                  QUrl(QStringLiteral("https://example.com/notes/3.1"))}));

    answer(kCurrentManifest);
    EXPECT_TRUE(panel.shown) << "shown again once nothing blocks";
}

TEST_F(LaunchTasksTest, AnAvailableUpdateWithoutAFrameworkIsOfferedOncePerBuildWithOnlySafeAddresses) {
    state->isInterfaceLanguageSetupPresented = false;
    transport->enqueue(200, kAvailableManifest);
    open();
    ASSERT_TRUE(test::waitUntil([&] { return tasks->availableUpdateNotice() != nullptr; }));
    QDialog* notice = tasks->availableUpdateNotice();
    EXPECT_EQ(notice->accessibleName(), QStringLiteral("Update available"));
    QStringList buttons;
    // The notice is searched by accessible names, so these must stay in step with the wording the
    // test expects.
    for (QPushButton* button : notice->findChildren<QPushButton*>()) buttons << button->accessibleName();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Download update")));
    EXPECT_FALSE(buttons.contains(QStringLiteral("Release notes"))) << "a file: address is no address";
    // Remembering build 310 is what keeps the notice from coming back when the same manifest is
    // answered again below.
    EXPECT_EQ(state->presentedAutomaticOptionalUpdateBuild(), QStringLiteral("310"));
    notice->reject();
    test::runUntilIdle();

    answer(kAvailableManifest);
    test::runUntilIdle();
    EXPECT_EQ(tasks->availableUpdateNotice(), nullptr) << "once per build";
}

TEST_F(LaunchTasksTest, AnAvailableUpdateRunsTheFrameworksLaunchCheckOnlyWithAutomaticChecksOn) {
    state->isInterfaceLanguageSetupPresented = false;
    auto framework = std::make_shared<RecordingSoftwareUpdater>();
    // Switched off before open(), so the available update is already known when the first decision
    // is made.
    framework->automaticChecks = false;
    transport->enqueue(200, kAvailableManifest);
    open(framework);
    test::runUntilIdle();
    EXPECT_EQ(framework->checks, 0);
    // The build must not be marked as presented while automatic checks are off; otherwise turning
    // them on later would find it already dealt with and skip the check.
    EXPECT_EQ(state->presentedAutomaticOptionalUpdateBuild(), std::nullopt);
    EXPECT_EQ(tasks->availableUpdateNotice(), nullptr) << "the framework shows updates itself";

    // No new manifest is fetched here: the change of the setting alone must make the tasks look
    // again at the policy they already have.
    context->updater->setAutomaticallyChecksForUpdates(true);
    ASSERT_TRUE(test::waitUntil([&] { return framework->checks == 1; }));
    EXPECT_EQ(state->presentedAutomaticOptionalUpdateBuild(), QStringLiteral("310"));
    context->updater->setAutomaticallyChecksForUpdates(false);
    // Off and on again repeats the trigger, but build 310 is now remembered, so the count stays at
    // 1.
    context->updater->setAutomaticallyChecksForUpdates(true);
    test::runUntilIdle();
    EXPECT_EQ(framework->checks, 1) << "the same build is not checked twice";
}

TEST_F(LaunchTasksTest, TheLanguageSheetClosesOnlyThroughContinueAndThenAsksTheDiagnosticsQuestion) {
    ASSERT_TRUE(state->isInterfaceLanguageSetupPresented()) << "fresh defaults";
    transport->enqueue(200, kCurrentManifest);
    open();
    signIn();
    test::runUntilIdle();
    // The user is signed in by now, so the open language sheet is the one thing holding the
    // question back.
    EXPECT_FALSE(vm.state().setup.isDetailedDiagnosticsPromptPresented()) << "not while the language sheet shows";
    InterfaceLanguageSetupSheet* sheet = tasks->languageSetup()->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->identity(), QStringLiteral("language-setup-en"));
    EXPECT_EQ(sheet->width(), InterfaceLanguageSetupSheet::kWidth);
    // Escape and close() are the usual ways out of a dialog, and both have to be refused so that a
    // language is confirmed before the sheet goes.
    QTest::keyClick(sheet, Qt::Key_Escape);
    sheet->close();
    test::runUntilIdle();
    EXPECT_TRUE(sheet->isVisible()) << "no gesture closes it";

    QTest::keyClick(sheet->continueButton(), Qt::Key_Return);
    test::runUntilIdle();
    EXPECT_FALSE(state->isInterfaceLanguageSetupPresented());
    EXPECT_EQ(tasks->languageSetup()->sheet(), nullptr);
    // The choice is stored in the defaults, which is how the second MainWindowState built below
    // from the same defaults knows not to ask again.
    EXPECT_EQ(vm.defaults->boolean(QString::fromLatin1(MainWindowState::kDidChooseInterfaceLanguageKey)), true);
    EXPECT_TRUE(vm.state().setup.isDetailedDiagnosticsPromptPresented()) << "the question comes next";

    // A later window starts without it.
    EXPECT_FALSE(MainWindowState(*vm.defaults).isInterfaceLanguageSetupPresented());
}

// The reverse order of the previous test: the sheet is confirmed before there is a user, so the
// question has to wait and be triggered by the sign-in instead.
TEST_F(LaunchTasksTest, ContinueWhileSignedOutAsksNothingAndSignInThenAsksOnce) {
    transport->enqueue(200, kCurrentManifest);
    open();
    tasks->languageSetup()->sheet()->confirm();
    test::runUntilIdle();
    EXPECT_FALSE(vm.state().setup.isDetailedDiagnosticsPromptPresented());
    signIn();
    ASSERT_TRUE(test::waitUntil([&] { return vm.state().setup.isDetailedDiagnosticsPromptPresented(); }));
}

TEST_F(LaunchTasksTest, ClosingAnAutomaticallyOpenedFeedbackSheetDefersThePromptAndAManualOneChangesNothing) {
    state->isInterfaceLanguageSetupPresented = false;
    transport->enqueue(200, kCurrentManifest);
    open();
    signIn();
    const qint64 user = account.manager->user()->id;
    // The key includes the user's id, so the schedule is kept separately for each account.
    const QString nextPrompt = ReviewPromptTracker::key(QStringLiteral("nextPromptAfter"), user);

    WindowActions::presentUserReportSheet(*context, UserReportCategory::general, false);
    // Clearing the flag is how a sheet is closed here; the tasks notice the change and decide
    // whether to move the schedule.
    state->isUserReportPresented = false;
    test::runUntilIdle();
    EXPECT_FALSE(vm.defaults->object(nextPrompt)) << "a sheet the user opened never moves the schedule";

    state->userReportPublicReviewConsent = false;
    state->userReportPublicReviewerName = QStringLiteral("   ");
    // Choosing the review category turns consent on and replaces a name made up only of spaces
    // with the account's name. No loop turn runs before the checks, so this happens within the
    // assignment.
    state->userReportCategory = UserReportCategory::review;
    EXPECT_TRUE(state->userReportPublicReviewConsent());
    EXPECT_EQ(state->userReportPublicReviewerName(), account.manager->user()->name);

    WindowActions::presentUserReportSheet(*context, UserReportCategory::review, true);
    EXPECT_TRUE(state->userReportWasAutoPresented());
    state->isUserReportPresented = false;
    test::runUntilIdle();
    // The mark is cleared on closing, so a sheet the user opens next is not taken for an automatic
    // one.
    EXPECT_FALSE(state->userReportWasAutoPresented());
    const std::optional<QString> stored = vm.defaults->string(nextPrompt);
    ASSERT_TRUE(stored);
    // The delay is 604,800 seconds, which is seven days, counted from the test's clock. A
    // second-exact comparison works because that clock does not move in between.
    EXPECT_EQ(OmbriISO8601::parse(*stored), vm.clock->now().addSecs(604'800));
}

TEST_F(LaunchTasksTest, SignOutPreparesTheViewModelOnceAndAUserChangeResetsTheReviewPromptAndAccountSheet) {
    state->isInterfaceLanguageSetupPresented = false;
    transport->enqueue(200, kCurrentManifest);
    open();
    signIn();
    // Set as if the prompt had already been evaluated for this user, so that the reset on sign-out
    // can be seen.
    state->didEvaluateAutomaticReviewPrompt = true;
    state->isAccountPresented = true;
    account.signOut();
    test::runUntilIdle();
    EXPECT_EQ(signedOutPreparations, 1);
    EXPECT_FALSE(state->didEvaluateAutomaticReviewPrompt());
    EXPECT_FALSE(state->isAccountPresented());
    signIn();
    // Still 1 after signing in again, so the preparation follows a sign-out and not just any
    // change of user.
    EXPECT_EQ(signedOutPreparations, 1);
}

TEST_F(LaunchTasksTest, MaintenanceClosesTheSavedOutputsSheet) {
    state->isInterfaceLanguageSetupPresented = false;
    transport->enqueue(503, R"({"error": {"code": "service_maintenance"}})");
    open();
    signIn();
    // Opened after the sign-in and before maintenance is marked, so its closing can be put down to
    // that change.
    state->isSummaryPresented = true;
    account.manager->markServerMaintenance();
    test::runUntilIdle();
    EXPECT_FALSE(state->isSummaryPresented());
}

// A reminder tapped while an earlier one is still opening (its item waits for the start-up to let go
// of the workspace) replaces it: only the newest reminder's session opens, never both in turn.
TEST(ReminderLaunchTask, ANewerReminderCancelsTheOneStillOpening) {
    test::ReviewHarness h;
    h.launch();
    test::AccountHarness account;
    account.signedIn();
    MainWindowState state(*h.base.defaults);
    WindowOperations operations;
    // The account, state and operations are declared before the window, so they outlive it when
    // the test ends.
    MainWindowContext context{*h.base.viewModel, *account.manager, InterfaceLanguageManager::shared(), state, operations, h.base.clock, h.base.defaults};
    context.updater = std::make_shared<AppUpdater>(nullptr);
    MainWindow window(context);
    // Empty parts are enough, since following a reminder needs no updater, manifest or workspace
    // from them.
    auto* tasks = new MainWindowLaunchTasks(context, window, {});

    const QUuid firstSession = QUuid::createUuid(), secondSession = QUuid::createUuid();
    // Both sessions are put in the index, so the first reminder could be opened too and its
    // absence later is not due to a missing row.
    const WorkItemIndexEntry first = h.row(test::outcomes::uuid(1), [&](WorkItemIndexEntry& r) { r.sessionID = firstSession; });
    const WorkItemIndexEntry second = h.row(test::outcomes::uuid(2), [&](WorkItemIndexEntry& r) { r.sessionID = secondSession; });
    h.setIndex({first, second});
    h.state().routing.isBusy = true; // the start-up's device load holds the workspace
    tasks->start();
    h.base.viewModel->lifecycle().receiveLocalReminderNavigation({first.workItemID, firstSession});
    // This idle run lets the first reminder start opening and get stuck on the busy workspace.
    // Without it the second would simply overwrite a value that nobody had picked up yet, and no
    // cancelling would be tested.
    test::runUntilIdle();
    h.base.viewModel->lifecycle().receiveLocalReminderNavigation({second.workItemID, secondSession});
    test::runUntilIdle();
    // Confirms that the busy flag really held both back; otherwise the order checked below would
    // mean nothing.
    ASSERT_TRUE(h.openedSessions.isEmpty());

    h.state().routing.isBusy = false;
    ASSERT_TRUE(test::waitUntil([&] { return !h.state().review.pendingLocalReminderNavigation(); })) << "the newest reminder was not handled";
    // One more idle run gives a first reminder that was wrongly left waiting the chance to open
    // and spoil the list.
    test::runUntilIdle();
    // Compares the whole list, so the first session fails the test whether it opened before or
    // after the second.
    EXPECT_EQ(h.openedSessions, QList<QUuid>{secondSession});
    ASSERT_TRUE(h.state().library.selectedConversationSession());
    EXPECT_EQ(h.state().library.selectedConversationSession()->id, secondSession);
}
