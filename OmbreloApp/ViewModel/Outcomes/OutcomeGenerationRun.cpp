/*
 * Takes one generation from the user's action to a checked answer. summarizeConversation tests the
 * preconditions and takes the lease, runRoad copies the view state into Run and stores the
 * session, chooseRoad and actOnReceipt pick between a new request, a resubmission, a read of the
 * earlier one or no request, and durableAttempt or recoveryGET talk to the backend. Answers go on
 * to complete, errors to failureRoad. Run is shared by all of these, and its receipt, request and
 * requestID must keep describing the same request, since checkResponse and failureRoad judge by
 * them.
 */
#include "OmbreloApp/ViewModel/Outcomes/OutcomeGenerationRun.h"

#include "OmbreloApp/ViewModel/Lifecycle/ReportContexts.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo {

OutcomeGeneration::OutcomeGeneration(ViewModelContext& context, Dependencies dependencies)
    : m_context(context), m_dependencies(std::move(dependencies)) {}

// Nothing suspends between the first check and the setting of the busy flags, so on the main
// thread a second call cannot slip in between; it sees a flag and returns silently. The early
// returns come before the flags are set and without a lease held, so they have nothing to undo.
QCoro::Task<> OutcomeGeneration::summarizeConversation(bool explicitlyStartNewAfterTerminal, std::optional<QUuid> expectedSessionID) {
    ViewModelState& s = m_context.state;
    if (s.outcome.isSummarizing() || s.routing.isBusy() || s.profiles.isConversationProfileSwitching()) co_return;
    if (s.transcript.isConversationTranscriptLoading()) {
        s.setStatus(StatusColor::orange, QStringLiteral("Wait for the saved conversation to finish loading before creating a summary."));
        co_return;
    }
    if (!s.setup.isConversationHistoryEnabled() || s.transcript.conversationTranscript().empty()) {
        s.setStatus(StatusColor::orange, QStringLiteral("There is no conversation to summarize."));
        co_return;
    }
    const std::optional<ConversationSessionRecord> selected = s.library.selectedConversationSession();
    if (!selected) {
        s.setStatus(StatusColor::orange, QStringLiteral("Select a saved session before creating notes."));
        co_return;
    }
    // A call meant for a session that is no longer the selected one is dropped without a status
    // line.
    if (!SessionOperationBinding(selected->id).matchesExpectedSessionID(expectedSessionID)) co_return;
    const std::optional<QString> token = m_dependencies.accessToken ? m_dependencies.accessToken() : std::nullopt;
    if (!token) {
        s.setStatus(StatusColor::red, QStringLiteral("Sign in with Google before creating a summary."));
        co_return;
    }
    // A prompt of spaces only becomes empty here, and prepareNewRequest then passes no prompt at
    // all.
    const QString prompt = Text::trimmed(s.outcome.summaryPrompt());
    if (s.outcome.summaryOutputType() == ConversationSessionOutputType::custom) {
        s.setStatus(StatusColor::orange,
                    QStringLiteral("Choose one of the standard result types. Custom generation is not available in this workflow."));
        co_return;
    }
    std::optional<SessionWorkspaceOperationLease> lease =
        s.library.sessionWorkspaceOperationGate.acquire(SessionWorkspaceOperationKind::generateOutcome, selected->id);
    if (!lease) co_return;

    // Session, token and prompt are read once here; later steps take them from the run, so a
    // change of account or prompt does not reach a request under way.
    const auto run = std::make_shared<Run>(*selected, *token, prompt, *lease);
    run->store = m_context.services.workSessionStore;
    run->processor = m_context.services.outcomePayloadProcessor;
    s.outcome.isSummarizing = true;
    s.routing.isBusy = true;

    const OwnerGuard guard = m_context.guard;
    QCoro::Task<> road = runRoad(run, explicitlyStartNewAfterTerminal);
    co_await guard(std::move(road));
    endRun(*run);
}

// Both flags and the lease must be given back together: the flags stop a new run at its first
// check, the lease at the gate.
void OutcomeGeneration::endRun(const Run& run) {
    ViewModelState& s = m_context.state;
    s.outcome.isSummarizing = false;
    s.routing.isBusy = false;
    s.library.sessionWorkspaceOperationGate.release(run.lease);
}

// Looks at the selection as it is now, not as it was at the start, so a result from before a
// co_await must not be reused after it.
bool OutcomeGeneration::selectionMatches(const Run& run) const {
    const std::optional<ConversationSessionRecord>& selected = m_context.state.library.selectedConversationSession();
    return run.binding.matches(selected ? std::optional(selected->id) : std::nullopt);
}

void OutcomeGeneration::report(std::exception_ptr error, const QString& operation) {
    const std::shared_ptr<ViewModelErrorReporting> reporter = m_context.services.errorReporter;
    if (!reporter) return;
    reporter->submit(error, operation, AppErrorCategory::summary, AppErrorSeverity::error,
                     m_context.state.setup.isDetailedDiagnosticsEnabled(),
                     ReportContexts(m_context.state, m_context.services).appErrorReportContext());
}

// Throws when there is no transport. runRoad calls this inside its try before a receipt is held,
// so the error reaches failureRoad with no stored request to change.
std::shared_ptr<ServerAPIClient> OutcomeGeneration::makeClient(const QString& accessToken) const {
    if (!m_dependencies.transport)
        throw AppError(QStringLiteral("dev.ombrelo.outcome-generation"), 1, QStringLiteral("The backend connection is not available."));
    ServerConfiguration configuration = ServerConfiguration::fromRuntime(m_context.services.environment, m_context.services.bundleInfo.values());
    return std::make_shared<ServerAPIClient>(std::move(configuration), accessToken, m_dependencies.transport);
}

QCoro::Task<> OutcomeGeneration::runRoad(std::shared_ptr<Run> run, bool explicitlyStartNewAfterTerminal) {
    const OwnerGuard guard = m_context.guard;
    ViewModelState& s = m_context.state;

    // Pending review edits are written first because complete later saves the whole review list
    // copied below, and a copy taken before the flush could lack them.
    if (m_dependencies.flushOutcomeReviewPersistence) {
        QCoro::Task<bool> flushing = m_dependencies.flushOutcomeReviewPersistence();
        const bool flushed = co_await guard(std::move(flushing));
        if (!flushed) co_return;
    }
    // The flush may have suspended, so the lease, the profile switch and the selection are tested
    // again before anything is read from the view state.
    const std::optional<ConversationSessionRecord>& selected = s.library.selectedConversationSession();
    if (!s.library.sessionWorkspaceOperationGate.owns(run->lease) || s.profiles.isConversationProfileSwitching() ||
        !run->binding.matches(selected ? std::optional(selected->id) : std::nullopt))
        co_return;

    // From here the run works on this snapshot. Nothing suspends while it is taken, so transcript,
    // revision and unfinished output belong together.
    run->transcript = s.transcript.conversationTranscript();
    run->markers = s.library.conversationSessionMarkers();
    run->artifacts = s.library.conversationSessionArtifacts();
    run->reviews = s.review.conversationOutcomeReviews;
    run->outputType = s.outcome.summaryOutputType();
    run->transcriptRevision = selectedConversationTranscriptRevision();
    if (!run->transcript.empty()) run->sourceThroughAt = run->transcript.back().endedAt();
    run->unfinished = failedConversationSessionArtifact();
    // An unfinished output hands on its request id: with an entry pending under A the run starts
    // with A, and only actOnReceipt may switch to a new id.
    run->requestID = run->unfinished && run->unfinished->requestID ? *run->unfinished->requestID : QUuid::createUuid();

    std::exception_ptr failure;
    std::optional<CreateOutcomeResponse> response;
    try {
        // Waits for the transcript writer before the session record is stored with its revision,
        // so the record does not get ahead of the text.
        if (const std::shared_ptr<ConversationTranscriptPersistenceCoordinator> writer = s.transcript.transcriptPersistence) {
            QCoro::Task<> flushing = writer->flush();
            co_await guard(std::move(flushing));
        }

        run->record.transcriptRevision = run->transcriptRevision;
        run->record.updatedAt = m_context.services.clock->now();
        run->record.preferredOutputType = run->outputType;
        QCoro::Task<> updating = run->store->updateSession(run->record);
        co_await guard(std::move(updating));
        if (selectionMatches(*run)) s.library.selectedConversationSession = run->record;
        // The live session is matched by id, apart from the selection, so it gets the new record
        // even when the user has moved to another session.
        if (s.live.runtimeConversationSession && s.live.runtimeConversationSession->id == run->record.id)
            s.live.runtimeConversationSession = run->record;

        run->client = makeClient(run->accessToken);
        run->timezone = QTimeZone::systemTimeZone();

        QCoro::Task<std::optional<CreateOutcomeResponse>> road = chooseRoad(run, explicitlyStartNewAfterTerminal);
        response = co_await guard(std::move(road));
        // Checked inside the try, so an answer that does not fit takes the failure road.
        // remoteResponseObtained is set by then, which makes the receipt checkAgain.
        if (response) checkResponse(*run, *response);
    } catch (...) {
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    if (failure) {
        QCoro::Task<> failing = failureRoad(run, failure);
        co_await guard(std::move(failing));
        co_return;
    }
    // Neither an answer nor a failure means that actOnReceipt stopped at a blocked or terminal
    // receipt and has set the status line.
    if (!response) co_return;
    QCoro::Task<> completing = complete(run, std::move(*response));
    co_await guard(std::move(completing));
}

// Splits by what is known of an earlier request: without an unfinished output that has an id a new
// request is made, a stored receipt is followed by its disposition, and an id without a receipt
// gets one first.
QCoro::Task<std::optional<CreateOutcomeResponse>> OutcomeGeneration::chooseRoad(std::shared_ptr<Run> run,
                                                                                  bool explicitlyStartNewAfterTerminal) {
    const OwnerGuard guard = m_context.guard;
    const std::optional<ConversationSessionArtifact>& unfinished = run->unfinished;

    if (!unfinished || !unfinished->requestID) {
        QCoro::Task<PreparedCreateOutcomeRequest> preparing = prepareNewRequest(run, run->requestID);
        PreparedCreateOutcomeRequest prepared = co_await guard(std::move(preparing));
        run->request = prepared.request.value();
        QCoro::Task<CreateOutcomeResponse> attempt = durableAttempt(run, std::move(prepared), std::nullopt);
        co_return co_await guard(std::move(attempt));
    }

    if (unfinished->structuredData) {
        QCoro::Task<ValidatedPendingOutcomeGenerationReceipt> reading = validatedOutcomeRecoveryReceipt(*unfinished);
        ValidatedPendingOutcomeGenerationReceipt receipt = co_await guard(std::move(reading));
        QCoro::Task<> checking = run->processor->validateRecoveryRelationship(receipt, *unfinished, run->record, run->transcript);
        co_await guard(std::move(checking));
        // Set only after the receipt was read and checked against session and transcript. If
        // either step throws, run->receipt stays empty and failureRoad does not overwrite the
        // stored receipt with that error.
        run->receipt = std::move(receipt);
        run->request = run->receipt->request().value();
        QCoro::Task<std::optional<CreateOutcomeResponse>> acting = actOnReceipt(run, explicitlyStartNewAfterTerminal);
        co_return co_await guard(std::move(acting));
    }

    // An unfinished output without a stored receipt, failed or pending: the request may still
    // exist under its id. It gets a receipt under that same id, and the next step is a check,
    // never a request under another id.
    QCoro::Task<PreparedCreateOutcomeRequest> preparing = prepareNewRequest(run, *unfinished->requestID);
    PreparedCreateOutcomeRequest prepared = co_await guard(std::move(preparing));
    run->request = prepared.request.value();
    // The unfinished entry is passed as the one to replace. run->unfinished itself stays as it was
    // and still holds the id that recoveryGET reads.
    QCoro::Task<ValidatedPendingOutcomeGenerationReceipt> persisting = persistStep(run, std::move(prepared), unfinished);
    ValidatedPendingOutcomeGenerationReceipt receipt = co_await guard(std::move(persisting));
    run->receipt = std::move(receipt);
    QCoro::Task<std::optional<CreateOutcomeResponse>> acting = actOnReceipt(run, explicitlyStartNewAfterTerminal);
    co_return co_await guard(std::move(acting));
}

// The stored disposition decides; explicitlyStartNewAfterTerminal counts only in the terminal
// case. An empty return ends the run without a request and without the failure road.
QCoro::Task<std::optional<CreateOutcomeResponse>> OutcomeGeneration::actOnReceipt(std::shared_ptr<Run> run,
                                                                                    bool explicitlyStartNewAfterTerminal) {
    const OwnerGuard guard = m_context.guard;
    ViewModelState& s = m_context.state;
    const ValidatedPendingOutcomeGenerationReceipt receipt = *run->receipt;
    switch (receipt.value().recoveryDisposition) {
    case OutcomeGenerationRecoveryDisposition::checkAgain: {
        // Only a read is made, even if the user asked for a new output, because the earlier
        // request may have produced a result.
        QCoro::Task<CreateOutcomeResponse> checking = recoveryGET(run);
        co_return co_await guard(std::move(checking));
    }
    case OutcomeGenerationRecoveryDisposition::safeResubmitSameRequest: {
        // No new id is passed and run->requestID stays unchanged, so checkResponse accepts only an
        // answer under the stored id.
        QCoro::Task<PreparedCreateOutcomeRequest> preparing = run->processor->prepareRecoveredRequest(receipt, std::nullopt);
        PreparedCreateOutcomeRequest prepared = co_await guard(std::move(preparing));
        run->request = prepared.request.value();
        QCoro::Task<CreateOutcomeResponse> attempt = durableAttempt(run, std::move(prepared), run->unfinished);
        co_return co_await guard(std::move(attempt));
    }
    case OutcomeGenerationRecoveryDisposition::freshRequestAllowed: {
        const QUuid newID = QUuid::createUuid();
        QCoro::Task<PreparedCreateOutcomeRequest> preparing = run->processor->prepareRecoveredRequest(receipt, newID);
        PreparedCreateOutcomeRequest prepared = co_await guard(std::move(preparing));
        // The old receipt is dropped once the new request is prepared and before that one is
        // stored. If storing fails, failureRoad finds no receipt and cannot write the error onto
        // the old request. requestID must change too, or checkResponse would refuse the answer.
        run->receipt.reset();
        run->request = prepared.request.value();
        run->requestID = newID;
        QCoro::Task<CreateOutcomeResponse> attempt = durableAttempt(run, std::move(prepared), run->unfinished);
        co_return co_await guard(std::move(attempt));
    }
    case OutcomeGenerationRecoveryDisposition::blockedNoRegenerate:
        s.setStatus(StatusColor::orange,
                    outcomeGenerationRecoveryMessage().value_or(QStringLiteral("This request cannot be regenerated safely.")));
        co_return std::nullopt;
    case OutcomeGenerationRecoveryDisposition::terminal: {
        if (!explicitlyStartNewAfterTerminal) {
            s.setStatus(StatusColor::orange, outcomeGenerationRecoveryMessage().value_or(
                                                 QStringLiteral("The previous request needs an explicit new generation action.")));
            co_return std::nullopt;
        }
        const QUuid newID = QUuid::createUuid();
        // Builds from the run's current transcript, type and prompt, whereas freshRequestAllowed
        // rebuilds the request from the receipt.
        QCoro::Task<PreparedCreateOutcomeRequest> preparing = prepareNewRequest(run, newID);
        PreparedCreateOutcomeRequest prepared = co_await guard(std::move(preparing));
        run->receipt.reset();
        run->request = prepared.request.value();
        run->requestID = newID;
        QCoro::Task<CreateOutcomeResponse> attempt = durableAttempt(run, std::move(prepared), run->unfinished);
        co_return co_await guard(std::move(attempt));
    }
    }
    // The five dispositions return above; this covers any other value.
    co_return std::nullopt;
}

QCoro::Task<PreparedCreateOutcomeRequest> OutcomeGeneration::prepareNewRequest(std::shared_ptr<Run> run, QUuid requestID) {
    const std::optional<QString> prompt = run->prompt.isEmpty() ? std::nullopt : std::optional(run->prompt);
    QCoro::Task<PreparedCreateOutcomeRequest> preparing =
        run->processor->prepareNewRequest(requestID, run->record, run->transcript, run->markers, run->outputType, prompt,
                                          run->record.sourceLocale, run->timezone);
    co_return co_await std::move(preparing);
}

// Stores the receipt first and posts second. If the save throws, no POST goes out; if the process
// ends after the save, the pending entry still names the id to ask for.
QCoro::Task<CreateOutcomeResponse> OutcomeGeneration::durableAttempt(std::shared_ptr<Run> run, PreparedCreateOutcomeRequest prepared,
                                                                     std::optional<ConversationSessionArtifact> replacing) {
    const OwnerGuard guard = m_context.guard;
    // Body and id are taken out before prepared is moved into persistStep.
    const QByteArray body = prepared.encodedHTTPBody;
    const QUuid requestID = prepared.request.value().requestID;
    QCoro::Task<ValidatedPendingOutcomeGenerationReceipt> persisting = persistStep(run, std::move(prepared), std::move(replacing));
    ValidatedPendingOutcomeGenerationReceipt receipt = co_await guard(std::move(persisting));
    run->receipt = std::move(receipt);
    const std::shared_ptr<ServerAPIClient> client = run->client;
    QCoro::Task<CreateOutcomeResponse> posting =
        client->createOutcome<CreateOutcomeResponse>(body, requestID, &CreateOutcomeResponseContractCodec::decode);
    CreateOutcomeResponse response = co_await guard(std::move(posting));
    // Stays false when the POST throws, and dispositionAfter then judges by the error itself.
    run->remoteResponseObtained = true;
    co_return response;
}

QCoro::Task<CreateOutcomeResponse> OutcomeGeneration::recoveryGET(std::shared_ptr<Run> run) {
    const OwnerGuard guard = m_context.guard;
    run->request = run->receipt->request().value();
    // Set before the call, so an exception from it is judged by the policy for failed reads and
    // not as a failed POST.
    run->attemptedRecoveryGET = true;
    const std::shared_ptr<ServerAPIClient> client = run->client;
    // The dereferences rely on chooseRoad, which gets here only with an unfinished output that has
    // a request id.
    QCoro::Task<CreateOutcomeResponse> reading =
        client->getOutcome<CreateOutcomeResponse>(*run->unfinished->requestID, &CreateOutcomeResponseContractCodec::decode);
    CreateOutcomeResponse response = co_await guard(std::move(reading));
    run->remoteResponseObtained = true;
    co_return response;
}

// Stores the pending entry, with the receipt as its structured data, in place of the entries it
// supersedes. Memory follows storage: run->artifacts, the cache seed and the visible list change
// only after the save, so a throw leaves them as they were.
QCoro::Task<ValidatedPendingOutcomeGenerationReceipt> OutcomeGeneration::persistStep(std::shared_ptr<Run> run,
                                                                                    PreparedCreateOutcomeRequest prepared,
                                                                                    std::optional<ConversationSessionArtifact> replacing) {
    const OwnerGuard guard = m_context.guard;
    const CreateOutcomeRequest& request = prepared.request.value();
    if (request.source.sessionID != run->record.id) throw ServerAPIError::invalidResponse();

    const ConversationSessionArtifact pending(QUuid::createUuid(), run->record.id, request.outputType, artifactTitle(request.outputType),
                                              QString(), prepared.pendingReceiptStructuredData, request.source.transcriptRevision,
                                              request.source.sourceThroughAt, m_context.services.clock->now(),
                                              ConversationSessionArtifactStatus::pending, request.requestID);
    std::vector<ConversationSessionArtifact> artifacts{pending};
    for (const ConversationSessionArtifact& artifact : run->artifacts) {
        // Two tests are needed because a fresh request has another id than the entry it replaces.
        // With A unfinished and B new, A's entry goes by its artifact id; when A is resubmitted,
        // further entries of request A go by the request id.
        if (replacing && artifact.id == replacing->id) continue;
        if (isArtifactOfRequest(artifact, request.requestID)) continue;
        artifacts.push_back(artifact);
    }
    QCoro::Task<> saving = run->store->saveArtifacts(artifacts, run->record);
    co_await guard(std::move(saving));

    run->artifacts = artifacts;
    m_context.state.outcome.outcomeRecoveryReceiptCacheSeeds.insert_or_assign(pending.id, prepared.pendingReceipt);
    if (selectionMatches(*run)) m_context.state.library.conversationSessionArtifacts = std::move(artifacts);
    co_return prepared.pendingReceipt;
}

// Both the response and the outcome inside it must carry the run's id. Type, revision and end time
// are compared with the request sent, not with the current view state, so edits made while waiting
// do not cause a refusal.
void OutcomeGeneration::checkResponse(const Run& run, const CreateOutcomeResponse& response) {
    const auto refuse = [] { return ServerAPIError::invalidResponse(); };
    if (!run.request) throw refuse();
    if (response.requestID != run.requestID || response.outcome.requestID != run.requestID) throw refuse();
    if (response.outcome.templateID != run.request->outputType) throw refuse();
    if (!response.outcome.matchesTranscript(run.request->source.transcriptRevision, run.request->source.sourceThroughAt)) throw refuse();
}

} // namespace ombrelo
