#include "OmbreloAudioBridge/AudioBridgeSession.h"

#include "OmbreloAudioBridge/CapturedAudioCopy.h"
#include "OmbreloAudioSupport/AudioPassThroughError.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace ombrelo {

AudioBridgeSession::AudioBridgeSession(const AudioStreamFormat& inputFormat, const AudioStreamFormat& outputFormat,
                                       const QString& queueLabel, bool diagnosticsEnabled, ConverterFactory makeConverter)
    : m_inputFormat(inputFormat),
      m_outputFormat(outputFormat),
      m_diagnosticsEnabled(diagnosticsEnabled),
      m_maximumPendingConversionFrames(std::max<int64_t>(static_cast<int64_t>(inputFormat.sampleRate * 0.1), 1)),
      m_requiresConversion(!sameFormat(inputFormat, outputFormat)) {
    // The minimum-phase filter: a live route wants the shortest delay the filter allows.
    m_converter = makeConverter ? makeConverter(inputFormat, outputFormat)
                                : AudioConverter::make(inputFormat, outputFormat, AudioConverter::Quality::high,
                                                       AudioConverter::Phase::minimum);
    if (!m_converter) throw AudioPassThroughError::audioConverterUnavailable();

    auto probe = PCMBuffer::make(outputFormat, 1);
    if (!probe) throw AudioPassThroughError::invalidAudioFormat();
    const int64_t rings = probe->bufferCount();
    m_ringFrames = std::max<int64_t>(static_cast<int64_t>(outputFormat.sampleRate * 0.2), 1024);
    const int64_t bytesPerFrame = outputFormat.bytesPerFrame();

    m_outputBufferQueue = std::make_unique<AudioBufferQueue>(rings, m_ringFrames * bytesPerFrame, bytesPerFrame, diagnosticsEnabled);
    // Once a second a route's ring gives up what it held throughout: before each output cycle
    // it then holds that cycle plus a safety margin for late input, and no standing backlog.
    // Where input keeps coming late the margin grows, so the route does not break up.
    const auto frames = [&](double seconds) { return static_cast<int64_t>(outputFormat.sampleRate * seconds) * bytesPerFrame; };
    m_outputBufferQueue->setStandingDelayLimit(frames(standingMarginSeconds), frames(1.0), frames(standingSlackSeconds),
                                               frames(standingMaximumMarginSeconds));
    m_captureTap = std::make_unique<BoundedAudioCaptureTap>(inputFormat, queueLabel + QStringLiteral(".speech-capture"));

    if (m_requiresConversion) {
        m_conversionPool.reserve(conversionPoolSize);
        m_availableConversionBuffers.reserve(conversionPoolSize);
        for (int i = 0; i < conversionPoolSize; ++i) {
            auto buffer = PCMBuffer::make(inputFormat, maximumConversionFrames);
            if (!buffer) throw AudioPassThroughError::invalidAudioFormat();
            m_conversionPool.push_back(SendablePCMBuffer{std::move(buffer)});
            m_availableConversionBuffers.push_back(i);
        }
        // One output buffer serves every conversion, since they run one at a time.
        m_conversionOutput = PCMBuffer::make(outputFormat, m_converter->maximumOutputFrames(maximumConversionFrames));
        if (!m_conversionOutput) throw AudioPassThroughError::invalidAudioFormat();
        m_conversionWorker = std::make_unique<RealtimeWorker<int32_t, 8>>(
            queueLabel + QStringLiteral(".conversion"), [this](const int32_t& work) { runConversionWork(work); });
    }
}

AudioBridgeSession::~AudioBridgeSession() {
    if (m_conversionWorker) m_conversionWorker->stop();
}

bool AudioBridgeSession::sameFormat(const AudioStreamFormat& a, const AudioStreamFormat& b) noexcept {
    return a.sampleRate == b.sampleRate && a.channelCount == b.channelCount && a.sampleFormat == b.sampleFormat
        && a.interleaved == b.interleaved;
}

void AudioBridgeSession::enqueue(const AudioBufferList& list) noexcept {
    if (m_diagnosticsEnabled) m_inputCallbackCount.fetch_add(1, std::memory_order_relaxed);
    if (!m_requiresConversion) {
        m_outputBufferQueue->append(list);
        return;
    }
    const auto frames = inputFrameCount(list);
    const int32_t index = frames ? acquireConversionBuffer(*frames) : -1;
    if (index < 0) {
        if (m_diagnosticsEnabled) m_conversionDropCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (!copyCapturedAudio(list, *m_conversionPool[static_cast<size_t>(index)].value, *frames)) {
        if (m_diagnosticsEnabled) m_copyFailureCount.fetch_add(1, std::memory_order_relaxed);
        m_conversionWorker->post(-(index + 1)); // the worker returns it; this thread never waits for the pool lock
        return;
    }
    m_conversionWorker->post(index);
}

void AudioBridgeSession::handleOutputCycle(AudioBufferList& list) noexcept {
    if (m_diagnosticsEnabled) m_outputCallbackCount.fetch_add(1, std::memory_order_relaxed);
    m_outputBufferQueue->render(list);
}

std::optional<int64_t> AudioBridgeSession::inputFrameCount(const AudioBufferList& list) const noexcept {
    if (list.numberBuffers == 0 || !list.buffers) return std::nullopt;
    const int64_t bytesPerFrame = m_inputFormat.bytesPerFrame();
    if (bytesPerFrame == 0 || list.buffers[0].dataByteSize < bytesPerFrame) return std::nullopt;
    return list.buffers[0].dataByteSize / bytesPerFrame;
}

int32_t AudioBridgeSession::acquireConversionBuffer(int64_t frameCount) noexcept {
    if (frameCount < 1 || frameCount > static_cast<int64_t>(maximumConversionFrames)) return -1;
    RealtimeTryLock guard(m_pendingLock);
    if (!guard) return -1;
    if (m_pendingConversionCount >= conversionPoolSize) return -1;
    if (m_pendingConversionCount > 0 && m_pendingConversionFrameCount + frameCount > m_maximumPendingConversionFrames) {
        return -1;
    }
    if (m_availableConversionBuffers.empty()) return -1;
    const int32_t index = m_availableConversionBuffers.back();
    m_availableConversionBuffers.pop_back();
    ++m_pendingConversionCount;
    m_pendingConversionFrameCount += frameCount;
    m_conversionPool[static_cast<size_t>(index)].value->setFrameLength(static_cast<uint32_t>(frameCount));
    return index;
}

void AudioBridgeSession::releaseConversionBuffer(int32_t index) noexcept {
    PCMBuffer& buffer = *m_conversionPool[static_cast<size_t>(index)].value;
    const int64_t frames = buffer.frameLength();
    buffer.setFrameLength(0);
    m_availableConversionBuffers.push_back(index);
    m_pendingConversionCount = std::max<int64_t>(m_pendingConversionCount - 1, 0);
    m_pendingConversionFrameCount = std::max<int64_t>(m_pendingConversionFrameCount - frames, 0);
}

void AudioBridgeSession::runConversionWork(int32_t work) {
    if (work >= 0) {
        convertAndEnqueue(work);
    } else {
        std::lock_guard guard(m_pendingLock);
        releaseConversionBuffer(-work - 1);
    }
}

void AudioBridgeSession::convertAndEnqueue(int32_t index) {
    PCMBuffer& input = *m_conversionPool[static_cast<size_t>(index)].value;
    PCMBuffer& output = *m_conversionOutput;
    output.setFrameLength(0);
    const double heldBefore = m_converter->delayFrames();
    const bool converted = m_converter->convert(input, output);
    // A resampler may keep a short cycle for its next block: no output, but nothing lost either.
    const bool held = converted && output.frameLength() == 0 && m_converter->delayFrames() > heldBefore;
    if (held) {
        // Comes out with a later cycle.
    } else if (!converted || output.frameLength() == 0) {
        if (m_diagnosticsEnabled) m_conversionFailureCount.fetch_add(1, std::memory_order_relaxed);
    } else {
        m_outputBufferQueue->appendWaiting(output.bufferList());
    }
    std::lock_guard guard(m_pendingLock);
    releaseConversionBuffer(index);
}

void AudioBridgeSession::waitForConversions() {
    for (;;) {
        {
            std::lock_guard guard(m_pendingLock);
            if (m_pendingConversionCount == 0) return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50)); // not spinning, so benchmarks see the real work
    }
}

AudioBridgeDiagnosticSnapshot AudioBridgeSession::diagnosticSnapshot() const {
    AudioBridgeDiagnosticSnapshot s;
    s.inputCallbackCount = m_inputCallbackCount.load(std::memory_order_relaxed);
    s.outputCallbackCount = m_outputCallbackCount.load(std::memory_order_relaxed);
    s.conversionDropCount = m_conversionDropCount.load(std::memory_order_relaxed);
    s.copyFailureCount = m_copyFailureCount.load(std::memory_order_relaxed);
    s.conversionFailureCount = m_conversionFailureCount.load(std::memory_order_relaxed);
    const auto queue = m_outputBufferQueue->diagnosticSnapshot();
    s.queuedFrameCount = queue.queuedFrameCount;
    s.highWaterFrameCount = queue.highWaterFrameCount;
    s.overflowByteCount = queue.overflowByteCount;
    s.underflowByteCount = queue.underflowByteCount;
    s.pendingCaptureFrameCount = m_captureTap->pendingFrameCount();
    s.captureDropCount = m_captureTap->dropCount();
    std::lock_guard guard(m_pendingLock);
    s.pendingConversionCount = m_pendingConversionCount;
    return s;
}

} // namespace ombrelo
