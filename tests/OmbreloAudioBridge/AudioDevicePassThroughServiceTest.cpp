/*
 * Drives the pass-through service against simulated hardware and a hand-advanced clock: bytes
 * pumped in at one end of a route must come out at the other unchanged, while the captured log
 * shows what the service reported. The outgoing route runs from the microphone to the virtual
 * feed, the incoming one from the virtual tap to the speaker. Speech handlers and the diagnostics
 * sampler work asynchronously, so the tests poll for their effects with waitUntil, and time passes
 * for the sampler through advances of the clock.
 */
#include "Platform/Foundation/ManualClock.h"
#include "OmbreloAudioBridge/AudioDevicePassThroughService.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloAudioSupport/AudioPassThroughError.h"
#include "Platform/Audio/SimulatedAudioHardware.h"

#include "AudioTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

const AudioStreamFormat passThroughStereo48k{48000, 2, AudioSampleFormat::float32, true};

// Members are built in the order written and destroyed in reverse, so the hardware, its devices
// and the clock exist before the service that uses them and outlive it. Keep the service last.
struct ServiceFixture : ::testing::Test {
    // The members, the service included, are already constructed when this body runs, so the
    // override governs what the service does afterwards, not its construction.
    explicit ServiceFixture(bool diagnostics = true) { PlaybackDiagnostics::setOverrideForTesting(diagnostics); }
    // The order matters: stop first, so that the sampler is cancelled, then move the clock to wake
    // it, and lift the override once it is gone, so that the setting does not change under a live
    // sampler.
    ~ServiceFixture() override {
        service.stop(QStringLiteral("test_end"));
        // A cancelled sampler ends at its next wake-up.
        clock->advance(1s);
        test::waitUntil([&] { return !service.isDiagnosticsSamplerAlive(); });
        PlaybackDiagnostics::setOverrideForTesting(std::nullopt);
    }

    test::LogCapture log;
    SimulatedAudioHardware hardware;
    SimulatedAudioHardware::VirtualDriver driver = hardware.installVirtualDriver(passThroughStereo48k);
    AudioDeviceID micID = hardware.addDevice({QStringLiteral("Mic"), QStringLiteral("mic"), AudioTransportKind::usb, passThroughStereo48k, std::nullopt});
    AudioDeviceID speakerID =
        hardware.addDevice({QStringLiteral("Speaker"), QStringLiteral("spk"), AudioTransportKind::usb, std::nullopt, passThroughStereo48k});
    AudioDeviceInfo mic{micID, QStringLiteral("Mic"), QStringLiteral("mic")};
    AudioDeviceInfo speaker{speakerID, QStringLiteral("Speaker"), QStringLiteral("spk")};
    AudioDeviceInfo feed{driver.microphoneFeed, QStringLiteral("OmbriAI Mic Feed"), VirtualAudioDriver::microphoneFeedUID};
    AudioDeviceInfo tap{driver.speakerTap, QStringLiteral("OmbriAI Speaker Tap"), VirtualAudioDriver::speakerTapUID};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    AudioDevicePassThroughService service{hardware, clock};

    // Counts lines, not occurrences: a line holding the fragment twice still adds one. It serves
    // where a message must appear an exact number of times, which contains() cannot show.
    int countLines(const QString& fragment) const {
        int n = 0;
        for (const auto& line : log.lines()) n += line.contains(fragment) ? 1 : 0;
        return n;
    }
};

struct QuietServiceFixture : ServiceFixture {
    QuietServiceFixture() : ServiceFixture(false) {}
};

} // namespace

TEST_F(ServiceFixture, BothRoutesCarryAudioAndTheirHandlersGetTheirOwnSide) {
    std::atomic<int> outgoing{0}, incoming{0};
    service.setSpeechCaptureHandlers([&](const PCMBuffer&) { outgoing.fetch_add(1); }, [&](const PCMBuffer&) { incoming.fetch_add(1); });
    EXPECT_TRUE(log.contains(QStringLiteral("event=bypass_speech_capture_handlers outgoing_enabled=true incoming_enabled=true")));
    service.startOutgoing(mic, feed);
    service.startIncoming(tap, speaker);
    EXPECT_TRUE(service.isOutgoingRunning());
    EXPECT_TRUE(service.isIncomingRunning());
    EXPECT_TRUE(log.contains(QStringLiteral("event=bypass_outgoing_start_complete reason=none input_device_id=%1 output_device_id=%2")
                                 .arg(micID)
                                 .arg(driver.microphoneFeed)));

    // 480 frames of 8 bytes make 3840 bytes that count up from the seed and wrap at 256. The two
    // directions use different seeds, 1 and 77, so a route carrying the other side's audio would
    // fail the comparison.
    const QByteArray voice = test::cycleBytes(passThroughStereo48k, 480, 1);
    hardware.pumpInput(micID, voice);
    EXPECT_EQ(hardware.pumpOutputInterleaved(driver.microphoneFeed, 480), voice);
    const QByteArray partner = test::cycleBytes(passThroughStereo48k, 480, 77);
    hardware.playInto(driver.speaker, partner); // the calling application plays into "OmbriAI Speaker"
    hardware.pumpLoopbackInput(driver.speakerTap, 480);
    EXPECT_EQ(hardware.pumpOutputInterleaved(speakerID, 480), partner);
    // The handlers may run later than the pump calls, so their counts are waited for; one cycle
    // each way must give exactly one call each.
    ASSERT_TRUE(test::waitUntil([&] { return outgoing.load() == 1 && incoming.load() == 1; }));

    service.clearSpeechCaptureHandlers(); // the pass-through goes on; no buffer reaches a handler
    hardware.pumpInput(micID, voice);
    EXPECT_EQ(hardware.pumpOutputInterleaved(driver.microphoneFeed, 480), voice);
    // An outgoing count still at 1 could also mean a delivery that is merely late; no pending
    // frames shows that the cycle was not queued at all.
    EXPECT_EQ(service.microphoneBridge().activeSession()->captureTap().pendingFrameCount(), 0);
    EXPECT_EQ(outgoing.load(), 1);
}

TEST_F(ServiceFixture, FailedIncomingStartLeavesTheOutgoingRouteAndSampler) {
    service.startOutgoing(mic, feed);
    ASSERT_TRUE(service.hasDiagnosticsSampler());
    // Armed for the speaker once the outgoing route is up, so the failure strikes the incoming
    // start alone.
    hardware.failNext(SimulatedAudioHardware::Operation::createDeviceCallback, speakerID, -50);
    try {
        service.startIncoming(tap, speaker);
        FAIL() << "expected a failure";
    } catch (const AudioPassThroughError& error) {
        EXPECT_EQ(error.operation(), QStringLiteral("create speaker bypass output callback"));
    }
    EXPECT_FALSE(service.isIncomingRunning());
    EXPECT_TRUE(service.isOutgoingRunning());
    EXPECT_TRUE(service.hasDiagnosticsSampler());
    // The fragment ends at "error=", which leaves the wording of the error itself open.
    EXPECT_TRUE(log.contains(QStringLiteral("event=bypass_incoming_start_failed input_device_id=%1 output_device_id=%2 error=")
                                 .arg(driver.speakerTap)
                                 .arg(speakerID)));
}

TEST_F(ServiceFixture, StopsLogOnlyWhatRan) {
    // Stopping a route that is not running writes no line, whereas the overall stop logs its
    // reason even when idle, with 0 for both device IDs.
    service.stopOutgoing(QStringLiteral("idle"));
    EXPECT_EQ(countLines(QStringLiteral("bypass_outgoing_stopped")), 0);
    service.stop(QStringLiteral("user_quit"));
    EXPECT_TRUE(log.contains(QStringLiteral("event=bypass_stopped reason=user_quit input_device_id=0 output_device_id=0")));
    service.startOutgoing(mic, feed);
    service.stopOutgoing(QStringLiteral("muted"));
    EXPECT_TRUE(log.contains(QStringLiteral("event=bypass_outgoing_stopped reason=muted")));
    EXPECT_FALSE(service.hasDiagnosticsSampler());
    // With its one route stopped, the service must leave no callback registered on the simulated
    // hardware.
    EXPECT_EQ(hardware.ioProcCount(), 0);
}

TEST_F(ServiceFixture, SamplerSnapshotsOneSecondAfterStartThenEveryFifteenAndReportsASilentMicrophone) {
    service.startOutgoing(mic, feed);
    const QString snapshot = QStringLiteral("event=bypass_flow_snapshot phase=");
    clock->advance(999ms);
    // Runs whatever is queued for this thread's event loop, so that a snapshot logged too early
    // that way would show up in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(countLines(snapshot), 0);
    clock->advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return countLines(snapshot + QStringLiteral("startup")) == 1; }));
    EXPECT_EQ(countLines(QStringLiteral("event=bypass_flow_stalled direction=outgoing stage=physical_input phase=startup")), 1);

    hardware.pumpInput(micID, test::cycleBytes(passThroughStereo48k, 480));
    // The sampler must be asleep again before the clock jumps. Otherwise it could begin its wait
    // after the jump, with a deadline 15 s further on, and the periodic snapshot would not come.
    ASSERT_TRUE(test::waitUntil([&] { return clock->sleeperCount() == 1; }));
    clock->advance(15s);
    ASSERT_TRUE(test::waitUntil([&] { return countLines(snapshot + QStringLiteral("periodic")) == 1; }));
    EXPECT_TRUE(log.contains(QStringLiteral("outgoing_running=true incoming_running=false outgoing_input_callbacks=1")));
    EXPECT_EQ(countLines(QStringLiteral("bypass_flow_stalled")), 1); // input has arrived since

    service.stopOutgoing(QStringLiteral("done"));
    EXPECT_FALSE(service.hasDiagnosticsSampler());
    // The cancelled sampler wakes at this advance and ends without another snapshot, so the total
    // stays at 2: one startup, one periodic.
    clock->advance(15s);
    ASSERT_TRUE(test::waitUntil([&] { return !service.isDiagnosticsSamplerAlive(); }));
    EXPECT_EQ(countLines(snapshot), 2);
}

TEST_F(QuietServiceFixture, WithTheSwitchOffNothingIsLoggedAndNoSamplerRuns) {
    service.setSpeechCaptureHandlers([](const PCMBuffer&) {}, {});
    service.startOutgoing(mic, feed);
    EXPECT_FALSE(service.hasDiagnosticsSampler());
    const QByteArray voice = test::cycleBytes(passThroughStereo48k, 480, 5);
    hardware.pumpInput(micID, voice);
    EXPECT_EQ(hardware.pumpOutputInterleaved(driver.microphoneFeed, 480), voice);
    service.stop(QStringLiteral("done"));
    // The whole log is checked, so the lines that setting handlers, starting and stopping write in
    // the other tests must all be absent here, though the audio still went through.
    EXPECT_TRUE(log.lines().isEmpty());
}
