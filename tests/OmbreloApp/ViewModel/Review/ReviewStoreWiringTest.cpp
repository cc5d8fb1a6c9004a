// The review family on the view model's real stores under a temporary data folder: a saved session
// with a generated outcome is opened, reviewed and finished; its work item reaches the inbox, is
// exported with a receipt the store keeps, and is changed from the inbox.
#include "../../Ui/ScreenReaderActions.h"
#include "ReviewHarness.h"
#include "../../Ui/Review/ReviewFixtures.h"

#include "OmbreloApp/Ui/Review/FirstOutcomeOnboarding.h"
#include "OmbreloApp/Ui/Review/OutcomeReviewCandidateRow.h"
#include "OmbreloApp/Ui/Review/OutcomeReviewView.h"
#include "Platform/Foundation/JsonFileDefaultsStore.h"

#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "OmbreloCore/Store/ConversationWorkSessionPersistenceCoordinator.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace ombrelo {
namespace outcomes = test::outcomes;

namespace {

// A completed session with the fixture's generated outcome, written as an earlier run would have left it.
ConversationSessionRecord importSessionWithOutcome(test::ReviewHarness& h) {
    const WorkOutcomeBundle bundle = outcomes::bundle();
    ConversationSessionRecord record = test::ReviewHarness::sessionRecord();
    record.status = ConversationWorkSessionStatus::completed;
    record.sourceLocale = QStringLiteral("en-US");
    record.targetLocale = QStringLiteral("vi-VN");
    // Start, end at 60 and output at 200 all lie before the harness clock's 1000, so the session
    // is in the past when it is opened.
    record.startedAt = record.createdAt = record.updatedAt = outcomes::at(0);
    record.endedAt = outcomes::at(60);
    // The output carries the rendered text, the structured data and the transcript position of one
    // bundle, and the snapshot below takes its transcript from the same fixtures. That match lets
    // the first test expect the reopened outcome to be current.
    const ConversationSessionArtifact output(QUuid::createUuid(), bundle.sessionID, ConversationSessionOutputType::meetingNotes,
                                             QStringLiteral("Meeting notes"), bundle.renderedDocument, bundle.structuredData(),
                                             bundle.sourceTranscriptRevision, bundle.sourceThroughAt, outcomes::at(200),
                                             ConversationSessionArtifactStatus::completed, bundle.requestID);
    {
        // Lives only in this block, so it is destroyed before launch() opens the same folder with
        // the view model's own stores.
        ConversationWorkSessionPersistenceCoordinator earlier(h.base.platform.dataFolder + QStringLiteral("/work-sessions"));
        std::vector<ConversationWorkSessionSnapshot> snapshots;
        // No work items and no reviews are written, so the ones seen later must come from the run
        // under test.
        snapshots.emplace_back(record, outcomes::transcript(), std::vector<ConversationSessionMarker>{},
                               std::vector<ConversationSessionArtifact>{output}, std::vector<WorkItem>{}, std::vector<OutcomeReviewRecord>{});
        // An EXPECT, because the fatal ASSERT form can only be used in functions that return void.
        EXPECT_EQ(test::run(earlier.importSessions(std::move(snapshots))).importedCount, 1);
    }
    return record;
}

TEST(ReviewStoreWiring, AnOutcomeIsReviewedFinishedExportedAndItsWorkItemChangedOnTheRealStores) {
    test::ReviewHarness h;
    // Written before launch(), so the session is already on disk when the real library starts.
    const ConversationSessionRecord record = importSessionWithOutcome(h);
    TranslatorViewModel& vm = h.launch(true, true);
    ViewModelState& s = h.state();
    ReviewOperations& review = *vm.reviewOperations();
    // Opening brings the outcome back from the saved output and puts a review beside it; the
    // asserts below guard the later reads of both optionals.
    test::run(vm.sessionLibrary()->openConversationSession(record.id, std::nullopt, false));
    ASSERT_TRUE(s.outcome.currentWorkOutcome());
    ASSERT_TRUE(s.review.currentOutcomeReview());
    ASSERT_TRUE(review.isCurrentWorkOutcomeCurrent());

    // Edited as a copy and handed back through the operation, so the change takes the same route
    // as one made on screen.
    OutcomeSummaryReview summary = s.review.currentOutcomeReview()->summaryReview;
    summary.resolution = OutcomeItemReviewResolution::confirmed;
    review.resolveOutcomeSummary(summary);
    // Read again after the summary was resolved, so the items come from the review as it now
    // stands.
    std::vector<OutcomeItemReview> items = s.review.currentOutcomeReview()->itemReviews;
    for (OutcomeItemReview& item : items) item.resolution = OutcomeItemReviewResolution::confirmed;
    review.resolveOutcomeItems(items);
    // Fires the debounced save. The real store then does its work apart from the manual clock, so
    // the saving flag is polled instead of advancing further.
    h.advance(std::chrono::milliseconds(180));
    ASSERT_TRUE(test::waitUntil([&] { return !s.review.isOutcomeReviewSaving(); }));
    // With everything confirmed, the review stays pending until it is finished; the same list must
    // be empty after finishOutcomeReview().
    ASSERT_EQ(s.review.pendingOutcomeReviewIndex().size(), 1u);

    test::run(review.finishOutcomeReview());
    EXPECT_EQ(s.status.statusMessage(), QStringLiteral("Review finished. Confirmed actions are in Work Inbox."));
    ASSERT_EQ(s.review.workItemIndex().size(), 1u);
    EXPECT_TRUE(s.review.pendingOutcomeReviewIndex().empty());
    // Kept because the receipt and the later status change are both checked against this one item.
    const QUuid workItem = s.review.workItemIndex().front().workItemID;

    // Exported within the second the review was finished in: the receipt's whole second still covers the item.
    QTemporaryDir exports;
    // Answers the save dialog in advance with a path in a temporary folder, which is removed
    // together with its contents at the end of the test.
    h.savePanel->answer = exports.filePath(QStringLiteral("call-actions.csv"));
    test::run(review.exportCurrentOutcomeActionsCSV());
    EXPECT_EQ(s.status.statusMessage(), QStringLiteral("Action items exported."));
    // Read from the file and not from the state, to show that the receipt was really stored.
    const std::optional<QByteArray> receipts = AtomicFile::readIfExists(Paths::dataRoot() + QStringLiteral("/outcome-publication-receipts.json"));
    ASSERT_TRUE(receipts);
    // The id counts as found in either of its two text forms, so the check does not depend on
    // which one the store writes.
    EXPECT_TRUE(receipts->contains(Json::uuidString(workItem).toUtf8()) || receipts->contains(Json::uuidPathString(workItem).toUtf8()));
    ASSERT_EQ(s.review.conversationWorkItems().size(), 1u);
    // The receipt also marks the item in the open session as published, without the session being
    // opened again.
    EXPECT_TRUE(s.review.conversationWorkItems().front().publishedAt);

    // One change has to show in both places that hold the item: the inbox row and the open
    // session's list.
    test::run(review.updateWorkItemStatus(workItem, WorkItemStatus::done));
    ASSERT_EQ(s.review.workItemIndex().size(), 1u);
    EXPECT_EQ(s.review.workItemIndex().front().status, WorkItemStatus::done);
    EXPECT_EQ(s.review.conversationWorkItems().front().status, WorkItemStatus::done);
    // A session is listed here while one of its work items is being changed; once the task has
    // ended none may be left.
    EXPECT_TRUE(s.review.activeWorkItemMutationSessionIDs.isEmpty());
}

// The owner is picked in the review's editor as a screen reader does it (the segment toggled), the edit
// goes through the view model, and the finished review's work item is the user's own in the inbox.
TEST(ReviewStoreWiring, AnActionEditedToMineInTheReviewReachesTheInboxAsMine) {
    test::ReviewHarness h;
    const ConversationSessionRecord record = importSessionWithOutcome(h);
    TranslatorViewModel& vm = h.launch(true, true);
    ViewModelState& s = h.state();
    ReviewOperations& review = *vm.reviewOperations();
    test::run(vm.sessionLibrary()->openConversationSession(record.id, std::nullopt, false));
    ASSERT_TRUE(s.outcome.currentWorkOutcome() && s.review.currentOutcomeReview());
    const WorkOutcomeActionCandidate action = outcomes::bundle().actionItems.front();
    OutcomeSummaryReview summary = s.review.currentOutcomeReview()->summaryReview;
    summary.resolution = OutcomeItemReviewResolution::confirmed;
    review.resolveOutcomeSummary(summary);
    std::vector<OutcomeItemReview> others;
    // Copied by value so it can be changed here. The action itself is left out and stays
    // unresolved, because its decision is to come from the row's editor.
    for (OutcomeItemReview item : s.review.currentOutcomeReview()->itemReviews)
        if (item.itemID != action.id) {
            item.resolution = OutcomeItemReviewResolution::confirmed;
            others.push_back(item);
        }
    review.resolveOutcomeItems(others);

    // The buttons below are found by their English names, so the interface language has to be
    // fixed.
    test::EnglishInterface english;
    // Keeps the onboarding progress in memory, so no earlier run affects what the view shows.
    FirstOutcomeOnboardingTracker onboarding(std::make_shared<InMemoryDefaultsStore>());
    // The view gets copies of the outcome and the review, so an edit can reach the state only
    // through the resolve callback.
    const auto input = [&] {
        OutcomeReviewInput in;
        in.outcome = *s.outcome.currentWorkOutcome();
        in.review = *s.review.currentOutcomeReview();
        return in;
    };
    OutcomeReviewCallbacks callbacks;
    // Captures the operations by reference; they outlive the view, which is declared later and so
    // destroyed first.
    callbacks.resolve = [&review](OutcomeItemReview item) { review.resolveOutcomeItems({std::move(item)}); };
    OutcomeReviewView view(input(), callbacks, onboarding, *english.manager, h.base.clock);
    view.resize(900, 1400);
    view.show();
    OutcomeReviewCandidateRow* row = view.rowFor(action.id);
    ASSERT_TRUE(row);
    // Searches afresh on each call, since the editor's buttons come into view only after a click.
    // Buttons hidden within the row are passed over, and null means there is no match.
    const auto button = [row](const QString& name) -> QAbstractButton* {
        for (QAbstractButton* b : row->findChildren<QAbstractButton*>())
            if (b->accessibleName() == name && b->isVisibleTo(row)) return b;
        return nullptr;
    };
    ASSERT_TRUE(button(QStringLiteral("Review owner & due date")));
    button(QStringLiteral("Review owner & due date"))->click();
    // Looked up only after the click above has opened the editor.
    QAbstractButton* mine = button(QStringLiteral("Mine"));
    ASSERT_TRUE(mine);
    test::toggleAsAScreenReaderDoes(mine);
    ASSERT_TRUE(button(QStringLiteral("Save edit")));
    button(QStringLiteral("Save edit"))->click();
    // The saved edit is in the state at once, before the debounced save, and counts as edited and
    // not as confirmed.
    ASSERT_EQ(s.review.currentOutcomeReview()->review(action.id)->resolution, OutcomeItemReviewResolution::edited);
    h.advance(std::chrono::milliseconds(180));
    // The edit is stored before the review is finished, so the finish does not overlap a save
    // still under way.
    ASSERT_TRUE(test::waitUntil([&] { return !s.review.isOutcomeReviewSaving(); }));

    test::run(review.finishOutcomeReview());
    ASSERT_EQ(s.status.statusMessage(), QStringLiteral("Review finished. Confirmed actions are in Work Inbox."));
    ASSERT_EQ(s.review.workItemIndex().size(), 1u);
    EXPECT_EQ(s.review.workItemIndex().front().ownerKind, WorkItemOwnerKind::me);
    // Changing only the owner must leave the due date as the outcome gave it.
    EXPECT_EQ(s.review.workItemIndex().front().dueDate, action.dueDate);
}

} // namespace

} // namespace ombrelo
