#pragma once

#include <QString>
#include <optional>

namespace ombrelo {

// What the background helper runs while the application does not: the devices the user chose
// explicitly (absent: the system default) and the outgoing mute.
struct BackgroundIdleAudioConfiguration {
    std::optional<QString> physicalInputDeviceUID;
    std::optional<QString> physicalOutputDeviceUID;
    bool outgoingMuted = false;

    friend bool operator==(const BackgroundIdleAudioConfiguration&, const BackgroundIdleAudioConfiguration&) = default;
};

} // namespace ombrelo
