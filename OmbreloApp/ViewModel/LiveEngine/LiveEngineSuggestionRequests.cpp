// When suggested replies are asked for, matched against what the user says and classified; the
// same for utterances that are not translated.
#include "OmbreloApp/ViewModel/LiveEngine/LiveConversationEngine.h"

#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloCore/Foundation/Json.h"

namespace ombrelo {

namespace {
// Both notices reach the user through applySuggestionFailure and differ only in what they promise
// still works. This one goes with suggestions that follow a translated job; the next one goes with
// utterances kept in a single language.
const QString kTranslationContinues = QStringLiteral("Suggested replies are temporarily unavailable. Translation continues normally.");
const QString kTranscriptionContinues = QStringLiteral("Suggested replies are temporarily unavailable. Transcription continues normally.");
} // namespace

// Only a finished utterance from the partner calls for a reply, so partial text and the local
// speaker's own words never trigger a request. While playback of a suggestion is pending, no new
// request is made either.
bool LiveConversationEngine::shouldRequestReplySuggestion(ConversationParticipant p, bool isCompleteUtterance) const {
    return p == ConversationParticipant::partner && isCompleteUtterance && state().setup.isReplySuggestionsEnabled() &&
           !state().live.isReplySuggestionPlaybackPending();
}

// Differs from shouldRequestReplySuggestion in needing suggestions to be switched off, so the two
// can never both be true for one utterance. History must be on because the outcome is an offer
// tied to a transcript entry, and handleReplySuggestionResult drops offers that have no entry.
bool LiveConversationEngine::shouldClassifyReplySuggestion(ConversationParticipant p, bool isCompleteUtterance) const {
    return p == ConversationParticipant::partner && isCompleteUtterance && !state().setup.isReplySuggestionsEnabled() &&
           state().setup.isConversationHistoryEnabled() && !state().live.isReplySuggestionPlaybackPending();
}

// Gives the suggestion that a finished local utterance should be compared with, or nullopt when no
// comparison is due. A suggestion already used is not matched a second time, and one whose
// playback is pending is left out as well.
std::optional<ReplySuggestion> LiveConversationEngine::replySuggestionToMatch(ConversationParticipant p, bool isCompleteUtterance) const {
    const LiveConversationState& live = state().live;
    if (p != ConversationParticipant::local || !isCompleteUtterance || !live.replySuggestion() || live.isReplySuggestionUsed() ||
        live.isReplySuggestionPlaybackPending())
        return std::nullopt;
    return live.replySuggestion();
}

// The comparison with the active suggestion matters because a match takes time: if another
// suggestion has become active since, it must survive a negative result for the old one. One
// already marked used also stays as it is.
void LiveConversationEngine::discardReplySuggestionIfActive(const ReplySuggestion& suggestion) {
    if (state().live.replySuggestion() == suggestion && !state().live.isReplySuggestionUsed())
        setActiveReplySuggestion(std::nullopt, false, std::nullopt);
}

// The context turn is built from the suggestion itself, with localText as the source and
// partnerText as its translation, so later requests see the reply as something the local speaker
// said. The turn and the status are recorded even if another suggestion is active by now.
void LiveConversationEngine::commitReplySuggestionUse(const ReplySuggestion& suggestion, const AppLanguage& source, const AppLanguage& target) {
    LiveConversationState& live = state().live;
    live.conversationContext = live.conversationContext.appendingStreamingSegment(
        ConversationTurn{ConversationParticipant::local, source, target, suggestion.localText, suggestion.partnerText},
        ConversationContext::streamingTurnLimit, ConversationContext::streamingTextLimit);
    // Only localText is compared here, whereas discarding compares the whole suggestion. An active
    // suggestion with different local text is not marked used.
    if (live.replySuggestion() && live.replySuggestion()->localText == suggestion.localText)
        setActiveReplySuggestion(suggestion, true, std::nullopt);
    live.isReplySuggestionPlaybackPending = false;
    state().setStatus(StatusColor::green, QStringLiteral("Suggested reply used. Listening for the next phrase."));
}

// Sorts a translation result by how its suggestion was asked for. An automatic request is either
// resolved further or applied at once; otherwise the result can only become an offer the user may
// take up by hand.
void LiveConversationEngine::handleReplySuggestionResult(const TranslationResult& result, bool wasClassified, bool wasAutomaticallyRequested,
                                                         const TranslationJob& job, const ConversationContext& context,
                                                         const std::vector<TranslationGlossaryEntry>& entries,
                                                         std::shared_ptr<TranslationService> service) {
    if (!wasClassified) return;
    if (wasAutomaticallyRequested) {
        // A pending status without its payload cannot be resolved, so it falls to the else branch
        // and is applied like a final status.
        if (result.replySuggestionStatus == ReplySuggestionStatus::pending && result.pendingReplySuggestion)
            beginPendingReplySuggestion(*result.pendingReplySuggestion, job.text, result.translatedText, job, context, entries, std::move(service));
        else
            applyReplySuggestionResult(result.replySuggestionStatus, result.replySuggestion, job.id);
        return;
    }
    const LiveConversationState& live = state().live;
    // Settings and session are read now, not as they were when the job was created. If the user
    // has since switched suggestions on, turned history off, or stopped or restarted the
    // conversation, the offer is dropped without notice.
    if (result.replySuggestionStatus != ReplySuggestionStatus::available || !result.pendingReplySuggestion ||
        result.pendingReplySuggestion->route == ReplySuggestionRoute::none || state().setup.isReplySuggestionsEnabled() ||
        !state().setup.isConversationHistoryEnabled() || !live.isRunning() || live.sessionID != job.sessionID)
        return;
    const auto& transcript = state().transcript.conversationTranscript();
    // An offer is keyed by its transcript entry, so without an entry carrying the job's id there
    // would be nothing to attach it to. An empty transcript also ends here.
    if (std::none_of(transcript.begin(), transcript.end(), [&](const ConversationTranscriptEntry& e) { return e.id() == job.id; })) return;
    // The request keeps its own copy of texts, languages, context and glossary as they stood for
    // this job, so a later use does not depend on what the conversation has become.
    registerManualReplySuggestion(ManualReplySuggestionRequest{*result.pendingReplySuggestion, job.text, result.translatedText, job.sourceLanguage,
                                                               job.targetLanguage, context, job.continuesPrevious, entries, job.id,
                                                               job.sessionID});
}

// Second stage for a translated utterance: the translation has already supplied a pending
// suggestion, and the task started here asks the service to turn it into a final one. The job's id
// serves as request id throughout, which ties the answer to its source entry.
void LiveConversationEngine::beginPendingReplySuggestion(const PendingReplySuggestion& pending, const QString& sourceText,
                                                         const QString& translatedText, const TranslationJob& job,
                                                         const ConversationContext& context,
                                                         const std::vector<TranslationGlossaryEntry>& entries,
                                                         std::shared_ptr<TranslationService> service) {
    // Must come before the ids and the loading flag are stored, so that it acts on the previous
    // request and not on the one being set up.
    cancelPendingReplySuggestion(true);
    LiveConversationState& live = state().live;
    const QUuid requestID = job.id;
    const QUuid sessionID = job.sessionID;
    m_pendingReplySuggestionRequestID = requestID;
    live.replySuggestionSourceEntryID = requestID;
    live.isReplySuggestionLoading = true;
    live.pendingReplySuggestionRoute = pending.route;
    // A new attempt makes an earlier temporary failure out of date. Notices of another kind
    // remain, since a new request does not settle them.
    if (live.replySuggestionNoticeKind == ReplySuggestionNoticeKind::temporaryFailure) {
        live.replySuggestionNotice = std::nullopt;
        live.replySuggestionNoticeKind.reset();
    }
    // The capture by value copies even the parameters passed by reference, which the coroutine
    // needs because it can outlive this call.
    m_replySuggestionTask = startEngineTask([=](LiveConversationEngine& engine, CancellationToken token) -> QCoro::Task<> {
        const OwnerGuard guard = engine.m_context.guard;
        std::exception_ptr failure;
        // After the try block exactly one of resolution and failure is set, so the else branch
        // below always has an exception to report.
        std::optional<ReplySuggestionResolution> resolution;
        try {
            // Intent and tone are read from the draft when the task runs, not taken from the job.
            QCoro::Task<ReplySuggestionResolution> resolving = service->resolveReplySuggestion(
                pending, sourceText, translatedText, job.sourceLanguage, job.targetLanguage, context, job.continuesPrevious,
                engine.state().draft.replySuggestionIntent(), engine.state().draft.replySuggestionTone(), entries, requestID, token);
            resolution = co_await guard(std::move(resolving));
        } catch (...) {
            // Has to come first in the handler: if the owner is gone, the exception leaves the
            // coroutine here, before any later line uses engine.
            rethrowIfOwnerGone();
            failure = std::current_exception();
        }
        // The wait may have ended after a cancellation, a newer request or a new session, so the
        // answer and the failure alike are shown only if this request is still wanted.
        if (engine.isSuggestionAnswerWanted(token, requestID, sessionID)) {
            if (resolution) engine.applyReplySuggestionResult(resolution->status, resolution->suggestion, requestID);
            else engine.applySuggestionFailure(failure, kTranslationContinues);
        }
        // Runs for applied, failed and unwanted answers alike. The id is passed along because
        // another request may be the current one by now.
        engine.finishSuggestionRequest(requestID);
    });
    announceSuggestionCapabilities();
}

// Stores an offer and keeps the number of offers within manualReplySuggestionLimit. The request
// map, the order list and the set of ids in the live state must name the same entries, so each
// change here is made to all three.
void LiveConversationEngine::registerManualReplySuggestion(ManualReplySuggestionRequest request) {
    // Copied out first, because request is moved from on the next line.
    const QUuid id = request.requestID;
    m_manualReplySuggestionRequests.insert(id, std::move(request));
    // Registering an id again replaces its request but keeps its old place in the order, so it
    // does not become newer for eviction.
    if (std::find(m_manualReplySuggestionEntryOrder.begin(), m_manualReplySuggestionEntryOrder.end(), id) ==
        m_manualReplySuggestionEntryOrder.end())
        m_manualReplySuggestionEntryOrder.push_back(id);
    QSet<QUuid> offered = state().live.manualReplySuggestionEntryIDs();
    offered.insert(id);
    // Evicts from the front, oldest first. If the limit were 3 and the order A, B, C, adding D
    // would make four, and A would be removed from all three collections.
    while (m_manualReplySuggestionEntryOrder.size() > static_cast<std::size_t>(manualReplySuggestionLimit)) {
        const QUuid oldest = m_manualReplySuggestionEntryOrder.front();
        m_manualReplySuggestionEntryOrder.erase(m_manualReplySuggestionEntryOrder.begin());
        m_manualReplySuggestionRequests.remove(oldest);
        offered.remove(oldest);
    }
    // Written back once, after eviction, so the state never shows more offers than the limit
    // allows.
    state().live.manualReplySuggestionEntryIDs = offered;
}

// Asks the service whether a local utterance is the suggested reply being spoken. If so, the
// suggestion is marked used; if not, the utterance is committed as ordinary speech.
void LiveConversationEngine::beginMonolingualReplySuggestionMatch(MonolingualUtterance utterance, ReplySuggestion suggestion,
                                                                  bool defersBacklogCheck, std::shared_ptr<TranslationService> service) {
    const QUuid matchID = QUuid::createUuid();
    state().setStatus(StatusColor::blue, QStringLiteral("Checking whether the suggested reply was used..."));
    // Set before the task starts, because the task relies on it afterwards to tell whether the
    // utterance is still its own to commit.
    m_pendingMatchUtterance = utterance;
    m_replySuggestionMatchTask = startEngineTask([=](LiveConversationEngine& engine, CancellationToken token) -> QCoro::Task<> {
        const OwnerGuard guard = engine.m_context.guard;
        // Stays false when the service call fails, so a failed check is treated as no match and
        // the utterance is still committed.
        bool used = false;
        try {
            QCoro::Task<bool> matching = service->matchesReplySuggestion(utterance.text, suggestion.localText, utterance.language, matchID, token);
            used = co_await guard(std::move(matching));
        } catch (...) {
            rethrowIfOwnerGone();
            if (engine.debugLogging())
                PlaybackDiagnostics::event(PlaybackDiagnostics::Level::defaultLevel, QStringLiteral("reply_suggestion_match_unavailable"),
                                           {{QStringLiteral("trace"), Json::uuidString(utterance.traceID)}});
        }
        // A stop or a session error that cut the match short has already kept the utterance.
        if (!engine.m_pendingMatchUtterance || engine.m_pendingMatchUtterance->traceID != utterance.traceID) co_return;
        // Takes the utterance over before committing it, so that no other path finds it here and
        // keeps it a second time.
        engine.m_pendingMatchUtterance.reset();
        LiveConversationState& live = engine.state().live;
        if (!token.isCancelled() && live.isRunning() && live.sessionID == utterance.sessionID) {
            if (used) {
                // Source and target are the same language as nothing is translated. The context
                // gets the suggestion's wording, while the transcript entry below keeps what was
                // actually said.
                engine.commitReplySuggestionUse(suggestion, utterance.language, utterance.language);
                // The utterance keeps its place in the transcript.
                if (engine.state().setup.isConversationHistoryEnabled())
                    engine.m_deps.core->appendConversationTranscriptEntry(ConversationTranscriptEntry(
                        utterance.traceID, participant(utterance.direction), std::nullopt, engine.wallTime(utterance.timeRange.startedAt),
                        engine.wallTime(utterance.timeRange.endedAt), utterance.language, utterance.text, std::nullopt, std::nullopt,
                        utterance.language, QString(), ConversationTranscriptTranslationStatus::completed, false));
                if (engine.debugLogging()) ++engine.direction(utterance.direction).diagnostics.committed;
            } else {
                engine.discardReplySuggestionIfActive(suggestion);
                engine.commitWithoutTranslation(utterance);
                // Replaces the "Checking" status set at the start; on a match,
                // commitReplySuggestionUse has already done so.
                engine.updateIdleStatus();
            }
            if (!defersBacklogCheck) engine.beginFinishingBacklogIfNeeded();
        }
        // Cleared before the two calls below, so that they no longer find a match in progress.
        engine.m_replySuggestionMatchTask.reset();
        engine.announceSuggestionCapabilities();
        engine.finishBacklogIfReady();
    });
    announceSuggestionCapabilities();
}

// Gets a suggestion for an untranslated utterance in up to two service calls: the first may answer
// outright or return a pending suggestion, which the second resolves. The utterance's traceID
// plays the part that the job id has for translated speech.
void LiveConversationEngine::beginMonolingualReplySuggestion(MonolingualUtterance utterance, ConversationContext context,
                                                             std::vector<TranslationGlossaryEntry> entries,
                                                             std::shared_ptr<TranslationService> service) {
    cancelPendingReplySuggestion(true);
    LiveConversationState& live = state().live;
    const QUuid requestID = utterance.traceID;
    m_pendingReplySuggestionRequestID = requestID;
    live.replySuggestionSourceEntryID = requestID;
    live.isReplySuggestionLoading = true;
    // The route is unknown until the first call answers, so any earlier value is cleared here and
    // the new one is filled in by the task.
    live.pendingReplySuggestionRoute = std::nullopt;
    if (live.replySuggestionNoticeKind == ReplySuggestionNoticeKind::temporaryFailure) {
        live.replySuggestionNotice = std::nullopt;
        live.replySuggestionNoticeKind.reset();
    }
    m_replySuggestionTask = startEngineTask([=](LiveConversationEngine& engine, CancellationToken token) -> QCoro::Task<> {
        const OwnerGuard guard = engine.m_context.guard;
        const ReplySuggestionIntent intent = engine.state().draft.replySuggestionIntent();
        const ReplySuggestionTone tone = engine.state().draft.replySuggestionTone();
        std::exception_ptr failure;
        std::optional<ReplySuggestionInitiation> initiation;
        try {
            QCoro::Task<ReplySuggestionInitiation> asking = service->requestReplySuggestion(
                utterance.text, utterance.language, context, utterance.continuesPrevious, false, intent, tone, entries, requestID, token);
            initiation = co_await guard(std::move(asking));
        } catch (...) {
            rethrowIfOwnerGone();
            failure = std::current_exception();
        }
        if (initiation && engine.isSuggestionAnswerWanted(token, requestID, utterance.sessionID)) {
            if (initiation->status == ReplySuggestionStatus::pending && initiation->pending) {
                engine.state().live.pendingReplySuggestionRoute = initiation->pending->route;
                std::optional<ReplySuggestionResolution> resolution;
                try {
                    // The utterance text stands in for both source and translation, and its
                    // language for both sides. Intent and tone are read afresh, so a change made
                    // during the first call counts for this one.
                    QCoro::Task<ReplySuggestionResolution> resolving = service->resolveReplySuggestion(
                        *initiation->pending, utterance.text, utterance.text, utterance.language, utterance.language, context,
                        utterance.continuesPrevious, engine.state().draft.replySuggestionIntent(), engine.state().draft.replySuggestionTone(),
                        entries, requestID, token);
                    resolution = co_await guard(std::move(resolving));
                } catch (...) {
                    rethrowIfOwnerGone();
                    failure = std::current_exception();
                }
                // Checked a second time because the second wait gave the session or the request
                // another chance to change.
                if (engine.isSuggestionAnswerWanted(token, requestID, utterance.sessionID)) {
                    if (resolution) engine.applyReplySuggestionResult(resolution->status, resolution->suggestion, requestID);
                    else engine.applySuggestionFailure(failure, kTranscriptionContinues);
                }
            } else {
                // Reached when the first call gave a final status, or a pending one without
                // anything to resolve.
                engine.applyReplySuggestionResult(initiation->status, initiation->suggestion, requestID);
            }
        } else if (failure && engine.isSuggestionAnswerWanted(token, requestID, utterance.sessionID)) {
            engine.applySuggestionFailure(failure, kTranscriptionContinues);
        }
        engine.finishSuggestionRequest(requestID);
    });
    announceSuggestionCapabilities();
}

// Finds out in the background whether a reply could be offered for an utterance while automatic
// suggestions are off. It leaves the loading flag and the pending request alone, and several such
// tasks can run side by side, keyed by traceID.
void LiveConversationEngine::beginMonolingualManualSuggestionClassification(MonolingualUtterance utterance, ConversationContext context,
                                                                            std::vector<TranslationGlossaryEntry> entries,
                                                                            std::shared_ptr<TranslationService> service) {
    const QUuid requestID = utterance.traceID;
    // A repeat of a running request, or one beyond classificationTaskLimit, is dropped rather than
    // queued, so that utterance gets no offer from this call.
    if (m_manualReplySuggestionClassificationTasks.contains(requestID) ||
        m_manualReplySuggestionClassificationTasks.size() >= classificationTaskLimit)
        return;
    auto task = startEngineTask([=](LiveConversationEngine& engine, CancellationToken token) -> QCoro::Task<> {
        const OwnerGuard guard = engine.m_context.guard;
        std::exception_ptr failure;
        std::optional<ReplySuggestionInitiation> initiation;
        try {
            QCoro::Task<ReplySuggestionInitiation> asking = service->requestReplySuggestion(
                utterance.text, utterance.language, context, utterance.continuesPrevious, true, engine.state().draft.replySuggestionIntent(),
                engine.state().draft.replySuggestionTone(), entries, requestID, token);
            initiation = co_await guard(std::move(asking));
        } catch (...) {
            rethrowIfOwnerGone();
            failure = std::current_exception();
        }
        const ViewModelState& s = engine.state();
        if (initiation) {
            const auto& transcript = s.transcript.conversationTranscript();
            // The entry may be absent by the time the answer arrives, and an offer needs one to
            // belong to.
            const bool hasEntry = std::any_of(transcript.begin(), transcript.end(), [&](const auto& e) { return e.id() == requestID; });
            if (!token.isCancelled() && s.live.isRunning() && !s.setup.isReplySuggestionsEnabled() && s.setup.isConversationHistoryEnabled() &&
                s.live.sessionID == utterance.sessionID && initiation->status == ReplySuggestionStatus::available && initiation->pending &&
                initiation->pending->route != ReplySuggestionRoute::none && hasEntry)
                engine.registerManualReplySuggestion(ManualReplySuggestionRequest{*initiation->pending, utterance.text, utterance.text,
                                                                                  utterance.language, utterance.language, context,
                                                                                  utterance.continuesPrevious, entries, requestID,
                                                                                  utterance.sessionID});
        } else if (!engine.handleAIServiceRestrictionIfNeeded(failure) && engine.debugLogging()) {
            // The restriction check in the condition above runs even with debug logging off, as it
            // stands to the left of the &&. Only this event depends on logging, and other failures
            // are not shown to the user because nobody asked for this request.
            PlaybackDiagnostics::event(PlaybackDiagnostics::Level::defaultLevel,
                                       QStringLiteral("manual_reply_suggestion_classification_unavailable"),
                                       {{QStringLiteral("trace"), Json::uuidString(requestID)}});
        }
        // Frees a place under classificationTaskLimit whatever the outcome was.
        engine.m_manualReplySuggestionClassificationTasks.remove(requestID);
    });
    m_manualReplySuggestionClassificationTasks.insert(requestID, task);
}

} // namespace ombrelo
