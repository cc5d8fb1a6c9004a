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

bool shouldPlayTranslatedVoice(ConversationSessionMode jobMode, std::uint64_t jobRevision, ConversationSessionMode activeMode,
                               std::uint64_t activeRevision) {
    return jobMode == ConversationSessionMode::translatedVoice && activeMode == ConversationSessionMode::translatedVoice &&
           jobRevision == activeRevision;
}

std::pair<QString, qint64> errorIdentity(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const AppError& appError) {
        return {appError.domain(), appError.code()};
    } catch (...) {
    }
    return {QStringLiteral("unknown"), 0};
}

} // namespace

QCoro::Task<> LiveConversationEngine::processTranslationQueue(TranslationDirection d, QUuid runSessionID, CancellationToken token) {
    const OwnerGuard guard = m_context.guard;
    LiveConversationState& live = state().live;
    const auto loopHolds = [&] {
        return live.isRunning() && !token.isCancelled() && live.sessionID == runSessionID &&
               !(d == TranslationDirection::localToPartner && state().routing.isOutgoingMuted());
    };
    const auto isFresh = [&](const TranslationJob& job) { return loopHolds() && job.sessionID == live.sessionID; };

    const std::shared_ptr<TranslationService> service = live.translationService;
    if (!service) {
        showError(QStringLiteral("Translation service is not ready."));
        leaveLoop(d, runSessionID, true);
        co_return;
    }

    while (loopHolds()) {
        const TranslationJob* head = nextJob(d);
        if (!head) break;
        const TranslationJob job = *head;
        refreshQueuedPhraseCount();
        const qint64 queued = live.queuedPhraseCount();
        state().setStatus(StatusColor::blue, queued == 1 ? QStringLiteral("Translating. 1 phrase queued.")
                                                         : QStringLiteral("Translating. %1 phrases queued.").arg(queued));

        m_activeRequestIDs.insert(job.id);
        double startedAt = 0;
        if (debugLogging()) {
            ++direction(d).diagnostics.requestStarted;
            startedAt = PlaybackDiagnostics::uptime();
        }
        const ConversationContext context = requestContext();
        const ConversationParticipant who = participant(d);
        const bool suggestReply = shouldRequestReplySuggestion(who, job.isCompleteUtterance);
        const bool classify = shouldClassifyReplySuggestion(who, job.isCompleteUtterance);
        if (suggestReply) cancelPendingReplySuggestion(true);
        const std::vector<TranslationGlossaryEntry> entries = glossary(job.text, job.sourceLanguage, job.targetLanguage);
        const bool forVoicePlayback = job.sessionMode == ConversationSessionMode::translatedVoice;
        if (debugLogging())
            PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, QStringLiteral("translation_request_started"),
                                       {{QStringLiteral("trace"), Json::uuidString(job.id)},
                                        {QStringLiteral("direction"), logName(d)},
                                        {QStringLiteral("continues_previous"), job.continuesPrevious},
                                        {QStringLiteral("for_voice_playback"), forVoicePlayback},
                                        {QStringLiteral("correct_transcript_with_context"),
                                         state().setup.isContextualTranscriptCorrectionEnabled()},
                                        {QStringLiteral("source_character_count"), Text::graphemeCount(job.text)},
                                        {QStringLiteral("context_turn_count"), static_cast<qint64>(context.recentTurns().size())},
                                        {QStringLiteral("glossary_entry_count"), static_cast<qint64>(entries.size())},
                                        {QStringLiteral("queue_depth"), live.queuedPhraseCount()},
                                        {QStringLiteral("active_request_count"), m_activeRequestIDs.size()},
                                        {QStringLiteral("session_mode"), toWire(effectiveSessionMode())}});

        if (job.suggestionToMatch) {
            const ReplySuggestion suggestion = *job.suggestionToMatch;
            std::exception_ptr failure;
            bool used = false;
            try {
                QCoro::Task<bool> matching =
                    service->matchesReplySuggestion(job.text, suggestion.localText, job.sourceLanguage, QUuid::createUuid(), token);
                used = co_await guard(std::move(matching));
            } catch (...) {
                rethrowIfOwnerGone();
                failure = std::current_exception();
            }
            if (failure) {
                if (handleAIServiceRestrictionIfNeeded(failure)) {
                    m_activeRequestIDs.remove(job.id);
                    break;
                }
                if (debugLogging())
                    PlaybackDiagnostics::event(PlaybackDiagnostics::Level::defaultLevel, QStringLiteral("reply_suggestion_match_unavailable"),
                                               {{QStringLiteral("trace"), Json::uuidString(job.id)}});
                if (!isFresh(job)) {
                    m_activeRequestIDs.remove(job.id);
                    break;
                }
                discardReplySuggestionIfActive(suggestion);
            } else if (!isFresh(job)) {
                m_activeRequestIDs.remove(job.id);
                break;
            } else if (!used) {
                discardReplySuggestionIfActive(suggestion);
            } else {
                if (!removeFirstJob(job.id, d)) {
                    m_activeRequestIDs.remove(job.id);
                    break;
                }
                refreshQueuedPhraseCount();
                commitReplySuggestionUse(suggestion, job.sourceLanguage, job.targetLanguage);
                // What the user said stays in the transcript, and the partner hears the suggestion's words.
                TranslationJob committed = job;
                committed.suggestionToMatch.reset();
                appendConversationTranscriptEntry(committed, suggestion.partnerText, ConversationTranscriptTranslationStatus::completed);
                if (shouldPlayTranslatedVoice(job.sessionMode, job.modeRevision, effectiveSessionMode(), live.activeSessionModeRevision)) {
                    enqueuePlayback(PlaybackJob{suggestion.partnerText, committed, PlaybackKind::translation}, d);
                    processPlaybackIfNeeded(d, runSessionID);
                }
                if (debugLogging()) {
                    ++direction(d).diagnostics.requestCompleted;
                    ++direction(d).diagnostics.committed;
                }
                finishBacklogIfReady();
                m_activeRequestIDs.remove(job.id);
                continue;
            }
        }

        const ReplySuggestionIntent intent = state().draft.replySuggestionIntent();
        const ReplySuggestionTone tone = state().draft.replySuggestionTone();
        std::exception_ptr failure;
        std::optional<TranslationResult> result;
        try {
            QCoro::Task<TranslationResult> translating =
                service->translate(job.text, job.sourceLanguage, job.targetLanguage, context, job.continuesPrevious, forVoicePlayback,
                                   state().setup.isContextualTranscriptCorrectionEnabled(), suggestReply, classify, intent, tone, entries,
                                   job.id, token);
            result = co_await guard(std::move(translating));
        } catch (...) {
            rethrowIfOwnerGone();
            failure = std::current_exception();
        }

        if (failure) {
            m_activeRequestIDs.remove(job.id);
            if (debugLogging()) {
                ++direction(d).diagnostics.requestFailed;
                const auto [domain, code] = errorIdentity(failure);
                PlaybackDiagnostics::event(PlaybackDiagnostics::Level::error, QStringLiteral("translation_request_failed"),
                                           {{QStringLiteral("trace"), Json::uuidString(job.id)},
                                            {QStringLiteral("direction"), logName(d)},
                                            {QStringLiteral("duration_ms"), PlaybackDiagnostics::milliseconds(PlaybackDiagnostics::uptime() - startedAt)},
                                            {QStringLiteral("task_cancelled"), token.isCancelled()},
                                            {QStringLiteral("error_domain"), domain},
                                            {QStringLiteral("error_code"), code},
                                            {QStringLiteral("server_code"), ReportContexts::serverErrorCode(failure).value_or(QStringLiteral("none"))}});
            }
            if (token.isCancelled()) break;
            if (handleAIServiceRestrictionIfNeeded(failure) || handleServerMaintenanceIfNeeded(failure)) break;
            if (job.sessionMode == ConversationSessionMode::originalAudioWithTranscript) markPendingConversationTranscriptEntriesFailed(std::nullopt);
            reportError(failure, QStringLiteral("translate_phrase"), AppErrorCategory::translation);
            showError(describeError(failure));
            break;
        }

        if (debugLogging()) {
            ++direction(d).diagnostics.requestCompleted;
            PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, QStringLiteral("translation_request_completed"),
                                       {{QStringLiteral("trace"), Json::uuidString(job.id)},
                                        {QStringLiteral("direction"), logName(d)},
                                        {QStringLiteral("duration_ms"), PlaybackDiagnostics::milliseconds(PlaybackDiagnostics::uptime() - startedAt)},
                                        {QStringLiteral("requested_word_count"), result->requestedWordCount},
                                        {QStringLiteral("translated_word_count"), result->translatedWordCount},
                                        {QStringLiteral("translated_source_character_count"), Text::graphemeCount(result->translatedSourceText)},
                                        {QStringLiteral("translated_character_count"), Text::graphemeCount(result->translatedText)}});
        }
        TranslationJob committed = job;
        committed.text = result->translatedSourceText;
        committed.suggestionToMatch.reset();
        if (!isFresh(job)) {
            if (debugLogging())
                PlaybackDiagnostics::event(PlaybackDiagnostics::Level::error, QStringLiteral("translation_response_discarded"),
                                           {{QStringLiteral("trace"), Json::uuidString(job.id)},
                                            {QStringLiteral("direction"), logName(d)},
                                            {QStringLiteral("reason"), "stale_or_inactive_session"},
                                            {QStringLiteral("running"), live.isRunning()},
                                            {QStringLiteral("task_cancelled"), token.isCancelled()}});
            m_activeRequestIDs.remove(job.id);
            break;
        }
        if (!removeFirstJob(job.id, d)) {
            m_activeRequestIDs.remove(job.id);
            break;
        }
        refreshQueuedPhraseCount();
        recordTranslatedWords(result->translatedWordCount);
        live.conversationContext = live.conversationContext.appendingStreamingSegment(
            ConversationTurn{who, job.sourceLanguage, job.targetLanguage, result->translatedSourceText, result->translatedText},
            ConversationContext::streamingTurnLimit, ConversationContext::streamingTextLimit);
        if (state().setup.isConversationHistoryEnabled()) {
            if (job.sessionMode == ConversationSessionMode::originalAudioWithTranscript)
                updateConversationTranscriptEntry(committed, result->translatedSourceText, result->translatedText,
                                                  ConversationTranscriptTranslationStatus::completed);
            else
                appendConversationTranscriptEntry(committed, result->translatedText, ConversationTranscriptTranslationStatus::completed);
        }
        const bool plays = shouldPlayTranslatedVoice(job.sessionMode, job.modeRevision, effectiveSessionMode(), live.activeSessionModeRevision);
        if (plays) {
            enqueuePlayback(PlaybackJob{result->translatedText, committed, PlaybackKind::translation}, d);
            processPlaybackIfNeeded(d, runSessionID);
        } else if (debugLogging()) {
            PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, QStringLiteral("translation_saved_without_playback"),
                                       {{QStringLiteral("trace"), Json::uuidString(job.id)},
                                        {QStringLiteral("direction"), logName(d)},
                                        {QStringLiteral("requested_word_count"), result->requestedWordCount},
                                        {QStringLiteral("translated_word_count"), result->translatedWordCount},
                                        {QStringLiteral("job_mode"), toWire(job.sessionMode)},
                                        {QStringLiteral("active_mode"), toWire(effectiveSessionMode())}});
        }
        handleReplySuggestionResult(*result, suggestReply || classify, suggestReply, committed, context, entries, service);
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
    }
    leaveLoop(d, runSessionID, true);
}

void LiveConversationEngine::leaveLoop(TranslationDirection d, const QUuid& runSessionID, bool translation) {
    LiveConversationState& live = state().live;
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
    if (live.isRunning() && !live.isFinishingBacklog && !hasPendingOrActiveWork()) updateIdleStatus();
}

void LiveConversationEngine::recordTranslatedWords(qint64 words) {
    if (words < 1 || !m_deps.ratingPrompt) return;
    if (const std::optional<qint64> user = m_deps.account->userID()) m_deps.ratingPrompt->recordTranslatedWords(words, *user);
}

} // namespace ombrelo
