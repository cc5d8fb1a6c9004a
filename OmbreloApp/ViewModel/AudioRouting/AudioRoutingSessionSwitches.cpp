// What changes the audio of a running session without stopping it: the outgoing mute and the
// switch between translated voice and original audio, with its return to the previous mode.
#include "OmbreloApp/ViewModel/AudioRouting/AudioRouting.h"
#include "OmbreloApp/ViewModel/AudioRouting/RoutingTexts.h"

#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/ViewModel/CoreFamilyInterfaces.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Model/ConversationLanguagePolicy.h"

namespace ombrelo {

namespace {

using routing_texts::localized;

// The handle is taken by value, so the coroutine keeps it alive until the task has ended. An empty
// handle ends at once, which lets callers pass what the engine gave them unchecked.
QCoro::Task<> awaitEnd(std::shared_ptr<TaskHandle> task) {
    if (!task) co_return;
    QCoro::Task<> ending = task->completion();
    co_await std::move(ending);
}

} // namespace

// The language of the transcript translation counts as well, so the spoken pair alone does not
// decide this.
bool AudioRouting::requiresServerTranslation() const {
    const ConversationSetupState& setup = state().setup;
    return ConversationLanguagePolicy::requiresTranslation(setup.sourceLanguage(), setup.targetLanguage(), setup.transcriptTranslationLanguage());
}

// --- the outgoing mute while a session runs ---

QCoro::Task<> AudioRouting::muteRunningSession() {
    // Capture, route and player are stopped before the first wait, so the microphone is off while
    // the old translation and playback tasks are still ending. The waits come last, and what
    // follows them must check the session again.
    const OwnerGuard guard = m_context.guard;
    ViewModelState& s = state();
    LiveConversationState& live = s.live;
    const std::shared_ptr<RoutingLiveEngine> e = engine();
    // Set first, because restartLocalSpeechAfterDeviceSwitchOrDefer refuses to start while this is
    // up.
    s.routing.isOutgoingMuted = true;
    // A restart put off by an earlier device switch is dropped, or it could open the microphone
    // again after the mute.
    live.isLocalSpeechRestartPendingAfterDrain = false;
    if (e && effectiveSessionMode() == ConversationSessionMode::originalAudioWithTranscript)
        e->markPendingConversationTranscriptEntriesFailed(ConversationParticipant::local);
    // What the user said last is dropped, not committed.
    live.localSpeechToken.reset();
    (void)m_deps.localRecognizer->stop(false);
    // Runs retired by earlier device switches lose their standing too, so their late results no
    // longer count as expected.
    live.retiringLocalSpeechTokens.clear();
    if (e) e->forgetFinalTranscriptDeliveryStates(SpeechChannel::local, std::nullopt);
    if (effectiveSessionMode() == ConversationSessionMode::originalAudioWithTranscript) {
        installPassThroughSpeechCaptureHandlers();
        // Stopping the direction and forgetting its route belong together. A route left behind
        // would be the rollback target of the next switch, and a failed unmute would then start it
        // again.
        m_context.services.passThroughService->stopOutgoing(QStringLiteral("session_muted"));
        m_routes->clearOutgoing();
    }
    live.localSegmentTiming = SpeechSegmentTimingTracker();
    std::shared_ptr<TaskHandle> translation;
    std::shared_ptr<TaskHandle> playback;
    if (e) {
        // The handles are fetched before the direction is discarded, so the tasks can still be
        // waited for below.
        translation = e->translationTask(TranslationDirection::localToPartner);
        playback = e->playbackTask(TranslationDirection::localToPartner);
        e->discardDirection(TranslationDirection::localToPartner, true, true);
    }
    // The virtual player alone is stopped; the partner's speech on the local player goes on.
    m_deps.speechOutput->stopVirtualPlayer(QStringLiteral("outgoing_muted"));
    live.isReplySuggestionPlaybackPending = false;
    if (e) e->refreshQueuedPhraseCount();
    {
        QCoro::Task<> ending = awaitEnd(translation);
        co_await guard(std::move(ending));
    }
    {
        QCoro::Task<> ending = awaitEnd(playback);
        co_await guard(std::move(ending));
    }
    // The session may have ended during the waits, and its last status must not be replaced by the
    // mute text.
    if (!live.isRunning() || s.lifecycle.isTerminating) co_return;
    live.inputLevel = 0.0f;
    s.setStatus(StatusColor::orange, effectiveSessionMode() == ConversationSessionMode::originalAudioWithTranscript
                                         ? localized("Original incoming audio remains live. Outgoing microphone is muted.")
                                         : localized("Outgoing microphone muted. Partner audio remains active."));
}

QString AudioRouting::unmutedStatusText() const {
    if (effectiveSessionMode() == ConversationSessionMode::translatedVoice)
        return localized("Outgoing microphone unmuted. Listening for your speech.");
    return requiresServerTranslation() ? localized("Original audio is live. Transcription and translation are saved to History.")
                                       : localized("Original audio is live. Transcription is saved to History without translation.");
}

// Opens the microphone first and lowers the mute flag only when everything has started, so a
// failure at any step leaves the session muted. Nothing in it waits: it runs through in one go and
// returns a task because the mute toggle expects one.
QCoro::Task<> AudioRouting::unmuteRunningSession() {
    ViewModelState& s = state();
    LiveConversationState& live = s.live;
    std::exception_ptr failure;
    try {
        if (!s.routing.physicalInputDevice) throw TranslationRoutingError::physicalMicrophoneUnavailable();
        const AppLanguage language = s.setup.sourceLanguage();
        const QStringList terms = recognitionTerms(language);
        if (effectiveSessionMode() == ConversationSessionMode::originalAudioWithTranscript) {
            // The route comes before the recogniser, which in this mode listens to the sound the
            // route carries.
            switchOutgoingPassThrough(currentPassThroughRoute());
            try {
                live.localSpeechToken = m_deps.localRecognizer->startExternalAudio(language, terms);
            } catch (...) {
                // The route is already live here. Without this stop the microphone would be heard
                // by the partner while the state says muted; clearing the route keeps it from
                // being brought back as a rollback.
                m_context.services.passThroughService->stopOutgoing(QStringLiteral("session_unmute_failed"));
                m_routes->clearOutgoing();
                throw;
            }
            // Installed once the new token is set, as after a device switch.
            installPassThroughSpeechCaptureHandlers();
        } else {
            // Translated voice has no outgoing route, so the recogniser opens the physical
            // microphone itself.
            live.localSpeechToken = m_deps.localRecognizer->start(
                language, *s.routing.physicalInputDevice,
                SpeechRecognitionCommitPolicy::translatedVoice(s.setup.isFastTranslationResponseEnabled()), false, terms);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached in both cases; the flag, the status and the report are settled here and not inside
    // the handler.
    if (!failure) {
        s.routing.isOutgoingMuted = false;
        s.setStatus(StatusColor::green, unmutedStatusText());
        co_return;
    }
    s.routing.isOutgoingMuted = true;
    s.setStatus(StatusColor::red, InterfaceLanguageManager::shared().localizedFormat(QStringLiteral("Could not unmute outgoing microphone: %@"),
                                                                                     {describeError(failure)}));
    report(failure, QStringLiteral("unmute_outgoing_microphone"), AppErrorSeverity::error);
}

// --- switching the mode of a running session ---

QString AudioRouting::liveConversationModeStatus(ConversationSessionMode mode) const {
    // The mute is part of the text in both modes, so switching the mode does not hide from the
    // user that the microphone is off.
    const bool muted = state().routing.isOutgoingMuted();
    if (mode == ConversationSessionMode::translatedVoice)
        return muted ? localized("Translated voice is active; the outgoing microphone is muted.")
                     : localized("Translated voice is active. New phrases will be played as translated speech.");
    const bool translates = requiresServerTranslation();
    if (!muted)
        return translates ? localized("Original audio is live. Transcription and translation are saved to History.")
                          : localized("Original audio is live. Transcription is saved to History without translation.");
    return translates ? localized("Original incoming audio is live; the outgoing microphone is muted. Translation continues in History.")
                      : localized("Original incoming audio is live; the outgoing microphone is muted. Transcription continues in History.");
}

QCoro::Task<> AudioRouting::switchRunningConversationSessionMode(ConversationSessionMode mode) {
    // Stops the old mode's capture and playback, builds the new audio graph, and goes back to the
    // previous mode if that fails. Only when the way back fails as well is the session stopped.
    // The two flags are already up when this starts, and each return below is preceded by
    // endSwitch, without which the controls would stay locked.
    const OwnerGuard guard = m_context.guard;
    ViewModelState& s = state();
    const auto endSwitch = [&s] {
        s.routing.isConversationModeSwitching = false;
        s.routing.isBusy = false;
    };
    const std::shared_ptr<RoutingLiveEngine> e = engine();
    // Asking for the mode that is already active ends here, before any sound is interrupted.
    if (!e || !s.live.isRunning() || s.lifecycle.isTerminating || !s.live.activeSessionMode || *s.live.activeSessionMode == mode) {
        endSwitch();
        co_return;
    }
    // Copied, because activateForegroundAudioGraph overwrites activeSessionMode before anything in
    // it can fail.
    const ConversationSessionMode previous = *s.live.activeSessionMode;
    s.setStatus(StatusColor::blue, InterfaceLanguageManager::shared().localizedFormat(QStringLiteral("Switching to %@..."),
                                                                                      {localized(conversationModeDisplayName(mode).toUtf8().constData())}));
    // Done while the old mode is still the active one, so the last results are handled under the
    // mode they were spoken in.
    stopSpeechCaptureForModeSwitch();
    // Translations queued before the switch are no longer spoken.
    ++s.live.activeSessionModeRevision;
    {
        QCoro::Task<> stopping = stopTranslatedVoicePlaybackForModeSwitch();
        co_await guard(std::move(stopping));
    }
    // Checked again after the wait. The results delivered above or the user may have ended the
    // session or started its drain, and no new graph may be built then.
    if (!s.live.isRunning() || s.lifecycle.isTerminating || s.live.isFinishingBacklog) {
        endSwitch();
        co_return;
    }
    // Errors are carried out of the handlers, since C++ does not allow co_await inside a catch
    // block and the last path below has to wait for the stop.
    std::exception_ptr switchError;
    try {
        activateForegroundAudioGraph(mode, QStringLiteral("conversation_mode_switch"));
    } catch (...) {
        switchError = std::current_exception();
    }
    if (!switchError) {
        // The selection is committed only when the new graph runs, so a failed switch does not
        // change the user's setup.
        if (m_context.links.setup) m_context.links.setup->commitConversationSessionModeSelection(mode);
        s.setStatus(s.routing.isOutgoingMuted() ? StatusColor::orange : StatusColor::green, liveConversationModeStatus(mode));
        endSwitch();
        co_return;
    }
    std::exception_ptr rollbackError;
    try {
        // This also sets activeSessionMode back to the previous mode, as its first step is the
        // same activation.
        restoreForegroundAudioGraph(previous, QStringLiteral("conversation_mode_switch_rollback"));
    } catch (...) {
        rollbackError = std::current_exception();
    }
    const QString target = localized(conversationModeDisplayName(mode).toUtf8().constData());
    if (!rollbackError) {
        s.setStatus(StatusColor::orange, InterfaceLanguageManager::shared().localizedFormat(
                                             QStringLiteral("Could not switch to %@. %@ remains active: %@"),
                                             {target, localized(conversationModeDisplayName(previous).toUtf8().constData()),
                                              describeError(switchError)}));
        // A warning and not an error, because the session goes on in its previous mode.
        report(switchError, QStringLiteral("switch_conversation_mode"), AppErrorSeverity::warning);
        endSwitch();
        co_return;
    }
    // Carries both causes, why the new mode failed and why the old one did not come back.
    const ConversationModeSwitchError failed = ConversationModeSwitchError::rollbackFailed(
        target, AppErrorReport::SourceError::capturing(switchError), AppErrorReport::SourceError::capturing(rollbackError));
    {
        // Neither mode has a working graph, so the session is stopped before the error is shown.
        // The engine is held by e, which keeps it alive during the wait.
        QCoro::Task<bool> stopping = e->stop(false);
        (void)co_await guard(std::move(stopping));
    }
    report(std::make_exception_ptr(failed), QStringLiteral("switch_conversation_mode"), AppErrorSeverity::error);
    e->showError(failed.message());
    endSwitch();
}

// Stops both recognisers and hands on their last results. The tokens stay set until those results
// are delivered, unlike in a device switch, where the old token is moved to the retiring ones.
void AudioRouting::stopSpeechCaptureForModeSwitch() {
    ViewModelState& s = state();
    LiveConversationState& live = s.live;
    // First, so that no more pass-through sound reaches a recogniser that is about to stop.
    m_context.services.passThroughService->clearSpeechCaptureHandlers();
    // Copied because the fields are cleared further down, while the engine still has to be told
    // which runs to forget.
    const std::optional<std::int64_t> localToken = live.localSpeechToken;
    const std::optional<std::int64_t> partnerToken = live.partnerSpeechToken;
    std::optional<SequencedSpeechTranscriptEvent> local;
    std::optional<SequencedSpeechTranscriptEvent> partner;
    // Both recognisers are stopped before either result is delivered, so handling one cannot meet
    // the other still listening.
    if (localToken) local = m_deps.localRecognizer->stop(true);
    if (partnerToken) partner = m_deps.partnerRecognizer->stop(true);
    const std::shared_ptr<RoutingLiveEngine> e = engine();
    // What was pending when the user switched is delivered like any final result.
    if (e && local) e->handleFinalTranscriptEvent(*local, SpeechChannel::local);
    if (e && partner) e->handleFinalTranscriptEvent(*partner, SpeechChannel::partner);
    live.localSpeechToken.reset();
    live.partnerSpeechToken.reset();
    // Comes after the delivery, which may still need the state kept for the run.
    if (e && localToken) e->forgetFinalTranscriptDeliveryStates(SpeechChannel::local, localToken);
    if (e && partnerToken) e->forgetFinalTranscriptDeliveryStates(SpeechChannel::partner, partnerToken);
    live.localSegmentTiming = SpeechSegmentTimingTracker();
    live.partnerSegmentTiming = SpeechSegmentTimingTracker();
    live.inputLevel = 0.0f;
}

// Silences both directions at once and then waits for their tasks to end, so that no old playback
// is still running when the new graph is built.
QCoro::Task<> AudioRouting::stopTranslatedVoicePlaybackForModeSwitch() {
    const OwnerGuard guard = m_context.guard;
    LiveConversationState& live = state().live;
    const std::shared_ptr<RoutingLiveEngine> e = engine();
    std::shared_ptr<TaskHandle> local;
    std::shared_ptr<TaskHandle> partner;
    if (e) {
        local = e->playbackTask(TranslationDirection::localToPartner);
        partner = e->playbackTask(TranslationDirection::partnerToLocal);
        // Cancelling only asks the task to end; the waits at the bottom make sure that it has.
        if (local) local->cancel();
        if (partner) partner->cancel();
    }
    m_deps.speechOutput->stopLocalPlayer(QStringLiteral("conversation_mode_switch"));
    m_deps.speechOutput->stopVirtualPlayer(QStringLiteral("conversation_mode_switch"));
    if (e) {
        // The handles were taken above, so discarding the queues does not lose the tasks still to
        // be waited for.
        e->discardDirection(TranslationDirection::localToPartner, false, true);
        e->discardDirection(TranslationDirection::partnerToLocal, false, true);
    }
    live.isReplySuggestionPlaybackPending = false;
    if (e) e->refreshQueuedPhraseCount();
    {
        // The tasks were cancelled together, so waiting for one after the other takes about as
        // long as the slower of the two.
        QCoro::Task<> ending = awaitEnd(local);
        co_await guard(std::move(ending));
    }
    {
        QCoro::Task<> ending = awaitEnd(partner);
        co_await guard(std::move(ending));
    }
    if (!live.isRunning()) co_return;
    // The engine is asked for anew, because it may have gone during the waits; the count is taken
    // again now that the playback tasks have ended.
    if (const auto still = engine()) still->refreshQueuedPhraseCount();
}

// Ends both directions and forgets both routes, so a later switch has no old route to fall back to
// and starts afresh.
void AudioRouting::stopPassThroughForGraph(const QString& reason) {
    m_context.services.passThroughService->stop(reason);
    m_routes->clearOutgoing();
    m_routes->clearIncoming();
    if (const auto e = engine()) e->logBypassState(QStringLiteral("foreground_bypass_stopped"), reason);
}

// Needs an engine. On failure it takes down what it had started, but activeSessionMode keeps the
// mode that failed; bringing the old one back is left to restoreForegroundAudioGraph.
void AudioRouting::activateForegroundAudioGraph(ConversationSessionMode mode, const QString& reason) {
    ViewModelState& s = state();
    const std::shared_ptr<RoutingLiveEngine> e = engine();
    // Written before any route is started, because the route switches refuse to run unless
    // original audio is the active mode.
    s.live.activeSessionMode = mode;
    s.live.suggestionCapabilitiesChanged.send();
    if (mode == ConversationSessionMode::originalAudioWithTranscript) {
        const PassThroughRoute route = currentPassThroughRoute();
        const ForegroundPassThroughApplyResult applied = e->applyForegroundPassThrough(route, !s.routing.isOutgoingMuted(), reason);
        // Failures are returned in a list and not thrown. With one direction running and the other
        // failed, both are stopped so that no half graph remains, and the first error goes up.
        if (const auto errors = applied.errors(); !errors.empty()) {
            stopPassThroughForGraph(reason + QStringLiteral("_failed"));
            std::rethrow_exception(errors.front());
        }
    } else {
        // Translated voice uses no pass-through, so the capture handlers and both routes go before
        // the recognisers start.
        m_context.services.passThroughService->clearSpeechCaptureHandlers();
        stopPassThroughForGraph(reason);
    }
    try {
        e->startSpeechServices();
    } catch (...) {
        // One recogniser may have started before the other failed, so both are stopped.
        discardSpeechCaptureForModeSwitch();
        // In translated voice the routes were already stopped above.
        if (mode == ConversationSessionMode::originalAudioWithTranscript) stopPassThroughForGraph(reason + QStringLiteral("_speech_failed"));
        throw;
    }
}

// A failed switch can leave capture or routes half built, so everything is taken down before the
// previous mode is built again. With the reason conversation_mode_switch_rollback, the stop is
// logged as conversation_mode_switch_rollback_reset, and a speech failure after it as
// conversation_mode_switch_rollback_speech_failed.
void AudioRouting::restoreForegroundAudioGraph(ConversationSessionMode mode, const QString& reason) {
    discardSpeechCaptureForModeSwitch();
    stopPassThroughForGraph(reason + QStringLiteral("_reset"));
    activateForegroundAudioGraph(mode, reason);
}

// The counterpart of stopSpeechCaptureForModeSwitch for a graph that failed: it stops both
// recognisers whether or not they have a token, and drops their last results.
void AudioRouting::discardSpeechCaptureForModeSwitch() {
    LiveConversationState& live = state().live;
    m_context.services.passThroughService->clearSpeechCaptureHandlers();
    // Cleared before the stops, so anything delivered during them finds no current run.
    live.localSpeechToken.reset();
    live.partnerSpeechToken.reset();
    (void)m_deps.localRecognizer->stop(false);
    (void)m_deps.partnerRecognizer->stop(false);
    // Timing belongs to one run, so the next run must not go on from the segments of this one.
    live.localSegmentTiming = SpeechSegmentTimingTracker();
    live.partnerSegmentTiming = SpeechSegmentTimingTracker();
    live.inputLevel = 0.0f;
}

} // namespace ombrelo
