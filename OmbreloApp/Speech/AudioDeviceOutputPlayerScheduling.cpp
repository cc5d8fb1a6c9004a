// Scheduling the one buffer of an utterance, and deciding that it was really heard.
#include "OmbreloApp/Speech/AudioDeviceOutputPlayer.h"

#include "OmbreloApp/Speech/SpeechOutputError.h"
#include "OmbreloApp/Speech/SpeechPlaybackLog.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"

namespace ombrelo {

using speechplayback::traceText;
using speechplayback::logLine;
using speechplayback::flag;
using speechplayback::ms;

// Compares the device the engine really uses with the one last applied. Scheduling and completion
// both stop on a mismatch, so speech isn't reported as heard on the wrong device.
void AudioDeviceOutputPlayer::verifyRoute() {
    if (!m_currentDeviceID) throw SpeechOutputError::outputDeviceNotConfigured();
    const AudioDeviceID actual = currentOutputDeviceID();
    if (actual != *m_currentDeviceID) throw AudioDeviceRoutingError::outputRouteMismatch(*m_currentDeviceID, actual);
}

// Connects the graph once and starts the engine if needed. While a graph is connected, another
// format throws; a move avoids this by calling stopGraphForReschedule first, which clears the
// stored format.
void AudioDeviceOutputPlayer::prepareEngine(const AudioStreamFormat& format) {
    if (m_currentPlaybackFormat) {
        if (!SpeechAudioBufferProcessor::sameFormat(*m_currentPlaybackFormat, format)) throw SpeechOutputError::playbackFormatChanged();
    } else {
        m_engine->connect(format);
        m_currentPlaybackFormat = format;
        logLocalEvent(QStringLiteral("local_graph_connected"), QStringLiteral("initial_format"));
    }
    if (!m_engine->isRunning()) {
        m_engine->start();
        logLocalEvent(QStringLiteral("local_engine_started"), QStringLiteral("playback"));
    }
    // Checked after the start, so that an engine that came up on another device is caught before a
    // buffer is queued.
    verifyRoute();
}

// Queues the buffer, starts the player and sets up what the completion gate reads. Speech of 96000
// frames at 48000 per second lasts 2 s; with a latency of 0.25 s it can't complete earlier than
// 2.25 s from now. If the engine or the route isn't ready, it throws before the buffer and its
// times are stored.
void AudioDeviceOutputPlayer::schedulePlaybackBuffer(std::shared_ptr<const PCMBuffer> buffer, int synthesisGeneration,
                                                     const QString& reason) {
    prepareEngine(buffer->format());
    verifyRoute();
    // The whole utterance, or its rest after a move, is in this one buffer, so a single completion
    // finishes it.
    m_didReceiveFinalBuffer = true;
    m_pendingBufferCount = 1;
    m_scheduledBuffer = buffer;
    // Copied into the callback and both timers and compared when they arrive, so whatever belongs
    // to an earlier schedule is dropped.
    const int scheduleGeneration = ++m_playbackScheduleGeneration;
    const double sampleRate = buffer->format().sampleRate;
    const double duration = buffer->frameLength() / std::max(sampleRate, 1.0);
    const double reportedLatency = std::max(m_engine->outputPresentationLatency(), 0.0);
    const double latency = reportedLatency > 0 ? reportedLatency : defaultPresentationLatency;
    const double t = now();
    // Read before the buffer is queued: a player that is already running gives its position here,
    // and frames counted from a later reading would come out too few. A stopped player may have no
    // time yet, so it is read again after play.
    const auto startCandidate = m_engine->playerSampleTime();
    m_expectedPlaybackDuration = duration;
    m_scheduledAtUptime = t;
    m_minimumCompletionUptime = t + duration + latency;
    m_scheduledPresentationLatency = latency;
    m_scheduledFrameCount = buffer->frameLength();
    // Cleared for each schedule; a rendered callback remembered from before a move would let the
    // new buffer complete on time alone.
    m_didReceiveRenderedCallback = false;
    m_didLogEarlyCompletion = false;
    m_didLogInsufficientProgress = false;
    // The callback goes through the poster because the state it touches belongs to the main
    // thread. The poster is copied into the callback, so posting doesn't reach through this
    // object.
    m_engine->scheduleBuffer(buffer, [poster = m_poster, this, synthesisGeneration, scheduleGeneration](OutputCompletionType type) {
        poster.post([this, synthesisGeneration, scheduleGeneration, type] {
            handleScheduledBufferCompletion(synthesisGeneration, scheduleGeneration, type);
        });
    });
    if (!m_engine->isPlaying()) m_engine->play();
    m_scheduledStartSampleTime = startCandidate ? startCandidate : m_engine->playerSampleTime();
    logLine(PlaybackDiagnostics::Level::info,
            QStringLiteral("event=local_buffer_scheduled trace=%1 generation=%2 schedule_generation=%3 reason=%4 frames=%5 "
                           "sample_rate=%6 duration_ms=%7 latency_ms=%8 reported_latency_ms=%9 start_sample_time=%10 device_id=%11 "
                           "engine_running=%12 player_playing=%13")
                .arg(traceText(m_currentTraceID))
                .arg(synthesisGeneration)
                .arg(scheduleGeneration)
                .arg(reason)
                .arg(buffer->frameLength())
                .arg(qint64(sampleRate))
                .arg(ms(duration))
                .arg(ms(latency))
                .arg(ms(reportedLatency))
                .arg(m_scheduledStartSampleTime.value_or(-1))
                .arg(m_currentDeviceID.value_or(0))
                .arg(flag(m_engine->isRunning()), flag(m_engine->isPlaying())));
    // Two timers run from here: the recheck at the earliest end and the watchdog 5 s after it, so
    // about 2.25 s and 7.25 s from now for 2 s of speech with 0.25 s latency.
    schedulePlaybackWatchdog(synthesisGeneration, scheduleGeneration);
    scheduleCompletionRecheck(std::max(*m_minimumCompletionUptime - now(), 0.0), synthesisGeneration, scheduleGeneration);
}

void AudioDeviceOutputPlayer::handleScheduledBufferCompletion(int synthesisGeneration, int scheduleGeneration, OutputCompletionType type) {
    if (!generationsCurrent(synthesisGeneration, scheduleGeneration) || !m_continuation) return;
    const double t = now();
    logLine(PlaybackDiagnostics::Level::info,
            QStringLiteral("event=local_completion_callback trace=%1 generation=%2 schedule_generation=%3 callback_type=%4 elapsed_ms=%5 "
                           "expected_duration_ms=%6 latency_ms=%7 player_sample_time=%8 engine_running=%9 player_playing=%10 device_id=%11")
                .arg(traceText(m_currentTraceID))
                .arg(synthesisGeneration)
                .arg(scheduleGeneration)
                .arg(int(type))
                .arg(ms(m_scheduledAtUptime ? t - *m_scheduledAtUptime : 0))
                .arg(ms(m_expectedPlaybackDuration))
                .arg(ms(m_scheduledPresentationLatency))
                .arg(m_engine->playerSampleTime().value_or(-1))
                .arg(flag(m_engine->isRunning()), flag(m_engine->isPlaying()))
                .arg(m_currentDeviceID.value_or(0)));
    // Other callback types are no proof of rendering; the timers stay armed and decide later.
    if (type != OutputCompletionType::dataRendered) {
        logLine(PlaybackDiagnostics::Level::error, QStringLiteral("event=local_unexpected_completion trace=%1 generation=%2 callback_type=%3")
                                                       .arg(traceText(m_currentTraceID))
                                                       .arg(synthesisGeneration)
                                                       .arg(int(type)));
        return;
    }
    m_didReceiveRenderedCallback = true;
    // Rendered frames still need the presentation latency to be heard. With an earliest end of
    // 102.25 s, a callback at 102.1 s and 0.25 s latency, the end moves to 102.35 s; a callback at
    // 101 s leaves it at 102.25 s.
    m_minimumCompletionUptime = std::max(m_minimumCompletionUptime.value_or(t), t + m_scheduledPresentationLatency);
    releaseScheduledBufferWhenSafe(synthesisGeneration, scheduleGeneration, t, false);
}

// The completion gate, entered from the callback, the recheck and the watchdog. It checks in turn
// that the engine and player run, that the route is right, that the earliest end has passed and
// that there is evidence. Evidence is a rendered callback, enough frames on the player's timeline
// or, for the watchdog only, the safe deadline.
void AudioDeviceOutputPlayer::releaseScheduledBufferWhenSafe(int synthesisGeneration, int scheduleGeneration, double t,
                                                             bool isWatchdogEvaluation) {
    if (!generationsCurrent(synthesisGeneration, scheduleGeneration) || !m_continuation) return;
    // Comes before the time check, so a stop is noticed at this call rather than at the earliest
    // end. A successful recovery has set up its own schedule and timers, so this call must not go
    // on.
    if (!m_engine->isRunning()) {
        recoverOrFailInterruptedPlayback(InterruptionRecoveryTrigger::completionEngineStopped);
        return;
    }
    if (!m_engine->isPlaying()) {
        recoverOrFailInterruptedPlayback(InterruptionRecoveryTrigger::completionPlayerStopped);
        return;
    }
    try {
        verifyRoute();
    } catch (...) {
        auto error = std::current_exception();
        logLocalError(QStringLiteral("local_completion_route_mismatch"), QStringLiteral("completion_gate"), error);
        failCurrentSpeech(error);
        return;
    }
    // Applies to the watchdog as well: a callback that arrived just before it can have pushed the
    // earliest end past t, and the recheck then completes the buffer.
    if (m_minimumCompletionUptime && t < *m_minimumCompletionUptime) {
        if (!m_didLogEarlyCompletion) {
            m_didLogEarlyCompletion = true;
            logLine(PlaybackDiagnostics::Level::info, QStringLiteral("event=local_early_completion_blocked trace=%1 generation=%2 remaining_ms=%3")
                                                          .arg(traceText(m_currentTraceID))
                                                          .arg(synthesisGeneration)
                                                          .arg(ms(*m_minimumCompletionUptime - t)));
        }
        scheduleCompletionRecheck(*m_minimumCompletionUptime - t, synthesisGeneration, scheduleGeneration);
        return;
    }
    const auto current = m_engine->playerSampleTime();
    const bool timelineValid = current && m_scheduledStartSampleTime && *current >= *m_scheduledStartSampleTime;
    const std::int64_t rendered = timelineValid ? *current - *m_scheduledStartSampleTime : -1;
    // 96000 frames need 94976. A buffer of 1024 frames or fewer needs 0, so a valid timeline is
    // enough once the earliest end has passed.
    const std::int64_t required = std::max<std::int64_t>(m_scheduledFrameCount - std::min(m_scheduledFrameCount, frameTolerance), 0);
    const bool timelineComplete = timelineValid && rendered >= required;
    // Lets the utterance finish when neither callback nor timeline gave proof but the engine and
    // player still run on the right device well after the expected end. Scheduled at 100 s with 2
    // s of speech and 0.25 s latency, it holds from 107.25 s.
    const bool safeDeadlineComplete =
        isWatchdogEvaluation && m_scheduledAtUptime &&
        *m_scheduledAtUptime + m_expectedPlaybackDuration + m_scheduledPresentationLatency + safeDeadlineMargin <= t;
    const bool callbackSeen = m_didReceiveRenderedCallback;
    const QString trigger = isWatchdogEvaluation ? QStringLiteral("watchdog") : QStringLiteral("deadline");
    if (callbackSeen || timelineComplete || safeDeadlineComplete) {
        if (isWatchdogEvaluation || !callbackSeen) {
            logLine(PlaybackDiagnostics::Level::defaultLevel,
                    QStringLiteral("event=local_completion_fallback_accepted trace=%1 generation=%2 schedule_generation=%3 trigger=%4 "
                                   "callback_seen=%5 timeline_complete=%6 safe_deadline_complete=%7 rendered_frames=%8 required_frames=%9")
                        .arg(traceText(m_currentTraceID))
                        .arg(synthesisGeneration)
                        .arg(scheduleGeneration)
                        .arg(trigger, flag(callbackSeen), flag(timelineComplete), flag(safeDeadlineComplete))
                        .arg(rendered)
                        .arg(required));
        }
        completeScheduledBuffer(synthesisGeneration, scheduleGeneration);
        return;
    }
    if (!m_didLogInsufficientProgress) {
        m_didLogInsufficientProgress = true;
        logLine(PlaybackDiagnostics::Level::error,
                QStringLiteral("event=local_completion_evidence_missing trace=%1 generation=%2 schedule_generation=%3 trigger=%4 "
                               "callback_seen=%5 start_sample_time=%6 current_sample_time=%7 rendered_frames=%8 required_frames=%9")
                    .arg(traceText(m_currentTraceID))
                    .arg(synthesisGeneration)
                    .arg(scheduleGeneration)
                    .arg(trigger, flag(callbackSeen))
                    .arg(m_scheduledStartSampleTime.value_or(-1))
                    .arg(current.value_or(-1))
                    .arg(rendered)
                    .arg(required));
    }
    // Outside the watchdog nothing is rearmed here: a late callback or the watchdog comes back to
    // this gate.
    if (isWatchdogEvaluation) failCurrentSpeech(std::make_exception_ptr(SpeechOutputError::playbackCompletionTimedOut()));
}

// Stops both timers before finishing, so neither acts on a finished buffer. The pending count goes
// from 1 to 0, which ends the utterance as natural.
void AudioDeviceOutputPlayer::completeScheduledBuffer(int synthesisGeneration, int scheduleGeneration) {
    if (!generationsCurrent(synthesisGeneration, scheduleGeneration)) return;
    if (m_playbackCompletionDelayTask) m_playbackCompletionDelayTask->cancel();
    if (m_playbackWatchdogTask) m_playbackWatchdogTask->cancel();
    m_playbackCompletionDelayTask.reset();
    m_playbackWatchdogTask.reset();
    m_pendingBufferCount = std::max(m_pendingBufferCount - 1, 0);
    if (m_didReceiveFinalBuffer && m_pendingBufferCount <= 0) finishCurrentSpeech(nullptr, QStringLiteral("natural"));
}

// Keeps at most one recheck pending by cancelling the previous one. The gate gets the time at
// which the timer fires, not the one at which it was set.
void AudioDeviceOutputPlayer::scheduleCompletionRecheck(double delay, int synthesisGeneration, int scheduleGeneration) {
    if (m_playbackCompletionDelayTask) m_playbackCompletionDelayTask->cancel();
    m_playbackCompletionDelayTask = speechplayback::runAfter(m_clock, this, std::max(delay, 0.0), [this, synthesisGeneration, scheduleGeneration] {
        releaseScheduledBufferWhenSafe(synthesisGeneration, scheduleGeneration, now(), false);
    });
}

// Set once per schedule and not moved when a callback pushes the earliest end back. The delay is
// at least watchdogMargin, even if the earliest end has already passed.
void AudioDeviceOutputPlayer::schedulePlaybackWatchdog(int synthesisGeneration, int scheduleGeneration) {
    if (m_playbackWatchdogTask) m_playbackWatchdogTask->cancel();
    const double t = now();
    const double delay = std::max(m_minimumCompletionUptime.value_or(t) - t + watchdogMargin, watchdogMargin);
    m_playbackWatchdogTask = speechplayback::runAfter(m_clock, this, delay, [this, synthesisGeneration, scheduleGeneration] {
        if (!generationsCurrent(synthesisGeneration, scheduleGeneration) || !m_continuation) return;
        const double at = now();
        const auto current = m_engine->playerSampleTime();
        const bool timelineValid = current && m_scheduledStartSampleTime && *current >= *m_scheduledStartSampleTime;
        const std::int64_t required = std::max<std::int64_t>(m_scheduledFrameCount - std::min(m_scheduledFrameCount, frameTolerance), 0);
        logLine(PlaybackDiagnostics::Level::error,
                QStringLiteral("event=local_completion_watchdog trace=%1 generation=%2 schedule_generation=%3 callback_seen=%4 elapsed_ms=%5 "
                               "expected_duration_ms=%6 latency_ms=%7 start_sample_time=%8 current_sample_time=%9 rendered_frames=%10 "
                               "required_frames=%11 engine_running=%12 player_playing=%13 device_id=%14")
                    .arg(traceText(m_currentTraceID))
                    .arg(synthesisGeneration)
                    .arg(scheduleGeneration)
                    .arg(flag(m_didReceiveRenderedCallback))
                    .arg(ms(m_scheduledAtUptime ? at - *m_scheduledAtUptime : 0))
                    .arg(ms(m_expectedPlaybackDuration))
                    .arg(ms(m_scheduledPresentationLatency))
                    .arg(m_scheduledStartSampleTime.value_or(-1))
                    .arg(current.value_or(-1))
                    .arg(timelineValid ? *current - *m_scheduledStartSampleTime : -1)
                    .arg(required)
                    .arg(flag(m_engine->isRunning()), flag(m_engine->isPlaying()))
                    .arg(m_currentDeviceID.value_or(0)));
        releaseScheduledBufferWhenSafe(synthesisGeneration, scheduleGeneration, at, true);
    });
}

} // namespace ombrelo
