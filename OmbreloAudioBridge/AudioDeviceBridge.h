#pragma once

#include "OmbreloAudioBridge/AudioBridgeSession.h"
#include "OmbreloAudioBridge/BoundedAudioCaptureTap.h"
#include "OmbreloAudioSupport/AudioDeviceInfo.h"
#include "OmbreloAudioSupport/AudioHardware.h"

#include <QString>
#include <memory>
#include <optional>

namespace ombrelo {

// True when the hardware still knows the object (the probe before touching a device at teardown).
bool audioDeviceObjectExists(const AudioHardware& hardware, AudioDeviceID device);

// Carries audio from one input device to one output device through two device callbacks and
// a session made anew at every start. Every call comes from the owner's one thread; the
// callbacks hold the session themselves, so stop() may clear the route while they run.
class AudioDeviceBridge {
public:
    AudioDeviceBridge(AudioHardware& hardware, QString label);
    ~AudioDeviceBridge(); // owners stop the route first; a running route is stopped here as a last resort

    AudioDeviceBridge(const AudioDeviceBridge&) = delete;
    AudioDeviceBridge& operator=(const AudioDeviceBridge&) = delete;

    const QString& label() const noexcept { return m_label; }

    // Kept across starts; installed on the running route's tap at once.
    void setCaptureHandler(BoundedAudioCaptureTap::Handler handler);
    // Stops any running route ("route_replacement"), then opens the new one. Throws
    // AudioPassThroughError; after a failure the bridge is idle and nothing of the start remains.
    void start(const AudioDeviceInfo& inputDevice, const AudioDeviceInfo& outputDevice);
    void stop(const QString& reason);

    bool isRunning() const noexcept { return m_activeSession != nullptr; }
    // The running route's audio is carried by the hardware itself (a sound server's loopback);
    // the bridge then only listens to the source for the tap.
    bool isCarriedByHardware() const noexcept { return m_hardwareRoute.has_value(); }
    const std::shared_ptr<AudioBridgeSession>& activeSession() const noexcept { return m_activeSession; }

private:
    AudioStreamFormat streamFormat(AudioDeviceID device, AudioScope scope, const QString& operation) const;
    bool startCarriedByHardware(const AudioDeviceInfo& inputDevice, const AudioDeviceInfo& outputDevice,
                                std::shared_ptr<AudioBridgeSession>& session);
    [[noreturn]] void fail(const char* operation, AudioStatus status) const;

    AudioHardware& m_hardware;
    const QString m_label;
    std::optional<AudioDeviceID> m_inputDeviceID;
    std::optional<AudioDeviceCallbackID> m_inputCallbackID;
    std::optional<AudioDeviceID> m_outputDeviceID;
    std::optional<AudioDeviceCallbackID> m_outputCallbackID;
    std::optional<AudioHardwareRouteID> m_hardwareRoute;
    std::shared_ptr<AudioBridgeSession> m_activeSession;
    BoundedAudioCaptureTap::Handler m_captureHandler;
};

} // namespace ombrelo
