// Every failed exchange leaves an updated receipt in the session, the status line that says what
// the user can do, the matching primary action and at most one error report.
#include "OutcomeGenerationFixture.h"

#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo {
namespace {

using test::Call;

using Disposition = OutcomeGenerationRecoveryDisposition;

// One row of a failure table: the script for the fake, then everything the user and the store
// should show afterwards. When reported is true, exactly one summarize_conversation report is
// expected; when it is false, the report list must be empty.
struct GenerationFailureCase {
    const char* name;
    std::function<void(test::FakeOutcomeBackend&)> script;
    Disposition disposition;
    StatusColor color;
    QString status;
    QString title;
    bool reported;
};

class OutcomeGenerationFailure : public test::OutcomeGenerationTest {
protected:
    // Call this after summarize() has returned, as it compares settled state. The ASSERT_TRUE
    // leaves only this helper when the artifact is absent, so the calling loop goes on with its
    // next case.
    void expectStoredFailure(const GenerationFailureCase& c, const QString& requestID) {
        const std::optional<ConversationSessionArtifact> artifact = storedOf(requestID);
        ASSERT_TRUE(artifact);
        EXPECT_EQ(receiptOf(*artifact).recoveryDisposition, c.disposition);
        // Only checkAgain keeps the artifact pending, because the request may still have a result
        // to fetch. The other dispositions close this attempt, so they are stored as failed.
        EXPECT_EQ(artifact->generationStatus,
                  c.disposition == Disposition::checkAgain ? ConversationSessionArtifactStatus::pending : ConversationSessionArtifactStatus::failed);
        EXPECT_EQ(h.color(), c.color);
        EXPECT_EQ(h.status(), c.status);
        EXPECT_EQ(h.outcomes().outcomeGenerationPrimaryActionTitle(), c.title);
        EXPECT_EQ(h.reportedOperations(), c.reported ? QStringList{QStringLiteral("summarize_conversation")} : QStringList{});
        // The list in memory must equal the stored one, or the action title would be based on a
        // state that a restart does not bring back.
        EXPECT_EQ(h.state().library.conversationSessionArtifacts(), stored());
        // A failed run must also let go of the workspace gate and the summarizing flag; otherwise
        // the action it offers could not be started.
        EXPECT_TRUE(h.state().library.sessionWorkspaceOperationGate.isIdle());
        EXPECT_FALSE(h.state().outcome.isSummarizing());
    }
};

// Each row breaks the create call in one way. A 502 with the refusal code, for example, is stored
// as freshRequestAllowed, shown in orange and not reported, while a 500 without a body is stored
// as checkAgain, shown in red with the status number in the text, and reported once. The code for
// a failed request leads to checkAgain here, but to freshRequestAllowed when it answers a read.
TEST_F(OutcomeGenerationFailure, AFailedCreateLeavesTheReceiptTheStatusAndTheActionItCalledFor) {
    const QString fresh = OutcomeGeneration::kFreshRequestStatus;
    const std::vector<GenerationFailureCase> cases{
        {"network", [](auto& b) { b.fail(Call::create, std::make_exception_ptr(HttpTransportError(HttpTransportError::Case::connectionFailed, QStringLiteral("Connection refused.")))); },
         Disposition::checkAgain, StatusColor::red, QStringLiteral("Connection refused."), QStringLiteral("Check again"), true},
        {"server error", [](auto& b) { b.answer(Call::create, test::errorAnswer(500, QString())); },
         Disposition::checkAgain, StatusColor::red, QStringLiteral("The server rejected the request with status 500."), QStringLiteral("Check again"), true},
        {"account busy", [](auto& b) { b.answer(Call::create, test::errorAnswer(429, ServerAPIError::outcomeAccountBusyCode, QStringLiteral("Busy."))); },
         Disposition::safeResubmitSameRequest, StatusColor::red, QStringLiteral("Busy."), QStringLiteral("Try again"), true},
        {"provider refusal", [](auto& b) { b.answer(Call::create, test::errorAnswer(502, ServerAPIError::outcomeProviderRefusalCode)); },
         Disposition::freshRequestAllowed, StatusColor::orange, fresh, QStringLiteral("Create new output"), false},
        // The stored disposition allows a new request, so the line says so too.
        {"reused key", [](auto& b) { b.answer(Call::create, test::errorAnswer(409, ServerAPIError::outcomeIdempotencyKeyReusedCode)); },
         Disposition::freshRequestAllowed, StatusColor::orange, fresh, QStringLiteral("Create new output"), false},
        {"failed request, on a create", [](auto& b) { b.answer(Call::create, test::errorAnswer(409, ServerAPIError::outcomeRequestFailedCode, QStringLiteral("Failed."))); },
         Disposition::checkAgain, StatusColor::red, QStringLiteral("Failed."), QStringLiteral("Check again"), true},
        {"ambiguous", [](auto& b) { b.answer(Call::create, test::errorAnswer(422, ServerAPIError::outcomeProviderAmbiguousCode, QStringLiteral("Unclear."))); },
         Disposition::blockedNoRegenerate, StatusColor::red, QStringLiteral("Unclear."), QStringLiteral("No retry available"), true},
        {"too large", [](auto& b) { b.answer(Call::create, test::errorAnswer(413, QString(), QStringLiteral("Too large."))); },
         Disposition::terminal, StatusColor::red, QStringLiteral("Too large."), QStringLiteral("Start new output"), true},
        {"answer for another request",
         [](auto& b) { b.rewrite(Call::create, [](QJsonObject& body) { body.insert(QStringLiteral("request_id"), test::upper(QUuid::createUuid())); }); },
         Disposition::checkAgain, StatusColor::red, QStringLiteral("The server returned an invalid response."), QStringLiteral("Check again"), true},
        {"outcome of another type",
         [](auto& b) {
             // The answer stays a 200 with the right request id, so only the comparison of the
             // outcome's type can turn it down. The nested object is a copy and has to be inserted
             // back for the change to count.
             b.rewrite(Call::create, [](QJsonObject& body) {
                 QJsonObject outcome = body.value(QStringLiteral("outcome")).toObject();
                 outcome.insert(QStringLiteral("template_id"), QStringLiteral("crm_notes"));
                 body.insert(QStringLiteral("outcome"), outcome);
             });
         },
         Disposition::checkAgain, StatusColor::red, QStringLiteral("The server returned an invalid response."), QStringLiteral("Check again"), true},
        {"outcome of another revision",
         [](auto& b) {
             // openSession() saves the session at revision 3 and the fake repeats the revision it
             // was sent, so a 2 makes the outcome belong to a different transcript revision.
             b.rewrite(Call::create, [](QJsonObject& body) {
                 QJsonObject outcome = body.value(QStringLiteral("outcome")).toObject();
                 outcome.insert(QStringLiteral("source_transcript_revision"), 2);
                 body.insert(QStringLiteral("outcome"), outcome);
             });
         },
         Disposition::checkAgain, StatusColor::red, QStringLiteral("The server returned an invalid response."), QStringLiteral("Check again"), true},
    };
    for (const GenerationFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The error list and the request list outlive the relaunch in openSession(). Without
        // clearing them, the reports and created ids of earlier cases would be counted in this
        // one.
        h.errors->submissions.clear();
        h.backend->requests.clear();
        openSession();
        // Scripted after the session is open and before the run, so that the next create call is
        // the one of this run.
        c.script(*h.backend);

        h.summarize();

        // One create call per run: a failure is not retried within the run, but left to the action
        // the user is offered.
        ASSERT_EQ(createdIDs().size(), 1u);
        expectStoredFailure(c, createdIDs().front());
        EXPECT_EQ(stored().size(), 1u);
    }
}

// After a check of a stored request, the orange line offers a new request only when the stored
// disposition does; a provider failure of the check itself leaves "Check again" and says red.
TEST_F(OutcomeGenerationFailure, AFailedCheckLeavesTheLineThatMatchesTheStoredDisposition) {
    // These rows fail the read of a request that was already sent. The "not found" answer comes
    // from the script, as the fake does hold the outcome after the lost answer.
    const std::vector<GenerationFailureCase> cases{
        {"request failed", [](auto& b) { b.answer(Call::read, test::errorAnswer(409, ServerAPIError::outcomeRequestFailedCode)); },
         Disposition::freshRequestAllowed, StatusColor::orange, OutcomeGeneration::kFreshRequestStatus, QStringLiteral("Create new output"), false},
        {"provider failure of the check", [](auto& b) { b.answer(Call::read, test::errorAnswer(502, ServerAPIError::outcomeProviderRefusalCode, QStringLiteral("Provider down."))); },
         Disposition::checkAgain, StatusColor::red, QStringLiteral("Provider down."), QStringLiteral("Check again"), true},
        {"not found", [](auto& b) { b.answer(Call::read, test::errorAnswer(404, QStringLiteral("outcome_not_found"), QStringLiteral("No such outcome request."))); },
         Disposition::terminal, StatusColor::red, QStringLiteral("No such outcome request."), QStringLiteral("Start new output"), true},
        {"acknowledged elsewhere", [](auto& b) { b.answer(Call::read, test::errorAnswer(409, ServerAPIError::outcomeResultAcknowledgedCode, QStringLiteral("Taken."))); },
         Disposition::blockedNoRegenerate, StatusColor::red, QStringLiteral("Taken."), QStringLiteral("No retry available"), true},
        {"answer for another request",
         [](auto& b) { b.rewrite(Call::read, [](QJsonObject& body) { body.insert(QStringLiteral("request_id"), test::upper(QUuid::createUuid())); }); },
         Disposition::checkAgain, StatusColor::red, QStringLiteral("The server returned an invalid response."), QStringLiteral("Check again"), true},
    };
    for (const GenerationFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        h.backend->requests.clear();
        openSession();
        // The fake makes and keeps the outcome, but the client sees a closed connection. The
        // receipt stays at checkAgain, which is what sends the second run to a GET.
        h.backend->loseAnswer(Call::create);
        h.summarize();
        const QString requestID = createdIDs().front();
        // The lost answer was itself reported by the first run. Clearing the list here leaves only
        // the reports of the check to be compared.
        h.errors->submissions.clear();
        c.script(*h.backend);

        h.summarize();

        // Index 0 is the POST of the first run, so index 1 is the first call of the second run. It
        // has to be a read of the same id and not another create.
        EXPECT_EQ(h.backend->calls().value(1), QStringLiteral("GET /api/v2/outcomes/") + requestID.toLower());
        expectStoredFailure(c, requestID);
    }
}

// A server text beyond the receipt's bounds is cut, so the failure is still recorded and the next
// run acts on it instead of checking the same request again and again.
TEST_F(OutcomeGenerationFailure, LongServerTextsAreCutIntoTheReceipt) {
    openSession();
    // Longer than the receipt allows, and made of one repeated letter so that the expected cut can
    // be written as a count.
    const QString message = QString(1500, u'm');
    h.backend->answer(Call::create, test::errorAnswer(429, ServerAPIError::outcomeAccountBusyCode, message));

    h.summarize();

    const std::optional<ConversationSessionArtifact> artifact = storedOf(createdIDs().front());
    ASSERT_TRUE(artifact);
    const PendingOutcomeGenerationReceipt receipt = receiptOf(*artifact);
    // The disposition follows from the code account busy and survives the cutting of the message.
    // A receipt refused for its length would have left the earlier checkAgain in place.
    EXPECT_EQ(receipt.recoveryDisposition, Disposition::safeResubmitSameRequest);
    // The text is cut to exactly the maximum, with no mark added for the part left out.
    EXPECT_EQ(receipt.message, QString(PendingOutcomeGenerationReceipt::maximumMessageScalarCount, u'm'));
    EXPECT_EQ(h.outcomes().outcomeGenerationPrimaryActionTitle(), QStringLiteral("Try again"));

    // A long code too.
    const QString code = QString(300, u'c');
    // Called directly with the cached receipt of the run above, which saves scripting another
    // exchange. The cache is keyed by artifact id and has to be settled first, as summarize() does
    // before it returns, because at() throws for an absent key.
    const ValidatedPendingOutcomeGenerationReceipt updated = OutcomeGeneration::updatedOutcomeRecoveryReceipt(
        h.state().outcome.outcomeRecoveryReceiptCache().at(artifact->id).receipt.value(),
        std::make_exception_ptr(ServerAPIError::rejected(500, code, message, std::nullopt, false)), false, false, h.clock->now());
    EXPECT_EQ(updated.value().errorCode, QString(PendingOutcomeGenerationReceipt::maximumErrorCodeScalarCount, u'c'));
    // A 500 with a code the client has no rule for falls back to checkAgain, also when that code
    // had to be cut.
    EXPECT_EQ(updated.value().recoveryDisposition, Disposition::checkAgain);
}

// The refusal alone would give an orange line and no report, as in the table of failed creates.
// The failed save takes its place on the status line and in the report, so the user sees one
// failure and not two.
TEST_F(OutcomeGenerationFailure, AReceiptThatCannotBeStoredIsTheOneFailureShownAndReported) {
    openSession();
    h.backend->answer(Call::create, test::errorAnswer(502, ServerAPIError::outcomeProviderRefusalCode));
    h.sessions->before[QStringLiteral("saveArtifacts")] = [this] {
        // The pending receipt was stored; the updated one is not.
        if (h.sessions->calls.count(QStringLiteral("saveArtifacts")) == 2) h.sessions->failNext(QStringLiteral("saveArtifacts"), QStringLiteral("Disk full."));
    };

    h.summarize();

    EXPECT_EQ(h.status(), QStringLiteral("The request recovery state could not be saved: Disk full."));
    EXPECT_EQ(h.color(), StatusColor::red);
    EXPECT_EQ(h.reportedOperations(), QStringList{QStringLiteral("persist_outcome_recovery_state")});
    // The pending receipt of the request stays the durable record.
    const std::optional<ConversationSessionArtifact> artifact = storedOf(createdIDs().front());
    ASSERT_TRUE(artifact);
    // The server's answer would have allowed a fresh request, but that was never stored. The
    // durable receipt still says to check the same request, which is also what a restarted app
    // would read.
    EXPECT_EQ(receiptOf(*artifact).recoveryDisposition, Disposition::checkAgain);
}

// The receipt is updated first and the handler then sets the status line. That is why the line is
// orange and nothing is reported, although the exchange failed. The access answer keeps the same
// request for resubmission, while the maintenance answer leaves it to be checked.
TEST_F(OutcomeGenerationFailure, AccessAndMaintenanceAnswersAreStoredThenLeftToTheirHandlers) {
    struct Case {
        const char* name;
        HttpResponse answer;
        QString handled;
        Disposition disposition;
    };
    const QJsonObject locked{{QStringLiteral("status"), QStringLiteral("temporarily_locked")}};
    const std::vector<Case> cases{
        {"access", HttpResponse{true, 423, {}, test::jsonBytes(QJsonObject{{QStringLiteral("ai_access"), locked}})}, QStringLiteral("access"),
         Disposition::safeResubmitSameRequest},
        {"maintenance", test::errorAnswer(503, QStringLiteral("service_maintenance")), QStringLiteral("maintenance"), Disposition::checkAgain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.backend->requests.clear();
        h.errors->submissions.clear();
        openSession();
        h.backend->answer(Call::create, c.answer);

        h.summarize();

        // Each launch builds a new HandlingEngine, so the list holds only what this case handled,
        // and a single entry shows that just one of the two handlers took the error.
        EXPECT_EQ(h.handlingEngine->handled, QStringList{c.handled});
        EXPECT_EQ(h.color(), StatusColor::orange);
        EXPECT_TRUE(h.errors->submissions.empty());
        const std::optional<ConversationSessionArtifact> artifact = storedOf(createdIDs().front());
        ASSERT_TRUE(artifact);
        EXPECT_EQ(receiptOf(*artifact).recoveryDisposition, c.disposition);
    }
}

// The session is written before a receipt is stored or a request is sent. When that write fails,
// the run stops with no artifact to recover and no call made.
TEST_F(OutcomeGenerationFailure, AFailedFlushTouchesNoOutputAndIsReported) {
    openSession();
    // Queued after openSession(), because each launch creates a new store and with it an empty
    // failure queue.
    h.sessions->failNext(QStringLiteral("updateSession"), QStringLiteral("Read-only."));

    h.summarize();

    EXPECT_TRUE(h.backend->requests.empty());
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(h.status(), QStringLiteral("Read-only."));
    EXPECT_EQ(h.reportedOperations(), QStringList{QStringLiteral("summarize_conversation")});
}

} // namespace
} // namespace ombrelo
