#pragma once

#include "OmbreloApp/Speech/AudioDeviceQueryService.h"
#include "OmbreloAudioSupport/AudioDeviceInfo.h"

#include <QString>
#include <optional>
#include <vector>

namespace ombrelo {

// A queried and resolved device set, not yet published.
struct RefreshedPhysicalAudioDevices {
    PhysicalAudioDeviceSnapshot snapshot;
    std::optional<AudioDeviceID> selectedInputDeviceID;
    std::optional<AudioDeviceID> selectedOutputDeviceID;

    friend bool operator==(const RefreshedPhysicalAudioDevices&, const RefreshedPhysicalAudioDevices&) = default;
};

// How a device query and the remembered UIDs become selections; an absent selection follows the
// system default. Pure: the callers query, publish and store.
namespace PhysicalAudioDeviceResolution {

// A remembered device wins by UID, even under a new identifier; then the current selection, then
// the default, then the first device. Without a remembered UID a listed default means "follow it".
std::optional<AudioDeviceID> validSelection(std::optional<AudioDeviceID> current, const std::vector<AudioDeviceInfo>& devices,
                                            const std::optional<QString>& storedUID, const std::optional<AudioDeviceInfo>& preferred);

RefreshedPhysicalAudioDevices resolve(PhysicalAudioDeviceSnapshot snapshot, std::optional<AudioDeviceID> currentInput,
                                      std::optional<AudioDeviceID> currentOutput, const std::optional<QString>& storedInputUID,
                                      const std::optional<QString>& storedOutputUID);

// The device of a selection among the published devices (the default when the selection is
// absent). Throw TranslationRoutingError physicalMicrophoneUnavailable / physicalSpeakerUnavailable.
AudioDeviceInfo inputDevice(std::optional<AudioDeviceID> selection, const std::vector<AudioDeviceInfo>& published,
                            const std::optional<AudioDeviceInfo>& systemDefault);
AudioDeviceInfo outputDevice(std::optional<AudioDeviceID> selection, const std::vector<AudioDeviceInfo>& published,
                             const std::optional<AudioDeviceInfo>& systemDefault);

} // namespace PhysicalAudioDeviceResolution

} // namespace ombrelo
