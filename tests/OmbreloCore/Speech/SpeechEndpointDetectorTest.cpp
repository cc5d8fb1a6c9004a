/*
 * Feeds levels and times to the endpoint detector, tokens to the commit state and hand-built PCM
 * buffers to the level meter. The detector takes its time from the caller, so no test has to wait,
 * and it answers with an event only on the step that causes one. The commit state accepts just the
 * latest token, once. The meter gives a root mean square level, and 0 for input it does not
 * measure.
 */
#include "OmbreloCore/Speech/AudioLevelMeter.h"
#include "OmbreloCore/Speech/SpeechEndpointDetector.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace ombrelo;

namespace {
// These lie on either side of the 0.008 level that the cases below treat as speech.
constexpr float loud = 0.1f, quiet = 0.001f;
using E = std::optional<SpeechEndpointEvent>;
}

TEST(SpeechEndpointDetector, ReportsStartEndAndDiscard) {
    struct Step { float rms; double t; E expected; };
    // Both durations run to or from the last loud sample. In the first case speech lasts from 10.0
    // to 10.125, which is 0.125 s and too short, even though the first quiet sample comes only at
    // 10.25. At 10.5 the silence is 0.375 s long, so the burst is closed as discarded.
    const std::vector<std::vector<Step>> cases = {
        // a burst shorter than 0.2 s is discarded
        {{loud, 10.0, SpeechEndpointEvent::speechStarted}, {loud, 10.125, {}}, {quiet, 10.25, {}},
         {quiet, 10.5, SpeechEndpointEvent::speechDiscarded}},
        {{loud, 10.0, SpeechEndpointEvent::speechStarted}, {loud, 10.25, {}},
         {quiet, 10.625, SpeechEndpointEvent::speechEnded}},
        // thresholds are inclusive: level = threshold is speech, silence = 0.35 ends, duration = 0.2 counts
        {{0.008f, 0.0, SpeechEndpointEvent::speechStarted}, {0.008f, 0.2, {}},
         {quiet, 0.55, SpeechEndpointEvent::speechEnded}},
        // quiet while not speaking and NaN never start anything; pauses under 0.35 s do not end speech
        {{quiet, 1.0, {}}, {std::numeric_limits<float>::quiet_NaN(), 2.0, {}}, {loud, 3.0, SpeechEndpointEvent::speechStarted},
         {quiet, 3.3, {}}, {loud, 3.34, {}}, {quiet, 3.6, {}}, {quiet, 3.69, SpeechEndpointEvent::speechEnded}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SpeechEndpointDetector detector;
        for (const auto& step : cases[c]) {
            EXPECT_EQ(detector.process(step.rms, step.t), step.expected) << "case " << c << " t=" << step.t;
        }
        EXPECT_FALSE(detector.isSpeechActive());
    }
}

TEST(SpeechEndpointDetector, ResetForgetsSpeechInProgress) {
    SpeechEndpointDetector detector;
    detector.process(loud, 1.0);
    EXPECT_TRUE(detector.isSpeechActive());
    detector.reset();
    // Without the reset, this quiet sample 4 s after the loud one would close the earlier speech
    // and report an event.
    EXPECT_EQ(detector.process(quiet, 5.0), E{});
    EXPECT_EQ(detector.process(loud, 5.1), E{SpeechEndpointEvent::speechStarted});
}

TEST(SpeechEndpointCommitState, OnlyTheLatestScheduleCommitsOnce) {
    SpeechEndpointCommitState state;
    const auto first = state.schedule();
    const auto second = state.schedule();
    EXPECT_FALSE(state.consume(first));
    EXPECT_TRUE(state.consume(second));
    EXPECT_FALSE(state.consume(second));
    const auto third = state.schedule();
    state.cancel();
    EXPECT_FALSE(state.consume(third));
    // Three schedules and a cancel leave the counter at 3; the reset then makes the state equal to
    // a new one.
    EXPECT_EQ(state.nextToken, 3);
    state.reset();
    EXPECT_EQ(state, SpeechEndpointCommitState{});
}

TEST(AudioLevelMeter, MeasuresFloatAudioAndReadsEverythingElseAsSilence) {
    std::vector<float> silent(64, 0.0f), square(64);
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i % 2) ? 1.0f : -1.0f;
    PCMBufferView planar;
    planar.channelCount = 2;
    planar.frameLength = 64;
    planar.interleaved = false;
    planar.planeCount = 2;
    planar.planes[0] = silent.data();
    planar.planes[1] = square.data();
    planar.planeByteSizes[0] = planar.planeByteSizes[1] = 64 * 4;
    // Squares are averaged over both channels before the root: (0 + 1) / 2 gives about 0.707.
    // Averaging the two channel levels instead would give 0.5.
    EXPECT_FLOAT_EQ(AudioLevelMeter::rootMeanSquarePower(planar), std::sqrt(0.5f));

    std::vector<float> half(32, 0.5f);
    EXPECT_FLOAT_EQ(AudioLevelMeter::rootMeanSquarePower(PCMBufferView::interleavedFloat(half.data(), 16, 2, 48000)), 0.5f);

    // The samples are loud, so a result of 0 shows that the format is not measured, not that the
    // audio is quiet. The size is 32 frames of 2 channels at 2 bytes, 128 in all.
    std::vector<std::int16_t> ints(64, 30000);
    PCMBufferView int16 = PCMBufferView::interleavedFloat(nullptr, 32, 2, 48000);
    int16.sampleFormat = PCMSampleFormat::int16;
    int16.planeCount = 1;
    int16.planes[0] = ints.data();
    int16.planeByteSizes[0] = 128;
    EXPECT_EQ(AudioLevelMeter::rootMeanSquarePower(int16), 0.0f);
    // No frames, and below no channels, leave no samples to average and must read as 0, not NaN.
    EXPECT_EQ(AudioLevelMeter::rootMeanSquarePower(PCMBufferView::interleavedFloat(half.data(), 0, 2, 48000)), 0.0f);
    EXPECT_EQ(AudioLevelMeter::rootMeanSquarePower(PCMBufferView::interleavedFloat(half.data(), 16, 0, 48000)), 0.0f);

    // A plane shorter than its frame count is never read past its end.
    PCMBufferView shortPlane = PCMBufferView::interleavedFloat(half.data(), 1000, 2, 48000);
    // The view claims 2000 samples, but the plane holds 8. The mean must also be taken over those
    // 8, as dividing by 2000 would give about 0.03.
    shortPlane.planeByteSizes[0] = 8 * 4;
    EXPECT_FLOAT_EQ(AudioLevelMeter::rootMeanSquarePower(shortPlane), 0.5f);
}
