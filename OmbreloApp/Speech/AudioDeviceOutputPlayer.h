/*
 * Holds the state that carries one utterance from synthesis to an audible end. Scheduling stores
 * the buffer, its start time, its earliest end and its frame count, and sets two timers; the
 * completion gate reads these back to decide whether to finish, wait, recover or fail. Moving and
 * recovery cut the unplayed rest from the same stored buffer and schedule it under a new schedule
 * generation, so callbacks and timers of the old schedule fall away. The continuation marks an
 * utterance as active and stays in place across a move.
 */
#pragma once

#include "OmbreloApp/Speech/SpeechAudioBufferProcessor.h"
#include "OmbreloApp/Speech/SpeechBufferCollector.h"
#include "OmbreloApp/Speech/SpeechPlaybackSupport.h"
#include "OmbreloAudioSupport/AudioDeviceInfo.h"
#include "OmbreloAudioSupport/OutputEngine.h"
#include "OmbreloAudioSupport/SpeechSynthesisEngine.h"

#include <QObject>

namespace ombrelo {

// Speaks translated text on a physical output device through its own output engine: the whole
// utterance is synthesized, joined, converted and scheduled as one buffer; completion needs both
// a minimum time and evidence; the route is verified at every step; a device switch during
// playback moves the unplayed rest, and a stopped engine is recovered on the same device.
// Main thread only.
class AudioDeviceOutputPlayer : public QObject {
public:
    // The configuration trigger comes from an engine notification, the other two from the
    // completion gate when it finds the engine or the player stopped.
    enum class InterruptionRecoveryTrigger { configurationNotification, completionEngineStopped, completionPlayerStopped };
    static QString toWire(InterruptionRecoveryTrigger trigger);

    // Seconds, used when the engine reports a latency of zero or less.
    static constexpr double defaultPresentationLatency = 0.25;
    // Frames that may be missing at the end of the timeline: a buffer of 96000 frames counts as
    // rendered from 94976.
    static constexpr std::int64_t frameTolerance = 1024;
    static constexpr double safeDeadlineMargin = 5.0;
    // Counted from the earliest end, as safeDeadlineMargin is. If this were the smaller of the
    // two, a watchdog without other evidence would fire before the safe deadline and fail the
    // utterance as timed out.
    static constexpr double watchdogMargin = 5.0;
    static constexpr int maximumRecoveryAttempts = 3;

    AudioDeviceOutputPlayer(std::shared_ptr<OutputEngine> engine, std::shared_ptr<SpeechSynthesisEngine> synthesis,
                            std::shared_ptr<Clock> clock = Clock::system());
    ~AudioDeviceOutputPlayer() override;

    QCoro::Task<> speak(SpeechUtterance utterance, AudioDeviceInfo device, QUuid traceID);
    void stop(const QString& reason);
    void routeOutputDevice(AudioDeviceID device, const QString& reason);

    // For tests.
    std::optional<AudioDeviceID> currentDeviceID() const noexcept { return m_currentDeviceID; }
    int synthesisGeneration() const noexcept { return m_synthesisGeneration; }
    bool isSpeaking() const noexcept { return m_continuation.has_value(); }
    std::shared_ptr<const PCMBuffer> scheduledBuffer() const { return m_scheduledBuffer; }
    std::optional<double> minimumCompletionUptime() const noexcept { return m_minimumCompletionUptime; }
    std::optional<std::int64_t> scheduledStartSampleTime() const noexcept { return m_scheduledStartSampleTime; }
    int configurationRecoveryAttemptCount() const noexcept { return m_configurationRecoveryAttemptCount; }

    // Frames of a buffer from `start` to its end (the buffer itself for 0); throws SpeechOutputError.
    static std::shared_ptr<const PCMBuffer> copyPCMFrames(std::shared_ptr<const PCMBuffer> buffer, std::uint32_t start);

private:
    // Speak and route.
    void handleSpeechBuffer(const SynthesizedSpeechBuffer& buffer, int generation);
    QCoro::Task<> playCollectedSpeech(SpeechBufferList buffers, int generation, CancellationToken token);
    void finishCurrentSpeech(std::exception_ptr error, const QString& reason);
    void failCurrentSpeech(std::exception_ptr error);
    void stopPlaybackAfterRoutingFailure();
    void resetPlaybackCompletionTracking();
    void applyOutputDevice(AudioDeviceID device);
    AudioDeviceID currentOutputDeviceID();
    void rollBackRoute(AudioDeviceID target, AudioDeviceID previous, std::exception_ptr switchError, const QString& reason);

    // Scheduling and completion.
    void schedulePlaybackBuffer(std::shared_ptr<const PCMBuffer> buffer, int synthesisGeneration, const QString& reason);
    void prepareEngine(const AudioStreamFormat& format);
    void verifyRoute();
    void handleScheduledBufferCompletion(int synthesisGeneration, int scheduleGeneration, OutputCompletionType type);
    void releaseScheduledBufferWhenSafe(int synthesisGeneration, int scheduleGeneration, double now, bool isWatchdogEvaluation);
    void completeScheduledBuffer(int synthesisGeneration, int scheduleGeneration);
    void scheduleCompletionRecheck(double delay, int synthesisGeneration, int scheduleGeneration);
    void schedulePlaybackWatchdog(int synthesisGeneration, int scheduleGeneration);

    // Moves and recovery.
    void moveActivePlayback(AudioDeviceID target, const QString& reason, bool forceRestart);
    void stopGraphForReschedule();
    std::shared_ptr<const PCMBuffer> remainingScheduledBuffer(bool allowsElapsedFallback);
    void recoverOrFailInterruptedPlayback(InterruptionRecoveryTrigger trigger);
    void handleEngineConfigurationChange();

    QString localEventLine(const QString& event, const QString& reason, std::optional<AudioDeviceID> deviceID,
                           std::optional<AudioDeviceID> previousDeviceID) const;
    void logLocalEvent(const QString& event, const QString& reason, std::optional<AudioDeviceID> deviceID = std::nullopt,
                       std::optional<AudioDeviceID> previousDeviceID = std::nullopt);
    void logLocalError(const QString& event, const QString& reason, std::exception_ptr error,
                       std::optional<AudioDeviceID> deviceID = std::nullopt,
                       std::optional<AudioDeviceID> previousDeviceID = std::nullopt);
    double now() const { return speechplayback::uptime(*m_clock); }
    // Both numbers must match: the synthesis number ties a callback to its utterance, the schedule
    // number to one scheduling of its buffer, which changes with each move.
    bool generationsCurrent(int synthesisGeneration, int scheduleGeneration) const {
        return synthesisGeneration == m_synthesisGeneration && scheduleGeneration == m_playbackScheduleGeneration;
    }

    std::shared_ptr<OutputEngine> m_engine;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<SpeechSynthesizer> m_synthesizer;
    SpeechAudioPreparationWorker m_preparationWorker;
    speechplayback::MainThreadPoster m_poster;

    std::optional<AudioDeviceID> m_currentDeviceID;
    // Doubles as the mark that the graph is connected: prepareEngine connects only when it is
    // empty, and stopGraphForReschedule disconnects only when it is set.
    std::optional<AudioStreamFormat> m_currentPlaybackFormat;
    int m_pendingBufferCount = 0;
    bool m_didReceiveFinalBuffer = false;
    SpeechBufferCollector m_collector;
    std::optional<speechplayback::SpeechContinuation> m_continuation;
    int m_synthesisGeneration = 0;
    std::optional<QUuid> m_currentTraceID;
    std::optional<double> m_scheduledAtUptime;
    std::optional<double> m_minimumCompletionUptime;
    double m_expectedPlaybackDuration = 0;
    // Seconds. It survives stopGraphForReschedule and is overwritten by the next schedule.
    double m_scheduledPresentationLatency = 0;
    std::int64_t m_scheduledFrameCount = 0;
    std::optional<std::int64_t> m_scheduledStartSampleTime;
    std::shared_ptr<const PCMBuffer> m_scheduledBuffer;
    // Goes up when the graph is stopped and again when a buffer is scheduled, so a successful move
    // raises it by two.
    int m_playbackScheduleGeneration = 0;
    bool m_didReceiveRenderedCallback = false;
    // True while a move stops, reroutes and restarts the engine, so that the notifications and
    // stops it causes itself don't start a nested recovery.
    bool m_isRecoveringOutputConfiguration = false;
    // Neither stopping the graph nor scheduling the rest resets it, so repeated recoveries add up.
    int m_configurationRecoveryAttemptCount = 0;
    bool m_didLogEarlyCompletion = false;
    bool m_didLogInsufficientProgress = false;
    std::optional<CancellationToken> m_playbackCompletionDelayTask;
    std::optional<CancellationToken> m_playbackWatchdogTask;
};

} // namespace ombrelo
