/*
 * Checks how the device manager turns the raw device list of simulated hardware into sorted
 * physical devices, defaults and the app's own route set. Each test fills fresh hardware, asks the
 * manager, and compares ids or names. Faults are added per device through its readable flags, or
 * once through a queued failure of an operation. The manager answers such faults with a shorter
 * list, an empty result or false, never with an exception in these cases.
 */
#include "OmbreloAudioSupport/VirtualAudioDeviceManager.h"
#include "Platform/Audio/SimulatedAudioHardware.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using Device = SimulatedAudioHardware::Device;

namespace {

// One format serves both directions, since these tests depend on whether a side has a format and
// not on its details.
const AudioStreamFormat kFormat{48000, 2, AudioSampleFormat::float32, true};

// A direction that is not asked for keeps no format, which is how a device becomes input-only or
// output-only. The uid is derived from the name, so "Desk Mic" gets "uid:Desk Mic".
Device device(const char* name, bool input, bool output, AudioTransportKind transport = AudioTransportKind::builtIn) {
    Device d;
    d.name = QString::fromUtf8(name);
    d.uid = QStringLiteral("uid:") + d.name;
    d.transport = transport;
    if (input) d.inputFormat = kFormat;
    if (output) d.outputFormat = kFormat;
    return d;
}

// Keeps the order of the list, so a comparison of names checks the sorting as well as the
// selection.
QStringList names(const std::vector<AudioDeviceInfo>& devices) {
    QStringList result;
    for (const auto& d : devices) result << d.name;
    return result;
}

// The manager shares the hardware, so devices added after construction are seen by later calls.
// The hardware must stay declared first because the manager is initialized from it.
struct DeviceManagerFixture {
    std::shared_ptr<SimulatedAudioHardware> hardware = std::make_shared<SimulatedAudioHardware>();
    VirtualAudioDeviceManager manager{hardware};
};

} // namespace

TEST(VirtualAudioDeviceManager, PhysicalListsLeaveOutVirtualAggregateAndStreamlessDevices) {
    DeviceManagerFixture f;
    f.hardware->addDevice(device("Built-in Microphone", true, false));
    f.hardware->addDevice(device("aux input", true, false, AudioTransportKind::usb));
    // The usb transport alone would let this device through, so the name is what keeps it out.
    f.hardware->addDevice(device("Ombrenu Virtual Audio", true, true, AudioTransportKind::usb)); // virtual by name
    f.hardware->addDevice(device("Loopback", true, true, AudioTransportKind::virtualDevice));
    f.hardware->addDevice(device("Aggregate", true, true, AudioTransportKind::aggregate));
    f.hardware->addDevice(device("Auto Aggregate", true, true, AudioTransportKind::autoAggregate));
    f.hardware->addDevice(device("Speakers", false, true));
    // A transport that can't be read does not count as virtual: Dock still appears among the
    // physical inputs.
    auto unknownTransport = device("Dock", true, false);
    unknownTransport.transportReadable = false;
    f.hardware->addDevice(unknownTransport);
    // This device has both formats, but unreadable streams keep it out of both physical lists. It
    // still counts in the full list.
    auto noStreams = device("Broken", true, true);
    noStreams.streamsReadable = false;
    f.hardware->addDevice(noStreams);
    auto nameless = device("Nameless", true, true);
    nameless.nameReadable = false;
    f.hardware->addDevice(nameless);

    const auto all = f.manager.listAudioDevices();
    // Ten devices were added and one has no readable name, which leaves nine.
    EXPECT_EQ(all.size(), 9u); // the nameless device is never listed
    // The order ignores case: "aux input" comes before "Built-in Microphone", although a plain
    // comparison would put the capital first.
    EXPECT_EQ(names(f.manager.physicalInputAudioDevices(all)),
              (QStringList{QStringLiteral("aux input"), QStringLiteral("Built-in Microphone"), QStringLiteral("Dock")}));
    EXPECT_EQ(names(f.manager.physicalOutputAudioDevices(all)), QStringList{QStringLiteral("Speakers")});
}

// The two names are equal when case is ignored, so the sort must be stable. A case-sensitive
// tie-break would also keep "USB Mic" first, so the ids confirm the order in which they were
// added.
TEST(VirtualAudioDeviceManager, SameNamesKeepTheirListOrder) {
    DeviceManagerFixture f;
    const auto first = f.hardware->addDevice(device("USB Mic", true, false));
    const auto second = f.hardware->addDevice(device("usb mic", true, false));
    const auto sorted = f.manager.physicalInputAudioDevices(f.manager.listAudioDevices());
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted[0].id, first);
    EXPECT_EQ(sorted[1].id, second);
}

TEST(VirtualAudioDeviceManager, DefaultsNeedAReadableName) {
    DeviceManagerFixture f;
    const auto mic = f.hardware->addDevice(device("Desk Mic", true, false));
    // The default output exists and has an id, but without a name it is reported as no default at
    // all.
    auto unnamed = device("Speakers", false, true);
    unnamed.nameReadable = false;
    const auto out = f.hardware->addDevice(unnamed);
    // No default has been set yet, and the manager does not pick the only microphone in its place.
    EXPECT_FALSE(f.manager.defaultInputAudioDevice());
    f.hardware->setDefaultDevice(AudioScope::input, mic);
    f.hardware->setDefaultDevice(AudioScope::output, out);
    EXPECT_EQ(f.manager.defaultInputAudioDevice(), (AudioDeviceInfo{mic, QStringLiteral("Desk Mic"), QStringLiteral("uid:Desk Mic")}));
    EXPECT_FALSE(f.manager.defaultOutputAudioDevice());
}

// The ids returned by the driver tie each role to its device. The unrelated Desk Mic must not
// disturb the match.
TEST(VirtualAudioDeviceManager, RouteSetFromListedDevices) {
    DeviceManagerFixture f;
    f.hardware->addDevice(device("Desk Mic", true, false));
    const auto driver = f.hardware->installVirtualDriver();
    const auto set = f.manager.appOwnedVirtualAudioRouteSet();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->chatMicrophoneDevice().id, driver.microphone);
    EXPECT_EQ(set->chatSpeakerDevice().id, driver.speaker);
    EXPECT_EQ(set->microphoneDevice().id, driver.microphoneFeed);
    EXPECT_EQ(set->speakerDevice().id, driver.speakerTap);
    EXPECT_EQ(set->userFacingName(), QStringLiteral("OmbriAI Mic + OmbriAI Speaker"));
}

// With the feed and tap missing from the list, the manager has to find them through the driver.
// The tap's name is also unreadable, so its expected name can't come from the device and must be
// the fallback.
TEST(VirtualAudioDeviceManager, HiddenDevicesComeFromTheDriverWithFallbackNames) {
    DeviceManagerFixture f;
    const auto driver = f.hardware->installVirtualDriver(kFormat, /*hiddenDevicesListed=*/false);
    f.hardware->updateDevice(driver.speakerTap, [](Device& d) { d.nameReadable = false; });
    const auto set = f.manager.appOwnedVirtualAudioRouteSet();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->microphoneDevice(), (AudioDeviceInfo{driver.microphoneFeed, QStringLiteral("OmbriAI Mic Feed"),
                                                        QStringLiteral("dev.ombrelo.mic-feed")}));
    EXPECT_EQ(set->speakerDevice(), (AudioDeviceInfo{driver.speakerTap, QStringLiteral("OmbriAI Speaker Tap"),
                                                     QStringLiteral("dev.ombrelo.speaker-tap")}));
}

// A route set is all or nothing: removing the chat speaker alone leaves no partial set.
TEST(VirtualAudioDeviceManager, ThreeOfFourDevicesGiveNoRouteSet) {
    DeviceManagerFixture f;
    const auto driver = f.hardware->installVirtualDriver();
    f.hardware->removeDevice(driver.speaker);
    EXPECT_FALSE(f.manager.appOwnedVirtualAudioRouteSet());
    // Without a resolver, unlisted hidden devices are not looked up either.
    const std::vector<AudioDeviceInfo> onlyChat{{1, QStringLiteral("OmbriAI Mic"), std::nullopt},
                                                {2, QStringLiteral("OmbriAI Speaker"), std::nullopt}};
    // This overload works from the given list alone. Both chat devices are there, but the feed and
    // the tap are not, so the result is empty.
    EXPECT_FALSE(f.manager.appOwnedVirtualAudioRouteSet(onlyChat));
}

TEST(VirtualAudioDeviceManager, AvailabilityNeedsTheDriver) {
    DeviceManagerFixture f;
    EXPECT_FALSE(f.manager.setAppOwnedVirtualAudioAvailable(true));
    // Without the driver the call returns false before any write reaches the hardware.
    EXPECT_EQ(f.hardware->availabilityWriteCount(), 0);
    f.hardware->installVirtualDriver();
    EXPECT_TRUE(f.manager.setAppOwnedVirtualAudioAvailable(true));
    EXPECT_EQ(f.hardware->virtualAudioAvailable(), true);
    f.hardware->failNext(SimulatedAudioHardware::Operation::setAvailable, kUnknownAudioDevice, AudioHardwareStatus::unspecified);
    EXPECT_FALSE(f.manager.setAppOwnedVirtualAudioAvailable(false));
    // The failed write of false leaves the earlier true in place, so a false result does not mean
    // the flag was cleared.
    EXPECT_EQ(f.hardware->virtualAudioAvailable(), true);
}

// Desk Mic is present, so the empty list comes from the failed listing alone. Callers can't tell a
// failure from a machine without devices.
TEST(VirtualAudioDeviceManager, AnUnreadableDeviceListIsEmpty) {
    DeviceManagerFixture f;
    f.hardware->addDevice(device("Desk Mic", true, false));
    f.hardware->failNext(SimulatedAudioHardware::Operation::listDevices, kUnknownAudioDevice, AudioHardwareStatus::unspecified);
    EXPECT_TRUE(f.manager.listAudioDevices().empty());
}
