#pragma once

#include "OmbreloApp/Speech/DirectAudioDeviceRenderer.h"
#include "OmbreloApp/Speech/SpeechAudioBufferProcessor.h"
#include "OmbreloApp/Speech/SpeechPlaybackSupport.h"
#include "OmbreloAudioSupport/AudioDeviceInfo.h"
#include "OmbreloAudioSupport/SpeechSynthesisEngine.h"

#include <QObject>
#include <atomic>

namespace ombrelo {

// Speaks one utterance at a time into the virtual microphone: converts each piece the synthesizer
// hands over on its own worker as it comes and hands it on to the renderer, which plays the first
// pieces while the rest are still being made; returns once the renderer reports the last sample
// rendered (not before the utterance's duration has passed), or when a watchdog decides.
// Main thread only.
class DirectAudioDeviceOutputPlayer : public QObject {
public:
    DirectAudioDeviceOutputPlayer(std::shared_ptr<AudioHardware> hardware, std::shared_ptr<SpeechSynthesisEngine> engine,
                                  std::shared_ptr<Clock> clock = Clock::system());
    ~DirectAudioDeviceOutputPlayer() override;

    // Opens the renderer's stream on the device ahead of the first phrase, so that the phrase
    // does not wait for it; it writes silence until then. Does nothing while a phrase is being
    // spoken. Throws SpeechOutputError.
    void prepareOutputDevice(const AudioDeviceInfo& device);
    // Returns when rendered completely or stopped; throws SpeechOutputError or SpeechAudioBufferProcessingError.
    QCoro::Task<> speak(SpeechUtterance utterance, AudioDeviceInfo device, QUuid traceID);
    void stop(const QString& reason);

    // For tests.
    DirectAudioDeviceRenderer& renderer() noexcept { return *m_renderer; }
    int synthesisGeneration() const noexcept { return m_synthesisGeneration; }
    bool isSpeaking() const noexcept { return m_continuation.has_value(); }
    // The whole utterance is with the renderer, which may now report its drain.
    bool isWaitingForDrain() const noexcept { return m_minimumDrainUptime.has_value(); }
    std::optional<AudioDeviceID> currentDeviceID() const noexcept { return m_currentDeviceID; }

private:
    void handleSpeechBuffer(const SynthesizedSpeechBuffer& buffer, int generation);
    // A piece prepared on the worker; `last` after the end of synthesis.
    void handlePreparedPiece(PreparedInterleavedSpeech piece, std::exception_ptr error, int generation, bool last);
    void finishSubmission(int generation);
    // Stops the pieces on their way and forgets the utterance's progress.
    void cancelPreparation();
    void handleRendererDrained(int generation);
    void scheduleDrainWatchdog(int generation);
    void finishCurrentSpeech(std::exception_ptr error, const QString& reason);
    void failCurrentSpeech(std::exception_ptr error);
    void resetDrainTracking();
    void logVirtualEvent(const QString& event, const QString& reason);
    double now() const { return speechplayback::uptime(*m_clock); }

    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<SpeechSynthesizer> m_synthesizer;
    std::unique_ptr<DirectAudioDeviceRenderer> m_renderer;
    SpeechAudioPreparationWorker m_preparationWorker;
    speechplayback::MainThreadPoster m_poster;

    std::optional<AudioDeviceID> m_currentDeviceID;
    std::optional<AudioStreamFormat> m_renderFormat;
    // The utterance's pieces: whether one came, whether synthesis ended, the frames handed on.
    bool m_receivedSpeech = false;
    bool m_isPreparingSpeech = false;
    std::int64_t m_submittedFrameCount = 0;
    std::optional<CancellationToken> m_preparation;
    std::optional<speechplayback::SpeechContinuation> m_continuation;
    int m_synthesisGeneration = 0;
    std::optional<QUuid> m_currentTraceID;
    std::optional<double> m_renderStartedAtUptime;
    std::optional<double> m_minimumDrainUptime;
    double m_expectedRenderDuration = 0;
    std::optional<CancellationToken> m_drainDelayTask;
    std::optional<CancellationToken> m_drainWatchdogTask;
};

} // namespace ombrelo
