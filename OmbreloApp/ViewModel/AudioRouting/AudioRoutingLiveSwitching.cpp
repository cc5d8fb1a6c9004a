// The user picks a microphone or a speaker: remembered and handed to the helper while idle,
// switched in at once while a session runs, with the previous device restored when the switch
// fails. Also a reloaded device set applied to a running session.
#include "OmbreloApp/ViewModel/AudioRouting/AudioRouting.h"
#include "OmbreloApp/ViewModel/AudioRouting/RoutingTexts.h"

#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloCore/Foundation/AppError.h"

namespace ombrelo {

namespace {

using routing_texts::localized;
QString localizedFormat(const char* text, const QString& value) {
    return InterfaceLanguageManager::shared().localizedFormat(QString::fromUtf8(text), {value});
}

// The result points into the given vector, so it is good only while that vector lives and does not
// change. An empty id and an id that is not in the list both give null.
const AudioDeviceInfo* findDevice(const std::vector<AudioDeviceInfo>& devices, std::optional<AudioDeviceID> id) {
    if (!id) return nullptr;
    for (const AudioDeviceInfo& device : devices)
        if (device.id == *id) return &device;
    return nullptr;
}

} // namespace

// The lookup and, in a running session, the switch come first; the selection and the saved UID
// change only once both have worked. An empty selection is still resolved to a concrete device,
// which is then used, but it is saved as no UID.
void AudioRouting::selectPhysicalInputDevice(std::optional<AudioDeviceID> selection) {
    ViewModelState& s = state();
    // Like every audio operation, nothing while another user owns the console.
    if (s.routing.isBusy() || s.routing.backgroundHandoffTask || s.lifecycle.isTerminating || s.lifecycle.isConsoleSessionInactive) return;
    std::optional<AudioDeviceInfo> device;
    // Lookup and switch share one try, so a device that is gone and a switch that failed end in
    // the same report. While idle only the lookup runs here.
    try {
        device = resolvedPhysicalInputDevice(selection);
        if (s.live.isRunning()) applyPhysicalInputDevice(*device);
    } catch (...) {
        handleLiveAudioDeviceError(std::current_exception(), QStringLiteral("switch_physical_microphone"),
                                   localized("Could not switch the physical microphone"));
        // Leaving here keeps the selected id and the saved UID as they were before the pick.
        return;
    }
    s.routing.physicalInputDevice = device;
    s.routing.selectedPhysicalInputDeviceID = selection;
    m_context.services.optionStorage->savePhysicalInputDeviceUID(selection ? device->uid : std::nullopt);
    // A running session already uses the new microphone at this point, so the helper is not
    // involved and no idle task starts.
    if (s.live.isRunning()) {
        s.setStatus(StatusColor::green, localizedFormat("Using %@ as the physical microphone.", device->name));
        return;
    }
    s.setStatus(StatusColor::blue, localized("Applying the microphone to background original audio..."));
    // Started last, when the new device and selection are already in the state.
    startIdleConfigurationTask(QStringLiteral("physical_input_selection"));
}

// Same order as for the microphone: resolve, switch, then store. The rollback differs, because
// physicalOutputDevice is not written until the switch has worked and so needs no restoring here.
void AudioRouting::selectPhysicalOutputDevice(std::optional<AudioDeviceID> selection) {
    ViewModelState& s = state();
    if (s.routing.isBusy() || s.routing.backgroundHandoffTask || s.lifecycle.isTerminating || s.lifecycle.isConsoleSessionInactive) return;
    std::optional<AudioDeviceInfo> device;
    try {
        device = resolvedPhysicalOutputDevice(selection);
        if (s.live.isRunning()) {
            const AudioRoutingState& r = s.routing;
            if (effectiveSessionMode() == ConversationSessionMode::originalAudioWithTranscript) {
                // The incoming direction runs from the virtual speaker to the physical one, yet a
                // route holds all four devices, so a missing microphone stops a speaker switch
                // too.
                if (!r.physicalInputDevice) throw TranslationRoutingError::physicalMicrophoneUnavailable();
                if (!r.virtualMicrophoneDevice || !r.virtualSpeakerDevice) throw TranslationRoutingError::virtualAudioDevicesUnavailable();
                switchIncomingPassThrough({*r.physicalInputDevice, *r.virtualMicrophoneDevice, *r.virtualSpeakerDevice, *device});
            } else {
                // Translated voice has no incoming route to replace; the local output is pointed
                // at the new device by its id.
                m_deps.routeLocalOutputDevice(device->id, QStringLiteral("live_switch"));
            }
        }
    } catch (...) {
        handleLiveAudioDeviceError(std::current_exception(), QStringLiteral("switch_physical_speaker"),
                                   localized("Could not switch the physical speaker"));
        return;
    }
    s.routing.physicalOutputDevice = device;
    s.routing.selectedPhysicalOutputDeviceID = selection;
    m_context.services.optionStorage->savePhysicalOutputDeviceUID(selection ? device->uid : std::nullopt);
    if (s.live.isRunning()) {
        s.setStatus(StatusColor::green, localizedFormat("Using %@ as the physical speaker.", device->name));
        // Only the partner's direction plays on the physical speaker, so the queue towards the
        // partner is left alone.
        resumePausedPlaybackQueue(TranslationDirection::partnerToLocal);
        return;
    }
    s.setStatus(StatusColor::blue, localized("Applying the speaker to background original audio..."));
    startIdleConfigurationTask(QStringLiteral("physical_output_selection"));
}

// Moves the running session to another microphone. When it throws after a rollback that worked,
// physicalInputDevice names the previous microphone again and the error is that of the failed
// switch; when the rollback fails too, the error is microphoneRollbackFailed with both causes.
// Callers tell the two cases apart by that type.
void AudioRouting::applyPhysicalInputDevice(const AudioDeviceInfo& device) {
    ViewModelState& s = state();
    AudioRoutingState& r = s.routing;
    LiveConversationState& live = s.live;
    const std::optional<AudioDeviceInfo> previous = r.physicalInputDevice;
    // Nothing is restarted for the same id or while muted. With microphone 42 in use, a reload
    // that finds 42 again just refreshes the record; while muted, the new device is stored and the
    // next unmute opens it.
    if ((previous && previous->id == device.id) || r.isOutgoingMuted()) {
        r.physicalInputDevice = device;
        return;
    }

    if (effectiveSessionMode() == ConversationSessionMode::translatedVoice) {
        // With no local run to replace, or with the backlog draining, storing the device is
        // enough: a later start reads it from the state.
        if (live.isFinishingBacklog || !live.localSpeechToken) {
            r.physicalInputDevice = device;
            return;
        }
        stopLocalSpeechForDeviceSwitch();
        // Must be set before the restart, which takes the microphone from the state and not from
        // an argument.
        r.physicalInputDevice = device;
        // Stopping may have queued enough to start draining the backlog; then nothing restarts.
        if (live.isFinishingBacklog) return;
        try {
            // Often this does not start anything yet: the stop above put the old token among the
            // retiring ones, and while it is still there the restart is only marked as pending.
            // That counts as success here.
            restartLocalSpeechAfterDeviceSwitchOrDefer();
            return;
        } catch (...) {
            const std::exception_ptr switchError = std::current_exception();
            if (!previous) throw;
            // Going from microphone 3 to 8: 8 was stored and its start threw, so 3 is put back and
            // the second restart opens 3. If that works, the error about 8 still goes up and the
            // caller keeps the old selection.
            r.physicalInputDevice = previous;
            try {
                restartLocalSpeechAfterDeviceSwitchOrDefer();
            } catch (...) {
                throw PhysicalAudioDeviceSwitchError::microphoneRollbackFailed(AppErrorReport::SourceError::capturing(switchError),
                                                                               AppErrorReport::SourceError::capturing(std::current_exception()));
            }
            std::rethrow_exception(switchError);
        }
    }

    // Original audio: the outgoing route carries the microphone; the recogniser hears its copy.
    if (!r.physicalOutputDevice) throw TranslationRoutingError::physicalSpeakerUnavailable();
    // The switch and its rollback both use this one copy, so they differ in the microphone alone.
    const AudioDeviceInfo speaker = *r.physicalOutputDevice;
    // Read before the stop, which clears localSpeechToken; afterwards it could no longer be told
    // whether a run has to be brought back.
    const bool restartNeeded = live.localSpeechToken.has_value() && !live.isFinishingBacklog;
    if (restartNeeded) stopLocalSpeechForDeviceSwitch();
    // isFinishingBacklog is read again at the time of the call, since stopping the recogniser may
    // have started the drain.
    const auto restartIfNeeded = [&] {
        if (restartNeeded && !live.isFinishingBacklog) restartLocalSpeechAfterDeviceSwitchOrDefer();
    };
    std::exception_ptr switchError;
    if (!r.virtualMicrophoneDevice || !r.virtualSpeakerDevice) {
        // Kept instead of thrown, because speech capture may already be stopped. The code below
        // then decides between the plain error, when there was no microphone before, and a failed
        // rollback.
        switchError = std::make_exception_ptr(TranslationRoutingError::virtualAudioDevicesUnavailable());
    } else {
        try {
            switchOutgoingPassThrough({device, *r.virtualMicrophoneDevice, *r.virtualSpeakerDevice, speaker});
            // A restart that throws lands in the same catch with the outgoing route already on the
            // new microphone, so the rollback has to move back the route, this field and the
            // speech run.
            r.physicalInputDevice = device;
            restartIfNeeded();
            return;
        } catch (...) {
            switchError = std::current_exception();
        }
    }

    // Back to the microphone that ran before.
    if (!previous) std::rethrow_exception(switchError);
    const auto rollbackFailed = [&](std::exception_ptr rollbackError) {
        return PhysicalAudioDeviceSwitchError::microphoneRollbackFailed(AppErrorReport::SourceError::capturing(switchError),
                                                                        AppErrorReport::SourceError::capturing(rollbackError));
    };
    // The rollback needs the virtual devices as much as the switch did. If they were missing above
    // and still are, the switch error and the rollback error are the same kind, and the caller
    // gets both.
    if (!r.virtualMicrophoneDevice || !r.virtualSpeakerDevice)
        throw rollbackFailed(std::make_exception_ptr(TranslationRoutingError::virtualAudioDevicesUnavailable()));
    try {
        switchOutgoingPassThrough({*previous, *r.virtualMicrophoneDevice, *r.virtualSpeakerDevice, speaker});
        r.physicalInputDevice = previous;
        restartIfNeeded();
    } catch (...) {
        throw rollbackFailed(std::current_exception());
    }
    // The rollback worked, but the requested microphone is not in use, so the caller must still
    // see a failure.
    std::rethrow_exception(switchError);
}

// Moves a running session to a reloaded device set, speaker first and microphone second.
// applyPhysicalInputDevice undoes its own half, so what is left to undo here is the speaker. The
// selection and the saved UIDs are not touched.
void AudioRouting::apply(const RefreshedPhysicalAudioDevices& refreshed) {
    AudioRoutingState& r = state().routing;
    const PhysicalAudioDeviceSnapshot& snapshot = refreshed.snapshot;
    // The selected device wins over the system default. With no selection and a default of 7 the
    // id is 7; with neither, it stays empty, findDevice gives null and the microphone error below
    // is thrown.
    const std::optional<AudioDeviceID> inputID =
        refreshed.selectedInputDeviceID ? refreshed.selectedInputDeviceID
                                        : (snapshot.defaultInputDevice ? std::optional(snapshot.defaultInputDevice->id) : std::nullopt);
    const std::optional<AudioDeviceID> outputID =
        refreshed.selectedOutputDeviceID ? refreshed.selectedOutputDeviceID
                                         : (snapshot.defaultOutputDevice ? std::optional(snapshot.defaultOutputDevice->id) : std::nullopt);
    // Both devices are looked up before anything is switched, so a set that lacks one of them
    // leaves the session's audio as it is.
    const AudioDeviceInfo* targetMicrophone = findDevice(snapshot.inputDevices, inputID);
    if (!targetMicrophone) throw TranslationRoutingError::physicalMicrophoneUnavailable();
    const AudioDeviceInfo* targetSpeaker = findDevice(snapshot.outputDevices, outputID);
    if (!targetSpeaker) throw TranslationRoutingError::physicalSpeakerUnavailable();
    const AudioDeviceInfo microphone = *targetMicrophone;
    const AudioDeviceInfo speaker = *targetSpeaker;
    // Taken now, because the calls below overwrite both fields.
    const std::optional<AudioDeviceInfo> previousMicrophone = r.physicalInputDevice;
    const std::optional<AudioDeviceInfo> previousSpeaker = r.physicalOutputDevice;
    // What is undone in this method is the speaker, so a failure to do so is a
    // speakerRollbackFailed even when the first cause was the microphone.
    const auto rollbackFailed = [](std::exception_ptr switchError, std::exception_ptr rollbackError) {
        return PhysicalAudioDeviceSwitchError::speakerRollbackFailed(AppErrorReport::SourceError::capturing(switchError),
                                                                     AppErrorReport::SourceError::capturing(rollbackError));
    };

    if (effectiveSessionMode() == ConversationSessionMode::translatedVoice) {
        // Outside the try on purpose of order: if this throws, the microphone has not been touched
        // and no field has changed.
        m_deps.routeLocalOutputDevice(speaker.id, QStringLiteral("live_switch"));
        try {
            applyPhysicalInputDevice(microphone);
            r.physicalOutputDevice = speaker;
            return;
        } catch (...) {
            const std::exception_ptr switchError = std::current_exception();
            if (!previousSpeaker) throw;
            try {
                m_deps.routeLocalOutputDevice(previousSpeaker->id, QStringLiteral("live_switch"));
            } catch (...) {
                throw rollbackFailed(switchError, std::current_exception());
            }
            // The inner handler is done by now, so this rethrows the microphone's error. A
            // microphoneRollbackFailed passes through unchanged.
            throw;
        }
    }

    if (!r.virtualMicrophoneDevice || !r.virtualSpeakerDevice) throw TranslationRoutingError::virtualAudioDevicesUnavailable();
    switchIncomingPassThrough({microphone, *r.virtualMicrophoneDevice, *r.virtualSpeakerDevice, speaker});
    // Has to be stored before the microphone is switched, since applyPhysicalInputDevice builds
    // the outgoing route with this speaker and throws when there is none.
    r.physicalOutputDevice = speaker;
    try {
        applyPhysicalInputDevice(microphone);
        return;
    } catch (...) {
        const std::exception_ptr switchError = std::current_exception();
        // Put back ahead of the throws below, so whichever of them is taken leaves the previous
        // speaker in the state.
        r.physicalOutputDevice = previousSpeaker;
        if (!previousMicrophone || !previousSpeaker) throw;
        if (!r.virtualMicrophoneDevice || !r.virtualSpeakerDevice)
            throw rollbackFailed(switchError, std::make_exception_ptr(TranslationRoutingError::virtualAudioDevicesUnavailable()));
        try {
            switchIncomingPassThrough({*previousMicrophone, *r.virtualMicrophoneDevice, *r.virtualSpeakerDevice, *previousSpeaker});
        } catch (...) {
            throw rollbackFailed(switchError, std::current_exception());
        }
        throw;
    }
}

// The type inside an exception_ptr can be found out only by rethrowing it. A
// PhysicalAudioDeviceSwitchError means that the way back failed as well and goes to the engine as
// an error; anything else becomes an orange status and a warning, and the session carries on.
void AudioRouting::handleLiveAudioDeviceError(std::exception_ptr error, const QString& operation, const QString& message) {
    bool switchFailed = false;
    try {
        std::rethrow_exception(error);
    } catch (const PhysicalAudioDeviceSwitchError&) {
        switchFailed = true;
    } catch (...) {
    }
    if (switchFailed) {
        // No known route is left: the session ends and the audio goes back to the helper.
        report(error, operation, AppErrorSeverity::error);
        if (const auto e = engine()) e->showError(describeError(error));
        return;
    }
    state().setStatus(StatusColor::orange, message + QStringLiteral(": ") + describeError(error));
    report(error, operation, AppErrorSeverity::warning);
}

// Ends the local run but keeps what was said last. The token joins the retiring ones before the
// stop, so results that arrive during or after it still have a known owner.
void AudioRouting::stopLocalSpeechForDeviceSwitch() {
    LiveConversationState& live = state().live;
    if (!live.localSpeechToken) return;
    // Results the stopped run still delivers are accepted as a retiring run's.
    live.retiringLocalSpeechTokens.insert(*live.localSpeechToken);
    const std::optional<SequencedSpeechTranscriptEvent> pending = m_deps.localRecognizer->stop(true);
    live.localSpeechToken.reset();
    // The handlers are installed after the token has changed, here as in the restart, so they are
    // set up against the current run.
    if (effectiveSessionMode() == ConversationSessionMode::originalAudioWithTranscript) installPassThroughSpeechCaptureHandlers();
    // Delivered last, with the token already cleared. This can start the backlog drain, which is
    // why callers look at isFinishingBacklog again after this method.
    if (pending)
        if (const auto e = engine()) e->handleFinalTranscriptEvent(*pending, SpeechChannel::local);
}

// Ends in one of three ways: no restart is wanted, it is put off until the retiring runs are
// through, or the recogniser starts. Only the last sets a token, and only the last can throw.
void AudioRouting::restartLocalSpeechAfterDeviceSwitchOrDefer() {
    ViewModelState& s = state();
    LiveConversationState& live = s.live;
    if (!live.isRunning() || s.routing.isOutgoingMuted() || live.isFinishingBacklog) {
        // The flag is cleared too, so a restart put off earlier does not open the microphone of a
        // muted or ending session.
        live.isLocalSpeechRestartPendingAfterDrain = false;
        return;
    }
    if (!live.retiringLocalSpeechTokens.isEmpty()) {
        live.isLocalSpeechRestartPendingAfterDrain = true;
        return;
    }
    // Cleared before the start, so a start that throws leaves no restart pending.
    live.isLocalSpeechRestartPendingAfterDrain = false;
    const AppLanguage language = s.setup.sourceLanguage();
    if (effectiveSessionMode() == ConversationSessionMode::originalAudioWithTranscript) {
        // No device is passed: in this mode the recogniser is fed by the handlers installed next
        // and opens no microphone itself.
        live.localSpeechToken = m_deps.localRecognizer->startExternalAudio(language, recognitionTerms(language));
        installPassThroughSpeechCaptureHandlers();
        return;
    }
    if (!s.routing.physicalInputDevice) throw TranslationRoutingError::physicalMicrophoneUnavailable();
    live.localSpeechToken = m_deps.localRecognizer->start(language, *s.routing.physicalInputDevice,
                                                          SpeechRecognitionCommitPolicy::translatedVoice(s.setup.isFastTranslationResponseEnabled()),
                                                          false, recognitionTerms(language));
}

// Does nothing without a running session or an engine, so callers need not check either.
void AudioRouting::resumePausedPlaybackQueue(TranslationDirection direction) {
    if (!state().live.isRunning()) return;
    if (const auto e = engine()) e->resumePausedPlaybackQueue(direction);
}

} // namespace ombrelo
