#include "OmbreloAudioSupport/AudioConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ombrelo {

namespace {

float readSample(const AudioStreamFormat& format, const PCMBuffer& buffer, uint32_t frame, uint32_t channel) {
    const uint32_t bufferIndex = format.interleaved ? 0 : channel;
    const size_t index = format.interleaved ? size_t{frame} * format.channelCount + channel : frame;
    switch (format.sampleFormat) {
    case AudioSampleFormat::float32: return buffer.data<float>(bufferIndex)[index];
    case AudioSampleFormat::int16: return static_cast<float>(buffer.data<int16_t>(bufferIndex)[index]) / 32768.0f;
    case AudioSampleFormat::int32:
        return static_cast<float>(static_cast<double>(buffer.data<int32_t>(bufferIndex)[index]) / 2147483648.0);
    }
    return 0;
}

void writeSample(const AudioStreamFormat& format, PCMBuffer& buffer, uint32_t frame, uint32_t channel, float value) {
    const uint32_t bufferIndex = format.interleaved ? 0 : channel;
    const size_t index = format.interleaved ? size_t{frame} * format.channelCount + channel : frame;
    switch (format.sampleFormat) {
    case AudioSampleFormat::float32: buffer.data<float>(bufferIndex)[index] = value; return;
    case AudioSampleFormat::int16: {
        const float scaled = std::clamp(value, -1.0f, 1.0f) * 32767.0f;
        buffer.data<int16_t>(bufferIndex)[index] = static_cast<int16_t>(std::lrint(scaled));
        return;
    }
    case AudioSampleFormat::int32: {
        const double scaled = std::clamp(static_cast<double>(value), -1.0, 1.0) * 2147483647.0;
        buffer.data<int32_t>(bufferIndex)[index] = static_cast<int32_t>(std::llrint(scaled));
        return;
    }
    }
}

bool readable(const PCMBuffer& buffer, uint32_t frames) {
    const AudioStreamFormat& f = buffer.format();
    for (uint32_t i = 0; i < buffer.bufferCount(); ++i) {
        if (!buffer.buffer(i).data || buffer.buffer(i).dataByteSize < uint64_t{frames} * f.bytesPerFrame()) return false;
    }
    return buffer.bufferCount() == f.bufferCount();
}

} // namespace

std::unique_ptr<AudioConverter> AudioConverter::make(const AudioStreamFormat& input, const AudioStreamFormat& output,
                                                     Quality quality, Phase phase) {
    if (!input.isUsable() || !output.isUsable() || !std::isfinite(input.sampleRate) || !std::isfinite(output.sampleRate)) {
        return nullptr;
    }
    soxr* resampler = nullptr;
    if (input.sampleRate != output.sampleRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const unsigned long recipe = (quality == Quality::veryHigh ? SOXR_VHQ : SOXR_HQ) |
                                     (phase == Phase::minimum ? SOXR_MINIMUM_PHASE : SOXR_LINEAR_PHASE);
        const soxr_quality_spec_t spec = soxr_quality_spec(recipe, 0);
        resampler = soxr_create(input.sampleRate, output.sampleRate, output.channelCount, &error, &io, &spec, nullptr);
        if (error || !resampler) {
            if (resampler) soxr_delete(resampler);
            return nullptr;
        }
    }
    return std::unique_ptr<AudioConverter>(new AudioConverter(input, output, resampler));
}

AudioConverter::AudioConverter(const AudioStreamFormat& input, const AudioStreamFormat& output, soxr* resampler)
    : m_input(input), m_output(output), m_resampler(resampler) {}

AudioConverter::~AudioConverter() {
    if (m_resampler) soxr_delete(m_resampler);
}

uint32_t AudioConverter::maximumOutputFrames(uint32_t inputFrames) const {
    const double ratio = m_output.sampleRate / std::max(m_input.sampleRate, 1.0);
    return static_cast<uint32_t>(std::ceil(ratio * inputFrames)) + 1024;
}

bool AudioConverter::resample(const float* samples, size_t frames, bool endOfInput) {
    const uint32_t channels = m_output.channelCount;
    if (!m_resampler) {
        m_pending.insert(m_pending.end(), samples, samples + frames * channels);
        return true;
    }
    const size_t chunkFrames = maximumOutputFrames(static_cast<uint32_t>(std::min<size_t>(frames, 1u << 20)));
    m_chunk.resize(chunkFrames * channels);
    size_t consumed = 0;
    for (int guard = 0; guard < 1 << 16; ++guard) {
        size_t used = 0;
        size_t produced = 0;
        const soxr_error_t error = endOfInput
            ? soxr_process(m_resampler, nullptr, 0, nullptr, m_chunk.data(), chunkFrames, &produced)
            : soxr_process(m_resampler, samples + consumed * channels, frames - consumed, &used, m_chunk.data(), chunkFrames,
                           &produced);
        if (error) return false;
        consumed += used;
        m_pending.insert(m_pending.end(), m_chunk.begin(), m_chunk.begin() + static_cast<ptrdiff_t>(produced * channels));
        // Done when all input went in and the resampler had no more room to fill.
        if (consumed >= frames && produced < chunkFrames) return true;
    }
    return false;
}

void AudioConverter::writeOutput(PCMBuffer& output) {
    const uint32_t channels = m_output.channelCount;
    const uint32_t frames = std::min<uint32_t>(output.frameCapacity(), static_cast<uint32_t>(m_pending.size() / channels));
    output.setFrameLength(frames);
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < channels; ++c) writeSample(m_output, output, f, c, m_pending[size_t{f} * channels + c]);
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(size_t{frames} * channels));
}

bool AudioConverter::convert(const PCMBuffer& input, PCMBuffer& output) {
    if (!(input.format() == m_input) || !(output.format() == m_output)) return false;
    const uint32_t frames = input.frameLength();
    if (!readable(input, frames)) return false;

    const uint32_t inChannels = m_input.channelCount;
    const uint32_t outChannels = m_output.channelCount;
    m_mixed.resize(size_t{frames} * outChannels);
    for (uint32_t f = 0; f < frames; ++f) {
        float* out = m_mixed.data() + size_t{f} * outChannels;
        if (inChannels == outChannels) {
            for (uint32_t c = 0; c < outChannels; ++c) out[c] = readSample(m_input, input, f, c);
        } else if (outChannels == 1) {
            float sum = 0;
            for (uint32_t c = 0; c < inChannels; ++c) sum += readSample(m_input, input, f, c);
            out[0] = sum / static_cast<float>(inChannels);
        } else if (inChannels == 1) {
            const float v = readSample(m_input, input, f, 0);
            for (uint32_t c = 0; c < outChannels; ++c) out[c] = v;
        } else {
            for (uint32_t c = 0; c < outChannels; ++c) out[c] = c < inChannels ? readSample(m_input, input, f, c) : 0.0f;
        }
    }
    if (!resample(m_mixed.data(), frames, false)) return false;
    writeOutput(output);
    return true;
}

std::unique_ptr<PCMBuffer> AudioConverter::convertWhole(const PCMBuffer& input) {
    reset();
    auto output = PCMBuffer::make(m_output, maximumOutputFrames(input.frameLength()));
    if (!output || !convert(input, *output)) return nullptr;
    // Room for everything the resampler still holds, and its flush.
    auto tail = PCMBuffer::make(m_output, static_cast<uint32_t>(std::ceil(delayFrames())) + maximumOutputFrames(0));
    if (!tail || !flush(*tail)) return nullptr;
    const uint32_t head = output->frameLength();
    auto whole = PCMBuffer::make(m_output, std::max<uint32_t>(head + tail->frameLength(), 1));
    if (!whole) return nullptr;
    whole->setFrameLength(head + tail->frameLength());
    for (uint32_t i = 0; i < whole->bufferCount(); ++i) {
        auto* to = static_cast<std::byte*>(whole->buffer(i).data);
        std::memcpy(to, output->buffer(i).data, output->buffer(i).dataByteSize);
        std::memcpy(to + output->buffer(i).dataByteSize, tail->buffer(i).data, tail->buffer(i).dataByteSize);
    }
    reset();
    return whole;
}

bool AudioConverter::flush(PCMBuffer& output) {
    if (!(output.format() == m_output)) return false;
    if (m_resampler && !resample(nullptr, 0, true)) return false;
    writeOutput(output);
    if (m_resampler && m_pending.empty()) soxr_clear(m_resampler);
    return true;
}

void AudioConverter::reset() {
    m_pending.clear();
    if (m_resampler) soxr_clear(m_resampler);
}

double AudioConverter::delayFrames() const {
    const double held = m_resampler ? soxr_delay(m_resampler) : 0.0;
    return held + static_cast<double>(m_pending.size() / m_output.channelCount);
}

} // namespace ombrelo
