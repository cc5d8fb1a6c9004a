#include "OmbreloAudioBridge/AudioBufferQueue.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <vector>

using namespace ombrelo;

namespace {

std::vector<uint8_t> bytes(int count, uint8_t first = 1) {
    std::vector<uint8_t> v(static_cast<size_t>(count));
    std::iota(v.begin(), v.end(), first);
    return v;
}

std::vector<uint8_t> drain(ByteRing& ring) {
    std::vector<uint8_t> out(static_cast<size_t>(ring.byteCount));
    ring.read(out.data(), ring.byteCount);
    return out;
}

} // namespace

TEST(ByteRingTest, AppendKeepsWholeFramesAndNewestAudio) {
    struct Case {
        const char* name;
        int capacity, alignment, prefill, append;
        int64_t dropped;
        int queued;
        uint8_t firstQueued; // value of the oldest queued byte (prefill bytes start at 101)
    };
    const Case cases[] = {
        {"partial frame ignored", 16, 4, 0, 10, 0, 8, 1},
        {"full ring displaces oldest", 16, 4, 16, 8, 8, 16, 109},
        {"input longer than the ring keeps its end", 16, 4, 0, 24, 8, 16, 9},
        {"capacity below one frame drops everything", 3, 4, 0, 8, 8, 0, 0},
        {"less than a frame changes nothing", 16, 4, 0, 3, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteRing ring(c.capacity);
        if (c.prefill) {
            auto pre = bytes(c.prefill, 101);
            ASSERT_EQ(ring.append(pre.data(), c.prefill, c.alignment), 0);
        }
        auto in = bytes(c.append);
        EXPECT_EQ(ring.append(in.data(), c.append, c.alignment), c.dropped);
        EXPECT_EQ(ring.byteCount, c.queued);
        if (c.queued) {
            EXPECT_EQ(drain(ring).front(), c.firstQueued);
        }
    }
}

TEST(ByteRingTest, WrapsWithoutLosingOrRepeatingBytes) {
    ByteRing ring(12);
    uint8_t next = 0;
    uint8_t expected = 0;
    for (int round = 0; round < 50; ++round) {
        const int n = 4 * (1 + round % 2); // 4 or 8 bytes, never overflowing a 12-byte ring
        std::vector<uint8_t> in(static_cast<size_t>(n));
        for (auto& b : in) b = next++;
        ASSERT_EQ(ring.append(in.data(), n, 4), 0);
        std::vector<uint8_t> out(static_cast<size_t>(n));
        ASSERT_EQ(ring.read(out.data(), n), n);
        for (auto b : out) ASSERT_EQ(b, expected++);
        ASSERT_LT(ring.readIndex, ring.capacity());
    }
}

namespace {

struct Cycle {
    std::vector<std::vector<uint8_t>> storage;
    std::vector<AudioBuffer> buffers;
    explicit Cycle(std::vector<std::vector<uint8_t>> data) : storage(std::move(data)) {
        for (auto& s : storage) buffers.push_back({1, static_cast<uint32_t>(s.size()), s.data()});
    }
    AudioBufferList list() { return {buffers.data(), static_cast<uint32_t>(buffers.size())}; }
};

} // namespace

TEST(AudioBufferQueueTest, RenderFillsShortCyclesWithSilenceAndCountsUnderflowOnlyAfterInput) {
    AudioBufferQueue queue(1, 16, 4, true);
    Cycle out({std::vector<uint8_t>(12, 0xEE)});
    auto list = out.list();
    queue.render(list);
    EXPECT_EQ(out.storage[0], std::vector<uint8_t>(12, 0));
    EXPECT_EQ(queue.diagnosticSnapshot().underflowByteCount, 0u);

    Cycle in({bytes(8)});
    queue.append(in.list());
    std::fill(out.storage[0].begin(), out.storage[0].end(), 0xEE);
    queue.render(list);
    EXPECT_EQ(out.storage[0], (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));
    EXPECT_EQ(out.buffers[0].dataByteSize, 12u);
    EXPECT_EQ(queue.diagnosticSnapshot().underflowByteCount, 4u);
}

TEST(AudioBufferQueueTest, ExtraBuffersAreIgnoredOnInputAndSilentOnOutput) {
    AudioBufferQueue queue(2, 16, 4, true);
    Cycle in({bytes(8, 1), bytes(8, 11), bytes(8, 21)});
    queue.append(in.list());
    Cycle out({std::vector<uint8_t>(8), std::vector<uint8_t>(8), std::vector<uint8_t>(8, 0xEE)});
    auto list = out.list();
    queue.render(list);
    EXPECT_EQ(out.storage[0], bytes(8, 1));
    EXPECT_EQ(out.storage[1], bytes(8, 11));
    EXPECT_EQ(out.storage[2], std::vector<uint8_t>(8, 0));
}

TEST(AudioBufferQueueTest, SnapshotCountsFramesOverflowAndHighWater) {
    AudioBufferQueue queue(1, 16, 4, true);
    Cycle big({bytes(12)});
    queue.append(big.list());
    queue.append(big.list()); // 24 bytes into 16: 8 old bytes displaced
    const auto s = queue.diagnosticSnapshot();
    EXPECT_EQ(s.queuedFrameCount, 4);
    EXPECT_EQ(s.highWaterFrameCount, 4);
    EXPECT_EQ(s.overflowByteCount, 8u);

    AudioBufferQueue quiet(1, 16, 4, false); // counters stay still with the switch off
    quiet.append(big.list());
    quiet.append(big.list());
    Cycle out({std::vector<uint8_t>(64)});
    auto list = out.list();
    quiet.render(list);
    const auto q = quiet.diagnosticSnapshot();
    EXPECT_EQ(q.overflowByteCount, 0u);
    EXPECT_EQ(q.underflowByteCount, 0u);
    EXPECT_EQ(q.highWaterFrameCount, 0);
}

// Input and output cycles of the same size, the input one cycle ahead of the output, on top of
// `standing` bytes left behind earlier: what remains queued after `cycles` rounds.
static int64_t queuedAfterSteadyFlow(AudioBufferQueue& queue, int standing, int cycles) {
    Cycle prefill({bytes(standing)});
    queue.append(prefill.list());
    Cycle in({bytes(8)});
    Cycle out({std::vector<uint8_t>(8)});
    auto list = out.list();
    for (int i = 0; i < cycles; ++i) {
        queue.append(in.list());
        queue.render(list);
    }
    return queue.diagnosticSnapshot().queuedFrameCount * 4;
}

// The speed a window of steady flow asks of the input, `standing` more bytes than before
// never having left the queue.
static double speedAfterSteadyFlow(AudioBufferQueue& queue, int standing, int cycles) {
    queuedAfterSteadyFlow(queue, standing, cycles);
    return queue.inputSpeed();
}

TEST(AudioBufferQueueTest, AStandingDelayAsksTheInputToPlayFasterOrSlowerAndNothingIsDropped) {
    constexpr double most = AudioBufferQueue::maximumSpeedDeviation;
    struct Case {
        const char* name;
        int standing; // bytes that never leave the queue (the guard is 16)
        int slack;
        int window;   // bytes rendered between two looks
        double speed; // asked for after one window
    };
    const Case cases[] = {
        {"at the guard", 16, 0, 32, 1.0},
        {"within the slack above", 24, 8, 32, 1.0},
        {"below, aiming at the middle of the slack", 12, 8, 4096, 1.0 - (4.0 + 4.0) / (2 * 4096)},
        // Half the difference a window, within the bound.
        {"a little above", 24, 0, 4096, 1.0 + 8.0 / (2 * 4096)},
        {"a little below", 8, 0, 4096, 1.0 - 8.0 / (2 * 4096)},
        {"far above", 1040, 0, 32, 1.0 + most},
        {"far below, though never short", 0, 0, 32, 1.0 - most},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioBufferQueue queue(1, 2048, 4, true);
        queue.setStandingDelayLimit(16, c.window, c.slack);
        ASSERT_EQ(speedAfterSteadyFlow(queue, 16, c.window / 8), 1.0); // a first window at the guard: settled
        if (c.standing >= 16) {
            queuedAfterSteadyFlow(queue, c.standing - 16, 0);
        } else {
            Cycle drain({std::vector<uint8_t>(size_t(16 - c.standing))});
            auto list = drain.list();
            queue.render(list);
        }
        EXPECT_DOUBLE_EQ(speedAfterSteadyFlow(queue, 0, c.window / 8), c.speed);
        EXPECT_EQ(queue.diagnosticSnapshot().overflowByteCount, 0u);
        EXPECT_EQ(queue.diagnosticSnapshot().underflowByteCount, 0u);
        EXPECT_EQ(queue.diagnosticSnapshot().queuedFrameCount * 4, c.standing);
    }
    // A backlog beyond the cut (a stall's) goes at once, down to the guard; a smaller one is left
    // to the speed.
    for (const int cut : {1020, 1024}) {
        SCOPED_TRACE(cut);
        AudioBufferQueue queue(1, 2048, 4, true);
        queue.setStandingDelayLimit(16, 32, 0, 0, cut);
        speedAfterSteadyFlow(queue, 16, 4);
        queuedAfterSteadyFlow(queue, 1024, 0);
        const double speed = speedAfterSteadyFlow(queue, 0, 4);
        const bool isCut = cut < 1024;
        EXPECT_EQ(queue.diagnosticSnapshot().queuedFrameCount * 4, isCut ? 16 : 1040);
        EXPECT_EQ(queue.diagnosticSnapshot().overflowByteCount, isCut ? 1024u : 0u);
        EXPECT_EQ(speed, isCut ? 1.0 : 1.0 + most);
    }
    // Never asked unless a limit is set.
    AudioBufferQueue plain(1, 256, 4, true);
    EXPECT_EQ(speedAfterSteadyFlow(plain, 96, 20), 1.0);
}

TEST(AudioBufferQueueTest, OnlyTheStartsSurplusIsDroppedAndAShortfallRaisesTheGuardUntilSteadyFlowLowersIt) {
    AudioBufferQueue queue(1, 512, 4, true);
    queue.setStandingDelayLimit(16, 32, 0, 40);
    // What gathered while the route started goes at the end of the first clean window.
    EXPECT_EQ(queuedAfterSteadyFlow(queue, 48, 4), 16);
    EXPECT_EQ(queue.diagnosticSnapshot().overflowByteCount, 32u);
    // Later a backlog only makes the input faster.
    EXPECT_GT(speedAfterSteadyFlow(queue, 32, 4), 1.0);
    EXPECT_EQ(queue.diagnosticSnapshot().queuedFrameCount * 4, 48);
    EXPECT_EQ(queue.diagnosticSnapshot().overflowByteCount, 32u);
    Cycle out({std::vector<uint8_t>(8)});
    auto list = out.list();
    for (int i = 0; i < 7; ++i) queue.render(list); // the input is late: the last render misses 8 bytes
    EXPECT_EQ(queue.diagnosticSnapshot().underflowByteCount, 8u);
    // At the end of the window the guard rises by what was missed, and the input plays slower
    // to build it up.
    EXPECT_EQ(speedAfterSteadyFlow(queue, 40, 1), 1.0 - AudioBufferQueue::maximumSpeedDeviation);
    EXPECT_EQ(queue.standingGuardBytes(), 24);
    // Windows of steady flow: the guard comes back a step each, to the target.
    speedAfterSteadyFlow(queue, 0, 8);
    EXPECT_EQ(queue.standingGuardBytes(), 16);
    EXPECT_EQ(queue.diagnosticSnapshot().overflowByteCount, 32u);
}

// A start that keeps running short is left to the speed after a few windows: no cut mid-way,
// and each shortfall raises the guard once.
TEST(AudioBufferQueueTest, AStartThatNeverRunsCleanIsNotCutLater) {
    AudioBufferQueue queue(1, 512, 4, true);
    queue.setStandingDelayLimit(16, 32, 0, 100);
    Cycle out({std::vector<uint8_t>(8)});
    auto list = out.list();
    for (int window = 0; window < AudioBufferQueue::settlingWindows; ++window) {
        queuedAfterSteadyFlow(queue, 28, 0);
        for (int i = 0; i < 4; ++i) queue.render(list); // the last render of each window misses 4 bytes
    }
    EXPECT_EQ(queue.standingGuardBytes(), 16 + 3 * 4);
    // A clean window lowers the guard a step; the start's backlog is no longer cut.
    EXPECT_EQ(queuedAfterSteadyFlow(queue, 200, 4), 200);
    EXPECT_EQ(queue.standingGuardBytes(), 24);
    EXPECT_EQ(queue.diagnosticSnapshot().overflowByteCount, 0u);
    EXPECT_GT(queue.inputSpeed(), 1.0);
}

TEST(AudioBufferQueueTest, AppendAndRenderNeverAllocate) {
    const int frameBytes = 8; // stereo float
    AudioBufferQueue queue(1, 8820 * frameBytes, frameBytes, true);
    Cycle in({std::vector<uint8_t>(512 * frameBytes, 1)});
    Cycle out({std::vector<uint8_t>(512 * frameBytes)});
    auto outList = out.list();
    auto inList = in.list();
    {
        test::AllocationScope control; // the counter sees allocations at all
        auto probe = std::make_unique<int>(1);
        ASSERT_EQ(control.count(), 1u);
    }
    test::AllocationScope scope;
    for (int i = 0; i < 100; ++i) {
        queue.append(inList);
        queue.render(outList);
        queue.render(outList); // one underflowing cycle too
    }
    EXPECT_EQ(scope.count(), 0u);
}
