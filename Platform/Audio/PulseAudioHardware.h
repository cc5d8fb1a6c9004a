#pragma once

#include "OmbreloAudioSupport/AudioHardware.h"

#include <chrono>
#include <memory>
#include <optional>

namespace ombrelo {

// The audio hardware over the PulseAudio client API (served by PulseAudio or PipeWire).
// Sinks are output devices and sources input devices (monitors included, as virtual devices);
// a device's UID is its sink or source name and its name is the description. Subscription
// events update a device table and fire listeners; IO callbacks are record and playback streams
// in the device's own sample format, run on the client's main-loop thread.
class PulseAudioHardware final : public AudioHardware {
public:
    // The virtual driver: present while the feed sink and the tap source exist on the server.
    static constexpr AudioDeviceID kVirtualDriverObject = 2;
    // The longest cycle handed to a callback; longer server requests are split.
    static constexpr std::uint32_t kMaximumCycleFrames = 1024;

    // Connects to `server` (e.g. "unix:/run/user/1000/pulse/native"), or to the environment's
    // server when none is given, and loads the device table. Never throws: without a
    // connection every query answers nothing and every call fails. A server that is missing or
    // goes away is looked for again every second; its devices then arrive as device events.
    explicit PulseAudioHardware(std::optional<QString> server = std::nullopt,
                                std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~PulseAudioHardware() override;

    bool isConnected() const;

    AudioResult<std::vector<AudioDeviceID>> deviceIDs() const override;
    std::optional<QString> deviceName(AudioDeviceID device) const override;
    std::optional<QString> deviceUID(AudioDeviceID device) const override;
    std::optional<AudioTransportKind> transportKind(AudioDeviceID device) const override;
    std::optional<std::uint32_t> streamCount(AudioDeviceID device, AudioScope scope) const override;
    AudioResult<AudioStreamFormat> streamFormat(AudioDeviceID device, AudioScope scope) const override;
    std::optional<AudioDeviceID> defaultDevice(AudioScope scope) const override;
    std::optional<AudioDeviceID> translateUIDToDevice(const QString& uid, AudioDeviceID translator) const override;
    bool deviceExists(AudioDeviceID device) const override;
    std::optional<AudioDeviceID> virtualDriverObject(const QString& driverIdentifier) const override;
    AudioStatus setVirtualAudioAvailable(AudioDeviceID driverObject, bool available) override;
    AudioHardwareListenerID addListener(AudioHardwareProperty property, std::function<void()> callback) override;
    void removeListener(AudioHardwareListenerID listener) override;
    // A sink is running while a program plays into it (an uncorked sink input), a source while a
    // program records from it (an uncorked source output); a monitor's readers do not count.
    std::optional<bool> isRunningSomewhere(AudioDeviceID device) const override;
    AudioHardwareListenerID addRunningStateListener(AudioDeviceID device, std::function<void()> callback) override;
    AudioResult<AudioDeviceCallbackID> createDeviceCallback(AudioDeviceID device, AudioScope scope, AudioDeviceCallback proc) override;
    AudioStatus startDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID proc) override;
    AudioStatus stopDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID proc) override;
    AudioStatus destroyDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID proc) override;
    // The server's own module-loopback from a source to a sink, marked with this process so that a
    // later process unloads what a crashed one left (at its next route, when it connects, and
    // after any client leaves the server). Refused (and logged) when the server will not load it.
    AudioResult<AudioHardwareRouteID> createHardwareRoute(AudioDeviceID input, AudioDeviceID output) override;
    AudioStatus destroyHardwareRoute(AudioHardwareRouteID route) override;

    // Where playback lost time, counted over all of this hardware's playback streams: the server
    // ran out of a stream's audio (its underrun notices), and writes that came after it had (a
    // request for more than the whole buffer), with the time the server played as silence before
    // them. What a route's ring lacked is counted by the route. From any thread.
    struct PlaybackShortfalls {
        std::uint64_t serverUnderruns = 0;
        std::uint64_t lateWrites = 0;
        std::chrono::microseconds lateTime{0};
    };
    PlaybackShortfalls playbackShortfalls() const;
    // The buffer a started playback callback's stream holds on the server now (it grows after an
    // underrun and comes back after a quiet while); absent for other callbacks.
    std::optional<std::chrono::microseconds> playbackBufferLength(AudioDeviceCallbackID proc) const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace ombrelo
