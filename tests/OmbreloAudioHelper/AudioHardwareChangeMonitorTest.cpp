#include "OmbreloAudioHelper/AudioHardwareChangeMonitor.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "support/TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

struct MonitorFixture {
    std::shared_ptr<SimulatedAudioHardware> hardware = std::make_shared<SimulatedAudioHardware>();
    SimulatedAudioHardware::VirtualDriver driver = hardware->installVirtualDriver();
    std::atomic<int> changes{0};
    std::shared_ptr<AudioHardwareChangeMonitor> monitor = AudioHardwareChangeMonitor::make(hardware, [this] { ++changes; }, 20ms);
};

} // namespace

TEST(AudioHardwareChangeMonitor, SystemListenersAreInstalledOnceAndRemovedAtStop) {
    MonitorFixture f;
    const int before = f.hardware->listenerCount();
    EXPECT_TRUE(test::run(f.monitor->startSystemMonitoring()));
    EXPECT_TRUE(test::run(f.monitor->startSystemMonitoring()));
    EXPECT_EQ(f.hardware->listenerCount(), before + 3);
    f.hardware->setDefaultDevice(AudioScope::output, f.driver.speaker);
    EXPECT_TRUE(test::waitUntil([&] { return f.changes > 0; }));
    f.monitor->stop();
    EXPECT_TRUE(test::waitUntil([&] { return f.hardware->listenerCount() == before; }));
}

TEST(AudioHardwareChangeMonitor, VirtualDevicesAreWatchedAndPolledOnlyWhenAsked) {
    MonitorFixture f;
    EXPECT_TRUE(test::run(f.monitor->monitorVirtualDevices(f.driver.microphone, f.driver.speaker)));
    EXPECT_EQ(f.hardware->runningStateListenerCount(), 2);
    EXPECT_TRUE(test::run(f.monitor->monitorVirtualDevices(f.driver.microphone, f.driver.speaker)));
    EXPECT_EQ(f.hardware->runningStateListenerCount(), 2); // the same pair: nothing registered again
    f.hardware->setRunningSomewhere(f.driver.microphone, true);
    EXPECT_EQ(f.changes, 1);
    const auto states = test::run(f.monitor->currentRunningStates({f.driver.microphone, f.driver.speaker}));
    EXPECT_EQ(states.at(f.driver.microphone), true);
    EXPECT_EQ(states.at(f.driver.speaker), false);

    // The poll compares with what a reconcile recorded: no change, no report.
    f.monitor->recordRunningStates({f.driver.microphone, f.driver.speaker}, states);
    f.changes = 0;
    f.monitor->setVirtualStatePollingEnabled(true); // forgets the recorded states: the first tick reports
    EXPECT_TRUE(test::waitUntil([&] { return f.changes == 1; }));
    EXPECT_TRUE(test::waitUntil([&] { return f.monitor->pollSequence() >= 3; }));
    EXPECT_EQ(f.changes, 1);
    f.monitor->setVirtualStatePollingEnabled(false);
    EXPECT_FALSE(f.monitor->isPolling());

    // A refused listener fails the whole batch and leaves nothing behind.
    f.hardware->setRunningStateWatchable(false);
    EXPECT_FALSE(test::run(f.monitor->monitorVirtualDevices(f.driver.speaker, f.driver.microphone)));
    EXPECT_TRUE(test::waitUntil([&] { return f.hardware->runningStateListenerCount() == 0; }));
}

// The helper's controller drops its monitor at shutdown while a registration may still be on the
// registration queue; the registration's end must not reach a destroyed monitor, and what it
// added is removed.
TEST(AudioHardwareChangeMonitor, AnOwnerLettingGoWhileListenersAreAddedLeavesNothingBehind) {
    MonitorFixture f;
    const int before = f.hardware->listenerCount();
    QCoro::Task<bool> system = f.monitor->startSystemMonitoring();
    QCoro::Task<bool> virtualDevices = f.monitor->monitorVirtualDevices(f.driver.microphone, f.driver.speaker);
    f.monitor.reset();
    test::run(std::move(system));
    test::run(std::move(virtualDevices));
    EXPECT_TRUE(test::waitUntil([&] { return f.hardware->listenerCount() == before && f.hardware->runningStateListenerCount() == 0; }));
}
