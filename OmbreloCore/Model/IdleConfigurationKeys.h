#pragma once

namespace ombrelo::IdleConfigurationKeys {

// The options the background audio helper uses while the application is closed. The application
// writes them to its standard defaults ("dev.ombrelo.app"), which the helper opens as a suite,
// and posts the notification after each write.
inline constexpr char physicalInputDeviceUIDKey[] = "Ombrelo.options.physicalInputDeviceUID";
inline constexpr char physicalOutputDeviceUIDKey[] = "Ombrelo.options.physicalOutputDeviceUID";
inline constexpr char outgoingMutedKey[] = "Ombrelo.options.isOutgoingMuted";
inline constexpr char idleConfigurationDidChangeNotification[] = "dev.ombrelo.audio-helper.idle-configuration-changed";

} // namespace ombrelo::IdleConfigurationKeys
