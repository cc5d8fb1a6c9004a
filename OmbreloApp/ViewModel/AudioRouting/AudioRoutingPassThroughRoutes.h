#pragma once

#include "OmbreloApp/ViewModel/PassThroughRoute.h"
#include "OmbreloAudioSupport/AudioDeviceInfo.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"

#include <memory>
#include <optional>

namespace ombrelo {

class AudioDevicePassThroughService;

// What the switches call of the pass-through service; starts throw and stop what ran before.
class PassThroughControl {
public:
    virtual ~PassThroughControl() = default;
    virtual bool isOutgoingRunning() const = 0;
    virtual bool isIncomingRunning() const = 0;
    virtual void startOutgoing(const AudioDeviceInfo& physicalMicrophone, const AudioDeviceInfo& virtualMicrophoneFeed) = 0;
    virtual void startIncoming(const AudioDeviceInfo& virtualSpeakerTap, const AudioDeviceInfo& physicalSpeaker) = 0;
};

std::unique_ptr<PassThroughControl> makePassThroughControl(AudioDevicePassThroughService& service);

// The foreground's two routes: built from the devices in use, started, kept or replaced with a
// rollback to the route that ran before. Main thread.
class AudioRoutingPassThroughRoutes {
public:
    struct Devices {
        std::optional<AudioDeviceInfo> physicalInputDevice;
        std::optional<AudioDeviceInfo> physicalOutputDevice;
        std::optional<AudioDeviceInfo> virtualMicrophoneDevice;
        std::optional<AudioDeviceInfo> virtualSpeakerDevice;
    };
    struct Lifecycle {
        bool isTerminating = false;
        bool isConsoleSessionInactive = false;
        std::optional<ConversationSessionMode> activeSessionMode;
    };

    // The routes are kept here, or in the two fields given (the view model's, which other code
    // clears when it stops a direction).
    explicit AudioRoutingPassThroughRoutes(PassThroughControl& control) : AudioRoutingPassThroughRoutes(control, m_ownOutgoing, m_ownIncoming) {}
    AudioRoutingPassThroughRoutes(PassThroughControl& control, std::optional<PassThroughRoute>& outgoing,
                                  std::optional<PassThroughRoute>& incoming)
        : m_control(control), m_outgoing(outgoing), m_incoming(incoming) {}

    // Throws TranslationRoutingError for a missing device.
    static PassThroughRoute currentPassThroughRoute(const Devices& devices);
    // Throw the start's error (the previous route running again), passThroughLifecycleConflict,
    // or PhysicalAudioDeviceSwitchError when the rollback failed too.
    void switchOutgoingPassThrough(const PassThroughRoute& route, const Lifecycle& lifecycle);
    void switchIncomingPassThrough(const PassThroughRoute& route, const Lifecycle& lifecycle);

    const std::optional<PassThroughRoute>& activeOutgoingPassThroughRoute() const noexcept { return m_outgoing; }
    const std::optional<PassThroughRoute>& activeIncomingPassThroughRoute() const noexcept { return m_incoming; }
    // Whoever stops a direction of the service forgets its route.
    void clearOutgoing() { m_outgoing.reset(); }
    void clearIncoming() { m_incoming.reset(); }

private:
    PassThroughControl& m_control;
    std::optional<PassThroughRoute> m_ownOutgoing;
    std::optional<PassThroughRoute> m_ownIncoming;
    std::optional<PassThroughRoute>& m_outgoing;
    std::optional<PassThroughRoute>& m_incoming;
};

} // namespace ombrelo
