/*
 * Schedules, cancels and offers reminders for work items, and finds the item and transcript entry
 * that a clicked reminder leads to. A single reminder and an accepted offer both pass through
 * scheduleAndMarkReminders, which calls the scheduler and then records the ids in
 * scheduledReminderWorkItemIDs. The callers turn its answer into one status message. For a click,
 * workItemForLocalReminder finds the row and waits for the workspace to settle, and
 * openWorkItemSource opens the session and looks up the evidence.
 */
#include "OmbreloApp/ViewModel/Review/ReviewOperations.h"
#include "OmbreloApp/ViewModel/ViewModelStateWait.h"
#include "OmbreloCore/Foundation/AppError.h"

namespace ombrelo {

namespace {
// A program started by a reminder's click is still loading its library and its audio devices, longer
// on a busy machine, and a workspace operation may be running: an opening tried meanwhile is refused
// without a word and the reminder would land on the inbox. Those end by themselves; a running
// conversation or a quit does not, and the reminder goes on at once.
bool reminderWorkspaceIsSettling(const ViewModelState& s) {
    if (s.live.isRunning() || s.lifecycle.isTerminating) return false;
    return s.library.isConversationSessionArchiveLoading() || s.routing.isBusy() || s.transcript.isConversationTranscriptLoading() ||
           !s.library.sessionWorkspaceOperationGate.isIdle() || s.outcome.isSummarizing() || s.profiles.isConversationProfileSwitching();
}
} // namespace

// The entry serves only as a key, and both the item id and the session id must match. If the index
// no longer holds the row, nothing is scheduled and no status is set.
QCoro::Task<> ReviewOperations::scheduleLocalReminder(WorkItemIndexEntry entry) {
    ViewModelState& s = state();
    // The row as the index holds it now, so the current due value is planned.
    std::optional<WorkItemIndexEntry> row;
    for (const WorkItemIndexEntry& candidate : s.review.workItemIndex())
        if (candidate.workItemID == entry.workItemID && candidate.sessionID == entry.sessionID) {
            row = candidate;
            break;
        }
    if (!row) co_return;

    const QString failureLead = QStringLiteral("The reminder could not be scheduled: ");
    WorkReminderPlan plan;
    try {
        plan = WorkReminderPlanner::plan(*row, m_context.services.clock->now(), currentTimeZone());
    } catch (const std::exception& error) {
        s.setStatus(StatusColor::red, failureLead + describeError(error));
        co_return;
    }
    const OwnerGuard guard = m_context.guard;
    std::vector<WorkReminderPlan> plans{plan};
    QCoro::Task<ReminderScheduling> scheduling = scheduleAndMarkReminders(std::move(plans));
    const ReminderScheduling answer = co_await guard(std::move(scheduling));
    const std::exception_ptr failure = answer.failure;
    // A null failure gives false here, so three outcomes remain: a real failure shows red, a
    // reminder that is kept but cannot be displayed shows orange, and plain success shows green.
    // In the last two the item has been marked as scheduled.
    const bool isKeptUnshown = LocalWorkReminderError::isNotificationsUnavailable(failure);
    if (failure && !isKeptUnshown) {
        s.setStatus(StatusColor::red, failureLead + describeError(failure));
        co_return;
    }
    if (isKeptUnshown)
        s.setStatus(StatusColor::orange, QStringLiteral("Local reminder kept, but notifications are unavailable: ") + describeError(failure));
    else
        s.setStatus(StatusColor::green, QStringLiteral("Local reminder scheduled. Nothing was sent to a server."));
}

QCoro::Task<> ReviewOperations::cancelLocalReminder(QUuid workItemID) {
    ViewModelState& s = state();
    m_deps.reminders->cancel(workItemID);
    // The set is changed as a copy and assigned back, because the assignment is what announces the
    // change to the screens. Removing an id that is not in it does no harm.
    QSet<QUuid> scheduled = s.review.scheduledReminderWorkItemIDs();
    scheduled.remove(workItemID);
    s.review.scheduledReminderWorkItemIDs = std::move(scheduled);
    s.setStatus(StatusColor::green, QStringLiteral("Local reminder removed."));
    co_return;
}

void ReviewOperations::schedulePendingLocalReminderOffer() {
    ViewModelState& s = state();
    // This must be a copy, since the next line empties the list in the state. Clearing it at once
    // also means that the same offer is not scheduled twice.
    const std::vector<WorkItemIndexEntry> offered = s.review.pendingLocalReminderOfferItems();
    s.review.pendingLocalReminderOfferItems = {};
    const QDateTime now = m_context.services.clock->now();
    const QTimeZone zone = currentTimeZone();
    // Rows that cannot be planned are left out and the others go on. With five rows offered and
    // two already past due, three plans remain; with none left, scheduleLocalReminderPlans reports
    // that no future due dates are available.
    std::vector<WorkReminderPlan> plans;
    for (const WorkItemIndexEntry& row : offered) {
        try {
            plans.push_back(WorkReminderPlanner::plan(row, now, zone));
        } catch (const std::exception&) {
            // A due time may have passed while the dialog was open.
        }
    }
    const OwnerGuard guard = m_context.guard;
    ReviewOperations* self = this;
    guard.startTask([guard, self, plans = std::move(plans)](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<> scheduling = self->scheduleLocalReminderPlans(plans);
        co_await guard(std::move(scheduling));
    });
}

QCoro::Task<> ReviewOperations::scheduleLocalReminderPlans(std::vector<WorkReminderPlan> plans) {
    ViewModelState& s = state();
    if (plans.empty()) {
        s.setStatus(StatusColor::secondary, QStringLiteral("No future due dates are available for reminders."));
        co_return;
    }
    const OwnerGuard guard = m_context.guard;
    QCoro::Task<ReminderScheduling> scheduling = scheduleAndMarkReminders(std::move(plans));
    const ReminderScheduling answer = co_await guard(std::move(scheduling));
    // The number of plans handed to the scheduler after the cap, which can be lower than the
    // number offered. One gives "1 local reminder", three give "3 local reminders".
    const qsizetype count = answer.taken;
    const std::exception_ptr failure = answer.failure;
    const bool isKeptUnshown = LocalWorkReminderError::isNotificationsUnavailable(failure);
    if (failure && !isKeptUnshown) {
        s.setStatus(StatusColor::red, QStringLiteral("The reminders could not be scheduled: ") + describeError(failure));
        co_return;
    }
    if (isKeptUnshown) {
        s.setStatus(StatusColor::orange, QString::number(count) + QStringLiteral(" local reminder") + (count == 1 ? QString() : QStringLiteral("s")) +
                                             QStringLiteral(" kept, but notifications are unavailable: ") + describeError(failure));
        co_return;
    }
    s.setStatus(StatusColor::green, QString::number(count) + QStringLiteral(" local reminder") + (count == 1 ? QString() : QStringLiteral("s")) +
                                        QStringLiteral(" scheduled. Nothing was sent to a server."));
}

// Failures are returned in the answer, so that callers can tell a real one from missing
// notifications. The list is cut to the scheduler's limit first, so that only plans it really
// takes are marked; the minimum keeps resize from adding empty plans to a short list.
QCoro::Task<ReviewOperations::ReminderScheduling> ReviewOperations::scheduleAndMarkReminders(std::vector<WorkReminderPlan> plans) {
    const OwnerGuard guard = m_context.guard;
    const std::shared_ptr<LocalWorkReminderScheduler> reminders = m_deps.reminders;
    // The scheduler takes this many in one call and leaves the rest.
    plans.resize(std::min<size_t>(plans.size(), static_cast<size_t>(LocalWorkReminderScheduler::maximumPlansPerCall)));
    std::exception_ptr failure;
    try {
        QCoro::Task<> scheduling = reminders->schedule(plans);
        co_await guard(std::move(scheduling));
    } catch (...) {
        // Has to come before the failure is stored: if the owner is gone, the exception must leave
        // this coroutine, because the code below would go on to use state().
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    const qsizetype taken = static_cast<qsizetype>(plans.size());
    // After a real failure the scheduler has withdrawn what it added in this call, so no id is
    // marked. When notifications are merely unavailable the requests were kept, and the marks are
    // set as for a success.
    if (failure && !LocalWorkReminderError::isNotificationsUnavailable(failure)) co_return ReminderScheduling{failure, taken};
    ViewModelState& s = state();
    QSet<QUuid> scheduled = s.review.scheduledReminderWorkItemIDs();
    for (const WorkReminderPlan& plan : plans) scheduled.insert(plan.workItemID);
    s.review.scheduledReminderWorkItemIDs = std::move(scheduled);
    co_return ReminderScheduling{failure, taken};
}

// With no offer pending this does nothing. A dismissal that follows
// schedulePendingLocalReminderOffer therefore does not overwrite the status of the scheduling.
void ReviewOperations::dismissLocalReminderOffer() {
    ViewModelState& s = state();
    if (s.review.pendingLocalReminderOfferItems().empty()) return;
    s.review.pendingLocalReminderOfferItems = {};
    s.setStatus(StatusColor::green, QStringLiteral("Review finished. You can add reminders later in Work Inbox."));
}

// Replaces the whole set with what the scheduler reports as pending, so ids without a pending
// request drop out.
QCoro::Task<> ReviewOperations::refreshScheduledReminderWorkItemIDs() {
    const OwnerGuard guard = m_context.guard;
    const std::shared_ptr<LocalWorkReminderScheduler> reminders = m_deps.reminders;
    QCoro::Task<QSet<QUuid>> reading = reminders->scheduledWorkItemIDs();
    QSet<QUuid> scheduled = co_await guard(std::move(reading));
    state().review.scheduledReminderWorkItemIDs = std::move(scheduled);
}

// Looks in the index, and if the row is missing refreshes the indexes once and looks again. No
// value is returned when that refresh answers false or the row is still not there.
QCoro::Task<std::optional<WorkItemIndexEntry>> ReviewOperations::workItemForLocalReminder(LocalWorkReminderNavigation navigation) {
    const OwnerGuard guard = m_context.guard;
    QCoro::Task<> reading = refreshScheduledReminderWorkItemIDs();
    co_await guard(std::move(reading));
    // Holding navigation by reference works across the waits because it is a by-value parameter
    // and lives in the coroutine's frame.
    const auto find = [this, &navigation]() -> std::optional<WorkItemIndexEntry> {
        for (const WorkItemIndexEntry& row : state().review.workItemIndex())
            if (row.workItemID == navigation.workItemID && row.sessionID == navigation.sessionID) return row;
        return std::nullopt;
    };
    std::optional<WorkItemIndexEntry> row = find();
    if (!row) {
        QCoro::Task<bool> refreshing = refreshWorkIndexesAfterCommittedChange(QStringLiteral("The reminder opened"));
        if (!co_await guard(std::move(refreshing))) co_return std::nullopt;
        row = find();
    }
    if (!row) co_return std::nullopt;
    // The row is answered once its session can be opened (see reminderWorkspaceIsSettling).
    ViewModelState* s = &state();
    // The condition also holds once a conversation runs or the program is quitting, so neither of
    // them keeps the reminder waiting.
    QCoro::Task<> settling = untilStateHolds(guard, *s, [s] { return !reminderWorkspaceIsSettling(*s); });
    co_await guard(std::move(settling));
    co_return row;
}

// Answers the transcript entry of the item's first evidence reference. The session is opened only
// if it is not the selected one. No value means that the item was not found or has no evidence.
QCoro::Task<std::optional<QUuid>> ReviewOperations::openWorkItemSource(WorkItemIndexEntry entry) {
    const OwnerGuard guard = m_context.guard;
    const std::optional<ConversationSessionRecord>& selected = state().library.selectedConversationSession();
    if ((!selected || selected->id != entry.sessionID) && m_deps.openConversationSession) {
        // The opening reports its own failures; the lookup below goes on either way.
        QCoro::Task<> opening = m_deps.openConversationSession(entry.sessionID, std::nullopt, false);
        co_await guard(std::move(opening));
    }
    for (const WorkItem& item : state().review.conversationWorkItems())
        if (item.id == entry.workItemID) {
            // front() needs a list that is not empty.
            if (item.evidenceReferences.empty()) co_return std::nullopt;
            co_return item.evidenceReferences.front().transcriptEntryID;
        }
    co_return std::nullopt;
}

// Clears the pending navigation only if it is still the one that was handled, so a reminder
// clicked in the meantime is not lost.
void ReviewOperations::consumeLocalReminderNavigation(const LocalWorkReminderNavigation& navigation) {
    ReviewState& review = state().review;
    if (review.pendingLocalReminderNavigation() == navigation) review.pendingLocalReminderNavigation = std::nullopt;
}

} // namespace ombrelo
