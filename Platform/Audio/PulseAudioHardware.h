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
    static constexpr AudioObjectID kVirtualDriverPlugIn = 2;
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

    AudioResult<std::vector<AudioObjectID>> deviceIDs() const override;
    std::optional<QString> deviceName(AudioObjectID device) const override;
    std::optional<QString> deviceUID(AudioObjectID device) const override;
    std::optional<AudioTransportKind> transportKind(AudioObjectID device) const override;
    std::optional<std::uint32_t> streamCount(AudioObjectID device, AudioScope scope) const override;
    AudioResult<AudioStreamFormat> streamFormat(AudioObjectID device, AudioScope scope) const override;
    std::optional<AudioObjectID> defaultDevice(AudioScope scope) const override;
    std::optional<AudioObjectID> translateUIDToDevice(const QString& uid, AudioObjectID translator) const override;
    bool deviceExists(AudioObjectID device) const override;
    std::optional<AudioObjectID> translateBundleIDToPlugIn(const QString& bundleID) const override;
    AudioStatus setVirtualAudioAvailable(AudioObjectID plugIn, bool available) override;
    AudioHardwareListenerID addListener(AudioHardwareProperty property, std::function<void()> callback) override;
    void removeListener(AudioHardwareListenerID listener) override;
    // A sink is running while a program plays into it (an uncorked sink input), a source while a
    // program records from it (an uncorked source output); a monitor's readers do not count.
    std::optional<bool> isRunningSomewhere(AudioObjectID device) const override;
    AudioHardwareListenerID addRunningStateListener(AudioObjectID device, std::function<void()> callback) override;
    AudioResult<AudioIOProcID> createIOProc(AudioObjectID device, AudioScope scope, AudioIOProc proc) override;
    AudioStatus startIOProc(AudioObjectID device, AudioIOProcID proc) override;
    AudioStatus stopIOProc(AudioObjectID device, AudioIOProcID proc) override;
    AudioStatus destroyIOProc(AudioObjectID device, AudioIOProcID proc) override;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace ombrelo
