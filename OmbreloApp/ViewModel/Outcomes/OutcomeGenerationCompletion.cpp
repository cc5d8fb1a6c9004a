/*
 * Turns a checked answer into the session's stored result and first review, then confirms it to
 * the backend. The order matters: validate and render, save the artifact list, save the review,
 * publish into the view state, acknowledge last. An error up to the artifact save goes to
 * failureRoad; later ones leave the stored result in place. Run carries the lists between the
 * steps, and selectionMatches is asked again before the selected session's state is written,
 * because the user may pick another session during a co_await.
 */
#include "OmbreloApp/ViewModel/Outcomes/OutcomeGenerationRun.h"

#include "OmbreloCore/Foundation/AppError.h"

#include <algorithm>

namespace ombrelo {

// Saves a checked answer as the session's result with its first review, publishes it while the
// session is still selected, and acknowledges it. Until the result is stored, the pending receipt
// stays the durable record of the request.
QCoro::Task<> OutcomeGeneration::complete(std::shared_ptr<Run> run, CreateOutcomeResponse response) {
    const OwnerGuard guard = m_context.guard;
    ViewModelState& s = m_context.state;
    // checkResponse throws when the run has no request, so an answer that arrives here has one to
    // dereference.
    const CreateOutcomeRequest request = *run->request;

    // co_await is not allowed inside a catch handler, so the exception is kept here and the
    // failure road is awaited after the handler has ended.
    std::exception_ptr failure;
    std::optional<PreparedCompletedOutcome> prepared;
    try {
        QCoro::Task<PreparedCompletedOutcome> validating = run->processor->prepareCompletedOutcome(
            response.outcome, run->transcript, request.source.sessionID, request.source.transcriptRevision, request.outputLocale);
        prepared = co_await guard(std::move(validating));

        const ConversationSessionArtifact completed(QUuid::createUuid(), run->record.id, prepared->outcome.templateID,
                                                    artifactTitle(prepared->outcome.templateID), prepared->renderedDocument,
                                                    prepared->structuredData, run->transcriptRevision, run->sourceThroughAt,
                                                    m_context.services.clock->now(), ConversationSessionArtifactStatus::completed,
                                                    response.requestID);
        // The pending entry of this request gives way to the completed one, which goes to the
        // front under a new artifact id. With [pending A, result B] and an answer for A, the saved
        // list is [completed A, result B].
        std::erase_if(run->artifacts, [&](const ConversationSessionArtifact& artifact) { return isArtifactOfRequest(artifact, response.requestID); });
        run->artifacts.insert(run->artifacts.begin(), completed);
        QCoro::Task<> saving = run->store->saveArtifacts(run->artifacts, run->record);
        co_await guard(std::move(saving));
    } catch (...) {
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    // remoteResponseObtained is already true here, so failureRoad records checkAgain, and a later
    // run that finds this receipt reads the result by its id instead of posting again.
    if (failure) {
        QCoro::Task<> failing = failureRoad(run, failure);
        co_await guard(std::move(failing));
        co_return;
    }
    const WorkOutcomeBundle& outcome = prepared->outcome;

    const OutcomeReviewRecord review = OutcomeReviewRecord::initial(outcome, m_context.services.clock->now());
    std::erase_if(run->reviews, [&](const OutcomeReviewRecord& existing) { return isReviewOfOutcome(existing, outcome); });
    run->reviews.insert(run->reviews.begin(), review);
    std::exception_ptr reviewFailure;
    try {
        QCoro::Task<> saving = run->store->saveOutcomeReviews(run->reviews, run->record);
        co_await guard(std::move(saving));
    } catch (...) {
        rethrowIfOwnerGone();
        reviewFailure = std::current_exception();
    }
    const QString reviewWarning = QStringLiteral("The result was saved, but review state could not be initialized: ");
    if (reviewFailure) {
        if (selectionMatches(*run)) s.setStatus(StatusColor::orange, reviewWarning + describeError(reviewFailure));
    } else if (const std::shared_ptr<ConversationWorkItemPersistenceCoordinator> workItems = m_context.services.workItemPersistence) {
        std::optional<std::vector<PendingOutcomeReviewIndexEntry>> pending;
        try {
            QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loading = workItems->loadPendingReviewIndex();
            pending = co_await guard(std::move(loading));
        } catch (...) {
            // Result and review are stored by now, so a failed load only leaves the previous
            // pending index in place.
            rethrowIfOwnerGone();
        }
        if (pending) s.review.pendingOutcomeReviewIndex = std::move(*pending);
    }

    if (selectionMatches(*run)) {
        s.library.conversationSessionArtifacts = run->artifacts;
        s.outcome.conversationSummary = prepared->renderedDocument;
        s.outcome.currentWorkOutcome = outcome;
        s.review.currentOutcomeReview = review;
        s.review.conversationOutcomeReviews = run->reviews;
        s.review.outcomeReviewUndoStack.clear();
        s.review.canUndoOutcomeReview = false;
    }

    // Runs even when another session is selected, because the list line belongs to run->record.
    // Three entries of this session, one of them closed, give openItems 2.
    const std::vector<WorkItemIndexEntry>& index = s.review.workItemIndex();
    const qint64 openItems = std::count_if(index.begin(), index.end(), [&](const WorkItemIndexEntry& entry) {
        return entry.sessionID == run->record.id && entry.isOpen();
    });
    if (m_dependencies.upsertConversationSessionIndex) m_dependencies.upsertConversationSessionIndex(run->record.indexEntry(true, openItems));

    // An exception or an answer for another id leaves acknowledged false, which changes the status
    // line but not the stored result.
    bool acknowledged = false;
    try {
        const std::shared_ptr<ServerAPIClient> client = run->client;
        QCoro::Task<AcknowledgeOutcomeResponse> acknowledging =
            client->acknowledgeOutcome<AcknowledgeOutcomeResponse>(response.requestID, &AcknowledgeOutcomeResponseContractCodec::decode);
        const AcknowledgeOutcomeResponse answer = co_await guard(std::move(acknowledging));
        acknowledged = answer.requestID == response.requestID && answer.acknowledged;
    } catch (...) {
        rethrowIfOwnerGone();
    }

    // A review that could not be stored stays on the status line whatever the acknowledgement
    // said: the result is there, its review is not.
    if (reviewFailure) {
        if (selectionMatches(*run)) s.setStatus(StatusColor::orange, reviewWarning + describeError(reviewFailure));
        report(reviewFailure, QStringLiteral("initialize_outcome_review"));
        co_return;
    }
    if (!selectionMatches(*run)) co_return;
    if (acknowledged)
        s.setStatus(StatusColor::green, kCompletedStatus);
    else
        s.setStatus(StatusColor::orange, kSavedLocallyStatus);
}

} // namespace ombrelo
