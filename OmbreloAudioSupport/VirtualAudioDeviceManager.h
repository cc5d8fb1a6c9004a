#pragma once

#include "OmbreloAudioSupport/AudioDeviceInfo.h"
#include "OmbreloAudioSupport/AudioHardware.h"

#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrelo {

// Which devices exist: physical microphones and speakers, the defaults, the virtual driver's
// four devices, and the driver's availability flag. Never throws or logs: a hardware failure
// is an empty list, an absent value or false, and the caller decides.
class VirtualAudioDeviceManager {
public:
    using HiddenDeviceResolver = std::function<std::optional<AudioDeviceInfo>(const QString& uid, const QString& fallbackName)>;

    VirtualAudioDeviceManager(std::shared_ptr<AudioHardware> hardware, QSet<QString> virtualMicrophoneNames,
                              QSet<QString> virtualSpeakerNames, QSet<QString> virtualMicrophoneOutputNames,
                              QSet<QString> virtualSpeakerInputNames);
    // With the application's four name sets, as every construction in the system uses.
    explicit VirtualAudioDeviceManager(std::shared_ptr<AudioHardware> hardware);

    static const QSet<QString>& appVirtualMicrophoneNames();
    static const QSet<QString>& appVirtualSpeakerNames();
    static const QSet<QString>& appVirtualMicrophoneOutputNames();
    static const QSet<QString>& appVirtualSpeakerInputNames();
    static const QSet<QString>& legacyVirtualDeviceNames();
    static const QSet<QString>& defaultVirtualDeviceNames();

    inline static const QString microphoneFeedFallbackName = QStringLiteral("OmbriAI Mic Feed");
    inline static const QString speakerTapFallbackName = QStringLiteral("OmbriAI Speaker Tap");

    std::vector<AudioDeviceInfo> listAudioDevices() const;
    std::vector<AudioDeviceInfo> physicalInputAudioDevices(const std::vector<AudioDeviceInfo>& devices) const;
    std::vector<AudioDeviceInfo> physicalOutputAudioDevices(const std::vector<AudioDeviceInfo>& devices) const;
    static bool isPhysicalAudioTransportType(AudioTransportKind kind);

    std::optional<AudioDeviceInfo> defaultInputAudioDevice() const;
    std::optional<AudioDeviceInfo> defaultOutputAudioDevice() const;

    std::optional<VirtualAudioRouteSet> appOwnedVirtualAudioRouteSet() const;
    std::optional<VirtualAudioRouteSet> appOwnedVirtualAudioRouteSet(const std::vector<AudioDeviceInfo>& devices,
                                                                     const HiddenDeviceResolver& hiddenDeviceResolver = {}) const;

    // Writes the driver's availability flag; true when the hardware accepted the write.
    bool setAppOwnedVirtualAudioAvailable(bool available) const;

    const std::shared_ptr<AudioHardware>& hardware() const noexcept { return m_hardware; }

private:
    std::vector<AudioDeviceInfo> physicalDevices(const std::vector<AudioDeviceInfo>& devices, AudioScope scope) const;
    std::optional<AudioDeviceInfo> defaultDevice(AudioScope scope) const;
    std::optional<AudioDeviceInfo> resolveHiddenDevice(const QString& uid, const QString& fallbackName) const;

    std::shared_ptr<AudioHardware> m_hardware;
    QSet<QString> m_virtualMicrophoneNames;
    QSet<QString> m_virtualSpeakerNames;
    QSet<QString> m_virtualMicrophoneOutputNames;
    QSet<QString> m_virtualSpeakerInputNames;
};

} // namespace ombrelo
