/*
 * Finds the virtual and physical audio devices, publishes them in the shared routing state, and
 * starts or stops the original-audio pass-through between them. A refresh fills the device lists
 * and defaults, the resolve methods choose from those, and currentPassThroughRoute joins the
 * physical devices already set in the state with the virtual ones. The switch methods then start
 * one direction each and record the route as active. A device that cannot be found is reported by
 * throwing a TranslationRoutingError. Releasing the audio stops both directions, withdraws the
 * virtual devices and reports that no helper took over.
 */
#include "OmbreloApp/ViewModel/ForegroundAudioRouting.h"

#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"
#include "OmbreloApp/ViewModel/LiveConversationEngine.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Log.h"

namespace ombrelo {

ForegroundAudioRouting::ForegroundAudioRouting(ViewModelContext& context, std::shared_ptr<AudioDeviceQueryService> queries,
                                               std::shared_ptr<VirtualAudioDeviceManager> devices)
    : m_context(context), m_queries(std::move(queries)), m_devices(std::move(devices)) {}

// One call marks the virtual devices available and passes on the manager's answer; no timer or
// repeating task is started here.
QCoro::Task<bool> ForegroundAudioRouting::startAvailabilityHeartbeat() { co_return m_devices->setAppOwnedVirtualAudioAvailable(true); }

// The result is stored before it is checked, so a search that finds nothing also empties
// m_routeSet. The routing state is left alone; updateVirtualAudioStatus fills it.
QCoro::Task<> ForegroundAudioRouting::prepareVirtualAudioDevices() {
    QCoro::Task<std::optional<VirtualAudioRouteSet>> finding = m_queries->appOwnedVirtualAudioRouteSet();
    m_routeSet = co_await std::move(finding);
    if (!m_routeSet) throw TranslationRoutingError::virtualMicrophoneUnavailable();
}

// Runs its own search, so it does not depend on prepareVirtualAudioDevices having run first. When
// nothing is found it throws before the state is touched, and the four device fields and the
// status keep their earlier values.
QCoro::Task<> ForegroundAudioRouting::updateVirtualAudioStatus() {
    QCoro::Task<std::optional<VirtualAudioRouteSet>> finding = m_queries->appOwnedVirtualAudioRouteSet();
    m_routeSet = co_await std::move(finding);
    if (!m_routeSet) throw TranslationRoutingError::virtualMicrophoneUnavailable();
    AudioRoutingState& r = state().routing;
    r.virtualMicrophoneDevice = m_routeSet->microphoneDevice();
    r.virtualSpeakerDevice = m_routeSet->speakerDevice();
    r.chatMicrophoneDevice = m_routeSet->chatMicrophoneDevice();
    r.chatSpeakerDevice = m_routeSet->chatSpeakerDevice();
    state().setStatus(StatusColor::green, QStringLiteral("Virtual audio ready: ") + m_routeSet->userFacingName());
}

QCoro::Task<> ForegroundAudioRouting::refreshPhysicalAudioDevices() {
    QCoro::Task<PhysicalAudioDeviceSnapshot> querying = m_queries->physicalAudioDevices();
    // The whole snapshot arrives before the first field is written, so a query that throws leaves
    // the old lists and defaults in place, and the four fields come from the same query.
    const PhysicalAudioDeviceSnapshot snapshot = co_await std::move(querying);
    AudioRoutingState& r = state().routing;
    r.physicalInputDevices = snapshot.inputDevices;
    r.physicalOutputDevices = snapshot.outputDevices;
    r.systemDefaultInputDevice = snapshot.defaultInputDevice;
    r.systemDefaultOutputDevice = snapshot.defaultOutputDevice;
}

namespace {
// Tries the selected id, then the fallback, then the first device listed. A selected id that is no
// longer listed is not an error: with devices 4 and 7, default 7 and selection 9, the result is 7,
// and with no default it is 4. The result is empty only when there is neither a default nor a
// listed device.
std::optional<AudioDeviceInfo> pick(const std::vector<AudioDeviceInfo>& devices, const std::optional<AudioDeviceInfo>& fallback,
                                    std::optional<std::uint32_t> selected) {
    if (selected)
        for (const AudioDeviceInfo& device : devices)
            if (device.id == *selected) return device;
    return fallback ? fallback : (devices.empty() ? std::nullopt : std::optional<AudioDeviceInfo>(devices.front()));
}
} // namespace

// An empty selection means the system default. The choice is made from the last refreshed lists
// and only returned: physicalInputDevice, which currentPassThroughRoute reads, is not set here.
AudioDeviceInfo ForegroundAudioRouting::resolvedPhysicalInputDevice(std::optional<std::uint32_t> selectedID) {
    const AudioRoutingState& r = state().routing;
    const auto device = pick(r.physicalInputDevices(), r.systemDefaultInputDevice(), selectedID);
    if (!device) throw TranslationRoutingError::physicalMicrophoneUnavailable();
    return *device;
}

AudioDeviceInfo ForegroundAudioRouting::resolvedPhysicalOutputDevice(std::optional<std::uint32_t> selectedID) {
    const AudioRoutingState& r = state().routing;
    const auto device = pick(r.physicalOutputDevices(), r.systemDefaultOutputDevice(), selectedID);
    if (!device) throw TranslationRoutingError::physicalSpeakerUnavailable();
    return *device;
}

// The order of the checks decides which error is seen when several devices are missing:
// microphone, speaker, then the virtual pair, whose two members share one error. The checks also
// make the dereferences in the return valid.
PassThroughRoute ForegroundAudioRouting::currentPassThroughRoute() {
    const AudioRoutingState& r = state().routing;
    if (!r.physicalInputDevice) throw TranslationRoutingError::physicalMicrophoneUnavailable();
    if (!r.physicalOutputDevice) throw TranslationRoutingError::physicalSpeakerUnavailable();
    if (!r.virtualMicrophoneDevice || !r.virtualSpeakerDevice) throw TranslationRoutingError::virtualMicrophoneUnavailable();
    return {*r.physicalInputDevice, *r.virtualMicrophoneDevice, *r.virtualSpeakerDevice, *r.physicalOutputDevice};
}

// Uses only the incoming half of the route, from the virtual speaker to the physical one, but
// records the whole route. The record comes after the start, so a start that throws leaves the
// previous route recorded.
void ForegroundAudioRouting::switchIncomingPassThrough(const PassThroughRoute& route) {
    m_context.services.passThroughService->startIncoming(route.virtualSpeakerTap, route.physicalSpeaker);
    state().routing.activeIncomingPassThroughRoute = route;
}

// The outgoing half, from the physical microphone to the virtual one. It is recorded apart from
// the incoming half, so the two directions can be switched separately.
void ForegroundAudioRouting::switchOutgoingPassThrough(const PassThroughRoute& route) {
    m_context.services.passThroughService->startOutgoing(route.physicalMicrophone, route.virtualMicrophoneFeed);
    state().routing.activeOutgoingPassThroughRoute = route;
}

void ForegroundAudioRouting::logBypassError(const QString& event, std::exception_ptr error) {
    // With no active session the mode chosen in the setup is logged, so the entry has a mode
    // either way.
    Log::error(event, {{QStringLiteral("session_mode"), toWire(state().live.activeSessionMode.value_or(state().setup.conversationSessionMode()))},
                       {QStringLiteral("translation_running"), state().live.isRunning()},
                       {QStringLiteral("muted"), state().routing.isOutgoingMuted()},
                       {QStringLiteral("error"), describeError(error)}});
}

// Each handler keeps its own copy of the token it was built with. A token that changes later in
// the state does not reach it, so the handlers have to be installed again after such a change. A
// side without a token is passed an empty handler.
void ForegroundAudioRouting::installPassThroughSpeechCaptureHandlers() {
    const LiveConversationState& live = state().live;
    BoundedAudioCaptureTap::Handler outgoing;
    BoundedAudioCaptureTap::Handler incoming;
    if (live.localSpeechToken)
        outgoing = [service = m_context.services.localSpeechService, token = *live.localSpeechToken](const PCMBuffer& buffer) {
            service->appendExternalAudio(buffer, token);
        };
    if (live.partnerSpeechToken)
        incoming = [service = m_context.services.partnerSpeechService, token = *live.partnerSpeechToken](const PCMBuffer& buffer) {
            service->appendExternalAudio(buffer, token);
        };
    m_context.services.passThroughService->setSpeechCaptureHandlers(std::move(outgoing), std::move(incoming));
}

void ForegroundAudioRouting::invalidateAudioDeviceLoad() {
    AudioRoutingState& r = state().routing;
    // Cancelled before the reset, which gives up the handle needed to cancel. The generation rises
    // even when no load was stored, so a number remembered from before this call no longer
    // matches.
    if (r.audioDeviceLoadTask) r.audioDeviceLoadTask->cancel();
    r.audioDeviceLoadTask.reset();
    ++r.audioDeviceLoadGeneration;
}

void ForegroundAudioRouting::stopForegroundPassThrough(const QString& reason) {
    m_context.services.passThroughService->stop(reason);
    state().routing.activeOutgoingPassThroughRoute.reset();
    state().routing.activeIncomingPassThroughRoute.reset();
}

// The pass-through stops before the virtual devices are withdrawn, so it is not left running on
// devices already marked unavailable. The answer is helperUnavailable on each call.
QCoro::Task<BackgroundAudioHandoffResult> ForegroundAudioRouting::handoffForegroundAudioToBackground(QString reason) {
    stopForegroundPassThrough(reason);
    (void)m_devices->setAppOwnedVirtualAudioAvailable(false);
    Log::event(QStringLiteral("foreground_audio_released"), {{QStringLiteral("reason"), reason}});
    co_return BackgroundAudioHandoffResult::helperUnavailable;
}

void ForegroundAudioRouting::updateBackgroundIdleAudioStatus(BackgroundAudioHandoffResult result) {
    ViewModelState& s = state();
    // An inactive console session outranks the handoff result, whichever one was passed in.
    if (s.lifecycle.isConsoleSessionInactive) {
        s.setStatus(StatusColor::orange, QStringLiteral("Audio paused because this macOS user session is no longer active."));
        return;
    }
    switch (result) {
    case BackgroundAudioHandoffResult::helperUnavailable:
        s.setStatus(StatusColor::red, QStringLiteral("The background helper could not resume original audio. Reload audio devices to retry."));
        return;
    case BackgroundAudioHandoffResult::awaitingHelperConfirmation:
        s.setStatus(StatusColor::orange,
                    QStringLiteral("Foreground audio stopped safely. Waiting for the background helper to confirm original audio."));
        return;
    case BackgroundAudioHandoffResult::helperManagesOriginalAudio:
        if (s.routing.isOutgoingMuted())
            s.setStatus(StatusColor::orange,
                        QStringLiteral("Outgoing microphone muted. Original incoming audio is managed by the background helper."));
        else
            s.setStatus(StatusColor::green, QStringLiteral("Original audio is managed by the background helper and activates when a "
                                                           "calling app uses the virtual devices."));
        return;
    }
}

void ForegroundAudioRouting::scheduleBackgroundAudioHandoff(const QString& reason) {
    AudioRoutingState& r = state().routing;
    // While a handoff task is stored, another request is dropped together with its reason.
    if (r.backgroundHandoffTask) return;
    r.isBusy = true;
    const auto lifetime = m_context.lifetime;
    ForegroundAudioRouting* self = this;
    r.backgroundHandoffTask = startTask([lifetime, self, reason](CancellationToken) -> QCoro::Task<> {
        // The task holds a plain pointer to this object, so the lifetime is checked before its
        // first use and again after the wait, during which the owner may have gone.
        if (lifetime.expired()) co_return;
        QCoro::Task<BackgroundAudioHandoffResult> handingOff = self->handoffForegroundAudioToBackground(reason);
        const BackgroundAudioHandoffResult result = co_await std::move(handingOff);
        if (lifetime.expired()) co_return;
        ViewModelState& s = self->state();
        s.routing.backgroundHandoffTask.reset();
        // A running session keeps the busy flag as it is.
        if (!s.live.isRunning()) s.routing.isBusy = false;
        // The text search stops the sentence from being added twice, since the added sentence
        // itself contains "background helper". A first failure turns "Stopped." into "Stopped. The
        // background helper could not resume original audio."
        if (result == BackgroundAudioHandoffResult::helperUnavailable && !s.live.isRunning() && !s.lifecycle.isTerminating &&
            !s.lifecycle.isConsoleSessionInactive && !s.status.statusMessage().contains(QStringLiteral("background helper")))
            s.setStatus(StatusColor::red, s.status.statusMessage() + QStringLiteral(" The background helper could not resume original audio."));
    });
}

void ForegroundAudioRouting::restartLocalSpeechAfterDeviceSwitchOrDefer() { state().live.isLocalSpeechRestartPendingAfterDrain = false; }

QCoro::Task<> ForegroundAudioRouting::switchRunningConversationSessionMode(ConversationSessionMode) {
    state().routing.isConversationModeSwitching = false;
    state().routing.isBusy = false;
    co_return;
}

void ForegroundAudioRouting::prepareForInactiveState(bool handsOffToBackgroundHelper) {
    // The session ends before the audio is released on either path. With a handoff, the scheduled
    // task stops the pass-through; without one it is stopped here and the virtual devices stay
    // marked available.
    if (const auto engine = m_engine.lock()) engine->endSessionForInactiveState();
    if (handsOffToBackgroundHelper) {
        scheduleBackgroundAudioHandoff(QStringLiteral("inactive_state"));
        return;
    }
    stopForegroundPassThrough(QStringLiteral("inactive_state"));
    if (const auto engine = m_engine.lock()) engine->logBypassState(QStringLiteral("foreground_bypass_stopped"), QStringLiteral("inactive_state"));
}

QCoro::Task<> ForegroundAudioRouting::loadInitialAudioDevices() {
    std::exception_ptr failure;
    try {
        QCoro::Task<> refreshing = refreshPhysicalAudioDevices();
        co_await std::move(refreshing);
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is held until this check, so neither outcome touches the state of a context that
    // has gone.
    if (!m_context.isAlive()) co_return;
    if (failure) {
        state().setStatus(StatusColor::red, describeError(failure));
        co_return;
    }
    // Paused playback resumes only after a successful refresh; the failure path returns earlier
    // and leaves both queues alone.
    if (const auto engine = m_engine.lock()) {
        engine->resumePausedPlaybackQueue(TranslationDirection::localToPartner);
        engine->resumePausedPlaybackQueue(TranslationDirection::partnerToLocal);
    }
}

QCoro::Task<> ForegroundAudioRouting::handoffForegroundAudioToBackground(QString reason, std::function<void()> prepareForegroundForRelease) {
    // The callback runs while the foreground still has the audio. It may be empty, and calling an
    // empty std::function would throw.
    if (prepareForegroundForRelease) prepareForegroundForRelease();
    QCoro::Task<BackgroundAudioHandoffResult> handingOff = handoffForegroundAudioToBackground(std::move(reason));
    (void)co_await std::move(handingOff);
}

// A device that is not set gives an empty uid, with no fallback to the system default.
BackgroundIdleAudioConfiguration ForegroundAudioRouting::backgroundIdleAudioConfiguration() const {
    const AudioRoutingState& r = state().routing;
    return {r.physicalInputDevice ? r.physicalInputDevice->uid : std::nullopt, r.physicalOutputDevice ? r.physicalOutputDevice->uid : std::nullopt,
            r.isOutgoingMuted()};
}

// Withdraws the virtual devices as the handoff does, but leaves the pass-through and its recorded
// routes alone.
QCoro::Task<> ForegroundAudioRouting::relinquishAvailabilityHeartbeat() {
    (void)m_devices->setAppOwnedVirtualAudioAvailable(false);
    co_return;
}

} // namespace ombrelo
