#include "OmbreloApp/Speech/SpeechTranscriptionService.h"

#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/Text.h"

#include <QSet>
#include <limits>
#include <stdexcept>

namespace ombrelo {

namespace {
constexpr double never = -std::numeric_limits<double>::infinity();
}

SpeechTranscriptionService::SpeechTranscriptionService(QString diagnosticDirection, Dependencies dependencies)
    : m_diagnosticDirection(std::move(diagnosticDirection)),
      m_engine(dependencies.engine),
      m_hardware(std::move(dependencies.hardware)),
      m_clock(dependencies.clock ? dependencies.clock : Clock::system()),
      m_scheduler(dependencies.scheduler ? dependencies.scheduler : ThreadSpeechWorkScheduler::shared()),
      m_lastLevelNotificationTime(never), m_lastInputDiagnosticTime(never) {
    if (!m_engine) throw std::invalid_argument("SpeechTranscriptionService needs a recognition engine");
}

SpeechTranscriptionService::~SpeechTranscriptionService() {
    // Callbacks running on other threads finish first; none starts after this.
    m_callbacks->close();
    // An owner that forgot to stop must not leave a device callback or a decoder behind.
    std::optional<AudioDeviceID> device;
    std::optional<AudioDeviceCallbackID> proc;
    std::shared_ptr<AudioCaptureQueue> input, retired;
    std::shared_ptr<SpeechRecognizer> recognizer;
    std::shared_ptr<SpeechRecognitionTask> task;
    std::vector<std::shared_ptr<SpeechRecognitionTask>> retiringTasks;
    {
        std::lock_guard lock(m_stateLock);
        device = std::exchange(m_inputDeviceID, std::nullopt);
        proc = std::exchange(m_inputDeviceCallbackID, std::nullopt);
        input = std::move(m_deviceInput);
        retired = std::move(m_retiredDeviceInput);
        recognizer = std::move(m_recognizer);
        task = std::move(m_recognitionTask);
        cancelPendingEndpointCommitLocked();
        cancelPendingStabilityCommitLocked();
        cancelPendingFinalResultTimeoutLocked();
        resolveRetiringLocked(m_retiringCycles.size(), retiringTasks);
    }
    if (task) task->cancel();
    for (const auto& retiring : retiringTasks)
        if (retiring) retiring->cancel();
    releaseInput(device, proc, std::move(input));
    if (retired) retired->close();
}

double SpeechTranscriptionService::now() const {
    return std::chrono::duration<double>(m_clock->monotonicNow()).count();
}

SpeechTranscriptionService::Token SpeechTranscriptionService::beginLifecycleLocked(const QStringList& contextualStrings) {
    const Token token = ++m_lifecycleGeneration;
    m_nextFinalTranscriptSequence = 0;
    m_latestTranscript.clear();
    m_committedTranscript.clear();
    m_lastLevelNotificationTime = never;
    m_audioSeconds = 0;
    cancelPendingEndpointCommitLocked();
    cancelPendingStabilityCommitLocked();
    cancelPendingFinalResultTimeoutLocked();
    m_endpointDetector.reset();
    m_isAwaitingFinalResult = m_isInputSuppressed = m_didRetryRecognitionDuringCurrentSpeech = false;
    m_contextualStrings = boundedContextualStrings(contextualStrings);
    return token;
}

void SpeechTranscriptionService::makeRecognizerLocked(const AppLanguage& language) {
    m_recognizer = m_engine->makeRecognizer(language.localeIdentifier());
    if (!m_recognizer || !m_recognizer->isAvailable()) {
        auto released = std::move(m_recognizer);
        throw SpeechServiceError::recognizerUnavailable(language.displayName());
    }
}

SpeechTranscriptionService::Token SpeechTranscriptionService::start(
    const AppLanguage& language, const std::optional<AudioDeviceInfo>& inputDevice, SpeechRecognitionCommitPolicy commitPolicy,
    bool preservesFinalSegmentForCompletedUtterance, const QStringList& contextualStrings) {
    Token token;
    closeRetiredDeviceInput();
    {
        std::lock_guard lock(m_stateLock);
        if (m_isStarted) return m_lifecycleGeneration;
        token = beginLifecycleLocked(contextualStrings);
        m_isExternalInputActive = false;
        m_recognitionCommitPolicy = commitPolicy;
        m_preservesFinalSegmentForCompletedUtterance = preservesFinalSegmentForCompletedUtterance;
        resetInputDiagnosticsLocked();
        makeRecognizerLocked(language);
    }
    try {
        if (inputDevice) startInputDeviceCallback(inputDevice->id, token);
        else startDefaultInputEngine(token);
    } catch (...) {
        std::shared_ptr<SpeechRecognizer> released;
        {
            std::lock_guard lock(m_stateLock);
            if (m_lifecycleGeneration == token && !m_isStarted) released = std::move(m_recognizer);
        }
        throw;
    }
    debugLog(PlaybackDiagnostics::Level::defaultLevel, QStringLiteral("event=speech_recognition_started direction=%1 lifecycle=%2 language=%3 input_device_id=%4 "
                               "final_only=%5 unconfirmed_fallback=%6")
                    .arg(m_diagnosticDirection)
                    .arg(token)
                    .arg(language.localeIdentifier())
                    .arg(inputDevice ? QString::number(inputDevice->id) : QStringLiteral("system_default"))
                    .arg(commitPolicy.waitsForFinalResult ? "true" : "false")
                    .arg(commitPolicy.commitsUnconfirmedTranscriptFallback ? "true" : "false"));
    return token;
}

void SpeechTranscriptionService::setRecognitionCommitPolicy(SpeechRecognitionCommitPolicy policy) {
    std::lock_guard lock(m_stateLock);
    m_recognitionCommitPolicy = policy;
}

void SpeechTranscriptionService::setPreservesFinalSegmentForCompletedUtterance(bool preserves) {
    std::lock_guard lock(m_stateLock);
    m_preservesFinalSegmentForCompletedUtterance = preserves;
}

SpeechRecognitionCommitPolicy SpeechTranscriptionService::recognitionCommitPolicy() const {
    std::lock_guard lock(m_stateLock);
    return m_recognitionCommitPolicy;
}

bool SpeechTranscriptionService::preservesFinalSegmentForCompletedUtterance() const {
    std::lock_guard lock(m_stateLock);
    return m_preservesFinalSegmentForCompletedUtterance;
}

SpeechTranscriptionService::Token SpeechTranscriptionService::startExternalAudio(
    const AppLanguage& language, const QStringList& contextualStrings) {
    Token token;
    closeRetiredDeviceInput();
    {
        std::lock_guard lock(m_stateLock);
        if (m_isStarted) return m_lifecycleGeneration;
        token = beginLifecycleLocked(contextualStrings);
        makeRecognizerLocked(language);
        m_isExternalInputActive = true;
        m_recognitionCommitPolicy = SpeechRecognitionCommitPolicy::originalAudio;
        resetInputDiagnosticsLocked();
        m_isStarted = true;
    }
    debugLog(PlaybackDiagnostics::Level::defaultLevel, QStringLiteral("event=speech_external_started direction=%1 lifecycle=%2 language=%3 final_only=true "
                               "unconfirmed_fallback=true")
                    .arg(m_diagnosticDirection)
                    .arg(token)
                    .arg(language.localeIdentifier()));
    return token;
}

void SpeechTranscriptionService::appendExternalAudio(const PCMBufferView& buffer, Token lifecycleToken) {
    bool accepted;
    {
        std::lock_guard lock(m_stateLock);
        accepted = m_isStarted && m_isExternalInputActive && m_lifecycleGeneration == lifecycleToken;
    }
    if (!accepted || buffer.frameLength == 0) return;
    processInputBuffer(buffer, lifecycleToken, true);
}

void SpeechTranscriptionService::setInputSuppressed(bool suppressed) {
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> request;
    std::shared_ptr<SpeechRecognitionTask> task;
    {
        std::lock_guard lock(m_stateLock);
        if (m_isInputSuppressed == suppressed) return;
        m_isInputSuppressed = suppressed;
        m_endpointDetector.reset();
        if (suppressed) {
            request = std::move(m_recognitionRequest);
            task = std::move(m_recognitionTask);
            m_lastLevelNotificationTime = never;
            m_isRecognitionActive = m_isAwaitingFinalResult = m_didRetryRecognitionDuringCurrentSpeech = false;
            m_cycleHasEndedSpeech = false;
            ++m_taskGeneration;
            m_latestTranscript.clear();
            m_committedTranscript.clear();
            cancelPendingEndpointCommitLocked();
            cancelPendingStabilityCommitLocked();
            cancelPendingFinalResultTimeoutLocked();
        }
    }
    if (request) request->endAudio();
    if (task) task->cancel();
}

std::optional<SequencedSpeechTranscriptEvent> SpeechTranscriptionService::stop(bool commitPendingTranscript) {
    std::optional<SequencedSpeechTranscriptEvent> closing;
    bool wasStarted;
    Token token;
    QString inputMode;
    std::uint64_t eventCount;
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> request;
    std::shared_ptr<SpeechRecognitionTask> task;
    std::shared_ptr<SpeechRecognizer> recognizer;
    std::optional<AudioDeviceID> device;
    std::optional<AudioDeviceCallbackID> proc;
    std::shared_ptr<AudioCaptureQueue> input, retired;
    std::vector<SequencedSpeechTranscriptEvent> retiringEvents;
    std::vector<std::shared_ptr<SpeechRecognitionTask>> retiringTasks;
    {
        std::lock_guard lock(m_stateLock);
        wasStarted = m_isStarted;
        token = m_lifecycleGeneration;
        inputMode = inputModeLocked();
        // Sentences whose final result had not come yet go first, with what their recogniser heard.
        retiringEvents = resolveRetiringLocked(m_retiringCycles.size(), retiringTasks);
        if (!commitPendingTranscript) retiringEvents.clear();
        if (commitPendingTranscript && m_recognitionCommitPolicy.commitsUnconfirmedTranscriptFallback) {
            const bool continuesPrevious = !m_committedTranscript.isEmpty();
            closing = makeEventLocked(takeUncommittedTranscriptLocked(), true, true, continuesPrevious);
        }
        eventCount = m_nextFinalTranscriptSequence;
        m_isStarted = m_isRecognitionActive = m_isAwaitingFinalResult = false;
        m_didRetryRecognitionDuringCurrentSpeech = m_cycleHasEndedSpeech = false;
        ++m_lifecycleGeneration;
        ++m_taskGeneration;
        request = std::move(m_recognitionRequest);
        task = std::move(m_recognitionTask);
        device = std::exchange(m_inputDeviceID, std::nullopt);
        proc = std::exchange(m_inputDeviceCallbackID, std::nullopt);
        input = std::move(m_deviceInput);
        retired = std::move(m_retiredDeviceInput);
        recognizer = std::move(m_recognizer);
        m_isExternalInputActive = m_isInputSuppressed = false;
        m_contextualStrings.clear();
        m_latestTranscript.clear();
        m_committedTranscript.clear();
        m_nextFinalTranscriptSequence = 0;
        m_lastLevelNotificationTime = never;
        cancelPendingEndpointCommitLocked();
        cancelPendingStabilityCommitLocked();
        cancelPendingFinalResultTimeoutLocked();
        m_endpointDetector.reset();
        resetInputDiagnosticsLocked();
    }
    releaseInput(device, proc, std::move(input));
    releaseDeviceInput(std::move(retired));
    if (request) request->endAudio();
    if (task) task->cancel();
    for (const auto& retiring : retiringTasks)
        if (retiring) retiring->cancel();
    for (const auto& event : retiringEvents)
        if (onFinalTranscript) onFinalTranscript(event);
    if (wasStarted) {
        debugLog(PlaybackDiagnostics::Level::defaultLevel, QStringLiteral("event=speech_recognition_stopped direction=%1 lifecycle=%2 input_mode=%3 "
                                   "final_event_count=%4 committed_pending=%5")
                        .arg(m_diagnosticDirection)
                        .arg(token)
                        .arg(inputMode)
                        .arg(eventCount)
                        .arg(closing && closing->text ? "true" : "false"));
    }
    return closing;
}

QStringList SpeechTranscriptionService::boundedContextualStrings(const QStringList& strings) {
    QStringList result;
    QSet<QString> seen;
    for (qsizetype i = 0; i < std::min<qsizetype>(strings.size(), 100); ++i) {
        const QString kept = Text::graphemePrefix(Text::trimmed(strings[i]), 100);
        const QString key = Text::searchFold(kept).toLower();
        if (key.isEmpty() || seen.contains(key)) continue;
        seen.insert(key);
        result << kept;
    }
    return result;
}

void SpeechTranscriptionService::resetInputDiagnosticsLocked() {
    m_receivedFrameCount = m_submittedFrameCount = m_cycleSubmittedFrameCount = m_inputCopyFailureCount = 0;
    m_sourceSampleRate = 0;
    m_sourceChannelCount = m_sourceBytesPerFrame = 0;
    m_sourceIsInterleaved = false;
    m_inputPeakRMS = 0;
    m_lastInputDiagnosticTime = never;
}

QString SpeechTranscriptionService::inputModeLocked() const {
    return m_isExternalInputActive ? QStringLiteral("external") : QStringLiteral("device");
}

void SpeechTranscriptionService::debugLog(PlaybackDiagnostics::Level level, const QString& line) const {
    if (PlaybackDiagnostics::isDebugLoggingEnabled()) PlaybackDiagnostics::log(level, line);
}

void SpeechTranscriptionService::logCallbackFailure(std::exception_ptr error) const noexcept {
    try {
        QString description = QStringLiteral("unknown");
        try {
            std::rethrow_exception(error);
        } catch (const AppError& e) {
            description = e.message();
        } catch (const std::exception& e) {
            description = QString::fromUtf8(e.what());
        } catch (...) {
        }
        Log::error(QStringLiteral("speech_callback_failed"), {{QStringLiteral("direction"), m_diagnosticDirection},
                                                               {QStringLiteral("error"), description}});
    } catch (...) {
    }
}

} // namespace ombrelo
