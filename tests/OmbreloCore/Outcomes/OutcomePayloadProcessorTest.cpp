/*
 * Checks the path of an outcome request from preparation to stored result: preparing body and
 * receipt, recovering from a stored receipt, validating the finished bundle, and the order of
 * persisting and sending. The tests drive the processor's tasks to completion with test::run and
 * start from the shared fixtures, changing one thing at a time so that a refusal has a single
 * cause. The receipt is the link between the stages, since what preparation stores is what
 * recovery later compares with the artifact, the session and the transcript.
 */
#include "OmbreloCore/Backend/ServerAPIError.h"
#include "OmbreloCore/Outcomes/OutcomeContractCodecs.h"
#include "OmbreloCore/Outcomes/OutcomePayloadProcessor.h"
#include "OmbreloCore/Outcomes/OutcomeRequestValidationError.h"
#include "OmbreloCore/Outcomes/WorkOutcomeValidationError.h"
#include "OutcomeFixtures.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <functional>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::outcomes;
using D = OutcomeGenerationRecoveryDisposition;

namespace {

// Uses the ids of the fixtures and a prompt padded with spaces, so that trimming shows in the
// result. The transcript and the token are parameters because the failure cases replace just
// those.
PreparedCreateOutcomeRequest prepareNew(OutcomePayloadProcessor& processor, std::vector<ConversationTranscriptEntry> entries = transcript(),
                                        CancellationToken token = CancellationToken::none()) {
    return test::run(processor.prepareNewRequest(uuid(2), record(), std::move(entries), {}, ConversationSessionOutputType::meetingNotes,
                                                 QStringLiteral("  Keep it short  "), std::nullopt, QTimeZone("Europe/Berlin"), token));
}

// Fills the artifact from the prepared request rather than from constants, so session, output
// type, revision and request id match the receipt by construction. The recovery test then breaks
// one of these links at a time.
ConversationSessionArtifact pendingArtifact(const PreparedCreateOutcomeRequest& prepared) {
    const auto& source = prepared.request.value().source;
    return ConversationSessionArtifact(uuid(40), source.sessionID, prepared.request.value().outputType, QStringLiteral("Meeting notes"),
                                       QString(), prepared.pendingReceiptStructuredData, source.transcriptRevision,
                                       source.sourceThroughAt, at(50), ConversationSessionArtifactStatus::pending,
                                       prepared.request.value().requestID);
}

} // namespace

TEST(OutcomePayloadProcessor, PreparesBodyAndReceiptTogether) {
    OutcomePayloadProcessor processor;
    const PreparedCreateOutcomeRequest prepared = prepareNew(processor);
    EXPECT_EQ(*prepared.request.value().prompt, QStringLiteral("Keep it short"));
    // The body is compact JSON, so it has no line breaks between its members.
    EXPECT_FALSE(prepared.encodedHTTPBody.contains('\n'));
    EXPECT_EQ(prepared.encodedHTTPBody, Json::compact(prepared.request.value().toJson()));
    EXPECT_EQ(prepareNew(processor).encodedHTTPBody, prepared.encodedHTTPBody); // same request, same bytes
    EXPECT_EQ(prepared.pendingReceipt.value().recoveryDisposition, D::checkAgain);
    EXPECT_EQ(prepared.pendingReceipt.value().request, prepared.request.value());

    // The stored value reads back through the strict reader into the same receipt.
    const auto decoded = test::run(processor.decodePendingReceipt(prepared.pendingReceiptStructuredData));
    EXPECT_EQ(decoded.value().request, prepared.request.value());
    // Encoding the decoded receipt gives the stored value again, so nothing is lost or added on
    // the way through storage.
    EXPECT_EQ(test::run(processor.structuredData(decoded)), prepared.pendingReceiptStructuredData);

    // An extra key in the stored value is refused.
    QJsonObject tampered = prepared.pendingReceiptStructuredData.json().toObject();
    tampered.insert(QStringLiteral("retry_at"), 1);
    EXPECT_THROW(test::run(processor.decodePendingReceipt(ConversationSessionJSONValue(tampered))), OutcomeRequestValidationError);

    // A transcript with an empty entry makes nothing.
    auto broken = transcript();
    // Id, speaker and times stay as they were, which leaves the empty text as the only reason for
    // the refusal.
    broken[1] = changed(broken[1], [](EntryParts& p) { p.originalText.clear(); });
    try {
        prepareNew(processor, broken);
        // Reached only when nothing was thrown. An exception of another type is not caught below
        // and fails the test as well.
        ADD_FAILURE();
    } catch (const OutcomeRequestValidationError& e) {
        EXPECT_EQ(e.kind(), OutcomeRequestValidationError::Case::invalidTranscriptTurn);
    }

    // Cancelled before the call and paired with a valid transcript, so the cancellation is the
    // only thing that can stop the preparation.
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(prepareNew(processor, transcript(), cancelled), CancellationError);
}

TEST(OutcomePayloadProcessor, RecoveredRequestsKeepOrReplaceTheirId) {
    OutcomePayloadProcessor processor;
    CreateOutcomeRequest request = test::outcomes::request();
    // 1999 letters and one trailing space make 2000 characters. The prompt is set after
    // construction, so the constructor has had no chance to alter it.
    request.prompt = QString(1999, u'p') + u' ';
    const auto first = test::run(processor.prepareRequest(request));
    // The receipt as it stands after a 409 that permits a new request. updating() returns a
    // separate receipt, and the one in first keeps its disposition.
    const auto blocked = first.pendingReceipt.updating(D::freshRequestAllowed, 409, QStringLiteral("outcome_request_failed"),
                                                       std::nullopt, at(9));

    // Without a replacement id the request is repeated byte for byte, and the receipt goes back
    // from freshRequestAllowed to checkAgain.
    const auto same = test::run(processor.prepareRecoveredRequest(blocked, std::nullopt));
    EXPECT_EQ(same.encodedHTTPBody, first.encodedHTTPBody);
    EXPECT_EQ(same.pendingReceipt.value().recoveryDisposition, D::checkAgain);

    // With a replacement id the new one must reach both the request and the encoded body,
    // otherwise the two would name different requests.
    const auto fresh = test::run(processor.prepareRecoveredRequest(blocked, uuid(99)));
    EXPECT_EQ(fresh.request.value().requestID, uuid(99));
    EXPECT_TRUE(fresh.encodedHTTPBody.contains(Json::uuidString(uuid(99)).toUtf8()));
    EXPECT_EQ(*fresh.request.value().prompt, QString(1999, u'p')); // trimmed once more
    EXPECT_EQ(fresh.pendingReceipt.value().recoveryDisposition, D::checkAgain);
}

TEST(OutcomePayloadProcessor, RecoveryNeedsTheReceiptToBelongToSessionAndTranscript) {
    OutcomePayloadProcessor processor;
    const auto prepared = prepareNew(processor);
    const ConversationSessionArtifact artifact = pendingArtifact(prepared);
    // Each row alters the artifact, the record or the transcript and says whether recovery may
    // still go ahead. Pending and failed artifacts pass, a completed one does not. Entry times may
    // differ slightly: 5 ms is accepted and 20 ms refused, so the tolerance lies between the two.
    // Text and speaker have no such leeway.
    const struct {
        const char* name;
        std::function<void(ConversationSessionArtifact&, ConversationSessionRecord&, std::vector<ConversationTranscriptEntry>&)> change;
        bool passes;
    } rows[] = {
        {"as stored", [](auto&, auto&, auto&) {}, true},
        {"failed artifact", [](auto& a, auto&, auto&) { a.generationStatus = ConversationSessionArtifactStatus::failed; }, true},
        {"completed artifact", [](auto& a, auto&, auto&) { a.generationStatus = ConversationSessionArtifactStatus::completed; }, false},
        {"no request id", [](auto& a, auto&, auto&) { a.requestID.reset(); }, false},
        {"other session", [](auto& a, auto&, auto&) { a.sessionID = uuid(8); }, false},
        {"other record", [](auto&, auto& r, auto&) { r.id = uuid(8); }, false},
        {"other output type", [](auto& a, auto&, auto&) { a.type = ConversationSessionOutputType::crmNotes; }, false},
        {"transcript gained an entry", [](auto&, auto&, auto& t) { t.push_back(entry(3, QStringLiteral("more"))); }, false},
        {"times 0.005 s off", [](auto&, auto&, auto& t) { t[1] = changed(t[1], [](EntryParts& p) { p.startedAt = p.startedAt.addMSecs(5); }); }, true},
        {"times 0.02 s off", [](auto&, auto&, auto& t) { t[1] = changed(t[1], [](EntryParts& p) { p.endedAt = p.endedAt.addMSecs(20); }); }, false},
        {"corrected text", [](auto&, auto&, auto& t) { t[2] = changed(t[2], [](EntryParts& p) { p.originalText += u'!'; }); }, false},
        {"other speaker", [](auto&, auto&, auto& t) { t[0] = changed(t[0], [](EntryParts& p) { p.speaker = ConversationParticipant::partner; }); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh copies for each row, so one row's change cannot carry over into the next. The
        // receipt itself is the same throughout.
        ConversationSessionArtifact a = artifact;
        ConversationSessionRecord r = record();
        auto t = transcript();
        row.change(a, r, t);
        try {
            test::run(processor.validateRecoveryRelationship(prepared.pendingReceipt, a, r, t));
            // Getting here means the validation returned, which is right only for rows marked as
            // passing. Refusals land in the handler below and must all be invalidResponse,
            // whichever link was broken.
            EXPECT_TRUE(row.passes);
        } catch (const ServerAPIError& e) {
            EXPECT_FALSE(row.passes);
            EXPECT_EQ(e.kind(), ServerAPIError::Case::invalidResponse);
        }
    }
}

TEST(OutcomePayloadProcessor, CompletedOutcomeIsValidatedBeforeItIsStored) {
    OutcomePayloadProcessor processor;
    // Session uuid(1) and revision 3 are those of the bundle. The locale is given as en-us while
    // the bundle says en-US, so the comparison must ignore case.
    const auto done = test::run(processor.prepareCompletedOutcome(bundle(), transcript(), uuid(1), 3, QStringLiteral("en-us")));
    EXPECT_EQ(done.renderedDocument, bundle().renderedDocument);
    EXPECT_EQ(WorkOutcomeBundle::fromStructuredData(done.structuredData), bundle());
    try {
        // Only a session that differs from the bundle's can cause this refusal, as the revision
        // matches and no locale is asked for.
        test::run(processor.prepareCompletedOutcome(bundle(), transcript(), uuid(8), 3, std::nullopt));
        ADD_FAILURE();
    } catch (const WorkOutcomeValidationError& e) {
        EXPECT_EQ(e.kind(), WorkOutcomeValidationError::Case::invalidSession);
    }
}

TEST(DurableOutcomeGenerationAttempt, SendsOnlyAfterTheReceiptIsStored) {
    OutcomePayloadProcessor processor;
    const auto prepared = prepareNew(processor);
    // Both callbacks append their name here before doing anything else, so the list shows which
    // ones ran and in what order, even when one throws.
    std::vector<QString> steps;
    // These lambdas are coroutines that reach steps through their closure, so the closure has to
    // outlive the task. Named locals do, because test::run finishes each task within the test.
    const auto persist = [&](const PreparedCreateOutcomeRequest&) -> QCoro::Task<> {
        steps.push_back(QStringLiteral("persist"));
        co_return;
    };
    const auto failingPersist = [&](const PreparedCreateOutcomeRequest&) -> QCoro::Task<> {
        steps.push_back(QStringLiteral("persist"));
        throw AppError(QStringLiteral("dev.ombrelo.store"), 3, QStringLiteral("disk full"));
        // Never reached, but the keyword makes the lambda a coroutine. Without it the exception
        // would leave the call itself instead of coming out of the awaited task.
        co_return;
    };
    const auto create = [&](const PreparedCreateOutcomeRequest& p) -> QCoro::Task<QByteArray> {
        steps.push_back(QStringLiteral("create"));
        co_return p.encodedHTTPBody;
    };
    const auto failingCreate = [&](const PreparedCreateOutcomeRequest&) -> QCoro::Task<QByteArray> {
        steps.push_back(QStringLiteral("create"));
        throw ServerAPIError::invalidResponse();
        co_return QByteArray();
    };

    // The result of create is handed back unchanged as the result of the whole attempt.
    EXPECT_EQ(test::run(DurableOutcomeGenerationAttempt::perform<QByteArray>(prepared, persist, create)), prepared.encodedHTTPBody);
    EXPECT_EQ(steps, (std::vector<QString>{QStringLiteral("persist"), QStringLiteral("create")}));

    steps.clear();
    EXPECT_THROW(test::run(DurableOutcomeGenerationAttempt::perform<QByteArray>(prepared, failingPersist, create)), AppError);
    // No create step: when the receipt could not be stored, nothing may be sent, as there would be
    // no record to recover from.
    EXPECT_EQ(steps, (std::vector<QString>{QStringLiteral("persist")}));

    steps.clear();
    EXPECT_THROW(test::run(DurableOutcomeGenerationAttempt::perform<QByteArray>(prepared, persist, failingCreate)), ServerAPIError);
    // A failed send surfaces its own error, and neither step is run a second time.
    EXPECT_EQ(steps, (std::vector<QString>{QStringLiteral("persist"), QStringLiteral("create")}));
}
