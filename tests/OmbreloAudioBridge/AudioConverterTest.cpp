/*
 * Feeds synthetic sines or short literal frames through the converter and measures the pitch,
 * level and frame count of what comes out. A stream goes through convert cycle by cycle and ends
 * with flush, which hands over what the resampler still holds; a recording goes through
 * convertWhole in one call. Buffers are made with a capacity and filled separately, so the frame
 * length has to be set before a conversion. The helpers judge signals by zero crossings, rms and
 * correlation, so no test compares resampled audio sample by sample. The last test covers copying
 * a buffer.
 */
#include "OmbreloAudioSupport/AudioConverter.h"
#include "OmbreloAudioBridge/SendablePCMBuffer.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using namespace ombrelo;

namespace {

constexpr double pi = 3.14159265358979323846;

// Frequency of a mono signal by counting upward zero crossings.
double frequency(const std::vector<float>& samples, double rate) {
    // Only a step from below zero to zero or above counts, so a sample of exactly zero is not
    // counted twice: -0.1, 0, 0.1 is one crossing.
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
    }
    // For example, 800 crossings in 35280 samples at 44100 Hz, which is 0.8 seconds, give 1000 Hz.
    // One crossing more or less moves that by 1.25 Hz, hence the tolerance of 5 Hz in the tests.
    return crossings * rate / static_cast<double>(samples.size());
}

double rms(const std::vector<float>& samples) {
    // Summed in double, so that adding tens of thousands of small squares does not round away the
    // level.
    double sum = 0;
    for (float s : samples) sum += double(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

// Gain in dB of a converter at one frequency: a second of a steady sine converted whole, then
// measured over a whole number of its periods in the middle of the output.
double gainAt(AudioConverter::Phase phase, double inRate, double outRate, double hz) {
    const AudioStreamFormat in{inRate, 1, AudioSampleFormat::float32, true};
    const AudioStreamFormat out{outRate, 1, AudioSampleFormat::float32, true};
    auto converter = AudioConverter::make(in, out, AudioConverter::Quality::high, phase);
    // A value no working filter comes near. If both phases were refused they would still agree
    // with each other, but the caller's check of the linear gain against 0 dB fails.
    if (!converter) return -1000;
    const auto frames = static_cast<uint32_t>(inRate);
    auto input = PCMBuffer::make(in, frames);
    input->setFrameLength(frames);
    for (uint32_t f = 0; f < frames; ++f) input->data<float>()[f] = 0.5f * float(std::sin(2 * pi * hz * f / inRate));
    auto whole = converter->convertWhole(*input);
    if (!whole) return -1000;
    // The window begins a quarter of a second in and ends by three quarters, clear of the filter's
    // run-in and tail.
    const auto start = static_cast<uint32_t>(0.25 * outRate);
    // At 20 Hz and 44100 Hz output this is 10 periods, or 22050 samples. Below 2 Hz it would be no
    // period at all and the division by the length would fail, so hz has to be 2 or more.
    const auto length = static_cast<uint32_t>(std::floor(0.5 * hz) * outRate / hz); // whole periods in half a second
    // Correlating with both a sine and a cosine finds the amplitude whatever the phase, so the
    // different delays of the two filters do not affect the result.
    double sine = 0, cosine = 0;
    for (uint32_t n = start; n < start + length && n < whole->frameLength(); ++n) {
        const double t = double(n) / outRate;
        sine += whole->data<float>()[n] * std::sin(2 * pi * hz * t);
        cosine += whole->data<float>()[n] * std::cos(2 * pi * hz * t);
    }
    // Over whole periods a sine of amplitude A sums to A * length / 2, hence the factor 2 /
    // length. With A = 0.5 and 22050 samples the sum is 5512.5, which gives 0.5 again and 0 dB.
    const double amplitude = 2 * std::sqrt(sine * sine + cosine * cosine) / length;
    return 20 * std::log10(amplitude / 0.5);
}

} // namespace

// A route's converter uses the minimum-phase filter for its shorter delay; what it lets through
// must sound the same: the magnitude response matches the linear-phase filter's across the
// audible band, both ways between the two usual rates.
TEST(AudioConverterTest, MinimumPhaseFilterKeepsTheLinearPhaseResponseAcrossTheAudibleBand) {
    for (const auto& [inRate, outRate] : {std::pair{48000.0, 44100.0}, std::pair{44100.0, 48000.0}}) {
        for (double hz : {20.0, 50.0, 100.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 12000.0, 16000.0, 18000.0, 20000.0}) {
            SCOPED_TRACE(testing::Message() << inRate << " to " << outRate << " Hz at " << hz << " Hz");
            const double linear = gainAt(AudioConverter::Phase::linear, inRate, outRate, hz);
            const double minimum = gainAt(AudioConverter::Phase::minimum, inRate, outRate, hz);
            // 0.1 dB is about 1.2 percent of the amplitude; the two filters have to agree more
            // closely, to about 0.23 percent.
            EXPECT_NEAR(linear, 0.0, 0.1);
            EXPECT_NEAR(minimum, linear, 0.02);
        }
    }
}

TEST(AudioConverterTest, ResamplesStereoFloatToMonoInt16KeepingPitchAndLevel) {
    const AudioStreamFormat in{48000, 2, AudioSampleFormat::float32, true};
    const AudioStreamFormat out{44100, 1, AudioSampleFormat::int16, true};
    auto converter = AudioConverter::make(in, out);
    ASSERT_TRUE(converter);
    auto input = PCMBuffer::make(in, 480);
    auto output = PCMBuffer::make(out, converter->maximumOutputFrames(480));
    std::vector<float> result;
    // Not reset between cycles, so the sine runs on across their joins and a gap or repeat in the
    // output can only come from the converter.
    uint64_t phase = 0;
    for (int cycle = 0; cycle < 100; ++cycle) { // one second in 10 ms cycles
        input->setFrameLength(480);
        float* s = input->data<float>();
        for (int f = 0; f < 480; ++f, ++phase) {
            const float v = 0.5f * static_cast<float>(std::sin(2 * pi * 1000.0 * double(phase) / 48000.0));
            // Both channels carry the same value, so averaging them to mono keeps the amplitude of
            // 0.5 that the rms check relies on.
            s[2 * f] = v;
            s[2 * f + 1] = v;
        }
        ASSERT_TRUE(converter->convert(*input, *output));
        for (uint32_t f = 0; f < output->frameLength(); ++f) result.push_back(output->data<int16_t>()[f] / 32768.0f);
    }
    // Without the flush the frames still inside the resampler would be missing from the count
    // below.
    ASSERT_TRUE(converter->flush(*output));
    for (uint32_t f = 0; f < output->frameLength(); ++f) result.push_back(output->data<int16_t>()[f] / 32768.0f);

    EXPECT_NEAR(double(result.size()), 44100.0, 2.0); // nothing lost or repeated over the stream
    // Cuts a tenth of a second from each end, where the filter runs in and out.
    const std::vector<float> steady(result.begin() + 4410, result.end() - 4410);
    EXPECT_NEAR(frequency(steady, 44100), 1000.0, 5.0);
    // A sine of amplitude 0.5 has an rms of about 0.354.
    EXPECT_NEAR(rms(steady), 0.5 / std::sqrt(2.0), 0.01);
}

TEST(AudioConverterTest, MapsChannelsAndLayoutsWithoutResampling) {
    struct Case {
        const char* name;
        AudioStreamFormat in, out;
        std::vector<float> source; // interleaved frames in the input's channel count
        std::vector<float> expected; // interleaved frames in the output's channel count
    };
    // Equal rates on both sides keep the resampler out of the result, so the values can be worked
    // out by hand: (0.2 + 0.4) / 2 = 0.3 and (-1.0 + 0.0) / 2 = -0.5 for the average.
    const Case cases[] = {
        {"stereo to mono averages", {16000, 2, AudioSampleFormat::float32, true}, {16000, 1, AudioSampleFormat::float32, true},
         {0.2f, 0.4f, -1.0f, 0.0f}, {0.3f, -0.5f}},
        {"mono to planar stereo copies", {16000, 1, AudioSampleFormat::float32, true}, {16000, 2, AudioSampleFormat::float32, false},
         {0.25f, -0.5f}, {0.25f, 0.25f, -0.5f, -0.5f}},
        {"int16 to float", {16000, 1, AudioSampleFormat::int16, true}, {16000, 1, AudioSampleFormat::float32, true},
         {0.5f, -1.0f}, {0.5f, -1.0f}},
        {"float clipped into int32", {16000, 1, AudioSampleFormat::float32, true}, {16000, 1, AudioSampleFormat::int32, true},
         {2.0f, -0.25f}, {1.0f, -0.25f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto converter = AudioConverter::make(c.in, c.out);
        ASSERT_TRUE(converter);
        const uint32_t frames = static_cast<uint32_t>(c.source.size() / c.in.channelCount);
        auto input = PCMBuffer::make(c.in, frames);
        input->setFrameLength(frames);
        // One flat index is enough because each case has an interleaved input; a planar one would
        // need a pointer per channel. Truncation to int16 turns 0.5 into 16383, well within the
        // 1e-3 allowed below.
        for (uint32_t i = 0; i < c.source.size(); ++i) {
            if (c.in.sampleFormat == AudioSampleFormat::int16) input->data<int16_t>()[i] = int16_t(c.source[i] * 32767);
            else input->data<float>()[i] = c.source[i];
        }
        auto output = PCMBuffer::make(c.out, 16);
        ASSERT_TRUE(converter->convert(*input, *output));
        ASSERT_EQ(output->frameLength(), frames);
        for (uint32_t f = 0; f < frames; ++f) {
            for (uint32_t ch = 0; ch < c.out.channelCount; ++ch) {
                const float want = c.expected[f * c.out.channelCount + ch];
                float got = 0;
                // Reads one sample per frame, which fits a mono int32 output only. The divisor is
                // the largest int32, so a clipped 2.0 reads as 1.0.
                if (c.out.sampleFormat == AudioSampleFormat::int32) got = float(output->data<int32_t>()[f] / 2147483647.0);
                else if (c.out.interleaved) got = output->data<float>()[f * c.out.channelCount + ch];
                else got = output->data<float>(ch)[f];
                EXPECT_NEAR(got, want, 1e-3) << "frame " << f << " channel " << ch;
            }
        }
    }
}

TEST(AudioConverterTest, ConvertsAWholeRecordingWithItsTail) {
    const AudioStreamFormat in{22050, 1, AudioSampleFormat::int16, true};
    const AudioStreamFormat out{48000, 2, AudioSampleFormat::float32, false};
    auto converter = AudioConverter::make(in, out);
    auto input = PCMBuffer::make(in, 22050);
    input->setFrameLength(22050); // one second
    for (uint32_t f = 0; f < 22050; ++f) input->data<int16_t>()[f] = int16_t(8000 * std::sin(2 * M_PI * 500 * f / 22050.0));
    // The same converter serves both rounds, so filter state left over from the first would show
    // in the length or pitch of the second.
    for (int round = 0; round < 2; ++round) { // each call is a stream of its own
        auto whole = converter->convertWhole(*input);
        ASSERT_TRUE(whole);
        EXPECT_NEAR(double(whole->frameLength()), 48000.0, 2.0);
        std::vector<float> left(whole->data<float>(0), whole->data<float>(0) + whole->frameLength());
        EXPECT_NEAR(frequency(left, 48000), 500.0, 5.0);
        EXPECT_EQ(whole->data<float>(1)[24000], whole->data<float>(0)[24000]);
    }
}

TEST(AudioConverterTest, RefusesUnusableFormatsAndMismatchedBuffers) {
    EXPECT_FALSE(AudioConverter::make({0, 2, AudioSampleFormat::float32, true}, {48000, 2, AudioSampleFormat::float32, true}));
    EXPECT_FALSE(AudioConverter::make({48000, 0, AudioSampleFormat::float32, true}, {48000, 2, AudioSampleFormat::float32, true}));
    const AudioStreamFormat f{48000, 1, AudioSampleFormat::float32, true};
    auto converter = AudioConverter::make(f, {44100, 1, AudioSampleFormat::float32, true});
    ASSERT_TRUE(converter);
    // Has the rate of the converter's output, not the 48000 Hz of its input.
    auto wrongInput = PCMBuffer::make({44100, 1, AudioSampleFormat::float32, true}, 16);
    auto output = PCMBuffer::make({44100, 1, AudioSampleFormat::float32, true}, 2048);
    EXPECT_FALSE(converter->convert(*wrongInput, *output));
}

TEST(PCMBufferClonerTest, CopiesEveryChannelAndRefusesEmptyBuffers) {
    const AudioStreamFormat planar{48000, 2, AudioSampleFormat::float32, false};
    auto source = PCMBuffer::make(planar, 64);
    EXPECT_FALSE(PCMBufferCloner::clone(*source)); // frame length 0
    source->setFrameLength(10);
    for (int i = 0; i < 10; ++i) {
        source->data<float>(0)[i] = float(i);
        // Negated, so that a copy that took the first channel twice would be noticed.
        source->data<float>(1)[i] = float(-i);
    }
    auto copy = PCMBufferCloner::clone(*source);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->frameLength(), 10u);
    EXPECT_EQ(copy->format(), planar);
    source->data<float>(0)[3] = 99; // independent of the source
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(copy->data<float>(0)[i], float(i));
        EXPECT_EQ(copy->data<float>(1)[i], float(-i));
    }
    // The frame length is still 10 here, so the clone has to look at the byte sizes as well.
    source->buffer(0).dataByteSize = 0;
    source->buffer(1).dataByteSize = 0;
    EXPECT_FALSE(PCMBufferCloner::clone(*source)); // nothing to copy
}
