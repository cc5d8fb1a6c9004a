#include "OmbreloAudioBridge/AudioBridgeSession.h"
#include "OmbreloAudioSupport/AudioPassThroughError.h"

#include "AllocationCounter.h"
#include "AudioTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace ombrelo;

namespace {

const AudioStreamFormat stereo48k{48000, 2, AudioSampleFormat::float32, true};
const AudioStreamFormat mono44k{44100, 1, AudioSampleFormat::float32, true};
const QString label = QStringLiteral("dev.ombrelo.test bypass");

// Stands in for the real converter: does not resample, and may yield nothing a number of times.
class ScriptedConverter : public AudioConverter {
public:
    ScriptedConverter(const AudioStreamFormat& in, const AudioStreamFormat& out, std::atomic<int>* emptyCalls)
        : AudioConverter(in, out), m_emptyCalls(emptyCalls) {}
    bool convert(const PCMBuffer& input, PCMBuffer& output) override {
        if (m_emptyCalls && m_emptyCalls->load() > 0) {
            m_emptyCalls->fetch_sub(1);
            output.setFrameLength(0);
            return true;
        }
        return AudioConverter::convert(input, output);
    }

private:
    std::atomic<int>* m_emptyCalls;
};

AudioBridgeSession::ConverterFactory scripted(std::atomic<int>* emptyCalls = nullptr) {
    return [=](const AudioStreamFormat& in, const AudioStreamFormat& out) {
        return std::make_unique<ScriptedConverter>(in, out, emptyCalls);
    };
}

void enqueue(AudioBridgeSession& session, const AudioStreamFormat& format, uint32_t frames, uint8_t seed = 1) {
    std::vector<QByteArray> data{test::cycleBytes(format, frames, seed)};
    test::CycleList cycle(data, format.channelsPerBuffer());
    session.enqueue(cycle.list());
}

QByteArray render(AudioBridgeSession& session, const AudioStreamFormat& format, uint32_t frames) {
    std::vector<QByteArray> data{QByteArray(int(frames * format.bytesPerFrame()), '\xEE')};
    test::CycleList cycle(data, format.channelsPerBuffer());
    auto list = cycle.list();
    session.handleOutputCycle(list);
    return data[0];
}

} // namespace

TEST(AudioBridgeSessionTest, MatchingFormatsPassBytesThroughUnchanged) {
    AudioBridgeSession session(stereo48k, stereo48k, label, true);
    EXPECT_FALSE(session.requiresConversion());
    enqueue(session, stereo48k, 512, 3);
    EXPECT_EQ(render(session, stereo48k, 512), test::cycleBytes(stereo48k, 512, 3));
    const auto s = session.diagnosticSnapshot();
    EXPECT_EQ(s.inputCallbackCount, 1u);
    EXPECT_EQ(s.outputCallbackCount, 1u);
}

TEST(AudioBridgeSessionTest, RingLengthFollowsTheOutputRate) {
    struct Case {
        double rate;
        int64_t frames;
    };
    for (const Case c : {Case{44100, 8820}, Case{8000, 1600}, Case{4000, 1024}}) {
        const AudioStreamFormat out{c.rate, 1, AudioSampleFormat::float32, true};
        AudioBridgeSession session(stereo48k, out, label, false);
        EXPECT_TRUE(session.requiresConversion());
        EXPECT_EQ(session.ringFrameCapacity(), c.frames) << c.rate;
        EXPECT_EQ(session.outputBufferQueue().ringCapacity(), c.frames * 4);
    }
    const AudioStreamFormat planar{48000, 2, AudioSampleFormat::float32, false};
    AudioBridgeSession session(stereo48k, planar, label, false);
    EXPECT_TRUE(session.requiresConversion()); // layout alone differs
    EXPECT_EQ(session.outputBufferQueue().ringCount(), 2);
}

TEST(AudioBridgeSessionTest, ConvertsStereo48kToMono44k) {
    AudioBridgeSession session(stereo48k, mono44k, label, true);
    uint64_t phase = 0;
    std::vector<float> rendered;
    for (int cycle = 0; cycle < 50; ++cycle) { // 0.5 s in 10 ms cycles, rendered as it comes
        std::vector<QByteArray> data{QByteArray(480 * 8, Qt::Uninitialized)};
        auto* s = reinterpret_cast<float*>(data[0].data());
        for (int f = 0; f < 480; ++f, ++phase) s[2 * f] = s[2 * f + 1] = float(0.5 * std::sin(2 * M_PI * 440 * double(phase) / 48000));
        test::CycleList list(data, 2);
        session.enqueue(list.list());
        const QByteArray out = render(session, mono44k, 441);
        const auto* samples = reinterpret_cast<const float*>(out.constData());
        rendered.insert(rendered.end(), samples, samples + 441);
    }
    const auto snapshot = session.diagnosticSnapshot();
    EXPECT_EQ(snapshot.conversionDropCount, 0u);
    EXPECT_EQ(snapshot.overflowByteCount, 0u);
    EXPECT_LT(snapshot.queuedFrameCount, 2048); // only the resampler's delay is behind
    double peak = 0;
    for (size_t i = rendered.size() / 2; i < rendered.size(); ++i) peak = std::max(peak, double(std::fabs(rendered[i])));
    EXPECT_NEAR(peak, 0.5, 0.02);
}

// The sound server hands input in blocks of any length: a millisecond or two as often as ten.
// Each is converted as it comes, so nothing is dropped however many come in a row, and a cycle
// longer than a conversion block goes through whole, in order.
TEST(AudioBridgeSessionTest, EveryInputCycleIsConvertedWhateverItsLength) {
    const AudioStreamFormat mono48k{48000, 1, AudioSampleFormat::float32, true};
    struct Case {
        uint32_t cycleFrames;
        int cycles;
    };
    for (const Case c : {Case{64, 125}, Case{480, 16}, Case{4097, 1}, Case{8000, 1}}) {
        SCOPED_TRACE(c.cycleFrames);
        // The stand-in does not resample, so every frame is found again as it was.
        AudioBridgeSession session(stereo48k, mono48k, label, true, scripted());
        uint32_t next = 0;
        for (int k = 0; k < c.cycles; ++k) {
            std::vector<QByteArray> data{QByteArray(int(c.cycleFrames * 8), Qt::Uninitialized)};
            auto* s = reinterpret_cast<float*>(data[0].data());
            for (uint32_t f = 0; f < c.cycleFrames; ++f, ++next) s[2 * f] = s[2 * f + 1] = float(next) / 8192.0f;
            test::CycleList list(data, 2);
            session.enqueue(list.list());
        }
        const auto snapshot = session.diagnosticSnapshot();
        EXPECT_EQ(snapshot.conversionDropCount, 0u);
        EXPECT_EQ(snapshot.overflowByteCount, 0u);
        ASSERT_EQ(snapshot.queuedFrameCount, int64_t(next));
        const QByteArray out = render(session, mono48k, next);
        const auto* samples = reinterpret_cast<const float*>(out.constData());
        uint32_t wrong = 0;
        for (uint32_t f = 0; f < next; ++f) wrong += samples[f] != float(f) / 8192.0f;
        EXPECT_EQ(wrong, 0u);
    }
}

// Small cycles through the real resampler, one after another with nothing in between: a steady
// tone comes out whole.
TEST(AudioBridgeSessionTest, ManySmallCyclesInARowComeOutAsASteadyTone) {
    AudioBridgeSession session(stereo48k, mono44k, label, true);
    uint64_t phase = 0;
    for (int cycle = 0; cycle < 100; ++cycle) { // 0.13 s in 64-frame cycles
        std::vector<QByteArray> data{QByteArray(64 * 8, Qt::Uninitialized)};
        auto* s = reinterpret_cast<float*>(data[0].data());
        for (int f = 0; f < 64; ++f, ++phase) s[2 * f] = s[2 * f + 1] = float(0.5 * std::sin(2 * M_PI * 440 * double(phase) / 48000));
        test::CycleList list(data, 2);
        session.enqueue(list.list());
    }
    const auto snapshot = session.diagnosticSnapshot();
    EXPECT_EQ(snapshot.conversionDropCount, 0u);
    EXPECT_EQ(snapshot.conversionFailureCount, 0u);
    // All of it but what the resampler still holds: 6400 frames at 48 kHz are 5880 at 44.1 kHz.
    EXPECT_GT(snapshot.queuedFrameCount, 5880 - 200);
    EXPECT_LE(snapshot.queuedFrameCount, 5880);
    const QByteArray out = render(session, mono44k, uint32_t(snapshot.queuedFrameCount));
    const auto* samples = reinterpret_cast<const float*>(out.constData());
    // After the filter's start, every 441-frame stretch (4.4 periods) peaks at the tone's level.
    for (int64_t from = 1000; from + 441 <= snapshot.queuedFrameCount; from += 441) {
        double peak = 0;
        for (int64_t i = from; i < from + 441; ++i) peak = std::max(peak, double(std::fabs(samples[i])));
        EXPECT_NEAR(peak, 0.5, 0.02) << from;
    }
}

TEST(AudioBridgeSessionTest, ACycleConvertedToNothingCountsAFailureAndLaterCyclesFlow) {
    std::atomic<int> emptyCalls{1};
    AudioBridgeSession session(stereo48k, mono44k, label, true, scripted(&emptyCalls));
    enqueue(session, stereo48k, 480);
    auto s = session.diagnosticSnapshot();
    EXPECT_EQ(s.conversionFailureCount, 1u);
    EXPECT_EQ(s.queuedFrameCount, 0);
    enqueue(session, stereo48k, 480);
    s = session.diagnosticSnapshot();
    EXPECT_EQ(s.conversionFailureCount, 1u);
    EXPECT_EQ(s.queuedFrameCount, 480); // the stand-in does not resample
}

TEST(AudioBridgeSessionTest, ACycleThatCannotBeCopiedIsCountedAndLaterCyclesFlow) {
    AudioBridgeSession session(stereo48k, mono44k, label, true, scripted());
    for (int i = 0; i < 6; ++i) {
        AudioBuffer empty{2, 480 * 8, nullptr};
        session.enqueue({&empty, 1});
    }
    auto s = session.diagnosticSnapshot();
    EXPECT_EQ(s.copyFailureCount, 6u);
    EXPECT_EQ(s.conversionDropCount, 0u);
    enqueue(session, stereo48k, 480);
    EXPECT_EQ(session.diagnosticSnapshot().queuedFrameCount, 480);
}

TEST(AudioBridgeSessionTest, RefusedConverterOrFormatFailsTheSession) {
    try {
        AudioBridgeSession session(stereo48k, stereo48k, label, false,
                                   [](const AudioStreamFormat&, const AudioStreamFormat&) { return nullptr; });
        FAIL() << "expected a failure";
    } catch (const AudioPassThroughError& error) {
        EXPECT_EQ(error.kind(), AudioPassThroughErrorCase::audioConverterUnavailable);
    }
    const AudioStreamFormat hugeChannels{48000, 200, AudioSampleFormat::float32, true};
    try {
        AudioBridgeSession session(hugeChannels, hugeChannels, label, false, scripted());
        FAIL() << "expected a failure";
    } catch (const AudioPassThroughError& error) {
        EXPECT_EQ(error.kind(), AudioPassThroughErrorCase::invalidAudioFormat);
    }
}

TEST(AudioBridgeSessionTest, CountersStayStillWithTheSwitchOff) {
    AudioBridgeSession session(stereo48k, mono44k, label, false, scripted());
    enqueue(session, stereo48k, 5000);
    render(session, mono44k, 512);
    const auto s = session.diagnosticSnapshot();
    EXPECT_EQ(s.inputCallbackCount, 0u);
    EXPECT_EQ(s.outputCallbackCount, 0u);
    EXPECT_EQ(s.conversionDropCount, 0u);
}

TEST(AudioBridgeSessionTest, InputAndOutputCyclesNeverAllocate) {
    for (const auto& out : {stereo48k, mono44k}) {
        AudioBridgeSession session(stereo48k, out, label, true);
        session.captureTap().setHandler([](const PCMBuffer&) {});
        std::vector<QByteArray> in{test::cycleBytes(stereo48k, 512)};
        test::CycleList inList(in, 2);
        std::vector<QByteArray> rendered{QByteArray(int(512 * out.bytesPerFrame()), 0)};
        test::CycleList outList(rendered, out.channelCount);
        auto input = inList.list();
        auto output = outList.list();
        test::AllocationScope scope;
        for (int i = 0; i < 20; ++i) {
            session.handleInputCycle(input);
            session.handleOutputCycle(output);
        }
        EXPECT_EQ(scope.count(), 0u);
    }
}

// A route that finds a backlog standing in its ring after a stall (the input's backlog at once), its
// input arriving in 10 ms blocks and its output taking 5 ms cycles, the input's clock right, a
// little fast or a little slow. A small backlog is played off by a few per mille of speed, nothing
// dropped; one the speed would need half a minute for goes at once, in one cut. From then on the
// ring after each output cycle holds at most what the next cycle needs of the block plus the guard
// and about the slack, never running dry. The input is a ramp (each frame its own number), so what
// comes out climbs by about one a frame throughout, where a cut or a repeat would jump.
TEST(AudioBridgeSessionTest, AStandingBacklogIsPlayedOffSlightlyFasterOrCutWhenLargeAfterAStall) {
    const AudioStreamFormat format{16000, 1, AudioSampleFormat::float32, true};
    constexpr uint32_t inputBlock = 160, outputCycle = 80;
    constexpr int seconds = 60;
    const int64_t margin = int64_t(16000 * AudioBridgeSession::standingMarginSeconds);
    const int64_t slack = int64_t(16000 * AudioBridgeSession::standingSlackSeconds);
    constexpr double most = AudioBufferQueue::maximumSpeedDeviation;
    struct Case {
        uint32_t backlog;
        bool cut;
    };
    for (const Case c : {Case{480, false}, Case{2400, true}}) // 30 ms, 150 ms
    for (const int clock : {0, +1, -1}) { // a frame more (or fewer) every twelfth block: ±520 ppm
        SCOPED_TRACE(testing::Message() << "backlog " << c.backlog << ", clock " << clock);
        AudioBridgeSession session(format, format, label, true);
        float next = 0;
        const auto feed = [&](uint32_t frames) {
            std::vector<float> block(frames);
            for (float& v : block) v = next++;
            AudioBuffer buffer{1, frames * 4, block.data()};
            session.enqueue(AudioBufferList{&buffer, 1});
        };
        feed(inputBlock); // the input one block ahead from the start
        std::vector<float> heard;
        int64_t largestSettled = 0;
        int settledAt = -1;
        for (int block = -200; block < seconds * 100; ++block) {
            if (block == 0) feed(c.backlog); // after two seconds of flow, the backlog arrives at once
            feed(inputBlock + uint32_t((block % 12 == 0) ? clock : 0));
            for (int cycle = 0; cycle < 2; ++cycle) {
                const QByteArray out = render(session, format, outputCycle);
                const auto* samples = reinterpret_cast<const float*>(out.constData());
                heard.insert(heard.end(), samples, samples + outputCycle);
                const int64_t queued = session.diagnosticSnapshot().queuedFrameCount;
                if (block >= 0 && settledAt < 0 && queued <= (inputBlock - outputCycle) + margin + slack) settledAt = block;
                if (settledAt >= 0 && block >= settledAt + 300) largestSettled = std::max(largestSettled, queued);
                const double speed = session.outputBufferQueue().inputSpeed();
                ASSERT_TRUE(speed >= 1.0 - most && speed <= 1.0 + most) << speed;
            }
        }
        // At the bound's speed (less a fast clock's gain) 30 ms take 6 to 9 s of audio, and the
        // last steps towards the guard a few more; a cut comes at the next window's end.
        ASSERT_GE(settledAt, 0) << "the backlog was never played off";
        const double gain = clock > 0 ? 1.0 / (12 * inputBlock) : 0.0;
        EXPECT_LT(settledAt, c.cut ? 200 : int((c.backlog / 16000.0 / (most - gain) + 8) * 100));
        EXPECT_LE(largestSettled, (inputBlock - outputCycle) + margin + 2 * slack); // the speed's swing about its aim
        const auto snapshot = session.diagnosticSnapshot();
        EXPECT_EQ(snapshot.underflowByteCount, 0u);
        // The block the route started ahead with, beyond the guard, at its first look; and the cut.
        EXPECT_LE(snapshot.overflowByteCount, uint64_t((inputBlock + (c.cut ? c.backlog : 0)) * 4));
        int jumps = 0;
        for (size_t i = 2 * 16000; i + 1 < heard.size(); ++i) { // from the stall on
            const double step = double(heard[i + 1]) - double(heard[i]);
            if (step > 0.9 && step < 1.1) continue;
            ++jumps;
            ASSERT_TRUE(c.cut && step > c.backlog / 2.0 && step <= c.backlog + inputBlock)
                << "a frame lost or repeated at " << i << ": " << heard[i] << " then " << heard[i + 1];
        }
        EXPECT_EQ(jumps, c.cut ? 1 : 0);
        // Everything fed came out or still waits, but for the frames the interpolation holds back.
        EXPECT_NEAR(double(heard.back()) + double(session.diagnosticSnapshot().queuedFrameCount), double(next) - 1, 4.0);
    }
}
