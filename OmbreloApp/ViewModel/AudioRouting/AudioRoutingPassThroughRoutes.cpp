/*
 * Keeps a remembered route for each direction of the pass-through service and replaces it on
 * request. A switch first checks that an original-audio session is active, then compares the
 * devices its direction uses, and starts the new route only if they differ or the direction is not
 * running. If the start fails, the remembered route is started again. The remembered route is
 * therefore the rollback target, and whoever stops a direction elsewhere must clear it.
 */
#include "OmbreloApp/ViewModel/AudioRouting/AudioRoutingPassThroughRoutes.h"

#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"
#include "OmbreloAudioBridge/AudioDevicePassThroughService.h"

namespace ombrelo {
namespace {

// Forwards to the service through a reference and does not own it, so the service must outlive the
// control.
class ServiceControl final : public PassThroughControl {
public:
    explicit ServiceControl(AudioDevicePassThroughService& service) : m_service(service) {}
    bool isOutgoingRunning() const override { return m_service.isOutgoingRunning(); }
    bool isIncomingRunning() const override { return m_service.isIncomingRunning(); }
    void startOutgoing(const AudioDeviceInfo& microphone, const AudioDeviceInfo& feed) override { m_service.startOutgoing(microphone, feed); }
    void startIncoming(const AudioDeviceInfo& tap, const AudioDeviceInfo& speaker) override { m_service.startIncoming(tap, speaker); }

private:
    AudioDevicePassThroughService& m_service;
};

// An empty activeSessionMode also differs from the original-audio mode, so without a session the
// switch is refused before any audio changes.
void checkLifecycle(const AudioRoutingPassThroughRoutes::Lifecycle& lifecycle) {
    if (lifecycle.isTerminating || lifecycle.isConsoleSessionInactive ||
        lifecycle.activeSessionMode != ConversationSessionMode::originalAudioWithTranscript)
        throw TranslationRoutingError::passThroughLifecycleConflict();
}

// One direction's switch: keep, start, or start and roll back.
template <typename Start, typename Same, typename RollbackFailed>
void switchDirection(std::optional<PassThroughRoute>& active, bool running, const PassThroughRoute& route, Start start, Same same,
                     RollbackFailed rollbackFailed) {
    if (running && active && same(*active, route)) {
        // Nothing restarts, but the new route is stored, because its other devices or its device
        // names may have changed.
        active = route;
        return;
    }
    // A copy, since active is cleared below before the old route is started again.
    const std::optional<PassThroughRoute> previous = active;
    try {
        start(route);
        active = route;
        return;
    } catch (...) {
        const std::exception_ptr switchError = std::current_exception();
        // A start stops what ran before, so after a failed one nothing is known to run. If the
        // second start fails too, active stays empty.
        active.reset();
        if (!previous) throw;
        try {
            start(*previous);
        } catch (...) {
            throw rollbackFailed(AppErrorReport::SourceError::capturing(switchError),
                                 AppErrorReport::SourceError::capturing(std::current_exception()));
        }
        active = previous;
        // Throws the first error even though the old route runs again. From microphone 5 to 7:
        // starting 7 fails, 5 is started and remembered, and the caller gets the error about 7.
        throw;
    }
}

} // namespace

std::unique_ptr<PassThroughControl> makePassThroughControl(AudioDevicePassThroughService& service) {
    return std::make_unique<ServiceControl>(service);
}

PassThroughRoute AudioRoutingPassThroughRoutes::currentPassThroughRoute(const Devices& devices) {
    // The order decides which error is seen: with both physical devices missing, it is the
    // microphone's.
    if (!devices.physicalInputDevice) throw TranslationRoutingError::physicalMicrophoneUnavailable();
    if (!devices.physicalOutputDevice) throw TranslationRoutingError::physicalSpeakerUnavailable();
    if (!devices.virtualMicrophoneDevice || !devices.virtualSpeakerDevice) throw TranslationRoutingError::virtualAudioDevicesUnavailable();
    // The four values have the same type, so the compiler would not notice two of them swapped.
    return {*devices.physicalInputDevice, *devices.virtualMicrophoneDevice, *devices.virtualSpeakerDevice, *devices.physicalOutputDevice};
}

void AudioRoutingPassThroughRoutes::switchOutgoingPassThrough(const PassThroughRoute& route, const Lifecycle& lifecycle) {
    checkLifecycle(lifecycle);
    switchDirection(
        m_outgoing, m_control.isOutgoingRunning(), route,
        [this](const PassThroughRoute& r) { m_control.startOutgoing(r.physicalMicrophone, r.virtualMicrophoneFeed); },
        [](const PassThroughRoute& a, const PassThroughRoute& b) {
            // Only this direction's two devices count, so a change of speaker does not interrupt
            // the outgoing sound.
            return a.physicalMicrophone.id == b.physicalMicrophone.id && a.virtualMicrophoneFeed.id == b.virtualMicrophoneFeed.id;
        },
        &PhysicalAudioDeviceSwitchError::microphoneRollbackFailed);
}

void AudioRoutingPassThroughRoutes::switchIncomingPassThrough(const PassThroughRoute& route, const Lifecycle& lifecycle) {
    checkLifecycle(lifecycle);
    switchDirection(
        m_incoming, m_control.isIncomingRunning(), route,
        [this](const PassThroughRoute& r) { m_control.startIncoming(r.virtualSpeakerTap, r.physicalSpeaker); },
        [](const PassThroughRoute& a, const PassThroughRoute& b) {
            return a.virtualSpeakerTap.id == b.virtualSpeakerTap.id && a.physicalSpeaker.id == b.physicalSpeaker.id;
        },
        &PhysicalAudioDeviceSwitchError::speakerRollbackFailed);
}

} // namespace ombrelo
