/*
 * Drives the view model's lifecycle hooks: losing and regaining the console session, helper
 * registration results, opened reminders, flushing reviews, and quitting. The routing, engine and
 * store objects of the harness record the calls they get, and the tests compare those logs, their
 * order included, with the state the user would see. Time moves only when a test advances the
 * harness clock, and posted work runs when the event loop is pumped, so a test can look at the
 * state between two steps of a sequence.
 */
#include "../ViewModelHarness.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;
using test::ViewModelHarness;

namespace {

// Both hints begin with a space because they are appended to whatever the status line already
// says: "Ready" becomes "Ready The background audio …".
const QString kApprovalHint = QStringLiteral(" The background audio service is turned off for this user; turn it on in Settings › Audio to keep calls working after the app closes.");
const QString kFailureHint = QStringLiteral(" The background audio helper could not be enabled; reload devices to retry.");

class ApplicationLifecycleTest : public ::testing::Test {
protected:
    // Launching makes routing and engine calls of its own. The clock is moved on a second and both
    // logs are emptied, so that a test sees just the calls it causes.
    void SetUp() override {
        h.launch();
        h.advance(1s);
        h.routing->calls.clear();
        h.engine->calls.clear();
    }
    ApplicationLifecycle& lifecycle() { return h.viewModel->lifecycle(); }
    ViewModelState& s() { return h.state(); }
    // Makes a session the selected one in memory only; nothing is written to the store. Flushing
    // reviews needs a selected session to save under.
    ConversationSessionRecord selectSession() {
        ConversationSessionRecord record;
        record.id = QUuid::createUuid();
        record.profileID = ConversationProfile::defaultProfileID();
        s().library.selectedConversationSession = record;
        return record;
    }

    ViewModelHarness h;
};

} // namespace

TEST_F(ApplicationLifecycleTest, LosingTheConsolePausesOnceAndRegainingItReloadsDevices) {
    lifecycle().setConsoleSessionActive(true); // never inactive: nothing to resume
    test::runUntilIdle();
    EXPECT_TRUE(h.routing->calls.isEmpty());

    lifecycle().setConsoleSessionActive(false);
    // Checked before the event loop runs: routing is stopped and the status set inside the call
    // itself, while the engine's finalize arrives later from posted work.
    EXPECT_EQ(h.routing->calls, QStringList{"inactive:0"});
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Audio paused because this user session is no longer active."));
    test::runUntilIdle();
    EXPECT_TRUE(test::waitUntil([&] { return !h.engine->calls.isEmpty(); }));
    EXPECT_EQ(h.engine->calls, QStringList{QStringLiteral("finalize:%1").arg(int(ConversationWorkSessionStatus::interrupted))});

    // A different status makes a repeated pause visible: a second loss of the console must neither
    // bring the pause message back nor add another routing call.
    s().setStatus(StatusColor::secondary, QStringLiteral("Later"));
    lifecycle().setConsoleSessionActive(false);
    test::runUntilIdle();
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Later"));
    EXPECT_EQ(h.routing->calls, QStringList{"inactive:0"});

    lifecycle().setConsoleSessionActive(true);
    test::runUntilIdle();
    EXPECT_EQ(h.routing->calls.last(), QStringLiteral("loadDevices"));
}

TEST_F(ApplicationLifecycleTest, RegistrationHintsAreAppendedOnceAndOnlyOnTheHelperBackend) {
    s().setStatus(StatusColor::secondary, QStringLiteral("Ready"));
    lifecycle().applyBackgroundAudioHelperRegistrationResult(BackgroundAudioHelperRegistrationResult::requiresApproval);
    // The same result again must not add the hint a second time.
    lifecycle().applyBackgroundAudioHelperRegistrationResult(BackgroundAudioHelperRegistrationResult::requiresApproval);
    EXPECT_TRUE(s().routing.backgroundAudioHelperNeedsApproval());
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Ready") + kApprovalHint);
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);

    // A ready result clears the flag but does not take the hint back out of the status text.
    lifecycle().applyBackgroundAudioHelperRegistrationResult(BackgroundAudioHelperRegistrationResult::ready);
    EXPECT_FALSE(s().routing.backgroundAudioHelperNeedsApproval());
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Ready") + kApprovalHint);

    // While this message about the helper is showing, a failed registration still sets its flag
    // but appends no hint.
    s().setStatus(StatusColor::red, QStringLiteral("The background audio helper is unavailable."));
    lifecycle().applyBackgroundAudioHelperRegistrationResult(BackgroundAudioHelperRegistrationResult::failed);
    EXPECT_TRUE(s().routing.backgroundAudioHelperRegistrationFailed());
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("The background audio helper is unavailable."));
    s().setStatus(StatusColor::secondary, QStringLiteral("Ready"));
    // The failure flag is already set from the call above, yet the hint is added now. It depends
    // on the message being shown, not on the flag changing.
    lifecycle().applyBackgroundAudioHelperRegistrationResult(BackgroundAudioHelperRegistrationResult::failed);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Ready") + kFailureHint);
}

// Uses a harness per backend instead of the fixture, because the bundle info has to be in place
// before launch() and the fixture's SetUp has launched already.
TEST(ApplicationLifecycleBackends, OtherBackendsIgnoreRegistrationResults) {
    for (const char* backend : {"activated-devices", "none"}) {
        ViewModelHarness h;
        h.platform.bundleInfo = BundleInfo(QJsonObject{{QStringLiteral("OMRVirtualAudioBackend"), QString::fromLatin1(backend)}});
        h.launch();
        h.viewModel->lifecycle().applyBackgroundAudioHelperRegistrationResult(BackgroundAudioHelperRegistrationResult::requiresApproval);
        h.viewModel->lifecycle().applyBackgroundAudioHelperRegistrationResult(BackgroundAudioHelperRegistrationResult::failed);
        EXPECT_FALSE(h.state().routing.backgroundAudioHelperNeedsApproval());
        EXPECT_FALSE(h.state().routing.backgroundAudioHelperRegistrationFailed());
        EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Ready"));
    }
}

TEST_F(ApplicationLifecycleTest, AfterTerminationTheHooksLeaveTheStatusLineAlone) {
    lifecycle().prepareForTermination();
    EXPECT_TRUE(s().lifecycle.isTerminating);
    // Taken after termination has begun, so it is the text that both hooks below must leave
    // untouched.
    const QString status = s().status.statusMessage();
    lifecycle().setConsoleSessionActive(false);
    lifecycle().applyBackgroundAudioHelperRegistrationResult(BackgroundAudioHelperRegistrationResult::requiresApproval);
    EXPECT_EQ(s().status.statusMessage(), status);
    EXPECT_TRUE(s().routing.backgroundAudioHelperNeedsApproval()); // the flag still follows
}

TEST_F(ApplicationLifecycleTest, AnOpenedReminderBecomesTheNavigationEvenWhenNeverScheduled) {
    const QUuid scheduled = QUuid::createUuid(), other = QUuid::createUuid();
    // Just one of the two work items counts as scheduled. Opening the other must still set the
    // navigation; opening the scheduled one replaces that navigation and also takes its ID out of
    // the set.
    s().review.scheduledReminderWorkItemIDs = QSet<QUuid>{scheduled};
    lifecycle().receiveLocalReminderNavigation({other, QUuid::createUuid()});
    EXPECT_EQ(s().review.pendingLocalReminderNavigation()->workItemID, other);
    lifecycle().receiveLocalReminderNavigation({scheduled, QUuid::createUuid()});
    EXPECT_TRUE(s().review.scheduledReminderWorkItemIDs().isEmpty());
    EXPECT_EQ(s().review.pendingLocalReminderNavigation()->workItemID, scheduled);
}

TEST_F(ApplicationLifecycleTest, FlushingReviewsRespectsAFinishingReviewAndReportsFailures) {
    OutcomeReviewRecord review;
    s().review.conversationOutcomeReviews = {review};
    s().review.isOutcomeReviewSaving = true;
    // With no session selected there is nowhere to save to. That counts as success, not failure,
    // and the saving flag left at true is still cleared.
    EXPECT_TRUE(test::run(lifecycle().flushOutcomeReviewPersistence())); // no selected session
    EXPECT_FALSE(s().review.isOutcomeReviewSaving());
    EXPECT_TRUE(h.store->saved.empty());

    const ConversationSessionRecord record = selectSession();
    // While a review of this session is being finished, the flush reports success without writing.
    auto lease = s().library.sessionWorkspaceOperationGate.acquire(SessionWorkspaceOperationKind::finishOutcomeReview, record.id);
    EXPECT_TRUE(test::run(lifecycle().flushOutcomeReviewPersistence()));
    EXPECT_TRUE(h.store->saved.empty());
    s().library.sessionWorkspaceOperationGate.release(*lease);

    // A lease of another kind does not hold the flush back. The finishing lease was released
    // first, so the kind is what differs between the two flushes.
    lease = s().library.sessionWorkspaceOperationGate.acquire(SessionWorkspaceOperationKind::openSession, record.id);
    EXPECT_TRUE(test::run(lifecycle().flushOutcomeReviewPersistence()));
    ASSERT_EQ(h.store->saved.size(), 1u);
    EXPECT_EQ(h.store->saved.front().second, record.id);

    // From here on the store fails with this text. The flush returns false, ends its red status
    // message with the same text, and keeps the review in memory.
    h.store->failure = QStringLiteral("Disk full.");
    EXPECT_FALSE(test::run(lifecycle().flushOutcomeReviewPersistence()));
    EXPECT_EQ(s().status.statusColor(), StatusColor::red);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Review changes could not be flushed: Disk full."));
    EXPECT_EQ(s().review.conversationOutcomeReviews.size(), 1u);
}

// Flushing has to cancel the pending save, wait until its task has really ended, and then save
// once itself.
TEST_F(ApplicationLifecycleTest, FlushingWaitsForTheCancelledDebouncedReviewSave) {
    selectSession();
    s().review.conversationOutcomeReviews = {OutcomeReviewRecord{}};
    bool pendingSaveEnded = false;
    const auto clock = h.clock;
    // Stands in for the delayed save. It sleeps five seconds on the harness clock, which this test
    // never advances, so the flag can become true only if cancellation ends the sleep.
    s().review.outcomeReviewSaveTask = startTask([&pendingSaveEnded, clock](CancellationToken token) -> QCoro::Task<> {
        QCoro::Task<> sleeping = clock->sleep(std::chrono::seconds(5), token);
        co_await std::move(sleeping);
        pendingSaveEnded = true;
    });
    // Lets the task reach its sleep, so that the flush meets a save that is truly under way.
    test::runUntilIdle();
    EXPECT_TRUE(test::run(lifecycle().flushOutcomeReviewPersistence()));
    EXPECT_TRUE(pendingSaveEnded);
    EXPECT_FALSE(s().review.outcomeReviewSaveTask);
    EXPECT_EQ(h.store->saved.size(), 1u);
}

TEST_F(ApplicationLifecycleTest, QuittingWhileHoldingTheAudioHandsItToTheHelper) {
    h.routing->holdsOwnership = true;
    test::run(lifecycle().prepareForTerminationAndHandoff());
    // The order matters: the helper is given the audio first, then routing goes inactive, and
    // ownership is relinquished last.
    EXPECT_EQ(h.routing->calls, (QStringList{"handoff:application_termination", "inactive:0", "relinquish"}));
    EXPECT_TRUE(s().lifecycle.isTerminating);
    EXPECT_EQ(h.engine->calls, QStringList{QStringLiteral("finalize:%1").arg(int(ConversationWorkSessionStatus::interrupted))});
}

// Quitting must first wait for a handoff already in progress; the application's own routing calls
// may start only after that.
TEST_F(ApplicationLifecycleTest, QuittingWithoutTheAudioSendsTheIdleConfigurationAfterARunningHandoff) {
    bool handoffEnded = false;
    const auto clock = h.clock;
    // A handoff that lasts one second on the harness clock. It makes no routing calls, so the log
    // stays empty for as long as quitting waits.
    s().routing.backgroundHandoffTask = startTask([&handoffEnded, clock](CancellationToken) -> QCoro::Task<> {
        co_await clock->sleep(std::chrono::seconds(1));
        handoffEnded = true;
    });
    test::runUntilIdle();
    bool quit = false;
    // A named closure: the coroutine reads its captures while it is suspended.
    const auto quitSequence = [&]() -> QCoro::Task<> {
        QCoro::Task<> quitting = lifecycle().prepareForTerminationAndHandoff();
        co_await std::move(quitting);
        quit = true;
    };
    // Started but not awaited, so the test can look at the sequence while it is suspended. The
    // task object is kept until the end of the test.
    QCoro::Task<> quitting = quitSequence();
    test::runUntilIdle();
    EXPECT_FALSE(quit);
    EXPECT_TRUE(h.routing->calls.isEmpty());
    // Ends the handoff's sleep, which lets the suspended quit sequence go on.
    h.advance(1s);
    EXPECT_TRUE(test::waitUntil([&] { return quit; }));
    EXPECT_TRUE(handoffEnded);
    // The first call is a send with the microphone and speaker, where quitting with ownership
    // makes a handoff. The two calls after it are the same in both cases.
    EXPECT_EQ(h.routing->calls, (QStringList{"send:mic:speaker", "inactive:0", "relinquish"}));
}

TEST_F(ApplicationLifecycleTest, TerminationSavesTheDraftOnceAndStopsFurtherSaves) {
    // Launching may already have written a draft, so the file is removed first; if it exists
    // afterwards, termination wrote it.
    QFile::remove(h.draftFile());
    s().draft.workSessionTitle = QStringLiteral("Before quit");
    lifecycle().prepareForTermination();
    EXPECT_TRUE(QFileInfo::exists(h.draftFile()));
    EXPECT_FALSE(s().draft.sessionConfigurationDraftSaveTask);

    // With the file gone and the title changed, neither a second termination nor another second on
    // the clock may bring it back.
    QFile::remove(h.draftFile());
    s().draft.workSessionTitle = QStringLiteral("After quit");
    lifecycle().prepareForTermination();
    h.advance(1s);
    EXPECT_FALSE(QFileInfo::exists(h.draftFile()));
}
