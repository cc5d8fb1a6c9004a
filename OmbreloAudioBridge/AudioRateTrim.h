#pragma once

#include "OmbreloAudioSupport/PCMBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ombrelo {

// Plays a stream a few per mille faster or slower than it came, so that a route's standing delay
// drifts back to its target instead of being cut (a jump a listener hears) or left standing.
// A four-point cubic interpolation between the input's frames: at a speed this close to 1 it
// neither dulls nor colours speech. Until the speed first leaves 1 the audio passes untouched;
// from then on the stream lags two frames behind its input, which the next blocks make up.
// Used on one thread (a route's input callback): never allocates after it is made.
class AudioRateTrim {
public:
    // Input frames per output frame stay within 1 ± this: a few per mille, a change of pitch
    // nobody hears, which sheds 5 ms of delay a second.
    static constexpr double maximumDeviation = 0.005;

    // Throws AudioPassThroughError (invalid audio format) for an unusable format.
    AudioRateTrim(const AudioStreamFormat& format, uint32_t maximumInputFrames);

    const AudioStreamFormat& format() const noexcept { return m_format; }
    uint32_t maximumInputFrames() const noexcept { return m_maximumInputFrames; }
    bool isResampling() const noexcept { return m_engaged; }

    // The first `frames` frames of `input` (in the format), played at `speed` input frames per
    // output frame: `input` itself while nothing was ever trimmed, else the trimmed audio in a
    // buffer of the trim's own, valid until the next call. Frames beyond the maximum are not
    // taken; a buffer the input lacks or leaves short reads as silence.
    AudioBufferList apply(const AudioBufferList& input, uint32_t frames, double speed) noexcept;

private:
    static constexpr uint32_t historyFrames = 3;

    void decode(const AudioBufferList& input, uint32_t frames) noexcept;
    void encode(uint32_t frame, const float* samples) noexcept;

    const AudioStreamFormat m_format;
    const uint32_t m_channels;
    const uint32_t m_maximumInputFrames;
    std::vector<float> m_work; // the last frames of the previous block, then this block: interleaved
    std::vector<float> m_frame; // one output frame
    std::unique_ptr<PCMBuffer> m_output;
    double m_position = historyFrames; // of the next output frame in m_work
    bool m_engaged = false;
};

} // namespace ombrelo
