// The outcome state of the workspace: which saved output is shown for an opened session, which
// stored review goes with it, and what leaving the session clears.
#include "ReviewHarness.h"

#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"

#include <gtest/gtest.h>

namespace ombrelo {
namespace outcomes = test::outcomes;

namespace {

// All fields come from the same bundle, so an output qualifies unless the caller breaks it. The
// change runs last and overrides single fields. The artifact id is new on every call, so tests
// identify outputs by the bundle's id.
ConversationSessionArtifact savedOutput(const WorkOutcomeBundle& bundle, std::function<void(ConversationSessionArtifact&)> change = {}) {
    ConversationSessionArtifact artifact(QUuid::createUuid(), bundle.sessionID, ConversationSessionOutputType::meetingNotes,
                                         QStringLiteral("Meeting notes"), bundle.renderedDocument, bundle.structuredData(),
                                         bundle.sourceTranscriptRevision, bundle.sourceThroughAt, outcomes::at(200),
                                         ConversationSessionArtifactStatus::completed, bundle.requestID);
    if (change) change(artifact);
    return artifact;
}

// Same session and transcript as the first bundle but its own id and request id, so both qualify
// side by side and only order or preference decides between them.
WorkOutcomeBundle secondBundle() {
    WorkOutcomeBundle bundle = outcomes::bundle();
    bundle.id = outcomes::uuid(30);
    bundle.requestID = outcomes::uuid(31);
    return bundle;
}

ConversationWorkSessionSnapshot sessionSnapshot(std::vector<ConversationSessionArtifact> artifacts, std::vector<OutcomeReviewRecord> reviews = {},
                                         std::vector<WorkItem> items = {}) {
    return ConversationWorkSessionSnapshot(test::ReviewHarness::sessionRecord(), outcomes::transcript(), {}, std::move(artifacts), std::move(items),
                                           std::move(reviews));
}

// Selects the session and its transcript directly in the state but shows no outcome; each test
// applies the snapshot it needs.
class OutcomeWorkspace : public ::testing::Test {
protected:
    void SetUp() override {
        h.launch();
        h.state().library.selectedConversationSession = test::ReviewHarness::sessionRecord();
        h.state().transcript.conversationTranscript = outcomes::transcript();
    }
    ViewModelState& s() { return h.state(); }
    // Gives the id, or nothing when no outcome is shown, so that a case can expect an empty
    // workspace in the same comparison.
    std::optional<QUuid> shownOutcome() {
        if (!s().outcome.currentWorkOutcome()) return std::nullopt;
        return s().outcome.currentWorkOutcome()->id;
    }
    test::ReviewHarness h;
};

// Every row is applied on top of the one before without clearing. Rows that expect nothing
// therefore also check that the previous outcome and its review are taken away.
TEST_F(OutcomeWorkspace, TheFirstOutputThatQualifiesIsShown) {
    const WorkOutcomeBundle first = outcomes::bundle();
    const WorkOutcomeBundle second = secondBundle();
    WorkOutcomeBundle older = outcomes::bundle();
    older.id = outcomes::uuid(40);
    older.requestID = outcomes::uuid(41);
    // One revision behind the transcript. This makes the outcome outdated but does not keep it
    // from being shown.
    older.sourceTranscriptRevision = 2;
    struct Case {
        const char* name;
        std::vector<ConversationSessionArtifact> artifacts;
        // Compared with the outcome's id, not the artifact's. A preference that matches nothing
        // shows nothing; there is no fallback to the first output that qualifies.
        std::optional<QUuid> preferred;
        std::optional<QUuid> shown;
    };
    // The changes touch only the artifact, while the bundle in its structured data keeps its own
    // values. Request id 98 or revision 7 thus contradicts the data and the output is skipped,
    // whereas a missing request id contradicts nothing.
    const Case cases[] = {
        {"two qualify: the stored first", {savedOutput(first), savedOutput(second)}, std::nullopt, first.id},
        {"the preferred one", {savedOutput(first), savedOutput(second)}, second.id, second.id},
        {"a preferred id nothing matches", {savedOutput(first), savedOutput(second)}, outcomes::uuid(99), std::nullopt},
        {"pending, failed, without data",
         {savedOutput(first, [](auto& a) { a.generationStatus = ConversationSessionArtifactStatus::pending; }),
          savedOutput(first, [](auto& a) { a.generationStatus = ConversationSessionArtifactStatus::failed; }),
          savedOutput(first, [](auto& a) { a.structuredData = std::nullopt; })},
         std::nullopt, std::nullopt},
        {"another request's output is skipped", {savedOutput(first, [](auto& a) { a.requestID = outcomes::uuid(98); }), savedOutput(second)}, std::nullopt,
         second.id},
        {"an output without request id qualifies", {savedOutput(first, [](auto& a) { a.requestID = std::nullopt; })}, std::nullopt, first.id},
        {"one the validator refuses is skipped", {savedOutput(first, [](auto& a) { a.sourceTranscriptRevision = 7; }), savedOutput(second)}, std::nullopt,
         second.id},
        {"one of an older transcript is still shown", {savedOutput(older)}, std::nullopt, older.id},
    };
    for (const Case& c : cases) {
        const WorkItem item = h.confirmedActionItem();
        h.ops().applyOutcomeWorkspaceState(sessionSnapshot(c.artifacts, {}, {item}), c.preferred);
        EXPECT_EQ(shownOutcome(), c.shown) << c.name;
        // Work items come from the snapshot whether or not an outcome can be shown.
        EXPECT_EQ(s().review.conversationWorkItems(), std::vector<WorkItem>{item}) << c.name;
        EXPECT_EQ(s().review.currentOutcomeReview().has_value(), c.shown.has_value()) << c.name;
    }
    // Depends on the outdated outcome being the last row, because it reads the state which that
    // row left behind.
    EXPECT_FALSE(h.ops().isCurrentWorkOutcomeCurrent()); // the older transcript's outcome
}

// Applying the same output twice sends the same id twice; nothing remembers that it was already
// acknowledged. The third snapshot has no output and sends nothing.
TEST_F(OutcomeWorkspace, TheAcknowledgementIsSentAgainForEveryOutcomeShown) {
    h.ops().applyOutcomeWorkspaceState(sessionSnapshot({savedOutput(outcomes::bundle())}), std::nullopt);
    h.ops().applyOutcomeWorkspaceState(sessionSnapshot({savedOutput(outcomes::bundle())}), std::nullopt);
    h.ops().applyOutcomeWorkspaceState(sessionSnapshot({}), std::nullopt);
    EXPECT_EQ(h.base.outcome->acknowledgements, (QList<QUuid>{outcomes::uuid(2), outcomes::uuid(2)}));
    // Still the text of the second call: a snapshot without outputs does not clear the summary or
    // its type.
    EXPECT_EQ(s().outcome.conversationSummary(), outcomes::bundle().renderedDocument);
    EXPECT_EQ(s().outcome.summaryOutputType(), ConversationSessionOutputType::meetingNotes);
}

TEST_F(OutcomeWorkspace, TheFirstStoredReviewThatFitsTheOutcomeIsTakenAndNothingIsSaved) {
    const WorkOutcomeBundle bundle = outcomes::bundle();
    OutcomeReviewRecord broken = OutcomeReviewRecord::initial(bundle, h.now());
    // A copy of an existing item review that is then given a foreign id, so the record is well
    // formed apart from that one extra item.
    broken.itemReviews.push_back(broken.itemReviews.front());
    broken.itemReviews.back().itemID = outcomes::uuid(999); // reviews an item the outcome does not have
    const OutcomeReviewRecord valid = OutcomeReviewRecord::initial(bundle, h.now().addSecs(5));
    h.ops().applyOutcomeWorkspaceState(sessionSnapshot({savedOutput(bundle)}, {broken, valid}), std::nullopt);
    EXPECT_EQ(s().review.currentOutcomeReview(), valid);
    // The record that does not fit is passed over but keeps its place in the list.
    EXPECT_EQ(s().review.conversationOutcomeReviews, (std::vector<OutcomeReviewRecord>{broken, valid}));
    // Well past the 180 ms save delay, so a save started by taking the stored review would have
    // shown up.
    h.advance(std::chrono::seconds(1));
    EXPECT_TRUE(h.store->savedReviews.empty());
}

// Decision: a stored review of the outcome that fails the check is kept as it is (a stricter check
// must not silently delete a finished review); a new review is put in front and saved.
TEST_F(OutcomeWorkspace, WhenNoStoredReviewFitsANewOneIsSavedInFrontAndTheOthersAreKept) {
    const WorkOutcomeBundle bundle = outcomes::bundle();
    OutcomeReviewRecord completedButBroken = OutcomeReviewRecord::initial(bundle, h.now());
    completedButBroken.status = OutcomeReviewStatus::completed;
    completedButBroken.completedAt = h.now();
    // One item is left without a review, which is enough for the record to fail the check although
    // it is marked completed.
    completedButBroken.itemReviews.pop_back();
    const OutcomeReviewRecord ofAnotherOutcome = OutcomeReviewRecord::initial(secondBundle(), h.now());
    h.ops().applyOutcomeWorkspaceState(sessionSnapshot({savedOutput(bundle)}, {completedButBroken, ofAnotherOutcome}), std::nullopt);

    ASSERT_TRUE(s().review.currentOutcomeReview());
    const OutcomeReviewRecord fresh = *s().review.currentOutcomeReview();
    EXPECT_EQ(fresh.status, OutcomeReviewStatus::inProgress);
    EXPECT_NE(fresh.id, completedButBroken.id);
    EXPECT_EQ(s().review.conversationOutcomeReviews, (std::vector<OutcomeReviewRecord>{fresh, completedButBroken, ofAnotherOutcome}));
    EXPECT_TRUE(s().review.isOutcomeReviewSaving());
    // Pins the delay from both sides: nothing is written after 179 ms, and the one millisecond
    // that follows triggers the write.
    h.advance(std::chrono::milliseconds(179));
    EXPECT_TRUE(h.store->savedReviews.empty());
    h.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(h.store->savedReviews.size(), 1u);
    // The whole list is written, including the record that failed the check and the review of the
    // other outcome, so saving the new one loses neither.
    EXPECT_EQ(h.store->savedReviews.front(), s().review.conversationOutcomeReviews);
}

TEST_F(OutcomeWorkspace, ClearingForgetsTheOutcomeAndCancelsTheWaitingSave) {
    // The snapshot brings no stored review, so a new one is created and its save is left waiting.
    // Without that there would be nothing to cancel.
    h.ops().applyOutcomeWorkspaceState(sessionSnapshot({savedOutput(outcomes::bundle())}, {}, {h.confirmedActionItem()}), std::nullopt);
    ASSERT_TRUE(s().review.isOutcomeReviewSaving());
    s().review.pendingLocalReminderOfferItems = {h.row(outcomes::uuid(1))};
    // Clearing covers the outcome, its reviews, work items and reminder offers, but not the
    // summary text, which must survive.
    s().outcome.conversationSummary = QStringLiteral("kept");
    h.ops().clearOutcomeWorkspaceState();
    EXPECT_FALSE(s().outcome.currentWorkOutcome());
    EXPECT_FALSE(s().review.currentOutcomeReview());
    EXPECT_TRUE(s().review.conversationWorkItems().empty());
    EXPECT_TRUE(s().review.conversationOutcomeReviews.empty());
    EXPECT_TRUE(s().review.pendingLocalReminderOfferItems().empty());
    EXPECT_FALSE(s().review.isOutcomeReviewSaving());
    EXPECT_EQ(s().outcome.conversationSummary(), QStringLiteral("kept"));
    h.advance(std::chrono::seconds(1));
    EXPECT_TRUE(h.store->savedReviews.empty());
}

// Every road out of a session writes pending review edits first; the saved-session archive load
// used to cancel the waiting save instead.
TEST(OutcomeWorkspaceArchiveLoad, TheArchiveLoadWritesWaitingReviewEditsBeforeItLetsTheSessionGo) {
    test::ReviewHarness h;
    // Needs the view model itself to reach the session library, so this test launches its own
    // harness instead of using the fixture.
    TranslatorViewModel& vm = h.launch(true);
    ViewModelState& s = h.state();
    const WorkOutcomeBundle bundle = outcomes::bundle();
    s.library.selectedConversationSession = test::ReviewHarness::sessionRecord();
    s.transcript.conversationTranscript = outcomes::transcript();
    h.ops().applyOutcomeWorkspaceState(sessionSnapshot({savedOutput(bundle)}), std::nullopt);
    // Lets the save of the newly created review finish first, so that the edit below is the only
    // change still waiting when the load starts.
    h.advance(std::chrono::milliseconds(180));
    ASSERT_EQ(h.store->savedReviews.size(), 1u); // the new review

    OutcomeItemReview edited = *s.review.currentOutcomeReview()->review(bundle.risks.front().id);
    edited.resolution = OutcomeItemReviewResolution::dismissed;
    h.ops().resolveOutcomeItems({edited});
    ASSERT_TRUE(s.review.isOutcomeReviewSaving());

    vm.sessionLibrary()->startConversationSessionArchiveLoad();
    // The load finishes asynchronously: wait for its flag to go down, then let the remaining work
    // settle before looking at the stores.
    ASSERT_TRUE(test::waitUntil([&] { return !s.library.isConversationSessionArchiveLoading(); }));
    h.runUntilIdle();
    // The write made on leaving lands in the base store, while the debounced saves are counted in
    // h.store. This tells the two routes apart.
    ASSERT_EQ(h.base.store->saved.size(), 1u);
    EXPECT_EQ(h.base.store->saved.front().first.front().review(bundle.risks.front().id)->resolution, OutcomeItemReviewResolution::dismissed);
    EXPECT_FALSE(s.library.selectedConversationSession());
    EXPECT_FALSE(s.review.currentOutcomeReview());
    // Gives the cancelled save time to fire. Neither count may grow, or the same edit would have
    // been written twice.
    h.advance(std::chrono::seconds(1));
    EXPECT_EQ(h.base.store->saved.size(), 1u);
    EXPECT_EQ(h.store->savedReviews.size(), 1u); // the cancelled debounced save wrote nothing more
}

} // namespace

} // namespace ombrelo
