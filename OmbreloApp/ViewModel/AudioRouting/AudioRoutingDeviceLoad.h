#pragma once

#include "OmbreloApp/AudioRouting/BackgroundAudioHelperClient.h"
#include "OmbreloApp/AudioRouting/PhysicalAudioDeviceResolution.h"
#include "OmbreloApp/ViewModel/AudioRouting/AudioRoutingBackgroundHandoff.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloCore/Foundation/Clock.h"

#include <QUuid>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// What the device load needs of the view model beyond the routing host. Main thread.
class AudioDeviceLoadHost : public AudioRoutingHost {
public:
    virtual bool isBusy() const = 0;
    virtual std::optional<QUuid> runningSessionID() const = 0; // none while no session runs
    virtual void setStatusMessage(QString message) = 0;         // the colour stays
    virtual void setDidInitializeAudio(bool value) = 0;
    virtual void setOutgoingMutedAndStore(bool muted) = 0;
    virtual bool isHandoffRunning() const = 0;

    virtual QCoro::Task<> prepareVirtualAudioDevices() = 0;
    virtual QCoro::Task<> updateVirtualAudioStatus() = 0;
    virtual QCoro::Task<bool> requestMicrophoneAccess() = 0;
    virtual QCoro::Task<RefreshedPhysicalAudioDevices> resolvedPhysicalAudioDevices() = 0;
    virtual void commit(const RefreshedPhysicalAudioDevices& refreshed) = 0;
    // The device records of the selections among the published lists; throw a routing error.
    virtual AudioDeviceInfo resolvedPhysicalInputDevice(std::optional<AudioDeviceID> selection) const = 0;
    virtual AudioDeviceInfo resolvedPhysicalOutputDevice(std::optional<AudioDeviceID> selection) const = 0;
    virtual void setPhysicalDevicesInUse(AudioDeviceInfo input, AudioDeviceInfo output) = 0;

    // A reloaded set applied to the running session; throws when it cannot be.
    virtual QCoro::Task<> applyToRunningSession(RefreshedPhysicalAudioDevices refreshed) = 0;
    virtual void handleLiveAudioDeviceError(std::exception_ptr error, QString operation, QString message) = 0;
    virtual void resumePausedPlaybackQueues() = 0;
    virtual QCoro::Task<bool> applyBackgroundIdleAudioConfiguration(QString reason, std::optional<bool> outgoingMutedOverride,
                                                                    std::optional<QString> warning) = 0;
    virtual void logBypassError(QString event, QString description) = 0;
    virtual void reportLoadFailure(std::exception_ptr error) = 0;
};

// Loading the physical devices: one generation-guarded load at a time. Main thread. The owner's
// guard ends before the load and its host go; a load resumes only while it lives.
class AudioRoutingDeviceLoad {
public:
    using StatusColor = AudioRoutingHost::StatusColor;
    static constexpr std::chrono::milliseconds kRetryDelay{500};

    AudioRoutingDeviceLoad(AudioDeviceLoadHost& host, OwnerGuard owner, VirtualAudioRuntimeConfiguration runtimeConfiguration,
                           std::shared_ptr<Clock> clock);

    QCoro::Task<> loadInitialAudioDevices();
    QCoro::Task<> reloadAudioDevices();
    // Makes any running load stale; when that load had set isBusy, it is cleared here, since the
    // stale load no longer will.
    void invalidateAudioDeviceLoad();

    std::uint64_t audioDeviceLoadGeneration() const noexcept { return m_generation; }

private:
    QCoro::Task<> performInitialAudioDeviceLoad(std::uint64_t generation);
    bool stillCurrent(std::uint64_t generation) const;
    void setBusy(std::uint64_t generation, bool busy);
    void endLoad(std::uint64_t generation);

    AudioDeviceLoadHost& m_host;
    OwnerGuard m_guard;
    VirtualAudioRuntimeConfiguration m_runtimeConfiguration;
    std::shared_ptr<Clock> m_clock;
    std::uint64_t m_generation = 0;
    std::optional<std::uint64_t> m_busyLoad; // the load whose isBusy is up
};

} // namespace ombrelo
