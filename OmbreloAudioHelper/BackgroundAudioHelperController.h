#pragma once

#include "OmbreloAudioBridge/AudioDevicePassThroughService.h"
#include "OmbreloAudioHelper/AudioHardwareChangeMonitor.h"
#include "OmbreloAudioSupport/AudioBridgeOwnershipLock.h"
#include "OmbreloAudioSupport/ConsoleUserMonitor.h"
#include "OmbreloAudioSupport/HelperChannel.h"
#include "OmbreloAudioSupport/VirtualAudioAvailabilityHeartbeat.h"
#include "OmbreloAudioSupport/VirtualAudioDeviceManager.h"
#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Foundation/Clock.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"
#include "OmbreloCore/Foundation/NotificationBus.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// The helper's state machine: either the application or the helper drives the physical audio,
// never both. While the application holds claims the helper keeps its hands off; once the last
// claim ends, the console is this user's and the sound server has proved ready, the helper takes
// the ownership lock and runs the idle pass-through (the real microphone into the virtual
// microphone's feed, the virtual speaker's tap out to the real speaker) while a calling
// application uses the virtual devices. Everything runs on the main thread; the blocking lock
// wait and device queries run on threads of their own and come back to it.
class BackgroundAudioHelperController {
public:
    struct IdleAudioConfiguration {
        std::optional<QString> physicalInputDeviceUID;
        std::optional<QString> physicalOutputDeviceUID;
        bool outgoingMuted = false;
        friend bool operator==(const IdleAudioConfiguration&, const IdleAudioConfiguration&) = default;
    };

    struct PhysicalAudioDeviceSnapshot {
        std::vector<AudioDeviceInfo> inputs;
        std::vector<AudioDeviceInfo> outputs;
        std::optional<AudioDeviceInfo> defaultInput;
        std::optional<AudioDeviceInfo> defaultOutput;
    };

    using ReadinessCheck = std::function<QCoro::Task<bool>(std::chrono::milliseconds timeout)>;

    struct Dependencies {
        std::shared_ptr<AudioHardware> hardware;
        std::shared_ptr<ConsoleUserMonitor> console;
        std::shared_ptr<NotificationBus> notifications; // the per-user bus
        std::shared_ptr<DefaultsStore> sharedDefaults;  // the application's suite
        ReadinessCheck readinessCheck;                  // the sound server's probe in a child
        std::shared_ptr<Clock> clock = Clock::system();
        std::optional<QString> lockPath; // none: the one system lock file
        std::chrono::milliseconds devicePollInterval{1000};
        // The probe's limit and the first retry's delay (doubling from there, at most 300 s); the
        // application's configuration may lengthen the limit or shorten the delay.
        std::chrono::milliseconds readinessProbeLimit{8000};
        int readinessFirstRetryDelaySeconds = 30;
    };

    // Throws AudioBridgeOwnershipLockError when the lock file cannot be opened or secured.
    explicit BackgroundAudioHelperController(Dependencies dependencies);
    ~BackgroundAudioHelperController();

    BackgroundAudioHelperController(const BackgroundAudioHelperController&) = delete;
    BackgroundAudioHelperController& operator=(const BackgroundAudioHelperController&) = delete;

    QCoro::Task<> start();
    QCoro::Task<bool> claimForMainApp();
    QCoro::Task<> releaseForMainApp(std::optional<IdleAudioConfiguration> idleConfiguration, HelperBoolReply reply);
    QCoro::Task<> endMainAppClaim();
    QCoro::Task<> applyIdleAudioConfiguration(std::optional<QString> physicalInputDeviceUID, std::optional<QString> physicalOutputDeviceUID,
                                              bool outgoingMuted, HelperBoolReply reply);
    QCoro::Task<> waitForOwnership(QString reason);
    void completeReadinessReplies(bool ok);
    void appendReleaseReadinessReply(HelperBoolReply reply);
    void handleSharedIdleConfigurationChange();
    QCoro::Task<> handleConsoleUserChange();
    QCoro::Task<> shutdown();

    // Readiness and recovery.
    void scheduleSoundServerReadiness(QString reason, std::chrono::milliseconds initialDelay);
    void scheduleSoundServerReadinessRetry(std::uint64_t generation, QString reason);
    void cancelSoundServerReadiness();
    void scheduleRecovery(QString failureReason);

    // The idle pass-through.
    void scheduleReconcile(QString reason, std::chrono::milliseconds initialDelay);
    QCoro::Task<> reconcile(QString reason, CancellationToken task = CancellationToken::none());
    QCoro::Task<PhysicalAudioDeviceSnapshot> loadPhysicalAudioDeviceSnapshot();
    QCoro::Task<std::optional<VirtualAudioRouteSet>> loadVirtualAudioRouteSet();
    static std::optional<AudioDeviceInfo> resolvePhysicalDevice(const std::optional<QString>& preferredUID,
                                                                const std::vector<AudioDeviceInfo>& devices,
                                                                const std::optional<AudioDeviceInfo>& systemDefault);

    bool isConsoleOurs() const;

    // The state, read by tests and the service.
    int mainAppClaimCount() const noexcept { return m_mainAppClaimCount; }
    bool ownsAudio() const noexcept { return m_ownsAudio; }
    bool isWaitingForOwnership() const noexcept { return m_isWaitingForOwnership; }
    bool isSoundServerReady() const noexcept { return m_isSoundServerReady; }
    bool hasSoundServerReadinessTask() const noexcept { return m_soundServerReadinessTask.has_value(); }
    int soundServerReadinessRetryDelaySeconds() const noexcept { return m_soundServerReadinessRetryDelaySeconds; }
    bool isFailSafeUnavailable() const noexcept { return m_isFailSafeUnavailable; }
    int recoveryDelaySeconds() const noexcept { return m_recoveryDelaySeconds; }
    bool hasRecoveryTask() const noexcept { return m_recoveryTask.has_value(); }
    bool hasReconcileTask() const noexcept { return m_reconcileTask.has_value(); }
    std::size_t heldReleaseReplyCount() const noexcept { return m_releaseReadinessReplies.size(); }
    bool holdsIdleConfigurationReply() const noexcept { return bool(m_idleConfigurationReply); }
    const std::optional<IdleAudioConfiguration>& idleAudioConfiguration() const noexcept { return m_idleAudioConfiguration; }
    std::optional<std::pair<AudioDeviceID, AudioDeviceID>> activeOutgoingRoute() const noexcept { return m_activeOutgoingRoute; }
    std::optional<std::pair<AudioDeviceID, AudioDeviceID>> activeIncomingRoute() const noexcept { return m_activeIncomingRoute; }
    AudioDevicePassThroughService& bridge() noexcept { return *m_bridge; }
    AudioBridgeOwnershipLock& ownershipLock() noexcept { return *m_ownershipLock; }
    VirtualAudioAvailabilityHeartbeat& heartbeat() noexcept { return *m_heartbeat; }
    AudioHardwareChangeMonitor& deviceMonitor();
    // The main thread's context: work that other threads hand to the controller is posted here.
    QObject* context() noexcept { return &m_context; }
    // Starts a main-thread task on a later turn of the event loop.
    void post(std::function<void()> work);
    // The same from any thread, usable after the controller is gone (the work is then dropped).
    using Poster = std::function<void(std::function<void()>)>;
    Poster poster() const;
    // Expires when the controller goes; checked on the main thread.
    std::weak_ptr<void> lifeToken() const { return m_life; }

    // Runs a task that nobody awaits (main thread): a failure is logged ("helper_task_failed"
    // with `name`), and finishSpawnedWork() can wait for its end.
    void spawn(QString name, QCoro::Task<> task);
    std::size_t spawnedWorkCount() const noexcept { return m_spawned->running; }
    // Resolves true once no spawned task runs, false when `limit` passes first. After shutdown()
    // the timers' tasks end at once; this lets them end before the program does.
    QCoro::Task<bool> finishSpawnedWork(std::chrono::milliseconds limit);

private:
    struct Life {
        bool alive = true;
    };

    QCoro::Task<> runReadiness(std::uint64_t generation, QString reason, std::chrono::milliseconds delay, CancellationToken token);
    QCoro::Task<> runScheduledReconcile(QString reason, std::chrono::milliseconds delay, CancellationToken token);
    QCoro::Task<> runRecovery(std::chrono::milliseconds delay, CancellationToken token);
    QCoro::Task<> failPass(QString reason);
    bool readinessChecksPass(std::uint64_t generation, const CancellationToken& token) const;
    bool passMayGoOn(const CancellationToken& task) const;
    IdleAudioConfiguration effectiveIdleConfiguration() const;
    void onOwnershipWaitFinished(bool acquired, QString reason);
    AudioHardwareChangeMonitor& consoleStartedMonitor();

    struct SpawnedWork {
        std::size_t running = 0;
        std::vector<std::function<void()>> whenIdle;
    };
    static QCoro::Task<> runSpawned(std::shared_ptr<SpawnedWork> work, QString name, QCoro::Task<> task);

    // Other threads reach the main thread through this; it closes when the controller goes.
    struct Mailbox {
        std::mutex mutex;
        QObject* context = nullptr;
    };

    Dependencies m_dependencies;
    QObject m_context;
    std::shared_ptr<Mailbox> m_mailbox = std::make_shared<Mailbox>();
    std::shared_ptr<Life> m_life = std::make_shared<Life>();
    std::shared_ptr<SpawnedWork> m_spawned = std::make_shared<SpawnedWork>();

    std::shared_ptr<VirtualAudioDeviceManager> m_manager;
    std::unique_ptr<VirtualAudioAvailabilityHeartbeat> m_heartbeat;
    std::unique_ptr<AudioDevicePassThroughService> m_bridge;
    std::shared_ptr<AudioBridgeOwnershipLock> m_ownershipLock;
    std::shared_ptr<AudioHardwareChangeMonitor> m_deviceMonitor;
    bool m_consoleMonitorStarted = false;

    int m_mainAppClaimCount = 0;
    bool m_ownsAudio = false;
    bool m_isWaitingForOwnership = false;
    std::optional<CancellationToken> m_reconcileTask;
    std::optional<CancellationToken> m_recoveryTask;
    std::optional<CancellationToken> m_soundServerReadinessTask;
    std::uint64_t m_soundServerReadinessGeneration = 0;
    bool m_isSoundServerReady = false;
    int m_soundServerReadinessRetryDelaySeconds = 30;
    bool m_isFailSafeUnavailable = false;
    int m_recoveryDelaySeconds = 5;
    std::vector<HelperBoolReply> m_releaseReadinessReplies;
    HelperBoolReply m_idleConfigurationReply;
    std::optional<IdleAudioConfiguration> m_idleAudioConfiguration;
    std::uint64_t m_idleAudioConfigurationGeneration = 0;
    std::unique_ptr<NotificationBus::Observation> m_idleConfigurationObserver;
    std::optional<std::pair<AudioDeviceID, AudioDeviceID>> m_activeOutgoingRoute;
    std::optional<std::pair<AudioDeviceID, AudioDeviceID>> m_activeIncomingRoute;
};

} // namespace ombrelo
