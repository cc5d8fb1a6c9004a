/*
 * Checks what the main window keeps for its views: cells that signal a change, the feedback
 * sheet's starting values, and watchers that can be held back while a page is hidden. The first
 * test builds its state directly over an in-memory store; the others use the window fixture's
 * state, context and view model. Changes made through the view model reach a watcher only once the
 * event loop has run, so those tests idle before they count.
 */
#include "WindowFixture.h"

#include "OmbreloApp/Feedback/ReviewPromptTracker.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/Ui/Window/WindowActions.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {
class WindowStateTest : public ::testing::Test, public test::WindowFixture {};
} // namespace

TEST(MainWindowState, CellsSignalEachChangeOnceAndTheFirstRunLanguageSheetFollowsTheStoredChoice) {
    InMemoryDefaultsStore defaults;
    MainWindowState fresh(defaults);
    // Nothing is stored yet, so the language sheet is due and the feedback fields hold their
    // starting values.
    EXPECT_TRUE(fresh.isInterfaceLanguageSetupPresented());
    EXPECT_EQ(fresh.selectedSettingsSection(), AppSettingsSection::audio);
    EXPECT_EQ(fresh.userReportCategory(), UserReportCategory::general);
    EXPECT_EQ(fresh.userReportRating(), 5);
    EXPECT_TRUE(fresh.userReportPublicReviewConsent());
    defaults.setBool(QString::fromLatin1(MainWindowState::kDidChooseInterfaceLanguageKey), true);
    // Built anew over the same store: this state finds the stored choice as it is constructed.
    EXPECT_FALSE(MainWindowState(defaults).isInterfaceLanguageSetupPresented());

    QSignalSpy changes(&fresh.isSettingsPresented, &StateCellSignal::changed);
    fresh.isSettingsPresented = true;
    fresh.isSettingsPresented = true; // equal: nothing
    fresh.isSettingsPresented = false;
    // True, true, false makes two signals: the second assignment equals the value held.
    EXPECT_EQ(changes.size(), 2);
    // Two jumps to the same entry are two requests.
    QSignalSpy jumps(&fresh.conversationTranscriptSearchJump, &StateCellSignal::changed);
    const QUuid entry = QUuid::createUuid();
    fresh.conversationTranscriptSearchJump = ConversationTranscriptSearchJump::to(entry);
    fresh.conversationTranscriptSearchJump = ConversationTranscriptSearchJump::to(entry);
    EXPECT_EQ(jumps.size(), 2);
}

TEST_F(WindowStateTest, TheFeedbackSheetIsPresetForTheWayItWasOpened) {
    account.signedIn();
    MainWindowState& s = *state;
    // Leftovers of an earlier report, each different from what the sheet must open with, so a
    // field that is not reset shows up below.
    s.userReportSubmissionMessage = QStringLiteral("Feedback failed: offline");
    s.userReportRating = 9;
    s.userReportSubject = QStringLiteral("old subject");
    s.userReportPublicReviewConsent = false;

    WindowActions::presentUserReportSheet(*context, UserReportCategory::review, true);
    EXPECT_TRUE(s.isUserReportPresented());
    EXPECT_TRUE(s.userReportWasAutoPresented());
    EXPECT_EQ(s.userReportCategory(), UserReportCategory::review);
    EXPECT_EQ(s.userReportRating(), 5);
    EXPECT_EQ(s.userReportSubject(), QString());
    EXPECT_TRUE(s.userReportPublicReviewConsent());
    EXPECT_FALSE(s.userReportSubmissionMessage());
    EXPECT_EQ(s.userReportPublicReviewerName(), QStringLiteral("Ada"));

    // Opened by the user after a review was sent: general feedback; a typed name stays.
    ReviewPromptTracker::recordSubmittedReview(5, 7, QStringLiteral("1.0"), *vm.defaults);
    s.isUserReportPresented = false;
    s.userReportPublicReviewerName = QStringLiteral("A. L.");
    WindowActions::presentUserReportSheet(*context, UserReportCategory::review, false);
    // Review was asked for again, yet the sheet opens as general.
    EXPECT_EQ(s.userReportCategory(), UserReportCategory::general);
    EXPECT_FALSE(s.userReportWasAutoPresented());
    EXPECT_EQ(s.userReportPublicReviewerName(), QStringLiteral("A. L."));
}

// A page built before it shows refreshes once as it is released, however many changes came
// meanwhile; watchers elsewhere refresh as before.
TEST_F(WindowStateTest, AHeldPageRefreshesOnceWhenReleased) {
    QWidget page;
    // The watcher sits on a child of the page, so a hold must reach below the page's direct
    // children.
    QWidget* inner = new QWidget(&page);
    QObject elsewhere;
    int pageRefreshes = 0;
    int otherRefreshes = 0;
    new ViewModelChangeWatcher(*vm.viewModel, nullptr, nullptr, [&] { ++pageRefreshes; }, inner);
    new ViewModelChangeWatcher(*vm.viewModel, nullptr, nullptr, [&] { ++otherRefreshes; }, &elsewhere);
    ViewModelChangeWatcher::holdUnder(page);
    for (const char* message : {"First", "Second", "Third"}) {
        vm.state().status.statusMessage = QString::fromLatin1(message);
        // Idling after each message keeps the three changes apart; without it they could be
        // counted as one.
        test::runUntilIdle();
    }
    EXPECT_EQ(pageRefreshes, 0);
    EXPECT_EQ(otherRefreshes, 3);
    ViewModelChangeWatcher::releaseUnder(page);
    // Counted before the event loop runs again, so the refresh has to happen inside the release
    // itself.
    EXPECT_EQ(pageRefreshes, 1);
    test::runUntilIdle();
    EXPECT_EQ(pageRefreshes, 1) << "the released refresh ran once";
    vm.state().status.statusMessage = QStringLiteral("After");
    test::runUntilIdle();
    EXPECT_EQ(pageRefreshes, 2);
}
