/*
 * Checks how a physical audio device is settled from a device list, a stored UID, the previous
 * selection and the system default. A table drives validSelection through its order of precedence,
 * one test runs resolve over a whole snapshot, and the last turns a selection back into a device
 * or a routing error. The tests share the constant devices below and no other state.
 */
#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"
#include "OmbreloApp/AudioRouting/PhysicalAudioDeviceResolution.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;
namespace Resolution = PhysicalAudioDeviceResolution;

namespace {

// The name is built from the identifier, so device(10, ...) is called "device 10" and two devices
// with different identifiers differ in name as well, even when they share a UID.
AudioDeviceInfo device(AudioDeviceID id, std::optional<QString> uid) { return {id, QStringLiteral("device %1").arg(id), std::move(uid)}; }

const AudioDeviceInfo usbMic = device(10, QStringLiteral("usb-mic"));
const AudioDeviceInfo builtIn = device(11, QStringLiteral("built-in"));
const AudioDeviceInfo headset = device(12, QStringLiteral("headset"));
const AudioDeviceInfo noUID = device(13, std::nullopt);
const AudioDeviceInfo virtualMic = device(40, QStringLiteral("ombriai_mic")); // a default that is not physical

} // namespace

// The rows rank the candidates: a device with the stored UID, then the previous identifier if
// still listed, then a listed default, then the first device. Without a stored UID a listed
// default goes ahead of the previous selection: current 10 with builtIn as default gives an empty
// result although 10 is in the list.
TEST(PhysicalAudioDeviceResolution, SelectionRules) {
    const struct {
        const char* name;
        std::optional<AudioDeviceID> current;
        std::vector<AudioDeviceInfo> devices;
        std::optional<QString> storedUID;
        std::optional<AudioDeviceInfo> preferred;
        // Empty means either "follow the listed default" or, for an empty list, "nothing to pick".
        // Once a stored UID exists but its device is gone, the default comes back as a concrete
        // identifier instead: current 99 with {headset, builtIn} gives 11.
        std::optional<AudioDeviceID> expected;
    } cases[] = {
        {"no stored UID, default listed: follow the default", 10, {usbMic, builtIn}, std::nullopt, builtIn, std::nullopt},
        {"no stored UID, default not physical: previous selection", 10, {builtIn, usbMic}, std::nullopt, virtualMic, 10},
        {"no stored UID, default not physical, previous gone: first", 99, {builtIn, usbMic}, std::nullopt, virtualMic, 11},
        {"no stored UID, no default, no selection: first", std::nullopt, {headset, usbMic}, std::nullopt, std::nullopt, 12},
        {"stored UID back under a new identifier", 11, {builtIn, device(77, QStringLiteral("usb-mic"))}, QStringLiteral("usb-mic"), builtIn, 77},
        {"stored UID wins over the default and the selection", 12, {builtIn, headset, usbMic}, QStringLiteral("usb-mic"), builtIn, 10},
        {"stored UID compared exactly", std::nullopt, {device(5, QStringLiteral("USB-MIC")), builtIn}, QStringLiteral("usb-mic"), builtIn, 11},
        {"stored device gone: previous selection", 12, {builtIn, headset}, QStringLiteral("usb-mic"), builtIn, 12},
        {"stored device gone, previous gone: default", 99, {headset, builtIn}, QStringLiteral("usb-mic"), builtIn, 11},
        {"stored device gone, default not physical: first", 99, {noUID, headset}, QStringLiteral("usb-mic"), virtualMic, 13},
        {"first of two devices with the stored UID", std::nullopt, {device(3, QStringLiteral("dup")), device(4, QStringLiteral("dup"))}, QStringLiteral("dup"), std::nullopt, 3},
        {"empty list with a stored UID", 10, {}, QStringLiteral("usb-mic"), usbMic, std::nullopt},
        {"empty list without a stored UID", 10, {}, std::nullopt, usbMic, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Resolution::validSelection(c.current, c.devices, c.storedUID, c.preferred), c.expected) << c.name;
}

// Each direction is settled with its own list and default. The stored usb-mic is among the inputs,
// so 10 is picked. For output no UID is stored and the default headset is listed, so the current
// 13 gives way to an empty selection although that device is still present.
TEST(PhysicalAudioDeviceResolution, ResolvesBothDirectionsFromOneSnapshot) {
    PhysicalAudioDeviceSnapshot snapshot{{usbMic, builtIn}, {headset, noUID}, builtIn, headset};
    const auto refreshed = Resolution::resolve(snapshot, std::nullopt, 13, QStringLiteral("usb-mic"), std::nullopt);
    EXPECT_EQ(refreshed.snapshot, snapshot);
    EXPECT_EQ(refreshed.selectedInputDeviceID, std::optional<AudioDeviceID>(10));
    EXPECT_EQ(refreshed.selectedOutputDeviceID, std::nullopt); // follows the listed default
}

TEST(PhysicalAudioDeviceResolution, DeviceForASelectionComesFromThePublishedList) {
    const std::vector<AudioDeviceInfo> published{usbMic, builtIn};
    EXPECT_EQ(Resolution::inputDevice(10, published, builtIn), usbMic);
    EXPECT_EQ(Resolution::inputDevice(std::nullopt, published, builtIn), builtIn);
    EXPECT_EQ(Resolution::outputDevice(std::nullopt, published, builtIn), builtIn);

    const struct {
        std::optional<AudioDeviceID> selection;
        std::vector<AudioDeviceInfo> published;
        std::optional<AudioDeviceInfo> systemDefault;
    } unavailable[] = {
        {std::nullopt, {}, std::nullopt},          // empty list, no default
        {std::nullopt, published, std::nullopt},   // nothing to look for
        {std::nullopt, published, virtualMic},     // the default is not among the published devices
        {99, published, builtIn},                  // the selection is gone; no fallback to the default
    };
    // Input and output must fail on the same rows and differ only in the error kind, which tells
    // the user's microphone from the speaker.
    for (const auto& c : unavailable) {
        const auto microphone = test::caught<TranslationRoutingError>([&] { Resolution::inputDevice(c.selection, c.published, c.systemDefault); });
        ASSERT_TRUE(microphone);
        EXPECT_EQ(microphone->kind(), TranslationRoutingErrorCase::physicalMicrophoneUnavailable);
        const auto speaker = test::caught<TranslationRoutingError>([&] { Resolution::outputDevice(c.selection, c.published, c.systemDefault); });
        ASSERT_TRUE(speaker);
        EXPECT_EQ(speaker->kind(), TranslationRoutingErrorCase::physicalSpeakerUnavailable);
    }
}
