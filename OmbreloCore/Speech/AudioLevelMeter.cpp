/*
 * Computes one RMS value from float samples in either plane layout, and returns 0 for input it
 * cannot measure, the same value as silence.
 */
#include "OmbreloCore/Speech/AudioLevelMeter.h"

#include <algorithm>
#include <cmath>

namespace ombrelo::AudioLevelMeter {

float rootMeanSquarePower(const PCMBufferView& buffer) noexcept {
    const std::size_t channels = buffer.channelCount;
    const std::size_t frames = buffer.frameLength;
    if (channels == 0 || frames == 0) return 0;

    if (buffer.interleaved) {
        if (buffer.planeCount < 1 || buffer.planes[0] == nullptr) return 0;
        if (buffer.sampleFormat != PCMSampleFormat::float32) return 0;
        // Limits the count to what the plane holds: 480 frames of 2 channels in 1920 bytes give
        // 480 samples, not 960.
        const std::size_t n = std::min(frames * channels, buffer.planeByteSizes[0] / 4);
        if (n < 1) return 0;
        const auto* samples = static_cast<const float*>(buffer.planes[0]);
        float sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += samples[i] * samples[i];
        return std::sqrt(sum / float(n));
    }

    if (buffer.sampleFormat != PCMSampleFormat::float32) return 0;
    // Keeps the loop below within the planes array.
    if (buffer.planeCount < int(channels) || int(channels) > PCMBufferView::maxPlanes) return 0;
    float sum = 0;
    for (std::size_t c = 0; c < channels; ++c) {
        const auto* samples = static_cast<const float*>(buffer.planes[c]);
        // Unlike the interleaved case, one missing or short plane makes the whole result 0.
        if (samples == nullptr || buffer.planeByteSizes[c] / 4 < frames) return 0;
        for (std::size_t i = 0; i < frames; ++i) sum += samples[i] * samples[i];
    }
    return std::sqrt(sum / float(channels * frames));
}

} // namespace ombrelo::AudioLevelMeter
