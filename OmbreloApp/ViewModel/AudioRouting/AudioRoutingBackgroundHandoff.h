#pragma once

#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"
#include "OmbreloApp/AudioRouting/BackgroundAudioHelperClient.h"
#include "OmbreloApp/AudioRouting/BackgroundIdleAudioConfiguration.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloAudioSupport/AudioDeviceInfo.h"
#include "OmbreloAudioSupport/VirtualAudioAvailabilityHeartbeat.h"
#include "OmbreloAudioSupport/VirtualAudioDriver.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// How a hand-off to the helper ended. `nothingHeld`: this process held no audio, so the helper was
// not asked and nothing is known about what it runs.
// helperNotInstalled: no helper serves this copy of the program, so the audio simply stopped.
enum class ForegroundAudioHandoffResult { helperUnavailable, awaitingHelperConfirmation, helperManagesOriginalAudio, nothingHeld, helperNotInstalled };

// What the hand-off needs of the view model's state. Main thread.
class AudioRoutingHost {
public:
    enum class StatusColor { secondary, blue, green, orange, red };

    virtual ~AudioRoutingHost() = default;
    virtual bool isRunning() const = 0;
    virtual bool isTerminating() const = 0;
    virtual bool isConsoleSessionInactive() const = 0;
    virtual bool isOutgoingMuted() const = 0;
    virtual void setBusy(bool busy) = 0;
    virtual QString statusMessage() const = 0;
    virtual void setStatus(StatusColor color, QString message) = 0;
    virtual std::optional<AudioDeviceID> selectedPhysicalInputDeviceID() const = 0;
    virtual std::optional<AudioDeviceID> selectedPhysicalOutputDeviceID() const = 0;
    virtual std::optional<AudioDeviceInfo> physicalInputDevice() const = 0;
    virtual std::optional<AudioDeviceInfo> physicalOutputDevice() const = 0;
    virtual QCoro::Task<BackgroundAudioHelperRegistrationResult> registerBackgroundAudioHelper() = 0;
    // Stops the foreground pass-through in both directions, forgets the active routes and logs it.
    virtual void stopForegroundPassThrough(const QString& reason) = 0;
    // A scheduled hand-off has returned; called before isBusy is cleared.
    virtual void scheduledHandoffEnded() {}
};

// What the hand-off calls of the helper client and the availability heartbeat.
class BackgroundAudioHelperLink {
public:
    virtual ~BackgroundAudioHelperLink() = default;
    virtual QCoro::Task<BackgroundAudioHelperRegistrationResult> registerIfNeeded() = 0;
    // Claims the audio from the helper and takes the ownership lock; true when this process holds it.
    virtual QCoro::Task<bool> claimAudioOwnership() = 0;
    // Why the last claim failed, as the user reads it.
    virtual TranslationRoutingError audioOwnershipFailure() const { return TranslationRoutingError::audioOwnershipUnavailable(); }
    // The availability heartbeat; false when its first assertion failed.
    virtual QCoro::Task<bool> startAvailabilityHeartbeat() = 0;
    virtual bool holdsOwnership() const = 0;
    virtual QCoro::Task<BackgroundAudioHandoffResult> releaseToBackgroundHelper(BackgroundIdleAudioConfiguration configuration,
                                                                                std::function<void()> prepareForegroundForRelease) = 0;
    virtual void releaseForegroundOwnershipWithoutHelper() = 0;
    // Whether a helper serves this copy of the program, so that audio can go back to it.
    virtual bool isInstalledForThisCopy() const { return true; }
    virtual QCoro::Task<bool> applyBackgroundIdleAudioConfiguration(BackgroundIdleAudioConfiguration configuration) = 0;
    virtual QCoro::Task<> relinquishAvailabilityHeartbeat() = 0;
    // Unmasks and enables the helper's unit, then registers again.
    virtual QCoro::Task<BackgroundAudioHelperRegistrationResult> turnOnBackgroundAudioService() {
        co_return BackgroundAudioHelperRegistrationResult::failed;
    }
};

// The link over the application's helper client and its one availability heartbeat (none: the
// heartbeat counts as asserted and relinquishing does nothing).
std::shared_ptr<BackgroundAudioHelperLink> makeBackgroundAudioHelperLink(std::shared_ptr<BackgroundAudioHelperClient> client,
                                                                         std::shared_ptr<VirtualAudioAvailabilityHeartbeat> heartbeat);

// Handing the audio back to the background helper, and the idle configuration sent to it.
class AudioRoutingBackgroundHandoff {
public:
    using StatusColor = AudioRoutingHost::StatusColor;

    // The owner's guard ends before the hand-off and its host go; its tasks resume only while it lives.
    AudioRoutingBackgroundHandoff(AudioRoutingHost& host, OwnerGuard owner, std::shared_ptr<BackgroundAudioHelperLink> link,
                                  VirtualAudioRuntimeConfiguration runtimeConfiguration);

    BackgroundIdleAudioConfiguration backgroundIdleAudioConfiguration() const;
    QCoro::Task<bool> applyBackgroundIdleAudioConfiguration(QString reason, std::optional<bool> outgoingMutedOverride,
                                                            std::optional<QString> warning);
    // An empty preparation stops the foreground pass-through.
    QCoro::Task<ForegroundAudioHandoffResult> handoffForegroundAudioToBackground(QString reason,
                                                                                 std::function<void()> prepareForegroundForRelease = {});
    void scheduleBackgroundAudioHandoff(QString reason);
    // The body of a scheduled hand-off, for an owner that runs it as a task of its own.
    QCoro::Task<> performScheduledHandoff(QString reason);
    bool isHandoffRunning() const noexcept { return m_handoffRunning; }
    void updateBackgroundIdleAudioStatus(ForegroundAudioHandoffResult result);

private:
    QCoro::Task<> runScheduledHandoff(QString reason);

    AudioRoutingHost& m_host;
    OwnerGuard m_guard;
    std::shared_ptr<BackgroundAudioHelperLink> m_link;
    VirtualAudioRuntimeConfiguration m_runtimeConfiguration;
    bool m_handoffRunning = false;
};

} // namespace ombrelo
