/*
 * Drives the availability heartbeat against simulated hardware and a hand-moved clock, then checks
 * the availability file by itself. A start goes through the device manager to the hardware, which
 * counts the writes and keeps the last flag, and the timer writes again whenever the clock passes
 * an interval. The timer works in the background, so the tests poll for an expected count, or
 * watch for a while that nothing changes. The clock may only be moved once the timer is asleep on
 * it, otherwise the step can be missed.
 */
#include "Platform/Foundation/ManualClock.h"
#include "OmbreloAudioSupport/VirtualAudioAvailabilityFile.h"
#include "OmbreloAudioSupport/VirtualAudioAvailabilityHeartbeat.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// The heartbeat is built from the hardware and the clock, so it must stay declared after both:
// members are initialized in declaration order.
struct Fixture {
    std::shared_ptr<SimulatedAudioHardware> hardware = std::make_shared<SimulatedAudioHardware>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    VirtualAudioAvailabilityHeartbeat heartbeat{std::make_shared<VirtualAudioDeviceManager>(hardware),
                                                QString::fromUtf8(VirtualAudioAvailabilityHeartbeat::kHelperLabel), clock};

    int writes() const { return hardware->availabilityWriteCount(); }
    // Moves the clock past one interval and waits for the timer's write (or for nothing).
    bool tick(int expectedWrites) {
        // A timer that has just written may not be asleep again yet. Advancing too early could
        // start its next interval from the later time, and the expected write would not come.
        if (!test::waitUntil([&] { return clock->sleeperCount() > 0; })) return false; // the timer sleeps again
        clock->advance(2s);
        return test::waitUntil([&] { return writes() == expectedWrites; });
    }
};

} // namespace

TEST(VirtualAudioAvailabilityHeartbeat, StartWritesAtOnceThenEveryTwoSeconds) {
    Fixture f;
    f.hardware->installVirtualDriver();
    EXPECT_TRUE(test::run(f.heartbeat.start()));
    EXPECT_TRUE(test::run(f.heartbeat.start())); // a second start keeps the one timer
    // Both starts write at once, which gives 2 before the clock has moved.
    EXPECT_EQ(f.writes(), 2);
    // One millisecond short of the interval, so the count has to stay at 2. The tick that follows
    // takes it past the limit.
    f.clock->advance(1999ms);
    EXPECT_TRUE(test::staysFalseFor([&] { return f.writes() != 2; }, 20ms));
    ASSERT_TRUE(f.tick(3));
    ASSERT_TRUE(f.tick(4)); // one timer: one write per interval
    EXPECT_TRUE(f.heartbeat.isTimerRunning());
    EXPECT_EQ(f.hardware->virtualAudioAvailable(), true);
}

// A refused start must not leave a timer behind, so the clock has no sleeper either.
TEST(VirtualAudioAvailabilityHeartbeat, WithoutTheDriverNothingRuns) {
    Fixture f;
    EXPECT_FALSE(test::run(f.heartbeat.start()));
    EXPECT_FALSE(f.heartbeat.isTimerRunning());
    EXPECT_EQ(f.clock->sleeperCount(), 0u);
}

TEST(VirtualAudioAvailabilityHeartbeat, RelinquishStopsWithoutWritingAndMakeUnavailableWritesFalse) {
    Fixture f;
    f.hardware->installVirtualDriver();
    test::run(f.heartbeat.relinquish()); // idle: nothing
    EXPECT_EQ(f.writes(), 0);
    ASSERT_TRUE(test::run(f.heartbeat.start()));
    test::run(f.heartbeat.relinquish());
    EXPECT_FALSE(f.heartbeat.isTimerRunning());
    EXPECT_TRUE(test::waitUntil([&] { return f.clock->sleeperCount() == 0; })) << "the stopped timer still sleeps";
    // The clock passes a full interval after the stop, so a timer that had survived would show up
    // as a second write.
    f.clock->advance(2s);
    EXPECT_TRUE(test::staysFalseFor([&] { return f.writes() > 1; }, 200ms));
    EXPECT_EQ(f.hardware->virtualAudioAvailable(), true); // the flag keeps its last value

    // A new start writes at once and its timer fires a full interval later.
    ASSERT_TRUE(test::run(f.heartbeat.start()));
    // Relinquish added nothing, so the count is one write for each of the two successful starts.
    EXPECT_EQ(f.writes(), 2);
    ASSERT_TRUE(f.tick(3));

    test::run(f.heartbeat.makeUnavailable());
    EXPECT_EQ(f.hardware->virtualAudioAvailable(), false);
    EXPECT_FALSE(f.heartbeat.isTimerRunning());
    test::run(f.heartbeat.makeUnavailable()); // idle: still writes false
    // Two starts, one tick and two calls of makeUnavailable add up to 5.
    EXPECT_EQ(f.writes(), 5);
}

TEST(VirtualAudioAvailabilityHeartbeat, AFailedWriteLeavesTheRunningTimer) {
    Fixture f;
    f.hardware->installVirtualDriver();
    ASSERT_TRUE(test::run(f.heartbeat.start()));
    // The failure is queued for the next availability write. That is the one from the second
    // start, because the timer sleeps until the clock is moved.
    f.hardware->failNext(SimulatedAudioHardware::Operation::setAvailable, kUnknownAudioDevice, AudioHardwareStatus::unspecified);
    EXPECT_FALSE(test::run(f.heartbeat.start()));
    EXPECT_TRUE(f.heartbeat.isTimerRunning());
    ASSERT_TRUE(f.tick(2));
}

// A program that quits while its heartbeat runs: the sleeping timer ends with the heartbeat and
// lets go of everything it held (a timer left asleep is a leak at exit).
TEST(VirtualAudioAvailabilityHeartbeat, GoingAwayWhileTheTimerSleepsLeavesNothingBehind) {
    // These objects are separate locals, not the fixture, so that the heartbeat can be destroyed
    // while hardware and clock live on to be inspected.
    auto hardware = std::make_shared<SimulatedAudioHardware>();
    hardware->installVirtualDriver();
    auto clock = std::make_shared<ManualClock>();
    auto heartbeat = std::make_unique<VirtualAudioAvailabilityHeartbeat>(std::make_shared<VirtualAudioDeviceManager>(hardware),
                                                                         QString::fromUtf8(VirtualAudioAvailabilityHeartbeat::kDefaultLabel), clock);
    ASSERT_TRUE(test::run(heartbeat->start()));
    // Without this wait the heartbeat might go away before its timer sleeps, and the case under
    // test would not be reached.
    ASSERT_TRUE(test::waitUntil([&] { return clock->sleeperCount() == 1; }));
    heartbeat.reset();
    // A count of 1 means only this test's own pointer is left, so the manager that shared the
    // hardware is gone too. It is polled because the timer may finish on another thread.
    EXPECT_TRUE(test::waitUntil([&] { return clock->sleeperCount() == 0 && hardware.use_count() == 1; }))
        << "the timer still holds the heartbeat's state";
}

// The temporary roots must exist before the first read, so that no file from a real run is found.
// No file gives an empty result, which differs from a stored false.
TEST(VirtualAudioAvailabilityFile, RoundTripsUnderTheRuntimeRoot) {
    test::TemporaryRoots roots;
    EXPECT_FALSE(VirtualAudioAvailabilityFile::read());
    ASSERT_TRUE(VirtualAudioAvailabilityFile::write(true));
    EXPECT_TRUE(VirtualAudioAvailabilityFile::path().startsWith(Paths::runtimeRoot()));
    auto state = VirtualAudioAvailabilityFile::read();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->available);
    ASSERT_TRUE(VirtualAudioAvailabilityFile::write(false));
    EXPECT_FALSE(VirtualAudioAvailabilityFile::read()->available);
}
