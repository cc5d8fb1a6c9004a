#include "OmbreloApp/Speech/DirectAudioDeviceOutputPlayer.h"

#include "OmbreloApp/Speech/SpeechOutputError.h"
#include "OmbreloApp/Speech/SpeechPlaybackLog.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloCore/Speech/SpeechAudioBufferProcessingError.h"

namespace ombrelo {

using speechplayback::traceText;
using speechplayback::logLine;
using speechplayback::ms;
using speechplayback::flag;

DirectAudioDeviceOutputPlayer::DirectAudioDeviceOutputPlayer(std::shared_ptr<AudioHardware> hardware,
                                                             std::shared_ptr<SpeechSynthesisEngine> engine,
                                                             std::shared_ptr<Clock> clock)
    : m_clock(std::move(clock)), m_synthesizer(engine->makeSynthesizer()),
      m_renderer(std::make_unique<DirectAudioDeviceRenderer>(std::move(hardware))), m_poster(this) {
    // The IO thread only posts; the main thread re-checks the generation.
    m_renderer->onDrained = [poster = m_poster, this](int generation) {
        poster.post([this, generation] {
            if (generation == m_synthesisGeneration) handleRendererDrained(generation);
        });
    };
}

DirectAudioDeviceOutputPlayer::~DirectAudioDeviceOutputPlayer() {
    m_poster.close();
    m_synthesizer->stop();
    m_renderer->stop();
    if (m_continuation) {
        auto continuation = *m_continuation;
        m_continuation.reset();
        continuation.resume(nullptr);
    }
}

void DirectAudioDeviceOutputPlayer::prepareOutputDevice(const AudioDeviceInfo& device) {
    if (m_continuation) return;
    m_renderer->configureOutputDevice(device.id);
}

QCoro::Task<> DirectAudioDeviceOutputPlayer::speak(SpeechUtterance utterance, AudioDeviceInfo device, QUuid traceID) {
    if (m_continuation) throw SpeechOutputError::speechAlreadyInProgress();
    m_currentTraceID = traceID;
    logLine(PlaybackDiagnostics::Level::info, QStringLiteral("event=virtual_speak_begin trace=%1 next_generation=%2 device_id=%3 character_count=%4")
                                                  .arg(traceText(m_currentTraceID))
                                                  .arg(m_synthesisGeneration + 1)
                                                  .arg(device.id)
                                                  .arg(utterance.text.size()));
    AudioStreamFormat format;
    try {
        format = m_renderer->configureOutputDevice(device.id);
    } catch (const std::exception& error) {
        logLine(PlaybackDiagnostics::Level::error, QStringLiteral("event=virtual_route_prepare_failed trace=%1 device_id=%2 error=%3")
                                                       .arg(traceText(m_currentTraceID))
                                                       .arg(device.id)
                                                       .arg(describeError(error)));
        m_currentDeviceID.reset();
        m_currentTraceID.reset();
        throw;
    }
    m_renderFormat = format;
    m_currentDeviceID = device.id;
    cancelPreparation();
    resetDrainTracking();
    m_renderer->resetSpeech();
    const int generation = ++m_synthesisGeneration;
    m_preparation = CancellationToken();

    speechplayback::SpeechContinuation continuation;
    m_continuation = continuation;
    m_synthesizer->write(utterance, [poster = m_poster, this, generation](SynthesizedSpeechBuffer buffer) {
        poster.post([this, generation, buffer = std::move(buffer)] { handleSpeechBuffer(buffer, generation); });
    });
    co_await continuation;
}

void DirectAudioDeviceOutputPlayer::handleSpeechBuffer(const SynthesizedSpeechBuffer& buffer, int generation) {
    if (generation != m_synthesisGeneration || !m_continuation) return;
    if (!buffer.pcm) {
        // Ends the speech with the error but leaves the feed configured for the next phrase;
        // pieces already handed on do not play on.
        cancelPreparation();
        m_renderer->resetSpeech();
        finishCurrentSpeech(std::make_exception_ptr(SpeechOutputError::unexpectedBuffer()), QStringLiteral("completed"));
        return;
    }
    if (!m_renderFormat || !m_preparation) {
        finishCurrentSpeech(std::make_exception_ptr(SpeechOutputError::outputDeviceNotConfigured()), QStringLiteral("completed"));
        return;
    }
    // Pieces come back on the worker's thread, in order, and are handed on here.
    auto deliver = [poster = m_poster, this, generation](bool last) {
        return [poster, this, generation, last](PreparedInterleavedSpeech piece, std::exception_ptr error) {
            poster.post([this, generation, last, piece = std::move(piece), error]() mutable {
                handlePreparedPiece(std::move(piece), error, generation, last);
            });
        };
    };
    if (buffer.pcm->frameLength() == 0) {
        if (m_isPreparingSpeech) return;
        if (!m_receivedSpeech) {
            failCurrentSpeech(std::make_exception_ptr(SpeechAudioBufferProcessingError(SpeechAudioBufferProcessingErrorCase::noAudio)));
            return;
        }
        m_isPreparingSpeech = true; // what the converter still holds is the last piece
        m_preparationWorker.finishStream(*m_preparation, deliver(true));
        return;
    }
    const bool first = !m_receivedSpeech;
    m_receivedSpeech = true;
    m_preparationWorker.preparePiece(buffer.pcm, *m_renderFormat, first, *m_preparation, deliver(false));
}

void DirectAudioDeviceOutputPlayer::handlePreparedPiece(PreparedInterleavedSpeech piece, std::exception_ptr error, int generation,
                                                        bool last) {
    if (generation != m_synthesisGeneration || !m_continuation) return;
    if (error) {
        // What was handed on already must not play on after the speak call failed.
        cancelPreparation();
        m_renderer->resetSpeech();
        finishCurrentSpeech(error, QStringLiteral("completed"));
        return;
    }
    if (piece.frameCount > 0) {
        if (!m_renderStartedAtUptime) m_renderStartedAtUptime = now();
        m_renderer->append(piece.samples.data(), piece.samples.size());
        m_submittedFrameCount += piece.frameCount;
    }
    if (last) finishSubmission(generation);
}

// The whole utterance is with the renderer: it may now report the drain.
void DirectAudioDeviceOutputPlayer::finishSubmission(int generation) {
    m_isPreparingSpeech = false;
    m_preparation.reset();
    if (m_submittedFrameCount == 0) {
        finishCurrentSpeech(std::make_exception_ptr(SpeechAudioBufferProcessingError(SpeechAudioBufferProcessingErrorCase::noAudio)),
                            QStringLiteral("completed"));
        return;
    }
    const double duration = double(m_submittedFrameCount) / std::max(m_renderFormat->sampleRate, 1.0);
    const double start = m_renderStartedAtUptime.value_or(now());
    m_renderStartedAtUptime = start;
    m_minimumDrainUptime = start + duration;
    m_expectedRenderDuration = duration;
    logLine(PlaybackDiagnostics::Level::info,
            QStringLiteral("event=virtual_buffer_submitted trace=%1 generation=%2 frames=%3 sample_rate=%4 duration_ms=%5 device_id=%6")
                .arg(traceText(m_currentTraceID))
                .arg(generation)
                .arg(m_submittedFrameCount)
                .arg(qint64(m_renderFormat->sampleRate))
                .arg(ms(duration))
                .arg(m_currentDeviceID.value_or(0)));
    m_renderer->markFinalBufferReceived(generation);
    scheduleDrainWatchdog(generation);
}

void DirectAudioDeviceOutputPlayer::cancelPreparation() {
    if (m_preparation) m_preparation->cancel();
    m_preparation.reset();
    m_receivedSpeech = false;
    m_isPreparingSpeech = false;
    m_submittedFrameCount = 0;
}

void DirectAudioDeviceOutputPlayer::handleRendererDrained(int generation) {
    if (generation != m_synthesisGeneration || !m_continuation) return;
    const double t = now();
    const double elapsed = m_renderStartedAtUptime ? t - *m_renderStartedAtUptime : 0;
    logLine(PlaybackDiagnostics::Level::info,
            QStringLiteral("event=virtual_drained trace=%1 generation=%2 elapsed_ms=%3 expected_duration_ms=%4")
                .arg(traceText(m_currentTraceID))
                .arg(generation)
                .arg(ms(elapsed))
                .arg(ms(m_expectedRenderDuration)));
    if (!m_minimumDrainUptime || *m_minimumDrainUptime <= t) {
        m_renderer->releaseDrainedSamples(generation);
        finishCurrentSpeech(nullptr, QStringLiteral("natural"));
        return;
    }
    const double remaining = *m_minimumDrainUptime - t;
    logLine(PlaybackDiagnostics::Level::error, QStringLiteral("event=virtual_early_drain_blocked trace=%1 generation=%2 remaining_ms=%3")
                                                   .arg(traceText(m_currentTraceID))
                                                   .arg(generation)
                                                   .arg(ms(remaining)));
    if (m_drainDelayTask) m_drainDelayTask->cancel();
    m_drainDelayTask = speechplayback::runAfter(m_clock, this, remaining, [this, generation] { handleRendererDrained(generation); });
}

void DirectAudioDeviceOutputPlayer::scheduleDrainWatchdog(int generation) {
    if (m_drainWatchdogTask) m_drainWatchdogTask->cancel();
    const double t = now();
    const double remaining = m_minimumDrainUptime.value_or(t) - t;
    const double delay = std::max(remaining + 5.0, 5.0);
    m_drainWatchdogTask = speechplayback::runAfter(m_clock, this, delay, [this, generation] {
        if (generation != m_synthesisGeneration || !m_continuation) return;
        const auto progress = m_renderer->progress(generation);
        logLine(PlaybackDiagnostics::Level::error,
                QStringLiteral("event=virtual_drain_watchdog trace=%1 generation=%2 rendered_frames=%3 total_frames=%4 drained=%5")
                    .arg(traceText(m_currentTraceID))
                    .arg(generation)
                    .arg(progress.renderedFrames)
                    .arg(progress.totalFrames)
                    .arg(flag(progress.isDrained)));
        if (progress.isDrained) {
            handleRendererDrained(generation);
        } else {
            failCurrentSpeech(std::make_exception_ptr(SpeechOutputError::playbackCompletionTimedOut()));
        }
    });
}

void DirectAudioDeviceOutputPlayer::finishCurrentSpeech(std::exception_ptr error, const QString& reason) {
    const auto continuation = std::exchange(m_continuation, std::nullopt);
    const double elapsed = m_renderStartedAtUptime ? now() - *m_renderStartedAtUptime : 0;
    if (error) {
        logLine(PlaybackDiagnostics::Level::error,
                QStringLiteral("event=virtual_speak_failed trace=%1 generation=%2 reason=%3 elapsed_ms=%4 error=%5")
                    .arg(traceText(m_currentTraceID))
                    .arg(m_synthesisGeneration)
                    .arg(reason)
                    .arg(ms(elapsed))
                    .arg(describeError(error)));
    } else {
        logLine(PlaybackDiagnostics::Level::info,
                QStringLiteral("event=virtual_speak_finished trace=%1 generation=%2 reason=%3 elapsed_ms=%4 expected_duration_ms=%5")
                    .arg(traceText(m_currentTraceID))
                    .arg(m_synthesisGeneration)
                    .arg(reason)
                    .arg(ms(elapsed))
                    .arg(ms(m_expectedRenderDuration)));
    }
    m_receivedSpeech = false;
    m_isPreparingSpeech = false;
    m_submittedFrameCount = 0;
    resetDrainTracking();
    m_currentTraceID.reset();
    if (continuation) continuation->resume(error);
}

void DirectAudioDeviceOutputPlayer::failCurrentSpeech(std::exception_ptr error) {
    ++m_synthesisGeneration;
    cancelPreparation();
    m_synthesizer->stop();
    m_renderer->stop();
    m_currentDeviceID.reset();
    m_renderFormat.reset();
    finishCurrentSpeech(std::move(error), QStringLiteral("failure"));
}

void DirectAudioDeviceOutputPlayer::stop(const QString& reason) {
    logVirtualEvent(QStringLiteral("virtual_stop"), reason);
    ++m_synthesisGeneration;
    if (m_drainDelayTask) m_drainDelayTask->cancel();
    if (m_drainWatchdogTask) m_drainWatchdogTask->cancel();
    cancelPreparation();
    m_synthesizer->stop();
    m_renderer->stop();
    m_currentDeviceID.reset();
    m_renderFormat.reset();
    finishCurrentSpeech(nullptr, reason);
}

void DirectAudioDeviceOutputPlayer::resetDrainTracking() {
    if (m_drainDelayTask) m_drainDelayTask->cancel();
    if (m_drainWatchdogTask) m_drainWatchdogTask->cancel();
    m_drainDelayTask.reset();
    m_drainWatchdogTask.reset();
    m_renderStartedAtUptime.reset();
    m_minimumDrainUptime.reset();
    m_expectedRenderDuration = 0;
}

void DirectAudioDeviceOutputPlayer::logVirtualEvent(const QString& event, const QString& reason) {
    logLine(PlaybackDiagnostics::Level::info, QStringLiteral("event=%1 trace=%2 generation=%3 reason=%4 device_id=%5")
                                                  .arg(event, traceText(m_currentTraceID))
                                                  .arg(m_synthesisGeneration)
                                                  .arg(reason)
                                                  .arg(m_currentDeviceID.value_or(0)));
}

} // namespace ombrelo
