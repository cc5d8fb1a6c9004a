/*
 * Chooses which physical microphone and speaker to use, then turns a choice back into a concrete
 * device. resolve runs validSelection once per direction, against that direction's list, stored
 * UID and default. inputDevice and outputDevice share deviceFor and differ in the errors they
 * throw. No state is kept between calls, so the result depends on the arguments alone.
 */
#include "OmbreloApp/AudioRouting/PhysicalAudioDeviceResolution.h"

#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"

#include <algorithm>

namespace ombrelo::PhysicalAudioDeviceResolution {
namespace {

// The pointer refers into the caller's vector, so it holds only while that vector stays alive and
// unchanged. An absent id gives null, which lets callers pass an optional default straight in.
const AudioDeviceInfo* withID(const std::vector<AudioDeviceInfo>& devices, std::optional<AudioDeviceID> id) {
    if (!id) return nullptr;
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const AudioDeviceInfo& d) { return d.id == *id; });
    return it == devices.end() ? nullptr : &*it;
}

std::optional<AudioDeviceID> firstDevice(const std::vector<AudioDeviceInfo>& devices) {
    if (devices.empty()) return std::nullopt;
    return devices.front().id;
}

std::optional<AudioDeviceInfo> deviceFor(std::optional<AudioDeviceID> selection, const std::vector<AudioDeviceInfo>& published,
                                         const std::optional<AudioDeviceInfo>& systemDefault) {
    // The default stands in only for an absent selection, not for one that has vanished: with
    // selection 7, default 3 and only 3 published, the result is empty and the caller throws.
    const std::optional<AudioDeviceID> id = selection ? selection : (systemDefault ? std::optional(systemDefault->id) : std::nullopt);
    if (const auto* device = withID(published, id)) return *device;
    return std::nullopt;
}

} // namespace

std::optional<AudioDeviceID> validSelection(std::optional<AudioDeviceID> current, const std::vector<AudioDeviceInfo>& devices,
                                            const std::optional<QString>& storedUID, const std::optional<AudioDeviceInfo>& preferred) {
    const std::optional<AudioDeviceID> preferredID = preferred ? std::optional(preferred->id) : std::nullopt;
    if (storedUID) {
        const auto remembered =
            std::find_if(devices.begin(), devices.end(), [&](const AudioDeviceInfo& d) { return d.uid && *d.uid == *storedUID; });
        if (remembered != devices.end()) return remembered->id;
        // In this branch the default is returned as an explicit id, not as an absent selection.
        if (withID(devices, current)) return current;
        if (withID(devices, preferredID)) return preferredID;
        return firstDevice(devices);
    }
    // A listed default outranks the current selection here: with current 5 and default 3 both
    // listed, the result is absent, neither 5 nor 3.
    if (withID(devices, preferredID)) return std::nullopt;
    if (withID(devices, current)) return current;
    return firstDevice(devices);
}

RefreshedPhysicalAudioDevices resolve(PhysicalAudioDeviceSnapshot snapshot, std::optional<AudioDeviceID> currentInput,
                                      std::optional<AudioDeviceID> currentOutput, const std::optional<QString>& storedInputUID,
                                      const std::optional<QString>& storedOutputUID) {
    RefreshedPhysicalAudioDevices refreshed;
    refreshed.selectedInputDeviceID = validSelection(currentInput, snapshot.inputDevices, storedInputUID, snapshot.defaultInputDevice);
    refreshed.selectedOutputDeviceID = validSelection(currentOutput, snapshot.outputDevices, storedOutputUID, snapshot.defaultOutputDevice);
    // Moved last, because both selections read the snapshot's lists and defaults.
    refreshed.snapshot = std::move(snapshot);
    return refreshed;
}

AudioDeviceInfo inputDevice(std::optional<AudioDeviceID> selection, const std::vector<AudioDeviceInfo>& published,
                            const std::optional<AudioDeviceInfo>& systemDefault) {
    if (auto device = deviceFor(selection, published, systemDefault)) return *device;
    // Nothing to select: the user has to connect one first.
    if (published.empty()) throw TranslationRoutingError::noPhysicalMicrophoneFound();
    // Devices exist, but the selected or default one is not among them.
    throw TranslationRoutingError::physicalMicrophoneUnavailable();
}

AudioDeviceInfo outputDevice(std::optional<AudioDeviceID> selection, const std::vector<AudioDeviceInfo>& published,
                             const std::optional<AudioDeviceInfo>& systemDefault) {
    if (auto device = deviceFor(selection, published, systemDefault)) return *device;
    if (published.empty()) throw TranslationRoutingError::noPhysicalSpeakerFound();
    throw TranslationRoutingError::physicalSpeakerUnavailable();
}

} // namespace ombrelo::PhysicalAudioDeviceResolution
