#pragma once

#include "OmbreloApp/AudioRouting/PhysicalAudioDeviceResolution.h"
#include "OmbreloApp/AudioRouting/VirtualAudioPreparation.h"
#include "OmbreloApp/ViewModel/AudioRouting/AudioRoutingBackgroundHandoff.h"
#include "OmbreloApp/ViewModel/AudioRouting/AudioRoutingDeviceLoad.h"
#include "OmbreloApp/ViewModel/AudioRoutingFamily.h"
#include "OmbreloApp/ViewModel/AudioRouting/AudioRoutingOutgoingMute.h"
#include "OmbreloApp/ViewModel/AudioRouting/AudioRoutingPassThroughRoutes.h"
#include "OmbreloApp/ViewModel/AudioRouting/RoutingLiveEngine.h"
#include "OmbreloApp/ViewModel/LiveEngineNeighbours.h"
#include "OmbreloApp/ViewModel/LivePipelineRecords.h"
#include "OmbreloApp/ViewModel/ViewModelContext.h"
#include "OmbreloCore/Reporting/AppErrorReport.h"

#include <QUrl>
#include <functional>
#include <memory>

namespace ombrelo {

class ApplicationLifecycle;

enum class ConversationModeSwitchErrorCase { rollbackFailed };

// A running session could not switch modes and could not return to the one it ran in either.
class ConversationModeSwitchError : public TypedAppError<ConversationModeSwitchErrorCase>,
                                    public AppErrorIdentityProviding,
                                    public PrivacySafeErrorMessageProviding,
                                    public AppErrorSourceProviding {
public:
    static constexpr const char* kDomain = "dev.ombrelo.conversation-mode";
    static constexpr int kRollbackFailedCode = 1101;

    static ConversationModeSwitchError rollbackFailed(QString targetMode, AppErrorReport::SourceError switchError,
                                                      AppErrorReport::SourceError rollbackError);

    const QString& targetMode() const noexcept { return m_targetMode; }
    QString privacySafeErrorMessage() const override { return message(); }
    std::optional<std::pair<QString, qint64>> appErrorIdentity() const override;
    std::vector<AppErrorReport::SourceError> appErrorSources() const override { return {m_switchError, m_rollbackError}; }

private:
    ConversationModeSwitchError(QString description, QString targetMode, AppErrorReport::SourceError switchError,
                                AppErrorReport::SourceError rollbackError);
    QString m_targetMode;
    AppErrorReport::SourceError m_switchError;
    AppErrorReport::SourceError m_rollbackError;
};

// "Translated voice", "Original audio".
QString conversationModeDisplayName(ConversationSessionMode mode);

// Audio routing and the helper link, one family of the view model: the physical devices (load,
// resolution, live switching), the virtual devices, the original-audio pass-through, the outgoing
// mute, the switch between conversation modes in a running session, the hand-off of the audio to
// the background helper and what happens to the audio when the console or the account goes away.
// Everything runs on the main thread.
class AudioRouting final : public LiveAudioRouting, public AudioRoutingFamily {
public:
    struct Dependencies {
        std::shared_ptr<BackgroundAudioHelperLink> helper;
        std::shared_ptr<VirtualAudioDriverActivator> driverActivator;
        // The recognisers and the speech output the engine drives, for the switches here.
        std::shared_ptr<LiveSpeechRecognizer> localRecognizer;
        std::shared_ptr<LiveSpeechRecognizer> partnerRecognizer;
        std::shared_ptr<LiveSpeechOutput> speechOutput;
        // Moves local speech playback to another output device; throws and then keeps the old one.
        std::function<void(AudioDeviceID device, const QString& reason)> routeLocalOutputDevice;
        std::function<QCoro::Task<bool>()> requestMicrophoneAccess;
        // Asks whether to open the install help; none: never asked.
        std::function<bool(QString title, QString informativeText)> confirmDriverDownload;
        std::function<bool(const QUrl&)> openURL;
    };

    // Missing dependencies get the real services of the context (the speech output's local
    // player, the microphone check on the context's hardware).
    AudioRouting(ViewModelContext& context, Dependencies dependencies);
    ~AudioRouting() override;

    // The engine, reached only through what routing needs of it.
    void setEngine(std::weak_ptr<RoutingLiveEngine> engine) { m_engine = std::move(engine); }
    // The registration result goes through the lifecycle family once the view model is built.
    void setLifecycle(ApplicationLifecycle* lifecycle) { m_lifecycle = lifecycle; }

    // --- the screens' commands ---
    QCoro::Task<> reloadAudioDevices() override;
    QCoro::Task<bool> turnOnBackgroundAudioService() override;
    void selectPhysicalInputDevice(std::optional<AudioDeviceID> selection) override;
    void selectPhysicalOutputDevice(std::optional<AudioDeviceID> selection) override;
    QCoro::Task<> toggleOutgoingMute() override;
    bool isCallingAppAudioRouteAvailable() const override;

    // --- what the live engine calls ---
    QCoro::Task<> registerBackgroundAudioHelper() override;
    QCoro::Task<bool> claimAudioOwnership() override;
    TranslationRoutingError audioOwnershipFailure() const override;
    QCoro::Task<bool> startAvailabilityHeartbeat() override;
    QCoro::Task<> prepareVirtualAudioDevices() override;
    QCoro::Task<> updateVirtualAudioStatus() override;
    QCoro::Task<> refreshPhysicalAudioDevices() override;
    AudioDeviceInfo resolvedPhysicalInputDevice(std::optional<std::uint32_t> selectedID) override;
    AudioDeviceInfo resolvedPhysicalOutputDevice(std::optional<std::uint32_t> selectedID) override;
    PassThroughRoute currentPassThroughRoute() override;
    void switchIncomingPassThrough(const PassThroughRoute& route) override;
    void switchOutgoingPassThrough(const PassThroughRoute& route) override;
    void logBypassError(const QString& event, std::exception_ptr error) override;
    void installPassThroughSpeechCaptureHandlers() override;
    void invalidateAudioDeviceLoad() override;
    QCoro::Task<BackgroundAudioHandoffResult> handoffForegroundAudioToBackground(QString reason) override;
    void updateBackgroundIdleAudioStatus(BackgroundAudioHandoffResult result) override;
    void scheduleBackgroundAudioHandoff(const QString& reason) override;
    bool hasBackgroundAudioHelper() const override;
    void restartLocalSpeechAfterDeviceSwitchOrDefer() override;

    // --- what the view-model core calls ---
    QCoro::Task<bool> applyBackgroundIdleAudioConfiguration(QString reason, std::optional<bool> outgoingMutedOverride,
                                                            std::optional<QString> warning) override;
    QCoro::Task<> switchRunningConversationSessionMode(ConversationSessionMode mode) override;
    void prepareForInactiveState(bool handsOffToBackgroundHelper) override;
    QCoro::Task<> loadInitialAudioDevices() override;
    QCoro::Task<> handoffForegroundAudioToBackground(QString reason, std::function<void()> prepareForegroundForRelease) override;
    BackgroundIdleAudioConfiguration backgroundIdleAudioConfiguration() const override;
    bool holdsAudioOwnership() const override;
    QCoro::Task<bool> sendBackgroundIdleAudioConfiguration(BackgroundIdleAudioConfiguration configuration) override;
    QCoro::Task<> relinquishAvailabilityHeartbeat() override;

    // --- live switching (also used by the device load) ---
    // The microphone in use moves to the device; what ran is restored when the move fails.
    // Throws the switch's error, or PhysicalAudioDeviceSwitchError when the restore failed too.
    void applyPhysicalInputDevice(const AudioDeviceInfo& device);
    // A reloaded set applied to the running session; throws as above.
    void apply(const RefreshedPhysicalAudioDevices& refreshed);
    void handleLiveAudioDeviceError(std::exception_ptr error, const QString& operation, const QString& message);
    void stopLocalSpeechForDeviceSwitch();
    QCoro::Task<RefreshedPhysicalAudioDevices> resolvedPhysicalAudioDevices();
    void commit(const RefreshedPhysicalAudioDevices& refreshed);
    void resumePausedPlaybackQueue(TranslationDirection direction);

    ConversationSessionMode effectiveSessionMode() const;

private:
    class Host;

    ViewModelState& state() const { return m_context.state; }
    std::shared_ptr<RoutingLiveEngine> engine() const { return m_engine.lock(); }
    QCoro::Task<BackgroundAudioHelperRegistrationResult> registerHelper();
    // One diagnostic line of a pass-through failure, written only with playback debug logging on.
    void logBypassLine(const QString& event, const QString& description) const;
    AudioRoutingPassThroughRoutes::Lifecycle passThroughLifecycle() const;
    void report(std::exception_ptr error, const QString& operation, AppErrorSeverity severity);
    QStringList recognitionTerms(const AppLanguage& language) const;
    void startIdleConfigurationTask(const QString& reason);
    void stopForegroundPassThrough(const QString& reason);

    // the outgoing mute while a session runs
    QCoro::Task<> muteRunningSession();
    QCoro::Task<> unmuteRunningSession();
    QString unmutedStatusText() const;
    bool requiresServerTranslation() const;

    // the mode switch
    void stopSpeechCaptureForModeSwitch();
    QCoro::Task<> stopTranslatedVoicePlaybackForModeSwitch();
    void activateForegroundAudioGraph(ConversationSessionMode mode, const QString& reason);
    void restoreForegroundAudioGraph(ConversationSessionMode mode, const QString& reason);
    void discardSpeechCaptureForModeSwitch();
    QString liveConversationModeStatus(ConversationSessionMode mode) const;
    void stopPassThroughForGraph(const QString& reason);

    ViewModelContext& m_context;
    Dependencies m_deps;
    std::weak_ptr<RoutingLiveEngine> m_engine;
    ApplicationLifecycle* m_lifecycle = nullptr;
    std::unique_ptr<Host> m_host;
    std::unique_ptr<PassThroughControl> m_passThroughControl;
    std::unique_ptr<AudioRoutingPassThroughRoutes> m_routes;
    std::unique_ptr<AudioRoutingBackgroundHandoff> m_handoff;
    std::unique_ptr<AudioRoutingDeviceLoad> m_deviceLoad;
    std::unique_ptr<AudioRoutingOutgoingMute> m_mute;
    std::shared_ptr<VirtualAudioPreparation> m_virtualAudio;
    // How the last hand-off ended, with the case the engine's result cannot carry.
    std::optional<ForegroundAudioHandoffResult> m_lastHandoff;
};

} // namespace ombrelo
