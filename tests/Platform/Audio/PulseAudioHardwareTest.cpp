#include "OmbreloAudioSupport/VirtualAudioAvailabilityFile.h"
#include "OmbreloAudioSupport/VirtualAudioDeviceManager.h"
#include "Platform/Audio/PulseAudioHardware.h"
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// A private server with a "physical" speaker and microphone, and a client connected to it.
class PulseAudioHardwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PulseAudioServer::isInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
        server = std::make_unique<test::PulseAudioServer>();
        ASSERT_TRUE(server->isRunning()) << server->failure().toStdString();
        ASSERT_TRUE(server->addPhysicalSpeaker(QStringLiteral("desk_speaker"), QStringLiteral("Desk Speaker")));
        ASSERT_TRUE(server->addPhysicalMicrophone(QStringLiteral("desk_mic"), QStringLiteral("Desk Mic")));
        hardware = std::make_shared<PulseAudioHardware>(server->serverAddress());
        ASSERT_TRUE(hardware->isConnected());
        manager = std::make_unique<VirtualAudioDeviceManager>(hardware);
    }

    std::optional<AudioDeviceInfo> named(const QString& name) const {
        for (const auto& device : manager->listAudioDevices())
            if (device.name == name) return device;
        return std::nullopt;
    }

    bool runScript(const QString& command, QString* output = nullptr) const {
        QProcess script;
        auto env = server->environment();
        env.insert(QStringLiteral("OMBRELO_RUNTIME_ROOT"), Paths::runtimeRoot());
        script.setProcessEnvironment(env);
        script.start(test::sourcePath(QStringLiteral("scripts/virtual-audio")), {command});
        const bool finished = script.waitForFinished(20000);
        if (output) *output = QString::fromUtf8(script.readAllStandardOutput());
        return finished && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
    }

    test::TemporaryRoots roots;
    std::unique_ptr<test::PulseAudioServer> server;
    std::shared_ptr<PulseAudioHardware> hardware;
    std::unique_ptr<VirtualAudioDeviceManager> manager;
};

} // namespace

TEST_F(PulseAudioHardwareTest, ListsSinksAndSourcesAsDevices) {
    const auto speaker = named(QStringLiteral("Desk Speaker"));
    ASSERT_TRUE(speaker);
    EXPECT_EQ(speaker->uid, QStringLiteral("desk_speaker"));
    EXPECT_EQ(hardware->transportKind(speaker->id), AudioTransportKind::usb);
    EXPECT_EQ(hardware->streamCount(speaker->id, AudioScope::output), 1u);
    EXPECT_EQ(hardware->streamCount(speaker->id, AudioScope::input), 0u);
    const auto format = hardware->streamFormat(speaker->id, AudioScope::output);
    ASSERT_TRUE(format.ok());
    EXPECT_EQ(*format.value, (AudioStreamFormat{44100, 2, AudioSampleFormat::int16, true}));
    EXPECT_EQ(hardware->streamFormat(speaker->id, AudioScope::input).status, AudioHardwareStatus::unknownProperty);
    EXPECT_EQ(hardware->translateUIDToDevice(QStringLiteral("desk_speaker"), kAudioObjectSystemObject), speaker->id);

    // Monitors and null sinks are software loopbacks: never physical.
    const auto all = manager->listAudioDevices();
    QStringList inputs, outputs;
    for (const auto& d : manager->physicalInputAudioDevices(all)) inputs << d.name;
    for (const auto& d : manager->physicalOutputAudioDevices(all)) outputs << d.name;
    EXPECT_EQ(inputs, QStringList{QStringLiteral("Desk Mic")});
    EXPECT_EQ(outputs, QStringList{QStringLiteral("Desk Speaker")});
}

TEST_F(PulseAudioHardwareTest, ListenersHearDevicesComeAndGoAndDefaultsChange) {
    std::atomic<int> deviceChanges{0}, defaultOutputChanges{0};
    hardware->addListener(AudioHardwareProperty::devices, [&] { ++deviceChanges; });
    const auto defaults = hardware->addListener(AudioHardwareProperty::defaultOutputDevice, [&] { ++defaultOutputChanges; });

    ASSERT_TRUE(server->addPhysicalSpeaker(QStringLiteral("usb_headset"), QStringLiteral("USB Headset"), QStringLiteral("float32le"), 48000, 1));
    ASSERT_TRUE(test::waitUntil([&] { return named(QStringLiteral("USB Headset")).has_value(); }));
    EXPECT_TRUE(test::waitUntil([&] { return deviceChanges > 0; }));
    const auto headset = *named(QStringLiteral("USB Headset"));
    EXPECT_EQ(*hardware->streamFormat(headset.id, AudioScope::output).value, (AudioStreamFormat{48000, 1, AudioSampleFormat::float32, true}));

    ASSERT_TRUE(server->pactl({QStringLiteral("set-default-sink"), QStringLiteral("usb_headset")}));
    EXPECT_TRUE(test::waitUntil([&] { return manager->defaultOutputAudioDevice() == headset; }));
    EXPECT_TRUE(test::waitUntil([&] { return defaultOutputChanges > 0; }));

    hardware->removeListener(defaults);
    const int before = deviceChanges;
    ASSERT_TRUE(server->pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}));
    EXPECT_TRUE(test::waitUntil([&] { return !hardware->deviceExists(headset.id); }));
    EXPECT_TRUE(test::waitUntil([&] { return deviceChanges > before; }));
}

TEST_F(PulseAudioHardwareTest, RecordStreamHearsWhatAPlaybackStreamPlays) {
    const auto speaker = *named(QStringLiteral("Desk Speaker"));
    const auto monitor = hardware->translateUIDToDevice(QStringLiteral("desk_speaker.monitor"), kAudioObjectSystemObject);
    ASSERT_TRUE(monitor);
    EXPECT_EQ(hardware->transportKind(*monitor), AudioTransportKind::virtualDevice);

    // A 441 Hz tone, stereo s16 at 44.1 kHz: exactly 100 samples per period.
    std::atomic<std::uint64_t> framesPlayed{0};
    auto play = hardware->createIOProc(speaker.id, AudioScope::output, [&](AudioBufferList& list) {
        auto* samples = static_cast<std::int16_t*>(list.buffers[0].data);
        const std::uint32_t frames = list.buffers[0].dataByteSize / 4;
        std::uint64_t frame = framesPlayed;
        for (std::uint32_t i = 0; i < frames; ++i, ++frame) {
            const auto value = std::int16_t(std::lround(8000 * std::sin(2 * std::numbers::pi * double(frame % 100) / 100.0)));
            samples[2 * i] = samples[2 * i + 1] = value;
        }
        framesPlayed = frame;
    });
    ASSERT_TRUE(play.ok());

    // Captured audio goes into a buffer made beforehand; the callback only copies.
    std::vector<std::int16_t> captured(44100 * 2);
    std::atomic<std::size_t> capturedSamples{0};
    std::atomic<int> recordCycles{0};
    auto record = hardware->createIOProc(*monitor, AudioScope::input, [&](AudioBufferList& list) {
        const std::size_t count = list.buffers[0].dataByteSize / 2;
        const std::size_t at = capturedSamples;
        const std::size_t n = std::min(count, captured.size() - at);
        std::memcpy(captured.data() + at, list.buffers[0].data, n * 2);
        capturedSamples = at + n;
        ++recordCycles;
    });
    ASSERT_TRUE(record.ok());
    ASSERT_EQ(hardware->startIOProc(*monitor, *record.value), 0);
    ASSERT_EQ(hardware->startIOProc(speaker.id, *play.value), 0);
    ASSERT_TRUE(test::waitUntil([&] { return capturedSamples == captured.size(); }, 20s));
    EXPECT_EQ(hardware->stopIOProc(speaker.id, *play.value), 0);
    EXPECT_EQ(hardware->stopIOProc(*monitor, *record.value), 0);
    const int cyclesAtStop = recordCycles;

    // Find the tone in the last half second (the start may hold silence): its level and its
    // period of 100 frames, by correlation rather than exact bytes.
    const std::size_t frames = captured.size() / 2;
    double energy = 0, lagged = 0, halfLagged = 0;
    for (std::size_t f = frames / 2; f + 100 < frames; ++f) {
        const double x = captured[2 * f];
        energy += x * x;
        lagged += x * captured[2 * (f + 100)];
        halfLagged += x * captured[2 * (f + 50)];
    }
    const double rms = std::sqrt(energy / double(frames / 2 - 100));
    EXPECT_NEAR(rms, 8000 / std::sqrt(2.0), 300);
    EXPECT_GT(lagged / energy, 0.95);
    EXPECT_LT(halfLagged / energy, -0.95);

    EXPECT_FALSE(test::waitUntil([&] { return recordCycles != cyclesAtStop; }, 100ms)) << "a stopped callback ran";
    EXPECT_EQ(hardware->destroyIOProc(*monitor, *record.value), 0);
    EXPECT_EQ(hardware->destroyIOProc(speaker.id, *play.value), 0);
}

TEST_F(PulseAudioHardwareTest, ARemovedDeviceTakesItsCallbacks) {
    ASSERT_TRUE(server->addPhysicalSpeaker(QStringLiteral("dock"), QStringLiteral("Dock")));
    ASSERT_TRUE(test::waitUntil([&] { return named(QStringLiteral("Dock")).has_value(); }));
    const auto dock = *named(QStringLiteral("Dock"));
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    auto proc = hardware->createIOProc(dock.id, AudioScope::output, [held](AudioBufferList& list) {
        for (auto& buffer : list.span()) std::memset(buffer.data, 0, buffer.dataByteSize);
    });
    held.reset();
    ASSERT_EQ(hardware->startIOProc(dock.id, *proc.value), 0);
    const auto modules = server->pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    ASSERT_TRUE(modules);
    QString module;
    for (const QString& line : modules->split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("sink_name=dock "))) module = line.section(QLatin1Char('\t'), 0, 0);
    ASSERT_TRUE(server->pactl({QStringLiteral("unload-module"), module}));
    ASSERT_TRUE(test::waitUntil([&] { return !hardware->deviceExists(dock.id); }));
    EXPECT_TRUE(test::waitUntil([&] { return watch.expired(); })) << "the callback outlived its device";
    EXPECT_EQ(hardware->destroyIOProc(dock.id, *proc.value), AudioHardwareStatus::badDevice);
}

TEST_F(PulseAudioHardwareTest, VirtualAudioScriptMakesTheDriversDevices) {
    EXPECT_FALSE(hardware->translateBundleIDToPlugIn(VirtualAudioDriver::bundleIdentifier));
    EXPECT_FALSE(manager->setAppOwnedVirtualAudioAvailable(true));

    ASSERT_TRUE(runScript(QStringLiteral("up")));
    ASSERT_TRUE(runScript(QStringLiteral("up"))); // again: nothing doubles
    ASSERT_TRUE(test::waitUntil([&] { return manager->appOwnedVirtualAudioRouteSet().has_value(); }));
    const auto set = *manager->appOwnedVirtualAudioRouteSet();
    EXPECT_EQ(set.userFacingName(), QStringLiteral("OmbriAI Mic + OmbriAI Speaker"));
    EXPECT_EQ(set.microphoneDevice().uid, QStringLiteral("dev.ombrenu.hal.mic.feed"));
    EXPECT_EQ(set.speakerDevice().uid, QStringLiteral("dev.ombrenu.hal.speaker.tap"));
    EXPECT_EQ(hardware->streamCount(set.microphoneDevice().id, AudioScope::output), 1u);
    EXPECT_EQ(hardware->streamCount(set.speakerDevice().id, AudioScope::input), 1u);
    const auto all = manager->listAudioDevices();
    EXPECT_EQ(manager->physicalInputAudioDevices(all).size(), 1u); // none of the driver's devices is physical
    EXPECT_EQ(manager->physicalOutputAudioDevices(all).size(), 1u);

    // The availability flag is the runtime file the script reads.
    QString status;
    EXPECT_TRUE(runScript(QStringLiteral("status"), &status));
    EXPECT_TRUE(status.contains(QStringLiteral("served by OmbriAI: no"))) << status.toStdString();
    ASSERT_TRUE(manager->setAppOwnedVirtualAudioAvailable(true));
    EXPECT_TRUE(VirtualAudioAvailabilityFile::read()->available);
    EXPECT_TRUE(runScript(QStringLiteral("status"), &status));
    EXPECT_TRUE(status.contains(QStringLiteral("served by OmbriAI: yes"))) << status.toStdString();
    ASSERT_TRUE(manager->setAppOwnedVirtualAudioAvailable(false));
    EXPECT_TRUE(runScript(QStringLiteral("status"), &status));
    EXPECT_TRUE(status.contains(QStringLiteral("served by OmbriAI: no"))) << status.toStdString();

    ASSERT_TRUE(runScript(QStringLiteral("down")));
    EXPECT_TRUE(test::waitUntil([&] { return !manager->appOwnedVirtualAudioRouteSet().has_value(); }));
    EXPECT_FALSE(hardware->translateBundleIDToPlugIn(VirtualAudioDriver::bundleIdentifier));
    EXPECT_FALSE(VirtualAudioAvailabilityFile::read().has_value());
    EXPECT_EQ(manager->listAudioDevices().size(), all.size() - 6); // four devices and two monitors
}
