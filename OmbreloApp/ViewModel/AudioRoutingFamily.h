#pragma once

#include "OmbreloApp/AudioRouting/BackgroundAudioHelperClient.h"
#include "OmbreloApp/AudioRouting/BackgroundIdleAudioConfiguration.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// What the view-model core calls of audio routing and the helper link. Main thread.
class AudioRoutingFamily {
public:
    virtual ~AudioRoutingFamily() = default;

    virtual QCoro::Task<bool> applyBackgroundIdleAudioConfiguration(QString reason, std::optional<bool> outgoingMutedOverride,
                                                                    std::optional<QString> warning) = 0;
    // Entered with isBusy and isConversationModeSwitching set; clears both on every way out.
    virtual QCoro::Task<> switchRunningConversationSessionMode(ConversationSessionMode mode) = 0;
    virtual void prepareForInactiveState(bool handsOffToBackgroundHelper) = 0;
    virtual QCoro::Task<> loadInitialAudioDevices() = 0;
    // Runs the preparation (or stops the pass-through) and hands the audio to the helper when this
    // process holds it; relinquishes the availability heartbeat in every case.
    virtual QCoro::Task<> handoffForegroundAudioToBackground(QString reason, std::function<void()> prepareForegroundForRelease) = 0;
    virtual BackgroundIdleAudioConfiguration backgroundIdleAudioConfiguration() const = 0;

    // The helper client and the application-wide availability heartbeat.
    virtual bool holdsAudioOwnership() const = 0;
    virtual QCoro::Task<bool> sendBackgroundIdleAudioConfiguration(BackgroundIdleAudioConfiguration configuration) = 0;
    virtual QCoro::Task<> relinquishAvailabilityHeartbeat() = 0;

    // The screens' commands; a family that routes nothing ignores them.
    virtual QCoro::Task<> reloadAudioDevices() { co_return; }
    virtual void selectPhysicalInputDevice(std::optional<std::uint32_t>) {}  // none: follow the system default
    virtual void selectPhysicalOutputDevice(std::optional<std::uint32_t>) {}
    virtual QCoro::Task<> toggleOutgoingMute() { co_return; }
    // Turns the background audio service on for this user (unmasks and enables the helper's unit);
    // true when it is on afterwards.
    virtual QCoro::Task<bool> turnOnBackgroundAudioService() { co_return false; }
    virtual bool isCallingAppAudioRouteAvailable() const { return false; }
};

} // namespace ombrelo
