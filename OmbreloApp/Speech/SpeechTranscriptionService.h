#pragma once

#include "OmbreloApp/Speech/SpeechServiceError.h"
#include "OmbreloApp/Speech/SpeechWorkScheduler.h"
#include "OmbreloAudioBridge/AudioCaptureQueue.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloAudioSupport/AudioDeviceInfo.h"
#include "OmbreloAudioSupport/AudioHardware.h"
#include "OmbreloAudioSupport/PCMBuffer.h"
#include "OmbreloCore/Foundation/Clock.h"
#include "OmbreloCore/Model/AppLanguage.h"
#include "OmbreloCore/Speech/SequencedSpeechTranscriptEvent.h"
#include "OmbreloCore/Speech/SpeechEndpointDetector.h"
#include "OmbreloCore/Speech/SpeechRecognitionEngine.h"
#include "OmbreloCore/Speech/SpeechRecognitionPolicies.h"

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ombrelo {

// Turns the speech of one conversation direction into committed, numbered pieces of text.
// It measures every buffer, runs its own endpoint detector, opens a recognition cycle when speech
// starts and commits text at endpoints, stable partials, long word runs, final results, time-outs
// and stop. Device cycles are only copied on the device's thread and handed to a delivery thread
// of the service's own, where the per-buffer step runs. Callbacks run outside the lock on the
// thread that produced them (that delivery thread, the capture tap's for pushed audio, the
// recogniser's thread, the commit scheduler); the owner moves them to its own thread.
// Platform callbacks never own the service: it is destroyed on its owner's thread, never inside
// one of its own callbacks.
class SpeechTranscriptionService final {
public:
    struct Dependencies {
        std::shared_ptr<SpeechRecognitionEngine> engine;  // required
        std::shared_ptr<AudioHardware> hardware;          // device and default-input paths
        std::shared_ptr<Clock> clock;                     // monotonic time of the per-buffer step
        std::shared_ptr<SpeechWorkScheduler> scheduler;   // delayed commits
    };

    explicit SpeechTranscriptionService(QString diagnosticDirection, Dependencies dependencies = {});
    ~SpeechTranscriptionService();

    SpeechTranscriptionService(const SpeechTranscriptionService&) = delete;
    SpeechTranscriptionService& operator=(const SpeechTranscriptionService&) = delete;

    using Token = std::int64_t;
    std::function<void(Token, const QString&)> onPartialTranscript;
    std::function<void(const SequencedSpeechTranscriptEvent&)> onFinalTranscript;
    std::function<void(Token, float)> onAudioLevel;
    std::function<void(Token, std::exception_ptr)> onError;
    std::function<void(Token)> onSpeechActivityStarted;
    std::function<void(Token)> onSpeechActivityEnded;
    std::function<void(Token)> onRecognitionCycleEnded;
    std::function<void(Token, const std::optional<SequencedSpeechTranscriptEvent>&)> onRecognitionCycleInterruptedByNewSpeech;
    std::function<void(Token, const std::optional<SequencedSpeechTranscriptEvent>&)> onRecognitionCycleFailedWhileSpeechActive;

    // Starts on an input device (only its id is used), or on the system default input without one.
    // Returns the lifecycle token.
    Token start(const AppLanguage& language, const std::optional<AudioDeviceInfo>& inputDevice,
                SpeechRecognitionCommitPolicy commitPolicy = SpeechRecognitionCommitPolicy::translatedVoice(false),
                bool preservesFinalSegmentForCompletedUtterance = false, const QStringList& contextualStrings = {});
    // Starts taking pushed audio only (original-audio mode).
    Token startExternalAudio(const AppLanguage& language, const QStringList& contextualStrings = {});
    // Called on the capture tap's audio thread for every passing buffer.
    void appendExternalAudio(const PCMBuffer& buffer, Token lifecycleToken);
    void appendExternalAudio(const PCMBufferView& buffer, Token lifecycleToken);
    void setInputSuppressed(bool suppressed);
    // For the following commits of the running recognition (and the next start's default).
    void setRecognitionCommitPolicy(SpeechRecognitionCommitPolicy policy);
    void setPreservesFinalSegmentForCompletedUtterance(bool preserves);
    SpeechRecognitionCommitPolicy recognitionCommitPolicy() const;
    bool preservesFinalSegmentForCompletedUtterance() const;
    // Device audio copied and not yet measured: what the delivery thread still has to take.
    std::int64_t pendingDeviceInputFrameCount() const;
    // The closing event, which the caller delivers itself.
    std::optional<SequencedSpeechTranscriptEvent> stop(bool commitPendingTranscript);

    static QStringList boundedContextualStrings(const QStringList& strings);

    // Text operations behind the commits.
    static QStringList words(const QString& text);
    static std::optional<QString> naturalCommitPrefix(const QString& text, int maxWords);
    static QString boundedWordPrefix(const QString& text, int maxWords);
    static QString joinTranscriptPrefix(const QString& first, const QString& second);

    static constexpr double endpointCommitDelay = 0.2;
    static constexpr double finalResultTimeout = 2.0;
    static constexpr int streamingWordCommitThreshold = 18;
    static constexpr int streamingNaturalCommitMaxWords = 20;
    static constexpr double levelNotificationInterval = 0.05;
    // Device audio the service keeps while its per-buffer step falls behind (a busy machine).
    static constexpr double deviceInputCapacitySeconds = 10.0;
    // Without a final result to wait for, the endpoint commits a cycle's latest words only once the
    // service and the recogniser hold less than this much of its audio unheard; until then it looks
    // again after the same time. A recogniser that held more is taken to be behind.
    static constexpr double caughtUpSeconds = 0.1;
    // A recogniser that was behind its audio (a busy machine) does its end-of-sentence work as
    // slowly as its reading: the final result is waited for until it has made no progress for this
    // long, instead of the usual time-out after its last read.
    static constexpr double busyRecogniserStallSeconds = 10.0;

private:
    // What callbacks on other threads (device input, the recogniser's, the commit scheduler's) hold instead of
    // the service: they reach it only while it lives and never own it, and the destructor waits
    // for the ones inside, so the service is destroyed on its owner's thread and nowhere else.
    // An exception a callback lets out is logged there, never carried onto a foreign thread.
    class CallbackGate {
    public:
        explicit CallbackGate(SpeechTranscriptionService* service) : m_service(service) {}
        template <typename Work>
        void run(Work&& work) noexcept {
            SpeechTranscriptionService* service;
            {
                std::lock_guard lock(m_mutex);
                service = m_service;
                if (!service) return;
                ++m_inside;
            }
            try {
                work(*service);
            } catch (...) {
                service->logCallbackFailure(std::current_exception());
            }
            std::lock_guard lock(m_mutex);
            if (--m_inside == 0) m_idle.notify_all();
        }
        // No callback enters after this; returns once none is inside.
        void close() {
            std::unique_lock lock(m_mutex);
            m_service = nullptr;
            m_idle.wait(lock, [this] { return m_inside == 0; });
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_idle;
        SpeechTranscriptionService* m_service;
        int m_inside = 0;
    };

    struct RecognitionCompletion {
        std::optional<SequencedSpeechTranscriptEvent> finalEvent;
        qsizetype pendingCharacterCount = 0;
        std::shared_ptr<SpeechRecognitionTask> task;
        std::shared_ptr<SpeechAudioBufferRecognitionRequest> request;
    };
    // A cycle whose audio ended while the recogniser was still behind it, set aside when new speech
    // began: its recogniser goes on to the final result, which is committed when it comes. Its
    // event's sequence number is taken when it is set aside, so the owner, which delivers events
    // in sequence, holds later cycles' events until it.
    struct RetiringCycle {
        std::int64_t generation;
        std::uint64_t sequence;
        std::shared_ptr<SpeechRecognitionTask> task;
        std::shared_ptr<SpeechAudioBufferRecognitionRequest> request;
        QString latestTranscript, committedTranscript;
        bool listening;
    };
    struct FailureRecord {
        RecognitionCompletion completion;
        bool waitsForFinalResult;
        bool wasAwaitingFinalResult;
        bool commitsUnconfirmedFallback;
        qsizetype pendingCharacterCount;
        qsizetype fallbackCharacterCount;
    };
    struct SpeechInputDiagnosticSnapshot {
        Token lifecycleToken;
        std::int64_t taskGeneration;
        QString inputMode;
        std::uint64_t receivedFrameCount, submittedFrameCount, cycleSubmittedFrameCount, copyFailureCount;
        double sourceSampleRate;
        std::uint32_t sourceChannelCount, sourceBytesPerFrame;
        bool sourceIsInterleaved;
        float peakRMS;
        bool recognitionActive, awaitingFinalResult;
    };
    // What one block of input did under the lock, for the steps taken after it.
    struct InputBlockOutcome {
        std::optional<float> reportedLevel;
        std::optional<SpeechEndpointEvent> event;
        std::optional<RecognitionCompletion> interrupted;
        std::optional<SpeechInputDiagnosticSnapshot> snapshot;
        bool opened = false;
        bool retired = false;
        bool endpointAudioCame = false;
        std::int64_t generation = 0;
    };

    // --- input paths ---
    void startDefaultInputEngine(Token lifecycleToken);
    void startInputDeviceCallback(AudioDeviceID inputDevice, Token lifecycleToken);
    AudioStreamFormat inputStreamFormat(AudioDeviceID device) const;
    void processDeviceBuffer(const PCMBuffer& buffer, Token lifecycleToken);
    void processInputBuffer(const PCMBufferView& buffer, Token lifecycleToken, bool isExternalAudio);
    void processInputAudio(float rms, Token lifecycleToken, std::int64_t frameCount, bool isExternalAudio,
                           const PCMBufferView* audio);
    void countInputLocked(float rms, std::int64_t frameCount, const PCMBufferView* audio);
    void applyEndpointEventLocked(SpeechEndpointEvent event, InputBlockOutcome& outcome);
    // Hands the block to the open cycle's request; true when the audio an endpoint waits for came.
    bool appendToRecognitionLocked(const PCMBufferView* audio, std::optional<SpeechEndpointEvent> event, bool opened,
                                   bool diagnostics);
    SpeechInputDiagnosticSnapshot takeInputDiagnosticSnapshotLocked(Token lifecycleToken, bool isExternalAudio);
    void logSpeechActivity(SpeechEndpointEvent event, Token lifecycleToken, std::int64_t generation);
    void logInputFlow(const SpeechInputDiagnosticSnapshot& snapshot);
    // Outside the lock: the owner's callbacks and the commits the block's endpoint event starts.
    void deliverInputOutcome(const InputBlockOutcome& outcome, Token lifecycleToken);
    void releaseInput(std::optional<AudioDeviceID> device, std::optional<AudioDeviceCallbackID> proc,
                      std::shared_ptr<AudioCaptureQueue> deviceInput);
    void releaseDeviceInput(std::shared_ptr<AudioCaptureQueue> deviceInput);
    void closeRetiredDeviceInput();

    // --- cycles and results ---
    // The shared first steps of a start: a new lifecycle token and a clean slate.
    Token beginLifecycleLocked(const QStringList& contextualStrings);
    void makeRecognizerLocked(const AppLanguage& language); // throws when unavailable
    bool activateRecognitionLocked();
    void startRecognitionTaskLocked();
    void handleRecognitionResult(std::int64_t generation, Token lifecycleToken,
                                 const std::optional<SpeechRecognitionResult>& result, std::exception_ptr error);
    std::optional<QString> takeUncommittedTranscriptLocked();
    std::optional<QString> takeNaturalUncommittedTranscriptLocked(int maxWords);
    std::optional<QString> takeBoundedWordUncommittedTranscriptLocked(int maxWords);
    RecognitionCompletion takeRecognitionCompletionLocked(bool commitLatest, bool completesUtterance);
    SequencedSpeechTranscriptEvent makeEventLocked(std::optional<QString> text, bool completesUtterance,
                                                   bool closesLifecycle, bool continuesPrevious);
    void emitCompletion(const RecognitionCompletion& completion, Token lifecycleToken);
    QString uncommittedLocked() const;

    // --- cycles set aside while the recogniser is behind ---
    bool isRecogniserBehindCycleLocked() const;
    bool isShortOfEndpointAudioLocked() const;
    void retireCycleLocked();
    // The cycle is over: nothing of it is pending, and a later callback of its task is stale.
    void closeCycleLocked();
    bool handleRetiringResult(std::int64_t generation, Token lifecycleToken,
                              const std::optional<SpeechRecognitionResult>& result, std::exception_ptr error);
    // Ends the first `count` set-aside cycles with what they have (their fallback text, or none); the
    // last of them as final when `lastIsFinal` (its final result came).
    std::vector<SequencedSpeechTranscriptEvent> resolveRetiringLocked(std::size_t count,
                                                                    std::vector<std::shared_ptr<SpeechRecognitionTask>>& cancelled,
                                                                    bool lastIsFinal = false);
    // Outside the lock: cancels the ended cycles' tasks, then hands their events on in order.
    void deliverRetired(const std::vector<std::shared_ptr<SpeechRecognitionTask>>& cancelled,
                        const std::vector<SequencedSpeechTranscriptEvent>& events);
    SequencedSpeechTranscriptEvent retiringEventLocked(const RetiringCycle& cycle, bool isFinal) const;
    void scheduleRetiringCheckLocked(Token lifecycleToken);
    void completeRetiringCheck(Token lifecycleToken);
    std::uint64_t recogniserProgressLocked() const;
    // How long the recogniser has made no progress, as far as seen at the calls.
    double recogniserStalledForLocked();

    // --- errors and interruptions ---
    void handleRecognitionError(std::int64_t generation, Token lifecycleToken, std::exception_ptr error);
    std::optional<FailureRecord> takeRecognitionFailureIfCurrent(Token lifecycleToken, std::int64_t expectedTaskGeneration);
    void finishRecognitionFailedWhileSpeechActive(const RecognitionCompletion& completion, Token lifecycleToken,
                                                  std::int64_t generation, std::exception_ptr error);
    void finishRecognitionInterruptedByNewSpeech(const RecognitionCompletion& completion, Token lifecycleToken);

    // --- delayed commits ---
    void scheduleEndpointCommit(Token lifecycleToken, std::int64_t expectedTaskGeneration);
    void armEndpointCommitLocked(double delay, Token lifecycleToken, std::int64_t expectedTaskGeneration);
    bool isBehindLocked();
    std::uint64_t heardFramesLocked() const;
    void completeEndpointCommit(std::int64_t token, Token lifecycleToken, std::int64_t expectedTaskGeneration);
    void runEndpointCommit(std::optional<std::int64_t> token, Token lifecycleToken, std::int64_t expectedTaskGeneration);
    void scheduleStabilityCommit(Token lifecycleToken, std::int64_t expectedTaskGeneration);
    void armStabilityCommitLocked(double delay, Token lifecycleToken, std::int64_t expectedTaskGeneration);
    double unheardSecondsLocked() const;
    void completeStabilityCommit(std::int64_t token, Token lifecycleToken, std::int64_t expectedTaskGeneration);
    bool beginFinalResultWaitIfNeeded(Token lifecycleToken, std::int64_t expectedTaskGeneration, const QString& reason);
    void finishAudioInputAndAwaitFinal(const std::shared_ptr<SpeechAudioBufferRecognitionRequest>& request,
                                       Token lifecycleToken, std::int64_t taskGeneration, const QString& reason);
    void scheduleFinalResultTimeout(Token lifecycleToken, std::int64_t expectedTaskGeneration);
    void armFinalResultTimeoutLocked(Token lifecycleToken, std::int64_t expectedTaskGeneration);
    void completeFinalResultTimeout(Token lifecycleToken, std::int64_t expectedTaskGeneration);
    void cancelPendingEndpointCommitLocked();
    void cancelPendingStabilityCommitLocked();
    void cancelPendingFinalResultTimeoutLocked();
    void closeDiscardedCycle(Token lifecycleToken, std::int64_t expectedTaskGeneration);

    // --- diagnostics ---
    void resetInputDiagnosticsLocked();
    QString inputModeLocked() const;
    void logRecognitionActivated();
    void debugLog(PlaybackDiagnostics::Level level, const QString& line) const;
    void logCallbackFailure(std::exception_ptr error) const noexcept;
    double now() const;

    const QString m_diagnosticDirection;
    const std::shared_ptr<SpeechRecognitionEngine> m_engine;
    const std::shared_ptr<AudioHardware> m_hardware;
    const std::shared_ptr<Clock> m_clock;
    const std::shared_ptr<SpeechWorkScheduler> m_scheduler;
    const std::shared_ptr<CallbackGate> m_callbacks = std::make_shared<CallbackGate>(this);

    mutable std::recursive_mutex m_stateLock;
    SpeechEndpointDetector m_endpointDetector{{0.008f, 0.35, 0.2}};
    std::optional<AudioDeviceID> m_inputDeviceID;
    std::optional<AudioDeviceCallbackID> m_inputDeviceCallbackID;
    // Copies of the device's cycles on their way to the per-buffer step; the device callback holds it too.
    std::shared_ptr<AudioCaptureQueue> m_deviceInput;
    // One released on its own delivery thread (a stop from inside a callback), closed at the next chance.
    std::shared_ptr<AudioCaptureQueue> m_retiredDeviceInput;
    std::shared_ptr<SpeechRecognizer> m_recognizer;
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> m_recognitionRequest;
    std::shared_ptr<SpeechRecognitionTask> m_recognitionTask;
    QString m_latestTranscript;
    QString m_committedTranscript;
    std::shared_ptr<SpeechWorkScheduler::Item> m_pendingEndpointCommit;
    std::shared_ptr<SpeechWorkScheduler::Item> m_pendingStabilityCommit;
    std::shared_ptr<SpeechWorkScheduler::Item> m_pendingFinalResultTimeout;
    SpeechEndpointCommitState m_endpointCommitState;
    SpeechEndpointCommitState m_stabilityCommitState;
    bool m_isStarted = false;
    bool m_isRecognitionActive = false;
    bool m_isAwaitingFinalResult = false;
    bool m_isExternalInputActive = false;
    bool m_isInputSuppressed = false;
    bool m_didRetryRecognitionDuringCurrentSpeech = false;
    // Speech of the open cycle already reached an endpoint, so its text is the speaker's words
    // even when a later burst is discarded as noise.
    bool m_cycleHasEndedSpeech = false;
    double m_lastInputAt = 0; // when the input last delivered a block (the service's clock)
    SpeechRecognitionCommitPolicy m_recognitionCommitPolicy = SpeechRecognitionCommitPolicy::translatedVoice(false);
    bool m_preservesFinalSegmentForCompletedUtterance = false;
    QStringList m_contextualStrings;
    Token m_lifecycleGeneration = 0;
    std::int64_t m_taskGeneration = 0;
    std::uint64_t m_nextFinalTranscriptSequence = 0;
    double m_lastLevelNotificationTime;
    std::uint64_t m_receivedFrameCount = 0, m_submittedFrameCount = 0, m_cycleSubmittedFrameCount = 0,
                  m_inputCopyFailureCount = 0;
    double m_sourceSampleRate = 0;
    std::uint32_t m_sourceChannelCount = 0, m_sourceBytesPerFrame = 0;
    bool m_sourceIsInterleaved = false;
    float m_inputPeakRMS = 0;
    double m_lastInputDiagnosticTime;
    // Seconds of input audio the per-buffer step has taken in this lifecycle: the timeline of every
    // decision about speech (the endpoint detector).
    double m_audioSeconds = 0;
    // How far the per-buffer step and the recogniser had got through the open cycle's audio when last
    // looked at, and when that last moved: a recogniser still working is waited for, a stuck one is not.
    std::uint64_t m_heardFrames = 0;
    double m_heardProgressAt = 0;
    bool m_finalWaitFoundRecogniserBehind = false;
    // The recogniser's progress through its audio when last looked at, and when that last moved.
    std::uint64_t m_lastRecogniserProgress = 0;
    double m_lastRecogniserProgressAt = 0;
    // How far the recogniser had read the cycle's audio when its partial last changed.
    std::uint64_t m_stabilityHeardFrames = 0;
    // The current task's recogniser can hear its audio (one still loading its model cannot).
    bool m_isRecognizerListening = false;
    // While listening, it held more than caughtUpSeconds of the cycle's audio unheard (behind on a
    // busy machine, or reading in large pieces): once the audio ends it may still be working through
    // it, so its final result is waited for (the stall rule, a cycle set aside for new speech).
    bool m_recogniserLaggedInCycle = false;
    // Oldest first; the recogniser decodes them before the current cycle.
    std::deque<RetiringCycle> m_retiringCycles;
    std::shared_ptr<SpeechWorkScheduler::Item> m_pendingRetiringCheck;
};

} // namespace ombrelo
