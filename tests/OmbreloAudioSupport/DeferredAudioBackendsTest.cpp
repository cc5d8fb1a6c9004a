#include "OmbreloAudioSupport/DeferredAudioBackends.h"
#include "Platform/Audio/ScriptedOutputEngine.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// A hardware whose connect takes as long as the test says: it ends when `connect` is opened.
struct SlowConnect {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<int> builds{0};
    std::atomic<bool> connecting{false};
    std::thread::id builtOn;

    DeferredBackend<AudioHardware>::Factory factory() {
        return [this] {
            builtOn = std::this_thread::get_id();
            connecting = true;
            opened.wait();
            ++builds;
            auto hardware = std::make_shared<SimulatedAudioHardware>();
            hardware->addDevice(SimulatedAudioHardware::Device{QStringLiteral("Desk Microphone"), QStringLiteral("desk-mic")});
            return hardware;
        };
    }
    void connect() { gate.set_value(); }
};

} // namespace

// A caller that comes while the sound server has not answered yet gets the devices the server
// lists once it has, never an empty or failed answer.
TEST(DeferredAudioHardware, ACallDuringTheBackgroundConnectWaitsForTheServersAnswer) {
    SlowConnect server;
    DeferredAudioHardware hardware(server.factory());
    EXPECT_FALSE(server.connecting);
    hardware.connectInBackground();
    ASSERT_TRUE(test::waitUntil([&] { return server.connecting.load(); }));
    EXPECT_NE(server.builtOn, std::this_thread::get_id());

    std::future<AudioResult<std::vector<AudioDeviceID>>> listing = std::async(std::launch::async, [&] { return hardware.deviceIDs(); });
    EXPECT_EQ(listing.wait_for(100ms), std::future_status::timeout);
    server.connect();
    const AudioResult<std::vector<AudioDeviceID>> devices = listing.get();
    ASSERT_TRUE(devices.ok());
    ASSERT_EQ(devices.value->size(), 1u);
    EXPECT_EQ(hardware.deviceUID(devices.value->front()), QStringLiteral("desk-mic"));
    hardware.connectInBackground(); // connected already: nothing more
    EXPECT_EQ(server.builds, 1);
}

// Before anyone asked for the background connect, the first caller connects itself, once for all.
TEST(DeferredAudioHardware, TheFirstCallBeforeTheBackgroundConnectConnectsOnceForEveryCaller) {
    SlowConnect server;
    server.connect();
    DeferredAudioHardware hardware(server.factory());
    std::vector<std::future<bool>> callers;
    for (int i = 0; i < 4; ++i) callers.push_back(std::async(std::launch::async, [&] { return hardware.deviceIDs().ok(); }));
    EXPECT_TRUE(hardware.deviceIDs().ok());
    for (std::future<bool>& caller : callers) EXPECT_TRUE(caller.get());
    EXPECT_EQ(server.builds, 1);
    EXPECT_TRUE(hardware.isBuilt());
}

// The speech player sets its handler when it is made, before the engine is: the engine must get
// it, and a later change of the handler must reach the built engine too.
TEST(DeferredOutputEngine, AConfigurationHandlerSetBeforeTheEngineIsBuiltReachesIt) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    auto engine = std::make_shared<ScriptedOutputEngine>();
    DeferredOutputEngine deferred([engine, opened] {
        opened.wait();
        return engine;
    });
    std::atomic<int> heard{0};
    deferred.setConfigurationChangeHandler([&heard] { ++heard; }); // returns at once: nothing is built
    deferred.connectInBackground();
    gate.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return deferred.isBuilt(); }));
    engine->fireConfigurationChange();
    EXPECT_EQ(heard, 1);

    std::atomic<int> heardLater{0};
    deferred.setConfigurationChangeHandler([&heardLater] { ++heardLater; });
    engine->fireConfigurationChange();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(heardLater, 1);
    deferred.setConfigurationChangeHandler(nullptr);
    engine->fireConfigurationChange();
    EXPECT_EQ(heardLater, 1);
}
