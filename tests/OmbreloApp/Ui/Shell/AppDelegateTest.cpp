/*
 * Runs an AppDelegate against the fixture's recording services, overlay, console monitor and view
 * model, and checks launch, console changes, reminders and the quit. A test makes the delegate,
 * hands it a view model with setViewModel, raises an event and then lets the loop run idle,
 * because much of the work is queued rather than done inside the call. The results are read from
 * the shared call lists, the replies and activations counters and the view model's state. Several
 * tests clear those lists midway, so an expected list covers what happened since the last clear.
 * The quit tests also move the fixture's clock by hand to reach the deadline without waiting for
 * it.
 */
#include "AppDelegateFixture.h"

#include "Platform/Console/SdLoginConsoleUserMonitor.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;
using test::AppDelegateFixture;

namespace {

// GoogleTest constructs a new instance for each TEST_F, so the fixture's counters and recorded
// calls start afresh and exact list comparisons are possible.
class AppDelegateTest : public ::testing::Test, public AppDelegateFixture {};

// Compared as a whole string, so a change of wording in the app has to be repeated here.
const QString kInactiveStatus = QStringLiteral("Audio paused because this user session is no longer active.");

} // namespace

// The console state is logind's answer for this user's session, never the owner of the console
// device (root on Linux, which would have started every launch "inactive").
TEST_F(AppDelegateTest, TheConsoleStateAtLaunchIsTheLoginSessionsActiveState) {
    EXPECT_TRUE(makeDelegate().isConsoleSessionActive());
    // The state is switched before the second delegate is made, so the false answer comes from
    // what that delegate finds, not from a notice sent to it.
    console->setActiveSilently(false);
    EXPECT_FALSE(makeDelegate().isConsoleSessionActive());
    // The session rule: the process's own session decides; without one, the user's state; unknown is active.
    EXPECT_TRUE(SdLoginConsoleUserMonitor::isActive(true, "online"));
    EXPECT_FALSE(SdLoginConsoleUserMonitor::isActive(false, "active"));
    // With no session of its own the process falls back on the user's state: "active" counts as
    // active, while "online" (logged in, but with no session in front) does not.
    EXPECT_TRUE(SdLoginConsoleUserMonitor::isActive(std::nullopt, "active"));
    EXPECT_FALSE(SdLoginConsoleUserMonitor::isActive(std::nullopt, "online"));
    EXPECT_TRUE(SdLoginConsoleUserMonitor::isActive(std::nullopt, nullptr));
    // A process outside systemd's logind (CI, containers) is treated as the user's own session.
    EXPECT_TRUE(SdLoginConsoleUserMonitor().isConsoleSessionActive() || QFileInfo::exists(QStringLiteral("/run/systemd/users")));
}

// The console is already lost before the delegate exists, so no change notice can trigger the
// pause. It has to come from the delegate comparing its stored state when the view model is
// assigned.
TEST_F(AppDelegateTest, AnotherUsersConsoleAtLaunchPausesAudioWhenTheViewModelArrivesAndResumesWhenTheUserReturns) {
    console->setActiveSilently(false);
    AppDelegate& delegate = makeDelegate();
    delegate.applicationWillFinishLaunching();
    EXPECT_TRUE(console->isStarted());
    TranslatorViewModel& model = viewModel();
    delegate.setViewModel(&model);
    test::runUntilIdle();
    EXPECT_TRUE(vm.state().lifecycle.isConsoleSessionInactive);
    EXPECT_EQ(vm.state().status.statusMessage(), kInactiveStatus);
    // The whole list is compared, so both the order, suspend before relinquish, and the absence of
    // a second pause are checked.
    EXPECT_EQ(services->calls, (QStringList{"suspend", "relinquish"}));

    services->calls.clear();
    // Captions have to be enabled before the console returns, because the overlay is shown again
    // only if they are wanted at that moment.
    model.state().setup.isConversationOverlayEnabled = true;
    console->setActive(true); // the monitor's event, from its thread
    test::runUntilIdle();
    EXPECT_TRUE(delegate.isConsoleSessionActive());
    EXPECT_FALSE(vm.state().lifecycle.isConsoleSessionInactive);
    EXPECT_EQ(services->calls, QStringList{"resume"});
    EXPECT_EQ(overlay.calls, QStringList{"show"}); // signed in, history and captions on

    // A repeated notice changes nothing.
    console->setActive(true);
    // The repeat comes in both by way of the monitor and as a direct call. The list was not
    // cleared after the first "resume", so a single entry shows that neither repeat was acted on.
    delegate.consoleSessionDidBecomeActive();
    test::runUntilIdle();
    EXPECT_EQ(services->calls, QStringList{"resume"});
}

TEST_F(AppDelegateTest, LosingTheConsoleHidesCaptionsSuspendsTheHelperOnceAndCaptionsReturnOnlyWhenWanted) {
    AppDelegate& delegate = makeDelegate();
    TranslatorViewModel& model = viewModel();
    delegate.setViewModel(&model);
    test::runUntilIdle();
    // With an active console, assigning the view model must leave the helper alone; this also
    // gives the checks below an empty list to start from.
    EXPECT_TRUE(services->calls.isEmpty());

    delegate.consoleSessionDidResignActive();
    // Both calls are made before the loop runs, so the second must be dropped even while the work
    // of the first may still be queued. One "hide" and one suspend and relinquish pair show that
    // it was.
    delegate.consoleSessionDidResignActive();
    test::runUntilIdle();
    EXPECT_EQ(overlay.calls, QStringList{"hide"});
    EXPECT_EQ(services->calls, (QStringList{"suspend", "relinquish"}));
    EXPECT_EQ(vm.state().status.statusMessage(), kInactiveStatus);

    struct Case {
        bool signedIn, history, captions, shows;
    };
    // The first three rows each switch off one condition and expect no captions; the last has all
    // three on and expects them. Signed out with history and captions on, for example, gives
    // {false, true, true} and no "show".
    for (const Case c : {Case{false, true, true, false}, Case{true, false, true, false}, Case{true, true, false, false}, Case{true, true, true, true}}) {
        overlay.calls.clear();
        services->signedIn = c.signedIn;
        model.state().setup.isConversationHistoryEnabled = c.history;
        model.state().setup.isConversationOverlayEnabled = c.captions;
        // A become-active notice counts only as a change, so each round resigns first. In the
        // first round the console is still inactive from above and the resign is a repeat; later
        // rounds start active and really lose the console.
        delegate.consoleSessionDidResignActive();
        delegate.consoleSessionDidBecomeActive();
        test::runUntilIdle();
        // Looks for "show" instead of comparing the list, because the resign in the same round can
        // record its own "hide".
        EXPECT_EQ(overlay.calls.contains(QStringLiteral("show")), c.shows) << c.signedIn << c.history << c.captions;
    }
}

TEST_F(AppDelegateTest, TheRegistrationResultReachesEveryViewModelWhetherItArrivesBeforeOrAfter) {
    services->registration = BackgroundAudioHelperRegistrationResult::requiresApproval;
    // Held before launch finishes, so the registration has been asked for but has no result until
    // releaseAll. That opens the gap in which the view model arrives first.
    services->registering.hold = true;
    AppDelegate& delegate = makeDelegate();
    delegate.applicationDidFinishLaunching();
    test::runUntilIdle();
    EXPECT_EQ(services->calls, (QStringList{"unregister", "register"}));
    delegate.setViewModel(&viewModel());
    EXPECT_FALSE(vm.state().routing.backgroundAudioHelperNeedsApproval());
    services->registering.releaseAll();
    test::runUntilIdle();
    EXPECT_EQ(delegate.backgroundAudioHelperRegistrationResult(), BackgroundAudioHelperRegistrationResult::requiresApproval);
    EXPECT_TRUE(vm.state().routing.backgroundAudioHelperNeedsApproval());

    // A later assignment (the window shown again) passes it again.
    vm.state().routing.backgroundAudioHelperNeedsApproval = false;
    // The flag was just cleared by hand and no loop turn follows, so it can be true again only if
    // setViewModel passes on the stored result itself.
    delegate.setViewModel(&viewModel());
    EXPECT_TRUE(vm.state().routing.backgroundAudioHelperNeedsApproval());
}

TEST_F(AppDelegateTest, AnOpenedReminderWaitsForTheViewModelAndOnlyTheLastOneArrives) {
    AppDelegate& delegate = makeDelegate();
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid(), session = QUuid::createUuid();
    delegate.didReceiveNotificationResponse(reminder(first, session), QStringLiteral("open"));
    delegate.didReceiveNotificationResponse(reminder(second, session), QStringLiteral("open"));
    EXPECT_EQ(activations, 2); // brought to the front even before the window exists
    ASSERT_TRUE(delegate.pendingLocalReminderNavigation());

    // The scheduled set holds the first reminder while the pending navigation should be the
    // second, so the two values cannot be mistaken for each other in the checks below.
    services->scheduled = QSet<QUuid>{first};
    delegate.setViewModel(&viewModel());
    test::runUntilIdle();
    EXPECT_FALSE(delegate.pendingLocalReminderNavigation());
    EXPECT_EQ(vm.state().review.pendingLocalReminderNavigation(), (LocalWorkReminderNavigation{second, session}));
    EXPECT_EQ(vm.state().review.scheduledReminderWorkItemIDs(), QSet<QUuid>{first});

    // Dismissing from the notification centre, or a notification of another kind, does nothing.
    delegate.didReceiveNotificationResponse(reminder(first, session), QString::fromLatin1(AppDelegate::kDismissActionIdentifier));
    delegate.didReceiveNotificationResponse({QStringLiteral("other"), QJsonObject{{QStringLiteral("work_item_id"), QStringLiteral("x")}}},
                                            QStringLiteral("open"));
    EXPECT_EQ(activations, 2);
    // The pending navigation still names the second reminder, so neither the dismissal of the
    // first nor the foreign notification replaced it.
    EXPECT_EQ(vm.state().review.pendingLocalReminderNavigation()->workItemID, second);
}

TEST_F(AppDelegateTest, OnlyWorkItemRemindersAreShownInFrontAndTheyRefreshThePendingSet) {
    AppDelegate& delegate = makeDelegate();
    delegate.setViewModel(&viewModel());
    EXPECT_EQ(delegate.willPresentNotification({QStringLiteral("update"), {}}), AppDelegate::NotificationPresentation::none);
    test::runUntilIdle();
    // Checked after an idle run, so a refresh that had merely been queued by the "update"
    // notification would show up here.
    EXPECT_FALSE(services->calls.contains(QStringLiteral("scheduled")));

    services->scheduled = QSet<QUuid>{};
    // A stale entry is planted while the services report an empty set. It disappears only if
    // presenting the reminder fetches the set again and overwrites the old one.
    vm.state().review.scheduledReminderWorkItemIDs = QSet<QUuid>{QUuid::createUuid()};
    EXPECT_EQ(delegate.willPresentNotification(reminder(QUuid::createUuid(), QUuid::createUuid())),
              AppDelegate::NotificationPresentation::bannerAndSound);
    test::runUntilIdle();
    EXPECT_TRUE(vm.state().review.scheduledReminderWorkItemIDs().isEmpty());
}

// MARK: the quit

TEST_F(AppDelegateTest, AQuitWritesEverythingAndAnswersOnceWithCompleted) {
    test::LogCapture log;
    AppDelegate& delegate = makeDelegate();
    TranslatorViewModel& model = viewModel();
    delegate.setViewModel(&model);
    // Audio ownership is set so that the quit has something to hand over; the first routing call
    // after the clear must then be the handoff.
    vm.routing->holdsOwnership = true;
    vm.routing->calls.clear();
    // Removed so that the file found after the quit must have been written by it.
    QFile::remove(vm.draftFile());

    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::terminateLater);
    EXPECT_EQ(overlay.calls, QStringList{"hide"});
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::terminateLater); // starts nothing more
    EXPECT_TRUE(test::waitUntil([&] { return replies > 0; }));
    test::runUntilIdle();
    // Well past the deadline, which the next test places between 11 and 12 seconds. The count
    // staying at 1 shows that the deadline does not answer again after a completed quit.
    vm.advance(20s);
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(delegate.didReplyToTerminationRequest());
    EXPECT_EQ(vm.routing->calls.first(), QStringLiteral("handoff:application_termination"));
    EXPECT_TRUE(vm.state().lifecycle.isTerminating);
    EXPECT_TRUE(QFileInfo::exists(vm.draftFile()));
    // No "relinquish" appears here, unlike in a quit without a view model or on an inactive
    // console, where the audio is not handed over.
    EXPECT_EQ(services->calls, (QStringList{"templates", "templates written"}));
    EXPECT_EQ(log.lines().filter(QStringLiteral("event=application_termination_reply")),
              QStringList{QStringLiteral("event=application_termination_reply reason=completed")});
    EXPECT_FALSE(log.contains(QStringLiteral("application_termination_deadline_exceeded")));

    // Console notices during and after the quit only flip the flag.
    overlay.calls.clear();
    services->calls.clear();
    delegate.consoleSessionDidResignActive();
    delegate.consoleSessionDidBecomeActive();
    test::runUntilIdle();
    EXPECT_TRUE(overlay.calls.isEmpty());
    EXPECT_TRUE(services->calls.isEmpty());
}

TEST_F(AppDelegateTest, WorkThatOutlastsTheDeadlineIsAnsweredOnceByTheDeadlineAndTheLateWorkAddsNothing) {
    test::LogCapture log;
    AppDelegate& delegate = makeDelegate();
    delegate.setViewModel(&viewModel());
    services->templates.hold = true;
    delegate.applicationShouldTerminate();
    // The clock may move only once the sequence is really waiting on the templates; otherwise the
    // deadline could pass before the held work was reached.
    EXPECT_TRUE(test::waitUntil([&] { return services->templates.waiting() == 1; }));
    vm.advance(11s);
    EXPECT_EQ(replies, 0);
    // Asked again at 11 seconds. The reply still comes one second later, so a repeated request
    // neither restarts the deadline nor adds an answer.
    delegate.applicationShouldTerminate(); // a second SIGTERM during the wait
    vm.advance(1s);
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("event=application_termination_deadline_exceeded action=force_reply")));
    EXPECT_TRUE(log.contains(QStringLiteral("event=application_termination_reply reason=deadline")));
    EXPECT_TRUE(vm.state().lifecycle.isTerminating);

    // The cut-off work still writes what it was writing, and answers nothing more.
    services->templates.releaseAll();
    test::runUntilIdle();
    EXPECT_TRUE(services->calls.contains(QStringLiteral("templates written")));
    EXPECT_EQ(replies, 1);
    // The filter leaves out the reason, so a late "completed" line next to the "deadline" one
    // would make the count 2.
    EXPECT_EQ(log.lines().filter(QStringLiteral("application_termination_reply")).size(), 1);
}

TEST_F(AppDelegateTest, AQuitBeforeTheWindowAppearedWithdrawsTheFlagAndWritesTemplates) {
    AppDelegate& delegate = makeDelegate();
    delegate.applicationShouldTerminate();
    EXPECT_TRUE(test::waitUntil([&] { return replies == 1; }));
    // No view model means no routing to hand the audio over, so the delegate gives up the claim
    // through the services first and then writes the templates.
    EXPECT_EQ(services->calls, (QStringList{"relinquish", "templates", "templates written"}));
}

TEST_F(AppDelegateTest, AQuitOnAnInactiveConsoleDoesNotHandTheAudioToTheHelper) {
    console->setActiveSilently(false);
    AppDelegate& delegate = makeDelegate();
    delegate.setViewModel(&viewModel());
    test::runUntilIdle();
    // Ownership is set on purpose: the missing handoff then follows from the inactive console and
    // not from there being nothing to hand over.
    vm.routing->holdsOwnership = true;
    vm.routing->calls.clear();
    // The pause at assignment already recorded "suspend" and "relinquish". Clearing them makes the
    // "relinquish" expected below belong to the quit.
    services->calls.clear();
    delegate.applicationShouldTerminate();
    EXPECT_TRUE(test::waitUntil([&] { return replies == 1; }));
    EXPECT_FALSE(vm.routing->calls.filter(QStringLiteral("handoff")).size());
    EXPECT_TRUE(vm.state().lifecycle.isTerminating);
    EXPECT_EQ(services->calls.first(), QStringLiteral("relinquish"));
}

TEST_F(AppDelegateTest, AFailedTranscriptWriteIsShownAndTheQuitGoesOn) {
    AppDelegate& delegate = makeDelegate();
    TranslatorViewModel& model = viewModel();
    delegate.setViewModel(&model);
    // A transcript whose file cannot be written: its folder is a file.
    test::writeBytes(vm.roots.path() + QStringLiteral("/blocked"), "not a folder");
    // The persistence is replaced before the entry is scheduled, so the append goes to the path
    // that cannot be created.
    model.state().transcript.transcriptPersistence =
        model.makeTranscriptPersistence(vm.roots.path() + QStringLiteral("/blocked/transcript.jsonl"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const ConversationTranscriptEntry entry(QUuid::createUuid(), ConversationParticipant::local, std::nullopt, now, now, AppLanguage::english(),
                                            QStringLiteral("hello"), std::nullopt, std::nullopt, AppLanguage::vietnamese(), QStringLiteral("xin chào"),
                                            ConversationTranscriptTranslationStatus::completed, true);
    model.state().transcript.transcriptPersistence->scheduleAppend(entry);
    // Follows the append with no loop turn between, so the quit has to deal with the failed write
    // itself and must still reply.
    delegate.applicationShouldTerminate();
    EXPECT_TRUE(test::waitUntil([&] { return replies == 1; }));
    EXPECT_EQ(vm.state().status.statusColor(), StatusColor::orange);
    // Only the prefix is compared, since the text after the colon describes the particular
    // failure.
    EXPECT_TRUE(vm.state().status.statusMessage().startsWith(QStringLiteral("Transcript is visible but could not be saved: ")))
        << vm.state().status.statusMessage().toStdString();
}
