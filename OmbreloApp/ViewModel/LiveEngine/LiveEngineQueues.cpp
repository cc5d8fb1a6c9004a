// The pipeline's queues and flags, the engine's shared helpers and its diagnostics.
#include "OmbreloApp/ViewModel/LiveEngine/LiveConversationEngine.h"

#include "OmbreloApp/ViewModel/Lifecycle/ReportContexts.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloCore/Foundation/Json.h"

namespace ombrelo {

// Gives queue mismatch events and the pipeline summary the same direction value, so their log
// lines can be matched on it.
QString logName(TranslationDirection direction) {
    return direction == TranslationDirection::partnerToLocal ? QStringLiteral("partner_to_local") : QStringLiteral("local_to_partner");
}

LiveConversationEngine::LiveConversationEngine(ViewModelContext& context, Dependencies dependencies)
    : m_context(context), m_deps(std::move(dependencies)) {}

LiveConversationEngine::~LiveConversationEngine() {
    // Tasks find the engine gone; cancelling lets the suspended ones end at their next check.
    for (DirectionState* d : {&m_local, &m_partner})
        for (const auto& task : {d->translationTask, d->playbackTask})
            if (task) task->cancel();
    // Any of these handles may be empty, hence the test before each cancel.
    for (const auto& task : {m_replySuggestionTask, m_replySuggestionMatchTask, m_backlogStopTask})
        if (task) task->cancel();
    // The entries are dereferenced without a test, so a null handle must not be put into this
    // collection. std::as_const keeps the range-for from detaching an implicitly shared Qt
    // container.
    for (const auto& task : std::as_const(m_manualReplySuggestionClassificationTasks)) task->cancel();
}

bool LiveConversationEngine::debugLogging() const { return PlaybackDiagnostics::isDebugLoggingEnabled(); }

// The mode fixed when the session began wins over the setup. A mode changed in the setup during a
// session therefore has no effect here until activeSessionMode is reset, after which the setup's
// value counts again.
ConversationSessionMode LiveConversationEngine::effectiveSessionMode() const {
    return state().live.activeSessionMode.value_or(state().setup.conversationSessionMode());
}

// Speech times are monotonic and have no date, so the age of the point is taken off the current
// wall time. A point 1500 ms old at 10:00:05.000 gives 10:00:03.500; a point in the future gives a
// negative age and so a later time.
QDateTime LiveConversationEngine::wallTime(SpeechTimePoint point) const {
    const Clock& clock = *m_context.services.clock;
    const auto ago = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - point);
    return clock.now().addMSecs(-ago.count());
}

// Without an error reporter the error is dropped here, so a caller that must tell the user has to
// do that itself.
void LiveConversationEngine::reportError(std::exception_ptr error, const QString& operation, AppErrorCategory category) {
    if (const auto& reporter = m_context.services.errorReporter)
        reporter->submit(error, operation, category, AppErrorSeverity::error, state().setup.isDetailedDiagnosticsEnabled(),
                         ReportContexts(state(), m_context.services).appErrorReportContext());
}

// The engine must already be owned by a shared_ptr: weak_from_this is empty before that, and the
// body would then be skipped without a message.
std::shared_ptr<TaskHandle> LiveConversationEngine::startEngineTask(
    std::function<QCoro::Task<>(LiveConversationEngine&, CancellationToken)> body) {
    const std::weak_ptr<LiveConversationEngine> weak = weak_from_this();
    const OwnerGuard guard = m_context.guard;
    return guard.startTask([weak, guard, body = std::move(body)](CancellationToken token) -> QCoro::Task<> {
        // Holding the weak pointer until now lets a task that has not begun find the engine gone.
        // The strong pointer then stays in the coroutine frame, so the reference given to the body
        // remains valid across its suspensions.
        const std::shared_ptr<LiveConversationEngine> engine = weak.lock();
        if (!engine) co_return;
        // A QCoro task starts at once, so the body has already run to its first suspension before
        // the guard awaits it.
        QCoro::Task<> running = body(*engine, token);
        co_await guard(std::move(running));
    });
}

const FIFOQueue<TranslationJob>& LiveConversationEngine::translationQueue(TranslationDirection d) const {
    return direction(d).translationQueue;
}
const FIFOQueue<PlaybackJob>& LiveConversationEngine::playbackQueue(TranslationDirection d) const { return direction(d).playbackQueue; }
const TranslationPipelineDiagnosticCounters& LiveConversationEngine::diagnostics(TranslationDirection d) const {
    return direction(d).diagnostics;
}
bool LiveConversationEngine::isProcessing(TranslationDirection d) const { return direction(d).isProcessing; }
bool LiveConversationEngine::isPlaying(TranslationDirection d) const { return direction(d).isPlaying; }
bool LiveConversationEngine::isPlaybackPaused(TranslationDirection d) const { return direction(d).isPlaybackPaused; }

// The count is stored, not computed on reading, and the two removal helpers below do not update
// it. Until this runs after a queue change, hasPendingOrActiveWork and the displayed count work
// with the old number.
void LiveConversationEngine::refreshQueuedPhraseCount() {
    const qint64 total = m_local.translationQueue.pendingCount() + m_partner.translationQueue.pendingCount() +
                         m_local.playbackQueue.pendingCount() + m_partner.playbackQueue.pendingCount();
    LiveConversationState& live = state().live;
    live.queuedPhraseCount = total;
    // The mark only rises here, so a depth reached again logs nothing. Events are thinned to depth
    // 1, multiples of ten, and everything from safeQueueLimit up; a jump from 9 to 11 below that
    // limit passes 10 without an event.
    if (live.queueHighWaterMark < total) {
        live.queueHighWaterMark = static_cast<int>(total);
        if (debugLogging() && (total == 1 || total % 10 == 0 || total >= safeQueueLimit))
            PlaybackDiagnostics::event(PlaybackDiagnostics::Level::debug, QStringLiteral("queue_high_water"),
                                       {{QStringLiteral("depth"), total}, {QStringLiteral("capture_cutoff"), safeQueueLimit}});
    }
}

void LiveConversationEngine::resetQueuesAndContext() {
    // Must come before the queues are emptied, because the summary reports how many jobs were
    // still waiting in each.
    logAndResetPipelineDiagnostics(QStringLiteral("pipeline_reset"));
    for (DirectionState* d : {&m_local, &m_partner}) {
        d->translationQueue.removeAll();
        d->playbackQueue.removeAll();
    }
    cancelPendingReplySuggestion(true);
    clearManualReplySuggestionActions();
    LiveConversationState& live = state().live;
    live.isReplySuggestionPlaybackPending = false;
    m_activeRequestIDs.clear();
    // Only the flags are cleared; the translation and playback tasks keep their handles.
    // discardDirection is the method that cancels those.
    for (DirectionState* d : {&m_local, &m_partner}) d->isProcessing = d->isPlaying = d->isPlaybackPaused = false;
    announceSuggestionCapabilities();
    // All four queues were just emptied, so zero is written directly. Clearing the high-water mark
    // as well lets the next session log its depths from 1 again.
    live.queuedPhraseCount = 0;
    live.queueHighWaterMark = 0;
    // A resumed session's context has to be set after this call, as beginLiveSession does, or it
    // would be lost here.
    live.conversationContext = ConversationContext::empty();
    live.localSegmentTiming = {};
    live.partnerSegmentTiming = {};
    live.retiringLocalSpeechTokens.clear();
    live.isLocalSpeechRestartPendingAfterDrain = false;
    m_localFinalTranscriptDeliveryStates.clear();
    m_partnerFinalTranscriptDeliveryStates.clear();
}

// Looks at the head without taking it, and gives null for an empty queue. The job stays queued and
// counted until removeFirstJob commits it; use the pointer only until the queue next changes.
const TranslationJob* LiveConversationEngine::nextJob(TranslationDirection d) const { return direction(d).translationQueue.first(); }

// Commits a job only while it is still the head. If the queue was emptied during the work on A and
// B now leads, removing A returns false and B stays queued.
bool LiveConversationEngine::removeFirstJob(const QUuid& id, TranslationDirection d) {
    const TranslationJob* head = nextJob(d);
    if (head && head->id == id) {
        direction(d).translationQueue.popFirst(1);
        return true;
    }
    // Debug logging decides only whether the mismatch is recorded; the caller learns of it from
    // the return value in either case.
    if (debugLogging())
        PlaybackDiagnostics::event(PlaybackDiagnostics::Level::fault, QStringLiteral("translation_queue_commit_mismatch"),
                                   {{QStringLiteral("direction"), logName(d)},
                                    {QStringLiteral("expected_trace"), Json::uuidString(id)},
                                    {QStringLiteral("actual_trace"), head ? Json::uuidString(head->id) : QStringLiteral("none")},
                                    {QStringLiteral("active_request_count"), m_activeRequestIDs.size()},
                                    {QStringLiteral("session"), Json::uuidString(state().live.sessionID)}});
    return false;
}

void LiveConversationEngine::removeFirstPlaybackJobs(std::ptrdiff_t count, const std::optional<QUuid>& expectedFirstID,
                                                     TranslationDirection d) {
    // The jobs are popped before anything is compared, so unlike removeFirstJob a mismatch does
    // not stop the removal. The pop must stay ahead of the logging test, or playback would advance
    // only with debug logging on.
    const std::vector<PlaybackJob> removed = direction(d).playbackQueue.popFirst(count);
    if (!debugLogging()) return;
    // Only the first removed ID is checked. An empty pop gives no ID, which agrees with a caller
    // that expected none.
    const std::optional<QUuid> actual = removed.empty() ? std::nullopt : std::optional<QUuid>(removed.front().translationJob.id);
    if (actual == expectedFirstID) return;
    PlaybackDiagnostics::event(PlaybackDiagnostics::Level::fault, QStringLiteral("playback_queue_commit_mismatch"),
                               {{QStringLiteral("direction"), logName(d)},
                                {QStringLiteral("expected_trace"), expectedFirstID ? Json::uuidString(*expectedFirstID) : QStringLiteral("none")},
                                {QStringLiteral("actual_trace"), actual ? Json::uuidString(*actual) : QStringLiteral("none")}});
}

// A job being worked on counts through its flag even when the queues are empty. Final transcripts
// awaiting delivery and a running suggestion match count too, whereas m_replySuggestionTask and a
// paused playback do not by themselves.
bool LiveConversationEngine::hasPendingOrActiveWork() const {
    return state().live.queuedPhraseCount() > 0 || m_local.isProcessing || m_partner.isProcessing || m_local.isPlaying ||
           m_partner.isPlaying || hasPendingFinalTranscriptDelivery() || m_replySuggestionMatchTask;
}

void LiveConversationEngine::logAndResetPipelineDiagnostics(const QString& reason) {
    // This return also skips the reset at the end, so counters run on across sessions while debug
    // logging is off.
    if (!debugLogging()) return;
    for (const TranslationDirection d : {TranslationDirection::localToPartner, TranslationDirection::partnerToLocal}) {
        const DirectionState& s = direction(d);
        const TranslationPipelineDiagnosticCounters& c = s.diagnostics;
        // A direction whose counters are all zero gets no summary, even if jobs remain in its
        // queues.
        if (c.isZero()) continue;
        PlaybackDiagnostics::event(PlaybackDiagnostics::Level::defaultLevel, QStringLiteral("translation_pipeline_summary"),
                                   {{QStringLiteral("direction"), logName(d)},
                                    {QStringLiteral("reason"), reason},
                                    {QStringLiteral("final_delivered"), c.finalDelivered},
                                    {QStringLiteral("enqueued"), c.enqueued},
                                    {QStringLiteral("enqueue_rejected"), c.enqueueRejected},
                                    {QStringLiteral("request_started"), c.requestStarted},
                                    {QStringLiteral("request_completed"), c.requestCompleted},
                                    {QStringLiteral("request_failed"), c.requestFailed},
                                    {QStringLiteral("committed"), c.committed},
                                    {QStringLiteral("remaining_translation_queue"), static_cast<qint64>(s.translationQueue.pendingCount())},
                                    {QStringLiteral("remaining_playback_queue"), static_cast<qint64>(s.playbackQueue.pendingCount())}});
    }
    m_local.diagnostics = {};
    m_partner.diagnostics = {};
}

void LiveConversationEngine::logBypassState(const QString& event, const QString& reason) {
    if (!debugLogging()) return;
    // The service may be absent; both directions are then logged as not running.
    const AudioDevicePassThroughService* passThrough = m_context.services.passThroughService.get();
    PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, event,
                               {{QStringLiteral("reason"), reason},
                                {QStringLiteral("session_mode"), toWire(effectiveSessionMode())},
                                {QStringLiteral("translation_running"), state().live.isRunning()},
                                {QStringLiteral("outgoing_running"), passThrough && passThrough->isOutgoingRunning()},
                                {QStringLiteral("incoming_running"), passThrough && passThrough->isIncomingRunning()},
                                {QStringLiteral("muted"), state().routing.isOutgoingMuted()}});
}

// Each flag selects one stage, so translation can be dropped while phrases already translated play
// on: pass true for the first and false for the second.
void LiveConversationEngine::discardDirection(TranslationDirection d, bool translationQueue, bool playbackQueue) {
    DirectionState& s = direction(d);
    if (translationQueue && s.translationTask) {
        // The handle and the busy flag are cleared here instead of waiting for the cancelled task
        // to end, so the direction reads as idle at once.
        s.translationTask->cancel();
        s.translationTask.reset();
        s.isProcessing = false;
    }
    if (playbackQueue && s.playbackTask) {
        s.playbackTask->cancel();
        s.playbackTask.reset();
        s.isPlaying = false;
    }
    // The queue is emptied even when no task was running, since jobs can wait without one.
    if (translationQueue) s.translationQueue.removeAll();
    if (playbackQueue) {
        s.playbackQueue.removeAll();
        // A pause belongs to the phrases just dropped; left set, it would carry over to the next
        // ones.
        s.isPlaybackPaused = false;
        announceSuggestionCapabilities();
    }
    refreshQueuedPhraseCount();
}

} // namespace ombrelo
