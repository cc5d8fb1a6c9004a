// Suggested replies: the shown suggestion and its request slot, manual requests, speaking a
// suggestion to the partner, and the answers of the backend.
#include "OmbreloApp/ViewModel/LiveEngine/LiveConversationEngine.h"

#include "OmbreloCore/Foundation/AppError.h"

namespace ombrelo {

// A manual request is open only while automatic suggestions are switched off. A set
// m_replySuggestionTask counts as a request in flight, so a second one is refused until that
// handle is dropped.
bool LiveConversationEngine::canRequestManualReplySuggestion() const {
    const ViewModelState& s = state();
    return s.live.isRunning() && !s.setup.isReplySuggestionsEnabled() && !s.routing.isBusy() && !s.routing.isConversationModeSwitching() &&
           !s.live.isReplySuggestionPlaybackPending() && !m_replySuggestionTask;
}

// The closing has_value() test is what lets speakReplySuggestion dereference the suggestion
// without a check of its own. A match still running or a playback already pending also refuses, so
// a quick second call can't queue the same words twice.
bool LiveConversationEngine::canSpeakReplySuggestion() const {
    const ViewModelState& s = state();
    return s.live.isRunning() && effectiveSessionMode() == ConversationSessionMode::translatedVoice && !s.routing.isOutgoingMuted() &&
           !s.routing.isBusy() && !s.routing.isConversationModeSwitching() && !m_replySuggestionMatchTask &&
           !s.live.isReplySuggestionPlaybackPending() && !s.live.isReplySuggestionUsed() && !m_local.isPlaybackPaused &&
           s.live.replySuggestion().has_value();
}

void LiveConversationEngine::speakReplySuggestion() {
    if (!canSpeakReplySuggestion()) return;
    const ReplySuggestion suggestion = *state().live.replySuggestion();
    LiveConversationState& live = state().live;
    const SpeechTimePoint now = m_context.services.clock->monotonicNow();
    // This job goes straight to playback, past the translation queue, so its fields are filled by
    // hand: text holds the user's wording, while the partner hears partnerText from the
    // PlaybackJob. No speech was recorded for it, so the time range starts and ends at the same
    // moment.
    TranslationJob job;
    job.id = QUuid::createUuid();
    job.text = suggestion.localText;
    job.sourceLanguage = state().setup.sourceLanguage();
    job.targetLanguage = state().setup.targetLanguage();
    job.timeRange = SpeechSegmentTimeRange(now, now);
    job.direction = TranslationDirection::localToPartner;
    job.sessionID = live.sessionID;
    job.sessionMode = effectiveSessionMode();
    job.modeRevision = live.activeSessionModeRevision;
    job.isCompleteUtterance = true;
    // From here both canSpeakReplySuggestion and canRequestManualReplySuggestion answer false. It
    // is set before the enqueue so that playback starts with the flag already in place.
    live.isReplySuggestionPlaybackPending = true;
    enqueuePlayback(PlaybackJob{suggestion.partnerText, job, PlaybackKind::replySuggestion}, TranslationDirection::localToPartner);
    processPlaybackIfNeeded(TranslationDirection::localToPartner, live.sessionID);
}

// Each stored request can be used once: it is taken out of the map, so a repeated call for the
// same entry finds nothing and returns, as does an ID that had no request.
void LiveConversationEngine::requestReplySuggestion(const QUuid& entryID) {
    if (!canRequestManualReplySuggestion()) return;
    const auto found = m_manualReplySuggestionRequests.constFind(entryID);
    if (found == m_manualReplySuggestionRequests.constEnd()) return;
    // Copied first, because the erase invalidates the iterator and the coroutine below still needs
    // the request.
    const ManualReplySuggestionRequest request = *found;
    m_manualReplySuggestionRequests.erase(found);
    const std::shared_ptr<TranslationService> service = state().live.translationService;
    if (!service) return;
    LiveConversationState& live = state().live;
    QSet<QUuid> offered = live.manualReplySuggestionEntryIDs();
    offered.remove(entryID);
    live.manualReplySuggestionEntryIDs = offered;
    std::erase(m_manualReplySuggestionEntryOrder, entryID);
    // Has to run before the slot is filled below: it resets the request ID, the loading flag and
    // the route, and with true it also clears the shown suggestion and its source entry.
    cancelPendingReplySuggestion(true);
    m_pendingReplySuggestionRequestID = request.requestID;
    live.replySuggestionSourceEntryID = entryID;
    live.isReplySuggestionLoading = true;
    live.pendingReplySuggestionRoute = request.pending.route;
    // Read now and captured by value, so a later change to the draft doesn't reach a request
    // already under way.
    const ReplySuggestionIntent intent = state().draft.replySuggestionIntent();
    const ReplySuggestionTone tone = state().draft.replySuggestionTone();
    m_replySuggestionTask = startEngineTask([request, entryID, intent, tone, service](LiveConversationEngine& engine,
                                                                                       CancellationToken token) -> QCoro::Task<> {
        const OwnerGuard guard = engine.m_context.guard;
        std::exception_ptr failure;
        std::optional<ReplySuggestionResolution> resolution;
        try {
            QCoro::Task<ReplySuggestionResolution> resolving = service->resolveReplySuggestion(
                request.pending, request.sourceText, request.translatedText, request.sourceLanguage, request.targetLanguage,
                request.context, request.continuesPrevious, intent, tone, request.glossary, request.requestID, token);
            resolution = co_await guard(std::move(resolving));
        } catch (...) {
            // Comes first in the handler: engine is a plain reference used further down, so an
            // exception that means the owner has gone must leave the coroutine here instead of
            // being stored as a service failure.
            rethrowIfOwnerGone();
            failure = std::current_exception();
        }
        // The wait may have outlasted the session or the request's hold on the slot. A late answer
        // or error then changes neither the suggestion nor the status line.
        if (engine.isSuggestionAnswerWanted(token, request.requestID, request.sessionID)) {
            if (resolution) {
                engine.applyReplySuggestionResult(resolution->status, resolution->suggestion, entryID);
            } else if (!engine.handleAIServiceRestrictionIfNeeded(failure)) {
                engine.setActiveReplySuggestion(std::nullopt, false, std::nullopt);
                engine.state().setStatus(StatusColor::orange,
                                         QStringLiteral("The suggested reply could not be prepared. Try a newer partner message."));
            }
        }
        // Also reached for unwanted answers. It compares the request ID itself, so a superseded
        // request can't empty the slot of its successor.
        engine.finishSuggestionRequest(request.requestID);
    });
    announceSuggestionCapabilities();
}

// Keeps three fields in step: without a suggestion the used flag is false and the source entry is
// cleared, whatever was passed. With a suggestion but no sourceEntryID, the source already
// recorded stays.
void LiveConversationEngine::setActiveReplySuggestion(std::optional<ReplySuggestion> suggestion, bool isUsed,
                                                      std::optional<QUuid> sourceEntryID) {
    LiveConversationState& live = state().live;
    const bool present = suggestion.has_value();
    live.replySuggestion = std::move(suggestion);
    live.isReplySuggestionUsed = present && isUsed;
    if (!present) live.replySuggestionSourceEntryID = std::nullopt;
    else if (sourceEntryID) live.replySuggestionSourceEntryID = sourceEntryID;
    updateLocalReplySuggestionCapturePolicy();
}

// While an unused suggestion is shown, the recognizer gets false in place of the fast response
// setting and keeps the final segment of a completed utterance. With the setting on, the policy
// value goes from true to false when a suggestion appears, and back to true once it is used or
// cleared. Original audio mode leaves the recognizer as it was.
void LiveConversationEngine::updateLocalReplySuggestionCapturePolicy() {
    if (effectiveSessionMode() == ConversationSessionMode::originalAudioWithTranscript) return;
    const bool awaiting = state().live.replySuggestion().has_value() && !state().live.isReplySuggestionUsed();
    const auto policy = SpeechRecognitionCommitPolicy::translatedVoice(awaiting ? false : state().setup.isFastTranslationResponseEnabled());
    m_deps.localRecognizer->setCommitPolicy(policy);
    m_deps.localRecognizer->setPreservesFinalSegmentForCompletedUtterance(awaiting);
}

// With clearSuggestion false only the request is dropped, and a suggestion already on show stays.
// Resetting the request ID makes isSuggestionAnswerWanted reject an answer that still arrives.
void LiveConversationEngine::cancelPendingReplySuggestion(bool clearSuggestion) {
    if (m_replySuggestionTask) m_replySuggestionTask->cancel();
    m_replySuggestionTask.reset();
    announceSuggestionCapabilities();
    m_pendingReplySuggestionRequestID.reset();
    LiveConversationState& live = state().live;
    live.isReplySuggestionLoading = false;
    live.pendingReplySuggestionRoute = std::nullopt;
    if (!live.replySuggestion()) live.replySuggestionSourceEntryID = std::nullopt;
    if (clearSuggestion) setActiveReplySuggestion(std::nullopt, false, std::nullopt);
}

// The tasks are cancelled before their handles go, and the requests, their order and the offered
// IDs are emptied together, so no entry stays on offer without a request behind it.
void LiveConversationEngine::clearManualReplySuggestionActions() {
    for (const auto& task : std::as_const(m_manualReplySuggestionClassificationTasks)) task->cancel();
    m_manualReplySuggestionClassificationTasks.clear();
    m_manualReplySuggestionRequests.clear();
    m_manualReplySuggestionEntryOrder.clear();
    state().live.manualReplySuggestionEntryIDs = QSet<QUuid>();
}

void LiveConversationEngine::applyReplySuggestionsEnabled(bool enabled) {
    ConversationSetupState& setup = state().setup;
    setup.isReplySuggestionsEnabled = enabled;
    m_context.services.optionStorage->saveReplySuggestionsEnabled(enabled);
    // Conversation history needs the preserved segment too: switching suggestions off while
    // history is on still passes true.
    m_deps.partnerRecognizer->setPreservesFinalSegmentForCompletedUtterance(setup.isReplySuggestionsEnabled() ||
                                                                          setup.isConversationHistoryEnabled());
}

// Only generated together with an actual suggestion counts as success. An empty status, or
// generated without a suggestion, falls through to the temporary failure notice at the end.
void LiveConversationEngine::applyReplySuggestionResult(std::optional<ReplySuggestionStatus> status, std::optional<ReplySuggestion> suggestion,
                                                        std::optional<QUuid> sourceEntryID) {
    LiveConversationState& live = state().live;
    if (status == ReplySuggestionStatus::generated && suggestion) {
        setActiveReplySuggestion(std::move(suggestion), false, sourceEntryID);
        live.replySuggestionNotice = std::nullopt;
        live.replySuggestionNoticeKind.reset();
        return;
    }
    setActiveReplySuggestion(std::nullopt, false, std::nullopt);
    if (status == ReplySuggestionStatus::notNeeded) {
        // notNeeded shows that the service answered, so an earlier temporary failure notice is
        // withdrawn. A notice of another kind stays.
        if (live.replySuggestionNoticeKind == ReplySuggestionNoticeKind::temporaryFailure) {
            live.replySuggestionNotice = std::nullopt;
            live.replySuggestionNoticeKind.reset();
        }
        return;
    }
    live.replySuggestionNotice = QStringLiteral("Suggested replies are temporarily unavailable. Translation continues normally.");
    live.replySuggestionNoticeKind = ReplySuggestionNoticeKind::temporaryFailure;
}

bool LiveConversationEngine::isSuggestionAnswerWanted(const CancellationToken& token, const QUuid& requestID, const QUuid& sessionID) const {
    return !token.isCancelled() && state().live.isRunning() && state().live.sessionID == sessionID &&
           m_pendingReplySuggestionRequestID == requestID;
}

void LiveConversationEngine::applySuggestionFailure(std::exception_ptr error, const QString& message) {
    if (handleAIServiceRestrictionIfNeeded(error)) return;
    setActiveReplySuggestion(std::nullopt, false, std::nullopt);
    state().live.replySuggestionNotice = message;
    state().live.replySuggestionNoticeKind = ReplySuggestionNoticeKind::temporaryFailure;
}

void LiveConversationEngine::finishSuggestionRequest(const QUuid& requestID) {
    if (m_pendingReplySuggestionRequestID != requestID) return;
    m_pendingReplySuggestionRequestID.reset();
    // Dropped before the announcement, since canRequestManualReplySuggestion is false for as long
    // as this handle is set.
    m_replySuggestionTask.reset();
    announceSuggestionCapabilities();
    state().live.isReplySuggestionLoading = false;
    state().live.pendingReplySuggestionRoute = std::nullopt;
}

} // namespace ombrelo
