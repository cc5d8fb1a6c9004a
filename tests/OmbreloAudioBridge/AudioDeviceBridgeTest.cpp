/*
 * Runs the bridge against simulated hardware: a test starts a route from a source to a
 * destination, pumps input cycles by hand, pulls output cycles, and then checks the audio, the
 * recorded hardware calls, the callback count or the log. Failures are armed with failNext just
 * before the start that should meet them. Tests that read bridge log lines switch diagnostics on
 * first. Capture handlers are awaited with waitUntil, as their calls need not have happened when
 * pumpInput returns. The last test covers routes that the hardware carries, where the bridge keeps
 * only an input callback.
 */
#include "OmbreloAudioBridge/AudioDeviceBridge.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloAudioSupport/AudioPassThroughError.h"
#include "Platform/Audio/SimulatedAudioHardware.h"

#include "AudioTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <atomic>
#include <mutex>

using namespace ombrelo;
using Op = SimulatedAudioHardware::Operation;

namespace {

// Eight bytes a frame, so a cycle of 480 frames is 3840 bytes. Microphone and feed both use it,
// which makes their route one without conversion.
const AudioStreamFormat bridgeStereo48k{48000, 2, AudioSampleFormat::float32, true};
// Differs from the format above in both rate and channel count, so a route between the two has to
// resample and mix down.
const AudioStreamFormat bridgeMono44k{44100, 1, AudioSampleFormat::float32, true};

// Holds the diagnostics override for the length of a scope. The destructor clears it even when an
// assertion leaves the test early, so the setting does not leak into the next test; it has to be a
// named variable to live that long.
struct DiagnosticsOn {
    explicit DiagnosticsOn(bool on = true) { PlaybackDiagnostics::setOverrideForTesting(on); }
    ~DiagnosticsOn() { PlaybackDiagnostics::setOverrideForTesting(std::nullopt); }
};

struct BridgeFixture : ::testing::Test {
    // Declared before the members that are built from it. The bridge comes last and is therefore
    // destroyed first, while the hardware still exists.
    SimulatedAudioHardware hardware;
    SimulatedAudioHardware::VirtualDriver driver = hardware.installVirtualDriver(bridgeStereo48k);
    AudioDeviceID microphone = hardware.addDevice({QStringLiteral("USB Microphone"), QStringLiteral("usb-mic"),
                                                   AudioTransportKind::usb, bridgeStereo48k, std::nullopt});
    AudioDeviceInfo mic{microphone, QStringLiteral("USB Microphone"), QStringLiteral("usb-mic")};
    AudioDeviceInfo feed{driver.microphoneFeed, QStringLiteral("OmbriAI Mic Feed"), VirtualAudioDriver::microphoneFeedUID};
    AudioDeviceBridge bridge{hardware, QStringLiteral("microphone bypass")};

    void TearDown() override { bridge.stop(QStringLiteral("test_end")); }
};

} // namespace

TEST_F(BridgeFixture, PassesMicrophoneAudioIntoTheVirtualMicrophone) {
    bridge.start(mic, feed);
    EXPECT_TRUE(hardware.isRunning(microphone, AudioScope::input));
    EXPECT_TRUE(hardware.isRunning(driver.microphoneFeed, AudioScope::output));
    const QByteArray cycle = test::cycleBytes(bridgeStereo48k, 480, 9);
    ASSERT_EQ(hardware.pumpInput(microphone, cycle), 1);
    // The formats are equal, so the audio has to arrive byte for byte, not just within a
    // tolerance.
    EXPECT_EQ(hardware.pumpOutputInterleaved(driver.microphoneFeed, 480), cycle);
    // The driver's loopback: what went into the feed is what "OmbriAI Mic" records.
    EXPECT_EQ(hardware.takeLoopback(driver.microphone), cycle);
    // Nothing more queued: the next cycle is silence.
    EXPECT_EQ(hardware.pumpOutputInterleaved(driver.microphoneFeed, 480), QByteArray(480 * 8, 0));
}

TEST_F(BridgeFixture, FailureAtAnyStartStepLeavesNoCallbackBehind) {
    struct Case {
        Op operation;
        AudioDeviceID device;
        AudioStatus status;
        QString operationText;
    };
    const AudioStatus busy = fourCharCode("busy");
    // The cases follow the order in which a start works: formats, callbacks, then starting them,
    // the output ahead of the input for the callbacks. A status of 0 stands for a call that
    // reports success but delivers nothing usable; the bridge has to treat that as a failure too
    // and pass the 0 on in its error.
    const Case cases[] = {
        {Op::readFormat, driver.microphoneFeed, busy, QStringLiteral("read microphone bypass output format")},
        {Op::readFormat, microphone, busy, QStringLiteral("read microphone bypass input format")},
        {Op::readFormat, microphone, 0, QStringLiteral("read microphone bypass input format")}, // unusable answer
        {Op::createDeviceCallback, driver.microphoneFeed, busy, QStringLiteral("create microphone bypass output callback")},
        {Op::createDeviceCallback, driver.microphoneFeed, 0, QStringLiteral("create microphone bypass output callback")}, // no id
        {Op::createDeviceCallback, microphone, busy, QStringLiteral("create microphone bypass input callback")},
        {Op::startDeviceCallback, driver.microphoneFeed, busy, QStringLiteral("start microphone bypass output")},
        {Op::startDeviceCallback, microphone, -50, QStringLiteral("start microphone bypass input")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operationText.toStdString() + " status " + std::to_string(c.status));
        bridge.start(mic, feed); // a running route that the failed start replaces
        hardware.clearCalls();
        // Armed only after the first start has succeeded, so that the failure meets the replacing
        // start.
        hardware.failNext(c.operation, c.device, c.status);
        try {
            bridge.start(mic, feed);
            FAIL() << "expected a failure";
        } catch (const AudioPassThroughError& error) {
            EXPECT_EQ(error.kind(), AudioPassThroughErrorCase::audioDeviceOperationFailed);
            EXPECT_EQ(error.operation().toStdString(), c.operationText.toStdString());
            EXPECT_EQ(error.status(), c.status);
            // For the last case the message begins "Unable to start microphone bypass input. " and
            // ends " status: -50.", with the varying middle part left unchecked.
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("Unable to ") + c.operationText + QStringLiteral(". ")));
            EXPECT_TRUE(error.message().endsWith(QStringLiteral(" status: %1.").arg(c.status))) << error.message().toStdString();
        }
        EXPECT_FALSE(bridge.isRunning());
        // Zero covers both routes: the one that was running before and the half-built one that
        // failed.
        EXPECT_EQ(hardware.ioProcCount(), 0);
        // Keeps an unused failure from reaching the next case, whose first start has to succeed.
        // That start also shows that the bridge can be used again after a failure.
        hardware.clearFailures();
    }
}

TEST_F(BridgeFixture, SourceThatCannotStartUndoesInOrder) {
    hardware.failNext(Op::startDeviceCallback, microphone, -50);
    EXPECT_THROW(bridge.start(mic, feed), AudioPassThroughError);
    std::vector<std::pair<Op, AudioDeviceID>> tail;
    for (const auto& call : hardware.calls()) {
        // Format reads change nothing on a device and need no undoing, so they are left out of the
        // comparison.
        if (call.operation != Op::readFormat) tail.emplace_back(call.operation, call.device);
    }
    // The output starts before the input. When the input then fails, only the output is stopped,
    // because the microphone never ran; both callbacks are destroyed, the input's first, in
    // reverse order of their creation.
    const std::vector<std::pair<Op, AudioDeviceID>> expected{
        {Op::createDeviceCallback, driver.microphoneFeed}, {Op::createDeviceCallback, microphone},   {Op::startDeviceCallback, driver.microphoneFeed},
        {Op::startDeviceCallback, microphone},            {Op::stopDeviceCallback, driver.microphoneFeed}, {Op::destroyDeviceCallback, microphone},
        {Op::destroyDeviceCallback, driver.microphoneFeed}};
    EXPECT_EQ(tail, expected);
}

TEST_F(BridgeFixture, RestartReplacesTheRouteAndLogsWhy) {
    DiagnosticsOn on;
    test::LogCapture log;
    bridge.start(mic, feed);
    EXPECT_TRUE(log.contains(QStringLiteral("event=bypass_bridge_configured bridge=\"microphone bypass\" input_path=hal_ioproc")));
    EXPECT_TRUE(log.contains(QStringLiteral("conversion_required=false")));
    bridge.start(mic, feed);
    // One input and one output callback. Four would mean that the replaced route was left in
    // place.
    EXPECT_EQ(hardware.ioProcCount(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("event=bypass_bridge_stopped bridge=\"microphone bypass\" reason=route_replacement")));
}

TEST_F(BridgeFixture, ConvertingRouteLogsConversionAndCarriesAudio) {
    DiagnosticsOn on;
    test::LogCapture log;
    const AudioDeviceID speaker = hardware.addDevice({QStringLiteral("Speakers"), QStringLiteral("spk"), AudioTransportKind::builtIn,
                                                      std::nullopt, bridgeMono44k});
    // A bridge of its own besides the fixture's, which is why the test stops it itself: TearDown
    // only stops the fixture's bridge.
    AudioDeviceBridge incoming(hardware, QStringLiteral("speaker bypass"));
    incoming.start({driver.speakerTap, QStringLiteral("OmbriAI Speaker Tap"), VirtualAudioDriver::speakerTapUID},
                   {speaker, QStringLiteral("Speakers"), QStringLiteral("spk")});
    EXPECT_TRUE(log.contains(QStringLiteral("input_rate=48000 output_rate=44100 input_channels=2 output_channels=1 conversion_required=true")));
    // Nothing pulls the speaker's output in this test, so the converted audio stays in the queue,
    // where the snapshot can count it.
    for (int i = 0; i < 10; ++i) hardware.pumpInput(driver.speakerTap, test::cycleBytes(bridgeStereo48k, 480, uint8_t(i)));
    EXPECT_GT(incoming.activeSession()->diagnosticSnapshot().queuedFrameCount, 0);
    incoming.stop(QStringLiteral("done"));
}

TEST_F(BridgeFixture, StopSkipsADeviceThatWentAway) {
    DiagnosticsOn on;
    test::LogCapture log;
    bridge.start(mic, feed);
    hardware.removeDevice(microphone);
    // Forgets the calls made by the start, so the loop below sees only those of the stop.
    hardware.clearCalls();
    bridge.stop(QStringLiteral("device_lost"));
    for (const auto& call : hardware.calls()) EXPECT_NE(call.device, microphone);
    EXPECT_TRUE(log.contains(QStringLiteral("input_device_present=false input_stop_status=not_attempted input_destroy_status=not_attempted")));
    // The device that is still there gets its full stop and destroy, whatever happened to the
    // other.
    EXPECT_TRUE(log.contains(QStringLiteral("output_device_present=true output_stop_status=0 output_destroy_status=0")));
    // The microphone's callback went with its device, as the stop made no call for it.
    EXPECT_EQ(hardware.ioProcCount(), 0);

    const int before = log.lines().size();
    bridge.stop(QStringLiteral("again")); // idle: nothing, not even a line
    EXPECT_EQ(log.lines().size(), before);
}

TEST_F(BridgeFixture, CaptureHandlerSeesEveryInputCycleFromInstallOn) {
    std::mutex mutex;
    std::vector<QByteArray> first, second;
    // Builds a handler that copies the bytes of each cycle into the given vector. The mutex is
    // needed because the handler may run on another thread while the test is reading the size
    // through count.
    auto recordInto = [&](std::vector<QByteArray>& into) {
        return [&mutex, &into](const PCMBuffer& b) {
            std::lock_guard lock(mutex);
            into.emplace_back(static_cast<const char*>(b.buffer(0).data), int(b.buffer(0).dataByteSize));
        };
    };
    const auto count = [&](std::vector<QByteArray>& v) {
        std::lock_guard lock(mutex);
        return v.size();
    };
    bridge.setCaptureHandler(recordInto(first)); // before the start: active from the first cycle
    bridge.start(mic, feed);
    hardware.pumpInput(microphone, test::cycleBytes(bridgeStereo48k, 480, 1));
    ASSERT_TRUE(test::waitUntil([&] { return count(first) == 1; }));
    bridge.setCaptureHandler(recordInto(second)); // while running: at once
    hardware.pumpInput(microphone, test::cycleBytes(bridgeStereo48k, 480, 2));
    ASSERT_TRUE(test::waitUntil([&] { return count(second) == 1; }));
    // The second cycle has already reached the new handler by now, so a count still at one shows
    // that the replaced handler did not receive it as well.
    EXPECT_EQ(count(first), 1u);
    EXPECT_EQ(second[0], test::cycleBytes(bridgeStereo48k, 480, 2));
    // The handler outlives the route: a new start keeps it.
    bridge.start(mic, feed);
    // Goes through the restarted route and makes the second entry for the same handler, which was
    // not installed again.
    hardware.pumpInput(microphone, test::cycleBytes(bridgeStereo48k, 480, 3));
    ASSERT_TRUE(test::waitUntil([&] { return count(second) == 2; }));
}

TEST_F(BridgeFixture, ACycleLongerThanAConversionBlockReachesTheOutputAndTheTap) {
    const AudioDeviceID speaker = hardware.addDevice({QStringLiteral("Speakers"), QStringLiteral("spk"), AudioTransportKind::builtIn,
                                                      std::nullopt, bridgeMono44k});
    std::atomic<int> captured{0};
    // Counts calls, not frames: the whole cycle should reach the tap as one buffer even though the
    // conversion has to split it.
    bridge.setCaptureHandler([&](const PCMBuffer&) { captured.fetch_add(1); });
    bridge.start(mic, {speaker, QStringLiteral("Speakers"), QStringLiteral("spk")});
    hardware.pumpInput(microphone, test::cycleBytes(bridgeStereo48k, 5000)); // above a conversion block's 4096 frames
    ASSERT_TRUE(test::waitUntil([&] { return captured.load() == 1; }));
    // 5000 frames at 48 kHz are 4594 at 44.1 kHz, less the little the resampler still holds.
    const auto queued = bridge.activeSession()->diagnosticSnapshot().queuedFrameCount;
    // The lower bound tells a complete conversion from a truncated one: a single block of 4096
    // frames would give only about 3763 at 44.1 kHz. Nothing pulls the output, so all that was
    // converted is still queued.
    EXPECT_GT(queued, 4400);
    EXPECT_LE(queued, 4594);
}

TEST(AudioDeviceObjectExistsTest, FollowsTheDeviceTable) {
    SimulatedAudioHardware hardware;
    const AudioDeviceID device = hardware.addDevice({QStringLiteral("X"), std::nullopt, AudioTransportKind::usb, bridgeStereo48k, std::nullopt});
    EXPECT_TRUE(audioDeviceObjectExists(hardware, device));
    hardware.removeDevice(device);
    EXPECT_FALSE(audioDeviceObjectExists(hardware, device));
}

// Where the hardware carries a route itself (a sound server's loopback), the bridge only listens
// to the source for the tap. A start that fails leaves neither the route nor a callback behind, a
// restart replaces the route, and a stop ends it, also when its destination went away.
TEST_F(BridgeFixture, ARouteTheHardwareCarriesLeavesNothingBehind) {
    // Has to come before the first start, which would otherwise build the route from two
    // callbacks.
    hardware.setHardwareRoutesAvailable(true);
    DiagnosticsOn on;
    std::atomic<int> tapped{0};
    bridge.setCaptureHandler([&](const PCMBuffer& b) { tapped.fetch_add(int(b.frameLength())); });
    // Source first, then destination. Comparing with the whole list also catches a second entry
    // left over from the replaced route.
    const std::vector<std::pair<AudioDeviceID, AudioDeviceID>> oneRoute{{microphone, driver.microphoneFeed}};

    bridge.start(mic, feed);
    bridge.start(mic, feed); // replaces the route
    EXPECT_TRUE(bridge.isCarriedByHardware());
    EXPECT_EQ(hardware.hardwareRoutes(), oneRoute);
    // Only the listener on the microphone; a route carried by the bridge itself has two callbacks.
    EXPECT_EQ(hardware.ioProcCount(), 1);
    EXPECT_FALSE(hardware.isRunning(driver.microphoneFeed, AudioScope::output));
    ASSERT_EQ(hardware.pumpInput(microphone, test::cycleBytes(bridgeStereo48k, 480, 4)), 1);
    EXPECT_TRUE(test::waitUntil([&] { return tapped.load() == 480; })) << "the tap hears the source";

    const AudioStatus busy = fourCharCode("busy");
    // The input callback is the only one on such a route, so its creation and its start are the
    // steps made to fail here. By then the hardware route may already exist, and it has to be
    // taken down again.
    const std::pair<Op, QString> failures[] = {{Op::createDeviceCallback, QStringLiteral("create microphone bypass input callback")},
                                               {Op::startDeviceCallback, QStringLiteral("start microphone bypass input")}};
    for (const auto& [operation, text] : failures) {
        SCOPED_TRACE(text.toStdString());
        hardware.failNext(operation, microphone, busy);
        try {
            // In the first round this replaces the running route, in the second it starts from the
            // idle bridge that the first failure left.
            bridge.start(mic, feed);
            FAIL() << "expected a failure";
        } catch (const AudioPassThroughError& error) {
            EXPECT_EQ(error.operation(), text);
            EXPECT_EQ(error.status(), busy);
        }
        EXPECT_FALSE(bridge.isRunning());
        EXPECT_FALSE(bridge.isCarriedByHardware());
        EXPECT_EQ(hardware.ioProcCount(), 0);
        EXPECT_TRUE(hardware.hardwareRoutes().empty());
        hardware.clearFailures();
    }

    // Starts once more after the failures, so that the stop below has a route to end.
    bridge.start(mic, feed);
    test::LogCapture log;
    hardware.removeDevice(driver.microphoneFeed);
    bridge.stop(QStringLiteral("device_lost"));
    // Ending the route must not depend on its destination still being there.
    EXPECT_TRUE(hardware.hardwareRoutes().empty());
    EXPECT_EQ(hardware.ioProcCount(), 0);
    // Unlike a missing device on a callback route, where both steps are skipped, the destroy
    // status here is 0: there is no output callback to stop, but the route itself is still ended.
    EXPECT_TRUE(log.contains(QStringLiteral("output_device_present=false output_stop_status=not_attempted output_destroy_status=0")));
}
