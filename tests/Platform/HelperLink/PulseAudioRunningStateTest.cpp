/*
 * Starts a PulseAudio server for the test, adds the virtual devices and checks when the hardware
 * layer reports them as running. Real recorder and player processes use the devices while the test
 * polls the state, and a listener counts the microphone's changes. The test then reads the tap
 * itself, which must leave the speaker idle until a player opens it. The idle state is checked
 * before each program starts, since the later waits prove a change only from there.
 */
#include "Platform/Audio/PulseAudioHardware.h"
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <atomic>
#include <gtest/gtest.h>

using namespace ombrelo;

// A chat-side virtual device runs while another program uses it: a recorder on "OmbriAI Mic",
// a player into "OmbriAI Speaker". Our own reader of the speaker's tap does not count, or the
// helper's incoming route would keep itself going.
TEST(PulseAudioRunningState, ProgramsUsingTheVirtualDevicesMakeThemRun) {
    if (!test::PulseAudioServer::isInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
    test::TemporaryRoots roots;
    test::PulseAudioServer server;
    ASSERT_TRUE(server.isRunning()) << server.failure().toStdString();
    ASSERT_TRUE(server.virtualAudio(QStringLiteral("up")));
    PulseAudioHardware hardware(server.serverAddress());
    ASSERT_TRUE(hardware.isConnected());
    const auto microphone = hardware.translateUIDToDevice(QStringLiteral("ombriai_mic"), kSoundServerObject);
    const auto speaker = hardware.translateUIDToDevice(QStringLiteral("ombriai_speaker"), kSoundServerObject);
    const auto tap = hardware.translateUIDToDevice(QStringLiteral("dev.ombrelo.speaker-tap"), kSoundServerObject);
    ASSERT_TRUE(microphone && speaker && tap);
    // The result is an optional, so a device without any known state would fail here as well.
    EXPECT_EQ(hardware.isRunningSomewhere(*microphone), false);
    EXPECT_EQ(hardware.isRunningSomewhere(*speaker), false);
    // An unknown device has to give no value at all, rather than claim to be idle.
    EXPECT_FALSE(hardware.isRunningSomewhere(999999).has_value());

    std::atomic<int> microphoneChanges{0};
    const auto listener = hardware.addRunningStateListener(*microphone, [&] { ++microphoneChanges; });
    ASSERT_NE(listener, 0u);
    QProcess recorder;
    // The environment leads the recorder to the test's server instead of the desktop's own.
    recorder.setProcessEnvironment(server.environment());
    recorder.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("ombriai_mic"), QStringLiteral("/dev/null")});
    ASSERT_TRUE(test::waitUntil([&] { return hardware.isRunningSomewhere(*microphone) == true; }));
    EXPECT_TRUE(test::waitUntil([&] { return microphoneChanges >= 1; }));
    recorder.kill();
    recorder.waitForFinished();
    ASSERT_TRUE(test::waitUntil([&] { return hardware.isRunningSomewhere(*microphone) == false; }));
    EXPECT_TRUE(test::waitUntil([&] { return microphoneChanges >= 2; }));
    hardware.removeListener(listener);

    // Reading the tap ourselves leaves the speaker idle; a program playing into it does not.
    const auto proc = hardware.createDeviceCallback(*tap, AudioScope::input, [](AudioBufferList&) {});
    ASSERT_TRUE(proc.ok());
    ASSERT_EQ(hardware.startDeviceCallback(*tap, *proc.value), AudioHardwareStatus::noError);
    // These rounds let pending events arrive, so a wrong change to running has a chance to show
    // before the check.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(hardware.isRunningSomewhere(*speaker), false);
    QProcess player;
    player.setProcessEnvironment(server.environment());
    // /dev/zero never ends, so the player keeps running until it is killed.
    player.start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("-d"), QStringLiteral("ombriai_speaker"), QStringLiteral("/dev/zero")});
    EXPECT_TRUE(test::waitUntil([&] { return hardware.isRunningSomewhere(*speaker) == true; }));
    player.kill();
    player.waitForFinished();
    hardware.destroyDeviceCallback(*tap, *proc.value);
}
