/*
 * Moves live audio from an input callback to an output callback through a ring in the output
 * format. Input cycles are measured, converted in blocks when the two formats differ, passed
 * through the rate trim and appended; output cycles are filled from the ring. The two sides meet
 * in the ring, whose rendering side sets the speed that the next input block is trimmed to. The
 * working buffers are made in the constructor and then reused, so a block has to be finished
 * before the next one is copied in.
 */
#include "OmbreloAudioBridge/AudioBridgeSession.h"

#include "OmbreloAudioBridge/CapturedAudioCopy.h"
#include "OmbreloAudioSupport/AudioPassThroughError.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ombrelo {

namespace {

// Frames [first, first + count) of a cycle, as a list over its own memory (up to 64 buffers,
// a format's most).
using BridgeSlicePieces = std::array<AudioBuffer, 64>;
// The returned list points into pieces and into the caller's audio, so both must outlive it, and
// the next call with the same pieces overwrites it.
AudioBufferList bridgeSlice(const AudioBufferList& list, int64_t first, int64_t count, int64_t bytesPerFrame,
                            BridgeSlicePieces& pieces) noexcept {
    const uint32_t buffers = std::min<uint32_t>(list.numberBuffers, uint32_t(pieces.size()));
    const int64_t offset = first * bytesPerFrame;
    for (uint32_t i = 0; i < buffers; ++i) {
        const AudioBuffer& from = list.buffers[i];
        // Buffers may differ in length. At 4 bytes a frame, first 4096 and count 904 give offset
        // 16384 and want 3616 bytes: a buffer of 18000 bytes yields its last 1616, and one of
        // 16384 or fewer becomes an empty null piece instead of a pointer past its end.
        const bool inside = from.data && offset < int64_t(from.dataByteSize);
        pieces[i] = AudioBuffer{from.numberChannels,
                                inside ? uint32_t(std::min<int64_t>(count * bytesPerFrame, from.dataByteSize - offset)) : 0,
                                inside ? static_cast<uint8_t*>(from.data) + offset : nullptr};
    }
    return AudioBufferList{pieces.data(), buffers};
}

} // namespace

AudioBridgeSession::AudioBridgeSession(const AudioStreamFormat& inputFormat, const AudioStreamFormat& outputFormat,
                                       const QString& queueLabel, bool diagnosticsEnabled, ConverterFactory makeConverter)
    : m_inputFormat(inputFormat),
      m_outputFormat(outputFormat),
      m_diagnosticsEnabled(diagnosticsEnabled),
      m_requiresConversion(!sameFormat(inputFormat, outputFormat)) {
    // The minimum-phase filter: a live route wants the shortest delay the filter allows.
    m_converter = makeConverter ? makeConverter(inputFormat, outputFormat)
                                : AudioConverter::make(inputFormat, outputFormat, AudioConverter::Quality::high,
                                                       AudioConverter::Phase::minimum);
    // The converter is required even when the formats match and no block goes through it, so a
    // route without one fails here in either case.
    if (!m_converter) throw AudioPassThroughError::audioConverterUnavailable();

    // A one-frame buffer is made just to learn how many buffers the output format uses, since the
    // queue keeps one ring for each.
    auto probe = PCMBuffer::make(outputFormat, 1);
    if (!probe) throw AudioPassThroughError::invalidAudioFormat();
    const int64_t rings = probe->bufferCount();
    // A fifth of a second, 9600 frames at 48000 Hz; the floor of 1024 takes over only for rates
    // below 5120 Hz.
    m_ringFrames = std::max<int64_t>(static_cast<int64_t>(outputFormat.sampleRate * 0.2), 1024);
    const int64_t bytesPerFrame = outputFormat.bytesPerFrame();

    m_outputBufferQueue = std::make_unique<AudioBufferQueue>(rings, m_ringFrames * bytesPerFrame, bytesPerFrame, diagnosticsEnabled);
    // Once a second a route's ring gives up what it held throughout: before each output cycle
    // it then holds that cycle plus a safety margin for late input, and no standing backlog.
    // Where input keeps coming late the margin grows, so the route does not break up.
    const auto frames = [&](double seconds) { return static_cast<int64_t>(outputFormat.sampleRate * seconds) * bytesPerFrame; };
    // Limits are bytes of one ring, cut to whole frames before the multiplication so that they
    // stay frame-aligned. At 48000 Hz the margin is 144 frames, the slack 96 and the largest
    // margin 1920.
    m_outputBufferQueue->setStandingDelayLimit(frames(standingMarginSeconds), frames(1.0), frames(standingSlackSeconds),
                                               frames(standingMaximumMarginSeconds), frames(backlogCutSeconds));
    m_captureTap = std::make_unique<BoundedAudioCaptureTap>(inputFormat, queueLabel + QStringLiteral(".speech-capture"));

    // Takes the output format because trimming comes after conversion; input that needs no
    // conversion is already in that format.
    m_rateTrim = std::make_unique<AudioRateTrim>(outputFormat, maximumConversionFrames);
    if (m_requiresConversion) {
        m_conversionInput = PCMBuffer::make(inputFormat, maximumConversionFrames);
        // Sized for the most that one full input block can turn into.
        m_conversionOutput = PCMBuffer::make(outputFormat, m_converter->maximumOutputFrames(maximumConversionFrames));
        if (!m_conversionInput || !m_conversionOutput) throw AudioPassThroughError::invalidAudioFormat();
        m_converter->prepareFor(maximumConversionFrames); // the input callback never allocates
    }
}

AudioBridgeSession::~AudioBridgeSession() = default;

// The rate is compared exactly, and a difference in any one field sends the route through the
// converter.
bool AudioBridgeSession::sameFormat(const AudioStreamFormat& a, const AudioStreamFormat& b) noexcept {
    return a.sampleRate == b.sampleRate && a.channelCount == b.channelCount && a.sampleFormat == b.sampleFormat
        && a.interleaved == b.interleaved;
}

void AudioBridgeSession::enqueue(const AudioBufferList& list) noexcept {
    if (m_diagnosticsEnabled) m_inputCallbackCount.fetch_add(1, std::memory_order_relaxed);
    const auto frames = inputFrameCount(list);
    if (!m_requiresConversion) {
        // An unusable cycle is skipped here without being counted; the drop counter belongs to the
        // converting path.
        if (frames) trimAndAppend(list, *frames);
        return;
    }
    if (!frames) {
        if (m_diagnosticsEnabled) m_conversionDropCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    convertAndEnqueue(list, *frames);
}

void AudioBridgeSession::handleOutputCycle(AudioBufferList& list) noexcept {
    if (m_diagnosticsEnabled) m_outputCallbackCount.fetch_add(1, std::memory_order_relaxed);
    // Whatever the ring cannot supply is filled with silence, and once per window this call also
    // updates the speed that trimAndAppend reads.
    m_outputBufferQueue->render(list);
}

std::optional<int64_t> AudioBridgeSession::inputFrameCount(const AudioBufferList& list) const noexcept {
    if (list.numberBuffers == 0 || !list.buffers) return std::nullopt;
    const int64_t bytesPerFrame = m_inputFormat.bytesPerFrame();
    // The first buffer alone decides the length, and a trailing partial frame is ignored: 1026
    // bytes at 4 a frame count as 256 frames.
    if (bytesPerFrame == 0 || list.buffers[0].dataByteSize < bytesPerFrame) return std::nullopt;
    return list.buffers[0].dataByteSize / bytesPerFrame;
}

// A cycle longer than one block goes through block by block.
void AudioBridgeSession::convertAndEnqueue(const AudioBufferList& list, int64_t frameCount) noexcept {
    if (frameCount <= int64_t(maximumConversionFrames)) {
        if (!copyCapturedAudio(list, *m_conversionInput, frameCount)) {
            if (m_diagnosticsEnabled) m_copyFailureCount.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        convertBlock();
        return;
    }
    const int64_t bytesPerFrame = m_inputFormat.bytesPerFrame(); // in each buffer
    BridgeSlicePieces pieces{};
    for (int64_t done = 0; done < frameCount;) {
        // A cycle of 10000 frames goes through as 4096, 4096 and 1808.
        const int64_t block = std::min<int64_t>(frameCount - done, maximumConversionFrames);
        if (!copyCapturedAudio(bridgeSlice(list, done, block, bytesPerFrame, pieces), *m_conversionInput, block)) {
            if (m_diagnosticsEnabled) m_copyFailureCount.fetch_add(1, std::memory_order_relaxed);
            // Blocks already converted stay in the ring; the rest of the cycle is given up and
            // counted as one failure.
            return;
        }
        convertBlock();
        done += block;
    }
}

void AudioBridgeSession::convertBlock() noexcept {
    PCMBuffer& output = *m_conversionOutput;
    // Clears the previous block's length, which the checks below would otherwise take for new
    // output.
    output.setFrameLength(0);
    // Must be read before converting, because only growth across the call tells a held block from
    // a lost one.
    const double heldBefore = m_converter->delayFrames();
    const bool converted = m_converter->convert(*m_conversionInput, output);
    // A resampler may keep a short cycle for its next block: no output, but nothing lost either.
    const bool held = converted && output.frameLength() == 0 && m_converter->delayFrames() > heldBefore;
    if (held) {
        // Comes out with a later cycle.
    } else if (!converted || output.frameLength() == 0) {
        // A conversion that reports success but yields nothing, with no growth in delay, counts as
        // a failure too.
        if (m_diagnosticsEnabled) m_conversionFailureCount.fetch_add(1, std::memory_order_relaxed);
    } else {
        trimAndAppend(output.bufferList(), output.frameLength());
    }
}

// Block by block, each at the speed the ring asks for now.
void AudioBridgeSession::trimAndAppend(const AudioBufferList& list, int64_t frameCount) noexcept {
    const int64_t bytesPerFrame = m_outputFormat.bytesPerFrame(); // in each buffer
    BridgeSlicePieces pieces{};
    for (int64_t done = 0; done < frameCount;) {
        // Converted output can be longer than the input block: 4096 frames at 24000 Hz become
        // about 8192 at 48000 Hz.
        const int64_t block = std::min<int64_t>(frameCount - done, m_rateTrim->maximumInputFrames());
        const AudioBufferList slice = bridgeSlice(list, done, block, bytesPerFrame, pieces);
        // The speed is read afresh for each block since the output side may change it meanwhile.
        // An append that cannot get the ring's lock loses this block only, not the whole cycle.
        m_outputBufferQueue->append(m_rateTrim->apply(slice, uint32_t(block), m_outputBufferQueue->inputSpeed()));
        done += block;
    }
}

AudioBridgeDiagnosticSnapshot AudioBridgeSession::diagnosticSnapshot() const {
    AudioBridgeDiagnosticSnapshot s;
    s.inputCallbackCount = m_inputCallbackCount.load(std::memory_order_relaxed);
    s.outputCallbackCount = m_outputCallbackCount.load(std::memory_order_relaxed);
    s.conversionDropCount = m_conversionDropCount.load(std::memory_order_relaxed);
    s.copyFailureCount = m_copyFailureCount.load(std::memory_order_relaxed);
    s.conversionFailureCount = m_conversionFailureCount.load(std::memory_order_relaxed);
    // This waits for the ring's lock, and a callback that fails to get it meanwhile drops its
    // block or renders silence, so take snapshots sparingly. The counters are read one by one and
    // need not belong to the same instant.
    const auto queue = m_outputBufferQueue->diagnosticSnapshot();
    s.queuedFrameCount = queue.queuedFrameCount;
    s.highWaterFrameCount = queue.highWaterFrameCount;
    s.overflowByteCount = queue.overflowByteCount;
    s.underflowByteCount = queue.underflowByteCount;
    s.pendingCaptureFrameCount = m_captureTap->pendingFrameCount();
    s.captureDropCount = m_captureTap->dropCount();
    return s;
}

} // namespace ombrelo
