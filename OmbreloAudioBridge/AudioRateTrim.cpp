/*
 * Resamples a stream block by block at a speed close to 1. Each block is decoded to interleaved
 * floats behind the last three frames of the one before, read at a fractional position that
 * advances by the speed, and encoded back into the stream's own format. The position and those
 * three frames carry over between calls, so blocks must come in stream order and interpolation
 * runs on across their borders.
 */
#include "OmbreloAudioBridge/AudioRateTrim.h"

#include "OmbreloAudioSupport/AudioPassThroughError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ombrelo {

namespace {

// Integers are scaled to -1 up to just below 1: an int16 of 16384 gives 0.5. The index counts
// samples, not bytes.
float trimSample(const void* data, AudioSampleFormat format, size_t index) noexcept {
    switch (format) {
    case AudioSampleFormat::int16: return float(static_cast<const int16_t*>(data)[index]) / 32768.0f;
    case AudioSampleFormat::int32: return float(double(static_cast<const int32_t*>(data)[index]) / 2147483648.0);
    case AudioSampleFormat::float32: return static_cast<const float*>(data)[index];
    }
    return 0;
}

// Rounds to nearest and clamps, since the cubic can overshoot its input and full scale has no
// positive integer: 1.0 becomes 32768, stored as 32767. Floats are stored unclamped.
void putTrimSample(void* data, AudioSampleFormat format, size_t index, float value) noexcept {
    switch (format) {
    case AudioSampleFormat::int16:
        static_cast<int16_t*>(data)[index] = int16_t(std::clamp(std::lrint(double(value) * 32768.0), -32768L, 32767L));
        return;
    case AudioSampleFormat::int32:
        static_cast<int32_t*>(data)[index] =
            int32_t(std::clamp(std::llrint(double(value) * 2147483648.0), -2147483648LL, 2147483647LL));
        return;
    case AudioSampleFormat::float32: static_cast<float*>(data)[index] = value; return;
    }
}

// Catmull-Rom between x1 and x2; exactly x1 at t = 0, and exact on straight lines. Taken
// around x1, so that a loud signal keeps the precision of its small steps.
float catmullRom(float x0, float x1, float x2, float x3, float t) noexcept {
    const float d0 = x0 - x1, d2 = x2 - x1, d3 = x3 - x1;
    const float c1 = 0.5f * (d2 - d0);
    const float c2 = d0 + 2.0f * d2 - 0.5f * d3;
    const float c3 = 0.5f * (d3 - d0) - 1.5f * d2;
    return x1 + ((c3 * t + c2) * t + c1) * t;
}

} // namespace

AudioRateTrim::AudioRateTrim(const AudioStreamFormat& format, uint32_t maximumInputFrames)
    : m_format(format), m_channels(format.channelCount), m_maximumInputFrames(std::max<uint32_t>(maximumInputFrames, 1)) {
    if (!format.isUsable()) throw AudioPassThroughError::invalidAudioFormat();
    // The zeros make the history before the first block silence.
    m_work.assign(size_t(historyFrames + m_maximumInputFrames) * m_channels, 0.0f);
    m_frame.assign(m_channels, 0.0f);
    // The most a block can give at the slowest speed, and the frames it may owe from the last.
    const auto capacity = uint32_t(std::ceil(m_maximumInputFrames / (1.0 - maximumDeviation))) + historyFrames + 1;
    // For 480 input frames the capacity is 483 + 3 + 1 = 487.
    m_output = PCMBuffer::make(format, capacity);
    if (!m_output) throw AudioPassThroughError::invalidAudioFormat();
}

// Writes behind the history, which must stay intact until the block has been played.
void AudioRateTrim::decode(const AudioBufferList& input, uint32_t frames) noexcept {
    const uint32_t perBuffer = m_format.channelsPerBuffer();
    const uint32_t bytesPerSample = m_format.bytesPerSample();
    float* to = m_work.data() + size_t(historyFrames) * m_channels;
    for (uint32_t c = 0; c < m_channels; ++c) {
        const uint32_t plane = m_format.interleaved ? 0 : c;
        const uint32_t within = m_format.interleaved ? c : 0;
        const AudioBuffer* from = plane < input.numberBuffers ? &input.buffers[plane] : nullptr;
        // Whole frames only: 1000 bytes with two 2-byte samples per frame hold 250.
        const size_t available = from && from->data ? from->dataByteSize / (size_t(bytesPerSample) * perBuffer) : 0;
        for (uint32_t f = 0; f < frames; ++f) {
            to[size_t(f) * m_channels + c] =
                f < available ? trimSample(from->data, m_format.sampleFormat, size_t(f) * perBuffer + within) : 0.0f;
        }
    }
}

void AudioRateTrim::encode(uint32_t frame, const float* samples) noexcept {
    const uint32_t perBuffer = m_format.channelsPerBuffer();
    for (uint32_t c = 0; c < m_channels; ++c) {
        const uint32_t plane = m_format.interleaved ? 0 : c;
        const uint32_t within = m_format.interleaved ? c : 0;
        putTrimSample(m_output->buffer(plane).data, m_format.sampleFormat, size_t(frame) * perBuffer + within, samples[c]);
    }
}

AudioBufferList AudioRateTrim::apply(const AudioBufferList& input, uint32_t frames, double speed) noexcept {
    // m_work has room for no more frames than this.
    frames = std::min(frames, m_maximumInputFrames);
    speed = std::clamp(speed, 1.0 - maximumDeviation, 1.0 + maximumDeviation);
    decode(input, frames);
    const size_t C = m_channels;
    float* work = m_work.data();
    // The ranges overlap when the block has fewer than three frames, hence memmove; with 0 frames
    // the history stays as it was.
    const auto keepHistory = [&] {
        // The last frames of this block (after the ones kept before it when it was short).
        std::memmove(work, work + size_t(frames) * C, size_t(historyFrames) * C * sizeof(float));
    };
    // Untouched blocks are still decoded and remembered, so the first trimmed one has real audio
    // before it. Once engaged, speed 1 no longer returns the input, as leaving the lagging
    // position would make a jump.
    if (!m_engaged && speed == 1.0) {
        keepHistory();
        return input;
    }
    m_engaged = true;

    const int64_t last = int64_t(historyFrames + frames) - 1;
    uint32_t produced = 0;
    float* frame = m_frame.data();
    double position = m_position;
    while (produced < m_output->frameCapacity()) {
        const auto i = int64_t(position);
        // The cubic needs one frame before i and two after it. Stopping here leaves the position
        // at least 1 after rebasing, so i - 1 never falls below 0.
        if (i + 2 > last) break;
        const auto t = float(position - double(i));
        const float* x = work + size_t(i - 1) * C;
        for (size_t c = 0; c < C; ++c) frame[c] = catmullRom(x[c], x[C + c], x[2 * C + c], x[3 * C + c], t);
        encode(produced++, frame);
        position += speed;
    }
    // Rebased to where keepHistory() moves the frames. A first block of 480 at speed 1.005 gives
    // 476 frames and ends at 481.38, so the next starts at 1.38.
    m_position = position - double(frames);
    // Only after the loop, which still reads the frames this overwrites.
    keepHistory();
    m_output->setFrameLength(produced);
    return m_output->bufferList();
}

} // namespace ombrelo
