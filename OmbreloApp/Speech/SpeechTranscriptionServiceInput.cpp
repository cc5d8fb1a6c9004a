// Input paths: a device callback (a chosen device or the system default input), handed on to the
// service's own delivery thread, and pushed audio, all ending in the per-buffer step.
#include "OmbreloApp/Speech/SpeechTranscriptionService.h"

#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloCore/Speech/AudioLevelMeter.h"

#include <cmath>

namespace ombrelo {

namespace {

// A view over planes of either a device cycle or a pushed buffer; planeAt(i) gives plane i.
template <typename PlaneAt>
PCMBufferView viewOf(const AudioStreamFormat& format, std::uint32_t frames, std::uint32_t planeCount, PlaneAt planeAt) {
    PCMBufferView view;
    view.sampleFormat = format.sampleFormat == AudioSampleFormat::float32 ? PCMSampleFormat::float32
                        : format.sampleFormat == AudioSampleFormat::int16 ? PCMSampleFormat::int16
                                                                          : PCMSampleFormat::int32;
    view.sampleRate = format.sampleRate;
    view.channelCount = format.channelCount;
    view.frameLength = frames;
    view.interleaved = format.interleaved;
    view.planeCount = int(std::min<std::uint32_t>(planeCount, PCMBufferView::maxPlanes));
    for (int i = 0; i < view.planeCount; ++i) {
        const AudioBuffer& plane = planeAt(std::uint32_t(i));
        view.planes[i] = plane.data;
        view.planeByteSizes[i] = plane.dataByteSize;
    }
    return view;
}

// The level meter reads only float audio and gives 0 for anything else, which would leave a
// 16-bit device (the usual format of a PulseAudio source) forever silent. Integer audio is
// measured on its normalised samples instead, in place and without allocating.
float inputLevel(const PCMBufferView& view) noexcept {
    if (view.sampleFormat == PCMSampleFormat::float32) return AudioLevelMeter::rootMeanSquarePower(view);
    if (view.channelCount == 0 || view.frameLength == 0) return 0;
    const std::size_t bytes = PCMBufferView::bytesPerSample(view.sampleFormat);
    const float scale = view.sampleFormat == PCMSampleFormat::int16 ? 1.0f / 32768.0f : 1.0f / 2147483648.0f;
    double sum = 0;
    std::size_t count = 0;
    const int planes = view.interleaved ? std::min(view.planeCount, 1) : std::min<int>(view.planeCount, int(view.channelCount));
    const std::size_t perPlane = view.interleaved ? std::size_t(view.frameLength) * view.channelCount : view.frameLength;
    for (int p = 0; p < planes; ++p) {
        if (!view.planes[p]) continue;
        const std::size_t n = std::min(perPlane, view.planeByteSizes[p] / bytes);
        for (std::size_t i = 0; i < n; ++i) {
            const float v = view.sampleFormat == PCMSampleFormat::int16
                                ? float(static_cast<const std::int16_t*>(view.planes[p])[i]) * scale
                                : float(static_cast<const std::int32_t*>(view.planes[p])[i]) * scale;
            sum += double(v) * v;
        }
        count += n;
    }
    return count ? float(std::sqrt(sum / double(count))) : 0.0f;
}

} // namespace

// The system default input is the default capture device of the audio hardware.
void SpeechTranscriptionService::startDefaultInputEngine(Token lifecycleToken) {
    const std::optional<AudioDeviceID> device = m_hardware ? m_hardware->defaultDevice(AudioScope::input) : std::nullopt;
    if (!device) throw SpeechServiceError::invalidInputFormat();
    const auto format = m_hardware->streamFormat(*device, AudioScope::input);
    if (!format.ok() || !(format.value->sampleRate > 0) || format.value->channelCount == 0) {
        throw SpeechServiceError::invalidInputFormat();
    }
    startInputDeviceCallback(*device, lifecycleToken);
}

AudioStreamFormat SpeechTranscriptionService::inputStreamFormat(AudioDeviceID device) const {
    if (!m_hardware) throw SpeechServiceError::audioDeviceOperationFailed(QStringLiteral("read input format"),
                                                                          AudioHardwareStatus::unspecified);
    const auto result = m_hardware->streamFormat(device, AudioScope::input);
    if (result.status == AudioHardwareStatus::noError && result.value && result.value->isUsable()) return *result.value;
    throw SpeechServiceError::audioDeviceOperationFailed(QStringLiteral("read input format"), result.status);
}

void SpeechTranscriptionService::startInputDeviceCallback(AudioDeviceID inputDevice, Token lifecycleToken) {
    const AudioStreamFormat format = inputStreamFormat(inputDevice);
    // The device's thread (on PulseAudio the one thread every stream of the program shares) only
    // copies each cycle into a ring and hands it on, without locking, allocating or logging.
    // The per-buffer step runs on the queue's thread, through the gate: neither thread owns the
    // service. On a busy machine that thread may fall seconds behind; the ring keeps the audio.
    std::shared_ptr<AudioCaptureQueue> input;
    try {
        input = std::make_shared<AudioCaptureQueue>(format, deviceInputCapacitySeconds);
    } catch (const AppError&) {
        throw SpeechServiceError::invalidInputFormat();
    }
    input->setHandler([gate = m_callbacks, lifecycleToken](const PCMBuffer& buffer) {
        gate->run([&](SpeechTranscriptionService& self) { self.processDeviceBuffer(buffer, lifecycleToken); });
    });
    const auto created = m_hardware->createDeviceCallback(inputDevice, AudioScope::input,
                                                  [input](AudioBufferList& buffers) noexcept { input->offer(buffers); });
    if (!created.ok()) {
        input->close();
        throw SpeechServiceError::audioDeviceOperationFailed(QStringLiteral("create input callback"), created.status);
    }
    const AudioDeviceCallbackID proc = *created.value;
    bool cancelled;
    {
        std::lock_guard lock(m_stateLock);
        cancelled = m_lifecycleGeneration != lifecycleToken || m_isStarted;
        if (!cancelled) {
            m_inputDeviceID = inputDevice;
            m_inputDeviceCallbackID = proc;
            m_deviceInput = input;
            m_isStarted = true;
        }
    }
    if (cancelled) {
        m_hardware->destroyDeviceCallback(inputDevice, proc); // outside the lock: a running callback may want it
        input->close();
        throw SpeechServiceError::startCancelled();
    }
    const AudioStatus status = m_hardware->startDeviceCallback(inputDevice, proc);
    if (status != AudioHardwareStatus::noError) {
        {
            std::lock_guard lock(m_stateLock);
            if (m_lifecycleGeneration == lifecycleToken && m_inputDeviceID == inputDevice) {
                m_isStarted = false;
                m_inputDeviceID.reset();
                m_inputDeviceCallbackID.reset();
                m_deviceInput.reset();
            }
        }
        m_hardware->destroyDeviceCallback(inputDevice, proc);
        input->close();
        throw SpeechServiceError::audioDeviceOperationFailed(QStringLiteral("start input device"), status);
    }
}

void SpeechTranscriptionService::releaseInput(std::optional<AudioDeviceID> device, std::optional<AudioDeviceCallbackID> proc,
                                              std::shared_ptr<AudioCaptureQueue> deviceInput) {
    // A vanished device has taken its callback with it.
    if (device && proc && m_hardware && m_hardware->deviceExists(*device)) {
        m_hardware->stopDeviceCallback(*device, *proc);
        m_hardware->destroyDeviceCallback(*device, *proc);
    }
    releaseDeviceInput(std::move(deviceInput));
}

// Ends the tap's thread, so that even a tap a vanished device still holds costs no thread. On that
// very thread (a stop from inside a callback) it cannot be joined: there it is only invalidated,
// and closed at the next start, stop or destruction.
void SpeechTranscriptionService::releaseDeviceInput(std::shared_ptr<AudioCaptureQueue> deviceInput) {
    if (!deviceInput) return;
    if (deviceInput->isDeliveryThread()) {
        deviceInput->invalidate();
        std::shared_ptr<AudioCaptureQueue> earlier;
        {
            std::lock_guard lock(m_stateLock);
            earlier = std::exchange(m_retiredDeviceInput, std::move(deviceInput));
        }
        if (earlier) releaseDeviceInput(std::move(earlier));
        return;
    }
    deviceInput->close();
}

void SpeechTranscriptionService::closeRetiredDeviceInput() {
    std::shared_ptr<AudioCaptureQueue> retired;
    {
        std::lock_guard lock(m_stateLock);
        retired = std::move(m_retiredDeviceInput);
    }
    releaseDeviceInput(std::move(retired));
}

std::int64_t SpeechTranscriptionService::pendingDeviceInputFrameCount() const {
    std::shared_ptr<AudioCaptureQueue> input;
    {
        std::lock_guard lock(m_stateLock);
        input = m_deviceInput;
    }
    return input ? input->pendingFrameCount() : 0;
}

void SpeechTranscriptionService::processDeviceBuffer(const PCMBuffer& buffer, Token lifecycleToken) {
    // Measured in place, whatever the sample format.
    processInputBuffer(viewOf(buffer.format(), buffer.frameLength(), buffer.bufferCount(),
                              [&](std::uint32_t i) -> const AudioBuffer& { return buffer.buffer(i); }),
                       lifecycleToken, false);
}

void SpeechTranscriptionService::appendExternalAudio(const PCMBuffer& buffer, Token lifecycleToken) {
    appendExternalAudio(viewOf(buffer.format(), buffer.frameLength(), buffer.bufferCount(),
                               [&](std::uint32_t i) -> const AudioBuffer& { return buffer.buffer(i); }),
                        lifecycleToken);
}

void SpeechTranscriptionService::processInputBuffer(const PCMBufferView& buffer, Token lifecycleToken,
                                                         bool isExternalAudio) {
    if (buffer.frameLength == 0) return;
    processInputAudio(inputLevel(buffer), lifecycleToken, buffer.frameLength, isExternalAudio, &buffer);
}

void SpeechTranscriptionService::processInputAudio(float rms, Token lifecycleToken, std::int64_t frameCount,
                                                        bool isExternalAudio, const PCMBufferView* audio) {
    const bool diagnostics = PlaybackDiagnostics::isDebugLoggingEnabled();
    InputBlockOutcome outcome;
    {
        std::lock_guard lock(m_stateLock);
        if (!m_isStarted || m_lifecycleGeneration != lifecycleToken) return;
        // Speech and silence are measured on the audio's own timeline: the block's place in the
        // lifecycle's audio, not when it was handled. A block handled late (a backlog taken in one
        // burst after a stall, a device that delivers in bursts) keeps its durations.
        const double at = m_audioSeconds;
        if (audio && audio->sampleRate > 0) m_audioSeconds += double(frameCount) / audio->sampleRate;
        if (m_isInputSuppressed) return;
        // The level meter and the diagnostics are paced for their reader, on the clock.
        const double t = now();

        if (diagnostics) countInputLocked(rms, frameCount, audio);

        if (!(t - m_lastLevelNotificationTime < levelNotificationInterval)) {
            m_lastLevelNotificationTime = t;
            outcome.reportedLevel = std::min(rms * 8.0f, 1.0f);
        }

        outcome.event = m_endpointDetector.process(rms, at);
        if (outcome.event) applyEndpointEventLocked(*outcome.event, outcome);
        if (m_recognitionRequest && !m_isAwaitingFinalResult)
            outcome.endpointAudioCame = appendToRecognitionLocked(audio, outcome.event, outcome.opened, diagnostics);
        if (audio) m_lastInputAt = t;

        if (diagnostics && t - m_lastInputDiagnosticTime >= 5.0) {
            m_lastInputDiagnosticTime = t;
            outcome.snapshot = takeInputDiagnosticSnapshotLocked(lifecycleToken, isExternalAudio);
        }
        outcome.generation = m_taskGeneration;
    }

    if (outcome.opened) logRecognitionActivated();
    if (outcome.event && diagnostics) logSpeechActivity(*outcome.event, lifecycleToken, outcome.generation);
    if (outcome.snapshot) logInputFlow(*outcome.snapshot);
    if (outcome.reportedLevel && onAudioLevel) onAudioLevel(lifecycleToken, *outcome.reportedLevel);
    deliverInputOutcome(outcome, lifecycleToken);
}

void SpeechTranscriptionService::countInputLocked(float rms, std::int64_t frameCount, const PCMBufferView* audio) {
    m_receivedFrameCount += std::uint64_t(std::max<std::int64_t>(0, frameCount));
    m_inputPeakRMS = std::max(m_inputPeakRMS, rms);
    if (m_sourceSampleRate == 0 && audio) {
        m_sourceSampleRate = audio->sampleRate;
        m_sourceChannelCount = audio->channelCount;
        m_sourceBytesPerFrame = std::uint32_t(PCMBufferView::bytesPerSample(audio->sampleFormat) *
                                              (audio->interleaved ? audio->channelCount : 1));
        m_sourceIsInterleaved = audio->interleaved;
    }
}

void SpeechTranscriptionService::applyEndpointEventLocked(SpeechEndpointEvent event, InputBlockOutcome& outcome) {
    if (event == SpeechEndpointEvent::speechEnded || event == SpeechEndpointEvent::speechDiscarded) {
        m_didRetryRecognitionDuringCurrentSpeech = false;
        if (event == SpeechEndpointEvent::speechEnded && m_isRecognitionActive) m_cycleHasEndedSpeech = true;
    } else if (event == SpeechEndpointEvent::speechStarted) {
        m_didRetryRecognitionDuringCurrentSpeech = false;
        cancelPendingEndpointCommitLocked();
        if (m_recognitionCommitPolicy.waitsForFinalResult && m_isAwaitingFinalResult) {
            // A recogniser still reading the ended sentence, or one that fell behind it (a busy
            // machine), goes on with it while the new speech opens the next cycle; one that kept
            // up and has read it all is cut short.
            if (isRecogniserBehindCycleLocked()) {
                retireCycleLocked();
                outcome.retired = true;
            } else {
                outcome.interrupted = takeRecognitionCompletionLocked(
                    m_recognitionCommitPolicy.commitsUnconfirmedTranscriptFallback, true);
            }
        }
        outcome.opened = activateRecognitionLocked();
    }
}

bool SpeechTranscriptionService::appendToRecognitionLocked(const PCMBufferView* audio, std::optional<SpeechEndpointEvent> event,
                                                           bool opened, bool diagnostics) {
    // Speech that goes on in the same cycle hears the pause before it whole.
    if (event == SpeechEndpointEvent::speechStarted && !opened) m_recognitionRequest->unlimitAudio();
    if (audio && m_recognitionRequest->append(*audio)) {
        if (diagnostics) {
            m_submittedFrameCount += audio->frameLength;
            m_cycleSubmittedFrameCount += audio->frameLength;
        }
        if (m_isRecognizerListening && m_recognitionRequest->sampleRate() > 0 &&
            double(m_recognitionRequest->availableFrames()) / m_recognitionRequest->sampleRate() > caughtUpSeconds) {
            m_recogniserLaggedInCycle = true;
        }
        // A sentence ends with the same stretch of the audio after it, however late or early
        // that audio comes: the recogniser reads that far and no further (its words, and a
        // decoder's next sentences, depend on it); the endpoint's commit runs once it came.
        if (event == SpeechEndpointEvent::speechEnded && m_isRecognitionActive && audio->sampleRate > 0) {
            m_recognitionRequest->limitAudio(m_recognitionRequest->appendedFrames() +
                                             std::uint64_t(std::llround(endpointCommitDelay * audio->sampleRate)));
        }
    } else if (diagnostics) {
        ++m_inputCopyFailureCount;
    }
    return m_pendingEndpointCommit && m_recognitionRequest->isLimitReached();
}

SpeechTranscriptionService::SpeechInputDiagnosticSnapshot SpeechTranscriptionService::takeInputDiagnosticSnapshotLocked(
    Token lifecycleToken, bool isExternalAudio) {
    SpeechInputDiagnosticSnapshot snapshot{lifecycleToken,
                                           m_taskGeneration,
                                           isExternalAudio ? QStringLiteral("external") : QStringLiteral("device"),
                                           m_receivedFrameCount,
                                           m_submittedFrameCount,
                                           m_cycleSubmittedFrameCount,
                                           m_inputCopyFailureCount,
                                           m_sourceSampleRate,
                                           m_sourceChannelCount,
                                           m_sourceBytesPerFrame,
                                           m_sourceIsInterleaved,
                                           m_inputPeakRMS,
                                           m_isRecognitionActive,
                                           m_isAwaitingFinalResult};
    m_inputPeakRMS = 0;
    return snapshot;
}

void SpeechTranscriptionService::logSpeechActivity(SpeechEndpointEvent event, Token lifecycleToken, std::int64_t generation) {
    const char* name = event == SpeechEndpointEvent::speechStarted ? "speech_activity_started"
                       : event == SpeechEndpointEvent::speechEnded ? "speech_activity_ended"
                                                                    : "speech_activity_discarded";
    QString mode;
    {
        std::lock_guard lock(m_stateLock);
        mode = inputModeLocked();
    }
    debugLog(PlaybackDiagnostics::Level::defaultLevel, QStringLiteral("event=%1 direction=%2 lifecycle=%3 generation=%4 input_mode=%5")
                    .arg(QLatin1String(name), m_diagnosticDirection)
                    .arg(lifecycleToken)
                    .arg(generation)
                    .arg(mode));
}

void SpeechTranscriptionService::logInputFlow(const SpeechInputDiagnosticSnapshot& s) {
    debugLog(PlaybackDiagnostics::Level::info, QStringLiteral("event=speech_input_flow direction=%1 lifecycle=%2 generation=%3 input_mode=%4 "
                               "received_frames=%5 submitted_frames=%6 cycle_submitted_frames=%7 copy_failures=%8 "
                               "source_rate=%9 source_channels=%10 source_bytes_per_frame=%11 source_interleaved=%12 "
                               "peak_rms=%13 recognition_active=%14 awaiting_final=%15")
                    .arg(m_diagnosticDirection)
                    .arg(s.lifecycleToken)
                    .arg(s.taskGeneration)
                    .arg(s.inputMode)
                    .arg(s.receivedFrameCount)
                    .arg(s.submittedFrameCount)
                    .arg(s.cycleSubmittedFrameCount)
                    .arg(s.copyFailureCount)
                    .arg(qint64(s.sourceSampleRate))
                    .arg(s.sourceChannelCount)
                    .arg(s.sourceBytesPerFrame)
                    .arg(s.sourceIsInterleaved ? "true" : "false")
                    .arg(double(s.peakRMS), 0, 'f', 6)
                    .arg(s.recognitionActive ? "true" : "false")
                    .arg(s.awaitingFinalResult ? "true" : "false"));
}

void SpeechTranscriptionService::deliverInputOutcome(const InputBlockOutcome& outcome, Token lifecycleToken) {
    if (outcome.interrupted) {
        finishRecognitionInterruptedByNewSpeech(*outcome.interrupted, lifecycleToken);
        return;
    }
    if (outcome.retired) {
        // The set-aside cycle's text comes with its final result, in its place in the sequence.
        if (onRecognitionCycleInterruptedByNewSpeech) onRecognitionCycleInterruptedByNewSpeech(lifecycleToken, std::nullopt);
        return;
    }
    if (outcome.endpointAudioCame) runEndpointCommit(std::nullopt, lifecycleToken, outcome.generation);
    if (!outcome.event) return;
    switch (*outcome.event) {
    case SpeechEndpointEvent::speechStarted:
        if (onSpeechActivityStarted) onSpeechActivityStarted(lifecycleToken);
        break;
    case SpeechEndpointEvent::speechEnded:
        if (onSpeechActivityEnded) onSpeechActivityEnded(lifecycleToken);
        scheduleEndpointCommit(lifecycleToken, outcome.generation);
        break;
    case SpeechEndpointEvent::speechDiscarded:
        if (onSpeechActivityEnded) onSpeechActivityEnded(lifecycleToken);
        if (!beginFinalResultWaitIfNeeded(lifecycleToken, outcome.generation, QStringLiteral("short_utterance"))) {
            closeDiscardedCycle(lifecycleToken, outcome.generation);
        }
        break;
    }
}

void SpeechTranscriptionService::logRecognitionActivated() {
    if (!PlaybackDiagnostics::isDebugLoggingEnabled()) return;
    Token token;
    std::int64_t generation;
    bool external;
    std::uint64_t received, submitted;
    {
        std::lock_guard lock(m_stateLock);
        token = m_lifecycleGeneration;
        generation = m_taskGeneration;
        external = m_isExternalInputActive;
        received = m_receivedFrameCount;
        submitted = m_submittedFrameCount;
    }
    debugLog(PlaybackDiagnostics::Level::defaultLevel, QStringLiteral("event=speech_recognition_activated direction=%1 lifecycle=%2 generation=%3 input_mode=%4")
                    .arg(m_diagnosticDirection)
                    .arg(token)
                    .arg(generation)
                    .arg(external ? "external" : "device"));
    if (external) {
        debugLog(PlaybackDiagnostics::Level::info, QStringLiteral("event=speech_external_recognition_activated direction=%1 lifecycle=%2 generation=%3 "
                                   "received_frames=%4 submitted_frames=%5")
                        .arg(m_diagnosticDirection)
                        .arg(token)
                        .arg(generation)
                        .arg(received)
                        .arg(submitted));
    }
}

} // namespace ombrelo
