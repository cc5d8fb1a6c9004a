// One translation worker per direction: the queue's head is translated (or matched against the
// shown suggested reply), checked against the running session and only then committed.
#include "OmbreloApp/ViewModel/LiveEngine/LiveConversationEngine.h"

#include "OmbreloApp/ViewModel/Lifecycle/ReportContexts.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo {

namespace {

// Equal modes aren't enough, the revisions must match as well: a job stamped with revision 3 stays
// silent under active revision 5, even when both modes are translatedVoice.
bool shouldPlayTranslatedVoice(ConversationSessionMode jobMode, std::uint64_t jobRevision, ConversationSessionMode activeMode,
                               std::uint64_t activeRevision) {
    return jobMode == ConversationSessionMode::translatedVoice && activeMode == ConversationSessionMode::translatedVoice &&
           jobRevision == activeRevision;
}

// An exception_ptr can't be inspected directly, so it is rethrown and caught by type. A null
// pointer and any exception other than AppError both give "unknown" with code 0.
std::pair<QString, qint64> errorIdentity(std::exception_ptr error) {
    try {
        // The test is required: rethrowing a null exception_ptr is undefined behaviour.
        if (error) std::rethrow_exception(error);
    } catch (const AppError& appError) {
        return {appError.domain(), appError.code()};
    } catch (...) {
    }
    return {QStringLiteral("unknown"), 0};
}

} // namespace

// One phrase on its way through the translation service, and what its worker loop runs with.
struct LiveConversationEngine::TranslationRequest {
    TranslationDirection d = TranslationDirection::localToPartner;
    QUuid runSessionID;
    CancellationToken token;
    std::shared_ptr<TranslationService> service;
    TranslationJob job;
    // Set only while debug logging is on and read only for the logged durations; otherwise it
    // stays 0.
    double startedAt = 0;
    ConversationContext context;
    ConversationParticipant who{};
    // This and classify are decided once when the request begins and reused at commit, so the
    // answer is handled according to what was asked for, even if a setting changed during the
    // wait.
    bool suggestReply = false;
    bool classify = false;
    std::vector<TranslationGlossaryEntry> entries;
    bool forVoicePlayback = false;
};

// Works through one direction's queue a phrase at a time. The session ID and the token are taken
// by value, as the coroutine outlives its caller's arguments, and they tie the worker to the
// session it was started for.
QCoro::Task<> LiveConversationEngine::processTranslationQueue(TranslationDirection d, QUuid runSessionID, CancellationToken token) {
    const OwnerGuard guard = m_context.guard;
    const std::shared_ptr<TranslationService> service = state().live.translationService;
    if (!service) {
        showError(QStringLiteral("Translation service is not ready."));
        leaveLoop(d, runSessionID, true);
        co_return;
    }

    // Checked again before each phrase, so a stop, a cancellation, a new session or a mute takes
    // effect between two phrases. Every way out of the loop leads to leaveLoop.
    while (translationLoopHolds(d, runSessionID, token)) {
        const TranslationJob* head = nextJob(d);
        if (!head) break;
        // The head is only looked at here and leaves the queue at commit. translateQueueHead takes
        // its own copy, so head may dangle during the wait without harm; the next pass fetches it
        // anew.
        QCoro::Task<bool> translating = translateQueueHead(*head, d, runSessionID, token, service);
        if (!co_await guard(std::move(translating))) break;
    }
    leaveLoop(d, runSessionID, true);
}

// Muting the outgoing side ends only the localToPartner worker, and partner speech goes on being
// translated.
bool LiveConversationEngine::translationLoopHolds(TranslationDirection d, const QUuid& runSessionID, const CancellationToken& token) const {
    const LiveConversationState& live = state().live;
    return live.isRunning() && !token.isCancelled() && live.sessionID == runSessionID &&
           !(d == TranslationDirection::localToPartner && state().routing.isOutgoingMuted());
}

// Asked after a wait, before results are applied. Beyond the loop's conditions, the job itself
// must carry the current session ID.
bool LiveConversationEngine::isFreshTranslation(const TranslationRequest& request) const {
    return translationLoopHolds(request.d, request.runSessionID, request.token) && request.job.sessionID == state().live.sessionID;
}

// One job from the queue's head to its commit. False when the worker stops (the job then left
// for the next worker, failed or discarded).
QCoro::Task<bool> LiveConversationEngine::translateQueueHead(TranslationJob job, TranslationDirection d, QUuid runSessionID,
                                                             CancellationToken token, std::shared_ptr<TranslationService> service) {
    const OwnerGuard guard = m_context.guard;
    // Lives in this coroutine's frame until the phrase is done, which is why matchSuggestedReply
    // can hold a reference to it across its own wait.
    const TranslationRequest request = beginTranslationRequest(std::move(job), d, runSessionID, token, std::move(service));

    // Of the three outcomes, only notUsed falls through to the ordinary translation below.
    // stopsWorker ends the loop, and committed moves on to the next phrase without a translation
    // request.
    if (request.job.suggestionToMatch) {
        QCoro::Task<SuggestedReplyMatch> matching = matchSuggestedReply(request);
        const SuggestedReplyMatch match = co_await guard(std::move(matching));
        if (match == SuggestedReplyMatch::stopsWorker) co_return false;
        if (match == SuggestedReplyMatch::committed) co_return true;
    }

    const ReplySuggestionIntent intent = state().draft.replySuggestionIntent();
    const ReplySuggestionTone tone = state().draft.replySuggestionTone();
    std::exception_ptr failure;
    std::optional<TranslationResult> result;
    try {
        QCoro::Task<TranslationResult> translating = request.service->translate(
            request.job.text, request.job.sourceLanguage, request.job.targetLanguage, request.context, request.job.continuesPrevious,
            request.forVoicePlayback, state().setup.isContextualTranscriptCorrectionEnabled(), request.suggestReply, request.classify, intent,
            tone, request.entries, request.job.id, request.token);
        result = co_await guard(std::move(translating));
    } catch (...) {
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }

    if (failure) {
        handleTranslationFailure(request, failure);
        co_return false;
    }
    // result is set whenever failure is empty, because the try block either assigns it or throws,
    // so the dereference holds.
    co_return commitTranslation(request, *result);
}

// The job taken on: the status line, the request's context and glossary, and its start logged.
LiveConversationEngine::TranslationRequest LiveConversationEngine::beginTranslationRequest(TranslationJob job, TranslationDirection d,
                                                                                          const QUuid& runSessionID, const CancellationToken& token,
                                                                                          std::shared_ptr<TranslationService> service) {
    LiveConversationState& live = state().live;
    TranslationRequest request;
    request.d = d;
    request.runSessionID = runSessionID;
    request.token = token;
    request.service = std::move(service);
    request.job = std::move(job);
    refreshQueuedPhraseCount();
    const qint64 queued = live.queuedPhraseCount();
    // One phrase selects the singular text; any other count goes through the placeholder, so 3
    // reads "Translating. 3 phrases queued."
    state().setStatus(StatusColor::blue, queued == 1 ? QStringLiteral("Translating. 1 phrase queued.")
                                                     : QStringLiteral("Translating. %1 phrases queued.").arg(queued));

    // Marks the phrase as in flight. The failure and commit paths take the ID out again, while a
    // notUsed match leaves it in, because the same job then goes on to translation. A new return
    // path after this point has to remove it too.
    m_activeRequestIDs.insert(request.job.id);
    if (debugLogging()) {
        ++direction(d).diagnostics.requestStarted;
        request.startedAt = PlaybackDiagnostics::uptime();
    }
    // Taken before this phrase is added to the conversation, so it holds earlier turns only. The
    // suggestion handling after the commit receives this same snapshot.
    request.context = requestContext();
    request.who = participant(d);
    request.suggestReply = shouldRequestReplySuggestion(request.who, request.job.isCompleteUtterance);
    request.classify = shouldClassifyReplySuggestion(request.who, request.job.isCompleteUtterance);
    // A phrase that asks for a new suggestion ends the pending request and removes the shown
    // suggestion at once, before its own answer is known. A phrase that is only classified leaves
    // both alone.
    if (request.suggestReply) cancelPendingReplySuggestion(true);
    request.entries = glossary(request.job.text, request.job.sourceLanguage, request.job.targetLanguage);
    // Follows the mode stored in the job, not the active one. Whether the result is really played
    // is decided again at commit.
    request.forVoicePlayback = request.job.sessionMode == ConversationSessionMode::translatedVoice;
    if (debugLogging())
        PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, QStringLiteral("translation_request_started"),
                                   {{QStringLiteral("trace"), Json::uuidString(request.job.id)},
                                    {QStringLiteral("direction"), logName(d)},
                                    {QStringLiteral("continues_previous"), request.job.continuesPrevious},
                                    {QStringLiteral("for_voice_playback"), request.forVoicePlayback},
                                    {QStringLiteral("correct_transcript_with_context"),
                                     state().setup.isContextualTranscriptCorrectionEnabled()},
                                    {QStringLiteral("source_character_count"), Text::graphemeCount(request.job.text)},
                                    {QStringLiteral("context_turn_count"), static_cast<qint64>(request.context.recentTurns().size())},
                                    {QStringLiteral("glossary_entry_count"), static_cast<qint64>(request.entries.size())},
                                    {QStringLiteral("queue_depth"), live.queuedPhraseCount()},
                                    {QStringLiteral("active_request_count"), m_activeRequestIDs.size()},
                                    {QStringLiteral("session_mode"), toWire(effectiveSessionMode())}});
    return request;
}

// Whether the user said the shown suggested reply; when so, its words are committed instead of a
// translation. Else the suggestion is dropped and the phrase goes on to be translated.
QCoro::Task<LiveConversationEngine::SuggestedReplyMatch> LiveConversationEngine::matchSuggestedReply(const TranslationRequest& request) {
    const OwnerGuard guard = m_context.guard;
    LiveConversationState& live = state().live;
    const TranslationDirection d = request.d;
    const TranslationJob& job = request.job;
    // Copied from the job, so the suggestion compared is the one attached when the phrase was
    // queued, even if another is on show by now.
    const ReplySuggestion suggestion = *job.suggestionToMatch;
    std::exception_ptr failure;
    bool used = false;
    try {
        // The match gets an ID of its own. job.id is kept for the translation request that follows
        // when the suggestion wasn't used.
        QCoro::Task<bool> matching =
            request.service->matchesReplySuggestion(job.text, suggestion.localText, job.sourceLanguage, QUuid::createUuid(), request.token);
        used = co_await guard(std::move(matching));
    } catch (...) {
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    // A failed match doesn't fail the phrase. Unless a service restriction was handled or the
    // session moved on, it counts as notUsed and the phrase is translated normally. The
    // restriction is checked first, since translating would use the same service.
    if (failure) {
        if (handleAIServiceRestrictionIfNeeded(failure)) {
            m_activeRequestIDs.remove(job.id);
            co_return SuggestedReplyMatch::stopsWorker;
        }
        if (debugLogging())
            PlaybackDiagnostics::event(PlaybackDiagnostics::Level::defaultLevel, QStringLiteral("reply_suggestion_match_unavailable"),
                                       {{QStringLiteral("trace"), Json::uuidString(job.id)}});
        if (!isFreshTranslation(request)) {
            m_activeRequestIDs.remove(job.id);
            co_return SuggestedReplyMatch::stopsWorker;
        }
        discardReplySuggestionIfActive(suggestion);
        co_return SuggestedReplyMatch::notUsed;
    }
    // A positive answer counts only while session, token and mute state still hold. Otherwise the
    // worker stops with the job still in the queue.
    if (!isFreshTranslation(request)) {
        m_activeRequestIDs.remove(job.id);
        co_return SuggestedReplyMatch::stopsWorker;
    }
    if (!used) {
        discardReplySuggestionIfActive(suggestion);
        co_return SuggestedReplyMatch::notUsed;
    }
    // The gate before anything is written: if the job can't be taken off the queue under its ID,
    // neither transcript nor playback is touched. Moving it further down would allow a phrase to
    // be committed twice.
    if (!removeFirstJob(job.id, d)) {
        m_activeRequestIDs.remove(job.id);
        co_return SuggestedReplyMatch::stopsWorker;
    }
    refreshQueuedPhraseCount();
    commitReplySuggestionUse(suggestion, job.sourceLanguage, job.targetLanguage);
    // What the user said stays in the transcript, and the partner hears the suggestion's words.
    TranslationJob committed = job;
    // The copies handed to transcript and playback carry no suggestion, as the match is settled.
    committed.suggestionToMatch.reset();
    appendConversationTranscriptEntry(committed, suggestion.partnerText, ConversationTranscriptTranslationStatus::completed);
    // The same test as for a translated phrase. After a change of mode or revision the
    // suggestion's words still enter the transcript but aren't spoken.
    if (shouldPlayTranslatedVoice(job.sessionMode, job.modeRevision, effectiveSessionMode(), live.activeSessionModeRevision)) {
        enqueuePlayback(PlaybackJob{suggestion.partnerText, committed, PlaybackKind::translation}, d);
        processPlaybackIfNeeded(d, request.runSessionID);
    }
    if (debugLogging()) {
        ++direction(d).diagnostics.requestCompleted;
        ++direction(d).diagnostics.committed;
    }
    finishBacklogIfReady();
    m_activeRequestIDs.remove(job.id);
    co_return SuggestedReplyMatch::committed;
}

// A failed request stops the worker: logged, and shown unless it was cancelled or the account or
// server state already says why.
void LiveConversationEngine::handleTranslationFailure(const TranslationRequest& request, std::exception_ptr failure) {
    // The job isn't taken off the queue here. The caller returns false, which ends this
    // direction's worker instead of going on to the next phrase.
    const TranslationDirection d = request.d;
    const TranslationJob& job = request.job;
    m_activeRequestIDs.remove(job.id);
    if (debugLogging()) {
        ++direction(d).diagnostics.requestFailed;
        const auto [domain, code] = errorIdentity(failure);
        PlaybackDiagnostics::event(PlaybackDiagnostics::Level::error, QStringLiteral("translation_request_failed"),
                                   {{QStringLiteral("trace"), Json::uuidString(job.id)},
                                    {QStringLiteral("direction"), logName(d)},
                                    {QStringLiteral("duration_ms"), PlaybackDiagnostics::milliseconds(PlaybackDiagnostics::uptime() - request.startedAt)},
                                    {QStringLiteral("task_cancelled"), request.token.isCancelled()},
                                    {QStringLiteral("error_domain"), domain},
                                    {QStringLiteral("error_code"), code},
                                    {QStringLiteral("server_code"), ReportContexts::serverErrorCode(failure).value_or(QStringLiteral("none"))}});
    }
    // A cancelled request is logged above but shows no error and doesn't touch the transcript.
    if (request.token.isCancelled()) return;
    // Evaluated left to right: maintenance is looked at only when no restriction was handled, and
    // either one replaces the general error report.
    if (handleAIServiceRestrictionIfNeeded(failure) || handleServerMaintenanceIfNeeded(failure)) return;
    // In this mode an entry is in the transcript before its translation arrives, as
    // commitTranslation updates it instead of appending. Without this step such entries would stay
    // pending after the worker stops.
    if (job.sessionMode == ConversationSessionMode::originalAudioWithTranscript) markPendingConversationTranscriptEntriesFailed(std::nullopt);
    reportError(failure, QStringLiteral("translate_phrase"), AppErrorCategory::translation);
    showError(describeError(failure));
}

// The translation taken into the conversation: transcript, context, playback and suggestions. False
// when the answer came for a session or queue that has moved on (discarded, the worker stops).
bool LiveConversationEngine::commitTranslation(const TranslationRequest& request, const TranslationResult& result) {
    LiveConversationState& live = state().live;
    const TranslationDirection d = request.d;
    const TranslationJob& job = request.job;
    // Counted before the checks below, so a discarded answer raises requestCompleted but not
    // committed. The gap between the two counters shows answers that arrived and weren't applied.
    if (debugLogging()) {
        ++direction(d).diagnostics.requestCompleted;
        PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, QStringLiteral("translation_request_completed"),
                                   {{QStringLiteral("trace"), Json::uuidString(job.id)},
                                    {QStringLiteral("direction"), logName(d)},
                                    {QStringLiteral("duration_ms"), PlaybackDiagnostics::milliseconds(PlaybackDiagnostics::uptime() - request.startedAt)},
                                    {QStringLiteral("requested_word_count"), result.requestedWordCount},
                                    {QStringLiteral("translated_word_count"), result.translatedWordCount},
                                    {QStringLiteral("translated_source_character_count"), Text::graphemeCount(result.translatedSourceText)},
                                    {QStringLiteral("translated_character_count"), Text::graphemeCount(result.translatedText)}});
    }
    TranslationJob committed = job;
    // From here on the source text is the one the service reports as translated, which may differ
    // from the recognized text. Transcript, context and playback all take it, so original and
    // translation stay a matching pair.
    committed.text = result.translatedSourceText;
    committed.suggestionToMatch.reset();
    // Nothing in the conversation has been changed up to this point, so an outdated answer can be
    // dropped without undoing anything.
    if (!isFreshTranslation(request)) {
        if (debugLogging())
            PlaybackDiagnostics::event(PlaybackDiagnostics::Level::error, QStringLiteral("translation_response_discarded"),
                                       {{QStringLiteral("trace"), Json::uuidString(job.id)},
                                        {QStringLiteral("direction"), logName(d)},
                                        {QStringLiteral("reason"), "stale_or_inactive_session"},
                                        {QStringLiteral("running"), live.isRunning()},
                                        {QStringLiteral("task_cancelled"), request.token.isCancelled()}});
        m_activeRequestIDs.remove(job.id);
        return false;
    }
    // Removal comes before every lasting effect. If it fails, no words are recorded, no turn is
    // added and nothing is played, and the worker stops.
    if (!removeFirstJob(job.id, d)) {
        m_activeRequestIDs.remove(job.id);
        return false;
    }
    refreshQueuedPhraseCount();
    recordTranslatedWords(result.translatedWordCount);
    // Adds the turn for the requests that follow, within the streaming limits on turns and text.
    // The languages come from the job, so a change in the setup meanwhile doesn't mislabel the
    // turn.
    live.conversationContext = live.conversationContext.appendingStreamingSegment(
        ConversationTurn{request.who, job.sourceLanguage, job.targetLanguage, result.translatedSourceText, result.translatedText},
        ConversationContext::streamingTurnLimit, ConversationContext::streamingTextLimit);
    if (state().setup.isConversationHistoryEnabled()) {
        // Original audio mode already has an entry for this phrase and only fills it in; the other
        // path creates one now. With history off, neither happens.
        if (job.sessionMode == ConversationSessionMode::originalAudioWithTranscript)
            updateConversationTranscriptEntry(committed, result.translatedSourceText, result.translatedText,
                                              ConversationTranscriptTranslationStatus::completed);
        else
            appendConversationTranscriptEntry(committed, result.translatedText, ConversationTranscriptTranslationStatus::completed);
    }
    // Decided with the mode and revision in force now, not those at the start of the request,
    // since either may have changed during the wait. An unplayed translation has still been added
    // to the context and, with history on, the transcript.
    const bool plays = shouldPlayTranslatedVoice(job.sessionMode, job.modeRevision, effectiveSessionMode(), live.activeSessionModeRevision);
    if (plays) {
        enqueuePlayback(PlaybackJob{result.translatedText, committed, PlaybackKind::translation}, d);
        processPlaybackIfNeeded(d, request.runSessionID);
    } else if (debugLogging()) {
        PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, QStringLiteral("translation_saved_without_playback"),
                                   {{QStringLiteral("trace"), Json::uuidString(job.id)},
                                    {QStringLiteral("direction"), logName(d)},
                                    {QStringLiteral("requested_word_count"), result.requestedWordCount},
                                    {QStringLiteral("translated_word_count"), result.translatedWordCount},
                                    {QStringLiteral("job_mode"), toWire(job.sessionMode)},
                                    {QStringLiteral("active_mode"), toWire(effectiveSessionMode())}});
    }
    // The first flag says that a suggestion or a classification was asked for, the second that it
    // was a suggestion. The context passed is the snapshot without this phrase, which travels
    // separately in committed.
    handleReplySuggestionResult(result, request.suggestReply || request.classify, request.suggestReply, committed, request.context, request.entries,
                                request.service);
    if (debugLogging()) {
        ++direction(d).diagnostics.committed;
        PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, QStringLiteral("translation_job_committed"),
                                   {{QStringLiteral("trace"), Json::uuidString(job.id)},
                                    {QStringLiteral("direction"), logName(d)},
                                    {QStringLiteral("history_enabled"), state().setup.isConversationHistoryEnabled()},
                                    {QStringLiteral("playback_enqueued"), plays},
                                    {QStringLiteral("queue_depth"), live.queuedPhraseCount()}});
    }
    finishBacklogIfReady();
    m_activeRequestIDs.remove(job.id);
    return true;
}

// Shared exit of the translation and playback workers, with the last argument choosing whose state
// is cleared.
void LiveConversationEngine::leaveLoop(TranslationDirection d, const QUuid& runSessionID, bool translation) {
    LiveConversationState& live = state().live;
    // A worker that outlived its session must leave the direction's state alone: the task handle
    // and the flag may by then belong to a worker of the new session.
    if (live.sessionID != runSessionID) return;
    DirectionState& s = direction(d);
    if (translation) {
        s.translationTask.reset();
        s.isProcessing = false;
    } else {
        s.playbackTask.reset();
        s.isPlaying = false;
    }
    refreshQueuedPhraseCount();
    finishBacklogIfReady();
    // The idle text appears only when no work is left anywhere, so one direction finishing early
    // doesn't overwrite the progress shown for the other.
    if (live.isRunning() && !live.isFinishingBacklog && !hasPendingOrActiveWork()) updateIdleStatus();
}

// Counts below 1 are ignored, as is everything without a rating prompt or a user ID. A result of 0
// words therefore leaves the tally unchanged, and words translated without an account aren't
// credited to anyone.
void LiveConversationEngine::recordTranslatedWords(qint64 words) {
    if (words < 1 || !m_deps.ratingPrompt) return;
    if (const std::optional<qint64> user = m_deps.account->userID()) m_deps.ratingPrompt->recordTranslatedWords(words, *user);
}

} // namespace ombrelo
