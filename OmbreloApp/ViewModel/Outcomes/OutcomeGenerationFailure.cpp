/*
 * Decides what a failed generation means for its request and writes that decision into the stored
 * receipt. reportedFailure extracts status, code and text from the exception, dispositionAfter
 * picks the next permitted step from these and two flags of the run, and
 * updatedOutcomeRecoveryReceipt joins them into a new receipt. failureRoad stores it as the
 * structured data of the request's artifact, where actOnReceipt finds it in a later run. The
 * matching rules for artifacts and reviews kept here also serve the steps that store pending and
 * completed results.
 */
#include "OmbreloApp/ViewModel/Outcomes/OutcomeGenerationRun.h"

#include "OmbreloApp/ViewModel/LiveConversationEngineFamily.h"
#include "OmbreloCore/Backend/HttpTransport.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Outcomes/OutcomeGenerationRecoverySafetyPolicy.h"

#include <algorithm>

namespace ombrelo {

namespace outcome_failure_detail {

// The status, code and message a failed exchange leaves in its receipt.
struct ReportedFailure {
    // Filled only for rejected and accessRestricted; an invalid response, a transport error or a
    // local error leaves it empty.
    std::optional<qint64> httpStatus;
    std::optional<QString> errorCode;
    std::optional<QString> message;
};

// Rethrowing lets the stored exception be sorted by type. For a rejection the server's own message
// wins over the general description: a 409 with the message "busy" is reported as 409, its code
// and "busy".
ReportedFailure reportedFailure(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ServerAPIError& server) {
        switch (server.kind()) {
        case ServerAPIError::Case::invalidResponse:
            return {std::nullopt, std::nullopt, server.errorDescription()};
        case ServerAPIError::Case::rejected:
            return {server.status(), server.errorCode(), server.serverMessage().value_or(server.errorDescription())};
        case ServerAPIError::Case::accessRestricted:
            return {server.status(), server.stableOutcomeErrorCode(), server.errorDescription()};
        }
    } catch (const std::exception& other) {
        return {std::nullopt, std::nullopt, describeError(other)};
    } catch (...) {
    }
    // Reached for a null pointer, which is not rethrown, and for exceptions that do not derive
    // from std::exception.
    return {std::nullopt, std::nullopt, describeError(error)};
}

// The first matching rule decides, so the order is part of the meaning: what the run already
// knows, the server error's own allowances, specific codes and statuses, then the kind of failure.
// With neither flag set, a transport error gives checkAgain, because the request may have arrived,
// while a local std::runtime_error gives terminal.
OutcomeGenerationRecoveryDisposition dispositionAfter(std::exception_ptr error, const std::optional<QString>& code,
                                                      std::optional<qint64> httpStatus, bool attemptedRecoveryGET,
                                                      bool remoteResponseObtained) {
    using D = OutcomeGenerationRecoveryDisposition;
    // The backend has answered this request, so whatever failed came afterwards, and the same id
    // is worth asking for again.
    if (remoteResponseObtained) return D::checkAgain;
    if (attemptedRecoveryGET) return OutcomeGenerationRecoverySafetyPolicy::dispositionAfterGETFailure(error);
    bool server = false;
    bool cancelled = false;
    bool transport = false;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ServerAPIError& e) {
        // These allowances outrank the rules below: a 422 for which the first one returns true
        // gives safeResubmitSameRequest and not terminal.
        if (e.allowsOutcomePOSTResubmissionWithSameRequestID()) return D::safeResubmitSameRequest;
        if (e.allowsFreshOutcomeRequestAfterProviderFailure()) return D::freshRequestAllowed;
        if (e.allowsFreshOutcomeRequestAfterDeterministicConflict()) return D::freshRequestAllowed;
        server = true;
    } catch (const CancellationError&) {
        cancelled = true;
    } catch (const HttpTransportError&) {
        transport = true;
    } catch (...) {
    }
    // Codes are tested before the status. A 422 with one of these two codes is blocked, a 422
    // without them is terminal.
    if (code == ServerAPIError::outcomeProviderAmbiguousCode || code == ServerAPIError::outcomeResultAcknowledgedCode) return D::blockedNoRegenerate;
    if (httpStatus == 413 || httpStatus == 422) return D::terminal;
    // Cancelling ends the wait on this side but does not prove that the backend never got the
    // request.
    if (cancelled) return D::checkAgain;
    if (code == ServerAPIError::outcomeRequestInProgressCode) return D::checkAgain;
    if (transport) return D::checkAgain;
    // Takes the server errors that no earlier rule claimed, such as a 500 without an allowance or
    // a listed code.
    if (server) return D::checkAgain;
    return D::terminal;
}

} // namespace outcome_failure_detail

ValidatedPendingOutcomeGenerationReceipt OutcomeGeneration::updatedOutcomeRecoveryReceipt(const ValidatedPendingOutcomeGenerationReceipt& receipt,
                                                                                          std::exception_ptr error, bool attemptedRecoveryGET,
                                                                                          bool remoteResponseObtained, const QDateTime& now) {
    const outcome_failure_detail::ReportedFailure failure = outcome_failure_detail::reportedFailure(error);
    const OutcomeGenerationRecoveryDisposition disposition = outcome_failure_detail::dispositionAfter(
        error, failure.errorCode, failure.httpStatus, attemptedRecoveryGET, remoteResponseObtained);
    // The receipt's update trims and cuts the code and message to its bounds.
    return receipt.updating(disposition, failure.httpStatus, failure.errorCode, failure.message, now);
}

// Artifacts without a request id match no request, so replacing by request leaves them in the
// list.
bool OutcomeGeneration::isArtifactOfRequest(const ConversationSessionArtifact& artifact, const QUuid& requestID) {
    return artifact.requestID && *artifact.requestID == requestID;
}

// All three fields must agree; a review with the same outcome id but another transcript revision
// counts as a different one and is kept.
bool OutcomeGeneration::isReviewOfOutcome(const OutcomeReviewRecord& review, const WorkOutcomeBundle& outcome) {
    return review.outcomeID == outcome.id && review.sessionID == outcome.sessionID &&
           review.sourceTranscriptRevision == outcome.sourceTranscriptRevision;
}

QString OutcomeGeneration::artifactTitle(ConversationSessionOutputType type) {
    switch (type) {
    case ConversationSessionOutputType::conciseSummary: return QStringLiteral("Concise summary");
    case ConversationSessionOutputType::meetingNotes: return QStringLiteral("Meeting notes");
    case ConversationSessionOutputType::decisionsAndActions: return QStringLiteral("Decisions & action items");
    case ConversationSessionOutputType::followUpEmail: return QStringLiteral("Follow-up email");
    case ConversationSessionOutputType::crmNotes: return QStringLiteral("CRM notes");
    case ConversationSessionOutputType::technicalHandoff: return QStringLiteral("Technical handoff");
    case ConversationSessionOutputType::custom: return QStringLiteral("Custom output");
    }
    // Reached only by a value outside the listed enumerators, for which the function would
    // otherwise end without a return value.
    return QStringLiteral("Custom output");
}

// Records the failure in the receipt in hand and stores it, then says what the user can do. The
// orange "new request" line follows the disposition stored, so it never contradicts the button.
QCoro::Task<> OutcomeGeneration::failureRoad(std::shared_ptr<Run> run, std::exception_ptr error) {
    const OwnerGuard guard = m_context.guard;
    ViewModelState& s = m_context.state;
    LiveConversationEngineFamily* engine = m_context.links.engine;

    std::optional<ValidatedPendingOutcomeGenerationReceipt> updated;
    std::optional<ConversationSessionJSONValue> structuredData;
    // A run that fails before it holds a receipt has no request to record, so the artifact list
    // stays as it is.
    if (run->receipt) {
        try {
            updated = updatedOutcomeRecoveryReceipt(*run->receipt, error, run->attemptedRecoveryGET, run->remoteResponseObtained,
                                                    m_context.services.clock->now());
            QCoro::Task<ConversationSessionJSONValue> encoding = run->processor->structuredData(*updated);
            structuredData = co_await guard(std::move(encoding));
        } catch (...) {
            rethrowIfOwnerGone();
            // If encoding fails, the updated receipt is dropped too, so the branch below does not
            // store an artifact without its receipt data.
            updated.reset();
        }
    }

    if (updated && structuredData) {
        const CreateOutcomeRequest& request = updated->request().value();
        // A known request keeps its artifact id and creation time across repeated failures, so its
        // entry is updated instead of a new one being added each time.
        const auto matching = std::find_if(run->artifacts.begin(), run->artifacts.end(), [&](const ConversationSessionArtifact& artifact) {
            return isArtifactOfRequest(artifact, request.requestID);
        });
        // Only checkAgain leaves the entry pending. A 413 on a POST that no allowance covers gives
        // terminal and is stored as failed.
        const bool stillUnknown = updated->value().recoveryDisposition == OutcomeGenerationRecoveryDisposition::checkAgain;
        const ConversationSessionArtifact stored(
            matching != run->artifacts.end() ? matching->id : QUuid::createUuid(), run->binding.sessionID, request.outputType,
            artifactTitle(request.outputType), QString(), std::move(structuredData), request.source.transcriptRevision,
            request.source.sourceThroughAt, matching != run->artifacts.end() ? matching->createdAt : m_context.services.clock->now(),
            stillUnknown ? ConversationSessionArtifactStatus::pending : ConversationSessionArtifactStatus::failed, request.requestID);
        std::vector<ConversationSessionArtifact> artifacts{stored};
        for (const ConversationSessionArtifact& artifact : run->artifacts)
            if (!isArtifactOfRequest(artifact, request.requestID)) artifacts.push_back(artifact);
        run->artifacts = artifacts;

        std::exception_ptr saveFailure;
        try {
            QCoro::Task<> saving = run->store->saveArtifacts(artifacts, run->record);
            co_await guard(std::move(saving));
        } catch (...) {
            rethrowIfOwnerGone();
            saveFailure = std::current_exception();
        }
        // Returns before the cache seed, the visible list and the engine are touched, so the
        // screen offers no next step that is not on record.
        if (saveFailure) {
            s.setStatus(StatusColor::red, QStringLiteral("The request recovery state could not be saved: ") + describeError(saveFailure));
            report(saveFailure, QStringLiteral("persist_outcome_recovery_state"));
            co_return;
        }
        s.outcome.outcomeRecoveryReceiptCacheSeeds.insert_or_assign(stored.id, *updated);
        if (selectionMatches(*run)) s.library.conversationSessionArtifacts = std::move(artifacts);

        // The handlers run after the save, so a restriction or maintenance handled by the engine
        // still leaves the decision on record. A true result ends the road without a status line
        // or report from here.
        if (engine && engine->handleAIServiceRestrictionIfNeeded(error)) co_return;
        if (engine && engine->handleServerMaintenanceIfNeeded(error)) co_return;
        if (updated->value().recoveryDisposition == OutcomeGenerationRecoveryDisposition::freshRequestAllowed) {
            s.setStatus(StatusColor::orange, kFreshRequestStatus);
            co_return;
        }
    } else {
        if (engine && engine->handleAIServiceRestrictionIfNeeded(error)) co_return;
        if (engine && engine->handleServerMaintenanceIfNeeded(error)) co_return;
    }
    s.setStatus(StatusColor::red, describeError(error));
    report(error, QStringLiteral("summarize_conversation"));
}

} // namespace ombrelo
