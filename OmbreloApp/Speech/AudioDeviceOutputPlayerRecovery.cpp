// Moving a playing utterance to another device, and recovering a stopped engine on the same one.
#include "OmbreloApp/Speech/AudioDeviceOutputPlayer.h"

#include "OmbreloApp/Speech/SpeechOutputError.h"
#include "OmbreloApp/Speech/SpeechPlaybackLog.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"

#include <cstring>

namespace ombrelo {

using speechplayback::traceText;
using speechplayback::logLine;
using speechplayback::flag;

// Cuts off the first frames by copying the same byte range out of each audio buffer. With 96000
// frames, a start of 48000 and 4 bytes per frame, it skips 192000 bytes and copies up to 192000. A
// start at or past the end throws instead of giving an empty buffer.
std::shared_ptr<const PCMBuffer> AudioDeviceOutputPlayer::copyPCMFrames(std::shared_ptr<const PCMBuffer> buffer, std::uint32_t start) {
    if (start >= buffer->frameLength()) throw SpeechOutputError::playbackInterrupted();
    if (start == 0) return buffer;
    const std::uint32_t remaining = buffer->frameLength() - start;
    auto copy = PCMBuffer::make(buffer->format(), remaining);
    if (!copy) throw SpeechOutputError::audioConversionFailed(QStringLiteral("remaining playback buffer could not be allocated"));
    copy->setFrameLength(remaining);
    const std::uint32_t bytesPerFrame = buffer->format().bytesPerFrame();
    if (bytesPerFrame == 0) throw SpeechOutputError::unsupportedOutputFormat();
    const std::size_t offset = std::size_t(start) * bytesPerFrame;
    const std::size_t byteCount = std::size_t(remaining) * bytesPerFrame;
    bool copied = false;
    for (std::uint32_t i = 0; i < std::min(buffer->bufferCount(), copy->bufferCount()); ++i) {
        const AudioBuffer& from = buffer->buffer(i);
        AudioBuffer& to = copy->buffer(i);
        // A buffer that ends at or before the offset has nothing to give; skipping it also keeps
        // the unsigned subtraction below from wrapping around.
        if (!from.data || !to.data || from.dataByteSize <= offset) continue;
        const std::size_t n = std::min({std::size_t(from.dataByteSize) - offset, byteCount, std::size_t(to.dataByteSize)});
        std::memcpy(to.data, static_cast<const std::byte*>(from.data) + offset, n);
        to.dataByteSize = static_cast<std::uint32_t>(n);
        copied = copied || n > 0;
    }
    // Without at least one copied byte the new buffer would be scheduled with no speech in it.
    if (!copied) throw SpeechOutputError::audioConversionFailed(QStringLiteral("remaining playback frames could not be copied"));
    return copy;
}

// Works out how far playback got, steps back by the presentation latency and copies from there to
// the end. At 48000 frames per second, with 96000 frames scheduled, 60000 rendered and a latency
// of 0.25 s, the overlap is 12000 and playback resumes at frame 48000. Null means nothing is left
// to play. Call it before stopGraphForReschedule, which drops the buffer and the start time it
// reads.
std::shared_ptr<const PCMBuffer> AudioDeviceOutputPlayer::remainingScheduledBuffer(bool allowsElapsedFallback) {
    if (!m_scheduledBuffer || m_scheduledBuffer->frameLength() == 0) return nullptr;
    const std::int64_t length = m_scheduledBuffer->frameLength();
    const double rate = m_scheduledBuffer->format().sampleRate;
    std::int64_t played = 0;
    const auto current = m_engine->playerSampleTime();
    if (m_scheduledStartSampleTime && current && *current >= *m_scheduledStartSampleTime) {
        played = std::min(*current - *m_scheduledStartSampleTime, length);
    } else if (allowsElapsedFallback && m_scheduledAtUptime) {
        // Clock time stands in when the player has no usable timeline: 1.5 s at 48000 frames per
        // second counts as 72000 frames. A recovery turns this off, since the engine may have
        // stopped well before now; played then stays 0 and the buffer starts again from its first
        // frame.
        played = std::min(static_cast<std::int64_t>(std::max(now() - *m_scheduledAtUptime, 0.0) * rate), length);
    }
    // Rendered frames may not have been heard yet, so the last stretch is repeated rather than
    // lost. The overlap can't exceed what was played, so the resume frame doesn't go below 0.
    const std::int64_t overlap = std::min(played, static_cast<std::int64_t>(m_scheduledPresentationLatency * rate));
    const std::int64_t resume = played - overlap;
    if (resume >= length) return nullptr;
    logLine(PlaybackDiagnostics::Level::info,
            QStringLiteral("event=local_route_resume_position trace=%1 generation=%2 rendered_frames=%3 overlap_frames=%4 resume_frame=%5 "
                           "remaining_frames=%6")
                .arg(traceText(m_currentTraceID))
                .arg(m_synthesisGeneration)
                .arg(played)
                .arg(overlap)
                .arg(resume)
                .arg(length - resume));
    return copyPCMFrames(m_scheduledBuffer, static_cast<std::uint32_t>(resume));
}

// Takes the graph down but keeps the utterance active: the continuation and the synthesis
// generation are left alone.
void AudioDeviceOutputPlayer::stopGraphForReschedule() {
    // Raised before the player stops, so a completion callback set off by the stop carries an old
    // number and is ignored.
    ++m_playbackScheduleGeneration;
    if (m_playbackCompletionDelayTask) m_playbackCompletionDelayTask->cancel();
    if (m_playbackWatchdogTask) m_playbackWatchdogTask->cancel();
    m_playbackCompletionDelayTask.reset();
    m_playbackWatchdogTask.reset();
    m_engine->stopPlayer();
    m_engine->resetPlayer();
    m_engine->stop();
    m_engine->reset();
    if (m_currentPlaybackFormat) m_engine->disconnect();
    m_currentPlaybackFormat.reset();
    m_pendingBufferCount = 0;
    m_scheduledBuffer.reset();
    m_scheduledAtUptime.reset();
    m_minimumCompletionUptime.reset();
    m_scheduledFrameCount = 0;
    m_scheduledStartSampleTime.reset();
}

// Switches the device and reschedules the rest there. If that fails, it goes back to the previous
// device and plays the rest from the same point, yet still throws the switch error, so an
// exception here doesn't prove that speech has ended. In a recovery, target and previous are the
// same device, which makes the rollback a second try.
void AudioDeviceOutputPlayer::moveActivePlayback(AudioDeviceID target, const QString& reason, bool forceRestart) {
    if (!m_currentDeviceID) throw SpeechOutputError::outputDeviceNotConfigured();
    const AudioDeviceID previous = *m_currentDeviceID;
    // Taken first: it may throw, and at this point the graph has not been touched.
    auto rest = remainingScheduledBuffer(!forceRestart);
    if (rest) {
        m_isRecoveringOutputConfiguration = true;
        logLocalEvent(QStringLiteral("local_active_route_change_begin"), reason, target, previous);
        std::exception_ptr switchError;
        try {
            stopGraphForReschedule();
            applyOutputDevice(target);
            // Must precede scheduling, because verifyRoute compares the engine's device with this
            // value.
            m_currentDeviceID = target;
            schedulePlaybackBuffer(rest, m_synthesisGeneration, reason);
            logLocalEvent(QStringLiteral("local_active_route_change_complete"), reason, target, previous);
            m_isRecoveringOutputConfiguration = false;
            return;
        } catch (...) {
            switchError = std::current_exception();
        }
        try {
            // The failed try may have left the graph connected or a buffer scheduled, so it is
            // taken down again before the rollback.
            stopGraphForReschedule();
            applyOutputDevice(previous);
            m_currentDeviceID = previous;
            schedulePlaybackBuffer(rest, m_synthesisGeneration, reason + QStringLiteral("_rollback"));
        } catch (...) {
            auto failure =
                std::make_exception_ptr(SpeechOutputError::outputDeviceSwitchRollbackFailed(switchError, std::current_exception()));
            logLocalError(QStringLiteral("local_active_route_rollback_failed"), reason, failure, target, previous);
            failCurrentSpeech(failure);
            m_isRecoveringOutputConfiguration = false;
            std::rethrow_exception(failure);
        }
        logLocalError(QStringLiteral("local_active_route_change_failed_restored"), reason, switchError, target, previous);
        m_isRecoveringOutputConfiguration = false;
        std::rethrow_exception(switchError);
    }
    // Nothing is left to play, so only the route changes and the utterance finishes without an
    // error, even if the switch fails and the previous device is restored; the caller still gets
    // the switch error.
    m_isRecoveringOutputConfiguration = true;
    stopGraphForReschedule();
    std::exception_ptr switchError;
    try {
        applyOutputDevice(target);
    } catch (...) {
        switchError = std::current_exception();
    }
    if (!switchError) {
        m_currentDeviceID = target;
        finishCurrentSpeech(nullptr, forceRestart ? QStringLiteral("configuration_change_after_drain") : QStringLiteral("route_switch_after_drain"));
        m_isRecoveringOutputConfiguration = false;
        return;
    }
    try {
        applyOutputDevice(previous);
    } catch (...) {
        auto failure = std::make_exception_ptr(SpeechOutputError::outputDeviceSwitchRollbackFailed(switchError, std::current_exception()));
        failCurrentSpeech(failure);
        m_isRecoveringOutputConfiguration = false;
        std::rethrow_exception(failure);
    }
    m_currentDeviceID = previous;
    finishCurrentSpeech(nullptr, QStringLiteral("route_switch_failed_after_drain"));
    m_isRecoveringOutputConfiguration = false;
    std::rethrow_exception(switchError);
}

// Restarts the rest on the current device or fails the utterance. It does nothing when no
// utterance is active or a move is already under way.
void AudioDeviceOutputPlayer::recoverOrFailInterruptedPlayback(InterruptionRecoveryTrigger trigger) {
    if (!m_continuation || m_isRecoveringOutputConfiguration) return;
    const QString reason = toWire(trigger);
    if (!m_scheduledBuffer || !m_currentDeviceID) {
        auto error = std::make_exception_ptr(SpeechOutputError::playbackInterrupted());
        logLocalError(QStringLiteral("local_interruption_recovery_unavailable"), reason, error);
        failCurrentSpeech(error);
        return;
    }
    const AudioDeviceID device = *m_currentDeviceID;
    // Attempts 1 to 3 go ahead; with the count at 3 the next interruption fails the utterance,
    // which keeps an engine that stops again and again from looping.
    if (m_configurationRecoveryAttemptCount >= maximumRecoveryAttempts) {
        logLine(PlaybackDiagnostics::Level::error,
                QStringLiteral("event=local_interruption_recovery_limit trace=%1 generation=%2 trigger=%3 attempts=%4 device_id=%5")
                    .arg(traceText(m_currentTraceID))
                    .arg(m_synthesisGeneration)
                    .arg(reason)
                    .arg(m_configurationRecoveryAttemptCount)
                    .arg(device));
        failCurrentSpeech(std::make_exception_ptr(SpeechOutputError::playbackInterrupted()));
        return;
    }
    ++m_configurationRecoveryAttemptCount;
    logLine(PlaybackDiagnostics::Level::defaultLevel,
            QStringLiteral("event=local_interruption_recovery_begin trace=%1 generation=%2 trigger=%3 attempt=%4 device_id=%5 "
                           "engine_running=%6 player_playing=%7")
                .arg(traceText(m_currentTraceID))
                .arg(m_synthesisGeneration)
                .arg(reason)
                .arg(m_configurationRecoveryAttemptCount)
                .arg(device)
                .arg(flag(m_engine->isRunning()), flag(m_engine->isPlaying())));
    try {
        moveActivePlayback(device, reason, true);
        logLocalEvent(QStringLiteral("local_interruption_recovery_succeeded"), reason, device);
    } catch (...) {
        auto error = std::current_exception();
        // No continuation left means that the failed rollback has already ended the utterance.
        if (!m_continuation) return;
        bool stillPlaying = false;
        // The move throws even when its rollback got the rest playing again, so the engine's real
        // state decides; a running engine on the wrong device doesn't count.
        if (m_scheduledBuffer && m_engine->isRunning() && m_engine->isPlaying()) {
            const auto read = m_engine->currentDevice();
            stillPlaying = read.ok() && m_currentDeviceID && *read.value == *m_currentDeviceID;
        }
        if (stillPlaying) {
            logLocalEvent(QStringLiteral("local_interruption_recovered_by_rollback"), reason, device);
            return;
        }
        logLocalError(QStringLiteral("local_interruption_recovery_failed"), reason, error, device);
        failCurrentSpeech(error);
    }
}

void AudioDeviceOutputPlayer::handleEngineConfigurationChange() {
    logLine(PlaybackDiagnostics::Level::error,
            QStringLiteral("event=local_engine_configuration_changed trace=%1 generation=%2 active_speech=%3 recovering=%4 device_id=%5 "
                           "engine_running=%6 player_playing=%7")
                .arg(traceText(m_currentTraceID))
                .arg(m_synthesisGeneration)
                .arg(flag(m_continuation.has_value()), flag(m_isRecoveringOutputConfiguration))
                .arg(m_currentDeviceID.value_or(0))
                .arg(flag(m_engine->isRunning()), flag(m_engine->isPlaying())));
    if (m_continuation && m_scheduledBuffer && !m_isRecoveringOutputConfiguration) {
        // A notification can leave engine and player running; playback then goes on, and the
        // completion gate checks the route later.
        if (m_engine->isRunning() && m_engine->isPlaying()) return;
        recoverOrFailInterruptedPlayback(InterruptionRecoveryTrigger::configurationNotification);
    }
}

} // namespace ombrelo
