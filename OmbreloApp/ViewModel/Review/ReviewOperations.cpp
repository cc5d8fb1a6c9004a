/*
 * Keeps the inbox's indexes and badge up to date, guards work-item changes per session, and
 * rebuilds the shown outcome and its review from a saved session. The view model's state is read
 * and written on the main thread; the badge alone is counted on a pool thread, from rows copied
 * beforehand. A badge count schedules its own successor, and a generation number lets a newer
 * count displace an older one. Work that outlives a call goes through an OwnerGuard, which is
 * consulted before the object is touched again. A successful beginWorkItemMutation must be paired
 * with endWorkItemMutation, which also wakes those waiting for the gate.
 */
#include "OmbreloApp/ViewModel/Review/ReviewOperations.h"

#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/OutcomeCurrency.h"
#include "OmbreloApp/ViewModel/Review/WorkInboxAttention.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/TimeZones.h"
#include "OmbreloCore/Outcomes/WorkOutcomeValidator.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionSnapshot.h"
#include "OmbreloCore/Foundation/WorkerPool.h"

#include <QThreadPool>
#include <algorithm>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

namespace {

// The badge is counted on a pool thread at low priority.
QFuture<WorkInboxAttentionSnapshot> countOffMainThread(std::shared_ptr<const WorkInboxAttention::Rows> rows, QDateTime now, QTimeZone zone,
                                                       CancellationToken token) {
    // A QPromise can be moved but not copied; shared ownership lets the pool's lambda hold it and
    // stay copyable.
    auto promise = std::make_shared<QPromise<WorkInboxAttentionSnapshot>>();
    promise->start();
    // Taken before the job is queued, since the job may finish before this function returns.
    QFuture<WorkInboxAttentionSnapshot> future = promise->future();
    workerPool().start(
        [promise, rows = std::move(rows), now = std::move(now), zone = std::move(zone), token]() mutable {
            WorkInboxAttentionSnapshot snapshot = WorkInboxAttention::compute(*rows, now, zone, token);
            rows.reset(); // read no more: the main thread may refill them for the next count
            promise->addResult(std::move(snapshot));
            promise->finish();
        },
        QThread::LowPriority);
    return future;
}

// At most this many row buffers are kept for reuse. When three overlapping counts end, the third
// buffer is freed.
constexpr std::size_t kSpareAttentionRowsCount = 2;

// Carries no value: finishing it is the whole signal, and each promise stands for one change of
// the gate.
std::shared_ptr<QPromise<void>> startedGateChangePromise() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

} // namespace

ReviewOperations::ReviewOperations(ViewModelContext& context, ReviewOperationsDependencies dependencies)
    : m_context(context), m_deps(std::move(dependencies)), m_gateChanged(startedGateChangePromise()) {
    // Guarantees a scheduler, so the other methods call it without a null check even when there is
    // no notification service.
    if (!m_deps.reminders) m_deps.reminders = std::make_shared<LocalWorkReminderScheduler>(nullptr);
    if (m_deps.sleepWake) {
        // A timer that stood still while asleep must not leave the badge stale; the deliverer may
        // also have shown reminders meanwhile.
        const OwnerGuard guard = m_context.guard;
        ReviewOperations* self = this;
        // The notifier is its own context object here, so the connection does not end with this
        // object; the destructor has to cut it through the stored handle.
        m_wakeConnection = QObject::connect(m_deps.sleepWake.get(), &SleepWakeNotifier::woke, m_deps.sleepWake.get(), [guard, self] {
            // The guard is asked first, because `self` is a plain pointer that may be read only
            // while the owner lives.
            if (!guard.isAlive() || self->state().lifecycle.isTerminating) return;
            self->scheduleWorkInboxAttentionCountRefresh(self->m_context.services.clock->now());
            guard.startTask([guard, self](CancellationToken) -> QCoro::Task<> {
                QCoro::Task<> reading = self->refreshScheduledReminderWorkItemIDs();
                co_await guard(std::move(reading));
            });
        });
    }
}

ReviewOperationsDependencies ReviewOperations::dependencies(const ViewModelServices& services) {
    // The session opener, the publication callback and the time zone source stay empty here.
    // setPublicationObserver can fill the callback later, and an empty time zone source means the
    // system's zone.
    ReviewOperationsDependencies deps;
    deps.store =
        std::make_shared<CoordinatorFamilyStore>(services.workSessionStore, services.workSessionPersistence, services.workItemPersistence);
    deps.reminders = std::make_shared<LocalWorkReminderScheduler>(services.notificationCenter);
    deps.workspace = services.workspace;
    deps.savePanel = services.savePanel;
    deps.sleepWake = services.sleepWake;
    return deps;
}

ReviewOperations::~ReviewOperations() {
    // Without a sleep notifier the handle is empty and this does nothing.
    QObject::disconnect(m_wakeConnection);
    // Receipts waiting for the change gate wake, find the view model gone and end.
    m_gateChanged->finish();
}

QTimeZone ReviewOperations::currentTimeZone() const {
    // Asked anew at each call, so a changed time zone counts from the next use on.
    return m_deps.currentTimeZone ? m_deps.currentTimeZone() : TimeZones::system();
}

bool ReviewOperations::isCurrentWorkOutcomeCurrent() const { return OutcomeCurrency::isCurrentWorkOutcomeCurrent(state()); }

bool ReviewOperations::canPublishCurrentOutcome() const { return OutcomeCurrency::canPublishCurrentOutcome(state()); }

void ReviewOperations::cancelLocalReminders(const std::vector<QUuid>& workItemIDs) { m_deps.reminders->cancel(workItemIDs); }

// ---- The inbox's indexes and badge ----

QCoro::Task<> ReviewOperations::refreshWorkIndexes() {
    const OwnerGuard guard = m_context.guard;
    const std::shared_ptr<ReviewOperationsStore> store = m_deps.store;
    QCoro::Task<std::vector<WorkItemIndexEntry>> loadingItems = store->loadWorkItemIndex();
    std::vector<WorkItemIndexEntry> items = co_await guard(std::move(loadingItems));
    // Each list is put into the state as soon as it is loaded. If a later load throws, the lists
    // already loaded stay new and the remaining ones keep their old content.
    state().review.workItemIndex = std::move(items);

    QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loadingReviews = store->loadPendingReviewIndex();
    std::vector<PendingOutcomeReviewIndexEntry> reviews = co_await guard(std::move(loadingReviews));
    state().review.pendingOutcomeReviewIndex = std::move(reviews);

    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadingSessions = store->loadIndex();
    std::vector<ConversationSessionIndexEntry> sessions = co_await guard(std::move(loadingSessions));
    state().library.conversationSessions = std::move(sessions);
    state().review.isWorkItemIndexLoading = false;
}

void ReviewOperations::scheduleWorkInboxAttentionCountRefresh(const QDateTime& now) {
    ViewModelState& s = state();
    if (s.lifecycle.isTerminating) return;
    ReviewState& review = s.review;
    if (review.workInboxAttentionCountTask) review.workInboxAttentionCountTask->cancel();
    // Cancelling asks the old task to stop; the number makes sure it cannot publish. If count 7 is
    // running and this call makes the number 8, count 7 finds the mismatch and drops its result.
    const std::uint64_t generation = ++review.workInboxAttentionCountGeneration;
    std::shared_ptr<WorkInboxAttention::Rows> rows;
    // A buffer given back by an earlier count is refilled, which saves allocating the row lists
    // for each count.
    if (!m_spareAttentionRows.empty()) {
        rows = std::move(m_spareAttentionRows.back());
        m_spareAttentionRows.pop_back();
    } else {
        rows = std::make_shared<WorkInboxAttention::Rows>();
    }
    // The rows are copied out here on the main thread, because the pool thread must not read the
    // state's lists while they may change.
    WorkInboxAttention::extract(review.workItemIndex(), review.pendingOutcomeReviewIndex(), *rows);
    const QTimeZone zone = currentTimeZone();
    const OwnerGuard guard = m_context.guard;
    const std::shared_ptr<Clock> clock = m_context.services.clock;
    ReviewOperations* self = this;
    review.workInboxAttentionCountTask =
        guard.startTask([guard, self, clock, rows, now, zone, generation](CancellationToken token) mutable -> QCoro::Task<> {
            // The job gets its own share of the rows, so they stay alive on the pool thread even
            // if this task ends first.
            QFuture<WorkInboxAttentionSnapshot> counting = countOffMainThread(rows, now, zone, token);
            const WorkInboxAttentionSnapshot snapshot = co_await guard(counting);
            // Comes before the check for a newer count, so a displaced count gives its buffer back
            // too. By now the job has let go of the rows.
            if (self->m_spareAttentionRows.size() < kSpareAttentionRowsCount)
                self->m_spareAttentionRows.push_back(std::move(rows));
            rows.reset();
            const auto superseded = [&] {
                return token.isCancelled() || self->state().review.workInboxAttentionCountGeneration != generation;
            };
            if (superseded()) co_return;
            self->state().review.workInboxAttentionCount = snapshot.count;
            self->state().review.workInboxSessionIDs = snapshot.sessionIDs;
            // With no coming moment at which the count would change, no timer is set; the next
            // count has to be asked for from outside.
            if (!snapshot.nextRefreshAt) co_return;
            // Never sooner than a second, a quarter of a second past the moment: a moment just
            // passed cannot spin.
            const qint64 untilChange = clock->now().msecsTo(*snapshot.nextRefreshAt) + 250;
            // A change 10 seconds ahead gives a delay of 10250 ms. One that passed 5 seconds ago
            // gives -4750, which is raised to 1000 ms.
            const std::chrono::milliseconds delay(std::max<qint64>(untilChange, 1000));
            QCoro::Task<bool> sleeping = sleepUnlessCancelled(clock, delay, token);
            const bool slept = co_await guard(std::move(sleeping));
            // The indexes may have changed during the sleep and started a newer count, which then
            // has its own timer.
            if (!slept || superseded()) co_return;
            // This cancels the very task it is called from, so it must remain the last step. The
            // new count reads the clock again instead of reusing the old `now`.
            self->scheduleWorkInboxAttentionCountRefresh(clock->now());
        });
}

// ---- The per-session change gate ----

bool ReviewOperations::beginWorkItemMutation(const QUuid& sessionID) {
    ReviewState& review = state().review;
    // Refused while an operation on the whole session, such as finishing its review, holds the
    // gate.
    if (!state().library.sessionWorkspaceOperationGate.allowsWorkItemMutation(sessionID)) return false;
    // One change at a time for each session. A caller that gets false has marked nothing and must
    // not call endWorkItemMutation, or it would clear the mark of the change in flight.
    if (review.activeWorkItemMutationSessionIDs.contains(sessionID)) return false;
    review.activeWorkItemMutationSessionIDs.insert(sessionID);
    return true;
}

void ReviewOperations::endWorkItemMutation(const QUuid& sessionID) {
    // The mark is removed before the announcement, so a waiter that looks again finds the session
    // free unless another change has started.
    state().review.activeWorkItemMutationSessionIDs.remove(sessionID);
    announceWorkItemMutationGateChange();
}

void ReviewOperations::announceWorkItemMutationGateChange() {
    // Waiters resume on a later turn of the event loop, never inside this call.
    const std::shared_ptr<QPromise<void>> changed = std::exchange(m_gateChanged, startedGateChangePromise());
    // The new promise is already in place, so a waiter that finds the gate still closed and asks
    // for the future again waits for the next change, not for this finished one.
    changed->finish();
}

// Answers a copy of the first matching row, which stays valid when a refresh replaces the index.
std::optional<WorkItemIndexEntry> ReviewOperations::indexedWorkItem(const QUuid& workItemID) const {
    for (const WorkItemIndexEntry& row : state().review.workItemIndex())
        if (row.workItemID == workItemID) return row;
    return std::nullopt;
}

// ---- The outcome state of the workspace ----

void ReviewOperations::applyOutcomeWorkspaceState(const ConversationWorkSessionSnapshot& snapshot, const std::optional<QUuid>& preferredOutcomeID) {
    ViewModelState& s = state();
    ReviewState& review = s.review;
    // The waiting save and the undo steps belong to the review shown before, so they go before the
    // new session's data comes in.
    if (review.outcomeReviewSaveTask) review.outcomeReviewSaveTask->cancel();
    review.outcomeReviewSaveTask.reset();
    review.outcomeReviewUndoStack.clear();
    review.canUndoOutcomeReview = false;
    review.conversationWorkItems = snapshot.workItems;
    review.conversationOutcomeReviews = snapshot.outcomeReviews;
    // Cleared before the search, so that a session without a usable outcome shows none instead of
    // the previous one.
    s.outcome.currentWorkOutcome = std::nullopt;
    review.currentOutcomeReview = std::nullopt;

    const ConversationSessionArtifact* shown = nullptr;
    std::optional<WorkOutcomeBundle> bundle;
    // Takes the first artifact that is completed, can be rebuilt, matches its request and passes
    // validation against this session's transcript. The snapshot's order therefore decides between
    // several usable ones.
    for (const ConversationSessionArtifact& artifact : snapshot.artifacts) {
        if (artifact.generationStatus != ConversationSessionArtifactStatus::completed || !artifact.structuredData) continue;
        try {
            WorkOutcomeBundle candidate = WorkOutcomeBundle::fromStructuredData(*artifact.structuredData);
            // An artifact without a request id skips this comparison; one with an id must agree
            // with the bundle stored in it.
            if (artifact.requestID && *artifact.requestID != candidate.requestID) continue;
            WorkOutcomeValidator::validate(candidate, snapshot.transcript, snapshot.record.id, artifact.sourceTranscriptRevision, std::nullopt);
            // A preferred outcome is binding: if it is not among the usable ones, nothing is
            // shown, not the next best.
            if (preferredOutcomeID && *preferredOutcomeID != candidate.id) continue;
            // Points into the snapshot, which the caller keeps alive for the length of this call.
            shown = &artifact;
            bundle = std::move(candidate);
            break;
        } catch (const std::exception&) {
            // An output that cannot be rebuilt or fails its checks is passed over.
        }
    }
    if (!bundle) return;

    s.outcome.currentWorkOutcome = *bundle;
    s.outcome.summaryOutputType = shown->type;
    s.outcome.conversationSummary = shown->contentMarkdown;

    std::optional<OutcomeReviewRecord> usable;
    // The first stored review that belongs to the bundle and validates wins. This is why newer
    // reviews are put in front.
    for (const OutcomeReviewRecord& stored : snapshot.outcomeReviews) {
        if (!OutcomeCurrency::reviewBelongsToOutcome(stored, *bundle)) continue;
        try {
            stored.validate(*bundle);
            usable = stored;
            break;
        } catch (const std::exception&) {
        }
    }
    if (usable) {
        review.currentOutcomeReview = *usable;
    } else {
        // Stored reviews of this outcome that no longer validate stay as they are: a stricter check
        // must not silently delete a review the user finished. The new review goes in front and is
        // the one found first from now on.
        const OutcomeReviewRecord fresh = OutcomeReviewRecord::initial(*bundle, m_context.services.clock->now());
        review.currentOutcomeReview = fresh;
        review.conversationOutcomeReviews.insert(review.conversationOutcomeReviews.begin(), fresh);
        // The fresh review exists only in memory until this save has run.
        scheduleOutcomeReviewSave();
    }
    // Reached only when an outcome was restored, and skipped when no outcome family is linked.
    if (OutcomeGenerationFamily* outcome = m_context.links.outcome) outcome->retryOutcomeAcknowledgement(bundle->requestID);
}

// Empties the workspace when no session's outcome is to be shown. The delayed save is cancelled
// first, so it cannot run on after its review has left the state.
void ReviewOperations::clearOutcomeWorkspaceState() {
    ViewModelState& s = state();
    ReviewState& review = s.review;
    if (review.outcomeReviewSaveTask) review.outcomeReviewSaveTask->cancel();
    review.outcomeReviewSaveTask.reset();
    review.outcomeReviewUndoStack.clear();
    review.canUndoOutcomeReview = false;
    s.outcome.currentWorkOutcome = std::nullopt;
    review.currentOutcomeReview = std::nullopt;
    review.conversationWorkItems = {};
    review.conversationOutcomeReviews.clear();
    // Goes further than applying a snapshot does: a reminder offer still open and the saving mark
    // are dropped as well.
    review.pendingLocalReminderOfferItems = {};
    review.isOutcomeReviewSaving = false;
}

} // namespace ombrelo
