/*
 * Speaks one utterance at a time on a chosen output device. speak routes the engine, starts the
 * synthesizer and suspends; the buffers are posted back to handleSpeechBuffer, gathered by the
 * collector, then prepared and scheduled by playCollectedSpeech. m_continuation is the waiting
 * speak call, and finishCurrentSpeech takes it out and resumes it. m_synthesisGeneration ties late
 * results to their speech: starting, stopping or failing one raises it, and results with an older
 * number are dropped. routeOutputDevice reads each device change back and tries to restore the
 * previous device when a switch cannot be confirmed.
 */
#include "OmbreloApp/Speech/AudioDeviceOutputPlayer.h"

#include "OmbreloApp/Speech/SpeechOutputError.h"
#include "OmbreloApp/Speech/SpeechPlaybackLog.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"

namespace ombrelo {

using speechplayback::traceText;
using speechplayback::logLine;
using speechplayback::flag;

QString AudioDeviceOutputPlayer::toWire(InterruptionRecoveryTrigger trigger) {
    switch (trigger) {
    case InterruptionRecoveryTrigger::configurationNotification: return QStringLiteral("configuration_notification");
    case InterruptionRecoveryTrigger::completionEngineStopped: return QStringLiteral("completion_engine_stopped");
    case InterruptionRecoveryTrigger::completionPlayerStopped: return QStringLiteral("completion_player_stopped");
    }
    // There is no default case, so a compiler can warn when a new trigger has no text. A value
    // outside the enumerators gives a null string.
    return {};
}

AudioDeviceOutputPlayer::AudioDeviceOutputPlayer(std::shared_ptr<OutputEngine> engine, std::shared_ptr<SpeechSynthesisEngine> synthesis,
                                                 std::shared_ptr<Clock> clock)
    : m_engine(std::move(engine)), m_clock(std::move(clock)), m_synthesizer(synthesis->makeSynthesizer()), m_poster(this) {
    // The callback itself uses only its own copy of the poster; this object is touched inside the
    // posted work.
    m_engine->setConfigurationChangeHandler([poster = m_poster, this] { poster.post([this] { handleEngineConfigurationChange(); }); });
}

// The ways in for callbacks, the engine's handler and the poster, are shut before the synthesizer
// is stopped and the waiting call resumed.
AudioDeviceOutputPlayer::~AudioDeviceOutputPlayer() {
    m_engine->setConfigurationChangeHandler(nullptr);
    m_poster.close();
    m_synthesizer->stop();
    if (m_continuation) {
        // Cleared before resuming, so the woken code finds no speech in progress. speak can be
        // resumed from here during destruction, so it must not touch members after its co_await.
        auto continuation = *m_continuation;
        m_continuation.reset();
        continuation.resume(nullptr);
    }
}

QCoro::Task<> AudioDeviceOutputPlayer::speak(SpeechUtterance utterance, AudioDeviceInfo device, QUuid traceID) {
    // Refused before anything changes, so the running speech keeps its trace id and buffers.
    if (m_continuation) throw SpeechOutputError::speechAlreadyInProgress();
    m_currentTraceID = traceID;
    logLine(PlaybackDiagnostics::Level::info, QStringLiteral("event=local_speak_begin trace=%1 next_generation=%2 device_id=%3 character_count=%4")
                                                  .arg(traceText(m_currentTraceID))
                                                  .arg(m_synthesisGeneration + 1)
                                                  .arg(device.id)
                                                  .arg(utterance.text.size()));
    // No continuation is set yet, so a routing failure reaches the caller as this exception and
    // not through a resumed wait.
    try {
        routeOutputDevice(device.id, QStringLiteral("speak"));
    } catch (const std::exception& error) {
        logLine(PlaybackDiagnostics::Level::error, QStringLiteral("event=local_route_prepare_failed trace=%1 device_id=%2 error=%3")
                                                       .arg(traceText(m_currentTraceID))
                                                       .arg(device.id)
                                                       .arg(describeError(error)));
        m_currentTraceID.reset();
        throw;
    }
    m_pendingBufferCount = 0;
    m_didReceiveFinalBuffer = false;
    m_collector.reset();
    resetPlaybackCompletionTracking();
    // Raised before write, so buffers still queued from an earlier speech carry an older number
    // and are dropped.
    const int generation = ++m_synthesisGeneration;

    speechplayback::SpeechContinuation continuation;
    // Must be set before write, because handleSpeechBuffer drops buffers while there is no
    // continuation. The member and the local stand for the same wait: one is resumed, the other
    // awaited.
    m_continuation = continuation;
    m_synthesizer->write(utterance, [poster = m_poster, this, generation](SynthesizedSpeechBuffer buffer) {
        poster.post([this, generation, buffer = std::move(buffer)] { handleSpeechBuffer(buffer, generation); });
    });
    co_await continuation;
}

void AudioDeviceOutputPlayer::handleSpeechBuffer(const SynthesizedSpeechBuffer& buffer, int generation) {
    // The speech may have been stopped, failed or replaced between the posting of this buffer and
    // now.
    if (generation != m_synthesisGeneration || !m_continuation) return;
    auto taken = m_collector.take(buffer);
    if (taken.ready) {
        // The task is not awaited, so playCollectedSpeech reports failures through
        // failCurrentSpeech instead of to this caller.
        playCollectedSpeech(std::move(taken.ready->buffers), m_synthesisGeneration, taken.ready->preparation);
    } else if (auto error = taken.noAudio ? taken.noAudio : taken.unusableBuffer) {
        failCurrentSpeech(error); // an unusable buffer fails the speech here and tears the graph down
    }
}

QCoro::Task<> AudioDeviceOutputPlayer::playCollectedSpeech(SpeechBufferList buffers, int generation, CancellationToken token) {
    const OwnerGuard guard = OwnerGuard::of(this);
    // Copied before the wait, since stop and failCurrentSpeech reset the member.
    const auto format = m_currentPlaybackFormat;
    std::shared_ptr<const PCMBuffer> prepared;
    std::exception_ptr failure;
    try {
        auto work = m_preparationWorker.process(std::move(buffers), format, token);
        // Other work can run during this wait: the speech may be stopped or replaced, or this
        // object destroyed, so the generation is compared again afterwards.
        prepared = co_await guard(std::move(work));
    } catch (...) {
        // Must come first in the handler: the code after it reads members, which is not allowed
        // once the owner is gone.
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    if (failure) {
        if (generation == m_synthesisGeneration) failCurrentSpeech(failure);
    } else if (generation == m_synthesisGeneration && m_continuation) {
        m_collector.preparationFinished();
        try {
            schedulePlaybackBuffer(prepared, generation, QStringLiteral("initial"));
        } catch (...) {
            // Compared again, so a speech that already ended during scheduling is not failed a
            // second time.
            if (generation == m_synthesisGeneration) failCurrentSpeech(std::current_exception());
        }
    }
    // After a change of generation the collector may hold the preparation of a newer speech, which
    // must not be forgotten here.
    if (generation == m_synthesisGeneration) m_collector.forgetPreparation();
}

// The generation goes up first, so results already on their way are stale before the teardown
// starts. The waiting call is resumed last, once the engine is down.
void AudioDeviceOutputPlayer::failCurrentSpeech(std::exception_ptr error) {
    ++m_synthesisGeneration;
    m_collector.cancelPreparation();
    stopPlaybackAfterRoutingFailure();
    finishCurrentSpeech(std::move(error), QStringLiteral("failure"));
}

// Tears down the engine but does not end the speech; that is left to the caller. Forgetting the
// device makes the next speak set the route again instead of taking the reuse branch.
void AudioDeviceOutputPlayer::stopPlaybackAfterRoutingFailure() {
    m_synthesizer->stop();
    m_engine->stopPlayer();
    m_engine->resetPlayer();
    m_engine->stop();
    m_engine->reset();
    m_engine->disconnect();
    m_didReceiveFinalBuffer = false;
    m_currentDeviceID.reset();
    m_currentPlaybackFormat.reset();
    m_pendingBufferCount = 0;
}

// A null error means a normal end. The continuation is taken out first and resumed last, when the
// tracking and trace id are cleared, so the code it wakes can start a new speech.
void AudioDeviceOutputPlayer::finishCurrentSpeech(std::exception_ptr error, const QString& reason) {
    const auto continuation = std::exchange(m_continuation, std::nullopt);
    // Stays 0 when the speech ended before anything was scheduled.
    const double elapsed = m_scheduledAtUptime ? now() - *m_scheduledAtUptime : 0;
    if (error) {
        logLine(PlaybackDiagnostics::Level::error,
                QStringLiteral("event=local_speak_failed trace=%1 generation=%2 reason=%3 elapsed_ms=%4 error=%5")
                    .arg(traceText(m_currentTraceID))
                    .arg(m_synthesisGeneration)
                    .arg(reason)
                    .arg(PlaybackDiagnostics::milliseconds(elapsed))
                    .arg(describeError(error)));
    } else {
        logLine(PlaybackDiagnostics::Level::info,
                QStringLiteral("event=local_speak_finished trace=%1 generation=%2 reason=%3 elapsed_ms=%4 expected_duration_ms=%5")
                    .arg(traceText(m_currentTraceID))
                    .arg(m_synthesisGeneration)
                    .arg(reason)
                    .arg(PlaybackDiagnostics::milliseconds(elapsed))
                    .arg(PlaybackDiagnostics::milliseconds(m_expectedPlaybackDuration)));
    }
    // The clearing must follow the log lines, which print the trace id and the expected duration.
    m_collector.clear();
    resetPlaybackCompletionTracking();
    m_currentTraceID.reset();
    if (continuation) continuation->resume(error);
}

// A waiting speak returns normally, without an error. With nothing being spoken the engine is
// still torn down and the device forgotten.
void AudioDeviceOutputPlayer::stop(const QString& reason) {
    // Logged first, while the device id and engine flags still describe what is being stopped.
    logLocalEvent(QStringLiteral("local_stop"), reason);
    ++m_synthesisGeneration;
    // The tasks are only cancelled here; finishCurrentSpeech drops them through
    // resetPlaybackCompletionTracking.
    if (m_playbackCompletionDelayTask) m_playbackCompletionDelayTask->cancel();
    if (m_playbackWatchdogTask) m_playbackWatchdogTask->cancel();
    m_collector.cancelPreparation();
    m_synthesizer->stop();
    m_engine->stopPlayer();
    m_engine->resetPlayer();
    m_engine->stop();
    m_engine->reset();
    m_engine->disconnect();
    m_pendingBufferCount = 0;
    m_didReceiveFinalBuffer = false;
    m_collector.clear();
    m_currentDeviceID.reset();
    m_currentPlaybackFormat.reset();
    finishCurrentSpeech(nullptr, reason);
}

// Runs both before a speech starts and when it ends, so no timer, deadline or recovery count
// carries over to the next one.
void AudioDeviceOutputPlayer::resetPlaybackCompletionTracking() {
    ++m_playbackScheduleGeneration;
    if (m_playbackCompletionDelayTask) m_playbackCompletionDelayTask->cancel();
    if (m_playbackWatchdogTask) m_playbackWatchdogTask->cancel();
    m_playbackCompletionDelayTask.reset();
    m_playbackWatchdogTask.reset();
    m_scheduledAtUptime.reset();
    m_minimumCompletionUptime.reset();
    m_expectedPlaybackDuration = 0;
    m_scheduledPresentationLatency = 0;
    m_scheduledFrameCount = 0;
    m_scheduledStartSampleTime.reset();
    m_scheduledBuffer.reset();
    m_didReceiveRenderedCallback = false;
    m_configurationRecoveryAttemptCount = 0;
    m_didLogEarlyCompletion = false;
    m_didLogInsufficientProgress = false;
}

// Leaves m_currentDeviceID alone; the callers decide what it becomes, as acceptance here does not
// prove that the output moved.
void AudioDeviceOutputPlayer::applyOutputDevice(AudioDeviceID device) {
    if (!m_engine->hasOutputUnit()) throw SpeechOutputError::outputUnitUnavailable();
    const AudioStatus status = m_engine->setCurrentDevice(device);
    if (status != AudioHardwareStatus::noError) throw AudioDeviceRoutingError::failedToRouteOutput(status);
}

AudioDeviceID AudioDeviceOutputPlayer::currentOutputDeviceID() {
    if (!m_engine->hasOutputUnit()) throw SpeechOutputError::outputUnitUnavailable();
    const auto result = m_engine->currentDevice();
    // A success status without a value is a failure too; having no code of its own, it is reported
    // as unspecified.
    if (result.status != AudioHardwareStatus::noError || !result.value) {
        throw AudioDeviceRoutingError::failedToReadOutputRoute(result.status != 0 ? result.status : AudioHardwareStatus::unspecified);
    }
    return *result.value;
}

// Returns normally when the target is in use or moveActivePlayback has taken over, and throws
// otherwise. m_currentDeviceID is the device the player chose, while currentOutputDeviceID asks
// the engine, so the two can differ.
void AudioDeviceOutputPlayer::routeOutputDevice(AudioDeviceID target, const QString& reason) {
    if (m_currentDeviceID && *m_currentDeviceID == target) {
        const AudioDeviceID actual = currentOutputDeviceID();
        if (actual == target) {
            logLocalEvent(QStringLiteral("local_route_reused"), reason, target);
            return;
        }
        // The output moved behind the player (the server moved the stream, the user picked
        // another sink). Put it back once and verify; never play on the wrong device.
        logLocalError(QStringLiteral("local_route_moved_externally"), reason,
                      std::make_exception_ptr(AudioDeviceRoutingError::outputRouteMismatch(target, actual)), target);
        applyOutputDevice(target);
        const AudioDeviceID again = currentOutputDeviceID();
        if (again != target) throw AudioDeviceRoutingError::outputRouteMismatch(target, again);
        logLocalEvent(QStringLiteral("local_route_reapplied"), reason, target);
        return;
    }
    // Audio that is already scheduled has to move along with the route. speak gets past this test
    // because it routes before it sets the continuation.
    if (m_continuation && m_pendingBufferCount > 0 && m_scheduledBuffer) {
        moveActivePlayback(target, reason, false);
        return;
    }
    const std::optional<AudioDeviceID> previous = m_currentDeviceID;
    logLocalEvent(QStringLiteral("local_route_change_begin"), reason, target, previous.value_or(0));
    try {
        applyOutputDevice(target);
    } catch (...) {
        auto error = std::current_exception();
        // The engine did not accept the target, so there is no rollback; the record keeps the
        // previous device or stays empty.
        if (!previous) {
            m_currentDeviceID.reset();
            logLocalError(QStringLiteral("local_route_change_failed"), reason, error, target, 0);
        } else {
            m_currentDeviceID = previous;
            logLocalError(QStringLiteral("local_route_change_failed_restored"), reason, error, target, *previous);
        }
        throw;
    }
    // Recorded before it is confirmed; each failure path below overwrites it.
    m_currentDeviceID = target;
    std::exception_ptr switchError;
    try {
        const AudioDeviceID actual = currentOutputDeviceID();
        if (actual == target) {
            logLocalEvent(QStringLiteral("local_route_change_complete"), reason, target, previous.value_or(0));
            return;
        }
        switchError = std::make_exception_ptr(AudioDeviceRoutingError::outputRouteMismatch(target, actual));
    } catch (...) {
        switchError = std::current_exception();
    }
    // With no earlier device there is nothing to go back to. The empty record makes the next call
    // set the route anew.
    if (!previous) {
        m_currentDeviceID.reset();
        logLocalError(QStringLiteral("local_route_change_failed"), reason, switchError, target, 0);
        std::rethrow_exception(switchError);
    }
    rollBackRoute(target, *previous, switchError, reason);
}

// Always ends by throwing: switchError when the previous device is in use again, otherwise an
// error that holds both causes. In the second case the current speech is failed too, because its
// output device is no longer known.
void AudioDeviceOutputPlayer::rollBackRoute(AudioDeviceID target, AudioDeviceID previous, std::exception_ptr switchError,
                                            const QString& reason) {
    std::optional<AudioDeviceID> read;
    try {
        read = currentOutputDeviceID();
    } catch (...) {
        // A failed read here is ignored: the rollback goes on.
    }
    // Example: switching from 5 to 7 and reading 5 means the output is on the old device, so
    // nothing is undone. Reading 7 or 9, or a failed read, leads on to setting 5 again.
    if (read == previous) {
        m_currentDeviceID = previous;
        logLocalError(QStringLiteral("local_route_change_failed_restored"), reason, switchError, target, previous);
        std::rethrow_exception(switchError);
    }
    std::exception_ptr rollbackError;
    try {
        applyOutputDevice(previous);
    } catch (...) {
        rollbackError = std::current_exception();
    }
    // Set even if applying failed; in that case failCurrentSpeech below clears it again.
    m_currentDeviceID = previous;
    if (!rollbackError) {
        bool restored = false;
        try {
            const AudioDeviceID actual = currentOutputDeviceID();
            restored = actual == previous;
            if (!restored) rollbackError = std::make_exception_ptr(AudioDeviceRoutingError::outputRouteMismatch(previous, actual));
        } catch (...) {
            rollbackError = std::current_exception();
        }
        // The old route is confirmed, so the speech is not failed here and the caller learns why
        // the switch did not work.
        if (restored) std::rethrow_exception(switchError);
    }
    auto failure = std::make_exception_ptr(SpeechOutputError::outputDeviceSwitchRollbackFailed(switchError, rollbackError));
    // Logged before failCurrentSpeech, which raises the generation and clears the trace id that
    // this line prints.
    logLocalError(QStringLiteral("local_route_rollback_failed"), reason, failure, target, previous);
    failCurrentSpeech(failure);
    std::rethrow_exception(failure);
}

// A device id that is not given falls back to the recorded device and then to 0; a previous id
// falls back straight to 0.
QString AudioDeviceOutputPlayer::localEventLine(const QString& event, const QString& reason, std::optional<AudioDeviceID> deviceID,
                                               std::optional<AudioDeviceID> previousDeviceID) const {
    return QStringLiteral("event=%1 trace=%2 generation=%3 reason=%4 device_id=%5 previous_device_id=%6 "
                          "engine_running=%7 player_playing=%8")
        .arg(event, traceText(m_currentTraceID))
        .arg(m_synthesisGeneration)
        .arg(reason)
        .arg(deviceID.value_or(m_currentDeviceID.value_or(0)))
        .arg(previousDeviceID.value_or(0))
        .arg(flag(m_engine->isRunning()), flag(m_engine->isPlaying()));
}

void AudioDeviceOutputPlayer::logLocalEvent(const QString& event, const QString& reason, std::optional<AudioDeviceID> deviceID,
                                            std::optional<AudioDeviceID> previousDeviceID) {
    // Checked first, so the line and its engine queries are skipped when debug logging is off.
    if (!PlaybackDiagnostics::isDebugLoggingEnabled()) return;
    PlaybackDiagnostics::log(PlaybackDiagnostics::Level::info, localEventLine(event, reason, deviceID, previousDeviceID));
}

void AudioDeviceOutputPlayer::logLocalError(const QString& event, const QString& reason, std::exception_ptr error,
                                            std::optional<AudioDeviceID> deviceID, std::optional<AudioDeviceID> previousDeviceID) {
    if (!PlaybackDiagnostics::isDebugLoggingEnabled()) return;
    // The error is appended after the placeholders are filled, so a percent sign in its text is
    // not taken for one.
    PlaybackDiagnostics::log(PlaybackDiagnostics::Level::error,
                             localEventLine(event, reason, deviceID, previousDeviceID) + QStringLiteral(" error=") + describeError(error));
}

} // namespace ombrelo
