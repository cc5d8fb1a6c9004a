// Reviewing a generated outcome: whether it is still current, resolving the summary and items,
// the undo stack, the debounced save and finishing the review.
#include "ReviewHarness.h"

#include <gtest/gtest.h>

namespace ombrelo {
namespace outcomes = test::outcomes;

namespace {

// Each test starts with the app launched and an outcome with its review on screen. The helpers
// below only build edited copies; nothing changes until a copy is handed to h.ops().
class OutcomeReview : public ::testing::Test {
protected:
    void SetUp() override {
        h.launch();
        h.showOutcome();
    }
    ViewModelState& s() { return h.state(); }
    // Dereferences without a check, so it may be used only while a review is current. Tests that
    // compare before and after copy the record first.
    const OutcomeReviewRecord& review() { return *s().review.currentOutcomeReview(); }
    // Starts from the stored review of the item, so the copy differs in nothing but the
    // resolution. The id must belong to the current review, because the lookup is dereferenced
    // unchecked.
    OutcomeItemReview itemReview(const QUuid& id, OutcomeItemReviewResolution resolution) {
        OutcomeItemReview item = *review().review(id);
        item.resolution = resolution;
        return item;
    }
    // Overwrites the edited text even when none is given, so a copy made without text drops
    // whatever text the stored summary review had.
    OutcomeSummaryReview summary(OutcomeItemReviewResolution resolution, std::optional<QString> text = std::nullopt) {
        OutcomeSummaryReview edited = review().summaryReview;
        edited.resolution = resolution;
        edited.editedText = std::move(text);
        return edited;
    }
    QUuid decision() const { return outcomes::bundle().decisions.front().id; }
    QUuid action() const { return outcomes::bundle().actionItems.front().id; }
    QUuid question() const { return outcomes::bundle().openQuestions.front().id; }
    QUuid risk() const { return outcomes::bundle().risks.front().id; }

    // Every item and the summary resolved, so the review can be finished.
    void resolveEverything() {
        h.ops().resolveOutcomeSummary(summary(OutcomeItemReviewResolution::confirmed));
        h.ops().resolveOutcomeItems({itemReview(decision(), OutcomeItemReviewResolution::confirmed),
                                     itemReview(action(), OutcomeItemReviewResolution::confirmed),
                                     itemReview(question(), OutcomeItemReviewResolution::dismissed),
                                     itemReview(risk(), OutcomeItemReviewResolution::confirmed)});
        // Finishing is refused while a save waits, so the 180 ms save delay has to run out before
        // a test can go on to finish.
        h.advance(std::chrono::milliseconds(180));
        ASSERT_FALSE(s().review.isOutcomeReviewSaving());
    }

    test::ReviewHarness h;
};

// The last entry's end may differ from the outcome's by up to and including 0.01 s. The rows sit
// on both sides of that limit: 10 ms later still counts as current, 11 ms earlier does not.
TEST_F(OutcomeReview, TheOutcomeIsCurrentWhileItsRevisionAndLastEntryMatchTheTranscript) {
    ASSERT_TRUE(h.ops().isCurrentWorkOutcomeCurrent());
    const QDateTime lastEnd = outcomes::transcript().back().endedAt();
    struct Case {
        const char* name;
        // No value means the outcome names no end. That fits an empty transcript only; with
        // entries present the outcome counts as outdated.
        std::optional<QDateTime> sourceThroughAt;
        // Also sets the session's revision to 0 instead of 3, so the revision 0 in that row
        // matches and the missing end is what gets tested.
        bool emptyTranscript;
        qint64 revision;
        bool current;
    };
    const Case cases[] = {
        {"0.01 s away", lastEnd.addMSecs(10), false, 3, true},
        {"0.011 s away", lastEnd.addMSecs(-11), false, 3, false},
        {"no end, transcript empty", std::nullopt, true, 0, true},
        {"no end, transcript not empty", std::nullopt, false, 3, false},
        {"an older revision", lastEnd, false, 2, false},
    };
    for (const Case& c : cases) {
        // Built anew for each row, so that the end and revision of one case don't leak into the
        // next.
        WorkOutcomeBundle outcome = outcomes::bundle();
        outcome.sourceThroughAt = c.sourceThroughAt;
        outcome.sourceTranscriptRevision = c.revision;
        ConversationSessionRecord record = test::ReviewHarness::sessionRecord();
        record.transcriptRevision = c.emptyTranscript ? 0 : 3;
        s().library.selectedConversationSession = record;
        s().transcript.conversationTranscript = c.emptyTranscript ? std::vector<ConversationTranscriptEntry>{} : outcomes::transcript();
        s().outcome.currentWorkOutcome = outcome;
        EXPECT_EQ(h.ops().isCurrentWorkOutcomeCurrent(), c.current) << c.name;
    }
    s().library.selectedConversationSession = std::nullopt;
    EXPECT_FALSE(h.ops().isCurrentWorkOutcomeCurrent());
}

// The stored summary and item reviews are handed back unchanged. Treating them as edits would give
// an undo step that restores the same state and a save with nothing new in it.
TEST_F(OutcomeReview, AResolutionThatChangesNothingButItsTimeLeavesNoTrace) {
    // A marker: any message set by the calls below would replace it, so finding it again at the
    // end shows that they stayed silent.
    s().setStatus(StatusColor::secondary, QStringLiteral("before"));
    h.ops().resolveOutcomeSummary(review().summaryReview);
    h.ops().resolveOutcomeItems({*review().review(decision())});
    EXPECT_FALSE(s().review.canUndoOutcomeReview());
    EXPECT_FALSE(s().review.isOutcomeReviewSaving());
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("before"));
}

// Two kinds of refusal are told apart. Batches that cannot be applied are dropped without a word,
// while values the user typed wrongly are reported in orange. In both cases the review stays
// exactly as it was.
TEST_F(OutcomeReview, ABatchIsAppliedWholeOrNotAtAll) {
    const OutcomeReviewRecord before = review();
    s().setStatus(StatusColor::secondary, QStringLiteral("before"));
    OutcomeItemReview unknown = itemReview(decision(), OutcomeItemReviewResolution::dismissed);
    unknown.itemID = outcomes::uuid(999);
    // One batch per silent reason: no items, an item the outcome does not have, and the same item
    // twice with contradicting resolutions.
    const std::vector<std::vector<OutcomeItemReview>> silent = {
        {},
        {unknown},
        {itemReview(decision(), OutcomeItemReviewResolution::dismissed), itemReview(decision(), OutcomeItemReviewResolution::confirmed)},
    };
    for (const auto& batch : silent) h.ops().resolveOutcomeItems(batch);
    EXPECT_EQ(review(), before);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("before"));

    OutcomeItemReview badZone = itemReview(risk(), OutcomeItemReviewResolution::edited);
    badZone.editedText = QStringLiteral("Vendor delay");
    // The 200-letter zone name is what makes this item invalid; its edited text is ordinary.
    badZone.dueTimezone = QString(200, u'x');
    // The two valid dismissals stand before the bad item on purpose. Applying the batch item by
    // item would leave them changed, and the comparison with the earlier copy would fail.
    h.ops().resolveOutcomeItems({itemReview(decision(), OutcomeItemReviewResolution::dismissed),
                                 itemReview(action(), OutcomeItemReviewResolution::dismissed), badZone});
    EXPECT_EQ(review(), before);
    EXPECT_FALSE(s().review.canUndoOutcomeReview());
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
    EXPECT_TRUE(s().status.statusMessage().startsWith(QStringLiteral("Check the edited owner, date, and timezone: ")));

    // Blanks alone do not count as text, so an edited summary made of three spaces is refused like
    // an invalid item.
    h.ops().resolveOutcomeSummary(summary(OutcomeItemReviewResolution::edited, QStringLiteral("   ")));
    EXPECT_EQ(review(), before);
    EXPECT_TRUE(s().status.statusMessage().startsWith(QStringLiteral("Check the edited summary: ")));
}

// 21 changes give 22 recorded states, states[0] to states[21]. The stack holds the states before a
// change, at most 20 of them, so states[1] to states[20] remain and states[0] has been pushed out.
TEST_F(OutcomeReview, TheUndoStackKeepsTheTwentyNewestStatesAndRestoresThemAsStored) {
    std::vector<OutcomeReviewRecord> states{review()};
    for (int change = 0; change < 21; ++change) {
        // Moves the time on so that consecutive states differ in their times too, and the
        // comparisons below notice an undo that stamps a new time.
        h.base.clock->advance(std::chrono::seconds(1));
        // Alternates between two resolutions because repeating one would change nothing and
        // therefore add no undo step.
        h.ops().resolveOutcomeItems({itemReview(decision(), change % 2 == 0 ? OutcomeItemReviewResolution::dismissed
                                                                            : OutcomeItemReviewResolution::confirmed)});
        states.push_back(review());
    }
    EXPECT_EQ(s().review.outcomeReviewUndoStack.size(), 20u);
    // The edit must reach the session's list of reviews as well as the current review, since the
    // two are read separately.
    EXPECT_EQ(s().review.conversationOutcomeReviews.front(), states.back());

    for (int undo = 1; undo <= 20; ++undo) {
        h.ops().undoLastOutcomeReviewChange();
        // The first undo brings back states[20], the state before the last change, and the
        // twentieth brings back states[1].
        EXPECT_EQ(review(), states[21 - undo]) << undo;
        EXPECT_EQ(s().review.canUndoOutcomeReview(), undo < 20);
    }
    EXPECT_EQ(s().status.statusColor(), StatusColor::secondary);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Last review change undone."));
    s().setStatus(StatusColor::secondary, QStringLiteral("after"));
    // One undo more than the stack holds: it changes neither the review nor the status.
    h.ops().undoLastOutcomeReviewChange();
    EXPECT_EQ(review(), states[1]); // the state before the first change is gone
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("after"));

    // The restored review is saved as it was, with its earlier times.
    h.advance(std::chrono::milliseconds(180));
    ASSERT_FALSE(h.store->savedReviews.empty());
    // Looks at the last write, whose first review must be the state reached by the final undo.
    EXPECT_EQ(h.store->savedReviews.back().front(), states[1]);
}

TEST_F(OutcomeReview, AnUndoWhileAnOutcomeIsGeneratedEmptiesTheStackSilently) {
    h.ops().resolveOutcomeItems({itemReview(decision(), OutcomeItemReviewResolution::dismissed)});
    ASSERT_TRUE(s().review.canUndoOutcomeReview());
    // Set directly in the state, so no generation has to run. With this flag up, undo discards the
    // stored steps instead of restoring one.
    s().outcome.isSummarizing = true;
    // Copied after the edit, so the equality below shows that the dismissal stays in place and
    // only the way back is lost.
    const OutcomeReviewRecord edited = review();
    h.ops().undoLastOutcomeReviewChange();
    EXPECT_TRUE(s().review.outcomeReviewUndoStack.empty());
    EXPECT_FALSE(s().review.canUndoOutcomeReview());
    EXPECT_EQ(review(), edited);
}

// Each edit starts the 180 ms delay again. With edits at 0, 100 and 200 ms, the single write falls
// due at 380 ms and holds all three dismissals.
TEST_F(OutcomeReview, EditsInQuickSuccessionAreSavedOnceInTheirLastState) {
    h.ops().resolveOutcomeItems({itemReview(decision(), OutcomeItemReviewResolution::dismissed)});
    h.advance(std::chrono::milliseconds(100));
    h.ops().resolveOutcomeItems({itemReview(action(), OutcomeItemReviewResolution::dismissed)});
    h.advance(std::chrono::milliseconds(100));
    h.ops().resolveOutcomeItems({itemReview(risk(), OutcomeItemReviewResolution::dismissed)});
    EXPECT_TRUE(s().review.isOutcomeReviewSaving());
    // 200 ms have passed since the first edit, so a delay that was not restarted would already
    // have written at 180 ms.
    EXPECT_TRUE(h.store->savedReviews.empty());

    // Prepared in the store before the save falls due. The entry turning up in the state
    // afterwards shows that a successful save also reloads the pending index.
    h.store->pendingReviews = {PendingOutcomeReviewIndexEntry(review(), test::ReviewHarness::sessionRecord())};
    h.advance(std::chrono::milliseconds(180));
    ASSERT_EQ(h.store->savedReviews.size(), 1u);
    EXPECT_EQ(h.store->savedReviews.front().front(), review());
    EXPECT_EQ(s().review.pendingOutcomeReviewIndex().size(), 1u);
    EXPECT_FALSE(s().review.isOutcomeReviewSaving());

    // Makes the next save fail once. The saving flag must still go down, or finishing would stay
    // refused.
    h.store->failuresOnce[QStringLiteral("saveOutcomeReviews")] = QStringLiteral("The disk is full.");
    h.ops().resolveOutcomeItems({itemReview(risk(), OutcomeItemReviewResolution::confirmed)});
    h.advance(std::chrono::milliseconds(180));
    EXPECT_FALSE(s().review.isOutcomeReviewSaving());
    EXPECT_EQ(s().status.statusColor(), StatusColor::red);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Review changes could not be saved: The disk is full."));
    // A failed write does not roll the edit back: the confirmed risk stays in memory although the
    // store did not take it.
    EXPECT_EQ(review().review(risk())->resolution, OutcomeItemReviewResolution::confirmed);
}

TEST_F(OutcomeReview, FinishingCommitsTheCompletedReviewWithItsWorkItems) {
    resolveEverything();
    // Separates the finishing time from the times of the edits, so that completedAt can only match
    // if it is taken at the finish.
    h.base.clock->advance(std::chrono::minutes(1));
    test::run(h.ops().finishOutcomeReview());

    ASSERT_EQ(h.store->commits.size(), 1u);
    // Work items and reviews arrive in one commit, so the store never gets the completed review
    // without the items that came from it.
    const auto& [items, reviews] = h.store->commits.front();
    ASSERT_EQ(items.size(), 1u);
    // Decision and risk are confirmed as well, but only the confirmed action becomes a work item,
    // linked back through its candidate id.
    EXPECT_EQ(items.front().sourceCandidateID, action());
    EXPECT_EQ(reviews.front().status, OutcomeReviewStatus::completed);
    EXPECT_EQ(reviews.front().completedAt, h.now());
    EXPECT_EQ(review().status, OutcomeReviewStatus::completed);
    EXPECT_EQ(s().review.conversationWorkItems(), items);
    // The undo steps go with the finish, so a completed review cannot be turned back into an
    // unfinished one by undo.
    EXPECT_TRUE(s().review.outcomeReviewUndoStack.empty());
    EXPECT_TRUE(h.store->calls.contains(QStringLiteral("loadWorkItemIndex")));
    EXPECT_EQ(s().status.statusColor(), StatusColor::green);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Review finished. Confirmed actions are in Work Inbox."));
    EXPECT_FALSE(s().routing.isBusy());
    EXPECT_FALSE(s().review.isOutcomeReviewSaving());
    EXPECT_TRUE(s().library.sessionWorkspaceOperationGate.isIdle());
}

TEST_F(OutcomeReview, FinishingIsRefusedSilentlyUntilEverythingIsResolvedAndNothingWaits) {
    s().setStatus(StatusColor::secondary, QStringLiteral("before"));
    test::run(h.ops().finishOutcomeReview()); // nothing resolved yet
    resolveEverything();
    // The review is still fully resolved after this edit; only the save it starts stands in the
    // way of finishing.
    h.ops().resolveOutcomeItems({itemReview(risk(), OutcomeItemReviewResolution::dismissed)});
    test::run(h.ops().finishOutcomeReview()); // a save is waiting
    // Lets that save run out, so the work-item change inserted next is the only remaining reason
    // to refuse.
    h.advance(std::chrono::milliseconds(180));
    s().review.activeWorkItemMutationSessionIDs.insert(test::ReviewHarness::sessionRecord().id);
    test::run(h.ops().finishOutcomeReview()); // a work-item change of the session is in flight
    EXPECT_TRUE(h.store->commits.empty());
    EXPECT_EQ(review().status, OutcomeReviewStatus::inProgress);
}

TEST_F(OutcomeReview, ASecondFinishWhileOneRunsDoesNothingAndOtherEditsFindTheGateBusy) {
    resolveEverything();
    // Keeps the commit waiting inside the store, which leaves a finish in progress for the calls
    // below to run into.
    h.store->hold(QStringLiteral("commitCompletedOutcomeReview"));
    QCoro::Task<> first = h.ops().finishOutcomeReview();
    h.runUntilIdle();
    EXPECT_TRUE(s().routing.isBusy());
    // Has to return while the first commit is still held; if it waited for its own commit, the
    // test would hang here.
    test::run(h.ops().finishOutcomeReview());
    h.ops().resolveOutcomeItems({itemReview(risk(), OutcomeItemReviewResolution::dismissed)});
    // The edit was dropped, not queued, so the review being committed cannot drift from the one on
    // screen.
    EXPECT_EQ(review().review(risk())->resolution, OutcomeItemReviewResolution::confirmed);
    h.store->release(QStringLiteral("commitCompletedOutcomeReview"));
    test::run(std::move(first));
    EXPECT_EQ(h.store->commits.size(), 1u);
}

// The user moved on while the commit ran: the store holds the finished review, the workspace of the
// newly selected session is left alone, the inbox is still refreshed.
TEST_F(OutcomeReview, ACommitThatEndsAfterTheSessionWasLeftStoresButChangesNothingOnScreen) {
    resolveEverything();
    h.store->hold(QStringLiteral("commitCompletedOutcomeReview"));
    QCoro::Task<> finishing = h.ops().finishOutcomeReview();
    h.runUntilIdle();
    // Only the selection is removed, not the review state, so the old review stays readable and
    // must be found untouched below.
    s().library.selectedConversationSession = std::nullopt;
    s().setStatus(StatusColor::secondary, QStringLiteral("moved on"));
    h.store->release(QStringLiteral("commitCompletedOutcomeReview"));
    test::run(std::move(finishing));

    EXPECT_EQ(h.store->commits.size(), 1u);
    // The store has the completed review, but the copy in memory is not updated once its session
    // is no longer selected.
    EXPECT_EQ(review().status, OutcomeReviewStatus::inProgress);
    EXPECT_TRUE(s().review.conversationWorkItems().empty());
    EXPECT_TRUE(h.store->calls.contains(QStringLiteral("loadWorkItemIndex")));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("moved on"));
    EXPECT_TRUE(s().library.sessionWorkspaceOperationGate.isIdle());
}

TEST_F(OutcomeReview, AFailedCommitOrRefreshIsShownAndLeavesTheWorkspaceFree) {
    resolveEverything();
    // Fails before anything is stored, so the review stays in progress and can be finished again.
    h.store->failuresOnce[QStringLiteral("commitCompletedOutcomeReview")] = QStringLiteral("The journal could not be written.");
    test::run(h.ops().finishOutcomeReview());
    EXPECT_EQ(s().status.statusColor(), StatusColor::red);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("The review could not be finished: The journal could not be written."));
    EXPECT_EQ(review().status, OutcomeReviewStatus::inProgress);

    // Fails after the commit instead. The review then counts as completed and the message is an
    // orange warning, not a red error.
    h.store->failuresOnce[QStringLiteral("loadPendingReviewIndex")] = QStringLiteral("The index is busy.");
    // That this second attempt gets through also shows that the failed one released the busy flag
    // and the gate.
    test::run(h.ops().finishOutcomeReview());
    EXPECT_EQ(review().status, OutcomeReviewStatus::completed);
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Review finished, but Work Inbox could not refresh yet: The index is busy."));
    EXPECT_FALSE(s().routing.isBusy());
    EXPECT_FALSE(s().review.isOutcomeReviewSaving());
    EXPECT_TRUE(s().library.sessionWorkspaceOperationGate.isIdle());
}

} // namespace

} // namespace ombrelo
