#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrelo {

// Sample layout of a block of PCM audio.
enum class PCMSampleFormat { float32, int16, int32 };

// A borrowed view of one block of PCM audio, as a device callback or a capture tap hands it over:
// either one interleaved plane, or one plane per channel. Nothing is owned or copied.
struct PCMBufferView {
    static constexpr int maxPlanes = 16;

    PCMSampleFormat sampleFormat = PCMSampleFormat::float32;
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    std::uint32_t frameLength = 0;
    bool interleaved = true;
    int planeCount = 0;
    const void* planes[maxPlanes] = {};
    std::size_t planeByteSizes[maxPlanes] = {};

    static PCMBufferView interleavedFloat(const float* samples, std::uint32_t frames, std::uint32_t channels,
                                          double sampleRate) {
        PCMBufferView v;
        v.sampleRate = sampleRate;
        v.channelCount = channels;
        v.frameLength = frames;
        v.planeCount = samples ? 1 : 0;
        v.planes[0] = samples;
        v.planeByteSizes[0] = samples ? std::size_t(frames) * channels * sizeof(float) : 0;
        return v;
    }

    static std::size_t bytesPerSample(PCMSampleFormat format) {
        return format == PCMSampleFormat::int16 ? 2 : 4;
    }
};

} // namespace ombrelo
