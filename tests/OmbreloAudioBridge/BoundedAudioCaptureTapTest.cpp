/*
 * Checks the tap that copies audio cycles on the offering thread and hands them to a handler on a
 * delivery thread of its own. The tests offer cycles with known bytes, often while a gate holds
 * the handler, and then compare what a recorder received with what was offered. The pending frame
 * count ties both sides together: it includes the frames the handler is working on, so zero means
 * that delivery has finished and the results can be read. Drops are counted apart and must stay at
 * zero unless the capacity is exceeded.
 */
#include "OmbreloAudioBridge/BoundedAudioCaptureTap.h"
#include "OmbreloAudioSupport/AudioPassThroughError.h"

#include "AllocationCounter.h"
#include "AudioTestSupport.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace ombrelo;

namespace {

const AudioStreamFormat tapStereo48k{48000, 2, AudioSampleFormat::float32, true};

// Keeps a copy of each delivered block, in order of arrival. The mutex is needed because the
// handler appends on the delivery thread while the test thread reads.
struct Recorder {
    std::mutex mutex;
    std::vector<QByteArray> received;
    // The returned handler holds bare pointers to this recorder and to the gate, so both must
    // outlive its last call.
    BoundedAudioCaptureTap::Handler handler(test::Gate* gate = nullptr) {
        return [this, gate](const PCMBuffer& buffer) {
            // Waits before taking the mutex: held at the gate with the mutex locked, it would
            // block count() and the other readers as well.
            if (gate) gate->wait();
            std::lock_guard lock(mutex);
            received.emplace_back(static_cast<const char*>(buffer.buffer(0).data), int(buffer.buffer(0).dataByteSize));
        };
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return received.size();
    }
    QByteArray joined() {
        std::lock_guard lock(mutex);
        QByteArray all;
        for (const QByteArray& block : received) all += block;
        return all;
    }
    size_t largestBlock() {
        std::lock_guard lock(mutex);
        size_t largest = 0;
        for (const QByteArray& block : received) largest = std::max(largest, size_t(block.size()));
        return largest;
    }
};

// The bytes live only until this function returns, so a correct delivery also proves that the tap
// took its own copy within offer().
void offer(BoundedAudioCaptureTap& tap, uint32_t frames, uint8_t seed = 1) {
    std::vector<QByteArray> data{test::cycleBytes(tapStereo48k, frames, seed)};
    test::CycleList cycle(data, 2);
    tap.offer(cycle.list());
}

} // namespace

// Zero channels leave no buffer to capture, and the constructor must throw rather than build a tap
// that can deliver nothing.
TEST(BoundedAudioCaptureTapTest, AFormatWithoutBuffersIsRefused) {
    try {
        BoundedAudioCaptureTap tap({48000, 0, AudioSampleFormat::float32, true}, QStringLiteral("dev.ombrelo.test.speech-capture"));
        FAIL() << "expected a failure";
    } catch (const AudioPassThroughError& error) {
        EXPECT_EQ(error.kind(), AudioPassThroughErrorCase::invalidAudioFormat);
    }
}

TEST(BoundedAudioCaptureTapTest, WithoutHandlerNothingIsCopiedOrCounted) {
    BoundedAudioCaptureTap tap(tapStereo48k, QStringLiteral("dev.ombrelo.test.speech-capture"));
    offer(tap, 512);
    // Audio offered while nobody listens is not a loss, so it must not show up as a drop.
    EXPECT_EQ(tap.dropCount(), 0u);
    EXPECT_EQ(tap.pendingFrameCount(), 0);
}

TEST(BoundedAudioCaptureTapTest, DeliversEveryCycleInOrderInBlocksOfBoundedSize) {
    BoundedAudioCaptureTap tap(tapStereo48k, QStringLiteral("dev.ombrelo.test.speech-capture"));
    Recorder recorder;
    tap.setHandler(recorder.handler());
    QByteArray offered;
    // The four cycles come to 9737 frames, or 77896 bytes. Their seeds differ, so swapped, missing
    // or repeated pieces change the joined bytes.
    for (const auto& [frames, seed] : std::vector<std::pair<uint32_t, uint8_t>>{{256, 10}, {9000, 7}, {1, 3}, {480, 11}}) {
        offer(tap, frames, seed); // a cycle longer than a delivery too
        offered += test::cycleBytes(tapStereo48k, frames, seed);
    }
    // A frame takes 8 bytes here, so 7 bytes hold no whole frame. Such a cycle adds nothing to the
    // output and is not counted as a drop either.
    std::vector<QByteArray> tiny{QByteArray(7, 'x')}; // shorter than one frame: nothing to deliver
    test::CycleList tinyCycle(tiny, 2);
    tap.offer(tinyCycle.list());
    ASSERT_TRUE(test::waitUntil([&] { return tap.pendingFrameCount() == 0; }));
    // Blocks are compared joined together, since a long cycle may arrive in several pieces; how it
    // is cut is free as long as each piece keeps to the maximum.
    EXPECT_EQ(recorder.joined(), offered);
    EXPECT_LE(recorder.largestBlock(), size_t(BoundedAudioCaptureTap::maximumFramesPerDelivery * tapStereo48k.bytesPerFrame()));
    EXPECT_EQ(tap.dropCount(), 0u);
}

// Recognition held up for as long as ten seconds of speech (a busy machine) hears all of it
// afterwards, in order, while the device callback never waited; only audio beyond that is
// dropped, and counted.
TEST(BoundedAudioCaptureTapTest, ASlowHandlerLosesNothingWithinTheCapacity) {
    BoundedAudioCaptureTap tap(tapStereo48k, QStringLiteral("dev.ombrelo.test.speech-capture"));
    ASSERT_EQ(tap.maximumPendingFrameCount(), int64_t(48000 * BoundedAudioCaptureTap::capacitySeconds));
    test::Gate gate;
    Recorder recorder;
    tap.setHandler(recorder.handler(&gate));
    offer(tap, 100, 1); // taken out, the handler held
    // Waits until the first block has left the queue. If it still sat there, it would take up room
    // and the count of cycles that fit would be off.
    ASSERT_TRUE(test::waitUntil([&] { return gate.entered() == 1; }));
    QByteArray offered = test::cycleBytes(tapStereo48k, 100, 1);
    // 480000 frames divided by 480 give 1000 cycles, which fill the capacity exactly.
    const int cycles = int(tap.maximumPendingFrameCount() / 480); // ten seconds of 10 ms cycles
    for (int i = 0; i < cycles; ++i) {
        offer(tap, 480, uint8_t(i));
        offered += test::cycleBytes(tapStereo48k, 480, uint8_t(i));
    }
    EXPECT_EQ(tap.dropCount(), 0u);
    // The 100 frames in the handler count as pending but take no room in the queue, so the figure
    // reaches 480100, above the maximum of 480000, without a drop.
    EXPECT_EQ(tap.pendingFrameCount(), 100 + int64_t(cycles) * 480);
    // This cycle is left out of the expected bytes: it must be dropped whole, and the queued audio
    // before it must stay intact.
    offer(tap, 480, 99); // beyond the capacity
    EXPECT_EQ(tap.dropCount(), 1u);
    gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return tap.pendingFrameCount() == 0; }));
    // Compared inside EXPECT_TRUE, so a mismatch reports the two sizes instead of printing nearly
    // 4 MB of bytes.
    EXPECT_TRUE(recorder.joined() == offered) << "delivered " << recorder.joined().size() << " of " << offered.size() << " bytes";
}

TEST(BoundedAudioCaptureTapTest, ReplacedOrInvalidatedHandlerGetsNoQueuedDelivery) {
    for (const bool invalidate : {false, true}) {
        SCOPED_TRACE(invalidate ? "invalidate" : "replace");
        BoundedAudioCaptureTap tap(tapStereo48k, QStringLiteral("dev.ombrelo.test.speech-capture"));
        test::Gate gate;
        Recorder first;
        Recorder second;
        tap.setHandler(first.handler(&gate));
        offer(tap, 100, 1); // in the handler
        // The first cycle must be inside the handler before the next two are offered; otherwise it
        // would be discarded with them and the first recorder would end up with nothing.
        ASSERT_TRUE(test::waitUntil([&] { return gate.entered() == 1; }));
        offer(tap, 100, 2); // queued for the first handler
        offer(tap, 100, 3);
        if (invalidate) {
            tap.invalidate();
        } else {
            tap.setHandler(second.handler());
        }
        gate.open(); // the call under way runs to its end
        // Cycles 2 and 3 must leave the pending count without reaching a handler. Waiting here
        // keeps them apart from cycle 4, which is offered to the new state.
        ASSERT_TRUE(test::waitUntil([&] { return tap.pendingFrameCount() == 0; }));
        offer(tap, 100, 4);
        ASSERT_TRUE(test::waitUntil([&] { return tap.pendingFrameCount() == 0; }));
        EXPECT_EQ(first.count(), 1u);
        // Audio discarded because its handler was replaced or invalidated does not count as
        // dropped; that figure is for lack of room.
        EXPECT_EQ(tap.dropCount(), 0u);
        if (invalidate) {
            EXPECT_EQ(second.count(), 0u);
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return second.count() == 1; }));
            // The only block the second handler gets is the one offered after the change, which
            // shows that it inherited nothing from the queue.
            EXPECT_EQ(second.received[0], test::cycleBytes(tapStereo48k, 100, 4));
        }
    }
}

TEST(BoundedAudioCaptureTapTest, ClosingEndsTheDeliveryThreadAndLaterOffersAreIgnored) {
    BoundedAudioCaptureTap tap(tapStereo48k, QStringLiteral("dev.ombrelo.test.speech-capture"));
    test::Gate gate;
    Recorder recorder;
    std::atomic<bool> onDeliveryThread{false};
    auto record = recorder.handler(&gate);
    // Wraps the recorder to note which thread the call arrives on; the flag is stored before the
    // gate holds the call.
    tap.setHandler([&](const PCMBuffer& buffer) {
        onDeliveryThread = tap.isDeliveryThread();
        record(buffer);
    });
    EXPECT_FALSE(tap.isDeliveryThread());
    offer(tap, 100, 1); // in the handler
    ASSERT_TRUE(test::waitUntil([&] { return gate.entered() == 1; }));
    // Closing runs on its own thread because it may have to wait for the held call. Done here, it
    // would keep this thread from ever reaching gate.open(). Either may come first; the result is
    // the same.
    std::thread closer([&] { tap.close(); }); // the call under way runs to its end
    gate.open();
    closer.join();
    EXPECT_EQ(recorder.count(), 1u);
    EXPECT_TRUE(onDeliveryThread);
    EXPECT_EQ(tap.pendingFrameCount(), 0);
    offer(tap, 100, 3); // nothing takes it any more: neither copied nor counted
    EXPECT_EQ(tap.pendingFrameCount(), 0);
    EXPECT_EQ(tap.dropCount(), 0u);
    EXPECT_EQ(recorder.count(), 1u);
}

// A cycle whose buffer holds no data keeps its place in time, as silence, and what follows flows.
TEST(BoundedAudioCaptureTapTest, ACycleWithoutDataReachesTheHandlerAsSilence) {
    BoundedAudioCaptureTap tap(tapStereo48k, QStringLiteral("dev.ombrelo.test.speech-capture"));
    Recorder recorder;
    tap.setHandler(recorder.handler());
    // The buffer states 3840 bytes, which is 480 frames, but has a null pointer: the length of the
    // silence comes from the size, and the pointer must not be read.
    AudioBuffer empty{2, 480 * 8, nullptr};
    tap.offer({&empty, 1});
    offer(tap, 480, 5);
    ASSERT_TRUE(test::waitUntil([&] { return tap.pendingFrameCount() == 0; }));
    EXPECT_EQ(recorder.joined(), QByteArray(480 * 8, '\0') + test::cycleBytes(tapStereo48k, 480, 5));
    EXPECT_EQ(tap.dropCount(), 0u);
}

TEST(BoundedAudioCaptureTapTest, OfferNeverAllocatesOnTheCallbackThread) {
    BoundedAudioCaptureTap tap(tapStereo48k, QStringLiteral("dev.ombrelo.test.speech-capture"));
    test::Gate gate;
    Recorder recorder;
    tap.setHandler(recorder.handler(&gate));
    // The cycle is built before the counting scope opens, since the offer() helper above creates
    // its byte array on every call and would spoil the count.
    std::vector<QByteArray> data{test::cycleBytes(tapStereo48k, 480)};
    test::CycleList cycle(data, 2);
    auto list = cycle.list();
    {
        test::AllocationScope scope;
        // Fifty cycles make 24000 frames, half a second, far below the capacity, so this measures
        // the path that copies rather than the one that drops.
        for (int i = 0; i < 50; ++i) tap.offer(list); // all kept while the handler is held
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_EQ(tap.dropCount(), 0u);
    gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return tap.pendingFrameCount() == 0; }));
}
