// What a checked answer becomes: the stored result with its review, what is shown while the session
// is still selected, the session's list line, the acknowledgement and the final status.
#include "OutcomeGenerationFixture.h"

namespace ombrelo {
namespace {

using test::Call;

class OutcomeGenerationCompletion : public test::OutcomeGenerationTest {};

// The acknowledgement decides only the status line. In each case the result is already stored as
// completed, so a 500 on the acknowledgement still leaves one completed artifact, an orange line
// and no error report.
TEST_F(OutcomeGenerationCompletion, TheFinalStatusFollowsTheAcknowledgement) {
    struct Case {
        const char* name;
        std::function<void(test::FakeOutcomeBackend&)> script;
        StatusColor color;
        QString status;
    };
    // The two rewrites change only what the client reads back. The fake has already recorded the
    // acknowledgement by the time a rewrite runs, so these cases test how the answer is judged and
    // not what the backend did.
    const std::vector<Case> cases{
        {"acknowledged", [](auto&) {}, StatusColor::green, OutcomeGeneration::kCompletedStatus},
        {"not acknowledged", [](auto& b) { b.rewrite(Call::acknowledge, [](QJsonObject& body) { body.insert(QStringLiteral("acknowledged"), false); }); },
         StatusColor::orange, OutcomeGeneration::kSavedLocallyStatus},
        {"another request acknowledged",
         [](auto& b) { b.rewrite(Call::acknowledge, [](QJsonObject& body) { body.insert(QStringLiteral("request_id"), test::upper(QUuid::createUuid())); }); },
         StatusColor::orange, OutcomeGeneration::kSavedLocallyStatus},
        {"acknowledgement failed", [](auto& b) { b.answer(Call::acknowledge, test::errorAnswer(500, QString())); }, StatusColor::orange,
         OutcomeGeneration::kSavedLocallyStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case keeps stored() down to the one artifact of that case.
        openSession();
        c.script(*h.backend);

        h.summarize();

        EXPECT_EQ(h.color(), c.color);
        EXPECT_EQ(h.status(), c.status);
        ASSERT_EQ(stored().size(), 1u);
        EXPECT_EQ(stored().front().generationStatus, ConversationSessionArtifactStatus::completed);
        EXPECT_TRUE(h.errors->submissions.empty());
    }
}

// The result is kept and shown, but a review that could not be stored is not hidden behind the
// acknowledgement's success.
TEST_F(OutcomeGenerationCompletion, AReviewThatCouldNotBeStoredStaysOnTheStatusLineAndIsReported) {
    openSession();
    // The failure is used up by the first saveOutcomeReviews call. The saveArtifacts calls around
    // it still succeed, so the result itself reaches the store.
    h.sessions->failNext(QStringLiteral("saveOutcomeReviews"), QStringLiteral("Disk full."));

    h.summarize();

    EXPECT_EQ(h.color(), StatusColor::orange);
    EXPECT_EQ(h.status(), QStringLiteral("The result was saved, but review state could not be initialized: Disk full."));
    EXPECT_EQ(h.reportedOperations(), QStringList{QStringLiteral("initialize_outcome_review")});
    // The acknowledgement still goes out, because it depends on the stored result and not on the
    // review.
    EXPECT_EQ(h.backend->acknowledged.size(), 1u);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored().front().generationStatus, ConversationSessionArtifactStatus::completed);
    // The review exists in memory although its save failed, so the open session can still work
    // with it.
    ASSERT_TRUE(h.state().review.currentOutcomeReview());
    EXPECT_EQ(h.state().review.conversationOutcomeReviews.size(), 1u);
}

// When the result cannot be stored, the request's receipt stays the record: the next run checks
// the request again and gets the same result.
TEST_F(OutcomeGenerationCompletion, AResultThatCannotBeStoredLeavesTheRequestToBeCheckedAgain) {
    openSession();
    // The hook runs after its own call is logged and before the failure queue is read. A count of
    // 2 therefore means the second save, and that same save fails. The first one, which stores the
    // pending receipt, goes through.
    h.sessions->before[QStringLiteral("saveArtifacts")] = [this] {
        if (h.sessions->calls.count(QStringLiteral("saveArtifacts")) == 2) h.sessions->failNext(QStringLiteral("saveArtifacts"), QStringLiteral("Disk full."));
    };

    h.summarize();

    const QString requestID = createdIDs().front();
    EXPECT_EQ(h.color(), StatusColor::red);
    EXPECT_EQ(h.status(), QStringLiteral("Disk full."));
    ASSERT_TRUE(storedOf(requestID));
    EXPECT_EQ(receiptOf(*storedOf(requestID)).recoveryDisposition, OutcomeGenerationRecoveryDisposition::checkAgain);
    // A result that was not stored must not be acknowledged. The fake answers 409 to a read of an
    // acknowledged request, so the second run could no longer fetch the result.
    EXPECT_TRUE(h.backend->acknowledged.empty());
    EXPECT_FALSE(h.state().outcome.currentWorkOutcome());
    h.sessions->before.clear();

    h.summarize();

    // The last call names the id created by the first run, which shows that the second run
    // finished the old request and did not end on a new one.
    EXPECT_EQ(h.backend->calls().value(h.backend->calls().size() - 1), QStringLiteral("POST /api/v2/outcomes/") + requestID.toLower() + QStringLiteral("/ack"));
    EXPECT_EQ(stored().front().generationStatus, ConversationSessionArtifactStatus::completed);
    EXPECT_EQ(h.color(), StatusColor::green);
}

TEST_F(OutcomeGenerationCompletion, AResultForASessionNoLongerShownIsStoredButNotShown) {
    openSession();
    const ConversationSessionRecord other = h.saveSession(2, 2);
    // The action runs while the create call is in flight, before the fake makes its answer. The
    // selection thus changes between the sending of the request and the arrival of its result.
    h.backend->during(Call::create, [&] { h.state().library.selectedConversationSession = other; });
    // A marker text: finding it unchanged at the end shows that the run left no status line of its
    // own on a session it does not belong to.
    h.state().setStatus(StatusColor::secondary, QStringLiteral("before"));
    const std::vector<ConversationSessionArtifact> shown = h.state().library.conversationSessionArtifacts();

    h.summarize();

    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored().front().generationStatus, ConversationSessionArtifactStatus::completed);
    EXPECT_EQ(h.backend->acknowledged.size(), 1u);
    EXPECT_FALSE(h.state().outcome.currentWorkOutcome());
    EXPECT_EQ(h.status(), QStringLiteral("before"));
    const auto& rows = h.state().library.conversationSessions();
    // The list line is looked up by the id of the session that asked, since the selected session
    // is now the other one.
    const std::optional<std::size_t> row = rows.indexOf(session.id);
    ASSERT_TRUE(row);
    EXPECT_TRUE(rows[*row].hasArtifacts);
}

TEST_F(OutcomeGenerationCompletion, AnEarlierReviewOfTheSameOutcomeIsReplacedAndUndoIsCleared) {
    openSession();
    h.summarize();
    // Copied, because the view model that holds this outcome is torn down by the relaunch below.
    const WorkOutcomeBundle first = *h.state().outcome.currentWorkOutcome();
    const QUuid firstReview = h.state().review.currentOutcomeReview()->id;
    // The same request answered again, replayed: the same outcome.
    std::vector<ConversationSessionArtifact> artifacts = stored();
    // The fake refuses to read an acknowledged request. Clearing the set while keeping its
    // outcomes lets the same result, with the same id, be fetched a second time.
    h.backend->acknowledged.clear();
    const QString requestID = createdIDs().front();
    // The artifact keeps its request id but loses its result, which makes the next run ask for
    // that request again.
    artifacts.front().generationStatus = ConversationSessionArtifactStatus::failed;
    artifacts.front().structuredData = std::nullopt;
    // Written through the persistence object, so the save passes by the call log and the scripted
    // failures.
    test::run(h.sessions->persistence->saveArtifacts(artifacts, session));
    h.launchOutcomes();
    h.open(session.id);
    // This relies on open() having loaded the review stored by the first run; front() needs at
    // least one entry.
    h.state().review.outcomeReviewUndoStack.push_back(h.state().review.conversationOutcomeReviews.front());
    h.state().review.canUndoOutcomeReview = true;

    h.summarize();

    EXPECT_EQ(h.backend->calls().contains(QStringLiteral("GET /api/v2/outcomes/") + requestID.toLower()), true);
    EXPECT_EQ(h.state().outcome.currentWorkOutcome()->id, first.id);
    ASSERT_EQ(h.state().review.conversationOutcomeReviews.size(), 1u);
    // A different review id with a list size of one means that the old review was replaced,
    // neither kept nor joined by a second.
    EXPECT_NE(h.state().review.conversationOutcomeReviews.front().id, firstReview);
    EXPECT_TRUE(h.state().review.outcomeReviewUndoStack.empty());
    EXPECT_FALSE(h.state().review.canUndoOutcomeReview());
}

} // namespace
} // namespace ombrelo
