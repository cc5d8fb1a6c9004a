/*
 * Checks the simulated audio hardware, which needs neither a sound server nor real devices. A test
 * adds devices, registers callbacks on the ids it gets back, and then drives audio by hand: each
 * pump call runs the started callbacks and returns either how many cycles ran or the bytes they
 * rendered. Callbacks go through create, start, stop and destroy, with status 0 for success. Every
 * test builds its own hardware object, so nothing carries over between them.
 */
#include "Platform/Audio/SimulatedAudioHardware.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

using namespace ombrelo;
using Op = SimulatedAudioHardware::Operation;

namespace {

// Two interleaved channels of 4-byte floats make 8 bytes a frame, which is where the factors of 8
// in the byte counts below come from.
const AudioStreamFormat kStereoFloat{48000, 2, AudioSampleFormat::float32, true};

// Has an input format and no output format, so its output scope reports no streams. The UID is
// built from the name, so two devices in one test need different names to have different UIDs.
SimulatedAudioHardware::Device microphone(const char* name = "Desk Mic") {
    SimulatedAudioHardware::Device device;
    device.name = QString::fromUtf8(name);
    device.uid = QStringLiteral("uid.") + device.name;
    device.inputFormat = kStereoFloat;
    return device;
}

SimulatedAudioHardware::Device speaker(const char* name = "Desk Speaker") {
    SimulatedAudioHardware::Device device;
    device.name = QString::fromUtf8(name);
    device.uid = QStringLiteral("uid.") + device.name;
    device.outputFormat = kStereoFloat;
    return device;
}

// A rising byte pattern, so lost or reordered data shows up in a comparison: bytes(16, 1) is 1 to
// 16. Values wrap after 256 bytes, as in the 800-byte case below.
QByteArray bytes(int count, char first) {
    QByteArray data(count, 0);
    for (int i = 0; i < count; ++i) data[i] = char(first + i);
    return data;
}

} // namespace

TEST(SimulatedAudioHardware, DeviceTableChangesFireTheirListeners) {
    SimulatedAudioHardware hardware;
    // Plain integers are enough because the listeners run inside the call that makes the change,
    // so the counts can be checked straight after it.
    int devices = 0, defaultInput = 0, defaultOutput = 0;
    hardware.addListener(AudioHardwareProperty::devices, [&] { ++devices; });
    hardware.addListener(AudioHardwareProperty::defaultInputDevice, [&] { ++defaultInput; });
    // The returned handle is kept because removeListener needs it.
    const auto output = hardware.addListener(AudioHardwareProperty::defaultOutputDevice, [&] { ++defaultOutput; });

    const AudioDeviceID mic = hardware.addDevice(microphone());
    EXPECT_EQ(devices, 1);
    hardware.setDefaultDevice(AudioScope::input, mic);
    EXPECT_EQ(defaultInput, 1);
    EXPECT_EQ(hardware.defaultDevice(AudioScope::input), mic);

    hardware.removeListener(output);
    hardware.setDefaultDevice(AudioScope::output, std::nullopt);
    EXPECT_EQ(defaultOutput, 0);

    // Unplugging the default input both lists the change and clears the default.
    hardware.removeDevice(mic);
    EXPECT_EQ(devices, 2);
    EXPECT_EQ(defaultInput, 2);
    EXPECT_FALSE(hardware.defaultDevice(AudioScope::input));
    EXPECT_FALSE(hardware.deviceExists(mic));
}

TEST(SimulatedAudioHardware, PropertiesAnswerPerScopeAndUnreadableOnesAreAbsent) {
    SimulatedAudioHardware hardware;
    auto device = microphone();
    // The device still has a UID string, but reading it must give nothing.
    device.uidReadable = false;
    device.transport = AudioTransportKind::usb;
    const AudioDeviceID mic = hardware.addDevice(device);

    EXPECT_EQ(hardware.deviceName(mic), QStringLiteral("Desk Mic"));
    EXPECT_FALSE(hardware.deviceUID(mic));
    EXPECT_EQ(hardware.transportKind(mic), AudioTransportKind::usb);
    EXPECT_EQ(hardware.streamCount(mic, AudioScope::input), 1u);
    EXPECT_EQ(hardware.streamCount(mic, AudioScope::output), 0u);
    EXPECT_TRUE(hardware.streamFormat(mic, AudioScope::input).ok());
    // A device that exists but lacks this scope answers unknownProperty, while an id that was not
    // handed out, 999 below, answers badDevice.
    EXPECT_EQ(hardware.streamFormat(mic, AudioScope::output).status, AudioHardwareStatus::unknownProperty);
    EXPECT_EQ(hardware.streamFormat(999, AudioScope::input).status, AudioHardwareStatus::badDevice);
}

TEST(SimulatedAudioHardware, PumpRunsStartedCallbacksOnly) {
    SimulatedAudioHardware hardware;
    const AudioDeviceID mic = hardware.addDevice(microphone());
    QByteArray received;
    auto proc = hardware.createDeviceCallback(mic, AudioScope::input, [&](AudioBufferList& list) {
        received.append(static_cast<const char*>(list.buffers[0].data), int(list.buffers[0].dataByteSize));
    });
    ASSERT_TRUE(proc.ok());
    // The return value counts the callbacks that ran: 0 before start, 1 while started and 0 again
    // after stop. The 16 bytes are two frames.
    EXPECT_EQ(hardware.pumpInput(mic, bytes(16, 1)), 0); // created, not started
    ASSERT_EQ(hardware.startDeviceCallback(mic, *proc.value), 0);
    EXPECT_EQ(hardware.pumpInput(mic, bytes(16, 1)), 1);
    EXPECT_EQ(received, bytes(16, 1));
    ASSERT_EQ(hardware.stopDeviceCallback(mic, *proc.value), 0);
    EXPECT_EQ(hardware.pumpInput(mic, bytes(16, 1)), 0);
    ASSERT_EQ(hardware.destroyDeviceCallback(mic, *proc.value), 0);
    EXPECT_EQ(hardware.ioProcCount(), 0);
}

TEST(SimulatedAudioHardware, LoopbackCarriesFeedToMicAndSpeakerToTap) {
    SimulatedAudioHardware hardware;
    const auto driver = hardware.installVirtualDriver();

    // What we render into the feed comes out of "OmbriAI Mic" for the calling application.
    auto feed = hardware.createDeviceCallback(driver.microphoneFeed, AudioScope::output, [](AudioBufferList& list) {
        for (auto& buffer : list.span()) std::memset(buffer.data, 0x11, buffer.dataByteSize);
    });
    ASSERT_TRUE(feed.ok());
    ASSERT_EQ(hardware.startDeviceCallback(driver.microphoneFeed, *feed.value), 0);
    const QByteArray rendered = hardware.pumpOutputInterleaved(driver.microphoneFeed, 64);
    // 64 frames of 8 bytes are 512 bytes, all set by the callback. The same bytes must then come
    // out on the microphone's side.
    EXPECT_EQ(rendered, QByteArray(64 * 8, 0x11));
    EXPECT_EQ(hardware.takeLoopback(driver.microphone), rendered);

    // What the calling application plays into "OmbriAI Speaker" reaches our tap callbacks.
    QByteArray tapped;
    auto tap = hardware.createDeviceCallback(driver.speakerTap, AudioScope::input, [&](AudioBufferList& list) {
        tapped.append(static_cast<const char*>(list.buffers[0].data), int(list.buffers[0].dataByteSize));
    });
    ASSERT_EQ(hardware.startDeviceCallback(driver.speakerTap, *tap.value), 0);
    hardware.playInto(driver.speaker, bytes(8 * 100, 3));
    // The cycles are 32, 32, 32 and 4 frames. The last one is short and not padded, since exactly
    // 800 bytes must have been tapped.
    EXPECT_EQ(hardware.pumpLoopbackInput(driver.speakerTap, 32), 4); // 100 frames in cycles of 32
    EXPECT_EQ(tapped, bytes(8 * 100, 3));
}

TEST(SimulatedAudioHardware, InjectedFailuresHitTheNamedStepOnce) {
    SimulatedAudioHardware hardware;
    const AudioDeviceID out = hardware.addDevice(speaker());
    // Each injected failure is tied to one operation on one device and used up by the first
    // matching call. This one gives status 0 with an empty value, a case that a caller checking
    // the status alone would miss.
    hardware.failNext(Op::createDeviceCallback, out, AudioHardwareStatus::noError); // "success" without an identifier
    hardware.failNext(Op::startDeviceCallback, out, -50);

    auto first = hardware.createDeviceCallback(out, AudioScope::output, [](AudioBufferList&) {});
    EXPECT_EQ(first.status, 0);
    EXPECT_FALSE(first.value);
    auto second = hardware.createDeviceCallback(out, AudioScope::output, [](AudioBufferList&) {});
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(hardware.startDeviceCallback(out, *second.value), -50);
    EXPECT_EQ(hardware.startDeviceCallback(out, *second.value), 0);

    const auto calls = hardware.calls();
    // The log holds two creates and two starts, failed calls included, so index 2 is the start
    // that returned -50. Adding the device and injecting failures are not logged.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].operation, Op::startDeviceCallback);
    EXPECT_EQ(calls[2].status, -50);
}

TEST(SimulatedAudioHardware, StopWaitsForACallbackThatIsRunning) {
    SimulatedAudioHardware hardware;
    const AudioDeviceID mic = hardware.addDevice(microphone());
    // The two promises fix the order: entered tells the test that the callback is running, and
    // proceed holds it there until the test lets go. The callback must run just once, as setting a
    // promise a second time throws.
    std::promise<void> entered;
    std::promise<void> proceed;
    auto proceedFuture = proceed.get_future().share();
    std::atomic<bool> finished{false};
    auto proc = hardware.createDeviceCallback(mic, AudioScope::input, [&](AudioBufferList&) {
        entered.set_value();
        proceedFuture.wait();
        finished = true;
    });
    hardware.startDeviceCallback(mic, *proc.value);
    // Pumping needs its own thread, because pumpInput does not return while the callback is
    // blocked.
    std::thread pump([&] { hardware.pumpInput(mic, bytes(8, 0)); });
    entered.get_future().wait();
    // launch::async forces a real thread; a deferred call would not start until get(), and
    // wait_for would not report a timeout.
    auto stopped = std::async(std::launch::async, [&] { return hardware.stopDeviceCallback(mic, *proc.value); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    proceed.set_value();
    EXPECT_EQ(stopped.get(), 0);
    // Read after stop has returned, so true here means stop waited for the callback to reach its
    // end.
    EXPECT_TRUE(finished);
    // Joined before the locals go out of scope: the thread uses the hardware and the promises, and
    // destroying a joinable std::thread ends the program.
    pump.join();
}

TEST(SimulatedAudioHardware, HiddenDevicesAreFoundOnlyThroughTheDriver) {
    SimulatedAudioHardware hardware;
    EXPECT_FALSE(hardware.virtualDriverObject(VirtualAudioDriver::identifier));
    const auto driver = hardware.installVirtualDriver(kStereoFloat, /*hiddenDevicesListed=*/false);
    const auto listed = hardware.deviceIDs();
    ASSERT_TRUE(listed.ok());
    // The driver has a microphone, a speaker, a feed and a tap, but only two of the four are
    // listed here.
    EXPECT_EQ(listed.value->size(), 2u);
    const auto driverObject = hardware.virtualDriverObject(VirtualAudioDriver::identifier);
    ASSERT_EQ(driverObject, driver.driverObject);
    EXPECT_EQ(hardware.translateUIDToDevice(VirtualAudioDriver::speakerTapUID, *driverObject), driver.speakerTap);
    // The same UID that the driver object resolves is unknown when asked of the sound server
    // object.
    EXPECT_FALSE(hardware.translateUIDToDevice(VirtualAudioDriver::speakerTapUID, kSoundServerObject));

    EXPECT_EQ(hardware.setVirtualAudioAvailable(*driverObject, true), 0);
    EXPECT_EQ(hardware.virtualAudioAvailable(), true);
    // A request on the wrong object must fail and also leave the earlier value in place, which the
    // next line checks.
    EXPECT_NE(hardware.setVirtualAudioAvailable(kSoundServerObject, false), 0);
    EXPECT_EQ(hardware.virtualAudioAvailable(), true);
}

TEST(SimulatedAudioHardware, PlanarFormatsPumpOneBufferPerChannel) {
    SimulatedAudioHardware hardware;
    SimulatedAudioHardware::Device device = speaker("Planar Out");
    device.outputFormat = AudioStreamFormat{44100, 2, AudioSampleFormat::int16, false};
    const AudioDeviceID out = hardware.addDevice(device);
    auto proc = hardware.createDeviceCallback(out, AudioScope::output, [](AudioBufferList& list) {
        // ASSERT_EQ returns from the callback only, not from the test, so the checks after the
        // pump still run.
        ASSERT_EQ(list.numberBuffers, 2u);
        for (std::uint32_t i = 0; i < list.numberBuffers; ++i) {
            EXPECT_EQ(list.buffers[i].numberChannels, 1u);
            // Channel 0 is filled with 1 and channel 1 with 2, so swapped or merged buffers would
            // be noticed. Ten frames of 2-byte samples give 20 bytes per channel.
            std::memset(list.buffers[i].data, int(i + 1), list.buffers[i].dataByteSize);
        }
    });
    ASSERT_EQ(hardware.startDeviceCallback(out, *proc.value), 0);
    const auto rendered = hardware.pumpOutput(out, 10);
    ASSERT_EQ(rendered.size(), 2u);
    EXPECT_EQ(rendered[0], QByteArray(20, 1));
    EXPECT_EQ(rendered[1], QByteArray(20, 2));
}
