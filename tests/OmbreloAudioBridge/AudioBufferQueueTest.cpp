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

TEST(AudioBufferQueueTest, StandingDelayFallsBackToItsTargetOnlyWhenNeverNeeded) {
    // Never limited unless asked: the standing bytes stay.
    AudioBufferQueue plain(1, 256, 4, true);
    EXPECT_EQ(queuedAfterSteadyFlow(plain, 96, 20), 96);

    // 96 standing bytes never used over a 32-byte window: the oldest surplus beyond 16 goes.
    AudioBufferQueue limited(1, 256, 4, true);
    limited.setStandingDelayLimit(16, 32);
    EXPECT_EQ(queuedAfterSteadyFlow(limited, 96, 20), 16);
    EXPECT_EQ(limited.diagnosticSnapshot().overflowByteCount, 80u);

    // A queue that runs down to its target within the window keeps what it has.
    AudioBufferQueue needed(1, 256, 4, true);
    needed.setStandingDelayLimit(16, 32);
    EXPECT_EQ(queuedAfterSteadyFlow(needed, 12, 20), 12);
    EXPECT_EQ(needed.diagnosticSnapshot().overflowByteCount, 0u);

    // With slack, a surplus within it stays; a larger one still goes down to the target.
    AudioBufferQueue slack(1, 256, 4, true);
    slack.setStandingDelayLimit(16, 32, 8);
    EXPECT_EQ(queuedAfterSteadyFlow(slack, 24, 20), 24);
    EXPECT_EQ(queuedAfterSteadyFlow(slack, 40, 20), 16);
}

TEST(AudioBufferQueueTest, ARenderThatFoundTooLittleRaisesTheGuardUntilSteadyFlowLowersIt) {
    AudioBufferQueue queue(1, 512, 4, true);
    queue.setStandingDelayLimit(16, 32, 0, 40);
    EXPECT_EQ(queuedAfterSteadyFlow(queue, 48, 8), 16); // a backlog goes down to the guard
    Cycle out({std::vector<uint8_t>(8)});
    auto list = out.list();
    for (int i = 0; i < 3; ++i) queue.render(list); // the input is late: the third render misses 8 bytes
    EXPECT_EQ(queue.diagnosticSnapshot().underflowByteCount, 8u);
    // At the end of the window the guard rises by what was missed, and nothing is dropped.
    EXPECT_EQ(queuedAfterSteadyFlow(queue, 40, 1), 40);
    EXPECT_EQ(queue.standingGuardBytes(), 24);
    // Two windows of steady flow: the guard comes back a step each, the backlog down with it.
    EXPECT_EQ(queuedAfterSteadyFlow(queue, 0, 8), 16);
    EXPECT_EQ(queue.standingGuardBytes(), 16);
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
