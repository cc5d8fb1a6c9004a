#pragma once

#include "OmbreloAudioSupport/AudioStreamFormat.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ombrelo {

// A property whose change a listener hears about.
enum class AudioHardwareProperty {
    devices,             // a device appeared or went away
    defaultInputDevice,  // the system default input changed
    defaultOutputDevice, // the system default output changed
};

using AudioHardwareListenerID = std::uint64_t;
using AudioDeviceCallbackID = std::uint64_t;
using AudioHardwareRouteID = std::uint64_t;

// A device callback, run once per IO cycle. For an input proc the list holds the captured
// audio (read only); for an output proc the callback fills every buffer completely (its
// contents on entry are undefined). Runs on the hardware's IO context, never twice at once for
// one proc; it must not allocate, log, throw or wait on a contended lock.
using AudioDeviceCallback = std::function<void(AudioBufferList& buffers)>;

template <typename T>
struct AudioResult {
    AudioStatus status = AudioHardwareStatus::noError;
    std::optional<T> value;
    bool ok() const noexcept { return status == AudioHardwareStatus::noError && value.has_value(); }
};

// The audio hardware layer: devices, their properties, listeners, the virtual driver's
// availability flag and device callbacks. One instance serves a process; every operation may
// be called from any thread (a listener too) except from inside an IO callback, and none throws.
class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    // --- devices and their properties ---
    // Every listed device, in the hardware's order. An empty list when the hardware cannot answer.
    virtual AudioResult<std::vector<AudioDeviceID>> deviceIDs() const = 0;
    virtual std::optional<QString> deviceName(AudioDeviceID device) const = 0;
    virtual std::optional<QString> deviceUID(AudioDeviceID device) const = 0;
    virtual std::optional<AudioTransportKind> transportKind(AudioDeviceID device) const = 0;
    // Number of streams in a direction; absent when the count cannot be read.
    virtual std::optional<std::uint32_t> streamCount(AudioDeviceID device, AudioScope scope) const = 0;
    // The device's stream format in a direction, with the status of the read.
    virtual AudioResult<AudioStreamFormat> streamFormat(AudioDeviceID device, AudioScope scope) const = 0;
    // The system default device of a direction; absent when there is none.
    virtual std::optional<AudioDeviceID> defaultDevice(AudioScope scope) const = 0;
    // The device with a persistent UID, translated by the system object or by the virtual
    // driver (which also knows its hidden devices). Absent when nothing matches.
    virtual std::optional<AudioDeviceID> translateUIDToDevice(const QString& uid, AudioDeviceID translator) const = 0;
    // Whether the object still exists (the teardown's probe before touching a device).
    virtual bool deviceExists(AudioDeviceID device) const = 0;

    // --- the virtual audio driver ---
    // The driver object for a bundle identifier; absent when that driver is not installed.
    virtual std::optional<AudioDeviceID> virtualDriverObject(const QString& driverIdentifier) const = 0;
    // Writes the driver's availability flag ("omra").
    virtual AudioStatus setVirtualAudioAvailable(AudioDeviceID driverObject, bool available) = 0;

    // --- listeners ---
    // The callback runs on a thread of the hardware layer, never inside an IO callback.
    virtual AudioHardwareListenerID addListener(AudioHardwareProperty property, std::function<void()> callback) = 0;
    // After it returns the callback is not running and never runs again.
    virtual void removeListener(AudioHardwareListenerID listener) = 0;

    // --- who uses a device ---
    // Whether another program uses the device now: records from an input device, or plays into
    // an output device. Absent when it cannot be read.
    virtual std::optional<bool> isRunningSomewhere(AudioDeviceID) const { return std::nullopt; }
    // Listens for changes of that state on one device (the callback runs as addListener's do);
    // 0 when the device cannot be watched. Removed with removeListener.
    virtual AudioHardwareListenerID addRunningStateListener(AudioDeviceID, std::function<void()>) { return 0; }

    // --- device callbacks ---
    // Installs a callback for one direction of a device; no IO happens until it is started.
    virtual AudioResult<AudioDeviceCallbackID> createDeviceCallback(AudioDeviceID device, AudioScope scope, AudioDeviceCallback proc) = 0;
    virtual AudioStatus startDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID proc) = 0;
    // After it returns the callback is not running and is not called again until a new start.
    virtual AudioStatus stopDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID proc) = 0;
    // Stops (when needed) and forgets the callback; the callable is released.
    virtual AudioStatus destroyDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID proc) = 0;

    // --- routes the hardware carries itself ---
    // Carries an input device's audio to an output device inside the hardware (a sound server's
    // own loopback, on its real-time threads), with no device callback on the path. Fails when
    // the hardware has no such route or refuses it; the caller then carries the audio itself.
    // Pure, so that a wrapper cannot silently refuse what the hardware it wraps would carry.
    virtual AudioResult<AudioHardwareRouteID> createHardwareRoute(AudioDeviceID input, AudioDeviceID output) = 0;
    // Ends the route; nothing of it remains, also when one of its devices went away.
    virtual AudioStatus destroyHardwareRoute(AudioHardwareRouteID route) = 0;
};

// The virtual driver the system routes through, as this system knows it on every backend.
namespace VirtualAudioDriver {
inline const QString identifier = QStringLiteral("dev.ombrelo.virtual-audio");
inline const QString microphoneFeedUID = QStringLiteral("dev.ombrelo.mic-feed");
inline const QString speakerTapUID = QStringLiteral("dev.ombrelo.speaker-tap");
} // namespace VirtualAudioDriver

} // namespace ombrelo
