#include "OmbreloAudioSupport/VirtualAudioAvailabilityFile.h"
#include "OmbreloAudioSupport/VirtualAudioDeviceManager.h"
#include "Platform/Audio/PulseAudioHardware.h"
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <numbers>
#include <thread>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// The loopbacks on the server that carry a route of ours (their arguments carry its mark).
int serverRoutesOn(const test::PulseAudioServer& server) {
    const auto modules = server.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    if (!modules) return -1;
    const QStringList lines = modules->split(QLatin1Char('\n'));
    return int(std::count_if(lines.begin(), lines.end(), [](const QString& line) { return line.contains(QStringLiteral("dev.ombrelo.route=")); }));
}

bool onPipeWire() { return test::PulseAudioServer::chosenKind() == QLatin1String("pipewire"); }

// What addPhysicalSpeaker makes (16-bit at 44.1 kHz): PipeWire keeps the rate but makes every
// null sink float.
AudioStreamFormat deskSpeakerFormat() { return {44100, 2, onPipeWire() ? AudioSampleFormat::float32 : AudioSampleFormat::int16, true}; }
// What a null sink gets when its module names no format: 16-bit at 44.1 kHz on PulseAudio, float
// at 48 kHz on PipeWire.
AudioStreamFormat serverDefaultFormat() {
    if (onPipeWire()) return {48000, 2, AudioSampleFormat::float32, true};
    return {44100, 2, AudioSampleFormat::int16, true};
}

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
        const auto result = server->virtualAudio(command);
        if (output) *output = result.value_or(QString());
        return result.has_value();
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
    EXPECT_EQ(*format.value, deskSpeakerFormat());
    EXPECT_EQ(hardware->streamFormat(speaker->id, AudioScope::input).status, AudioHardwareStatus::unknownProperty);
    EXPECT_EQ(hardware->translateUIDToDevice(QStringLiteral("desk_speaker"), kSoundServerObject), speaker->id);

    // Monitors and null sinks are software loopbacks: never physical.
    const auto all = manager->listAudioDevices();
    QStringList inputs, outputs;
    for (const auto& d : manager->physicalInputAudioDevices(all)) inputs << d.name;
    for (const auto& d : manager->physicalOutputAudioDevices(all)) outputs << d.name;
    EXPECT_EQ(inputs, QStringList{QStringLiteral("Desk Mic")});
    EXPECT_EQ(outputs, QStringList{QStringLiteral("Desk Speaker")});
}

// PulseAudio marks a null sink "abstract"; PipeWire gives it no class, only its node's factory.
// Either way the physical lists hold the same devices, and the driver's devices are virtual by
// their fixed names even when their descriptions are not the expected ones.
TEST_F(PulseAudioHardwareTest, DevicesMadeBySoftwareAreNeverPhysicalOnEitherServer) {
    ASSERT_TRUE(server->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=other_output"),
                               QStringLiteral("sink_properties='device.description=\"Other Output\"'")}));
    ASSERT_TRUE(server->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=ombriai_speaker"),
                               QStringLiteral("sink_properties='device.description=\"Renamed Speaker\"'")}));
    ASSERT_TRUE(runScript(QStringLiteral("up")));
    ASSERT_TRUE(test::waitUntil([&] {
        return named(QStringLiteral("Other Output")) && named(QStringLiteral("Renamed Speaker")) && named(QStringLiteral("OmbriAI Mic")) &&
               named(QStringLiteral("OmbriAI Speaker Tap"));
    }));
    for (const QString& name : {QStringLiteral("Other Output"), QStringLiteral("Renamed Speaker"), QStringLiteral("OmbriAI Mic"),
                                QStringLiteral("OmbriAI Mic Feed"), QStringLiteral("OmbriAI Speaker Tap")})
        EXPECT_EQ(hardware->transportKind(named(name)->id), AudioTransportKind::virtualDevice) << name.toStdString();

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

namespace {


// Plays a tone of exactly 100 frames a period (441 Hz at 44.1 kHz) into one device and records
// from another until half a second of the tone has come through, both through IO callbacks in the
// devices' own sample formats (16-bit or float); the callbacks only fill and copy.
//
// The recording's left channel is judged in windows of 512 frames, each on its own. A window holds
// the tone when its level is the tone's and it correlates near 1 a period on and near -1 half a
// period on (a stream at another rate, or garbled samples, never does). A busy machine may leave a
// stream without its cycle for a moment, which puts silence (or a jump) into the recording, as a
// user would hear it; a window across such a gap holds no clean tone, so the recording simply goes
// on until enough of it did. Whatever it held, no window may be louder than the tone.
struct ToneThrough {
    static constexpr double kToneRms = 8000 / std::numbers::sqrt2;
    static constexpr std::size_t kWindow = 512;
    static constexpr std::size_t kToneFramesWanted = 22050;
    struct Result {
        std::size_t windows = 0;
        std::size_t toneWindows = 0;
        double bestPeriodCorrelation = 0;
        double loudestWindowRms = 0;
        int recordCyclesAfterStop = 0;
    };

    static Result run(PulseAudioHardware& hardware, AudioDeviceID into, AudioDeviceID from) {
        Result result;
        std::atomic<std::uint64_t> framesPlayed{0};
        const auto floats = [&](AudioDeviceID device, AudioScope scope) {
            const auto format = hardware.streamFormat(device, scope);
            return format.ok() && format.value->sampleFormat == AudioSampleFormat::float32;
        };
        const bool playsFloat = floats(into, AudioScope::output);
        const bool recordsFloat = floats(from, AudioScope::input);
        auto play = hardware.createDeviceCallback(into, AudioScope::output, [&](AudioBufferList& list) {
            const std::uint32_t frames = list.buffers[0].dataByteSize / (playsFloat ? 8 : 4);
            std::uint64_t frame = framesPlayed;
            for (std::uint32_t i = 0; i < frames; ++i, ++frame) {
                const double value = 8000 * std::sin(2 * std::numbers::pi * double(frame % 100) / 100.0);
                if (playsFloat) {
                    auto* samples = static_cast<float*>(list.buffers[0].data);
                    samples[2 * i] = samples[2 * i + 1] = float(value / 32768.0);
                } else {
                    auto* samples = static_cast<std::int16_t*>(list.buffers[0].data);
                    samples[2 * i] = samples[2 * i + 1] = std::int16_t(std::lround(value));
                }
            }
            framesPlayed = frame;
        });
        // Room for everything the wait below may record, so the callback never allocates.
        const std::chrono::milliseconds limit = 30s;
        std::vector<std::int16_t> captured(std::size_t(48 * test::scaled(limit).count()) * 2);
        std::atomic<std::size_t> capturedSamples{0};
        std::atomic<int> recordCycles{0};
        auto record = hardware.createDeviceCallback(from, AudioScope::input, [&](AudioBufferList& list) {
            const std::size_t at = capturedSamples;
            const std::size_t n = std::min<std::size_t>(list.buffers[0].dataByteSize / (recordsFloat ? 4 : 2), captured.size() - at);
            if (recordsFloat) {
                const auto* samples = static_cast<const float*>(list.buffers[0].data);
                for (std::size_t k = 0; k < n; ++k)
                    captured[at + k] = std::int16_t(std::lround(std::clamp(samples[k] * 32768.0f, -32768.0f, 32767.0f)));
            } else {
                std::memcpy(captured.data() + at, list.buffers[0].data, n * 2);
            }
            capturedSamples = at + n;
            ++recordCycles;
        });
        EXPECT_TRUE(play.ok() && record.ok());
        if (!play.ok() || !record.ok()) return result;
        EXPECT_EQ(hardware.startDeviceCallback(from, *record.value), 0);
        EXPECT_EQ(hardware.startDeviceCallback(into, *play.value), 0);
        // Judges each window once it and the period after it are in.
        const auto judgeArrived = [&] {
            const std::size_t frames = capturedSamples / 2;
            for (std::size_t start = result.windows * kWindow; start + kWindow + 100 <= frames; start += kWindow) judge(captured, start, result);
            return result.toneWindows * kWindow >= kToneFramesWanted;
        };
        EXPECT_TRUE(test::waitUntil(judgeArrived, limit)) << "the tone came through in " << result.toneWindows << " of " << result.windows
                                                          << " windows; best period correlation " << result.bestPeriodCorrelation;
        EXPECT_EQ(hardware.stopDeviceCallback(into, *play.value), 0);
        EXPECT_EQ(hardware.stopDeviceCallback(from, *record.value), 0);
        const int cyclesAtStop = recordCycles;
        test::staysFalseFor([&] { return recordCycles != cyclesAtStop; }, 100ms); // a cycle after the stop would show
        result.recordCyclesAfterStop = recordCycles - cyclesAtStop;
        EXPECT_EQ(hardware.destroyDeviceCallback(from, *record.value), 0);
        EXPECT_EQ(hardware.destroyDeviceCallback(into, *play.value), 0);
        return result;
    }

    static void judge(const std::vector<std::int16_t>& captured, std::size_t start, Result& result) {
        double energy = 0, lagged = 0, halfLagged = 0, laggedEnergy = 0, halfLaggedEnergy = 0;
        for (std::size_t f = start; f < start + kWindow; ++f) {
            const double x = captured[2 * f], period = captured[2 * (f + 100)], half = captured[2 * (f + 50)];
            energy += x * x;
            lagged += x * period;
            laggedEnergy += period * period;
            halfLagged += x * half;
            halfLaggedEnergy += half * half;
        }
        const double rms = std::sqrt(energy / double(kWindow));
        result.loudestWindowRms = std::max(result.loudestWindowRms, rms);
        ++result.windows;
        if (energy == 0 || laggedEnergy == 0 || halfLaggedEnergy == 0) return;
        const double periodCorrelation = lagged / std::sqrt(energy * laggedEnergy);
        const double halfPeriodCorrelation = halfLagged / std::sqrt(energy * halfLaggedEnergy);
        result.bestPeriodCorrelation = std::max(result.bestPeriodCorrelation, periodCorrelation);
        if (periodCorrelation > 0.97 && halfPeriodCorrelation < -0.97 && rms > 0.8 * kToneRms && rms < 1.05 * kToneRms) ++result.toneWindows;
    }
};

// Half a second of the tone came through (run() waits for it), nothing louder ever did, and a
// stopped stream's callback never ran again.
void expectTone(const ToneThrough::Result& result) {
    EXPECT_GE(result.toneWindows * ToneThrough::kWindow, ToneThrough::kToneFramesWanted);
    EXPECT_LT(result.loudestWindowRms, 1.05 * ToneThrough::kToneRms);
    EXPECT_EQ(result.recordCyclesAfterStop, 0) << "a stopped callback ran";
}

} // namespace

TEST_F(PulseAudioHardwareTest, RecordStreamHearsWhatAPlaybackStreamPlays) {
    const auto speaker = *named(QStringLiteral("Desk Speaker"));
    const auto monitor = hardware->translateUIDToDevice(QStringLiteral("desk_speaker.monitor"), kSoundServerObject);
    ASSERT_TRUE(monitor);
    EXPECT_EQ(hardware->transportKind(*monitor), AudioTransportKind::virtualDevice);
    ASSERT_EQ(*hardware->streamFormat(*monitor, AudioScope::input).value, deskSpeakerFormat());
    expectTone(ToneThrough::run(*hardware, speaker.id, *monitor));
}

TEST_F(PulseAudioHardwareTest, VirtualDevicesLoopFeedToMicAndSpeakerToTap) {
    ASSERT_TRUE(runScript(QStringLiteral("up")));
    ASSERT_TRUE(test::waitUntil([&] { return manager->appOwnedVirtualAudioRouteSet().has_value(); }));
    const auto set = *manager->appOwnedVirtualAudioRouteSet();
    // The feed takes float samples, as the speech renderer writes them; its microphone follows it.
    const AudioStreamFormat serverDefault = serverDefaultFormat();
    AudioStreamFormat floatFeed = serverDefault;
    floatFeed.sampleFormat = AudioSampleFormat::float32;
    for (const auto& [device, scope, format] :
         {std::tuple{set.microphoneDevice(), AudioScope::output, floatFeed}, std::tuple{set.chatMicrophoneDevice(), AudioScope::input, floatFeed},
          std::tuple{set.chatSpeakerDevice(), AudioScope::output, serverDefault}, std::tuple{set.speakerDevice(), AudioScope::input, serverDefault}})
        ASSERT_EQ(*hardware->streamFormat(device.id, scope).value, format) << device.name.toStdString();

    // What we write into the feed, the calling application hears from "OmbriAI Mic".
    expectTone(ToneThrough::run(*hardware, set.microphoneDevice().id, set.chatMicrophoneDevice().id));
    // What the calling application plays into "OmbriAI Speaker", we capture from the tap.
    expectTone(ToneThrough::run(*hardware, set.chatSpeakerDevice().id, set.speakerDevice().id));
}

TEST_F(PulseAudioHardwareTest, ARemovedDeviceTakesItsCallbacks) {
    ASSERT_TRUE(server->addPhysicalSpeaker(QStringLiteral("dock"), QStringLiteral("Dock")));
    ASSERT_TRUE(test::waitUntil([&] { return named(QStringLiteral("Dock")).has_value(); }));
    const auto dock = *named(QStringLiteral("Dock"));
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    auto proc = hardware->createDeviceCallback(dock.id, AudioScope::output, [held](AudioBufferList& list) {
        for (auto& buffer : list.span()) std::memset(buffer.data, 0, buffer.dataByteSize);
    });
    held.reset();
    ASSERT_EQ(hardware->startDeviceCallback(dock.id, *proc.value), 0);
    const auto modules = server->pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    ASSERT_TRUE(modules);
    QString module;
    for (const QString& line : modules->split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("sink_name=dock "))) module = line.section(QLatin1Char('\t'), 0, 0);
    ASSERT_TRUE(server->pactl({QStringLiteral("unload-module"), module}));
    ASSERT_TRUE(test::waitUntil([&] { return !hardware->deviceExists(dock.id); }));
    EXPECT_TRUE(test::waitUntil([&] { return watch.expired(); })) << "the callback outlived its device";
    EXPECT_EQ(hardware->destroyDeviceCallback(dock.id, *proc.value), AudioHardwareStatus::badDevice);
}

TEST_F(PulseAudioHardwareTest, VirtualAudioScriptMakesTheDriversDevices) {
    EXPECT_FALSE(hardware->virtualDriverObject(VirtualAudioDriver::identifier));
    EXPECT_FALSE(manager->setAppOwnedVirtualAudioAvailable(true));

    ASSERT_TRUE(runScript(QStringLiteral("up")));
    ASSERT_TRUE(runScript(QStringLiteral("up"))); // again: nothing doubles
    ASSERT_TRUE(test::waitUntil([&] { return manager->appOwnedVirtualAudioRouteSet().has_value(); }));
    const auto set = *manager->appOwnedVirtualAudioRouteSet();
    EXPECT_EQ(set.userFacingName(), QStringLiteral("OmbriAI Mic + OmbriAI Speaker"));
    EXPECT_EQ(set.microphoneDevice().uid, QStringLiteral("dev.ombrelo.mic-feed"));
    EXPECT_EQ(set.speakerDevice().uid, QStringLiteral("dev.ombrelo.speaker-tap"));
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
    {
        // The script counts a flag rewritten within the last seconds; as the program's heartbeat
        // does, this keeps rewriting it however long the script takes to start on a busy machine.
        QTimer heartbeat;
        QObject::connect(&heartbeat, &QTimer::timeout, [&] { manager->setAppOwnedVirtualAudioAvailable(true); });
        heartbeat.start(500);
        EXPECT_TRUE(runScript(QStringLiteral("status"), &status));
    }
    EXPECT_TRUE(status.contains(QStringLiteral("served by OmbriAI: yes"))) << status.toStdString();
    ASSERT_TRUE(manager->setAppOwnedVirtualAudioAvailable(false));
    EXPECT_TRUE(runScript(QStringLiteral("status"), &status));
    EXPECT_TRUE(status.contains(QStringLiteral("served by OmbriAI: no"))) << status.toStdString();

    ASSERT_TRUE(runScript(QStringLiteral("down")));
    EXPECT_TRUE(test::waitUntil([&] { return !manager->appOwnedVirtualAudioRouteSet().has_value(); }));
    EXPECT_FALSE(hardware->virtualDriverObject(VirtualAudioDriver::identifier));
    EXPECT_FALSE(VirtualAudioAvailabilityFile::read().has_value());
    EXPECT_EQ(manager->listAudioDevices().size(), all.size() - 6); // four devices and two monitors
}

TEST_F(PulseAudioHardwareTest, ALostServerLeavesNoDevicesAndFailsCalls) {
    const auto speaker = *named(QStringLiteral("Desk Speaker"));
    std::atomic<int> deviceChanges{0};
    hardware->addListener(AudioHardwareProperty::devices, [&] { ++deviceChanges; });
    server.reset(); // stops the server
    EXPECT_TRUE(test::waitUntil([&] { return !hardware->isConnected(); }));
    EXPECT_TRUE(test::waitUntil([&] { return deviceChanges > 0; }));
    EXPECT_FALSE(hardware->deviceIDs().ok());
    EXPECT_FALSE(hardware->deviceExists(speaker.id));
    EXPECT_FALSE(manager->defaultOutputAudioDevice());
    EXPECT_NE(hardware->createDeviceCallback(speaker.id, AudioScope::output, [](AudioBufferList&) {}).status, 0);
}

TEST_F(PulseAudioHardwareTest, ARestartedServerIsFoundAgain) {
    std::atomic<int> deviceChanges{0};
    hardware->addListener(AudioHardwareProperty::devices, [&] { ++deviceChanges; });
    server->stop();
    ASSERT_TRUE(test::waitUntil([&] { return !hardware->isConnected(); }));
    ASSERT_TRUE(server->start()) << server->failure().toStdString();
    ASSERT_TRUE(server->addPhysicalSpeaker(QStringLiteral("desk_speaker"), QStringLiteral("Desk Speaker")));
    ASSERT_TRUE(test::waitUntil([&] { return hardware->isConnected() && named(QStringLiteral("Desk Speaker")).has_value(); }));
    // Listeners hear of a change after the table holds it: wait for the second announcement.
    EXPECT_TRUE(test::waitUntil([&] { return deviceChanges >= 2; })) << deviceChanges; // gone, then back
    // The new server's devices work.
    const auto speaker = *named(QStringLiteral("Desk Speaker"));
    auto proc = hardware->createDeviceCallback(speaker.id, AudioScope::output, [](AudioBufferList& list) {
        for (auto& buffer : list.span()) std::memset(buffer.data, 0, buffer.dataByteSize);
    });
    ASSERT_TRUE(proc.ok());
    EXPECT_EQ(hardware->startDeviceCallback(speaker.id, *proc.value), 0);
    EXPECT_EQ(hardware->destroyDeviceCallback(speaker.id, *proc.value), 0);
}

TEST(PulseAudioHardware, WithoutAServerNothingIsThere) {
    test::TemporaryRoots roots;
    PulseAudioHardware hardware(QStringLiteral("unix:") + roots.path() + QStringLiteral("/no-such-socket"), 2s);
    EXPECT_FALSE(hardware.isConnected());
    EXPECT_FALSE(hardware.deviceIDs().ok());
    EXPECT_FALSE(hardware.virtualDriverObject(VirtualAudioDriver::identifier));
}

// A stream without pre-buffering never reports that playback started; its first request for
// audio says it runs, and a start returns once that came (a route then starts its input).
TEST_F(PulseAudioHardwareTest, AnOutputStreamHasBeenAskedForAudioWhenItsStartReturns) {
    const auto speaker = *named(QStringLiteral("Desk Speaker"));
    std::atomic<int> requests{0};
    auto proc = hardware->createDeviceCallback(speaker.id, AudioScope::output, [&](AudioBufferList& list) {
        std::memset(list.buffers[0].data, 0, list.buffers[0].dataByteSize);
        ++requests;
    });
    ASSERT_TRUE(proc.ok());
    ASSERT_EQ(hardware->startDeviceCallback(speaker.id, *proc.value), 0);
    EXPECT_GT(requests.load(), 0);
    EXPECT_EQ(hardware->destroyDeviceCallback(speaker.id, *proc.value), 0);
}

// A playback callback's thread that wakes late leaves the server without audio: the hardware
// counts the server's underrun notice, so a dropout can be told from one the route's ring made,
// and the stream asks for a longer buffer, so the next wakeup as late is absorbed.
TEST_F(PulseAudioHardwareTest, ALateWakeupIsCountedAndGrowsThePlaybackBuffer) {
    const auto speaker = *named(QStringLiteral("Desk Speaker"));
    std::atomic<int> requests{0};
    std::atomic<bool> stall{false};
    auto proc = hardware->createDeviceCallback(speaker.id, AudioScope::output, [&](AudioBufferList& list) {
        std::memset(list.buffers[0].data, 0, list.buffers[0].dataByteSize);
        ++requests;
        if (stall.exchange(false)) std::this_thread::sleep_for(100ms); // the loop's thread wakes late
    });
    ASSERT_TRUE(proc.ok());
    ASSERT_EQ(hardware->startDeviceCallback(speaker.id, *proc.value), 0);
    // The length the stream starts with: a busy machine may grow it before the stall below.
    const auto length = hardware->playbackBufferLength(*proc.value);
    ASSERT_TRUE(length);
    const auto lengthNow = [&] { return hardware->playbackBufferLength(*proc.value).value_or(0us); };
    ASSERT_TRUE(test::waitUntil([&] { return requests.load() > 20; }, 10s));
    // An earlier underrun's growth comes back after a quiet while: wait for it, so that the growth
    // seen below is the stall's (on a machine too busy to stay quiet, the check is only weaker).
    (void)test::waitUntil([&] { return lengthNow() <= *length; }, 20s);
    const auto before = hardware->playbackShortfalls();
    stall = true;
    EXPECT_TRUE(test::waitUntil([&] { return hardware->playbackShortfalls().serverUnderruns > before.serverUnderruns; }, 10s));
    const auto after = hardware->playbackShortfalls();
    EXPECT_EQ(after.lateWrites > before.lateWrites, after.lateTime > before.lateTime);
    // Two periods of 10 ms to start with (as the server rounds them), 20 ms more at most.
    // PipeWire's PulseAudio service answers a longer length with the one it granted at the start
    // (a cycle of its graph or more): there the stream keeps that.
    if (!onPipeWire()) {
        EXPECT_TRUE(test::waitUntil([&] { return lengthNow() > *length; }, 10s)) << "still " << lengthNow().count() << " us";
    }
    EXPECT_GE(lengthNow(), *length);
    EXPECT_LE(lengthNow(), *length + 21ms);
    EXPECT_FALSE(hardware->playbackBufferLength(*proc.value + 100));
    EXPECT_EQ(hardware->destroyDeviceCallback(speaker.id, *proc.value), 0);
}

// A program that crashed leaves the routes the server carried for it, which would go on carrying
// the microphone after its session ended or was muted: a process of ours that is connected then,
// or connects later, unloads them; a route of a process that still runs is never touched.
TEST_F(PulseAudioHardwareTest, RoutesACrashedProcessLeftAreUnloadedAndLiveOnesKept) {
    const auto mic = hardware->translateUIDToDevice(QStringLiteral("desk_mic"), kSoundServerObject);
    const auto speaker = hardware->translateUIDToDevice(QStringLiteral("desk_speaker"), kSoundServerObject);
    ASSERT_TRUE(mic && speaker);
    for (const bool connectedAtTheCrash : {true, false}) {
        SCOPED_TRACE(connectedAtTheCrash ? "connected when it crashed" : "connecting after it crashed");
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(test::binaryPath(QStringLiteral("bin/audio-route-child")),
                    {server->serverAddress(), QStringLiteral("desk_mic"), QStringLiteral("desk_speaker")});
        QByteArray said;
        ASSERT_TRUE(test::waitUntil([&] {
            said += child.readAllStandardOutput();
            return said.contains("ready") || child.state() == QProcess::NotRunning;
        }));
        ASSERT_TRUE(said.contains("ready")) << "the child did not make its route";
        ASSERT_EQ(serverRoutesOn(*server), 1);

        // Our own route beside the child's, made and ended without touching it.
        const auto own = hardware->createHardwareRoute(*mic, *speaker);
        ASSERT_TRUE(own.ok());
        EXPECT_EQ(serverRoutesOn(*server), 2);
        EXPECT_EQ(hardware->destroyHardwareRoute(*own.value), AudioHardwareStatus::noError);
        EXPECT_EQ(serverRoutesOn(*server), 1);

        if (!connectedAtTheCrash) {
            manager.reset();
            hardware.reset();
        }
        ASSERT_EQ(::kill(pid_t(child.processId()), SIGKILL), 0);
        ASSERT_TRUE(child.waitForFinished(test::scaledMs(std::chrono::seconds(30))));
        if (!connectedAtTheCrash) {
            EXPECT_EQ(serverRoutesOn(*server), 1) << "the route outlives its process while nobody of ours is connected";
            hardware = std::make_shared<PulseAudioHardware>(server->serverAddress());
            manager = std::make_unique<VirtualAudioDeviceManager>(hardware);
        }
        EXPECT_TRUE(test::waitUntil([&] { return serverRoutesOn(*server) == 0; })) << "the crashed process's route stayed";
    }
}
