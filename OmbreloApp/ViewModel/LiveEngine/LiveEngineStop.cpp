// Ending a session: the orderly stop, the session error, the backlog drain that stops itself,
// the start/stop toggle, sign-out and the stops forced by an AI-access lock or maintenance.
#include "OmbreloApp/ViewModel/LiveEngine/LiveConversationEngine.h"

#include "OmbreloApp/ViewModel/AudioRoutingFamily.h"
#include "OmbreloApp/ViewModel/ViewModelStateWait.h"

#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloCore/Backend/ServerAPIError.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Sessions/SessionWorkspaceOperationGate.h"

#include <QPromise>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

namespace {
// Resumes on a later turn of the main thread's event loop (at once, into OwnerGone, when the owner
// goes first and its post is dropped).
QCoro::Task<> yieldToMainActor(const OwnerGuard& owner) {
    // QPromise can be moved but not copied, so a shared pointer lets the posted callback finish
    // the same promise whose future is awaited below.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QFuture<void> turn = promise->future();
    owner.post([promise] { promise->finish(); });
    co_await turn;
}
} // namespace

// Shared by stop() and tearDownPipeline(). m_backlogStopTask is left out on purpose: stop(true)
// runs inside that task, and cancelling it here would make the drain skip its own closing steps.
// clearBacklogState() cancels it on the other paths.
void LiveConversationEngine::cancelAllPipelineTasks() {
    // An utterance whose suggestion match is cut short is kept, untranslated.
    for (const auto& task : {m_local.translationTask, m_partner.translationTask, m_local.playbackTask, m_partner.playbackTask,
                             m_replySuggestionTask, m_replySuggestionMatchTask})
        if (task) task->cancel();
    m_local.translationTask.reset();
    m_partner.translationTask.reset();
    m_local.playbackTask.reset();
    m_partner.playbackTask.reset();
    m_replySuggestionTask.reset();
    m_replySuggestionMatchTask.reset();
    announceSuggestionCapabilities();
    // The utterance is copied and the field emptied before the commit, so nothing reached from
    // commitWithoutTranslation() still finds it pending and commits it a second time.
    if (m_pendingMatchUtterance) {
        const MonolingualUtterance utterance = *m_pendingMatchUtterance;
        m_pendingMatchUtterance.reset();
        commitWithoutTranslation(utterance);
    }
    clearManualReplySuggestionActions();
    m_pendingReplySuggestionRequestID.reset();
    state().live.isReplySuggestionLoading = false;
    state().live.pendingReplySuggestionRoute = std::nullopt;
}

// Turns speech still held by the recognizers into final events. During stop(true) the live tokens
// were already cleared by beginFinishingBacklogIfNeeded(), so neither recognizer is stopped twice
// and this adds no events.
void LiveConversationEngine::commitPendingSpeechBeforeStopping() {
    // Capture is cut off first, so no new audio is handed on while the recognizers are being
    // closed.
    if (const auto& passThrough = m_context.services.passThroughService) passThrough->clearSpeechCaptureHandlers();
    LiveConversationState& live = state().live;
    std::optional<SequencedSpeechTranscriptEvent> local;
    std::optional<SequencedSpeechTranscriptEvent> partner;
    if (live.localSpeechToken) local = m_deps.localRecognizer->stop(true);
    if (live.partnerSpeechToken) partner = m_deps.partnerRecognizer->stop(true);
    // Both recognizers are stopped before either result is handled, so whatever the first result
    // sets off happens with both channels already closed.
    if (local) handleFinalTranscriptEvent(*local, SpeechChannel::local);
    if (partner) handleFinalTranscriptEvent(*partner, SpeechChannel::partner);
}

// What an error and a forced stop both end with: a new session id fences off late results, every
// task and audio resource goes, and the engine reads as stopped.
void LiveConversationEngine::tearDownPipeline() {
    LiveConversationState& live = state().live;
    // Comes first so that a running backlog drain is cancelled before the state it works on is
    // reset. The drain checks its token after stop(true) returns and then leaves the newer state
    // alone.
    clearBacklogState();
    live.sessionID = QUuid::createUuid();
    cancelAllPipelineTasks();
    releaseActiveAudioResourcesNow();
    resetQueuesAndContext();
    live.inputLevel = 0.0f;
    live.isRunning = false;
}

QCoro::Task<> LiveConversationEngine::drainPendingFinalTranscriptCallbacksForStop() {
    // Deliveries already posted to the main thread run in these turns; no timer is involved.
    const OwnerGuard guard = m_context.guard;
    // Two turns are taken in any case and a third only if a final delivery is still pending. With
    // nothing pending after the second turn the loop ends at 2; with a delivery outstanding it
    // ends at 3 and the stop goes on regardless, so the wait is bounded.
    int yields = 0;
    for (; yields < 2; ++yields) {
        QCoro::Task<> turn = yieldToMainActor(guard);
        co_await guard(std::move(turn));
    }
    while (yields < 3 && hasPendingFinalTranscriptDelivery()) {
        QCoro::Task<> turn = yieldToMainActor(guard);
        co_await guard(std::move(turn));
        ++yields;
    }
}

// Writes out the transcript; a failure is shown and the caller goes on.
QCoro::Task<bool> LiveConversationEngine::flushTranscript() {
    const OwnerGuard guard = m_context.guard;
    // The local shared pointer keeps this writer alive across the await, even if the state swaps
    // in another one meanwhile.
    const std::shared_ptr<ConversationTranscriptPersistenceCoordinator> writer = state().transcript.transcriptPersistence;
    // With no writer there is nothing to flush, which counts as success. A failed write also ends
    // in true, so callers carry on and close the session; a vanished owner leaves through the
    // exception instead.
    if (!writer) co_return true;
    std::exception_ptr failure;
    try {
        QCoro::Task<> flushing = writer->flush();
        co_await guard(std::move(flushing));
    } catch (...) {
        // Has to come first in the handler: once the owner is gone, state() must not be touched,
        // so that case leaves here and is not reported as a write failure.
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    if (failure) state().handleTranscriptPersistenceFailure(describeError(failure));
    co_return true;
}

// An empty who means both speakers. Only entries still pending are changed: each is rebuilt with
// the same id, times and original text, but with an empty translation and the failed status. With
// history switched off nothing is touched.
void LiveConversationEngine::markPendingConversationTranscriptEntriesFailed(std::optional<ConversationParticipant> who) {
    if (!state().setup.isConversationHistoryEnabled()) return;
    // Works on a copy that is written back once, and only if an entry changed, so a transcript
    // without pending entries causes no state update and no writes.
    std::vector<ConversationTranscriptEntry> transcript = state().transcript.conversationTranscript();
    std::vector<ConversationTranscriptEntry> replaced;
    for (ConversationTranscriptEntry& e : transcript) {
        if (e.translationStatus() != ConversationTranscriptTranslationStatus::pending) continue;
        if (who && e.speaker() != *who) continue;
        e = ConversationTranscriptEntry(e.id(), e.speaker(), e.speakerLabel(), e.startedAt(), e.endedAt(), e.originalLanguage(),
                                        e.originalText(), e.recognitionOriginalText(), e.originalTextEditedAt(), e.translatedLanguage(),
                                        QString(), ConversationTranscriptTranslationStatus::failed, e.translationRequested());
        replaced.push_back(e);
    }
    if (replaced.empty()) return;
    // The state gets the new transcript before the entries are persisted and logged, so code
    // called from the loop already sees them as failed.
    state().transcript.conversationTranscript = std::move(transcript);
    for (const ConversationTranscriptEntry& e : replaced) {
        m_deps.core->persistConversationTranscriptEntry(e);
        m_deps.core->logConversationHistoryDiagnostic(e, QStringLiteral("pending_entry_abandoned"));
    }
}

void LiveConversationEngine::clearBacklogState() {
    LiveConversationState& live = state().live;
    live.isFinishingBacklog = false;
    // Cancels the drain task, so it must not run from inside that task. This is why stop() skips
    // it when dueToBackpressure is set.
    if (m_backlogStopTask) {
        m_backlogStopTask->cancel();
        m_backlogStopTask.reset();
    }
    live.backlogLocalSpeechToken.reset();
    live.backlogPartnerSpeechToken.reset();
}

// Returns the session to summarize after a stop, or nothing if any condition fails: a resolved
// configuration, timing set to afterStop, permission, a persisted record and history switched on.
std::optional<QUuid> LiveConversationEngine::automaticOutcomeSessionID() const {
    const LiveConversationState& live = state().live;
    if (!live.runtimeConversationSession || !live.runtimeConversationSession->resolvedConfiguration) return std::nullopt;
    const ConversationSessionRecord& record = *live.runtimeConversationSession;
    const ResolvedSessionConfigurationSnapshot& configuration = *record.resolvedConfiguration;
    if (configuration.generationTiming != OutcomeGenerationTiming::afterStop) return std::nullopt;
    // Stays false when the record's profile is no longer in the list, so a deleted profile counts
    // as no consent.
    bool consented = false;
    for (const ConversationProfile& profile : state().profiles.conversationProfiles())
        if (profile.id == record.profileID) consented = profile.resolvedAutomationPreferences().consentedAt.has_value();
    const auto& overridden = configuration.overriddenFields;
    const bool chosenForSession =
        std::find(overridden.begin(), overridden.end(), SessionConfigurationField::generationTiming) != overridden.end();
    // Either form of permission is enough. A profile without consentedAt still passes if
    // generationTiming is among the fields overridden for this session; with neither, no summary
    // is started.
    if (!consented && !chosenForSession) return std::nullopt;
    if (!live.runtimeConversationSessionWasPersisted || !state().setup.isConversationHistoryEnabled()) return std::nullopt;
    return record.id;
}

// Every job still queued becomes a failed entry of its own.
void LiveConversationEngine::failQueuedJobs() {
    // Callers run this before the queues are reset, while the jobs can still be listed. It does
    // not empty the queues itself.
    if (!state().setup.isConversationHistoryEnabled()) return;
    for (const TranslationDirection d : {TranslationDirection::localToPartner, TranslationDirection::partnerToLocal}) {
        // The jobs are collected first and updated afterwards, so the queue is not being walked
        // while the transcript update runs.
        std::vector<TranslationJob> jobs;
        direction(d).translationQueue.forEachPending([&](const TranslationJob& job) { jobs.push_back(job); });
        for (const TranslationJob& job : jobs)
            updateConversationTranscriptEntry(job, std::nullopt, QString(), ConversationTranscriptTranslationStatus::failed);
    }
}

// The orderly stop: cancel work, commit the last speech, settle unfinished entries, release audio,
// hand it to the background, flush the transcript, then close the record. The order matters
// because each step relies on the session state that a later one clears. dueToBackpressure is set
// only by the backlog drain.
QCoro::Task<bool> LiveConversationEngine::stop(bool dueToBackpressure) {
    const OwnerGuard guard = m_context.guard;
    ViewModelState& s = state();
    LiveConversationState& live = s.live;
    // Marks the audio as taken across all the awaits below: toggle() ignores presses while it is
    // set, and startForcedStop() waits for it to clear.
    s.routing.isBusy = true;
    // Read up front, while the running session's record and configuration are still in place; the
    // steps below close that record.
    const std::optional<QUuid> outcomeSessionID = automaticOutcomeSessionID();
    cancelAllPipelineTasks();
    // While this is set, beginFinishingBacklogIfNeeded() returns at once, so the last phrases
    // committed here cannot push the queue over its limit and start a drain in the middle of a
    // stop.
    live.isCommittingSpeechForStop = true;
    commitPendingSpeechBeforeStopping();
    {
        QCoro::Task<> draining = drainPendingFinalTranscriptCallbacksForStop();
        co_await guard(std::move(draining));
    }
    // Runs after the drain because the late final events may have queued jobs of their own.
    // Translation has already been cancelled, so those jobs are recorded as failed; the sweep
    // below then catches pending entries that have no queued job.
    failQueuedJobs();
    live.isCommittingSpeechForStop = false;
    markPendingConversationTranscriptEntriesFailed(std::nullopt);
    m_deps.routing->invalidateAudioDeviceLoad();
    // A backpressure stop runs inside m_backlogStopTask, and clearing here would cancel the task
    // that is executing this very line. That task clears the backlog fields itself once stop(true)
    // returns.
    if (!dueToBackpressure) clearBacklogState();
    // Changed only after the drain: the last final transcripts still belong to the old session id,
    // while results arriving from here on no longer match.
    live.sessionID = QUuid::createUuid();
    releaseActiveAudioResourcesNow();
    resetQueuesAndContext();
    live.inputLevel = 0.0f;
    live.isRunning = false;
    live.activeSessionMode.reset();
    {
        QCoro::Task<BackgroundAudioHandoffResult> handingOff = m_deps.routing->handoffForegroundAudioToBackground(
            dueToBackpressure ? QStringLiteral("queue_backpressure_stop") : QStringLiteral("manual_stop"));
        const BackgroundAudioHandoffResult result = co_await guard(std::move(handingOff));
        m_deps.routing->updateBackgroundIdleAudioStatus(result);
    }
    {
        QCoro::Task<bool> flushing = flushTranscript();
        if (!co_await guard(std::move(flushing))) co_return false;
    }
    {
        // Closed after the flush, so the record is marked completed only once the attempt to write
        // its transcript has ended.
        QCoro::Task<> closing = finalizeRuntimeConversationSession(ConversationWorkSessionStatus::completed, m_context.services.clock->now());
        co_await guard(std::move(closing));
    }
    if (outcomeSessionID && !s.transcript.conversationTranscript().empty()) {
        const QUuid sessionID = *outcomeSessionID;
        // The summary runs as a task of its own, so the stop does not wait for it. By the time it
        // starts the user may have picked another session or begun a new one, hence the fresh
        // checks against the captured id.
        startEngineTask([sessionID](LiveConversationEngine& engine, CancellationToken) -> QCoro::Task<> {
            const OwnerGuard guard = engine.m_context.guard;
            ViewModelState& vm = engine.state();
            const auto& selected = vm.library.selectedConversationSession();
            const bool busy = vm.outcome.isSummarizing() || vm.routing.isBusy() || vm.profiles.isConversationProfileSwitching() ||
                              !vm.library.sessionWorkspaceOperationGate.isIdle();
            if (!selected || selected->id != sessionID || vm.live.isRunning() || busy) co_return;
            if (vm.transcript.conversationTranscript().empty()) co_return;
            QCoro::Task<> summarizing = engine.m_deps.outcome->summarizeConversation(false, sessionID);
            co_await guard(std::move(summarizing));
        });
    }
    if (dueToBackpressure)
        s.status.statusMessage = QStringLiteral("Translation stopped safely after all queued phrases were delivered. ") + s.status.statusMessage();
    s.routing.isBusy = false;
    co_return true;
}

// Runs straight through without awaiting, so the engine already reads as stopped when it returns.
// Flushing the transcript and closing the record are left to a task started at the end.
void LiveConversationEngine::showError(const QString& message) {
    ViewModelState& s = state();
    LiveConversationState& live = s.live;
    m_deps.routing->invalidateAudioDeviceLoad();
    // Nothing recognised is dropped: queued phrases and unfinished entries end as failed entries.
    failQueuedJobs();
    // Both marking steps come before tearDownPipeline(), which resets the queues they read from.
    markPendingConversationTranscriptEntriesFailed(std::nullopt);
    tearDownPipeline();
    live.activeSessionMode.reset();
    // In an inactive console session the audio is stopped outright and both pass-through routes
    // are forgotten, with no handoff to the background.
    if (s.lifecycle.isConsoleSessionInactive) {
        m_context.services.passThroughService->stop(QStringLiteral("session_error_inactive_console"));
        s.routing.activeOutgoingPassThroughRoute.reset();
        s.routing.activeIncomingPassThroughRoute.reset();
        logBypassState(QStringLiteral("foreground_bypass_stopped"), QStringLiteral("session_error_inactive_console"));
        s.setStatus(StatusColor::orange, QStringLiteral("Audio paused because this user session is no longer active."));
        return;
    }
    // Only a helper that serves this copy takes the audio back; without one the audio just stops.
    s.setStatus(StatusColor::red,
                m_deps.routing->hasBackgroundAudioHelper() ? message + QStringLiteral(" Returning original audio to the background helper.") : message);
    m_deps.routing->scheduleBackgroundAudioHandoff(QStringLiteral("session_error"));
    closeRecordAfterSessionError();
}

// A session that ended in an error is closed as interrupted once its transcript is written, so
// it never stays "active".
void LiveConversationEngine::closeRecordAfterSessionError() {
    if (!state().live.runtimeConversationSession) return;
    startEngineTask([](LiveConversationEngine& engine, CancellationToken) -> QCoro::Task<> {
        const OwnerGuard guard = engine.m_context.guard;
        // Checked again because the task may run after a new session has started or after the
        // record has already been closed elsewhere.
        if (engine.state().live.isRunning() || !engine.state().live.runtimeConversationSession) co_return;
        QCoro::Task<bool> flushing = engine.flushTranscript();
        if (!co_await guard(std::move(flushing))) co_return;
        // A new session may have started during the flush. runtimeConversationSession would then
        // be the new one, and closing it would mark a live session as interrupted.
        if (engine.state().live.isRunning()) co_return;
        QCoro::Task<> closing =
            engine.finalizeRuntimeConversationSession(ConversationWorkSessionStatus::interrupted, engine.m_context.services.clock->now());
        co_await guard(std::move(closing));
    });
}

void LiveConversationEngine::showError(std::exception_ptr error, const QString& operation, AppErrorCategory category) {
    reportError(error, operation, category);
    showError(describeError(error));
}

// Starts the drain once the queue reaches safeQueueLimit: one phrase below it nothing happens, at
// the limit listening ends while translation goes on. A drain or stop already under way, or an
// engine that is not running, makes this a no-op.
void LiveConversationEngine::beginFinishingBacklogIfNeeded() {
    LiveConversationState& live = state().live;
    if (!live.isRunning() || live.isCommittingSpeechForStop || live.isFinishingBacklog || live.queuedPhraseCount() < safeQueueLimit) return;
    // Set before the last phrases are handled below, since they can add to a queue that is already
    // at the limit and must not begin a second drain.
    live.isFinishingBacklog = true;
    m_context.services.passThroughService->clearSpeechCaptureHandlers();
    // The tokens are moved aside before the live ones are cleared, so the stopped recognizers can
    // still be identified during the drain while the live fields say that nobody is listening.
    live.backlogLocalSpeechToken = live.localSpeechToken;
    live.backlogPartnerSpeechToken = live.partnerSpeechToken;
    std::optional<SequencedSpeechTranscriptEvent> local;
    std::optional<SequencedSpeechTranscriptEvent> partner;
    if (live.localSpeechToken) local = m_deps.localRecognizer->stop(true);
    if (live.partnerSpeechToken) partner = m_deps.partnerRecognizer->stop(true);
    live.localSpeechToken.reset();
    live.partnerSpeechToken.reset();
    live.inputLevel = 0.0f;
    state().setStatus(StatusColor::orange, QStringLiteral("The safe queue limit was reached. Finishing all queued phrases before stopping..."));
    if (debugLogging())
        PlaybackDiagnostics::event(PlaybackDiagnostics::Level::error, QStringLiteral("queue_backpressure_started"),
                                   {{QStringLiteral("queue_depth"), live.queuedPhraseCount()},
                                    {QStringLiteral("high_water"), live.queueHighWaterMark},
                                    {QStringLiteral("session_mode"), toWire(effectiveSessionMode())}});
    if (local) handleFinalTranscriptEvent(*local, SpeechChannel::local);
    if (partner) handleFinalTranscriptEvent(*partner, SpeechChannel::partner);
    // Covers the case where no work is left, as no finishing job would then come along to trigger
    // the stop. If work remains, this call does nothing.
    finishBacklogIfReady();
}

void LiveConversationEngine::finishBacklogIfReady() {
    LiveConversationState& live = state().live;
    // The stop waits for the last queued or active job, and an existing m_backlogStopTask keeps
    // repeated calls from starting a second one.
    if (!live.isRunning() || !live.isFinishingBacklog || hasPendingOrActiveWork() || m_backlogStopTask) return;
    m_backlogStopTask = startEngineTask([](LiveConversationEngine& engine, CancellationToken token) -> QCoro::Task<> {
        const OwnerGuard guard = engine.m_context.guard;
        LiveConversationState& live = engine.state().live;
        // Taken before the stop, which resets the queues and context, so the closing diagnostic
        // reports the finished session.
        const int highWater = live.queueHighWaterMark;
        QCoro::Task<bool> stopping = engine.stop(true);
        (void)co_await guard(std::move(stopping));
        // A cancelled token means clearBacklogState() ran during the stop and has already cleared
        // these fields. Going on could wipe the backlog state of a newer session or overwrite an
        // error message.
        if (token.isCancelled()) co_return;
        live.isFinishingBacklog = false;
        engine.m_backlogStopTask.reset();
        live.backlogLocalSpeechToken.reset();
        live.backlogPartnerSpeechToken.reset();
        if (engine.debugLogging())
            PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, QStringLiteral("queue_backpressure_drained"),
                                       {{QStringLiteral("high_water"), highWater}});
        // Wraps the text left by stop(true), giving "The safe queue limit was reached. Translation
        // stopped safely after all queued phrases were delivered. ..." and then "Start again when
        // ready."
        engine.state().setStatus(StatusColor::orange, QStringLiteral("The safe queue limit was reached. ") +
                                                          engine.state().status.statusMessage() + QStringLiteral(" Start again when ready."));
    });
}

QCoro::Task<> LiveConversationEngine::toggle() {
    const OwnerGuard guard = m_context.guard;
    ViewModelState& s = state();
    // A press during a start, stop, summary, profile switch or background handoff is dropped, not
    // queued.
    if (s.routing.isBusy() || s.outcome.isSummarizing() || s.profiles.isConversationProfileSwitching() || s.routing.backgroundHandoffTask ||
        s.lifecycle.isTerminating || s.lifecycle.isConsoleSessionInactive)
        co_return;
    // Set before the first await, so a second press arriving while start() or stop() is suspended
    // is turned away by the check above.
    s.routing.isBusy = true;
    if (s.live.isRunning()) {
        QCoro::Task<bool> stopping = stop(false);
        (void)co_await guard(std::move(stopping));
    } else {
        QCoro::Task<> starting = start();
        co_await guard(std::move(starting));
    }
    // While a background handoff is still pending the flag is left as it is, because the audio has
    // not changed hands yet.
    if (!s.routing.backgroundHandoffTask) s.routing.isBusy = false;
}

void LiveConversationEngine::prepareForSignedOutState() {
    ViewModelState& s = state();
    // The pipeline and the audio end at once; the record is closed once the writes are out.
    m_context.links.routing->prepareForInactiveState(!s.lifecycle.isConsoleSessionInactive);
    // Outcome reviews go out first, then the transcript, and the record is closed last as
    // interrupted. The status text below is set without waiting for this.
    startEngineTask([](LiveConversationEngine& engine, CancellationToken) -> QCoro::Task<> {
        const OwnerGuard guard = engine.m_context.guard;
        QCoro::Task<bool> reviews = engine.m_deps.core->flushOutcomeReviewPersistence();
        (void)co_await guard(std::move(reviews));
        QCoro::Task<bool> flushing = engine.flushTranscript();
        if (!co_await guard(std::move(flushing))) co_return;
        QCoro::Task<> closing =
            engine.finalizeRuntimeConversationSession(ConversationWorkSessionStatus::interrupted, engine.m_context.services.clock->now());
        co_await guard(std::move(closing));
    });
    s.review.pendingLocalReminderOfferItems = std::vector<WorkItemIndexEntry>{};
    s.live.replySuggestionNotice = std::nullopt;
    s.live.replySuggestionNoticeKind.reset();
    // The previous status is kept in the middle, so whatever the teardown reported stays readable
    // between the two sentences.
    s.status.statusMessage =
        QStringLiteral("Signed out. ") + s.status.statusMessage() + QStringLiteral(" Sign in before starting a conversation session.");
}

void LiveConversationEngine::endSessionForInactiveState() {
    ViewModelState& s = state();
    LiveConversationState& live = s.live;
    m_deps.routing->invalidateAudioDeviceLoad();
    // Must come before activeSessionMode is reset below, since the effective mode is what decides
    // whether pending entries are marked failed.
    if (effectiveSessionMode() == ConversationSessionMode::originalAudioWithTranscript) markPendingConversationTranscriptEntriesFailed(std::nullopt);
    tearDownPipeline();
    // Cleared by hand because this path does not go through stop(), which would otherwise release
    // the flag.
    s.routing.isBusy = false;
    live.activeSessionMode.reset();
    live.translationService.reset();
}

// Returns true when the error was an access restriction and has been dealt with here. A null
// error, another kind of server error or a foreign exception gives false and changes nothing,
// leaving the error to the caller.
bool LiveConversationEngine::handleAIServiceRestrictionIfNeeded(std::exception_ptr error) {
    std::optional<AIServiceAccess> access;
    try {
        // Rethrowing is the way to get at the concrete type behind an exception_ptr; a null
        // pointer must not be rethrown.
        if (error) std::rethrow_exception(error);
    } catch (const ServerAPIError& serverError) {
        if (serverError.kind() == ServerAPIError::Case::accessRestricted) access = serverError.aiAccessRestriction();
    } catch (...) {
    }
    if (!access) return false;
    m_deps.account->applyAIServiceAccess(*access);
    const QString message = m_deps.account->userFacingMessage(*access);
    state().setStatus(StatusColor::orange, message);
    // The message travels with the stop because stopping changes the status text, and the reason
    // for it should be what the user sees at the end.
    if (state().live.isRunning()) startForcedStop(message);
    return true;
}

bool LiveConversationEngine::handleServerMaintenanceIfNeeded(std::exception_ptr error) {
    if (!m_deps.account->handleMaintenanceResponse(error)) return false;
    state().setStatus(StatusColor::orange, ServerAPIError::maintenanceMessage);
    if (state().live.isRunning()) startForcedStop(ServerAPIError::maintenanceMessage);
    return true;
}

void LiveConversationEngine::followServerMaintenance(bool underMaintenance) {
    if (underMaintenance) return;
    ViewModelState& s = state();
    // Only the maintenance text itself is replaced with "Ready". If another message has taken its
    // place in the meantime, it stays.
    if (s.status.statusMessage() == ServerAPIError::maintenanceMessage) s.setStatus(StatusColor::secondary, QStringLiteral("Ready"));
}

QCoro::Task<> LiveConversationEngine::untilRoutingIdle() {
    ViewModelState* s = &state();
    const OwnerGuard guard = m_context.guard;
    // The predicate holds a plain pointer to the state, which is why the wait runs under the owner
    // guard.
    QCoro::Task<> waiting = untilStateHolds(guard, *s, [s] { return !s->routing.isBusy(); });
    co_await guard(std::move(waiting));
}

// Returns at once; the stop happens later in a task, so callers must not expect isRunning to be
// false yet.
void LiveConversationEngine::startForcedStop(const QString& message) {
    startEngineTask([message](LiveConversationEngine& engine, CancellationToken) -> QCoro::Task<> {
        const OwnerGuard guard = engine.m_context.guard;
        // A start, a switch or a device load holding the audio finishes first; the stop follows.
        while (engine.state().live.isRunning() && engine.state().routing.isBusy()) {
            // Waiting once is not enough: something else may take the busy flag between its
            // release and this task resuming, so the loop tests both conditions again.
            QCoro::Task<> waiting = engine.untilRoutingIdle();
            co_await guard(std::move(waiting));
        }
        // The operation that was waited for may itself have ended the session, for instance a
        // manual stop. The task then leaves without a second stop and without replacing the
        // status.
        if (!engine.state().live.isRunning()) co_return;
        QCoro::Task<bool> stopping = engine.stop(false);
        (void)co_await guard(std::move(stopping));
        // Set again after the stop, so the reason for the forced stop replaces the status that the
        // handoff and flush left behind.
        engine.state().setStatus(StatusColor::orange, message);
    });
}

} // namespace ombrelo
