/*
 * Converts blocks of PCM audio in three steps: convert() maps the input to interleaved float
 * frames in m_mixed, resample() appends the rate-converted frames to m_pending, and writeOutput()
 * maps those to the output's channels and sample format. Frames that do not fit the caller's
 * buffer stay in m_pending for a later call, with m_pendingStart marking how many have gone out.
 * Equal sample rates leave m_resampler null, and resample() then only copies. flush() drains the
 * resampler along the same path, and convertWhole() runs the full sequence between two resets.
 */
#include "OmbreloAudioSupport/AudioConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ombrelo {

namespace {

// Interleaved formats keep every channel in buffer 0, planar ones give each channel its own
// buffer. Frame 3 of channel 1 in interleaved stereo is sample 3 * 2 + 1 = 7; in planar it is
// sample 3 of buffer 1.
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
        // Clamping comes before the cast because a float sample may exceed full scale: 1.5 becomes
        // 1.0 and then 32767, where about 49150 would not fit an int16_t.
        const float scaled = std::clamp(value, -1.0f, 1.0f) * 32767.0f;
        buffer.data<int16_t>(bufferIndex)[index] = static_cast<int16_t>(std::lrint(scaled));
        return;
    }
    case AudioSampleFormat::int32: {
        // Computed in double because float cannot hold 2147483647: it would round to 2147483648,
        // one more than an int32_t can take.
        const double scaled = std::clamp(static_cast<double>(value), -1.0, 1.0) * 2147483647.0;
        buffer.data<int32_t>(bufferIndex)[index] = static_cast<int32_t>(std::llrint(scaled));
        return;
    }
    }
}

bool readable(const PCMBuffer& buffer, uint32_t frames) {
    const AudioStreamFormat& f = buffer.format();
    for (uint32_t i = 0; i < buffer.bufferCount(); ++i) {
        // Widened to 64 bits so that a large frame count cannot wrap the product and let a short
        // buffer pass.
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
        // A live stream also works in the smallest blocks libsoxr allows, so that it hands audio
        // on soon after it arrives rather than in bursts; it costs a little more time per second.
        soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        if (phase == Phase::minimum) runtime.log2_min_dft_size = runtime.log2_large_dft_size = 8;
        // Must equal m_stageChannels, since libsoxr reads and writes interleaved frames of this
        // width: 6 channels in and 2 out give 2 in both places.
        const unsigned channels = std::min(input.channelCount, output.channelCount);
        resampler = soxr_create(input.sampleRate, output.sampleRate, channels, &error, &io, &spec, &runtime);
        if (error || !resampler) {
            if (resampler) soxr_delete(resampler);
            return nullptr;
        }
    }
    return std::unique_ptr<AudioConverter>(new AudioConverter(input, output, resampler));
}

AudioConverter::AudioConverter(const AudioStreamFormat& input, const AudioStreamFormat& output, soxr* resampler)
    : m_input(input), m_output(output), m_stageChannels(std::min(input.channelCount, output.channelCount)), m_resampler(resampler) {}

AudioConverter::~AudioConverter() {
    if (m_resampler) soxr_delete(m_resampler);
}

// Going from 24000 Hz to 48000 Hz, 480 frames give 960 + 1024 = 1984. The fixed extra leaves room
// for frames held back from earlier calls and keeps the result above zero for no input, which
// flush() needs for its chunk.
uint32_t AudioConverter::maximumOutputFrames(uint32_t inputFrames) const {
    const double ratio = m_output.sampleRate / std::max(m_input.sampleRate, 1.0);
    return static_cast<uint32_t>(std::ceil(ratio * inputFrames)) + 1024;
}

// Reserves by the same formulas that convert() and resample() size their vectors with, so their
// resizes stay within capacity for blocks of up to inputFrames. It belongs before the first real
// audio, as the silence passes through the stream's own resampler.
void AudioConverter::prepareFor(uint32_t inputFrames) {
    const size_t stage = m_stageChannels;
    const size_t outputFrames = maximumOutputFrames(inputFrames);
    m_mixed.reserve(size_t{inputFrames} * stage);
    m_chunk.reserve(outputFrames * stage);
    m_pending.reserve(2 * outputFrames * stage);
    if (!m_resampler) return;
    // libsoxr sizes its buffers on its first calls: the stream takes a block of silence now and
    // its output is dropped (a fresh resampler's history is silence anyway).
    std::vector<float> silence(size_t{inputFrames} * stage, 0.0f);
    std::vector<float> out(outputFrames * stage);
    for (int pass = 0; pass < 2; ++pass) {
        size_t used = 0, produced = 0;
        soxr_process(m_resampler, silence.data(), inputFrames, &used, out.data(), outputFrames, &produced);
    }
}

// Appends its result to m_pending and gives false when libsoxr reports an error. With endOfInput
// the samples are ignored: a null input tells libsoxr that the stream has ended and that it should
// hand out what it holds.
bool AudioConverter::resample(const float* samples, size_t frames, bool endOfInput) {
    const uint32_t channels = m_stageChannels;
    // Frames already written out go first, so the buffer does not grow with the stream.
    if (m_pendingStart > 0) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(m_pendingStart * channels));
        m_pendingStart = 0;
    }
    if (!m_resampler) {
        m_pending.insert(m_pending.end(), samples, samples + frames * channels);
        return true;
    }
    const size_t chunkFrames = maximumOutputFrames(static_cast<uint32_t>(std::min<size_t>(frames, 1u << 20)));
    m_chunk.resize(chunkFrames * channels);
    size_t consumed = 0;
    // The bound turns a resampler that never finishes into a failure instead of an endless loop. A
    // completely filled chunk means more may be waiting, so another pass follows even when all
    // input is consumed.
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

// Maps the stage channels to the output's: mono goes to every channel, several channels keep
// their positions and the rest stay silent.
void AudioConverter::writeOutput(PCMBuffer& output) {
    const uint32_t stage = m_stageChannels;
    const uint32_t outChannels = m_output.channelCount;
    // Counted in whole frames. With 600 waiting and room for 512, this call writes 512,
    // m_pendingStart becomes 512 and the next call begins with the remaining 88.
    const size_t available = m_pending.size() / stage - m_pendingStart;
    const uint32_t frames = static_cast<uint32_t>(std::min<size_t>(output.frameCapacity(), available));
    output.setFrameLength(frames);
    const float* pending = m_pending.data() + m_pendingStart * stage;
    if (m_output.sampleFormat == AudioSampleFormat::float32 && stage == outChannels) {
        // The common case: a block copy, or a scatter into planes.
        if (m_output.interleaved || outChannels == 1) {
            if (frames > 0) std::memcpy(output.data<float>(), pending, size_t{frames} * outChannels * sizeof(float));
        } else {
            for (uint32_t c = 0; c < outChannels; ++c) {
                float* plane = output.data<float>(c);
                for (uint32_t f = 0; f < frames; ++f) plane[f] = pending[size_t{f} * stage + c];
            }
        }
    } else {
        for (uint32_t f = 0; f < frames; ++f) {
            const float* in = pending + size_t{f} * stage;
            for (uint32_t c = 0; c < outChannels; ++c) {
                // Stereo into six channels fills 0 and 1 and writes explicit zeros to 2 through 5;
                // a mono stage gives its one sample to each channel.
                const float v = stage == 1 ? in[0] : (c < stage ? in[c] : 0.0f);
                writeSample(m_output, output, f, c, v);
            }
        }
    }
    m_pendingStart += frames;
    // Clearing once everything is out keeps the vector's capacity, spares the next call the erase,
    // and is what flush() checks to know that nothing is left.
    if (m_pendingStart * stage >= m_pending.size()) {
        m_pending.clear();
        m_pendingStart = 0;
    }
}

bool AudioConverter::convert(const PCMBuffer& input, PCMBuffer& output) {
    if (!(input.format() == m_input) || !(output.format() == m_output)) return false;
    const uint32_t frames = input.frameLength();
    if (!readable(input, frames)) return false;

    // Down to the stage channels: many to mono averaged, otherwise the first ones by position.
    const uint32_t inChannels = m_input.channelCount;
    const uint32_t stage = m_stageChannels;
    m_mixed.resize(size_t{frames} * stage);
    if (m_input.sampleFormat == AudioSampleFormat::float32 && inChannels == stage && (m_input.interleaved || stage == 1)) {
        if (frames > 0) std::memcpy(m_mixed.data(), input.data<float>(), size_t{frames} * stage * sizeof(float));
    } else {
        for (uint32_t f = 0; f < frames; ++f) {
            float* out = m_mixed.data() + size_t{f} * stage;
            if (stage == 1 && inChannels > 1) {
                float sum = 0;
                for (uint32_t c = 0; c < inChannels; ++c) sum += readSample(m_input, input, f, c);
                // Averaging keeps loud channels in range: 1.0 and 0.5 give 0.75, where their sum
                // would be 1.5.
                out[0] = sum / static_cast<float>(inChannels);
            } else {
                for (uint32_t c = 0; c < stage; ++c) out[c] = readSample(m_input, input, f, c);
            }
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
        // Joined buffer by buffer, so that in planar audio each channel's tail lands right behind
        // its own head.
        std::memcpy(to, output->buffer(i).data, output->buffer(i).dataByteSize);
        std::memcpy(to + output->buffer(i).dataByteSize, tail->buffer(i).data, tail->buffer(i).dataByteSize);
    }
    reset();
    return whole;
}

bool AudioConverter::flush(PCMBuffer& output) {
    if (!(output.format() == m_output)) return false;
    // Without a resampler nothing is held back outside m_pending, and the null input must not
    // reach the plain copy in resample().
    if (m_resampler && !resample(nullptr, 0, true)) return false;
    writeOutput(output);
    // While frames still wait, the resampler stays in its ended state and flush() can be called
    // again for the rest; the history is cleared only with the last frame.
    if (m_resampler && m_pending.empty()) soxr_clear(m_resampler);
    return true;
}

void AudioConverter::reset() {
    m_pending.clear();
    m_pendingStart = 0;
    if (m_resampler) soxr_clear(m_resampler);
}

double AudioConverter::delayFrames() const {
    const double held = m_resampler ? soxr_delay(m_resampler) : 0.0;
    // Both parts are frames at the output rate: 40.5 held and 88 waiting give 128.5.
    return held + static_cast<double>(m_pending.size() / m_stageChannels - m_pendingStart);
}

} // namespace ombrelo
