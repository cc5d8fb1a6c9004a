#pragma once

#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloAudioSupport/AgentRegistry.h"
#include "OmbreloAudioSupport/AudioBridgeOwnershipLock.h"
#include "OmbreloAudioSupport/BackgroundAudioHelperIPC.h"
#include "OmbreloAudioSupport/HelperChannel.h"
#include "OmbreloCore/Foundation/BundleInfo.h"
#include "OmbreloCore/Foundation/Clock.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"

#include <QFuture>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// notInstalled: no helper unit serves this copy of the program (run from its build folder, or the
// unit starts another copy's helper); nothing is wrong, there is simply no helper to hand audio to.
enum class BackgroundAudioHelperRegistrationResult { disabled, ready, requiresApproval, failed, notInstalled };
QString toWire(BackgroundAudioHelperRegistrationResult result); // the case name, e.g. "requiresApproval"

// The outcome of handing the audio to the helper; the raw values are fixed.
enum class BackgroundAudioHandoffResult { helperUnavailable = 0, awaitingHelperConfirmation = 1, helperManagesOriginalAudio = 2 };

// The application's one client of the background audio helper: registers the helper's agent,
// keeps one connection to it with named, time-limited calls, claims the audio from it for a
// conversation and hands it back with the idle configuration, and delivers the idle configuration
// while idle. Everything runs on the main thread.
class BackgroundAudioHelperClient {
public:
    enum class ServiceKind { none, serviceManagement, legacyLaunchAgent };

    struct Dependencies {
        std::shared_ptr<HelperChannelConnector> connector;
        std::shared_ptr<AgentRegistry> agents;
        std::shared_ptr<LaunchControl> launchControl;
        BundleInfo bundleInfo;
        QString bundleRoot;                       // the application's folder
        QString agentUnitPath;                    // the helper's installed unit file
        QString installedLegacyUnitPath;          // the legacy unit installed for all users
        std::shared_ptr<DefaultsStore> defaults;  // the standard defaults (the stored token)
        std::shared_ptr<Clock> clock = Clock::system();
        // Opens this process's handle on the ownership lock; throws (AudioBridgeOwnershipLockError)
        // or gives null when it cannot be opened.
        std::function<std::shared_ptr<AudioBridgeOwnershipLock>()> openOwnershipLock;
    };

    static constexpr const char* registrationTokenKey = "Ombrelo.audioHelper.registrationToken";
    static constexpr const char* bundledRegistrationTokenKey = "OMRBackgroundAudioHelperRegistrationToken";
    static constexpr const char* legacyLaunchAgentEnabledKey = "OMRBackgroundAudioHelperLegacyLaunchAgentEnabled";

    // The program's client, installed by its composition root.
    static BackgroundAudioHelperClient& shared();
    static void setShared(std::shared_ptr<BackgroundAudioHelperClient> client);
    // The Linux defaults of the paths and the lock for this installation.
    static Dependencies installedDefaults(Dependencies partial);

    explicit BackgroundAudioHelperClient(Dependencies dependencies);
    ~BackgroundAudioHelperClient();

    BackgroundAudioHelperClient(const BackgroundAudioHelperClient&) = delete;
    BackgroundAudioHelperClient& operator=(const BackgroundAudioHelperClient&) = delete;

    // --- what the view model and the application's delegate call ---
    bool isEnabledForCurrentBuild() const;
    bool usesLegacyLaunchAgent() const;
    // Whether a helper serves this copy at all (a copy run from its build folder has none).
    bool isInstalledForThisCopy() const { return usesLegacyLaunchAgent() || agentUnitServesThisCopy(); }
    QCoro::Task<> unregisterIfUnsupportedBuild();
    QCoro::Task<BackgroundAudioHelperRegistrationResult> registerIfNeeded();
    // The background audio service turned off for this user (its unit masked): unmasks the unit
    // through the service manager and registers again, which enables and starts it.
    QCoro::Task<BackgroundAudioHelperRegistrationResult> turnOnBackgroundAudioService();
    // What a user runs to do the same by hand.
    static QString turnOnCommand();
    // True when this process holds the ownership lock on return.
    QCoro::Task<bool> claimAudioOwnership();
    QCoro::Task<BackgroundAudioHandoffResult> releaseToBackgroundHelper(std::optional<QString> physicalInputDeviceUID,
                                                                        std::optional<QString> physicalOutputDeviceUID, bool outgoingMuted,
                                                                        std::function<void()> prepareForegroundForRelease);
    void releaseForegroundOwnershipWithoutHelper();
    QCoro::Task<bool> applyBackgroundIdleAudioConfiguration(std::optional<QString> physicalInputDeviceUID,
                                                            std::optional<QString> physicalOutputDeviceUID, bool outgoingMuted);
    void suspendForInactiveConsoleSession();
    void resumeForActiveConsoleSession();
    // Whether this process drives the audio (holds the ownership lock).
    bool holdsOwnership() const { return m_ownershipLock && m_ownershipLock->holdsOwnership(); }
    AudioBridgeOwnershipLock* ownershipLock() const { return m_ownershipLock.get(); }
    // Why the last claim did not get the audio, in the user's words: the lock that could not be
    // opened, or who holds it.
    TranslationRoutingError audioOwnershipFailure() const;

    // --- state, for tests and diagnostics ---
    ServiceKind registeredServiceKind() const noexcept { return m_registeredServiceKind; }
    bool remoteClaimed() const noexcept { return m_remoteClaimed; }
    std::uint64_t connectionGeneration() const noexcept { return m_connectionGeneration; }
    std::uint64_t ownershipGeneration() const noexcept { return m_ownershipGeneration; }
    std::uint64_t registrationAttempt() const noexcept { return m_registrationAttempt; }
    bool isForegroundClaimPending() const noexcept { return m_isForegroundClaimPending; }
    bool isReleasingToBackground() const noexcept { return m_isReleasingToBackground; }
    bool hasConnection() const noexcept { return m_connection != nullptr; }

    // One named request with a time limit: the helper's reply, or false on a failure or when the
    // limit passes (the connection is then dropped). `body` sends exactly one call.
    using CallBody = std::function<void(BackgroundAudioHelperProtocol& proxy, HelperBoolReply reply)>;
    QCoro::Task<bool> callHelper(QString operation, std::chrono::milliseconds timeout, CallBody body);
    // Watchdogs of this process still waiting (they end soon after their call is answered).
    static int pendingWatchdogCount();
    void invalidateConnection();

private:
    struct IdleAudioConfiguration {
        std::optional<QString> physicalInputDeviceUID;
        std::optional<QString> physicalOutputDeviceUID;
        bool outgoingMuted = false;
    };
    struct Artifacts {
        QString registrationToken;
        bool helperExists = false;
        bool helperExecutable = false;
        bool agentExists = false;
        bool agentValid = false;
        std::optional<QString> legacyAgentPath;
    };
    std::shared_ptr<HelperChannelConnection> ensureConnection();
    void handleConnectionEnded(std::uint64_t generation);
    void post(std::function<void()> work);

    QCoro::Task<BackgroundAudioHelperRegistrationResult> performRegistrationIfNeeded();
    QCoro::Task<BackgroundAudioHelperRegistrationResult> registerAgent(std::shared_ptr<AgentService> service, QString token,
                                                                       std::uint64_t attempt, QString source);
    BackgroundAudioHelperRegistrationResult finalizeRegistration(const BackgroundAudioHelperRegistrationState& state, const QString& token,
                                                                 std::uint64_t attempt, const QString& source);
    std::optional<Artifacts> inspectBundledHelperArtifacts(std::uint64_t attempt);
    // Whether the helper's installed unit starts this copy's helper.
    bool agentUnitServesThisCopy() const;
    static QString statusName(const BackgroundAudioHelperRegistrationState& state);
    QCoro::Task<> logRegistrationError(QString event, QString phase, std::uint64_t attempt, const AppError& error, bool notice);
    std::shared_ptr<AgentService> agentService();

    QCoro::Task<BackgroundAudioHelperRegistrationResult> registerLegacyLaunchAgentIfNeeded(Artifacts artifacts,
                                                                                           std::optional<QString> registeredToken,
                                                                                           std::uint64_t attempt);
    QCoro::Task<int> bootstrapLegacyLaunchAgent(QString path);
    QString legacyLaunchAgentTarget() const;
    QCoro::Task<bool> legacyHelperIsResponsive();
    QCoro::Task<int> runLaunchctl(QStringList arguments);

    QCoro::Task<> releaseRemoteClaimForRollback();
    QCoro::Task<bool> drainIdleAudioConfigurations();
    QCoro::Task<bool> performBackgroundIdleAudioConfiguration(IdleAudioConfiguration configuration);

    Dependencies m_dependencies;
    // Ended first in the destructor: the client's awaits look at it, and what it posted is dropped.
    OwnerLifetime m_lifetime;

    std::shared_ptr<AudioBridgeOwnershipLock> m_ownershipLock;
    // Why the lock could not be opened: its path and the POSIX error (0 when unknown).
    std::optional<std::pair<QString, int>> m_ownershipLockProblem;
    // Who held the lock when the last claim gave up; empty when the kernel did not say.
    std::optional<QString> m_lastOwnershipHolder;
    std::shared_ptr<HelperChannelConnection> m_connection;
    std::uint64_t m_connectionGeneration = 0;
    bool m_remoteClaimed = false;
    std::uint64_t m_ownershipGeneration = 0;
    std::optional<IdleAudioConfiguration> m_pendingIdleAudioConfiguration;
    std::optional<QFuture<bool>> m_idleConfigurationDrainTask;
    bool m_isForegroundClaimPending = false;
    bool m_isReleasingToBackground = false;
    std::optional<QFuture<BackgroundAudioHelperRegistrationResult>> m_registrationTask;
    std::uint64_t m_registrationAttempt = 0;
    ServiceKind m_registeredServiceKind = ServiceKind::none;
};

} // namespace ombrelo
