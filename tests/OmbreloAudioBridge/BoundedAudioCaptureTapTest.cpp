#include "OmbreloAudioBridge/BoundedAudioCaptureTap.h"
#include "OmbreloAudioSupport/AudioPassThroughError.h"

#include "AllocationCounter.h"
#include "AudioTestSupport.h"
#include "support/TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace ombrelo;

namespace {

const AudioStreamFormat tapStereo48k{48000, 2, AudioSampleFormat::float32, true};

struct Recorder {
    std::mutex mutex;
    std::vector<QByteArray> received;
    BoundedAudioCaptureTap::Handler handler(test::Gate* gate = nullptr) {
        return [this, gate](const PCMBuffer& buffer) {
            if (gate) gate->wait();
            std::lock_guard lock(mutex);
            received.emplace_back(static_cast<const char*>(buffer.buffer(0).data), int(buffer.buffer(0).dataByteSize));
        };
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return received.size();
    }
};

void offer(BoundedAudioCaptureTap& tap, uint32_t frames, uint8_t seed = 1) {
    std::vector<QByteArray> data{test::cycleBytes(tapStereo48k, frames, seed)};
    test::CycleList cycle(data, 2);
    tap.offer(cycle.list());
}

} // namespace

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
    EXPECT_EQ(tap.dropCount(), 0u);
    EXPECT_EQ(tap.pendingFrameCount(), 0);
}

TEST(BoundedAudioCaptureTapTest, DeliversCyclesInOrderAndBoundsTheirSize) {
    BoundedAudioCaptureTap tap(tapStereo48k, QStringLiteral("dev.ombrelo.test.speech-capture"));
    Recorder recorder;
    tap.setHandler(recorder.handler());
    offer(tap, 8192, 7); // the largest accepted cycle, with nothing out
    ASSERT_TRUE(test::waitUntil([&] { return recorder.count() == 1 && tap.pendingFrameCount() == 0; }));
    offer(tap, 8193);                                           // too long: dropped and counted
    std::vector<QByteArray> tiny{QByteArray(7, 'x')};           // shorter than one frame: ignored
    test::CycleList tinyCycle(tiny, 2);
    tap.offer(tinyCycle.list());
    EXPECT_EQ(tap.dropCount(), 1u);
    for (uint8_t seed = 10; seed < 13; ++seed) {
        offer(tap, 256, seed);
        ASSERT_TRUE(test::waitUntil([&] { return tap.pendingFrameCount() == 0; }));
    }
    ASSERT_TRUE(test::waitUntil([&] { return recorder.count() == 4; }));
    EXPECT_EQ(recorder.received[0], test::cycleBytes(tapStereo48k, 8192, 7));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(recorder.received[size_t(i) + 1], test::cycleBytes(tapStereo48k, 256, uint8_t(10 + i)));
}

TEST(BoundedAudioCaptureTapTest, SlowHandlerMakesCyclesDropInsteadOfQueueing) {
    BoundedAudioCaptureTap tap(tapStereo48k, QStringLiteral("dev.ombrelo.test.speech-capture"));
    EXPECT_EQ(tap.maximumPendingFrameCount(), 4800);
    test::Gate gate;
    Recorder recorder;
    tap.setHandler(recorder.handler(&gate));

    offer(tap, 4096); // held in the handler
    ASSERT_TRUE(test::waitUntil([&] { return gate.entered() == 1; }));
    offer(tap, 1024); // 4096 + 1024 > 4800 pending frames
    EXPECT_EQ(tap.dropCount(), 1u);
    offer(tap, 704); // exactly 4800: accepted
    EXPECT_EQ(tap.dropCount(), 1u);
    EXPECT_EQ(tap.pendingFrameCount(), 4800);
    gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return recorder.count() == 2 && tap.pendingFrameCount() == 0; }));
}

TEST(BoundedAudioCaptureTapTest, TenDeliveriesOutIsTheLimit) {
    BoundedAudioCaptureTap tap(tapStereo48k, QStringLiteral("dev.ombrelo.test.speech-capture"));
    test::Gate gate;
    Recorder recorder;
    tap.setHandler(recorder.handler(&gate));
    offer(tap, 100);
    ASSERT_TRUE(test::waitUntil([&] { return gate.entered() == 1; })); // the worker now waits outside the tap's lock
    for (int i = 0; i < 9; ++i) offer(tap, 100);
    EXPECT_EQ(tap.dropCount(), 0u);
    offer(tap, 100);
    EXPECT_EQ(tap.dropCount(), 1u);
    gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return recorder.count() == 10; }));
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
        ASSERT_TRUE(test::waitUntil([&] { return gate.entered() == 1; }));
        offer(tap, 100, 2); // queued for the first handler
        offer(tap, 100, 3);
        if (invalidate) {
            tap.invalidate();
        } else {
            tap.setHandler(second.handler());
        }
        gate.open(); // the call under way runs to its end
        ASSERT_TRUE(test::waitUntil([&] { return tap.pendingFrameCount() == 0; }));
        offer(tap, 100, 4);
        ASSERT_TRUE(test::waitUntil([&] { return tap.pendingFrameCount() == 0; }));
        EXPECT_EQ(first.count(), 1u);
        EXPECT_EQ(tap.dropCount(), 0u);
        if (invalidate) {
            EXPECT_EQ(second.count(), 0u);
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return second.count() == 1; }));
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
    tap.setHandler([&](const PCMBuffer& buffer) {
        onDeliveryThread = tap.isDeliveryThread();
        record(buffer);
    });
    EXPECT_FALSE(tap.isDeliveryThread());
    offer(tap, 100, 1); // in the handler
    ASSERT_TRUE(test::waitUntil([&] { return gate.entered() == 1; }));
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

TEST(BoundedAudioCaptureTapTest, ACycleWithoutDataIsDroppedAndItsBufferComesBack) {
    BoundedAudioCaptureTap tap(tapStereo48k, QStringLiteral("dev.ombrelo.test.speech-capture"));
    Recorder recorder;
    tap.setHandler(recorder.handler());
    for (int i = 0; i < 12; ++i) { // more than the pool holds: every buffer must return
        AudioBuffer empty{2, 480 * 8, nullptr};
        tap.offer({&empty, 1});
        ASSERT_TRUE(test::waitUntil([&] { return tap.pendingFrameCount() == 0; }));
    }
    EXPECT_EQ(tap.dropCount(), 12u);
    offer(tap, 480);
    ASSERT_TRUE(test::waitUntil([&] { return recorder.count() == 1; }));
    EXPECT_EQ(tap.dropCount(), 12u);
}

TEST(BoundedAudioCaptureTapTest, OfferNeverAllocatesOnTheCallbackThread) {
    BoundedAudioCaptureTap tap(tapStereo48k, QStringLiteral("dev.ombrelo.test.speech-capture"));
    test::Gate gate;
    Recorder recorder;
    tap.setHandler(recorder.handler(&gate));
    std::vector<QByteArray> data{test::cycleBytes(tapStereo48k, 480)};
    test::CycleList cycle(data, 2);
    auto list = cycle.list();
    {
        test::AllocationScope scope;
        for (int i = 0; i < 50; ++i) tap.offer(list); // accepted, then dropped once the bound is reached
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_GT(tap.dropCount(), 0u);
    gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return tap.pendingFrameCount() == 0; }));
}
