// One playback worker per direction: up to three short phrases spoken as one utterance, removed
// from the queue only once spoken; a failing output pauses its direction and keeps every phrase.
#include "OmbreloApp/ViewModel/LiveEngine/LiveConversationEngine.h"

#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

namespace ombrelo {

// Queues translated phrases per direction and speaks them in batches. processPlaybackIfNeeded
// starts a worker, which peeks a batch, has speak send it to the device of that direction, and
// removes it after success. Leaving the phrases in place until then is what makes a retry
// possible: a failure sets the paused flag and ends the worker, while new phrases can still be
// added behind the old ones. resumePausedPlaybackQueue clears the flag and starts a worker again
// at the same phrase.
void LiveConversationEngine::enqueuePlayback(PlaybackJob job, TranslationDirection d) {
    // The id and the length are read first because the job is moved into the queue below.
    const QUuid trace = job.translationJob.id;
    const qsizetype characters = debugLogging() ? Text::graphemeCount(job.translatedText) : 0;
    FIFOQueue<PlaybackJob>& queue = direction(d).playbackQueue;
    queue.append(std::move(job));
    if (debugLogging())
        PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, QStringLiteral("queue_enqueue"),
                                   {{QStringLiteral("trace"), Json::uuidString(trace)},
                                    {QStringLiteral("direction"), logName(d)},
                                    {QStringLiteral("queue_depth"), static_cast<qint64>(queue.pendingCount())},
                                    {QStringLiteral("character_count"), characters}});
    refreshQueuedPhraseCount();
}

// Starts a worker unless one is playing or the direction is paused. The pause check keeps each
// newly queued phrase from retrying a failed device. The playing flag is set before the task
// starts, so two workers cannot speak from the same queue.
void LiveConversationEngine::processPlaybackIfNeeded(TranslationDirection d, const QUuid& sessionID) {
    DirectionState& s = direction(d);
    if (s.isPlaying || s.isPlaybackPaused) return;
    s.isPlaying = true;
    s.playbackTask = startEngineTask([d, sessionID](LiveConversationEngine& engine, CancellationToken token) {
        return engine.processPlaybackQueue(d, sessionID, token);
    });
}

void LiveConversationEngine::resumePausedPlaybackQueue(TranslationDirection d) {
    if (!state().live.isRunning() || !direction(d).isPlaybackPaused) return;
    // Must be cleared before processPlaybackIfNeeded, which does nothing while the direction is
    // paused.
    direction(d).isPlaybackPaused = false;
    announceSuggestionCapabilities();
    processPlaybackIfNeeded(d, state().live.sessionID);
}

// Chooses what to speak next without removing anything. Returns nothing for an empty queue,
// otherwise at least one phrase, even if that one alone exceeds the character limit.
std::optional<std::vector<PlaybackJob>> LiveConversationEngine::nextPlaybackBatch(TranslationDirection d) const {
    std::vector<PlaybackJob> window = direction(d).playbackQueue.peek(maximumPlaybackBatchCount);
    if (window.empty()) return std::nullopt;
    // A suggested reply is spoken alone, so that its success can be recorded for exactly that
    // reply.
    if (window.front().kind == PlaybackKind::replySuggestion) {
        window.resize(1);
        return window;
    }
    qint64 total = Text::graphemeCount(window.front().translatedText);
    std::size_t n = 1;
    for (std::size_t i = 1; i < window.size(); ++i) {
        // A suggestion further back ends the batch instead of being skipped, which preserves the
        // order of the queue.
        if (window[i].kind != PlaybackKind::translation) break;
        total += Text::graphemeCount(window[i].translatedText);
        // Suppose the limit were 100 and the phrases had 40, 50 and 20 characters: 40 and 50 make
        // 90 and fit, the third would make 110, so two are spoken. The spaces that later join the
        // phrases are not counted.
        if (total > maximumPlaybackBatchCharacters) break;
        ++n;
    }
    window.resize(n);
    return window;
}

// Speaks batches until the queue is empty, the run is no longer wanted or the output fails.
// Parameters are taken by value because the coroutine outlives the call that started it.
QCoro::Task<> LiveConversationEngine::processPlaybackQueue(TranslationDirection d, QUuid runSessionID, CancellationToken token) {
    const OwnerGuard guard = m_context.guard;
    LiveConversationState& live = state().live;
    // Tested before each batch and again after each wait, since session, mute state and
    // cancellation can change while speech is playing.
    const auto stillWanted = [&] {
        return live.isRunning() && !token.isCancelled() && live.sessionID == runSessionID &&
               !(d == TranslationDirection::localToPartner && state().routing.isOutgoingMuted());
    };
    while (stillWanted()) {
        const std::optional<std::vector<PlaybackJob>> batch = nextPlaybackBatch(d);
        if (!batch) break;
        refreshQueuedPhraseCount();
        QStringList texts;
        QStringList traces;
        for (const PlaybackJob& job : *batch) {
            texts << job.translatedText;
            traces << Json::uuidString(job.translationJob.id);
        }
        const QString spoken = texts.join(u' ');
        const PlaybackJob first = batch->front();
        const QUuid trace = first.translationJob.id;
        if (debugLogging())
            PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, QStringLiteral("queue_playback_begin"),
                                       {{QStringLiteral("trace"), Json::uuidString(trace)},
                                        {QStringLiteral("batch_traces"), traces.join(u',')},
                                        {QStringLiteral("direction"), logName(d)},
                                        {QStringLiteral("batch_count"), static_cast<qint64>(batch->size())},
                                        {QStringLiteral("queue_depth"), static_cast<qint64>(direction(d).playbackQueue.pendingCount())},
                                        {QStringLiteral("character_count"), Text::graphemeCount(spoken)}});
        const bool isSuggestion = first.kind == PlaybackKind::replySuggestion;
        state().setStatus(StatusColor::green, isSuggestion ? QStringLiteral("Sending suggested reply to the partner.")
                                              : d == TranslationDirection::localToPartner
                                                  ? QStringLiteral("Sending translated speech to virtual microphone.")
                                                  : QStringLiteral("Playing translated partner speech on local speakers."));

        std::exception_ptr failure;
        try {
            QCoro::Task<> speaking = speak(spoken, first.translationJob, trace, token);
            co_await guard(std::move(speaking));
        } catch (...) {
            // Comes first in the handler, so that when it rethrows, no engine state is touched on
            // the way out.
            rethrowIfOwnerGone();
            failure = std::current_exception();
        }

        if (failure) {
            // Cancellation is not a device fault, so it ends the loop without pausing the
            // direction or reporting an error.
            if (token.isCancelled()) break;
            if (debugLogging())
                PlaybackDiagnostics::event(PlaybackDiagnostics::Level::error, QStringLiteral("queue_playback_failed"),
                                           {{QStringLiteral("trace"), Json::uuidString(trace)},
                                            {QStringLiteral("batch_traces"), traces.join(u',')},
                                            {QStringLiteral("direction"), logName(d)},
                                            {QStringLiteral("batch_count"), static_cast<qint64>(batch->size())},
                                            {QStringLiteral("queue_depth"), static_cast<qint64>(direction(d).playbackQueue.pendingCount())},
                                            {QStringLiteral("queue_committed"), false},
                                            {QStringLiteral("error"), describeError(failure)}});
            // The batch has not been removed, so a retry begins again with its first phrase. If
            // three phrases were joined and the output failed during the second, all three are
            // still queued.
            direction(d).isPlaybackPaused = true;
            announceSuggestionCapabilities();
            reportError(failure, QStringLiteral("play_translated_speech_") + logName(d), AppErrorCategory::audio);
            state().setStatus(StatusColor::red,
                              d == TranslationDirection::localToPartner
                                  ? QStringLiteral("Voice to the virtual microphone is paused; its queued phrases were retained. Reload devices to retry.")
                                  : QStringLiteral("Voice to the local speaker is paused; its queued phrases were retained. Select or reload the speaker to retry."));
            break;
        }

        // The wait may have outlasted the run. Removing from the front by count is right as long
        // as the queue still belongs to the session the batch was taken from.
        if (!stillWanted() || live.sessionID != first.translationJob.sessionID) break;
        // Phrases queued during playback went to the back, so the first entries are still those
        // just spoken.
        removeFirstPlaybackJobs(static_cast<std::ptrdiff_t>(batch->size()), trace, d);
        // The batch held this one job, so the spoken text is exactly the reply. Its use is
        // recorded after playback, so a reply that failed to play is not counted as sent. Sources
        // come from the suggestion currently shown, or stay empty if there is none.
        if (isSuggestion) {
            const TranslationJob& job = first.translationJob;
            std::vector<ReplySuggestionSource> sources;
            if (live.replySuggestion()) sources = live.replySuggestion()->sources;
            commitReplySuggestionUse(ReplySuggestion{job.text, spoken, job.sourceLanguage.displayName(), job.targetLanguage.displayName(),
                                                     sources},
                                     job.sourceLanguage, job.targetLanguage);
        }
        // Updates the count after the removal, because the status choice below depends on it.
        refreshQueuedPhraseCount();
        if (debugLogging())
            PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, QStringLiteral("queue_playback_finished"),
                                       {{QStringLiteral("trace"), Json::uuidString(trace)},
                                        {QStringLiteral("direction"), logName(d)},
                                        {QStringLiteral("queue_depth"), static_cast<qint64>(direction(d).playbackQueue.pendingCount())}});
        QString message;
        // The order sets the priority: a sent suggestion, then a backlog drain, then a pause in
        // either direction, then remaining phrases. A paused direction is thus mentioned even when
        // more phrases are waiting.
        if (isSuggestion) message = QStringLiteral("Suggested reply sent. Listening for the next phrase.");
        else if (live.isFinishingBacklog) message = QStringLiteral("Backlog limit reached. Finishing the remaining queued phrases...");
        else if (m_local.isPlaybackPaused || m_partner.isPlaybackPaused)
            message = QStringLiteral("Sent. One audio direction remains paused; reload or select its device to retry the retained voice.");
        else if (live.queuedPhraseCount() >= 1) message = QStringLiteral("Sent. Continuing queued phrases.");
        else message = QStringLiteral("Sent. Listening for the next phrase.");
        state().status.statusMessage = message;
    }
    // Every break above leads here, as does the loop condition turning false. An exception from
    // rethrowIfOwnerGone bypasses it.
    leaveLoop(d, runSessionID, false);
}

// Plays one text on the output that belongs to the direction of the job. A missing device throws
// before any sound is made, and processPlaybackQueue turns that into a paused direction with its
// phrases kept. The virtual microphone path does not suppress recognition, as nothing is sent to
// the local speaker.
QCoro::Task<> LiveConversationEngine::speak(QString text, TranslationJob job, QUuid traceID, CancellationToken token) {
    const OwnerGuard guard = m_context.guard;
    const AudioRoutingState& routing = state().routing;
    if (job.direction == TranslationDirection::localToPartner) {
        if (!routing.virtualMicrophoneDevice) throw TranslationRoutingError::virtualMicrophoneUnavailable();
        const LiveSpeechRoute route{LiveSpeechRoute::Kind::virtualMicrophone, *routing.virtualMicrophoneDevice};
        QCoro::Task<> speaking = m_deps.speechOutput->speak(text, job.targetLanguage, route, traceID, token);
        co_await guard(std::move(speaking));
        co_return;
    }
    if (!routing.physicalOutputDevice) throw TranslationRoutingError::physicalSpeakerUnavailable();
    const LiveSpeechRoute route{LiveSpeechRoute::Kind::localDevice, *routing.physicalOutputDevice};
    // The user's recogniser must not hear the partner's translated voice from the speaker.
    const std::shared_ptr<LiveSpeechRecognizer> local = m_deps.localRecognizer;
    // Switched on before playback starts and kept on through the pause after it, so neither the
    // first nor the last sound is picked up as the user's speech.
    local->setInputSuppressed(true);
    try {
        QCoro::Task<> speaking = m_deps.speechOutput->speak(text, job.targetLanguage, route, traceID, token);
        co_await guard(std::move(speaking));
    } catch (...) {
        rethrowIfOwnerGone();
        // Lifted before the error is passed on. Otherwise a failed speaker would leave the user's
        // own speech unheard.
        local->setInputSuppressed(false);
        throw;
    }
    // Sound can linger in the room or the output after speak has finished, so recognition stays
    // suppressed for localPlaybackEchoGuard longer.
    QCoro::Task<bool> echoGuard = sleepUnlessCancelled(m_context.services.clock, localPlaybackEchoGuard, token);
    const bool waited = co_await guard(std::move(echoGuard));
    local->setInputSuppressed(false);
    // Thrown after the suppression has been lifted. A cut-short pause means cancellation, so the
    // caller leaves its loop without removing the batch or pausing the direction.
    if (!waited) throw CancellationError();
}

} // namespace ombrelo
