// Delayed commits, the wait for the final result, task errors, interruptions, restarts, and cycles set aside
// while the recogniser is behind.
#include "OmbreloApp/Speech/SpeechTranscriptionService.h"

#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Speech/StreamingTranscriptDelta.h"

#include <algorithm>

namespace ombrelo {

namespace {

std::pair<QString, long long> errorIdentity(std::exception_ptr error, QString* description) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const AppError& e) {
        *description = e.message();
        return {e.domain(), e.code()};
    } catch (const std::exception& e) {
        *description = QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {QStringLiteral("unknown"), 0};
}

QString traceOf(const std::optional<SequencedSpeechTranscriptEvent>& event) {
    return event ? event->traceID.toString(QUuid::WithoutBraces).toUpper() : QStringLiteral("none");
}

qsizetype characterCount(const std::optional<SequencedSpeechTranscriptEvent>& event) {
    return event && event->text ? Text::graphemeCount(*event->text) : 0;
}

} // namespace

void SpeechTranscriptionService::cancelPendingEndpointCommitLocked() {
    if (m_pendingEndpointCommit) m_pendingEndpointCommit->cancel();
    m_pendingEndpointCommit.reset();
    m_endpointCommitState.cancel();
}

void SpeechTranscriptionService::cancelPendingStabilityCommitLocked() {
    if (m_pendingStabilityCommit) m_pendingStabilityCommit->cancel();
    m_pendingStabilityCommit.reset();
    m_stabilityCommitState.cancel();
}

void SpeechTranscriptionService::cancelPendingFinalResultTimeoutLocked() {
    if (m_pendingFinalResultTimeout) m_pendingFinalResultTimeout->cancel();
    m_pendingFinalResultTimeout.reset();
}

// --- endpoint commit ---

void SpeechTranscriptionService::scheduleEndpointCommit(Token lifecycleToken, std::int64_t expectedTaskGeneration) {
    std::lock_guard lock(m_stateLock);
    if (!m_isStarted || !m_isRecognitionActive || m_lifecycleGeneration != lifecycleToken ||
        m_taskGeneration != expectedTaskGeneration) {
        return;
    }
    cancelPendingEndpointCommitLocked();
    m_heardFrames = heardFramesLocked();
    m_heardProgressAt = now();
    armEndpointCommitLocked(endpointCommitDelay, lifecycleToken, expectedTaskGeneration);
}

void SpeechTranscriptionService::armEndpointCommitLocked(double delay, Token lifecycleToken, std::int64_t expectedTaskGeneration) {
    const std::int64_t token = m_endpointCommitState.schedule();
    m_pendingEndpointCommit = m_scheduler->schedule(delay, [gate = m_callbacks, token, lifecycleToken, expectedTaskGeneration] {
        gate->run([&](SpeechTranscriptionService& self) { self.completeEndpointCommit(token, lifecycleToken, expectedTaskGeneration); });
    });
}

std::uint64_t SpeechTranscriptionService::heardFramesLocked() const {
    return (m_deviceInput ? m_deviceInput->handledFrameCount() : 0) +
           (m_recognitionRequest ? m_recognitionRequest->consumedFrames() : 0);
}

// Audio of the open cycle that the per-buffer step or the recogniser has not taken yet, beyond a
// moment's worth, while they are still getting through it. A commit of the latest words then would
// leave out words the recogniser has not heard yet; speech that comes before it caught up continues
// the same cycle.
bool SpeechTranscriptionService::isBehindLocked() {
    double unheard = 0;
    if (m_deviceInput && m_deviceInput->format().sampleRate > 0) {
        unheard += double(m_deviceInput->pendingFrameCount()) / m_deviceInput->format().sampleRate;
    }
    // A recogniser still loading its model hears the kept audio once loaded; the final-result wait
    // counts from then (finishAudioInputAndAwaitFinal).
    if (m_isRecognizerListening && m_recognitionRequest && m_recognitionRequest->sampleRate() > 0) {
        unheard += double(m_recognitionRequest->availableFrames()) / m_recognitionRequest->sampleRate();
    }
    if (!(unheard > caughtUpSeconds)) return false;
    const double t = now();
    const std::uint64_t heard = heardFramesLocked();
    if (heard != m_heardFrames) {
        m_heardFrames = heard;
        m_heardProgressAt = t;
    }
    return t - m_heardProgressAt < finalResultTimeout;
}

// The audio that ends the sentence (up to the request's limit) has not all come yet while the input
// still delivers: audio that comes late (a busy machine, a device that delivers in bursts) is waited
// for, so the sentence does not end shorter than on a quiet machine. Input that stopped is not.
bool SpeechTranscriptionService::isShortOfEndpointAudioLocked() const {
    if (!m_recognitionRequest || !m_recognitionRequest->audioLimit() || m_recognitionRequest->isLimitReached()) return false;
    return now() - m_lastInputAt < finalResultTimeout;
}

void SpeechTranscriptionService::completeEndpointCommit(std::int64_t token, Token lifecycleToken,
                                                             std::int64_t expectedTaskGeneration) {
    runEndpointCommit(token, lifecycleToken, expectedTaskGeneration);
}

// The endpoint's commit, from its timer (`token`) or, without one, once the audio after the endpoint
// has all come (whichever is first, so a sentence ends on its own audio on time as when it is late).
void SpeechTranscriptionService::runEndpointCommit(std::optional<std::int64_t> token, Token lifecycleToken,
                                                        std::int64_t expectedTaskGeneration) {
    std::optional<RecognitionCompletion> completion;
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> awaitRequest;
    {
        std::lock_guard lock(m_stateLock);
        if (!m_isStarted || !m_isRecognitionActive || m_isAwaitingFinalResult ||
            m_lifecycleGeneration != lifecycleToken || m_taskGeneration != expectedTaskGeneration) {
            return;
        }
        if (token) {
            if (!m_endpointCommitState.consume(*token)) return;
            m_pendingEndpointCommit.reset();
        } else {
            if (!m_pendingEndpointCommit) return;
            cancelPendingEndpointCommitLocked();
        }
        // A recogniser that gives a final result reads the cycle's audio to its end after the cycle
        // closed (set aside when new speech comes): its sentence ends where it does on a quiet
        // machine instead of running on into the next one, which it would decode differently.
        if (isShortOfEndpointAudioLocked() || (!m_recognitionCommitPolicy.waitsForFinalResult && isBehindLocked())) {
            armEndpointCommitLocked(caughtUpSeconds, lifecycleToken, expectedTaskGeneration);
            return;
        }
        if (!m_recognitionCommitPolicy.waitsForFinalResult) {
            completion = takeRecognitionCompletionLocked(true, true);
        } else if (m_recognitionRequest) {
            m_isAwaitingFinalResult = true;
            cancelPendingStabilityCommitLocked();
            awaitRequest = m_recognitionRequest;
        }
    }
    if (completion) emitCompletion(*completion, lifecycleToken);
    if (awaitRequest) {
        finishAudioInputAndAwaitFinal(awaitRequest, lifecycleToken, expectedTaskGeneration, QStringLiteral("endpoint"));
    }
}

// --- final-result wait ---

bool SpeechTranscriptionService::beginFinalResultWaitIfNeeded(Token lifecycleToken,
                                                                   std::int64_t expectedTaskGeneration,
                                                                   const QString& reason) {
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> request;
    {
        std::lock_guard lock(m_stateLock);
        if (m_isStarted && m_isRecognitionActive && m_recognitionCommitPolicy.waitsForFinalResult &&
            !m_isAwaitingFinalResult && m_lifecycleGeneration == lifecycleToken &&
            m_taskGeneration == expectedTaskGeneration && m_recognitionRequest) {
            m_isAwaitingFinalResult = true;
            cancelPendingEndpointCommitLocked();
            cancelPendingStabilityCommitLocked();
            request = m_recognitionRequest;
        }
    }
    if (!request) return false;
    finishAudioInputAndAwaitFinal(request, lifecycleToken, expectedTaskGeneration, reason);
    return true;
}

// A burst too short to be speech closed the cycle. Text that came from speech which had already
// reached its endpoint (the noise only cancelled that endpoint's commit) is committed, not lost.
void SpeechTranscriptionService::closeDiscardedCycle(Token lifecycleToken, std::int64_t expectedTaskGeneration) {
    std::optional<RecognitionCompletion> completion;
    {
        std::lock_guard lock(m_stateLock);
        if (m_isStarted && m_isRecognitionActive && m_lifecycleGeneration == lifecycleToken &&
            m_taskGeneration == expectedTaskGeneration) {
            completion = takeRecognitionCompletionLocked(m_cycleHasEndedSpeech, true);
        }
    }
    if (completion) emitCompletion(*completion, lifecycleToken);
}

void SpeechTranscriptionService::finishAudioInputAndAwaitFinal(
    const std::shared_ptr<SpeechAudioBufferRecognitionRequest>& request, Token lifecycleToken,
    std::int64_t taskGeneration, const QString& reason) {
    if (PlaybackDiagnostics::isDebugLoggingEnabled()) {
        QString mode;
        std::uint64_t received, cycleSubmitted, failures;
        double rate;
        {
            std::lock_guard lock(m_stateLock);
            mode = inputModeLocked();
            received = m_receivedFrameCount;
            cycleSubmitted = m_cycleSubmittedFrameCount;
            failures = m_inputCopyFailureCount;
            rate = m_sourceSampleRate;
        }
        const qint64 durationMs = rate > 0 ? qint64(double(cycleSubmitted) / rate * 1000) : 0;
        debugLog(PlaybackDiagnostics::Level::info, QStringLiteral("event=speech_awaiting_final direction=%1 lifecycle=%2 generation=%3 input_mode=%4 "
                                   "reason=%5 received_frames=%6 cycle_submitted_frames=%7 cycle_submitted_duration_ms=%8 "
                                   "copy_failures=%9 timeout_ms=%10")
                        .arg(m_diagnosticDirection)
                        .arg(lifecycleToken)
                        .arg(taskGeneration)
                        .arg(mode, reason)
                        .arg(received)
                        .arg(cycleSubmitted)
                        .arg(durationMs)
                        .arg(failures)
                        .arg(qint64(finalResultTimeout * 1000)));
    }
    request->endAudio();
    // The wait for the final result counts from when the recogniser can hear the audio: one still
    // loading its model (a slow start on a busy machine) decodes the kept audio once it has it.
    std::shared_ptr<SpeechRecognitionTask> task;
    {
        std::lock_guard lock(m_stateLock);
        if (m_lifecycleGeneration == lifecycleToken && m_taskGeneration == taskGeneration) task = m_recognitionTask;
    }
    if (!task) {
        scheduleFinalResultTimeout(lifecycleToken, taskGeneration);
        return;
    }
    task->notifyWhenListening([gate = m_callbacks, lifecycleToken, taskGeneration] {
        gate->run([&](SpeechTranscriptionService& self) { self.scheduleFinalResultTimeout(lifecycleToken, taskGeneration); });
    });
}

void SpeechTranscriptionService::scheduleFinalResultTimeout(Token lifecycleToken, std::int64_t expectedTaskGeneration) {
    std::lock_guard lock(m_stateLock);
    if (!m_isStarted || !m_isRecognitionActive || !m_isAwaitingFinalResult || m_lifecycleGeneration != lifecycleToken ||
        m_taskGeneration != expectedTaskGeneration) {
        return;
    }
    cancelPendingFinalResultTimeoutLocked();
    m_finalWaitFoundRecogniserBehind = !m_retiringCycles.empty() || m_recogniserLaggedInCycle;
    m_lastRecogniserProgress = recogniserProgressLocked();
    m_lastRecogniserProgressAt = now();
    armFinalResultTimeoutLocked(lifecycleToken, expectedTaskGeneration);
}

void SpeechTranscriptionService::armFinalResultTimeoutLocked(Token lifecycleToken, std::int64_t expectedTaskGeneration) {
    cancelPendingFinalResultTimeoutLocked();
    m_pendingFinalResultTimeout = m_scheduler->schedule(finalResultTimeout, [gate = m_callbacks, lifecycleToken, expectedTaskGeneration] {
        gate->run([&](SpeechTranscriptionService& self) { self.completeFinalResultTimeout(lifecycleToken, expectedTaskGeneration); });
    });
}

void SpeechTranscriptionService::completeFinalResultTimeout(Token lifecycleToken, std::int64_t expectedTaskGeneration) {
    qsizetype pendingCount;
    bool fallback;
    {
        std::lock_guard lock(m_stateLock);
        // A recogniser still reading the cycle's audio a whole wait after it could hear it (a busy
        // machine), or still on earlier cycles, does its end-of-sentence work as slowly: it is
        // waited for until it makes no progress for a while, rather than committing a partial in
        // place of the final it is about to give. One that kept up gets the usual time-out.
        if (m_isStarted && m_isRecognitionActive && m_isAwaitingFinalResult && m_lifecycleGeneration == lifecycleToken &&
            m_taskGeneration == expectedTaskGeneration && m_recognitionRequest) {
            const double stalled = recogniserStalledForLocked();
            if (m_recognitionRequest->availableFrames() > 0) m_finalWaitFoundRecogniserBehind = true;
            if (!m_retiringCycles.empty() || (m_finalWaitFoundRecogniserBehind && stalled < busyRecogniserStallSeconds)) {
                armFinalResultTimeoutLocked(lifecycleToken, expectedTaskGeneration);
                return;
            }
        }
        pendingCount = Text::graphemeCount(uncommittedLocked());
        fallback = m_recognitionCommitPolicy.commitsUnconfirmedTranscriptFallback;
    }
    std::optional<RecognitionCompletion> completion;
    QString mode;
    {
        std::lock_guard lock(m_stateLock);
        if (m_isStarted && m_isRecognitionActive && m_lifecycleGeneration == lifecycleToken &&
            m_taskGeneration == expectedTaskGeneration) {
            completion = takeRecognitionCompletionLocked(fallback, true);
        }
        mode = inputModeLocked();
    }
    if (!completion) return;
    emitCompletion(*completion, lifecycleToken);
    debugLog(PlaybackDiagnostics::Level::error, QStringLiteral("event=speech_final_timeout trace=%1 direction=%2 lifecycle=%3 generation=%4 input_mode=%5 "
                               "timeout_ms=%6 pending_character_count=%7 fallback_character_count=%8 unconfirmed_fallback=%9")
                    .arg(traceOf(completion->finalEvent), m_diagnosticDirection)
                    .arg(lifecycleToken)
                    .arg(expectedTaskGeneration)
                    .arg(mode)
                    .arg(qint64(finalResultTimeout * 1000))
                    .arg(pendingCount)
                    .arg(fallback ? pendingCount : 0)
                    .arg(fallback ? "true" : "false"));
}

// --- stable-partial commit ---

void SpeechTranscriptionService::scheduleStabilityCommit(Token lifecycleToken, std::int64_t expectedTaskGeneration) {
    std::lock_guard lock(m_stateLock);
    if (!m_isStarted || !m_isRecognitionActive || m_isAwaitingFinalResult ||
        !m_recognitionCommitPolicy.allowsStablePartialCommit() || m_lifecycleGeneration != lifecycleToken ||
        m_taskGeneration != expectedTaskGeneration) {
        return;
    }
    m_stabilityHeardFrames = m_recognitionRequest ? m_recognitionRequest->consumedFrames() : 0;
    armStabilityCommitLocked(m_recognitionCommitPolicy.stablePartialCommitDelay(), lifecycleToken, expectedTaskGeneration);
}

void SpeechTranscriptionService::armStabilityCommitLocked(double delay, Token lifecycleToken, std::int64_t expectedTaskGeneration) {
    if (m_pendingStabilityCommit) m_pendingStabilityCommit->cancel();
    const std::int64_t token = m_stabilityCommitState.schedule();
    m_pendingStabilityCommit = m_scheduler->schedule(delay, [gate = m_callbacks, token, lifecycleToken, expectedTaskGeneration] {
        gate->run([&](SpeechTranscriptionService& self) { self.completeStabilityCommit(token, lifecycleToken, expectedTaskGeneration); });
    });
}

// Audio the service or the recogniser holds unheard, in seconds: how far behind the speech they are.
double SpeechTranscriptionService::unheardSecondsLocked() const {
    double unheard = 0;
    if (m_deviceInput && m_deviceInput->format().sampleRate > 0) {
        unheard += double(m_deviceInput->pendingFrameCount()) / m_deviceInput->format().sampleRate;
    }
    if (m_recognitionRequest && m_recognitionRequest->sampleRate() > 0) {
        unheard += double(m_recognitionRequest->availableFrames()) / m_recognitionRequest->sampleRate();
    }
    return unheard;
}

void SpeechTranscriptionService::completeStabilityCommit(std::int64_t token, Token lifecycleToken,
                                                              std::int64_t expectedTaskGeneration) {
    std::optional<SequencedSpeechTranscriptEvent> event;
    bool waiting;
    QString mode;
    {
        std::lock_guard lock(m_stateLock);
        if (!m_isStarted || !m_isRecognitionActive || m_isAwaitingFinalResult ||
            !m_recognitionCommitPolicy.allowsStablePartialCommit() || m_lifecycleGeneration != lifecycleToken ||
            m_taskGeneration != expectedTaskGeneration || !m_stabilityCommitState.consume(token)) {
            return;
        }
        m_pendingStabilityCommit.reset();
        // A partial is stable once the recogniser heard that much more speech without changing it.
        // One behind its audio (a busy machine) has heard less than the time that passed: it is
        // given the rest, or the commit would take a guess it is about to revise.
        if (m_recognitionRequest && m_recognitionRequest->sampleRate() > 0 && unheardSecondsLocked() > caughtUpSeconds) {
            const double heard = double(m_recognitionRequest->consumedFrames() - m_stabilityHeardFrames) / m_recognitionRequest->sampleRate();
            const double rest = m_recognitionCommitPolicy.stablePartialCommitDelay() - heard;
            if (rest > 0) {
                armStabilityCommitLocked(std::max(rest, caughtUpSeconds), lifecycleToken, expectedTaskGeneration);
                return;
            }
        }
        waiting = m_recognitionCommitPolicy.waitsForFinalResult;
        if (waiting) m_didRetryRecognitionDuringCurrentSpeech = false;
        const bool continuesPrevious = !m_committedTranscript.isEmpty();
        auto text = takeUncommittedTranscriptLocked();
        if (!text) return;
        event = makeEventLocked(std::move(text), waiting, false, continuesPrevious);
        mode = inputModeLocked();
    }
    if (waiting) {
        debugLog(PlaybackDiagnostics::Level::defaultLevel, QStringLiteral("event=speech_stable_partial_fallback trace=%1 direction=%2 lifecycle=%3 generation=%4 "
                                   "input_mode=%5 character_count=%6")
                        .arg(traceOf(event), m_diagnosticDirection)
                        .arg(lifecycleToken)
                        .arg(expectedTaskGeneration)
                        .arg(mode)
                        .arg(characterCount(event)));
    }
    if (onFinalTranscript) onFinalTranscript(*event);
}

// --- task errors and interruptions ---

std::optional<SpeechTranscriptionService::FailureRecord> SpeechTranscriptionService::takeRecognitionFailureIfCurrent(
    Token lifecycleToken, std::int64_t expectedTaskGeneration) {
    if (!m_isStarted || !m_isRecognitionActive || m_lifecycleGeneration != lifecycleToken ||
        m_taskGeneration != expectedTaskGeneration) {
        return std::nullopt;
    }
    const bool wasAwaiting = m_isAwaitingFinalResult;
    const auto policy = m_recognitionCommitPolicy;
    RecognitionCompletion completion =
        takeRecognitionCompletionLocked(policy.commitsUnconfirmedTranscriptFallback, wasAwaiting);
    const qsizetype pending = completion.pendingCharacterCount;
    return FailureRecord{std::move(completion), policy.waitsForFinalResult, wasAwaiting,
                         policy.commitsUnconfirmedTranscriptFallback, pending,
                         policy.commitsUnconfirmedTranscriptFallback ? pending : 0};
}

void SpeechTranscriptionService::handleRecognitionError(std::int64_t generation, Token lifecycleToken,
                                                             std::exception_ptr error) {
    std::optional<FailureRecord> failure;
    QString mode;
    {
        std::lock_guard lock(m_stateLock);
        failure = takeRecognitionFailureIfCurrent(lifecycleToken, generation);
        mode = inputModeLocked();
    }
    if (!failure) return;
    if (failure->waitsForFinalResult && !failure->wasAwaitingFinalResult) {
        finishRecognitionFailedWhileSpeechActive(failure->completion, lifecycleToken, generation, error);
        return;
    }
    emitCompletion(failure->completion, lifecycleToken);
    QString description;
    const auto [domain, code] = errorIdentity(error, &description);
    if (failure->waitsForFinalResult) {
        debugLog(PlaybackDiagnostics::Level::error, QStringLiteral("event=speech_final_failed trace=%1 direction=%2 lifecycle=%3 generation=%4 input_mode=%5 "
                                   "pending_character_count=%6 fallback_character_count=%7 unconfirmed_fallback=%8 "
                                   "error_domain=%9 error_code=%10 error=%11")
                        .arg(traceOf(failure->completion.finalEvent), m_diagnosticDirection)
                        .arg(lifecycleToken)
                        .arg(generation)
                        .arg(mode)
                        .arg(failure->pendingCharacterCount)
                        .arg(failure->fallbackCharacterCount)
                        .arg(failure->commitsUnconfirmedFallback ? "true" : "false")
                        .arg(domain)
                        .arg(code)
                        .arg(description));
        return;
    }
    if (SpeechRecognitionTaskErrorPolicy::shouldEscalate(error)) {
        if (onError) onError(lifecycleToken, error);
    } else {
        debugLog(PlaybackDiagnostics::Level::defaultLevel, QStringLiteral("event=speech_no_speech_detected direction=%1 lifecycle=%2 generation=%3 input_mode=%4")
                        .arg(m_diagnosticDirection)
                        .arg(lifecycleToken)
                        .arg(generation)
                        .arg(mode));
    }
}

void SpeechTranscriptionService::finishRecognitionFailedWhileSpeechActive(const RecognitionCompletion& completion,
                                                                               Token lifecycleToken,
                                                                               std::int64_t generation,
                                                                               std::exception_ptr error) {
    if (completion.request) completion.request->endAudio();
    if (completion.task) completion.task->cancel();
    bool retry = false;
    QString mode;
    {
        std::lock_guard lock(m_stateLock);
        if (m_isStarted && m_endpointDetector.isSpeechActive() && !m_didRetryRecognitionDuringCurrentSpeech) {
            m_didRetryRecognitionDuringCurrentSpeech = true;
            retry = true;
        }
        mode = inputModeLocked();
    }
    if (PlaybackDiagnostics::isDebugLoggingEnabled()) {
        QString description;
        const auto [domain, code] = errorIdentity(error, &description);
        debugLog(PlaybackDiagnostics::Level::error, QStringLiteral("event=speech_recognition_failed_while_active trace=%1 direction=%2 lifecycle=%3 "
                                   "generation=%4 input_mode=%5 pending_character_count=%6 fallback_character_count=%7 "
                                   "retry_immediate=%8 error_domain=%9 error_code=%10 error=%11")
                        .arg(traceOf(completion.finalEvent), m_diagnosticDirection)
                        .arg(lifecycleToken)
                        .arg(generation)
                        .arg(mode)
                        .arg(completion.pendingCharacterCount)
                        .arg(characterCount(completion.finalEvent))
                        .arg(retry ? "true" : "false")
                        .arg(domain)
                        .arg(code)
                        .arg(description));
    }
    if (onRecognitionCycleFailedWhileSpeechActive) onRecognitionCycleFailedWhileSpeechActive(lifecycleToken, completion.finalEvent);
    if (!retry) return;
    bool opened;
    {
        std::lock_guard lock(m_stateLock);
        opened = activateRecognitionLocked();
    }
    if (opened) logRecognitionActivated();
}

void SpeechTranscriptionService::finishRecognitionInterruptedByNewSpeech(const RecognitionCompletion& completion,
                                                                              Token lifecycleToken) {
    if (completion.request) completion.request->endAudio();
    if (completion.task) completion.task->cancel();
    if (PlaybackDiagnostics::isDebugLoggingEnabled()) {
        QString mode;
        {
            std::lock_guard lock(m_stateLock);
            mode = inputModeLocked();
        }
        debugLog(PlaybackDiagnostics::Level::defaultLevel, QStringLiteral("event=speech_final_interrupted trace=%1 direction=%2 lifecycle=%3 input_mode=%4 "
                                   "pending_character_count=%5 fallback_character_count=%6")
                        .arg(traceOf(completion.finalEvent), m_diagnosticDirection)
                        .arg(lifecycleToken)
                        .arg(mode)
                        .arg(completion.pendingCharacterCount)
                        .arg(characterCount(completion.finalEvent)));
    }
    if (onRecognitionCycleInterruptedByNewSpeech) onRecognitionCycleInterruptedByNewSpeech(lifecycleToken, completion.finalEvent);
}

// --- cycles set aside while the recogniser is behind ---
// On a busy machine a sentence's audio may end (its endpoint, on the audio's own timeline) while the
// recogniser still has seconds of it to read. New speech then opens the next cycle without cutting
// the recogniser off: the earlier cycle's final result is committed when it comes, in its place in
// the sequence.
// The recogniser has not heard all of the ended cycle's audio yet (or cannot hear it yet, its model
// still loading), or it fell behind the audio during the cycle and may still be working through its
// last part: interrupting it now would throw away words, or its final ones, for a partial.
bool SpeechTranscriptionService::isRecogniserBehindCycleLocked() const {
    return m_recognitionRequest && m_recognitionTask &&
           (!m_isRecognizerListening || m_recogniserLaggedInCycle || m_recognitionRequest->availableFrames() > 0);
}

void SpeechTranscriptionService::retireCycleLocked() {
    m_retiringCycles.push_back(RetiringCycle{m_taskGeneration, m_nextFinalTranscriptSequence++, std::move(m_recognitionTask),
                                             std::move(m_recognitionRequest), m_latestTranscript, m_committedTranscript,
                                             m_isRecognizerListening});
    closeCycleLocked();
    scheduleRetiringCheckLocked(m_lifecycleGeneration);
}

double SpeechTranscriptionService::recogniserStalledForLocked() {
    const std::uint64_t progress = recogniserProgressLocked();
    const double t = now();
    if (progress != m_lastRecogniserProgress) {
        m_lastRecogniserProgress = progress;
        m_lastRecogniserProgressAt = t;
    }
    return t - m_lastRecogniserProgressAt;
}

std::uint64_t SpeechTranscriptionService::recogniserProgressLocked() const {
    std::uint64_t frames = m_recognitionRequest ? m_recognitionRequest->consumedFrames() : 0;
    for (const RetiringCycle& cycle : m_retiringCycles) frames += cycle.request ? cycle.request->consumedFrames() : 0;
    return frames;
}

SequencedSpeechTranscriptEvent SpeechTranscriptionService::retiringEventLocked(const RetiringCycle& cycle, bool isFinal) const {
    std::optional<QString> text;
    if (isFinal || m_recognitionCommitPolicy.commitsUnconfirmedTranscriptFallback) {
        const QString pending = StreamingTranscriptDelta::uncommittedText(cycle.latestTranscript, cycle.committedTranscript);
        if (!pending.isEmpty()) text = pending;
    }
    // An event without text still fills its place in the sequence.
    return SequencedSpeechTranscriptEvent(m_lifecycleGeneration, cycle.sequence, std::move(text), false, true, QUuid::createUuid(),
                                          !cycle.committedTranscript.isEmpty());
}

std::vector<SequencedSpeechTranscriptEvent> SpeechTranscriptionService::resolveRetiringLocked(
    std::size_t count, std::vector<std::shared_ptr<SpeechRecognitionTask>>& cancelled, bool lastIsFinal) {
    std::vector<SequencedSpeechTranscriptEvent> events;
    for (; count > 0 && !m_retiringCycles.empty(); --count) {
        RetiringCycle cycle = std::move(m_retiringCycles.front());
        m_retiringCycles.pop_front();
        events.push_back(retiringEventLocked(cycle, lastIsFinal && count == 1));
        cancelled.push_back(std::move(cycle.task));
    }
    if (m_retiringCycles.empty() && m_pendingRetiringCheck) {
        m_pendingRetiringCheck->cancel();
        m_pendingRetiringCheck.reset();
    }
    return events;
}

void SpeechTranscriptionService::deliverRetired(const std::vector<std::shared_ptr<SpeechRecognitionTask>>& cancelled,
                                                const std::vector<SequencedSpeechTranscriptEvent>& events) {
    for (const auto& task : cancelled)
        if (task) task->cancel();
    for (const auto& event : events)
        if (onFinalTranscript) onFinalTranscript(event);
}

bool SpeechTranscriptionService::handleRetiringResult(std::int64_t generation, Token lifecycleToken,
                                                       const std::optional<SpeechRecognitionResult>& result, std::exception_ptr error) {
    std::vector<SequencedSpeechTranscriptEvent> events;
    std::vector<std::shared_ptr<SpeechRecognitionTask>> cancelled;
    bool isFinal;
    {
        std::lock_guard lock(m_stateLock);
        const auto it = std::find_if(m_retiringCycles.begin(), m_retiringCycles.end(),
                                     [&](const RetiringCycle& cycle) { return cycle.generation == generation; });
        if (it == m_retiringCycles.end()) return false;
        if (!m_isStarted || m_lifecycleGeneration != lifecycleToken) return true;
        if (result) it->latestTranscript = Text::trimmed(result->bestTranscription);
        isFinal = result && result->isFinal;
        if (!isFinal && !error) return true; // a partial, kept for a fallback
        // Earlier cycles first, with what they have: their recogniser has moved past them.
        events = resolveRetiringLocked(std::size_t(it - m_retiringCycles.begin()) + 1, cancelled, isFinal);
    }
    deliverRetired(cancelled, events);
    debugLog(PlaybackDiagnostics::Level::info, QStringLiteral("event=speech_final_received_after_new_speech direction=%1 lifecycle=%2 generation=%3 "
                                                              "final=%4 character_count=%5")
                                                   .arg(m_diagnosticDirection)
                                                   .arg(lifecycleToken)
                                                   .arg(generation)
                                                   .arg(isFinal ? "true" : "false")
                                                   .arg(events.back().text ? Text::graphemeCount(*events.back().text) : 0));
    return true;
}

// A recogniser that made no progress for a long while (busyRecogniserStallSeconds) while cycles wait
// for it is stuck: they are committed with what they have, so the owner is not left holding later
// events.
void SpeechTranscriptionService::scheduleRetiringCheckLocked(Token lifecycleToken) {
    if (m_pendingRetiringCheck) return;
    recogniserStalledForLocked();
    m_pendingRetiringCheck = m_scheduler->schedule(finalResultTimeout, [gate = m_callbacks, lifecycleToken] {
        gate->run([&](SpeechTranscriptionService& self) { self.completeRetiringCheck(lifecycleToken); });
    });
}

void SpeechTranscriptionService::completeRetiringCheck(Token lifecycleToken) {
    std::vector<SequencedSpeechTranscriptEvent> events;
    std::vector<std::shared_ptr<SpeechRecognitionTask>> cancelled;
    {
        std::lock_guard lock(m_stateLock);
        m_pendingRetiringCheck.reset();
        if (!m_isStarted || m_lifecycleGeneration != lifecycleToken || m_retiringCycles.empty()) return;
        if (!m_retiringCycles.front().listening || recogniserStalledForLocked() < busyRecogniserStallSeconds) {
            scheduleRetiringCheckLocked(lifecycleToken);
            return;
        }
        events = resolveRetiringLocked(m_retiringCycles.size(), cancelled);
    }
    deliverRetired(cancelled, events);
    debugLog(PlaybackDiagnostics::Level::error, QStringLiteral("event=speech_final_timeout_after_new_speech direction=%1 lifecycle=%2 cycles=%3")
                                                    .arg(m_diagnosticDirection)
                                                    .arg(lifecycleToken)
                                                    .arg(events.size()));
}

} // namespace ombrelo
