/*
 * Moves original audio between this process and the background helper, and reports each outcome as
 * a coloured status on the host. One path sends the helper the idle configuration, meaning the
 * chosen devices and the mute state; the other stops the foreground audio and releases ownership
 * to the helper. Both build the same configuration from the host and reach the helper through a
 * link that wraps the client and the availability heartbeat. Waits go through the owner's guard,
 * since the owner may go away while a task is suspended. Scheduled hand-offs also share one
 * running flag and the host's busy state.
 */
#include "OmbreloApp/ViewModel/AudioRouting/AudioRoutingBackgroundHandoff.h"
#include "OmbreloApp/ViewModel/AudioRouting/RoutingTexts.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"

namespace ombrelo {
namespace {

using routing_texts::localized;

// Shared by the idle configuration path and the hand-off status, so both describe the same state
// in the same words.
constexpr char kManagedText[] =
    "Original audio is managed by the background helper and activates when a calling app uses the virtual devices.";
constexpr char kMutedText[] = "Outgoing microphone muted. Original incoming audio is managed by the background helper.";
constexpr char kNotInstalledText[] =
    "The background audio helper is not installed for this copy of OmbriAI, so calls on \"OmbriAI Mic\" and \"OmbriAI Speaker\" have no "
    "audio while no session runs.";

using routing_texts::boolText;

// Forwards to the client and adds the heartbeat, which may be null. The client is dereferenced
// without a check, so it must not be null.
class ClientLink final : public BackgroundAudioHelperLink {
public:
    ClientLink(std::shared_ptr<BackgroundAudioHelperClient> client, std::shared_ptr<VirtualAudioAvailabilityHeartbeat> heartbeat)
        : m_client(std::move(client)), m_heartbeat(std::move(heartbeat)) {}

    QCoro::Task<BackgroundAudioHelperRegistrationResult> registerIfNeeded() override {
        QCoro::Task<BackgroundAudioHelperRegistrationResult> registering = m_client->registerIfNeeded();
        co_return co_await std::move(registering);
    }
    QCoro::Task<bool> claimAudioOwnership() override {
        QCoro::Task<bool> claiming = m_client->claimAudioOwnership();
        co_return co_await std::move(claiming);
    }
    TranslationRoutingError audioOwnershipFailure() const override { return m_client->audioOwnershipFailure(); }
    QCoro::Task<bool> startAvailabilityHeartbeat() override {
        if (!m_heartbeat) co_return true;
        QCoro::Task<bool> starting = m_heartbeat->start();
        co_return co_await std::move(starting);
    }
    bool holdsOwnership() const override { return m_client->holdsOwnership(); }
    // Unpacks the configuration into the client's separate arguments: input UID, output UID,
    // muted. The preparation is passed on unchanged, so the client decides when it runs.
    QCoro::Task<BackgroundAudioHandoffResult> releaseToBackgroundHelper(BackgroundIdleAudioConfiguration configuration,
                                                                        std::function<void()> prepare) override {
        QCoro::Task<BackgroundAudioHandoffResult> releasing = m_client->releaseToBackgroundHelper(
            configuration.physicalInputDeviceUID, configuration.physicalOutputDeviceUID, configuration.outgoingMuted, std::move(prepare));
        co_return co_await std::move(releasing);
    }
    void releaseForegroundOwnershipWithoutHelper() override { m_client->releaseForegroundOwnershipWithoutHelper(); }
    bool isInstalledForThisCopy() const override { return m_client->isInstalledForThisCopy(); }
    QCoro::Task<bool> applyBackgroundIdleAudioConfiguration(BackgroundIdleAudioConfiguration configuration) override {
        QCoro::Task<bool> applying = m_client->applyBackgroundIdleAudioConfiguration(
            configuration.physicalInputDeviceUID, configuration.physicalOutputDeviceUID, configuration.outgoingMuted);
        co_return co_await std::move(applying);
    }
    QCoro::Task<BackgroundAudioHelperRegistrationResult> turnOnBackgroundAudioService() override {
        QCoro::Task<BackgroundAudioHelperRegistrationResult> turningOn = m_client->turnOnBackgroundAudioService();
        co_return co_await std::move(turningOn);
    }
    QCoro::Task<> relinquishAvailabilityHeartbeat() override {
        if (!m_heartbeat) co_return;
        QCoro::Task<> relinquishing = m_heartbeat->relinquish();
        co_await std::move(relinquishing);
    }

private:
    std::shared_ptr<BackgroundAudioHelperClient> m_client;
    std::shared_ptr<VirtualAudioAvailabilityHeartbeat> m_heartbeat;
};

// Covers just the outcomes the client can report. nothingHeld and helperNotInstalled have no
// counterpart there; handoffForegroundAudioToBackground works them out itself.
ForegroundAudioHandoffResult fromClient(BackgroundAudioHandoffResult result) {
    switch (result) {
    case BackgroundAudioHandoffResult::helperUnavailable: return ForegroundAudioHandoffResult::helperUnavailable;
    case BackgroundAudioHandoffResult::awaitingHelperConfirmation: return ForegroundAudioHandoffResult::awaitingHelperConfirmation;
    case BackgroundAudioHandoffResult::helperManagesOriginalAudio: return ForegroundAudioHandoffResult::helperManagesOriginalAudio;
    }
    // Reached only for a value outside the enumerators; it counts as no helper, so nobody is told
    // that original audio is running.
    return ForegroundAudioHandoffResult::helperUnavailable;
}

} // namespace

std::shared_ptr<BackgroundAudioHelperLink> makeBackgroundAudioHelperLink(std::shared_ptr<BackgroundAudioHelperClient> client,
                                                                         std::shared_ptr<VirtualAudioAvailabilityHeartbeat> heartbeat) {
    return std::make_shared<ClientLink>(std::move(client), std::move(heartbeat));
}

// Keeps a reference to the host, which must therefore outlive this object and its guarded tasks.
AudioRoutingBackgroundHandoff::AudioRoutingBackgroundHandoff(AudioRoutingHost& host, OwnerGuard owner,
                                                             std::shared_ptr<BackgroundAudioHelperLink> link,
                                                             VirtualAudioRuntimeConfiguration runtimeConfiguration)
    : m_host(host), m_guard(std::move(owner)), m_link(std::move(link)), m_runtimeConfiguration(runtimeConfiguration) {}

// A UID is filled in only when the host has a selection and that selection resolves to a device.
// An unset selection, or a selected device that cannot be found, leaves the UID empty rather than
// failing, so the helper can receive a configuration with one or both devices missing.
BackgroundIdleAudioConfiguration AudioRoutingBackgroundHandoff::backgroundIdleAudioConfiguration() const {
    BackgroundIdleAudioConfiguration configuration;
    if (m_host.selectedPhysicalInputDeviceID())
        if (const auto device = m_host.physicalInputDevice()) configuration.physicalInputDeviceUID = device->uid;
    if (m_host.selectedPhysicalOutputDeviceID())
        if (const auto device = m_host.physicalOutputDevice()) configuration.physicalOutputDeviceUID = device->uid;
    configuration.outgoingMuted = m_host.isOutgoingMuted();
    return configuration;
}

// Returns true only when the helper accepted the configuration and no session had started in the
// meantime. Refusals caused by the host's state are silent, while the other failures set a status
// that explains them.
QCoro::Task<bool> AudioRoutingBackgroundHandoff::applyBackgroundIdleAudioConfiguration(QString reason,
                                                                                      std::optional<bool> outgoingMutedOverride,
                                                                                      std::optional<QString> warning) {
    // The idle configuration applies only between sessions. No status is set here, because the
    // message on display belongs to whatever made the host busy, ending or inactive.
    if (m_host.isRunning() || m_host.isTerminating() || m_host.isConsoleSessionInactive()) co_return false;
    if (m_runtimeConfiguration.backend != VirtualAudioRuntimeConfiguration::Backend::installedDevices) {
        m_host.setStatus(StatusColor::red, localized("Background original-audio pass-through requires the OmbriAI audio helper and its virtual devices."));
        co_return false;
    }
    // The guard is copied into the coroutine's own frame, so that it can be used after a wait
    // without reading a member.
    const OwnerGuard guard = m_guard;
    // Registration goes through the host here, whereas the hand-off below asks the link directly.
    QCoro::Task<BackgroundAudioHelperRegistrationResult> registering = m_host.registerBackgroundAudioHelper();
    const auto registration = co_await guard(std::move(registering));
    // A missing helper is a normal state of this copy, so it gets the neutral colour instead of a
    // warning.
    if (registration == BackgroundAudioHelperRegistrationResult::notInstalled) {
        m_host.setStatus(StatusColor::secondary, localized(kNotInstalledText));
        co_return false;
    }
    // Of the remaining results, requiresApproval is the one the user can resolve in the settings;
    // the others share the advice to reload.
    if (registration != BackgroundAudioHelperRegistrationResult::ready) {
        m_host.setStatus(StatusColor::orange, registration == BackgroundAudioHelperRegistrationResult::requiresApproval
                                                  ? localized("The background audio service is turned off for this user; turn it on in Settings › Audio to enable original audio while idle.")
                                                  : localized("The background audio helper is unavailable. Reload audio devices to retry."));
        co_return false;
    }
    BackgroundIdleAudioConfiguration configuration = backgroundIdleAudioConfiguration();
    // The override changes only what is sent to the helper and the status chosen below; the host's
    // own mute flag is not touched. With the host unmuted and an override of true, the helper is
    // told to mute and the status reports a muted microphone.
    if (outgoingMutedOverride) configuration.outgoingMuted = *outgoingMutedOverride;
    QCoro::Task<bool> applying = m_link->applyBackgroundIdleAudioConfiguration(configuration);
    const bool applied = co_await guard(std::move(applying));
    // A session may have started, or the host may have begun to end, while the helper was
    // answering. The result is then dropped and false returned, even if the helper applied the
    // configuration, so that a late answer cannot overwrite the newer status.
    if (m_host.isRunning() || m_host.isTerminating() || m_host.isConsoleSessionInactive()) co_return false;
    // Logged before the result is tested, so failures are recorded too. Device UIDs appear only as
    // present or absent, not by value.
    if (PlaybackDiagnostics::isDebugLoggingEnabled())
        PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, QStringLiteral("background_idle_configuration"),
                                   {{QStringLiteral("reason"), reason},
                                    {QStringLiteral("success"), boolText(applied)},
                                    {QStringLiteral("muted"), boolText(configuration.outgoingMuted)},
                                    {QStringLiteral("input_uid_present"), boolText(configuration.physicalInputDeviceUID.has_value())},
                                    {QStringLiteral("output_uid_present"), boolText(configuration.physicalOutputDeviceUID.has_value())}});
    if (!applied) {
        m_host.setStatus(StatusColor::red,
                         localized("The background helper could not apply original-audio pass-through. Reload audio devices to retry."));
        co_return false;
    }
    // A warning takes precedence over the mute text. After a denied microphone both apply, and the
    // user needs to read the reason rather than just that the microphone is muted.
    if (warning) {
        m_host.setStatus(StatusColor::orange,
                         InterfaceLanguageManager::shared().localizedFormat(
                             QStringLiteral("Incoming original audio is ready through the background helper, but outgoing audio needs attention: %@"),
                             {*warning}));
    } else if (configuration.outgoingMuted) {
        m_host.setStatus(StatusColor::orange, localized(kMutedText));
    } else {
        m_host.setStatus(StatusColor::green, localized(kManagedText));
    }
    co_return true;
}

// Stops the foreground audio on each path, whether or not a helper takes over. The result then
// tells the caller which status fits.
QCoro::Task<ForegroundAudioHandoffResult> AudioRoutingBackgroundHandoff::handoffForegroundAudioToBackground(
    QString reason, std::function<void()> prepareForegroundForRelease) {
    const bool ownPreparation = static_cast<bool>(prepareForegroundForRelease);
    // Holds its own copy of the callback but reaches the host through this, so it may run only
    // while the owner lives. The reason is used only when no callback was given.
    auto prepareWith = [this, prepareForegroundForRelease](const QString& why) {
        if (prepareForegroundForRelease)
            prepareForegroundForRelease();
        else
            m_host.stopForegroundPassThrough(why);
    };
    if (!m_link->holdsOwnership()) {
        // Nothing to hand over; the helper was not asked, so nothing is claimed about what it runs.
        prepareWith(reason);
        co_return ForegroundAudioHandoffResult::nothingHeld;
    }
    // Copies of the guard and the link stay in the coroutine's frame, so the link lives until the
    // last step below, whatever happens to the member.
    const OwnerGuard guard = m_guard;
    const std::shared_ptr<BackgroundAudioHelperLink> link = m_link;
    // Read before the preparation can run, so it describes the devices and mute state as they were
    // when the hand-off began.
    const BackgroundIdleAudioConfiguration configuration = backgroundIdleAudioConfiguration();
    // The link may call the preparation after the owner has gone.
    std::function<void()> prepare = [guard, prepareWith, reason] {
        if (guard.isAlive()) prepareWith(reason);
    };
    QCoro::Task<BackgroundAudioHandoffResult> releasing = link->releaseToBackgroundHelper(configuration, prepare);
    const auto result = co_await guard(std::move(releasing));
    // The preparation runs here without asking whether the link already ran it, so a caller's
    // callback must tolerate being called twice.
    if (result == BackgroundAudioHandoffResult::helperUnavailable) {
        // With the default stop, the suffix marks this path in the reason: "quit" becomes
        // "quit_helper_failed". A caller's own callback receives no reason, so nothing is added
        // for it.
        prepareWith(ownPreparation ? reason : reason + QStringLiteral("_helper_failed"));
        // The heartbeat is given up before ownership is dropped, and both come after the
        // foreground audio has stopped.
        QCoro::Task<> relinquishing = link->relinquishAvailabilityHeartbeat();
        co_await guard(std::move(relinquishing));
        link->releaseForegroundOwnershipWithoutHelper();
        // Without a helper for this copy there was nobody to hand the audio to: not a failure.
        QCoro::Task<BackgroundAudioHelperRegistrationResult> registering = link->registerIfNeeded();
        if (co_await guard(std::move(registering)) == BackgroundAudioHelperRegistrationResult::notInstalled)
            co_return ForegroundAudioHandoffResult::helperNotInstalled;
        co_return ForegroundAudioHandoffResult::helperUnavailable;
    }
    // Given up only once the release has returned. This also applies while the helper's
    // confirmation is still pending, since this process has let go of the audio by then.
    QCoro::Task<> relinquishing = link->relinquishAvailabilityHeartbeat();
    co_await guard(std::move(relinquishing));
    co_return fromClient(result);
}

// Starts the hand-off and returns without waiting for it. A request made while one is running is
// dropped together with its reason; requests are not queued.
void AudioRoutingBackgroundHandoff::scheduleBackgroundAudioHandoff(QString reason) {
    if (m_handoffRunning) return;
    // Set before the task starts, because a QCoro task runs at once up to its first suspension and
    // the flag must already turn away a second request.
    m_handoffRunning = true;
    m_host.setBusy(true);
    runScheduledHandoff(std::move(reason));
}

// Unlike scheduleBackgroundAudioHandoff, this does not check for a running hand-off, so the caller
// has to test isHandoffRunning first.
QCoro::Task<> AudioRoutingBackgroundHandoff::performScheduledHandoff(QString reason) {
    m_handoffRunning = true;
    m_host.setBusy(true);
    QCoro::Task<> handingOff = runScheduledHandoff(std::move(reason));
    co_await m_guard(std::move(handingOff));
}

QCoro::Task<> AudioRoutingBackgroundHandoff::runScheduledHandoff(QString reason) {
    const OwnerGuard guard = m_guard;
    QCoro::Task<ForegroundAudioHandoffResult> handingOff = handoffForegroundAudioToBackground(reason);
    const auto result = co_await guard(std::move(handingOff));
    // Cleared before the host is notified, so that scheduledHandoffEnded already sees the hand-off
    // as finished and may schedule another.
    m_handoffRunning = false;
    m_host.scheduledHandoffEnded();
    // If a session is running by now, the busy state is left as it stands.
    if (!m_host.isRunning()) m_host.setBusy(false);
    // helperNotInstalled is not included: without a helper nothing was expected to resume, so no
    // failure is added to the message.
    if (result == ForegroundAudioHandoffResult::helperUnavailable && !m_host.isRunning() && !m_host.isTerminating() &&
        !m_host.isConsoleSessionInactive()) {
        const QString current = m_host.statusMessage();
        // Appends to the present message instead of replacing it, so the reason audio stopped
        // stays readable: "Audio stopped." becomes "Audio stopped. The background helper could not
        // resume original audio." The test leaves out the addition when the message already speaks
        // of the background helper.
        if (!current.contains(QStringLiteral("background helper")))
            m_host.setStatus(StatusColor::red, current + QStringLiteral(" ") + localized("The background helper could not resume original audio."));
    }
}

// Sets the status alone, for a caller that holds the result of a hand-off; it neither starts nor
// stops audio.
void AudioRoutingBackgroundHandoff::updateBackgroundIdleAudioStatus(ForegroundAudioHandoffResult result) {
    // An inactive user session outranks every result, since audio is paused then whatever the
    // helper answered.
    if (m_host.isConsoleSessionInactive()) {
        m_host.setStatus(StatusColor::orange, localized("Audio paused because this user session is no longer active."));
        return;
    }
    switch (result) {
    case ForegroundAudioHandoffResult::helperUnavailable:
        m_host.setStatus(StatusColor::red, localized("The background helper could not resume original audio. Reload audio devices to retry."));
        break;
    case ForegroundAudioHandoffResult::awaitingHelperConfirmation:
        m_host.setStatus(StatusColor::orange,
                         localized("Foreground audio stopped safely. Waiting for the background helper to confirm original audio."));
        break;
    case ForegroundAudioHandoffResult::helperManagesOriginalAudio:
        // Reads the mute state as it is now, which may differ from the one sent with the hand-off.
        if (m_host.isOutgoingMuted())
            m_host.setStatus(StatusColor::orange, localized(kMutedText));
        else
            m_host.setStatus(StatusColor::green, localized(kManagedText));
        break;
    case ForegroundAudioHandoffResult::nothingHeld:
        m_host.setStatus(StatusColor::secondary, localized("Audio stopped."));
        break;
    case ForegroundAudioHandoffResult::helperNotInstalled:
        m_host.setStatus(StatusColor::secondary, localized("Audio stopped.") + QStringLiteral(" ") + localized(kNotInstalledText));
        break;
    }
}

} // namespace ombrelo
