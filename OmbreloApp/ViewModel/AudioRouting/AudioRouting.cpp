// The audio routing family on the view model: its wiring to the state, the engine and the
// helper link, what the engine and the core call, and the inactive state.
#include "OmbreloApp/ViewModel/AudioRouting/AudioRouting.h"
#include "OmbreloApp/ViewModel/AudioRouting/RoutingTexts.h"

#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Speech/PermissionManager.h"
#include "OmbreloApp/ViewModel/Lifecycle/ApplicationLifecycle.h"
#include "OmbreloApp/ViewModel/Lifecycle/ReportContexts.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloCore/Foundation/AppError.h"

namespace ombrelo {

namespace {

// The two enums share their names, so each case maps to its twin. A value outside them falls
// through to secondary; a new host colour therefore needs its own case here or it shows as
// secondary.
StatusColor toStatusColor(AudioRoutingHost::StatusColor color) {
    switch (color) {
    case AudioRoutingHost::StatusColor::secondary: return StatusColor::secondary;
    case AudioRoutingHost::StatusColor::blue: return StatusColor::blue;
    case AudioRoutingHost::StatusColor::green: return StatusColor::green;
    case AudioRoutingHost::StatusColor::orange: return StatusColor::orange;
    case AudioRoutingHost::StatusColor::red: return StatusColor::red;
    }
    return StatusColor::secondary;
}

// Five outcomes shrink to three: helperNotInstalled becomes helperUnavailable, and nothingHeld
// becomes helperManagesOriginalAudio. The lost distinction is kept in m_lastHandoff, from which
// updateBackgroundIdleAudioStatus() restores it.
BackgroundAudioHandoffResult toClientResult(ForegroundAudioHandoffResult result) {
    switch (result) {
    case ForegroundAudioHandoffResult::helperUnavailable:
    case ForegroundAudioHandoffResult::helperNotInstalled: return BackgroundAudioHandoffResult::helperUnavailable;
    case ForegroundAudioHandoffResult::awaitingHelperConfirmation: return BackgroundAudioHandoffResult::awaitingHelperConfirmation;
    case ForegroundAudioHandoffResult::helperManagesOriginalAudio:
    case ForegroundAudioHandoffResult::nothingHeld: return BackgroundAudioHandoffResult::helperManagesOriginalAudio;
    }
    return BackgroundAudioHandoffResult::helperUnavailable;
}

// The way back covers only three of the five values: a nothingHeld sent through toClientResult()
// returns from here as helperManagesOriginalAudio. Whoever needs the finer value must consult
// m_lastHandoff.
ForegroundAudioHandoffResult fromClientResult(BackgroundAudioHandoffResult result) {
    switch (result) {
    case BackgroundAudioHandoffResult::helperUnavailable: return ForegroundAudioHandoffResult::helperUnavailable;
    case BackgroundAudioHandoffResult::awaitingHelperConfirmation: return ForegroundAudioHandoffResult::awaitingHelperConfirmation;
    case BackgroundAudioHandoffResult::helperManagesOriginalAudio: return ForegroundAudioHandoffResult::helperManagesOriginalAudio;
    }
    return ForegroundAudioHandoffResult::helperUnavailable;
}

using routing_texts::boolText;

// A build given no way to make the virtual devices: every activation fails and says so.
class UnavailableDriverBackend final : public VirtualAudioDriverBackend {
public:
    // Answers within the call: onComplete has already run when activate() returns, and no progress
    // is reported. The plain AppError travels as the source of activationFailed, so its sentence
    // stays available to whoever reads the cause.
    void activate(ProgressHandler, CompletionHandler onComplete) override {
        const AppError missing(QString::fromUtf8(VirtualAudioDriverActivationError::kDomain), 1,
                               QStringLiteral("This build cannot create the virtual audio devices."));
        onComplete(VirtualAudioDriverActivationError::activationFailed(AppErrorReport::SourceError::capturing(std::make_exception_ptr(missing))));
    }
};

} // namespace

// --- errors of the mode switch ---

ConversationModeSwitchError::ConversationModeSwitchError(QString description, QString targetMode, AppErrorReport::SourceError switchError,
                                                         AppErrorReport::SourceError rollbackError)
    : TypedAppError(ConversationModeSwitchErrorCase::rollbackFailed, QString::fromUtf8(kDomain), kRollbackFailedCode, std::move(description)),
      m_targetMode(std::move(targetMode)), m_switchError(std::move(switchError)), m_rollbackError(std::move(rollbackError)) {}

// The text is built in its own statement because it reads the messages of both errors. In one
// expression with the moves that follow, the order of evaluation would be open and a message could
// be read from an error already moved away.
ConversationModeSwitchError ConversationModeSwitchError::rollbackFailed(QString targetMode, AppErrorReport::SourceError switchError,
                                                                        AppErrorReport::SourceError rollbackError) {
    QString text = QStringLiteral("The session could not switch to %1 (%2), and the previous audio mode could not be restored (%3). "
                                  "The session was stopped safely.")
                       .arg(targetMode, switchError.message(), rollbackError.message());
    return ConversationModeSwitchError(std::move(text), std::move(targetMode), std::move(switchError), std::move(rollbackError));
}

std::optional<std::pair<QString, qint64>> ConversationModeSwitchError::appErrorIdentity() const {
    return std::pair<QString, qint64>{QString::fromUtf8(kDomain), kRollbackFailedCode};
}

// Any mode other than translatedVoice is named as original audio, so a further mode would need its
// own branch.
QString conversationModeDisplayName(ConversationSessionMode mode) {
    return mode == ConversationSessionMode::translatedVoice ? QStringLiteral("Translated voice") : QStringLiteral("Original audio");
}

// --- what the family's pieces see of the view model ---

class AudioRouting::Host final : public AudioDeviceLoadHost, public OutgoingMuteHost {
public:
    // One Host serves the device load, the hand-off and the mute, so all three work on the same
    // state. It keeps no copies: each getter reads the view model at the moment of the call, and a
    // value read before an await may be out of date after it.
    explicit Host(AudioRouting& routing) : m_routing(routing) {}

    bool isRunning() const override { return s().live.isRunning(); }
    bool isTerminating() const override { return s().lifecycle.isTerminating; }
    bool isConsoleSessionInactive() const override { return s().lifecycle.isConsoleSessionInactive; }
    bool isOutgoingMuted() const override { return s().routing.isOutgoingMuted(); }
    void setBusy(bool busy) override { s().routing.isBusy = busy; }
    QString statusMessage() const override { return s().status.statusMessage(); }
    void setStatus(AudioRoutingHost::StatusColor color, QString message) override { s().setStatus(toStatusColor(color), message); }
    std::optional<AudioDeviceID> selectedPhysicalInputDeviceID() const override { return s().routing.selectedPhysicalInputDeviceID(); }
    std::optional<AudioDeviceID> selectedPhysicalOutputDeviceID() const override { return s().routing.selectedPhysicalOutputDeviceID(); }
    std::optional<AudioDeviceInfo> physicalInputDevice() const override { return s().routing.physicalInputDevice; }
    std::optional<AudioDeviceInfo> physicalOutputDevice() const override { return s().routing.physicalOutputDevice; }
    QCoro::Task<BackgroundAudioHelperRegistrationResult> registerBackgroundAudioHelper() override {
        QCoro::Task<BackgroundAudioHelperRegistrationResult> registering = m_routing.registerHelper();
        co_return co_await std::move(registering);
    }
    void stopForegroundPassThrough(const QString& reason) override { m_routing.stopForegroundPassThrough(reason); }
    // Dropping the handle is what ends a hand-off for the rest of the family: isHandoffRunning()
    // turns false and scheduleBackgroundAudioHandoff() accepts a new request. While the handle is
    // set, further requests are ignored.
    void scheduledHandoffEnded() override { s().routing.backgroundHandoffTask.reset(); }

    bool isBusy() const override { return s().routing.isBusy(); }
    std::optional<QUuid> runningSessionID() const override {
        // sessionID is reported only for a running session, so an ID left from an ended one is not
        // taken for the current.
        if (!s().live.isRunning()) return std::nullopt;
        return s().live.sessionID;
    }
    void setStatusMessage(QString message) override { s().status.statusMessage = message; }
    void setDidInitializeAudio(bool value) override { s().routing.didInitializeAudio = value; }
    // The mute's observer stores the flag.
    void setOutgoingMutedAndStore(bool muted) override { s().routing.isOutgoingMuted = muted; }
    bool isHandoffRunning() const override { return static_cast<bool>(s().routing.backgroundHandoffTask); }
    QCoro::Task<> prepareVirtualAudioDevices() override {
        QCoro::Task<> preparing = m_routing.prepareVirtualAudioDevices();
        co_await std::move(preparing);
    }
    QCoro::Task<> updateVirtualAudioStatus() override {
        QCoro::Task<> updating = m_routing.updateVirtualAudioStatus();
        co_await std::move(updating);
    }
    QCoro::Task<bool> requestMicrophoneAccess() override {
        QCoro::Task<bool> asking = m_routing.m_deps.requestMicrophoneAccess();
        co_return co_await std::move(asking);
    }
    QCoro::Task<RefreshedPhysicalAudioDevices> resolvedPhysicalAudioDevices() override {
        QCoro::Task<RefreshedPhysicalAudioDevices> resolving = m_routing.resolvedPhysicalAudioDevices();
        co_return co_await std::move(resolving);
    }
    void commit(const RefreshedPhysicalAudioDevices& refreshed) override { m_routing.commit(refreshed); }
    AudioDeviceInfo resolvedPhysicalInputDevice(std::optional<AudioDeviceID> selection) const override {
        return m_routing.resolvedPhysicalInputDevice(selection);
    }
    AudioDeviceInfo resolvedPhysicalOutputDevice(std::optional<AudioDeviceID> selection) const override {
        return m_routing.resolvedPhysicalOutputDevice(selection);
    }
    void setPhysicalDevicesInUse(AudioDeviceInfo input, AudioDeviceInfo output) override {
        s().routing.physicalInputDevice = std::move(input);
        s().routing.physicalOutputDevice = std::move(output);
    }
    QCoro::Task<> applyToRunningSession(RefreshedPhysicalAudioDevices refreshed) override {
        m_routing.apply(refreshed);
        co_return;
    }
    void handleLiveAudioDeviceError(std::exception_ptr error, QString operation, QString message) override {
        m_routing.handleLiveAudioDeviceError(error, operation, message);
    }
    void resumePausedPlaybackQueues() override {
        m_routing.resumePausedPlaybackQueue(TranslationDirection::localToPartner);
        m_routing.resumePausedPlaybackQueue(TranslationDirection::partnerToLocal);
    }
    QCoro::Task<bool> applyBackgroundIdleAudioConfiguration(QString reason, std::optional<bool> outgoingMutedOverride,
                                                            std::optional<QString> warning) override {
        QCoro::Task<bool> applying = m_routing.applyBackgroundIdleAudioConfiguration(std::move(reason), outgoingMutedOverride, std::move(warning));
        co_return co_await std::move(applying);
    }
    void logBypassError(QString event, QString description) override { m_routing.logBypassLine(event, description); }
    void reportLoadFailure(std::exception_ptr error) override {
        m_routing.report(error, QStringLiteral("load_audio_devices"), AppErrorSeverity::warning);
    }

    bool isFinishingBacklog() const override { return s().live.isFinishingBacklog; }
    void finishBacklogIfReady() override {
        // The local shared pointer keeps the engine alive for the length of the call; without an
        // engine nothing happens.
        if (const auto engine = m_routing.engine()) engine->finishBacklogIfReady();
    }
    QCoro::Task<> muteRunningSession() override {
        QCoro::Task<> muting = m_routing.muteRunningSession();
        co_await std::move(muting);
    }
    QCoro::Task<> unmuteRunningSession() override {
        QCoro::Task<> unmuting = m_routing.unmuteRunningSession();
        co_await std::move(unmuting);
    }

private:
    ViewModelState& s() const { return m_routing.state(); }
    AudioRouting& m_routing;
};

// --- construction ---

AudioRouting::AudioRouting(ViewModelContext& context, Dependencies dependencies) : m_context(context), m_deps(std::move(dependencies)) {
    // Empty dependencies are filled in first, because the pieces built further down take them as
    // they are at that moment. The order then matters: m_host exists before the hand-off, the load
    // and the mute that refer to it, m_passThroughControl before m_routes, and the driver
    // activator before m_virtualAudio.
    ViewModelServices& services = m_context.services;
    if (!m_deps.routeLocalOutputDevice) {
        const std::weak_ptr<TextToSpeechService> speech = services.textToSpeechService;
        // Holds the speech service weakly: the closure does not prolong its life, and a request
        // that arrives after it has gone is dropped.
        m_deps.routeLocalOutputDevice = [speech](AudioDeviceID device, const QString& reason) {
            if (const auto service = speech.lock()) service->localOutputPlayer().routeOutputDevice(device, reason);
        };
    }
    if (!m_deps.requestMicrophoneAccess) {
        const std::shared_ptr<AudioHardware> hardware = services.audioHardware;
        m_deps.requestMicrophoneAccess = [hardware, owner = m_context.guard]() -> QCoro::Task<bool> {
            // The closure lives in this family: what is needed after the await is copied first.
            const OwnerGuard guard = owner;
            // Only an explicit microphone refusal counts as no. Another PermissionError leaves
            // granted at true, so this answer speaks for the microphone alone, and an exception of
            // an unrelated type goes on to the caller.
            bool granted = true;
            try {
                QCoro::Task<> asking = PermissionManager::requestRequiredPermissions(hardware);
                co_await guard(std::move(asking));
            } catch (const PermissionError& error) {
                granted = error.kind() != PermissionErrorCase::microphoneDenied;
            }
            co_return granted;
        };
    }
    // With the fallback backend m_virtualAudio gets an activator in any case, and the lack of a
    // real one shows as a failed activation with a readable message instead of a null pointer.
    if (!m_deps.driverActivator)
        m_deps.driverActivator = std::make_shared<VirtualAudioDriverActivator>(std::make_shared<UnavailableDriverBackend>(),
                                                                VirtualAudioDriverConfiguration::fromBundle(services.bundleInfo));

    m_host = std::make_unique<Host>(*this);
    AudioRoutingState& r = state().routing;
    m_passThroughControl = makePassThroughControl(*services.passThroughService);
    m_routes = std::make_unique<AudioRoutingPassThroughRoutes>(*m_passThroughControl, r.activeOutgoingPassThroughRoute,
                                                               r.activeIncomingPassThroughRoute);
    AudioDeviceLoadHost& loadHost = *m_host;
    m_handoff = std::make_unique<AudioRoutingBackgroundHandoff>(loadHost, m_context.guard, m_deps.helper, services.runtimeConfiguration);
    m_deviceLoad = std::make_unique<AudioRoutingDeviceLoad>(loadHost, m_context.guard, services.runtimeConfiguration, services.clock);
    m_mute = std::make_unique<AudioRoutingOutgoingMute>(static_cast<OutgoingMuteHost&>(*m_host), m_context.guard);

    VirtualAudioPreparation::Host preparation;
    const std::shared_ptr<AudioDeviceQueryService> queries = services.audioDeviceQueryService;
    // Needs no liveness check: it captures the query service by shared pointer and touches nothing
    // of this family.
    preparation.queryRouteSet = [queries]() -> QCoro::Task<std::optional<VirtualAudioRouteSet>> {
        QCoro::Task<std::optional<VirtualAudioRouteSet>> finding = queries->appOwnedVirtualAudioRouteSet();
        co_return co_await std::move(finding);
    };
    // The preparation outlives this family while one of its tasks runs (see prepareVirtualAudioDevices),
    // so what it calls here checks the view model first.
    const OwnerGuard guard = m_context.guard;
    preparation.showStatus = [this, guard](VirtualAudioPreparation::StatusTone tone, QString message) {
        if (!guard.isAlive()) return;
        const StatusColor color = tone == VirtualAudioPreparation::StatusTone::blue    ? StatusColor::blue
                                  : tone == VirtualAudioPreparation::StatusTone::green ? StatusColor::green
                                                                                       : StatusColor::orange;
        state().setStatus(color, message);
    };
    preparation.publishDevices = [this, guard](const std::optional<VirtualAudioRouteSet>& routes) {
        if (!guard.isAlive()) return;
        AudioRoutingState& routing = state().routing;
        // The four devices are set or cleared together, and the flag follows them. With no route
        // set they are all empty, virtualAudioDevicesMissing is true and
        // isCallingAppAudioRouteAvailable() answers false.
        routing.virtualMicrophoneDevice = routes ? std::optional(routes->microphoneDevice()) : std::nullopt;
        routing.virtualSpeakerDevice = routes ? std::optional(routes->speakerDevice()) : std::nullopt;
        routing.chatMicrophoneDevice = routes ? std::optional(routes->chatMicrophoneDevice()) : std::nullopt;
        routing.chatSpeakerDevice = routes ? std::optional(routes->chatSpeakerDevice()) : std::nullopt;
        routing.virtualAudioDevicesMissing = !routes.has_value();
    };
    // A missing callback answers no: without one, no driver download is confirmed, and openURL
    // reports that nothing was opened.
    preparation.confirmDriverDownload = m_deps.confirmDriverDownload ? m_deps.confirmDriverDownload
                                                                     : [](QString, QString) { return false; };
    preparation.openURL = m_deps.openURL ? m_deps.openURL : [](const QUrl&) { return false; };
    m_virtualAudio = std::make_shared<VirtualAudioPreparation>(std::move(preparation), services.runtimeConfiguration,
                                                               m_deps.driverActivator, services.clock);
}

// Defaulted here and not in the class, because destroying the owned Host needs its full
// definition, which stands above.
AudioRouting::~AudioRouting() = default;

// --- shared helpers ---

ConversationSessionMode AudioRouting::effectiveSessionMode() const {
    // The mode of a session in progress wins over the one chosen in the setup. If the setup
    // changes during a session, this keeps answering with activeSessionMode until that is reset.
    return state().live.activeSessionMode.value_or(state().setup.conversationSessionMode());
}

AudioRoutingPassThroughRoutes::Lifecycle AudioRouting::passThroughLifecycle() const {
    // Taken afresh for each switch. The values are matched by position: the first two both read as
    // bool, so swapping them would compile and mix up quitting with an inactive console.
    return {state().lifecycle.isTerminating, state().lifecycle.isConsoleSessionInactive, state().live.activeSessionMode};
}

void AudioRouting::report(std::exception_ptr error, const QString& operation, AppErrorSeverity severity) {
    // Without a reporter the error is dropped here. The diagnostics switch and the report context
    // are read at the moment of the call, so they describe the state after whatever the caller has
    // already changed.
    if (const auto& reporter = m_context.services.errorReporter)
        reporter->submit(error, operation, AppErrorCategory::audio, severity, state().setup.isDetailedDiagnosticsEnabled(),
                         ReportContexts(state(), m_context.services).appErrorReportContext());
}

QStringList AudioRouting::recognitionTerms(const AppLanguage& language) const {
    const std::optional<ConversationProfile> profile = state().profiles.activeConversationProfile();
    return profile ? profile->recognitionTerms(language) : QStringList();
}

void AudioRouting::startIdleConfigurationTask(const QString& reason) {
    // Starts the work and returns; the outcome is ignored. The reason is copied into the closure
    // because the caller's string may be gone while the task still runs, and self is a bare
    // pointer that does not keep this object alive, so the await runs under guard.
    const OwnerGuard guard = m_context.guard;
    AudioRouting* self = this;
    guard.startTask([guard, self, reason](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<bool> applying = self->applyBackgroundIdleAudioConfiguration(reason, std::nullopt, std::nullopt);
        (void)co_await guard(std::move(applying));
    });
}

void AudioRouting::stopForegroundPassThrough(const QString& reason) {
    // The service stops before the routes are cleared, and the log entry comes last, after both
    // directions have been dealt with. Clearing belongs to stopping: otherwise m_routes would
    // still hold routes that no longer carry sound.
    m_context.services.passThroughService->stop(reason);
    m_routes->clearOutgoing();
    m_routes->clearIncoming();
    if (const auto e = engine()) e->logBypassState(QStringLiteral("foreground_bypass_stopped"), reason);
}

void AudioRouting::logBypassLine(const QString& event, const QString& description) const {
    // Leaves before the fields are gathered, so a switched-off log costs next to nothing. The mode
    // logged is the effective one: between sessions it names the chosen mode, and
    // translation_running tells the two cases apart.
    if (!PlaybackDiagnostics::isDebugLoggingEnabled()) return;
    const AudioDevicePassThroughService& passThrough = *m_context.services.passThroughService;
    PlaybackDiagnostics::event(PlaybackDiagnostics::Level::error, event,
                               {{QStringLiteral("session_mode"), toWire(effectiveSessionMode())},
                                {QStringLiteral("translation_running"), boolText(state().live.isRunning())},
                                {QStringLiteral("outgoing_running"), boolText(passThrough.isOutgoingRunning())},
                                {QStringLiteral("incoming_running"), boolText(passThrough.isIncomingRunning())},
                                {QStringLiteral("muted"), boolText(state().routing.isOutgoingMuted())},
                                {QStringLiteral("error"), description}});
}

// --- the screens' commands ---

QCoro::Task<> AudioRouting::reloadAudioDevices() {
    QCoro::Task<> reloading = m_deviceLoad->reloadAudioDevices();
    co_await std::move(reloading);
}

QCoro::Task<bool> AudioRouting::turnOnBackgroundAudioService() {
    const OwnerGuard guard = m_context.guard;
    QCoro::Task<BackgroundAudioHelperRegistrationResult> turningOn = m_deps.helper->turnOnBackgroundAudioService();
    const BackgroundAudioHelperRegistrationResult result = co_await guard(std::move(turningOn));
    // The result is passed on whatever it is, so the lifecycle also learns of a refusal.
    // m_lifecycle may be unset, and it is read after the await, when it is needed.
    if (m_lifecycle) m_lifecycle->applyBackgroundAudioHelperRegistrationResult(result);
    // Only ready goes on to the reload. The return value speaks for the service alone: the outcome
    // of the reload does not enter into it.
    if (result != BackgroundAudioHelperRegistrationResult::ready) co_return false;
    // The helper takes the idle configuration with the devices as they are now.
    QCoro::Task<> reloading = m_deviceLoad->reloadAudioDevices();
    co_await guard(std::move(reloading));
    co_return true;
}

QCoro::Task<> AudioRouting::toggleOutgoingMute() {
    QCoro::Task<> toggling = m_mute->toggleOutgoingMute();
    co_await std::move(toggling);
}

bool AudioRouting::isCallingAppAudioRouteAvailable() const {
    // Both chat devices must be known; one alone is no route. The virtual microphone and speaker
    // are not consulted, though publishDevices sets and clears all four together.
    return state().routing.chatMicrophoneDevice.has_value() && state().routing.chatSpeakerDevice.has_value();
}

// --- what the live engine calls ---

QCoro::Task<BackgroundAudioHelperRegistrationResult> AudioRouting::registerHelper() {
    // Other backends do not reach the helper: they get disabled at once, and the lifecycle is not
    // told, so its last registration result stands.
    if (m_context.services.runtimeConfiguration.backend != VirtualAudioRuntimeConfiguration::Backend::installedDevices)
        co_return BackgroundAudioHelperRegistrationResult::disabled;
    const OwnerGuard guard = m_context.guard;
    QCoro::Task<BackgroundAudioHelperRegistrationResult> registering = m_deps.helper->registerIfNeeded();
    const BackgroundAudioHelperRegistrationResult result = co_await guard(std::move(registering));
    // Registration through the host and through registerBackgroundAudioHelper() both pass this
    // point, so the lifecycle hears of the result even where the caller discards it, as the latter
    // does.
    if (m_lifecycle) m_lifecycle->applyBackgroundAudioHelperRegistrationResult(result);
    co_return result;
}

QCoro::Task<> AudioRouting::registerBackgroundAudioHelper() {
    QCoro::Task<BackgroundAudioHelperRegistrationResult> registering = registerHelper();
    (void)co_await std::move(registering);
}

QCoro::Task<bool> AudioRouting::claimAudioOwnership() {
    QCoro::Task<bool> claiming = m_deps.helper->claimAudioOwnership();
    co_return co_await std::move(claiming);
}

TranslationRoutingError AudioRouting::audioOwnershipFailure() const { return m_deps.helper->audioOwnershipFailure(); }

QCoro::Task<bool> AudioRouting::startAvailabilityHeartbeat() {
    QCoro::Task<bool> starting = m_deps.helper->startAvailabilityHeartbeat();
    co_return co_await std::move(starting);
}

// The preparation's tasks keep it alive: they may resume after this family has gone.
QCoro::Task<> AudioRouting::prepareVirtualAudioDevices() {
    const std::shared_ptr<VirtualAudioPreparation> preparation = m_virtualAudio;
    QCoro::Task<> preparing = preparation->prepareVirtualAudioDevices();
    co_await m_context.guard(std::move(preparing));
}

QCoro::Task<> AudioRouting::updateVirtualAudioStatus() {
    const std::shared_ptr<VirtualAudioPreparation> preparation = m_virtualAudio;
    QCoro::Task<> updating = preparation->updateVirtualAudioStatus();
    co_await m_context.guard(std::move(updating));
}

QCoro::Task<RefreshedPhysicalAudioDevices> AudioRouting::resolvedPhysicalAudioDevices() {
    const std::shared_ptr<AudioDeviceQueryService> queries = m_context.services.audioDeviceQueryService;
    QCoro::Task<PhysicalAudioDeviceSnapshot> querying = queries->physicalAudioDevices();
    PhysicalAudioDeviceSnapshot snapshot = co_await m_context.guard(std::move(querying));
    // The stored options and the selection are read after the query, so a choice made while it ran
    // is taken into account. Nothing is written here: the caller may still discard the result, and
    // commit() is what makes it visible.
    const StoredAppOptions options = m_context.services.optionStorage->load();
    const AudioRoutingState& r = state().routing;
    co_return PhysicalAudioDeviceResolution::resolve(std::move(snapshot), r.selectedPhysicalInputDeviceID(), r.selectedPhysicalOutputDeviceID(),
                                                     options.physicalInputDeviceUID, options.physicalOutputDeviceUID);
}

void AudioRouting::commit(const RefreshedPhysicalAudioDevices& refreshed) {
    AudioRoutingState& r = state().routing;
    // The lists and defaults go in before the selected IDs, so an ID is not set ahead of the list
    // it was resolved against. The devices in use, physicalInputDevice and physicalOutputDevice,
    // are left alone; Host::setPhysicalDevicesInUse() sets those.
    r.physicalInputDevices = refreshed.snapshot.inputDevices;
    r.physicalOutputDevices = refreshed.snapshot.outputDevices;
    r.systemDefaultInputDevice = refreshed.snapshot.defaultInputDevice;
    r.systemDefaultOutputDevice = refreshed.snapshot.defaultOutputDevice;
    r.selectedPhysicalInputDeviceID = refreshed.selectedInputDeviceID;
    r.selectedPhysicalOutputDeviceID = refreshed.selectedOutputDeviceID;
}

QCoro::Task<> AudioRouting::refreshPhysicalAudioDevices() {
    QCoro::Task<RefreshedPhysicalAudioDevices> resolving = resolvedPhysicalAudioDevices();
    const RefreshedPhysicalAudioDevices refreshed = co_await m_context.guard(std::move(resolving));
    commit(refreshed);
}

AudioDeviceInfo AudioRouting::resolvedPhysicalInputDevice(std::optional<std::uint32_t> selectedID) {
    const AudioRoutingState& r = state().routing;
    // Looks in the lists last committed and starts no new query. After a device change a commit()
    // has to come first, or the answer rests on the old lists.
    return PhysicalAudioDeviceResolution::inputDevice(selectedID, r.physicalInputDevices(), r.systemDefaultInputDevice());
}

AudioDeviceInfo AudioRouting::resolvedPhysicalOutputDevice(std::optional<std::uint32_t> selectedID) {
    const AudioRoutingState& r = state().routing;
    return PhysicalAudioDeviceResolution::outputDevice(selectedID, r.physicalOutputDevices(), r.systemDefaultOutputDevice());
}

PassThroughRoute AudioRouting::currentPassThroughRoute() {
    const AudioRoutingState& r = state().routing;
    // The route is made of the devices in use, not of the selected IDs, so a new selection has no
    // effect until it has been put into use. The four are matched by position, physical pair
    // first, then the virtual one. The chat devices play no part.
    return AudioRoutingPassThroughRoutes::currentPassThroughRoute(
        {r.physicalInputDevice, r.physicalOutputDevice, r.virtualMicrophoneDevice, r.virtualSpeakerDevice});
}

void AudioRouting::switchIncomingPassThrough(const PassThroughRoute& route) { m_routes->switchIncomingPassThrough(route, passThroughLifecycle()); }

void AudioRouting::switchOutgoingPassThrough(const PassThroughRoute& route) { m_routes->switchOutgoingPassThrough(route, passThroughLifecycle()); }

void AudioRouting::logBypassError(const QString& event, std::exception_ptr error) { logBypassLine(event, describeError(error)); }

void AudioRouting::installPassThroughSpeechCaptureHandlers() {
    // Each direction gets a handler only if its recogniser run has a token, which the handler
    // copies. After a restart with a new token the handlers have to be installed again, since the
    // old ones go on sending the old token and their audio is dropped.
    const LiveConversationState& live = state().live;
    BoundedAudioCaptureTap::Handler outgoing;
    BoundedAudioCaptureTap::Handler incoming;
    // A handler feeds only the run it was installed for: the recogniser drops other tokens' audio.
    if (live.localSpeechToken) {
        // The recogniser is held weakly, so the capture does not keep it alive and a buffer that
        // arrives after it has gone is discarded.
        const std::weak_ptr<SpeechTranscriptionService> service = m_context.services.localSpeechService;
        outgoing = [service, token = *live.localSpeechToken](const PCMBuffer& buffer) {
            if (const auto recogniser = service.lock()) recogniser->appendExternalAudio(buffer, token);
        };
    }
    if (live.partnerSpeechToken) {
        const std::weak_ptr<SpeechTranscriptionService> service = m_context.services.partnerSpeechService;
        incoming = [service, token = *live.partnerSpeechToken](const PCMBuffer& buffer) {
            if (const auto recogniser = service.lock()) recogniser->appendExternalAudio(buffer, token);
        };
    }
    // Both are passed in one call, empty ones included: a direction without a token hands over an
    // empty handler, not the one from an earlier run.
    m_context.services.passThroughService->setSpeechCaptureHandlers(std::move(outgoing), std::move(incoming));
}

void AudioRouting::invalidateAudioDeviceLoad() {
    AudioRoutingState& r = state().routing;
    // Read before the call below, which can lower the flag through Host::setBusy(). With a session
    // running and the console active, a raised flag is up again afterwards; with no session, it
    // stays as the load left it.
    const bool wasBusy = r.isBusy();
    m_deviceLoad->invalidateAudioDeviceLoad();
    // The session's stop and error paths invalidate while the session still runs and clear isBusy
    // themselves once the audio is handed on; until then nothing else may start. Only the error
    // path of an inactive console hands nothing on, so there the stale load's flag goes at once.
    if (wasBusy && state().live.isRunning() && !state().lifecycle.isConsoleSessionInactive) r.isBusy = true;
    // The state carries a copy of the load's generation, which must follow each change; with a
    // stale copy the two would disagree about which load is current.
    r.audioDeviceLoadGeneration = m_deviceLoad->audioDeviceLoadGeneration();
    // Cancelled before the handle goes, because afterwards there is nothing left here to cancel
    // the task by.
    if (r.audioDeviceLoadTask) r.audioDeviceLoadTask->cancel();
    r.audioDeviceLoadTask.reset();
}

QCoro::Task<BackgroundAudioHandoffResult> AudioRouting::handoffForegroundAudioToBackground(QString reason) {
    QCoro::Task<ForegroundAudioHandoffResult> handingOff = m_handoff->handoffForegroundAudioToBackground(std::move(reason));
    const ForegroundAudioHandoffResult result = co_await m_context.guard(std::move(handingOff));
    // Kept before the conversion, which loses detail. The next updateBackgroundIdleAudioStatus()
    // uses it up.
    m_lastHandoff = result;
    co_return toClientResult(result);
}

void AudioRouting::updateBackgroundIdleAudioStatus(BackgroundAudioHandoffResult result) {
    // The engine's result cannot say that nothing was held, or that no helper serves this copy;
    // the hand-off it comes from can.
    ForegroundAudioHandoffResult shown = fromClientResult(result);
    // The remembered value counts only where it agrees with the result passed in. For example,
    // nothingHeld with helperManagesOriginalAudio shows nothingHeld, but nothingHeld with
    // helperUnavailable shows helperUnavailable.
    if (m_lastHandoff == ForegroundAudioHandoffResult::nothingHeld && result == BackgroundAudioHandoffResult::helperManagesOriginalAudio)
        shown = ForegroundAudioHandoffResult::nothingHeld;
    if (m_lastHandoff == ForegroundAudioHandoffResult::helperNotInstalled && result == BackgroundAudioHandoffResult::helperUnavailable)
        shown = ForegroundAudioHandoffResult::helperNotInstalled;
    // Used once: left in place, it could colour the status of a later hand-off that recorded
    // nothing, such as one through the overload that discards its result.
    m_lastHandoff.reset();
    m_handoff->updateBackgroundIdleAudioStatus(shown);
}

bool AudioRouting::hasBackgroundAudioHelper() const {
    // The backend is tested first, and the helper pointer before it is used, so a build without a
    // helper answers false.
    return m_context.services.runtimeConfiguration.backend == VirtualAudioRuntimeConfiguration::Backend::installedDevices && m_deps.helper &&
           m_deps.helper->isInstalledForThisCopy();
}

void AudioRouting::scheduleBackgroundAudioHandoff(const QString& reason) {
    AudioRoutingState& r = state().routing;
    // One hand-off at a time: a second request is absorbed by the first, and its reason is lost.
    // For a new one, isBusy is raised before the task starts, so there is no gap in which the
    // family looks idle.
    if (r.backgroundHandoffTask) return;
    r.isBusy = true;
    const OwnerGuard guard = m_context.guard;
    AudioRouting* self = this;
    r.backgroundHandoffTask = guard.startTask([guard, self, reason](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<> handingOff = self->m_handoff->performScheduledHandoff(reason);
        co_await guard(std::move(handingOff));
    });
}

// --- what the view-model core calls ---

QCoro::Task<bool> AudioRouting::applyBackgroundIdleAudioConfiguration(QString reason, std::optional<bool> outgoingMutedOverride,
                                                                      std::optional<QString> warning) {
    QCoro::Task<bool> applying = m_handoff->applyBackgroundIdleAudioConfiguration(std::move(reason), outgoingMutedOverride, std::move(warning));
    co_return co_await std::move(applying);
}

QCoro::Task<> AudioRouting::loadInitialAudioDevices() {
    QCoro::Task<> loading = m_deviceLoad->loadInitialAudioDevices();
    co_await m_context.guard(std::move(loading));
    // Copied after the await, when the load has settled its generation;
    // invalidateAudioDeviceLoad() does the same for its own change.
    state().routing.audioDeviceLoadGeneration = m_deviceLoad->audioDeviceLoadGeneration();
}

QCoro::Task<> AudioRouting::handoffForegroundAudioToBackground(QString reason, std::function<void()> prepareForegroundForRelease) {
    // Unlike the overload without a callback, this one neither returns the outcome nor records it
    // in m_lastHandoff, so a status shown afterwards cannot learn from it whether anything was
    // held.
    QCoro::Task<ForegroundAudioHandoffResult> handingOff =
        m_handoff->handoffForegroundAudioToBackground(std::move(reason), std::move(prepareForegroundForRelease));
    (void)co_await std::move(handingOff);
}

BackgroundIdleAudioConfiguration AudioRouting::backgroundIdleAudioConfiguration() const { return m_handoff->backgroundIdleAudioConfiguration(); }

bool AudioRouting::holdsAudioOwnership() const { return m_deps.helper->holdsOwnership(); }

QCoro::Task<bool> AudioRouting::sendBackgroundIdleAudioConfiguration(BackgroundIdleAudioConfiguration configuration) {
    // Gives a ready configuration straight to the helper, whereas
    // applyBackgroundIdleAudioConfiguration() goes through m_handoff with a reason, a mute
    // override and a warning.
    QCoro::Task<bool> sending = m_deps.helper->applyBackgroundIdleAudioConfiguration(configuration);
    co_return co_await std::move(sending);
}

QCoro::Task<> AudioRouting::relinquishAvailabilityHeartbeat() {
    QCoro::Task<> relinquishing = m_deps.helper->relinquishAvailabilityHeartbeat();
    co_await std::move(relinquishing);
}

// --- the inactive state (another user at the console, sign-out, quit) ---

void AudioRouting::prepareForInactiveState(bool handsOffToBackgroundHelper) {
    ViewModelState& s = state();
    const std::shared_ptr<RoutingLiveEngine> e = engine();
    if (e) {
        // Ends the session at once: the load, pending entries (original audio), the backlog stop,
        // the pipeline, the recognisers and players, the queues and the translation client.
        e->cancelConversationTranscriptLoad();
        e->endSessionForInactiveState();
    } else {
        // Has to come before the resets: called while isRunning and isBusy are still true, it may
        // raise isBusy again, and the line that clears the flag must have the last word.
        invalidateAudioDeviceLoad();
        s.live.inputLevel = 0.0f;
        s.live.isRunning = false;
        s.live.activeSessionMode.reset();
        s.routing.isBusy = false;
    }
    // Comes after the session has ended, because scheduling raises isBusy and the reset above
    // would lower it again. On this path the pass-through is not stopped here: the hand-off can do
    // so through its host. Without a hand-off it is stopped at once.
    if (handsOffToBackgroundHelper) {
        scheduleBackgroundAudioHandoff(QStringLiteral("inactive_state"));
        return;
    }
    stopForegroundPassThrough(QStringLiteral("inactive_state"));
}

} // namespace ombrelo
