#pragma once

#include "OmbreloAudioSupport/PCMBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

struct soxr;

namespace ombrelo {

// Streaming PCM conversion between two formats: sample rate (libsoxr), channel count
// (mono is copied to every channel, many channels to mono are averaged, otherwise channels
// are matched by position and extra ones are silent) and sample format and layout. Channels
// are reduced before resampling and added after it, so the resampler works on the fewest.
// The resampler keeps its history from one call to the next; flush() ends the stream.
// Not thread-safe: one thread at a time.
class AudioConverter {
public:
    // Resampling quality: `high` for live streams, `veryHigh` for whole utterances prepared ahead.
    enum class Quality { high, veryHigh };
    // The filter's phase. Both have the same magnitude response; a linear-phase filter delays
    // every frequency alike by half its length, a minimum-phase one lets the signal through
    // with little delay (its phase is no longer linear, which the ear does not hear). Live
    // routes use the minimum-phase filter, which also resamples in small blocks.
    enum class Phase { linear, minimum };

    // Absent when either format is unusable or the resampler cannot be made.
    static std::unique_ptr<AudioConverter> make(const AudioStreamFormat& input, const AudioStreamFormat& output,
                                                Quality quality = Quality::high, Phase phase = Phase::linear);
    virtual ~AudioConverter();

    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    const AudioStreamFormat& inputFormat() const noexcept { return m_input; }
    const AudioStreamFormat& outputFormat() const noexcept { return m_output; }

    // Converts all frames of `input` (in the input format) and writes what is ready into
    // `output` (output format), setting its frame length. Output beyond its capacity waits
    // for the next call. False on a resampler failure or mismatched buffers.
    virtual bool convert(const PCMBuffer& input, PCMBuffer& output);
    // A whole recording at once (a fresh stream, flushed): the converted audio, or absent on failure.
    std::unique_ptr<PCMBuffer> convertWhole(const PCMBuffer& input);
    // End of stream: writes what the resampler still holds. Afterwards the stream starts anew.
    bool flush(PCMBuffer& output);
    // Forgets the stream's history and anything waiting.
    void reset();

    // Output frames the resampler holds back (its delay), plus frames waiting for room.
    double delayFrames() const;
    // Output frames a call with `inputFrames` frames can produce at most.
    uint32_t maximumOutputFrames(uint32_t inputFrames) const;
    // Takes now the working memory calls of up to `inputFrames` frames need, so that such calls
    // (on a device callback) never allocate. The stream stays as it was.
    void prepareFor(uint32_t inputFrames);

protected:
    // For converters that stand in for this one in tests: no resampler.
    AudioConverter(const AudioStreamFormat& input, const AudioStreamFormat& output) : AudioConverter(input, output, nullptr) {}

private:
    AudioConverter(const AudioStreamFormat& input, const AudioStreamFormat& output, soxr* resampler);
    bool resample(const float* samples, size_t frames, bool endOfInput);
    void writeOutput(PCMBuffer& output);

    AudioStreamFormat m_input;
    AudioStreamFormat m_output;
    uint32_t m_stageChannels;     // channels between the two mappings: the fewer of input and output
    soxr* m_resampler;            // absent when the rates match
    std::vector<float> m_mixed;   // input mapped to the stage channels, interleaved float
    std::vector<float> m_pending; // converted stage frames not yet written out, interleaved float
    size_t m_pendingStart = 0;    // frames of m_pending already written out
    std::vector<float> m_chunk;
};

} // namespace ombrelo
