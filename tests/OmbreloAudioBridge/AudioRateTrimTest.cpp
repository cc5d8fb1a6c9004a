#include "OmbreloAudioBridge/AudioRateTrim.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using namespace ombrelo;

namespace {

const AudioStreamFormat trimMono48k{48000, 1, AudioSampleFormat::float32, true};

// Feeds `samples` (mono float) through the trim in blocks of the given sizes, in turn, at the
// speed `speedAt(block index)` gives; returns everything that came out.
template <typename Speed>
std::vector<float> trimMono(AudioRateTrim& trim, const std::vector<float>& samples, const std::vector<uint32_t>& blocks, Speed speedAt) {
    std::vector<float> out;
    size_t at = 0;
    for (int k = 0; at < samples.size(); ++k) {
        const auto frames = uint32_t(std::min<size_t>(blocks[size_t(k) % blocks.size()], samples.size() - at));
        std::vector<float> block(samples.begin() + long(at), samples.begin() + long(at + frames));
        AudioBuffer buffer{1, uint32_t(frames * sizeof(float)), block.data()};
        const AudioBufferList result = trim.apply(AudioBufferList{&buffer, 1}, frames, speedAt(k));
        const auto* data = static_cast<const float*>(result.buffers[0].data);
        out.insert(out.end(), data, data + result.buffers[0].dataByteSize / sizeof(float));
        at += frames;
    }
    return out;
}

std::vector<float> rampOf(size_t frames) {
    std::vector<float> ramp(frames);
    for (size_t i = 0; i < frames; ++i) ramp[i] = float(i);
    return ramp;
}

} // namespace

// Until it is first asked to, the trim hands the cycle itself on, whatever the format.
TEST(AudioRateTrimTest, AtTheNaturalSpeedTheInputPassesUntouched) {
    for (const AudioStreamFormat& format : {AudioStreamFormat{44100, 2, AudioSampleFormat::int16, true},
                                            AudioStreamFormat{48000, 2, AudioSampleFormat::float32, false},
                                            AudioStreamFormat{16000, 1, AudioSampleFormat::int32, true}}) {
        SCOPED_TRACE(describe(format).toStdString());
        AudioRateTrim trim(format, 256);
        std::vector<std::vector<uint8_t>> planes(format.bufferCount(), std::vector<uint8_t>(100 * format.bytesPerFrame(), 7));
        std::vector<AudioBuffer> buffers;
        for (auto& p : planes) buffers.push_back({format.channelsPerBuffer(), uint32_t(p.size()), p.data()});
        const AudioBufferList result = trim.apply(AudioBufferList{buffers.data(), uint32_t(buffers.size())}, 100, 1.0);
        EXPECT_EQ(result.buffers, buffers.data());
        EXPECT_FALSE(trim.isResampling());
    }
}

// A straight line stays a straight line at every speed and across blocks of any size (one
// frame, two, an odd few, a device cycle): the slope is the speed, so no frame is lost,
// repeated or shifted, and the step from plain passing to trimming is seamless too.
TEST(AudioRateTrimTest, ALineComesOutAtTheAskedSpeedWithoutAGapAcrossBlocks) {
    struct Case {
        const char* name;
        double speed;
    };
    for (const Case& c : {Case{"faster", 1.004}, Case{"slower", 0.996}, Case{"clamped", 1.5}}) {
        SCOPED_TRACE(c.name);
        AudioRateTrim trim(trimMono48k, 512);
        const std::vector<float> ramp = rampOf(20000);
        // Twenty blocks at the natural speed, then the asked one.
        const std::vector<float> out = trimMono(trim, ramp, {1, 2, 7, 480, 3, 512}, [&](int k) { return k < 20 ? 1.0 : c.speed; });
        const double expected = std::min(c.speed, 1.0 + AudioRateTrim::maximumDeviation);
        ASSERT_GT(out.size(), 15000u);
        for (size_t i = 0; i + 1 < out.size(); ++i) {
            const double step = double(out[i + 1]) - double(out[i]);
            ASSERT_TRUE(step > 0.99 && step < 1.01) << "a frame lost or repeated at " << i << ": step " << step;
        }
        // Passed as it came for the first twenty blocks, then at the speed: the slope says which.
        size_t untrimmed = 0;
        for (int k = 0; k < 20; ++k) untrimmed += std::vector<uint32_t>{1, 2, 7, 480, 3, 512}[size_t(k) % 6];
        for (size_t i = 0; i < untrimmed; ++i) ASSERT_EQ(out[i], float(i));
        const size_t from = untrimmed + 10, to = out.size() - 1;
        EXPECT_NEAR((double(out[to]) - double(out[from])) / double(to - from), expected, 1e-5);
        // All of the input came out, but for the frames the interpolation waits for.
        EXPECT_NEAR(out.back(), double(ramp.size()) - 3.0, expected + 1e-2);
        EXPECT_TRUE(trim.isResampling());
    }
}

// Speech is not coloured: a 1 kHz tone played 4 per mille faster is a 1004 Hz tone of the same
// level, sample for sample, in 16-bit stereo as a device gives it.
TEST(AudioRateTrimTest, AToneStaysCleanAtATrimmedSpeed) {
    const AudioStreamFormat format{48000, 2, AudioSampleFormat::int16, true};
    AudioRateTrim trim(format, 480);
    constexpr double speed = 1.004, level = 0.5, frequency = 1000;
    const double pi = std::acos(-1.0);
    std::vector<int16_t> tone(48000 * 2);
    for (size_t i = 0; i < tone.size() / 2; ++i)
        tone[2 * i] = tone[2 * i + 1] = int16_t(std::lrint(level * 32767 * std::sin(2 * pi * frequency * double(i) / 48000)));
    std::vector<int16_t> out;
    for (size_t at = 0; at < tone.size() / 2; at += 480) {
        AudioBuffer buffer{2, 480 * 4, tone.data() + 2 * at};
        const AudioBufferList result = trim.apply(AudioBufferList{&buffer, 1}, 480, speed);
        const auto* data = static_cast<const int16_t*>(result.buffers[0].data);
        out.insert(out.end(), data, data + result.buffers[0].dataByteSize / 2);
    }
    ASSERT_GT(out.size(), 90000u);
    // Trimmed from the first block on: output frame m is input position m * speed.
    double worst = 0;
    for (size_t m = 0; m < out.size() / 2; ++m) {
        const double position = double(m) * speed;
        const double ideal = level * 32767 * std::sin(2 * pi * frequency * position / 48000);
        worst = std::max({worst, std::fabs(out[2 * m] - ideal), std::fabs(out[2 * m + 1] - ideal)});
    }
    EXPECT_LT(worst / (level * 32767), 0.002); // under -54 dB
}

TEST(AudioRateTrimTest, TrimmingNeverAllocates) {
    AudioRateTrim trim({48000, 2, AudioSampleFormat::float32, false}, 1024);
    std::vector<float> left(1024, 0.25f), right(1024, -0.25f);
    AudioBuffer buffers[2] = {{1, 1024 * 4, left.data()}, {1, 1024 * 4, right.data()}};
    test::AllocationScope scope;
    for (int i = 0; i < 50; ++i) trim.apply(AudioBufferList{buffers, 2}, 1024 - uint32_t(i), i % 2 ? 1.005 : 0.995);
    EXPECT_EQ(scope.count(), 0u);
}
