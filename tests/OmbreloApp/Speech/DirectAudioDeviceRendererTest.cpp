/*
 * Tests the renderer without any synthesis: samples go in through submit or append, and pumping
 * the simulated device runs the callback that takes them out. A device has to be configured before
 * anything can be pumped. Samples are interleaved floats while progress counts frames, so on a
 * stereo device two samples make one frame. A drain is reported once all frames are rendered and
 * the final mark has come, whichever is last, and it carries the generation given with the mark.
 */
#include "OmbreloApp/Speech/DirectAudioDeviceRenderer.h"

#include "OmbreloApp/Speech/SpeechOutputError.h"
#include "Platform/Audio/SimulatedAudioHardware.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ombrelo;

namespace {

struct DirectAudioDeviceRendererTest : ::testing::Test {
    std::shared_ptr<SimulatedAudioHardware> hardware = std::make_shared<SimulatedAudioHardware>();
    SimulatedAudioHardware::VirtualDriver driver = hardware->installVirtualDriver({48000, 2, AudioSampleFormat::float32, true});
    DirectAudioDeviceRenderer renderer{hardware};
    std::vector<int> drains;

    // Keeps a list instead of the last value, so that a test can also see a report that comes
    // twice.
    void SetUp() override { renderer.onDrained = [this](int generation) { drains.push_back(generation); }; }

    // Pumps the feed once and returns interleaved samples, two for each frame: 64 frames give 128
    // floats.
    std::vector<float> rendered(std::uint32_t frames) {
        const QByteArray bytes = hardware->pumpOutputInterleaved(driver.microphoneFeed, frames);
        std::vector<float> out(bytes.size() / sizeof(float));
        std::memcpy(out.data(), bytes.constData(), bytes.size());
        return out;
    }
    // Counts from 1, so no sample can be mistaken for silence and each value tells its position.
    // Floats hold whole numbers exactly up to 16777216, far above the longest ramp used here.
    static std::vector<float> ramp(std::size_t count) {
        std::vector<float> v(count);
        for (std::size_t i = 0; i < count; ++i) v[i] = float(i + 1);
        return v;
    }
};

} // namespace

TEST_F(DirectAudioDeviceRendererTest, WritesSilenceWithoutSamplesAndKeepsAnIncompleteFrame) {
    const auto format = renderer.configureOutputDevice(driver.microphoneFeed);
    EXPECT_EQ(format, (AudioStreamFormat{48000, 2, AudioSampleFormat::float32, false}));
    for (float v : rendered(64)) ASSERT_EQ(v, 0.0f);

    // Three samples on two channels make 3 / 2 = 1 whole frame; the odd sample does not count as a
    // frame.
    renderer.submit({1, 2, 3}); // one frame and a half
    rendered(64);
    for (float v : rendered(64)) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(renderer.progress(0).renderedFrames, 1);
    renderer.submit({});
    EXPECT_EQ(renderer.progress(0).totalFrames, 1); // an empty submission changes nothing
}

TEST_F(DirectAudioDeviceRendererTest, CopiesTheRestZeroFillsAfterItAndReportsTheDrainOnce) {
    renderer.configureOutputDevice(driver.microphoneFeed);
    renderer.submit(ramp(200)); // 100 stereo frames
    renderer.markFinalBufferReceived(7);
    EXPECT_TRUE(drains.empty());
    // The pump asks for 512 frames, or 1024 samples, and only 200 are there. The remaining 824
    // must be written as zeros.
    const auto out = rendered(512);
    ASSERT_EQ(out.size(), 1024u);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[199], 200.0f);
    for (std::size_t i = 200; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f);
    EXPECT_EQ(drains, std::vector<int>{7});
    EXPECT_TRUE(renderer.progress(7).isDrained);
    // The samples are gone, but progress asked for another generation does not count as drained.
    EXPECT_FALSE(renderer.progress(6).isDrained);
    // Neither more empty cycles nor a repeated mark may bring a second report.
    rendered(512);
    renderer.markFinalBufferReceived(7);
    EXPECT_EQ(drains.size(), 1u);
}

TEST_F(DirectAudioDeviceRendererTest, FinalMarkAfterEverythingRenderedReportsAtOnce) {
    renderer.configureOutputDevice(driver.microphoneFeed);
    renderer.submit(ramp(4));
    rendered(16);
    // The two frames are already played, so no further callback is needed: the report comes from
    // within this call.
    renderer.markFinalBufferReceived(3);
    EXPECT_EQ(drains, std::vector<int>{3});
    renderer.releaseDrainedSamples(3);
    EXPECT_EQ(renderer.progress(3).totalFrames, 0);
}

TEST_F(DirectAudioDeviceRendererTest, SameDeviceTwiceKeepsTheCallbackAndTheSamples) {
    renderer.configureOutputDevice(driver.microphoneFeed);
    renderer.submit(ramp(20));
    // Forgets the calls of the first setup, so the loop below looks only at what the second one
    // does.
    hardware->clearCalls();
    const auto again = renderer.configureOutputDevice(driver.microphoneFeed);
    EXPECT_EQ(again.sampleRate, 48000);
    for (const auto& call : hardware->calls()) {
        EXPECT_NE(call.operation, SimulatedAudioHardware::Operation::createDeviceCallback);
        EXPECT_NE(call.operation, SimulatedAudioHardware::Operation::stopDeviceCallback);
    }
    // The first sample is still 1, so the second setup neither dropped nor skipped what was
    // waiting.
    EXPECT_EQ(rendered(4)[0], 1.0f);
}

// The new device differs from the feed in its sample type, not in rate or channels. The refusal
// must leave the old stream running.
TEST_F(DirectAudioDeviceRendererTest, RefusesIntegerDevicesAndLeavesTheRunningCallback) {
    renderer.configureOutputDevice(driver.microphoneFeed);
    const auto integer = hardware->addDevice({QStringLiteral("Int"), QStringLiteral("int"), AudioTransportKind::virtualDevice, std::nullopt,
                                              AudioStreamFormat{48000, 2, AudioSampleFormat::int16, true}});
    try {
        renderer.configureOutputDevice(integer);
        FAIL() << "accepted a 16-bit device";
    } catch (const SpeechOutputError& e) {
        EXPECT_EQ(e.kind(), SpeechOutputErrorCase::unsupportedOutputFormat);
    }
    EXPECT_TRUE(hardware->isRunning(driver.microphoneFeed, AudioScope::output));
}

// The callback has already been created when its start fails, so it has to be destroyed again, or
// one would be left on the device.
TEST_F(DirectAudioDeviceRendererTest, StartFailureTearsTheCallbackDown) {
    hardware->failNext(SimulatedAudioHardware::Operation::startDeviceCallback, driver.microphoneFeed, -50);
    try {
        renderer.configureOutputDevice(driver.microphoneFeed);
        FAIL();
    } catch (const SpeechOutputError& e) {
        EXPECT_EQ(e.errorDescription(), QStringLiteral("Unable to start virtual microphone output. Audio system status: -50."));
    }
    EXPECT_EQ(hardware->ioProcCount(driver.microphoneFeed), 0);
}

TEST(DirectAudioDeviceRenderer, DeinterleavedDevicesGetOneChannelPerBuffer) {
    auto hardware = std::make_shared<SimulatedAudioHardware>();
    const auto device = hardware->addDevice({QStringLiteral("Planar"), QStringLiteral("planar"), AudioTransportKind::virtualDevice,
                                             std::nullopt, AudioStreamFormat{48000, 2, AudioSampleFormat::float32, false}});
    DirectAudioDeviceRenderer renderer(hardware);
    renderer.configureOutputDevice(device);
    // The pairs are split by channel: 1, 2, 3 go to the first buffer and -1, -2, -3 to the second.
    // The fourth frame asked for has no samples and becomes 0 in both.
    renderer.submit({1, -1, 2, -2, 3, -3});
    const auto planes = hardware->pumpOutput(device, 4);
    ASSERT_EQ(planes.size(), 2u);
    const auto* left = reinterpret_cast<const float*>(planes[0].constData());
    const auto* right = reinterpret_cast<const float*>(planes[1].constData());
    EXPECT_EQ((std::vector<float>{left[0], left[1], left[2], left[3]}), (std::vector<float>{1, 2, 3, 0}));
    EXPECT_EQ((std::vector<float>{right[0], right[1], right[2], right[3]}), (std::vector<float>{-1, -2, -3, 0}));
}

// Pieces appended while the first ones play follow on without a gap, also when the store has
// to grow under a running callback (the first store holds four seconds), and the drain waits
// for the final mark.
TEST_F(DirectAudioDeviceRendererTest, AppendedPiecesPlayOnWithoutAGapAcrossAGrowingStore) {
    renderer.configureOutputDevice(driver.microphoneFeed);
    const std::vector<float> all = ramp(48000 * 2 * 6); // six seconds of stereo
    const std::size_t piece = 48000 * 2 / 2;          // half a second
    std::vector<float> heard;
    // Twelve rounds each add 0.5 s and play 0.25 s, so the backlog grows all the time and 3 s are
    // left at the end. The ninth piece takes the total past four seconds.
    for (std::size_t at = 0; at < all.size(); at += piece) {
        renderer.append(all.data() + at, piece);
        const auto out = rendered(12000); // a quarter of a second each time
        heard.insert(heard.end(), out.begin(), out.end());
    }
    EXPECT_TRUE(drains.empty());
    renderer.markFinalBufferReceived(4);
    // The 3 s left over need twelve more pumps of 0.25 s; the pump that takes the last frame
    // brings the report and ends the loop.
    while (drains.empty()) {
        const auto out = rendered(12000);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    EXPECT_EQ(drains, std::vector<int>{4});
    // More may be heard than was sent, as a last cycle can end in silence, so only the beginning
    // is compared.
    ASSERT_GE(heard.size(), all.size());
    EXPECT_TRUE(std::equal(all.begin(), all.end(), heard.begin())) << "every sample once, in order";
    EXPECT_EQ(renderer.progress(4).totalFrames, 48000 * 6);
}
