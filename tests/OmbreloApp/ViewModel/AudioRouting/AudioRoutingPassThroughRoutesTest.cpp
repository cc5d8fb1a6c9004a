/*
 * Tests how pass-through routes are put together, switched while running and rolled back when a
 * start fails. Most tests use a fake control that logs start attempts and fails for chosen
 * devices; the last one repeats a rollback on the real service with simulated hardware. After a
 * switch they compare the route the object reports as active with what the control is running. The
 * two directions are switched separately, and each must leave the other alone.
 */
#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"
#include "OmbreloApp/ViewModel/AudioRouting/AudioRoutingPassThroughRoutes.h"
#include "OmbreloAudioBridge/AudioDevicePassThroughService.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Foundation/ManualClock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using Lifecycle = AudioRoutingPassThroughRoutes::Lifecycle;

namespace {

// Name and uid follow from the id, so two calls with the same id compare equal: device(5) is
// "device 5" with "uid-5".
AudioDeviceInfo device(AudioDeviceID id) { return {id, QStringLiteral("device %1").arg(id), QStringLiteral("uid-%1").arg(id)}; }

// Only the physical ends vary; the virtual devices are always 3 and 4. The speaker comes last in
// the route, so route(1, 2) holds the devices 1, 3, 4, 2.
PassThroughRoute route(AudioDeviceID microphone, AudioDeviceID speaker) { return {device(microphone), device(3), device(4), device(speaker)}; }

// A start logs the attempt, marks its direction as stopped, and then either throws or marks it as
// running.
struct FakeControl final : PassThroughControl {
    bool outgoingRunning = false, incomingRunning = false;
    std::vector<AudioDeviceID> failingDevices; // a start with one of these physical devices throws
    // Attempts, not successes: a start that throws is counted as well.
    std::vector<std::pair<AudioDeviceID, AudioDeviceID>> outgoingStarts, incomingStarts;

    bool isOutgoingRunning() const override { return outgoingRunning; }
    bool isIncomingRunning() const override { return incomingRunning; }
    void startOutgoing(const AudioDeviceInfo& microphone, const AudioDeviceInfo& feed) override {
        outgoingStarts.emplace_back(microphone.id, feed.id);
        // Cleared before the possible throw, so a failed start also ends the route that ran
        // before. A rollback therefore has to start the old route again and can't just keep it.
        outgoingRunning = false;
        if (std::find(failingDevices.begin(), failingDevices.end(), microphone.id) != failingDevices.end())
            throw std::runtime_error("device gone");
        outgoingRunning = true;
    }
    void startIncoming(const AudioDeviceInfo& tap, const AudioDeviceInfo& speaker) override {
        incomingStarts.emplace_back(tap.id, speaker.id);
        incomingRunning = false;
        // Incoming audio ends at the speaker, so that is the device checked here, where the
        // outgoing start checks the microphone.
        if (std::find(failingDevices.begin(), failingDevices.end(), speaker.id) != failingDevices.end())
            throw std::runtime_error("device gone");
        incomingRunning = true;
    }
};

// The state in which a switch is allowed. Each case of the refusal test differs from it in one
// field.
const Lifecycle kOriginalAudio{false, false, ConversationSessionMode::originalAudioWithTranscript};

} // namespace

TEST(AudioRoutingPassThroughRoutes, CurrentRouteNeedsAllFourDevices) {
    using Devices = AudioRoutingPassThroughRoutes::Devices;
    // The speaker is second here but last in the finished route, hence the expected order 1, 3, 4,
    // 2.
    const Devices all{device(1), device(2), device(3), device(4)};
    EXPECT_EQ(AudioRoutingPassThroughRoutes::currentPassThroughRoute(all), (PassThroughRoute{device(1), device(3), device(4), device(2)}));
    const struct {
        Devices devices;
        TranslationRoutingErrorCase expected;
    } cases[] = {
        {{std::nullopt, std::nullopt, std::nullopt, std::nullopt}, TranslationRoutingErrorCase::physicalMicrophoneUnavailable},
        {{device(1), std::nullopt, device(3), device(4)}, TranslationRoutingErrorCase::physicalSpeakerUnavailable},
        {{device(1), device(2), std::nullopt, device(4)}, TranslationRoutingErrorCase::virtualAudioDevicesUnavailable},
        {{device(1), device(2), device(3), std::nullopt}, TranslationRoutingErrorCase::virtualAudioDevicesUnavailable},
    };
    // The first case lacks all four devices and still expects the microphone error, which fixes
    // the order of the checks. Either missing virtual device gives the same error.
    for (const auto& c : cases) {
        const auto error = test::caught<TranslationRoutingError>([&] { AudioRoutingPassThroughRoutes::currentPassThroughRoute(c.devices); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.expected);
    }
}

// A conflict must be found before anything is touched: no start is attempted and no route becomes
// active.
TEST(AudioRoutingPassThroughRoutes, SwitchRefusedOutsideARunningOriginalAudioSession) {
    const Lifecycle cases[] = {{true, false, ConversationSessionMode::originalAudioWithTranscript},
                               {false, true, ConversationSessionMode::originalAudioWithTranscript},
                               {false, false, ConversationSessionMode::translatedVoice},
                               {false, false, std::nullopt}};
    for (const auto& lifecycle : cases) {
        FakeControl control;
        AudioRoutingPassThroughRoutes routes(control);
        const auto error = test::caught<TranslationRoutingError>([&] { routes.switchOutgoingPassThrough(route(1, 2), lifecycle); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), TranslationRoutingErrorCase::passThroughLifecycleConflict);
        EXPECT_TRUE(control.outgoingStarts.empty());
        EXPECT_FALSE(routes.activeOutgoingPassThroughRoute());
    }
}

// Live switch with rollback, for both directions: the new route, the same devices, a failed
// start with nothing before it, a failed start rolled back, and a rollback that fails too.
TEST(AudioRoutingPassThroughRoutes, LiveSwitchWithRollback) {
    // The values switched and kept share their assertions; only the expected number of starts
    // tells them apart.
    enum class Expect { switched, kept, failed, rolledBack, rollbackFailed };
    const struct {
        const char* name;
        bool hasPrevious;
        AudioDeviceID newDevice;
        std::vector<AudioDeviceID> failing;
        Expect expect;
        int starts; // after the first route was started
    } cases[] = {
        {"first start", false, 5, {}, Expect::switched, 1},
        {"new device", true, 5, {}, Expect::switched, 1},
        {"same devices", true, 1, {}, Expect::kept, 0},
        {"first start fails", false, 5, {5}, Expect::failed, 1},
        {"new device fails, old runs again", true, 5, {5}, Expect::rolledBack, 2},
        {"new device fails, old fails too", true, 5, {5, 1}, Expect::rollbackFailed, 2},
    };
    for (const bool outgoing : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (outgoing ? " (outgoing)" : " (incoming)"));
            FakeControl control;
            AudioRoutingPassThroughRoutes routes(control);
            // These three helpers hide the direction, so that one table serves both.
            auto doSwitch = [&](const PassThroughRoute& r) {
                if (outgoing)
                    routes.switchOutgoingPassThrough(r, kOriginalAudio);
                else
                    routes.switchIncomingPassThrough(r, kOriginalAudio);
            };
            auto active = [&] { return outgoing ? routes.activeOutgoingPassThroughRoute() : routes.activeIncomingPassThroughRoute(); };
            auto starts = [&] { return outgoing ? control.outgoingStarts.size() : control.incomingStarts.size(); };
            const PassThroughRoute previous = route(1, 1);
            // Runs before failingDevices is set, so the first route always starts, even in the
            // case where device 1 fails later.
            if (c.hasPrevious) doSwitch(previous);
            // Leaves the start of the previous route out of the count.
            const std::size_t before = starts();
            control.failingDevices = c.failing;
            // The same id is used for microphone and speaker, so the new device counts as changed,
            // and can fail, in either direction.
            const PassThroughRoute next = route(c.newDevice, c.newDevice);
            std::exception_ptr error;
            try {
                doSwitch(next);
            } catch (...) {
                error = std::current_exception();
            }
            // A rollback costs two starts: the attempt with device 5, then the old route with
            // device 1. The count is also two when that second start fails.
            EXPECT_EQ(starts() - before, std::size_t(c.starts));
            switch (c.expect) {
            case Expect::switched:
            case Expect::kept:
                EXPECT_FALSE(error);
                EXPECT_EQ(active(), next);
                break;
            // There was no earlier route to return to, so none may be reported as active.
            case Expect::failed:
                EXPECT_TRUE(error);
                EXPECT_FALSE(active());
                break;
            // The caller still gets the error although audio runs again, because the requested
            // device was not taken.
            case Expect::rolledBack:
                EXPECT_TRUE(error);
                EXPECT_EQ(active(), previous);
                EXPECT_TRUE(outgoing ? control.outgoingRunning : control.incomingRunning);
                break;
            // With both starts failed the error must be a PhysicalAudioDeviceSwitchError that
            // names the direction, so a caller can tell silence from a successful rollback.
            case Expect::rollbackFailed: {
                ASSERT_TRUE(error);
                try {
                    std::rethrow_exception(error);
                } catch (const PhysicalAudioDeviceSwitchError& e) {
                    EXPECT_EQ(e.kind(), outgoing ? PhysicalAudioDeviceSwitchErrorCase::microphoneRollbackFailed
                                                 : PhysicalAudioDeviceSwitchErrorCase::speakerRollbackFailed);
                } catch (...) {
                    ADD_FAILURE() << "not a switch error";
                }
                // Nothing runs any more, so the old route must not be reported as active.
                EXPECT_FALSE(active());
                EXPECT_FALSE(outgoing ? control.outgoingRunning : control.incomingRunning);
                break;
            }
            }
            // Neither switch touches the other direction.
            EXPECT_TRUE(outgoing ? control.incomingStarts.empty() : control.outgoingStarts.empty());
        }
    }
}

// The stored route is replaced even when no restart is needed, so later readers see current names.
TEST(AudioRoutingPassThroughRoutes, SameDevicesTakeTheNewNamesWithoutRestarting) {
    FakeControl control;
    AudioRoutingPassThroughRoutes routes(control);
    routes.switchOutgoingPassThrough(route(1, 2), kOriginalAudio);
    PassThroughRoute renamed = route(1, 9); // a new speaker does not concern the outgoing direction
    renamed.physicalMicrophone.name = QStringLiteral("Renamed Mic");
    routes.switchOutgoingPassThrough(renamed, kOriginalAudio);
    // Still the one start from the first switch; the renamed route caused none.
    EXPECT_EQ(control.outgoingStarts.size(), 1u);
    EXPECT_EQ(routes.activeOutgoingPassThroughRoute()->physicalMicrophone.name, QStringLiteral("Renamed Mic"));
    // The whole route is stored, including the speaker that this direction doesn't use.
    EXPECT_EQ(routes.activeOutgoingPassThroughRoute()->physicalSpeaker.id, 9u);

    // A direction the service no longer runs is started again even with the same devices.
    control.outgoingRunning = false;
    routes.switchOutgoingPassThrough(renamed, kOriginalAudio);
    // Equal devices alone don't avoid a start; the direction must also still be running.
    EXPECT_EQ(control.outgoingStarts.size(), 2u);
}

// The same switch over the real pass-through service on simulated hardware: a microphone that
// is gone fails the switch and the previous microphone runs again.
TEST(AudioRoutingPassThroughRoutes, RollsBackOnTheRealService) {
    const AudioStreamFormat stereo48k{48000, 2, AudioSampleFormat::float32, true};
    SimulatedAudioHardware hardware;
    const auto driver = hardware.installVirtualDriver(stereo48k);
    const AudioDeviceID deskID = hardware.addDevice({QStringLiteral("Desk Mic"), QStringLiteral("desk"), AudioTransportKind::usb, stereo48k, std::nullopt});
    const AudioDeviceID headsetID =
        hardware.addDevice({QStringLiteral("Headset"), QStringLiteral("headset"), AudioTransportKind::usb, stereo48k, std::nullopt});
    const AudioDeviceID speakerID =
        hardware.addDevice({QStringLiteral("Speaker"), QStringLiteral("spk"), AudioTransportKind::usb, std::nullopt, stereo48k});
    auto clock = std::make_shared<ManualClock>();
    AudioDevicePassThroughService service(hardware, clock);
    // Declared after the service and before the routes, so the routes are destroyed first and the
    // service last.
    auto control = makePassThroughControl(service);
    AudioRoutingPassThroughRoutes routes(*control);

    const AudioDeviceInfo feed{driver.microphoneFeed, QStringLiteral("OmbriAI Mic Feed"), VirtualAudioDriver::microphoneFeedUID};
    const AudioDeviceInfo tap{driver.speakerTap, QStringLiteral("OmbriAI Speaker Tap"), VirtualAudioDriver::speakerTapUID};
    const AudioDeviceInfo speaker{speakerID, QStringLiteral("Speaker"), QStringLiteral("spk")};
    // The two routes differ only in the microphone, so the switch concerns nothing else.
    const PassThroughRoute desk{{deskID, QStringLiteral("Desk Mic"), QStringLiteral("desk")}, feed, tap, speaker};
    const PassThroughRoute headset{{headsetID, QStringLiteral("Headset"), QStringLiteral("headset")}, feed, tap, speaker};

    routes.switchOutgoingPassThrough(desk, kOriginalAudio);
    ASSERT_TRUE(service.isOutgoingRunning());
    // Removed after its route was built: the route now names an id the hardware no longer has, and
    // the failure comes from the real start.
    hardware.removeDevice(headsetID);
    // Accepts any standard exception, as the test is about the state afterwards and not the kind
    // of error.
    EXPECT_THROW(routes.switchOutgoingPassThrough(headset, kOriginalAudio), std::exception);
    EXPECT_TRUE(service.isOutgoingRunning());
    // The active route must agree with the service: desk is running again, so desk is what is
    // reported.
    EXPECT_EQ(routes.activeOutgoingPassThroughRoute(), desk);
    // Ends the restored pass-through while the hardware and the routes still exist.
    service.stop(QStringLiteral("test_end"));
}
