// The receipt cache behind the recovery controls, their texts, the saved outputs, publishability and
// the acknowledgement sent again when a stored outcome comes back.
#include "OutcomeGenerationFixture.h"

#include "OmbreloCore/Outcomes/OutcomeContractCodecs.h"

namespace ombrelo {
namespace {

using test::Call;

// Puts unfinished or completed outputs into the view model's state and checks what the recovery
// controls say about them, which saved outputs can be shown, when an outcome can be published and
// how an acknowledgement is sent again. Assigning the session's outputs starts a refresh that
// decodes their receipts into a cache, and the titles, messages and dispositions are read from
// there. That refresh ends later, so tests call settleCache() before they look at its result,
// except where the loading state itself is under test. Receipts are built with the production
// request code, so they match the open session unless a test alters them.
class OutcomeRecoveryPresentation : public test::OutcomeGenerationTest {
protected:
    // Replaces the session's outputs and shows them as an opened session would.
    void showArtifacts(std::vector<ConversationSessionArtifact> artifacts) {
        // The assignment alone starts the cache refresh; settling it afterwards keeps the checks
        // from reading the loading state.
        h.state().library.conversationSessionArtifacts = std::move(artifacts);
        h.settleCache();
    }
    // A stored receipt of the current transcript with this recovery metadata.
    ConversationSessionArtifact unfinished(OutcomeGenerationRecoveryDisposition disposition, std::optional<qint64> status,
                                           std::optional<QString> code, std::optional<QString> message = std::nullopt) {
        const PreparedCreateOutcomeRequest prepared = OutcomePayloadProcessor::prepareNewRequestNow(
            QUuid::createUuid(), *h.state().library.selectedConversationSession(), h.state().transcript.conversationTranscript(), {},
            ConversationSessionOutputType::conciseSummary, std::nullopt, QStringLiteral("en-US"), QTimeZone::utc(), CancellationToken::none());
        // A new receipt starts with the metadata of a fresh request; updating() gives it the
        // disposition, HTTP status, code and message that a failed run would have left.
        const ValidatedPendingOutcomeGenerationReceipt receipt =
            prepared.pendingReceipt.updating(disposition, status, code, message, h.clock->now());
        const CreateOutcomeRequest& request = prepared.request.value();
        // The output repeats the request's id, type and revision next to the receipt in its
        // structured data, so the two agree. Its status is failed whatever the disposition is.
        return ConversationSessionArtifact(QUuid::createUuid(), session.id, request.outputType, QStringLiteral("Concise summary"), QString(),
                                           OutcomePayloadProcessor::structuredDataNow(receipt, CancellationToken::none()),
                                           request.source.transcriptRevision, request.source.sourceThroughAt, h.clock->now(),
                                           ConversationSessionArtifactStatus::failed, request.requestID);
    }
};

// The title follows from the disposition, while the message also depends on the server's code and
// detail, so several cases share a title and differ in text.
TEST_F(OutcomeRecoveryPresentation, TheControlsSpeakOfTheStoredReceipt) {
    using Disposition = OutcomeGenerationRecoveryDisposition;
    struct Case {
        Disposition disposition;
        std::optional<qint64> status;
        std::optional<QString> code;
        std::optional<QString> message;
        QString title;
        QString text;
    };
    // Used twice: for the server's ambiguous code, and further down for structured data that
    // cannot be read as a receipt.
    const QString ambiguous = QStringLiteral(
        "The provider completion state is ambiguous. To prevent duplicate work, this request cannot be retried or replaced with a new request.");
    // For example, two cases are both 429 with the title "Try again", yet one speaks of another
    // output running and the other of the rate limit, because their codes differ. In the last case
    // the server's message is added to the terminal text as "Server detail: Transcript too long."
    const std::vector<Case> cases{
        {Disposition::checkAgain, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Check again"),
         QStringLiteral("The previous request may still exist. Check its saved request ID; no new AI request will be sent.")},
        {Disposition::safeResubmitSameRequest, 429, ServerAPIError::outcomeAccountBusyCode, std::nullopt, QStringLiteral("Try again"),
         QStringLiteral("Another output was running for this account. Try again with the same saved request; this will not create a new request ID.")},
        {Disposition::safeResubmitSameRequest, 429, ServerAPIError::summaryRateLimitExceededCode, std::nullopt, QStringLiteral("Try again"),
         QStringLiteral("The request was rate-limited before it started. Wait for the server's retry window, then try again with the same saved request ID.")},
        {Disposition::safeResubmitSameRequest, 423, ServerAPIError::aiAccessTemporarilyLockedCode, std::nullopt, QStringLiteral("Try again"),
         QStringLiteral("AI access was paused before this request started. Try again with the same saved request after access is restored.")},
        {Disposition::safeResubmitSameRequest, 423, ServerAPIError::aiAccessPermanentlyLockedCode, std::nullopt, QStringLiteral("Try again"),
         QStringLiteral("AI access is locked for this account. The saved request ID is preserved; contact Support before trying again.")},
        {Disposition::safeResubmitSameRequest, 503, ServerAPIError::outcomeAPIUnavailableCode, std::nullopt, QStringLiteral("Try again"),
         QStringLiteral("The Outcomes API had not accepted this request. Try again with the same saved request after service availability returns.")},
        {Disposition::freshRequestAllowed, 409, ServerAPIError::outcomeRequestFailedCode, std::nullopt, QStringLiteral("Create new output"),
         QStringLiteral("The server marked the previous request as failed. Creating a new output uses a new request ID.")},
        {Disposition::blockedNoRegenerate, 409, ServerAPIError::outcomeResultAcknowledgedCode, std::nullopt, QStringLiteral("No retry available"),
         QStringLiteral("This result was already saved and acknowledged by another client or earlier local state. A duplicate AI request is not allowed.")},
        {Disposition::blockedNoRegenerate, 422, ServerAPIError::outcomeProviderAmbiguousCode, std::nullopt, QStringLiteral("No retry available"), ambiguous},
        {Disposition::terminal, 404, std::nullopt, std::nullopt, QStringLiteral("Start new output"),
         QStringLiteral("The previous request cannot be recovered automatically. Starting a new output is an explicit action.")},
        {Disposition::terminal, 422, std::nullopt, QStringLiteral("Transcript too long."), QStringLiteral("Start new output"),
         QStringLiteral("The previous request cannot be recovered automatically. Starting a new output is an explicit action. Server detail: Transcript too long.")},
    };
    openSession();
    for (const Case& c : cases) {
        // The code is part of the trace because the title alone would not tell the "Try again"
        // cases apart.
        SCOPED_TRACE(c.title.toStdString() + " " + c.code.value_or(QString()).toStdString());
        showArtifacts({unfinished(c.disposition, c.status, c.code, c.message)});
        EXPECT_EQ(h.outcomes().outcomeGenerationRecoveryDisposition(), c.disposition);
        EXPECT_EQ(h.outcomes().outcomeGenerationPrimaryActionTitle(), c.title);
        EXPECT_EQ(h.outcomes().outcomeGenerationRecoveryMessage(), c.text);
    }

    // Structured data that is no receipt, and an output without any.
    ConversationSessionArtifact broken = unfinished(Disposition::checkAgain, std::nullopt, std::nullopt);
    // Data is present but is no valid receipt, so what became of the request is unknown. The
    // controls then refuse a retry instead of risking duplicate work.
    broken.structuredData = ConversationSessionJSONValue::object({{QStringLiteral("schema_version"), ConversationSessionJSONValue::number(9)}});
    showArtifacts({broken});
    EXPECT_EQ(h.outcomes().outcomeGenerationRecoveryDisposition(), Disposition::blockedNoRegenerate);
    EXPECT_EQ(h.outcomes().outcomeGenerationPrimaryActionTitle(), QStringLiteral("No retry available"));
    EXPECT_EQ(h.outcomes().outcomeGenerationRecoveryMessage(), ambiguous);
    // With no data at all the output still has its own request id, under which the backend can be
    // asked, so this state offers a check where unreadable data blocks.
    broken.structuredData = std::nullopt;
    showArtifacts({broken});
    EXPECT_EQ(h.outcomes().outcomeGenerationPrimaryActionTitle(), QStringLiteral("Check again"));
    EXPECT_EQ(h.outcomes().outcomeGenerationRecoveryDisposition(), Disposition::checkAgain);
}

TEST_F(OutcomeRecoveryPresentation, OnlyAnUnfinishedOutputOfTheChosenTypeAndTranscriptDrivesTheControls) {
    openSession();
    // Both outputs are terminal on purpose: if either were taken up, the title would be "Start new
    // output" and not "Create output".
    ConversationSessionArtifact otherType = unfinished(OutcomeGenerationRecoveryDisposition::terminal, 404, std::nullopt);
    otherType.type = ConversationSessionOutputType::crmNotes;
    ConversationSessionArtifact olderTranscript = unfinished(OutcomeGenerationRecoveryDisposition::terminal, 404, std::nullopt);
    // Revision 1 stands for an output made before the transcript reached its present state, so its
    // failure says nothing about a request for the current text.
    olderTranscript.sourceTranscriptRevision = 1;
    showArtifacts({otherType, olderTranscript});

    // The type and the revision must both match; each of the two outputs fails on one of them.
    EXPECT_FALSE(h.outcomes().failedConversationSessionArtifact());
    EXPECT_EQ(h.state().outcome.outcomeRecoveryReceiptCache().size(), 2u); // cached all the same
    EXPECT_EQ(h.outcomes().outcomeGenerationPrimaryActionTitle(), QStringLiteral("Create output"));
    EXPECT_EQ(h.outcomes().outcomeGenerationRecoveryMessage(), std::nullopt);
    // With no unfinished output to speak of, the title depends on whether a summary is shown:
    // "Create output" without one, "Create another" with one.
    h.state().outcome.conversationSummary = QStringLiteral("# Earlier");
    EXPECT_EQ(h.outcomes().outcomeGenerationPrimaryActionTitle(), QStringLiteral("Create another"));
}

// The initial states show at once; a just-stored receipt is known without decoding; an older
// refresh never publishes over a newer one.
TEST_F(OutcomeRecoveryPresentation, TheCacheShowsLoadingAtOnceAndPublishesOnlyTheNewestRefresh) {
    openSession();
    const ConversationSessionArtifact terminal = unfinished(OutcomeGenerationRecoveryDisposition::terminal, 404, std::nullopt);
    // Set directly and not through showArtifacts(), which would settle the cache and hide the
    // loading state that the next two checks read.
    h.state().library.conversationSessionArtifacts = {terminal};
    EXPECT_EQ(h.outcomes().outcomeGenerationRecoveryMessage(), QStringLiteral("Checking the saved request state\u2026"));
    // Until the receipt is decoded the controls act as if blocked, so a quick press cannot start a
    // new request over one that may still be recoverable. Once decoded, this receipt would give
    // terminal.
    EXPECT_EQ(h.outcomes().outcomeGenerationRecoveryDisposition(), OutcomeGenerationRecoveryDisposition::blockedNoRegenerate);
    // Each assignment of the outputs raises this number by one, and a refresh that finishes under
    // an older number must not publish its result.
    const std::uint64_t first = h.state().outcome.outcomeRecoveryReceiptCacheGeneration;
    // The second assignment comes while the first refresh has not been settled. If the older one
    // could still publish, the cache would hold the terminal receipt at the check below instead of
    // being empty.
    h.state().library.conversationSessionArtifacts = {};
    EXPECT_EQ(h.state().outcome.outcomeRecoveryReceiptCacheGeneration, first + 1);
    h.settleCache();
    EXPECT_TRUE(h.state().outcome.outcomeRecoveryReceiptCache().empty());

    // While the request is in flight, its just-stored receipt is known without being read back.
    std::optional<QString> titleWhileSent;
    // The title is read from inside the create call, with no settleCache() in between; a receipt
    // still being decoded would not give "Check again" here.
    h.backend->during(Call::create, [&] { titleWhileSent = h.outcomes().outcomeGenerationPrimaryActionTitle(); });
    h.summarize();
    EXPECT_EQ(titleWhileSent, QStringLiteral("Check again"));
}

TEST_F(OutcomeRecoveryPresentation, SavedOutputsShowOnlyWhenCompleted) {
    openSession();
    h.summarize();
    const ConversationSessionArtifact completed = stored().front();
    // Built by the same helper, so its generation status is failed while its receipt says "check
    // again"; for the list of saved outputs it matters that it is not completed.
    const ConversationSessionArtifact pending = unfinished(OutcomeGenerationRecoveryDisposition::checkAgain, std::nullopt, std::nullopt);
    showArtifacts({pending, completed});
    // The run above left its summary on show. Clearing it and choosing another type makes it
    // visible whether showing an output changes either of them.
    h.state().outcome.conversationSummary = std::nullopt;
    h.state().outcome.summaryOutputType = ConversationSessionOutputType::crmNotes;

    EXPECT_EQ(h.outcomes().completedConversationSessionArtifacts(), std::vector<ConversationSessionArtifact>{completed});
    // An unfinished output has no content to show, so asking for it by id must leave the state
    // alone instead of putting an empty summary there.
    h.outcomes().showConversationSessionArtifact(pending.id);
    EXPECT_EQ(h.state().outcome.conversationSummary(), std::nullopt);
    h.outcomes().showConversationSessionArtifact(completed.id);
    EXPECT_EQ(h.state().outcome.conversationSummary(), completed.contentMarkdown);
    // Showing an output also switches the chosen type to its own, so that the type and the text on
    // screen belong together.
    EXPECT_EQ(h.state().outcome.summaryOutputType(), completed.type);
}

TEST_F(OutcomeRecoveryPresentation, AnOutcomeIsPublishableOnlyOnceItsReviewIsCompleteAndNothingRuns) {
    openSession();
    h.summarize();
    EXPECT_FALSE(h.outcomes().canPublishCurrentOutcome()); // the review is still in progress

    // The record is changed as a copy and assigned back, and the completion time is set together
    // with the status, as a finished review would have both.
    OutcomeReviewRecord review = *h.state().review.currentOutcomeReview();
    review.status = OutcomeReviewStatus::completed;
    review.completedAt = h.clock->now();
    h.state().review.currentOutcomeReview = review;
    EXPECT_TRUE(h.outcomes().canPublishCurrentOutcome());

    // Any held operation blocks publishing, here the opening of a session, even though the outcome
    // and its review are ready.
    const auto lease = h.state().library.sessionWorkspaceOperationGate.acquire(SessionWorkspaceOperationKind::openSession, std::nullopt);
    EXPECT_FALSE(h.outcomes().canPublishCurrentOutcome());
    // The gate is released before the transcript changes; otherwise the last check would be false
    // because of the gate and prove nothing about the transcript.
    h.state().library.sessionWorkspaceOperationGate.release(*lease);
    std::vector<ConversationTranscriptEntry> longer = h.state().transcript.conversationTranscript();
    // Repeating the last entry is enough to make the transcript differ from the one the outcome
    // was made from. push_back() accepts a reference into the same vector, even when it has to
    // grow.
    longer.push_back(longer.back());
    h.state().transcript.conversationTranscript = longer;
    EXPECT_FALSE(h.outcomes().canPublishCurrentOutcome()); // made from another transcript
}

TEST_F(OutcomeRecoveryPresentation, AStoredOutcomeBroughtBackIsAcknowledgedOnceWithTheTokenOfTheMoment) {
    openSession();
    const QUuid requestID = QUuid::createUuid();
    h.token = QStringLiteral("token-2");
    // The acknowledgement is made to fail so that the checks below can show the failure stays
    // quiet: one request, an unchanged status and no error report.
    h.backend->answer(Call::acknowledge, test::errorAnswer(500, QString()));

    // The call returns before the request has gone out, so the token must be taken when the call
    // is made and not when the request is sent.
    h.viewModel->outcome().retryOutcomeAcknowledgement(requestID);
    // Changing the token between the call and the sending tells the two moments apart: the header
    // must carry token-2, not token-3.
    h.token = QStringLiteral("token-3");
    h.settleCache();

    ASSERT_EQ(h.backend->requests.size(), 1u);
    const HttpRequest& sent = h.backend->requests.front();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url.path(), QStringLiteral("/api/v2/outcomes/") + test::lower(requestID) + QStringLiteral("/ack"));
    // A missing header becomes an empty byte array, so the comparison fails cleanly instead of
    // reading an empty optional.
    EXPECT_EQ(sent.header("Authorization").value_or(QByteArray()), QByteArray("Bearer token-2"));
    EXPECT_EQ(h.status(), QStringLiteral("Ready"));
    EXPECT_TRUE(h.errors->submissions.empty());

    h.token = std::nullopt;
    // Without a token there is nothing to authorize the request with, so the call ends quietly and
    // the count stays at the one request sent before.
    h.viewModel->outcome().retryOutcomeAcknowledgement(requestID);
    h.settleCache();
    EXPECT_EQ(h.backend->requests.size(), 1u);
}

} // namespace
} // namespace ombrelo
