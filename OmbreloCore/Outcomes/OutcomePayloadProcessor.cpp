/*
 * Prepares outcome requests for sending, restores and checks their receipts, and validates
 * completed outcomes, with the work done on a queue the processor owns. Each public operation
 * moves its arguments into a job that calls the matching step whose name ends in Now. The three
 * ways to prepare a request (new, given, recovered) meet in prepareValidatedRequest, which yields
 * the body to send and the receipt to store from one request. Steps share no mutable state; they
 * check the token between costly parts, so a cancelled job stops at the next check and not in the
 * middle of an encoding.
 */
#include "OmbreloCore/Outcomes/OutcomePayloadProcessor.h"

#include "OmbreloCore/Backend/ServerAPIError.h"
#include "OmbreloCore/Foundation/AwaitedResult.h"
#include "OmbreloCore/Outcomes/OutcomeContractCodecs.h"
#include "OmbreloCore/Outcomes/OutcomeContractSupport.h"
#include "OmbreloCore/Outcomes/WorkOutcomeValidator.h"

#include <QDateTime>
#include <qcoro/qcorofuture.h>

namespace ombrelo {

// All operations of one processor are submitted to this one executor.
OutcomePayloadProcessor::OutcomePayloadProcessor()
    : m_queue(std::make_unique<SerialExecutor>(QStringLiteral("dev.ombrelo.outcome-payload-processor"))) {}

OutcomePayloadProcessor::~OutcomePayloadProcessor() = default;

// MARK: steps

PreparedCreateOutcomeRequest OutcomePayloadProcessor::prepareNewRequestNow(
    const QUuid& requestID, const ConversationSessionRecord& record, const std::vector<ConversationTranscriptEntry>& transcript,
    const std::vector<ConversationSessionMarker>& markers, ConversationSessionOutputType outputType,
    const std::optional<QString>& prompt, const std::optional<QString>& outputLocale, const QTimeZone& timezone,
    const CancellationToken& token) {
    // This first check runs when the queue reaches the job, not when the caller submits it, so a
    // job cancelled while waiting does none of its work.
    token.throwIfCancelled();
    CreateOutcomeRequest request(requestID, record, transcript, markers, outputType, prompt, outputLocale, timezone);
    token.throwIfCancelled();
    // Validation must come before the wrapping below: prepareValidatedRequest and the codec it
    // calls take the wrapper type as proof and do not check the values themselves.
    request.validate();
    return prepareValidatedRequest(ValidatedCreateOutcomeRequest(std::move(request)), token);
}

PreparedCreateOutcomeRequest OutcomePayloadProcessor::prepareRequestNow(const CreateOutcomeRequest& request,
                                                                        const CancellationToken& token) {
    token.throwIfCancelled();
    // The caller's request may come from anywhere, so it is validated here before it is wrapped.
    // It is a const reference, so the wrapper receives a copy.
    request.validate();
    return prepareValidatedRequest(ValidatedCreateOutcomeRequest(request), token);
}

// Without a replacement id the request is prepared under its old id, so the new body and receipt
// refer to the same request as before. With one, a copy of the request carries the new id and the
// receipt passed in stays as it was. In both cases the result holds a newly made receipt; the old
// one's disposition and recovery details are not carried over.
PreparedCreateOutcomeRequest OutcomePayloadProcessor::prepareRecoveredRequestNow(const ValidatedPendingOutcomeGenerationReceipt& receipt,
                                                                                 const std::optional<QUuid>& replacingRequestID,
                                                                                 const CancellationToken& token) {
    token.throwIfCancelled();
    // Changing only the request id cannot break a rule, so the request is not validated again.
    if (replacingRequestID)
        return prepareValidatedRequest(ValidatedCreateOutcomeRequest(receipt.request().value().replacingRequestID(*replacingRequestID)),
                                       token);
    return prepareValidatedRequest(receipt.request(), token);
}

// Makes the two encodings that belong together: the request body and the stored receipt wrapping
// the same request. Callers must have validated the request. Any failure or cancellation throws
// before the return, so a caller never gets one without the other.
PreparedCreateOutcomeRequest OutcomePayloadProcessor::prepareValidatedRequest(const ValidatedCreateOutcomeRequest& request,
                                                                              const CancellationToken& token) {
    token.throwIfCancelled();
    // Encoded first because this is where an oversized request throws, before any work goes into
    // its receipt. The compact form also keeps indentation from counting towards the limit.
    QByteArray body = CreateOutcomeRequestContractCodec::encodeValidated(request, JsonOutputFormatting::compactSortedKeys);
    token.throwIfCancelled();
    // No response is known yet, so the receipt starts as checkAgain with its three optional
    // details absent. Anyone who later finds it in storage is then told to look for a result
    // before asking for a new one.
    PendingOutcomeGenerationReceipt receipt(PendingOutcomeGenerationReceipt::currentSchemaVersion, request.value(),
                                            OutcomeGenerationRecoveryDisposition::checkAgain, std::nullopt, std::nullopt,
                                            std::nullopt, QDateTime::currentDateTimeUtc());
    // The receipt was built here and not decoded, so its metadata has not been checked by the
    // codec; this must happen before it is wrapped as validated.
    receipt.validateRecoveryMetadata();
    ValidatedPendingOutcomeGenerationReceipt validated(std::move(receipt), request);
    // The stored value is parsed from the codec's own bytes, so it has exactly the keys that
    // decodePendingReceiptNow will accept later.
    ConversationSessionJSONValue stored = ConversationSessionJSONValue::decode(
        PendingOutcomeGenerationReceiptContractCodec::encodeValidated(validated, JsonOutputFormatting::compactSortedKeys));
    token.throwIfCancelled();
    // The request is copied because it is a const reference; the other three parts were made here
    // and are moved.
    return PreparedCreateOutcomeRequest{request, std::move(validated), std::move(stored), std::move(body)};
}

// Goes back through bytes so that the stored value meets the strict decoding, unknown keys
// included. Encoding and decoding each run to their end; the token is looked at only before and
// between them.
ValidatedPendingOutcomeGenerationReceipt OutcomePayloadProcessor::decodePendingReceiptNow(const ConversationSessionJSONValue& value,
                                                                                          const CancellationToken& token) {
    token.throwIfCancelled();
    const QByteArray bytes = value.encoded();
    token.throwIfCancelled();
    return PendingOutcomeGenerationReceiptContractCodec::decodeValidated(bytes);
}

// The counterpart of decodePendingReceiptNow. The receipt's type stands for the checks already
// made, so this only encodes and parses.
ConversationSessionJSONValue OutcomePayloadProcessor::structuredDataNow(const ValidatedPendingOutcomeGenerationReceipt& receipt,
                                                                        const CancellationToken& token) {
    token.throwIfCancelled();
    const QByteArray bytes =
        PendingOutcomeGenerationReceiptContractCodec::encodeValidated(receipt, JsonOutputFormatting::compactSortedKeys);
    token.throwIfCancelled();
    return ConversationSessionJSONValue::decode(bytes);
}

// Confirms that a stored receipt, the artifact, the session and the present transcript all belong
// to one another. Returning normally means they match; each mismatch throws the same
// invalidResponse error, so the caller cannot tell which comparison failed. The cheap comparisons
// come first and the walk through the transcript last.
void OutcomePayloadProcessor::validateRecoveryRelationshipNow(const ValidatedPendingOutcomeGenerationReceipt& receipt,
                                                              const ConversationSessionArtifact& artifact,
                                                              const ConversationSessionRecord& sessionRecord,
                                                              const std::vector<ConversationTranscriptEntry>& transcript,
                                                              const CancellationToken& token) {
    token.throwIfCancelled();
    const CreateOutcomeRequest& request = receipt.request().value();
    const auto refuse = [] { return ServerAPIError::invalidResponse(); };
    // A completed artifact is refused whatever its ids say, as it has no generation left to
    // recover.
    if (artifact.generationStatus == ConversationSessionArtifactStatus::completed) throw refuse();
    // The presence test must stay on the left: an artifact without a request id is refused before
    // the optional is read.
    if (!artifact.requestID || *artifact.requestID != request.requestID) throw refuse();
    // Three ids have to agree: comparing the artifact with both the request and the session record
    // also ties those two together.
    if (artifact.sessionID != request.source.sessionID || artifact.sessionID != sessionRecord.id) throw refuse();
    if (artifact.type != request.outputType) throw refuse();
    if (!artifact.matchesTranscript(request.source.transcriptRevision, request.source.sourceThroughAt)) throw refuse();
    // Equal sizes are what keep request.transcript[i] in range below, since the loop counts by the
    // other list. Two empty transcripts pass, and the loop does not run.
    if (request.transcript.size() != transcript.size()) throw refuse();
    for (std::size_t i = 0; i < transcript.size(); ++i) {
        // Looks at the token on every 32nd turn, starting with the first: 100 turns give checks at
        // 0, 32, 64 and 96.
        if (i % 32 == 0) token.throwIfCancelled();
        const OutcomeTranscriptTurnRequest& turn = request.transcript[i];
        const ConversationTranscriptEntry& entry = transcript[i];
        // Turns are compared by position, so the same turns in another order are refused. Id,
        // speaker and text must be equal, the text against the entry's original text. Times may
        // differ by up to 10 ms, as they can lose precision on the way through storage: 1000 ms
        // against 1010 ms passes, against 1011 ms it is refused.
        if (turn.id != entry.id() || turn.speaker != entry.speaker() || turn.text != entry.originalText() ||
            !OutcomeContractSupport::withinTolerance(turn.startedAt, entry.startedAt()) ||
            !OutcomeContractSupport::withinTolerance(turn.endedAt, entry.endedAt()))
            throw refuse();
    }
}

PreparedCompletedOutcome OutcomePayloadProcessor::prepareCompletedOutcomeNow(const WorkOutcomeBundle& outcome,
                                                                             const std::vector<ConversationTranscriptEntry>& transcript,
                                                                             const QUuid& expectedSessionID,
                                                                             qint64 expectedTranscriptRevision,
                                                                             const std::optional<QString>& expectedOutputLocale,
                                                                             const CancellationToken& token) {
    token.throwIfCancelled();
    // Comes before the conversion so that an outcome which fails against the transcript, session,
    // revision or locale never gets a stored form.
    WorkOutcomeValidator::validate(outcome, transcript, expectedSessionID, expectedTranscriptRevision, expectedOutputLocale);
    token.throwIfCancelled();
    ConversationSessionJSONValue stored = outcome.structuredData();
    token.throwIfCancelled();
    // The outcome, its rendered document and its stored form leave together, all taken from the
    // same validated bundle.
    return PreparedCompletedOutcome{outcome, outcome.renderedDocument, std::move(stored)};
}

// MARK: on the queue

// The work goes to the queue as owned copies: no work ever refers to a coroutine frame that an abandoned
// caller has destroyed.
QCoro::Task<PreparedCreateOutcomeRequest> OutcomePayloadProcessor::prepareNewRequest(
    QUuid requestID, ConversationSessionRecord record, std::vector<ConversationTranscriptEntry> transcript,
    std::vector<ConversationSessionMarker> markers, ConversationSessionOutputType outputType, std::optional<QString> prompt,
    std::optional<QString> outputLocale, QTimeZone timezone, CancellationToken token) {
    // This function is not itself a coroutine: the job is submitted during the call, and the
    // returned task only waits for its result. The three large arguments are moved into the job
    // and the rest copied by the default capture. The step is static, so the job holds no pointer
    // to the processor.
    return awaitedResult(m_queue->submit([=, record = std::move(record), transcript = std::move(transcript),
                                        markers = std::move(markers)] {
        return prepareNewRequestNow(requestID, record, transcript, markers, outputType, prompt, outputLocale, timezone, token);
    }));
}

QCoro::Task<PreparedCreateOutcomeRequest> OutcomePayloadProcessor::prepareRequest(CreateOutcomeRequest request,
                                                                                  CancellationToken token) {
    return awaitedResult(m_queue->submit([request = std::move(request), token] { return prepareRequestNow(request, token); }));
}

QCoro::Task<PreparedCreateOutcomeRequest> OutcomePayloadProcessor::prepareRecoveredRequest(
    ValidatedPendingOutcomeGenerationReceipt receipt, std::optional<QUuid> replacingRequestID, CancellationToken token) {
    // The captures are const inside the job, so the step can copy from the receipt but not change
    // it.
    return awaitedResult(m_queue->submit([receipt = std::move(receipt), replacingRequestID, token] {
        return prepareRecoveredRequestNow(receipt, replacingRequestID, token);
    }));
}

QCoro::Task<ValidatedPendingOutcomeGenerationReceipt> OutcomePayloadProcessor::decodePendingReceipt(ConversationSessionJSONValue value,
                                                                                                    CancellationToken token) {
    return awaitedResult(m_queue->submit([value = std::move(value), token] { return decodePendingReceiptNow(value, token); }));
}

QCoro::Task<ConversationSessionJSONValue> OutcomePayloadProcessor::structuredData(ValidatedPendingOutcomeGenerationReceipt receipt,
                                                                                 CancellationToken token) {
    return awaitedResult(m_queue->submit([receipt = std::move(receipt), token] { return structuredDataNow(receipt, token); }));
}

QCoro::Task<> OutcomePayloadProcessor::validateRecoveryRelationship(ValidatedPendingOutcomeGenerationReceipt receipt,
                                                                    ConversationSessionArtifact artifact,
                                                                    ConversationSessionRecord sessionRecord,
                                                                    std::vector<ConversationTranscriptEntry> transcript,
                                                                    CancellationToken token) {
    // The job has no result value; it either finishes, which means the receipt matches, or throws.
    return awaitedResult(m_queue->submit([receipt = std::move(receipt), artifact = std::move(artifact), sessionRecord = std::move(sessionRecord),
                              transcript = std::move(transcript), token] {
        validateRecoveryRelationshipNow(receipt, artifact, sessionRecord, transcript, token);
    }));
}

QCoro::Task<PreparedCompletedOutcome> OutcomePayloadProcessor::prepareCompletedOutcome(WorkOutcomeBundle outcome,
                                                                                      std::vector<ConversationTranscriptEntry> transcript,
                                                                                      QUuid expectedSessionID,
                                                                                      qint64 expectedTranscriptRevision,
                                                                                      std::optional<QString> expectedOutputLocale,
                                                                                      CancellationToken token) {
    // The step takes references, and these refer to the job's own captures, which exist for as
    // long as the step runs.
    return awaitedResult(m_queue->submit([outcome = std::move(outcome), transcript = std::move(transcript), expectedSessionID,
                                        expectedTranscriptRevision, expectedOutputLocale, token] {
        return prepareCompletedOutcomeNow(outcome, transcript, expectedSessionID, expectedTranscriptRevision, expectedOutputLocale,
                                          token);
    }));
}

} // namespace ombrelo
