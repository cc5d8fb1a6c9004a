/*
 * Sorts the sound server's devices into physical ones a user can pick and the app's own virtual
 * ones, and switches the virtual driver's availability. Every answer is queried afresh from the
 * hardware object; the manager itself holds only that object and four sets of names. The physical
 * lists are filtered from a device list the caller passes in, normally from listAudioDevices().
 * The route set is put together from such a list by name, with a lookup by UID for the two devices
 * that may be hidden from it.
 */
#include "OmbreloAudioSupport/VirtualAudioDeviceManager.h"

#include "OmbreloCore/Foundation/Text.h"

#include <algorithm>

namespace ombrelo {

// The four sets steer only the route lookup. physicalDevices() goes by the fixed
// defaultVirtualDeviceNames(), so a custom name given here does not take a device out of the
// physical lists.
VirtualAudioDeviceManager::VirtualAudioDeviceManager(std::shared_ptr<AudioHardware> hardware, QSet<QString> virtualMicrophoneNames,
                                                     QSet<QString> virtualSpeakerNames, QSet<QString> virtualMicrophoneOutputNames,
                                                     QSet<QString> virtualSpeakerInputNames)
    : m_hardware(std::move(hardware)), m_virtualMicrophoneNames(std::move(virtualMicrophoneNames)),
      m_virtualSpeakerNames(std::move(virtualSpeakerNames)), m_virtualMicrophoneOutputNames(std::move(virtualMicrophoneOutputNames)),
      m_virtualSpeakerInputNames(std::move(virtualSpeakerInputNames)) {}

VirtualAudioDeviceManager::VirtualAudioDeviceManager(std::shared_ptr<AudioHardware> hardware)
    : VirtualAudioDeviceManager(std::move(hardware), appVirtualMicrophoneNames(), appVirtualSpeakerNames(),
                                appVirtualMicrophoneOutputNames(), appVirtualSpeakerInputNames()) {}

const QSet<QString>& VirtualAudioDeviceManager::appVirtualMicrophoneNames() {
    static const QSet<QString> names{QStringLiteral("OmbriAI Mic"), QStringLiteral("Ombrelo Mic")};
    return names;
}

const QSet<QString>& VirtualAudioDeviceManager::appVirtualSpeakerNames() {
    static const QSet<QString> names{QStringLiteral("OmbriAI Speaker"), QStringLiteral("Ombrelo Speaker")};
    return names;
}

const QSet<QString>& VirtualAudioDeviceManager::appVirtualMicrophoneOutputNames() {
    static const QSet<QString> names{QStringLiteral("OmbriAI Mic Feed"), QStringLiteral("Ombrelo Mic Feed")};
    return names;
}

const QSet<QString>& VirtualAudioDeviceManager::appVirtualSpeakerInputNames() {
    static const QSet<QString> names{QStringLiteral("OmbriAI Speaker Tap"), QStringLiteral("Ombrelo Speaker Tap")};
    return names;
}

// These names serve only to keep such devices out of the physical lists; the default sets for the
// route lookup do not contain them.
const QSet<QString>& VirtualAudioDeviceManager::legacyVirtualDeviceNames() {
    static const QSet<QString> names{QStringLiteral("Ombrenu Mic"), QStringLiteral("Ombrenu Speaker"), QStringLiteral("Ombrenu Mic Feed"),
                                     QStringLiteral("Ombrenu Speaker Tap"), QStringLiteral("Ombrenu Virtual Audio")};
    return names;
}

const QSet<QString>& VirtualAudioDeviceManager::defaultVirtualDeviceNames() {
    // The union is built once, on first use, from the functions above, so a name added to one of
    // them is also excluded from the physical lists.
    static const QSet<QString> names = appVirtualMicrophoneNames() + appVirtualSpeakerNames() + appVirtualMicrophoneOutputNames() +
                                       appVirtualSpeakerInputNames() + legacyVirtualDeviceNames();
    return names;
}

std::vector<AudioDeviceInfo> VirtualAudioDeviceManager::listAudioDevices() const {
    std::vector<AudioDeviceInfo> devices;
    const auto ids = m_hardware->deviceIDs();
    // A failed query gives the same empty list as a system without devices.
    if (!ids.ok()) return devices;
    for (AudioDeviceID id : *ids.value) {
        auto name = m_hardware->deviceName(id);
        if (!name) continue; // a device without a readable name is left out
        devices.push_back(AudioDeviceInfo{id, *name, m_hardware->deviceUID(id)});
    }
    return devices;
}

bool VirtualAudioDeviceManager::isPhysicalAudioTransportType(AudioTransportKind kind) {
    switch (kind) {
    case AudioTransportKind::autoAggregate:
    case AudioTransportKind::aggregate:
    case AudioTransportKind::virtualDevice: return false;
    // Any kind not named above counts as physical, so a new virtual kind has to be added to the
    // cases or its devices will be offered to the user.
    default: return true;
    }
}

std::vector<AudioDeviceInfo> VirtualAudioDeviceManager::physicalDevices(const std::vector<AudioDeviceInfo>& devices, AudioScope scope) const {
    std::vector<AudioDeviceInfo> result;
    for (const auto& device : devices) {
        if (defaultVirtualDeviceNames().contains(device.name)) continue;
        // An unreadable transport counts as unknown, which is physical.
        if (!isPhysicalAudioTransportType(m_hardware->transportKind(device.id).value_or(AudioTransportKind::unknown))) continue;
        const auto streams = m_hardware->streamCount(device.id, scope);
        // An unreadable stream count is treated like 0. A headset with one input and one output
        // stream passes for both scopes and so appears in both lists.
        if (!streams || *streams < 1) continue;
        result.push_back(device);
    }
    // Stable, so devices whose names compare equal, such as two identical USB interfaces, keep
    // their order from the passed list.
    std::stable_sort(result.begin(), result.end(), [](const AudioDeviceInfo& a, const AudioDeviceInfo& b) {
        return Text::localizedCaseInsensitiveCompare(a.name, b.name) < 0;
    });
    return result;
}

std::vector<AudioDeviceInfo> VirtualAudioDeviceManager::physicalInputAudioDevices(const std::vector<AudioDeviceInfo>& devices) const {
    return physicalDevices(devices, AudioScope::input);
}

std::vector<AudioDeviceInfo> VirtualAudioDeviceManager::physicalOutputAudioDevices(const std::vector<AudioDeviceInfo>& devices) const {
    return physicalDevices(devices, AudioScope::output);
}

// Applies no physical filter: when the system default is a virtual device, that device is
// returned.
std::optional<AudioDeviceInfo> VirtualAudioDeviceManager::defaultDevice(AudioScope scope) const {
    const auto id = m_hardware->defaultDevice(scope);
    if (!id || *id == kUnknownAudioDevice) return std::nullopt;
    const auto name = m_hardware->deviceName(*id);
    if (!name) return std::nullopt;
    return AudioDeviceInfo{*id, *name, m_hardware->deviceUID(*id)};
}

std::optional<AudioDeviceInfo> VirtualAudioDeviceManager::defaultInputAudioDevice() const { return defaultDevice(AudioScope::input); }

std::optional<AudioDeviceInfo> VirtualAudioDeviceManager::defaultOutputAudioDevice() const { return defaultDevice(AudioScope::output); }

std::optional<VirtualAudioRouteSet> VirtualAudioDeviceManager::appOwnedVirtualAudioRouteSet(const std::vector<AudioDeviceInfo>& devices,
                                                                                            const HiddenDeviceResolver& resolver) const {
    // Walks the devices, not the names: if two devices match a set, the one earlier in the list
    // wins.
    const auto first = [&](const QSet<QString>& names) -> std::optional<AudioDeviceInfo> {
        for (const auto& device : devices)
            if (names.contains(device.name)) return device;
        return std::nullopt;
    };
    auto microphone = first(m_virtualMicrophoneNames);
    auto speaker = first(m_virtualSpeakerNames);
    auto microphoneOutput = first(m_virtualMicrophoneOutputNames);
    // Only this device and the speaker input have a second way to be found; the microphone and
    // speaker must be in the list. An empty resolver limits the whole search to the list.
    if (!microphoneOutput && resolver) microphoneOutput = resolver(VirtualAudioDriver::microphoneFeedUID, microphoneFeedFallbackName);
    auto speakerInput = first(m_virtualSpeakerInputNames);
    if (!speakerInput && resolver) speakerInput = resolver(VirtualAudioDriver::speakerTapUID, speakerTapFallbackName);
    // All four or nothing: a partial set is never returned.
    if (!microphone || !speaker || !microphoneOutput || !speakerInput) return std::nullopt;
    return VirtualAudioRouteSet::separated(*microphone, *speaker, *microphoneOutput, *speakerInput);
}

std::optional<AudioDeviceInfo> VirtualAudioDeviceManager::resolveHiddenDevice(const QString& uid, const QString& fallbackName) const {
    std::optional<AudioDeviceID> id;
    if (const auto driverObject = m_hardware->virtualDriverObject(VirtualAudioDriver::identifier))
        id = m_hardware->translateUIDToDevice(uid, *driverObject);
    // Reached when the driver is absent, does not know the UID or answers with the unknown device;
    // the sound server is then asked for the same UID.
    if (!id || *id == kUnknownAudioDevice) id = m_hardware->translateUIDToDevice(uid, kSoundServerObject);
    if (!id || *id == kUnknownAudioDevice) return std::nullopt;
    // Unlike in listAudioDevices(), an unreadable name does not drop the device, since it was
    // identified by its UID; the fallback name stands in.
    return AudioDeviceInfo{*id, m_hardware->deviceName(*id).value_or(fallbackName), uid};
}

std::optional<VirtualAudioRouteSet> VirtualAudioDeviceManager::appOwnedVirtualAudioRouteSet() const {
    // Capturing this is fine because the resolver is called only during this call and not kept.
    return appOwnedVirtualAudioRouteSet(listAudioDevices(), [this](const QString& uid, const QString& fallbackName) {
        return resolveHiddenDevice(uid, fallbackName);
    });
}

// False means either that the driver was not found, in which case nothing is written, or that the
// write failed. The heartbeat's start() begins no timer on false.
bool VirtualAudioDeviceManager::setAppOwnedVirtualAudioAvailable(bool available) const {
    const auto driverObject = m_hardware->virtualDriverObject(VirtualAudioDriver::identifier);
    if (!driverObject || *driverObject == kUnknownAudioDevice) return false;
    return m_hardware->setVirtualAudioAvailable(*driverObject, available) == AudioHardwareStatus::noError;
}

} // namespace ombrelo
