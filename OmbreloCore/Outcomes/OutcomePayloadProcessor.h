/*
 * Prepares outcome requests, their pending receipts and finished outcomes for sending and saving,
 * and fixes the order in which a request is recorded and sent. The work sits in static functions
 * ending in Now, and the coroutines of the same stem offer it on m_queue. A prepare call yields a
 * PreparedCreateOutcomeRequest, which DurableOutcomeGenerationAttempt::perform hands first to
 * persist and then to create. For recovery, decodePendingReceipt turns a stored value back into a
 * receipt, which validateRecoveryRelationship can check against the session and
 * prepareRecoveredRequest can turn into a request again.
 */
#pragma once

#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Foundation/SerialExecutor.h"
#include "OmbreloCore/Model/ConversationTranscriptEntry.h"
#include "OmbreloCore/Outcomes/CreateOutcomeRequest.h"
#include "OmbreloCore/Outcomes/PendingOutcomeGenerationReceipt.h"
#include "OmbreloCore/Outcomes/WorkOutcomeBundle.h"
#include "OmbreloCore/Sessions/ConversationSessionArtifact.h"
#include "OmbreloCore/Sessions/ConversationSessionJSONValue.h"
#include "OmbreloCore/Sessions/ConversationSessionMarker.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"

#include <QByteArray>
#include <QTimeZone>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// Everything needed to record and send one request.
struct PreparedCreateOutcomeRequest {
    // The four fields describe one and the same request. Changing one by hand would leave the
    // stored receipt and the sent body disagreeing, so prepare again instead.
    ValidatedCreateOutcomeRequest request;
    ValidatedPendingOutcomeGenerationReceipt pendingReceipt;
    // The receipt already in its JSON form, so a persist step can store it without encoding
    // anything itself.
    ConversationSessionJSONValue pendingReceiptStructuredData;
    QByteArray encodedHTTPBody; // byte for byte as sent
};

// A result that may be saved.
struct PreparedCompletedOutcome {
    // The rendered text and the structured data belong to this outcome and travel with it, so they
    // are to be replaced together or not at all.
    WorkOutcomeBundle outcome;
    QString renderedDocument;
    ConversationSessionJSONValue structuredData;
};

// Turns session data into wire and storage payloads and back, on its own queue, away from the main thread.
// Each operation checks the token between its steps and throws CancellationError once it is cancelled.
class OutcomePayloadProcessor {
public:
    // An instance can be neither copied nor moved: the unique_ptr member rules out copying, and
    // the declared destructor keeps an implicit move from being added.
    OutcomePayloadProcessor();
    ~OutcomePayloadProcessor();

    // The coroutines take their arguments by value because a coroutine keeps such parameters in
    // its own frame. With references, a caller's temporary could be gone by the time the work
    // resumes.
    QCoro::Task<PreparedCreateOutcomeRequest> prepareNewRequest(
        QUuid requestID, ConversationSessionRecord record, std::vector<ConversationTranscriptEntry> transcript,
        std::vector<ConversationSessionMarker> markers, ConversationSessionOutputType outputType, std::optional<QString> prompt,
        std::optional<QString> outputLocale, QTimeZone timezone, CancellationToken token = CancellationToken::none());
    QCoro::Task<PreparedCreateOutcomeRequest> prepareRequest(CreateOutcomeRequest request,
                                                             CancellationToken token = CancellationToken::none());
    // Starts from a receipt alone, so neither the session record nor the transcript has to be
    // passed in.
    QCoro::Task<PreparedCreateOutcomeRequest> prepareRecoveredRequest(ValidatedPendingOutcomeGenerationReceipt receipt,
                                                                      std::optional<QUuid> replacingRequestID,
                                                                      CancellationToken token = CancellationToken::none());
    // The counterpart of structuredData: this one goes from the JSON value to the validated
    // receipt, the other from the receipt to the JSON value.
    QCoro::Task<ValidatedPendingOutcomeGenerationReceipt> decodePendingReceipt(ConversationSessionJSONValue value,
                                                                               CancellationToken token = CancellationToken::none());
    QCoro::Task<ConversationSessionJSONValue> structuredData(ValidatedPendingOutcomeGenerationReceipt receipt,
                                                            CancellationToken token = CancellationToken::none());
    // Throws ServerAPIError::invalidResponse() when the receipt does not belong to this session and transcript.
    QCoro::Task<> validateRecoveryRelationship(ValidatedPendingOutcomeGenerationReceipt receipt,
                                               ConversationSessionArtifact artifact, ConversationSessionRecord sessionRecord,
                                               std::vector<ConversationTranscriptEntry> transcript,
                                               CancellationToken token = CancellationToken::none());
    // The session, revision and locale to expect are passed apart from the outcome, so the caller
    // must take them from its own state and not from the outcome itself.
    QCoro::Task<PreparedCompletedOutcome> prepareCompletedOutcome(WorkOutcomeBundle outcome,
                                                                  std::vector<ConversationTranscriptEntry> transcript,
                                                                  QUuid expectedSessionID, qint64 expectedTranscriptRevision,
                                                                  std::optional<QString> expectedOutputLocale,
                                                                  CancellationToken token = CancellationToken::none());

    // The same steps, run on the calling thread (the queue runs these).
    static PreparedCreateOutcomeRequest prepareNewRequestNow(
        const QUuid& requestID, const ConversationSessionRecord& record, const std::vector<ConversationTranscriptEntry>& transcript,
        const std::vector<ConversationSessionMarker>& markers, ConversationSessionOutputType outputType,
        const std::optional<QString>& prompt, const std::optional<QString>& outputLocale, const QTimeZone& timezone,
        const CancellationToken& token);
    // References are enough in the Now functions, since they are plain calls that finish before
    // the caller's arguments can go away.
    static PreparedCreateOutcomeRequest prepareRequestNow(const CreateOutcomeRequest& request, const CancellationToken& token);
    static PreparedCreateOutcomeRequest prepareRecoveredRequestNow(const ValidatedPendingOutcomeGenerationReceipt& receipt,
                                                                   const std::optional<QUuid>& replacingRequestID,
                                                                   const CancellationToken& token);
    static ValidatedPendingOutcomeGenerationReceipt decodePendingReceiptNow(const ConversationSessionJSONValue& value,
                                                                            const CancellationToken& token);
    static ConversationSessionJSONValue structuredDataNow(const ValidatedPendingOutcomeGenerationReceipt& receipt,
                                                          const CancellationToken& token);
    // There is no result to inspect: returning normally means the receipt was accepted, and a
    // mismatch comes out as an exception.
    static void validateRecoveryRelationshipNow(const ValidatedPendingOutcomeGenerationReceipt& receipt,
                                                const ConversationSessionArtifact& artifact,
                                                const ConversationSessionRecord& sessionRecord,
                                                const std::vector<ConversationTranscriptEntry>& transcript,
                                                const CancellationToken& token);
    static PreparedCompletedOutcome prepareCompletedOutcomeNow(const WorkOutcomeBundle& outcome,
                                                               const std::vector<ConversationTranscriptEntry>& transcript,
                                                               const QUuid& expectedSessionID, qint64 expectedTranscriptRevision,
                                                               const std::optional<QString>& expectedOutputLocale,
                                                               const CancellationToken& token);

private:
    // Accepts just the validated request type, so a raw CreateOutcomeRequest has to be validated
    // before it can get here.
    static PreparedCreateOutcomeRequest prepareValidatedRequest(const ValidatedCreateOutcomeRequest& request,
                                                                const CancellationToken& token);
    // Owned by this object alone, so each processor has a queue of its own and its tasks do not
    // line up behind those of another processor.
    std::unique_ptr<SerialExecutor> m_queue;
};

// The central safety rule: a request reaches the backend only after a receipt naming it was stored.
namespace DurableOutcomeGenerationAttempt {

// persist(prepared) -> QCoro::Task<>; create(prepared) -> QCoro::Task<T>. Both run on the caller's thread.
template <typename T, typename Persist, typename Create>
QCoro::Task<T> perform(PreparedCreateOutcomeRequest prepared, Persist persist, Create create) {
    // The await must finish before create is even called. If persist throws, the exception leaves
    // perform here and nothing is sent. The prepared request and both callables live in this
    // coroutine's frame, so references to them stay valid across the suspensions.
    co_await persist(prepared);
    // If create throws, the receipt stored above stays where it is, since nothing here takes it
    // back. That leaves a record to recover from when it is unknown whether the request arrived.
    co_return co_await create(prepared);
}

} // namespace DurableOutcomeGenerationAttempt

} // namespace ombrelo
