#include "OmbreloApp/Speech/DirectAudioDeviceOutputPlayer.h"

#include "OmbreloApp/Speech/SpeechOutputError.h"
#include "OmbreloApp/Speech/SpeechPlaybackLog.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"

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
    m_collector.reset();
    resetDrainTracking();
    m_renderer->resetSpeech();
    const int generation = ++m_synthesisGeneration;

    speechplayback::SpeechContinuation continuation;
    m_continuation = continuation;
    m_synthesizer->write(utterance, [poster = m_poster, this, generation](SynthesizedSpeechBuffer buffer) {
        poster.post([this, generation, buffer = std::move(buffer)] { handleSpeechBuffer(buffer, generation); });
    });
    co_await continuation;
}

void DirectAudioDeviceOutputPlayer::handleSpeechBuffer(const SynthesizedSpeechBuffer& buffer, int generation) {
    if (generation != m_synthesisGeneration || !m_continuation) return;
    auto taken = m_collector.take(buffer);
    if (taken.ready) {
        renderCollectedSpeech(std::move(taken.ready->buffers), generation, taken.ready->preparation);
    } else if (taken.noAudio) {
        failCurrentSpeech(taken.noAudio);
    } else if (taken.unusableBuffer) {
        // Ends the speech with the error but leaves the feed configured for the next phrase.
        finishCurrentSpeech(taken.unusableBuffer, QStringLiteral("completed"));
    }
}

QCoro::Task<> DirectAudioDeviceOutputPlayer::renderCollectedSpeech(SpeechBufferList buffers, int generation, CancellationToken token) {
    QPointer<QObject> alive(this);
    if (!m_renderFormat) {
        finishCurrentSpeech(std::make_exception_ptr(SpeechOutputError::outputDeviceNotConfigured()), QStringLiteral("completed"));
        if (generation == m_synthesisGeneration) m_collector.forgetPreparation();
        co_return;
    }
    PreparedInterleavedSpeech prepared;
    try {
        SpeechAudioPreparationRequest request{std::move(buffers), *m_renderFormat};
        auto work = m_preparationWorker.prepareInterleavedSamples(std::move(request), token);
        prepared = co_await std::move(work);
    } catch (...) {
        auto error = std::current_exception();
        if (!alive || generation != m_synthesisGeneration) co_return;
        finishCurrentSpeech(error, QStringLiteral("completed"));
        if (generation == m_synthesisGeneration) m_collector.forgetPreparation();
        co_return;
    }
    if (!alive || generation != m_synthesisGeneration) co_return;
    if (!m_continuation) {
        m_collector.forgetPreparation();
        co_return;
    }
    m_collector.preparationFinished();
    const double duration = double(prepared.frameCount) / std::max(m_renderFormat->sampleRate, 1.0);
    const double start = now();
    m_renderStartedAtUptime = start;
    m_minimumDrainUptime = start + duration;
    m_expectedRenderDuration = duration;
    logLine(PlaybackDiagnostics::Level::info,
            QStringLiteral("event=virtual_buffer_submitted trace=%1 generation=%2 frames=%3 sample_rate=%4 duration_ms=%5 device_id=%6")
                .arg(traceText(m_currentTraceID))
                .arg(generation)
                .arg(prepared.frameCount)
                .arg(qint64(m_renderFormat->sampleRate))
                .arg(ms(duration))
                .arg(m_currentDeviceID.value_or(0)));
    m_renderer->submit(std::move(prepared.samples));
    m_renderer->markFinalBufferReceived(generation);
    scheduleDrainWatchdog(generation);
    if (generation == m_synthesisGeneration) m_collector.forgetPreparation();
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
    m_collector.clear();
    resetDrainTracking();
    m_currentTraceID.reset();
    if (continuation) continuation->resume(error);
}

void DirectAudioDeviceOutputPlayer::failCurrentSpeech(std::exception_ptr error) {
    ++m_synthesisGeneration;
    m_collector.cancelPreparation();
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
    m_collector.cancelPreparation();
    m_synthesizer->stop();
    m_renderer->stop();
    m_currentDeviceID.reset();
    m_renderFormat.reset();
    m_collector.clear();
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
