/*
 * Carries out changes to a single work item: status, confirmation, ownership, details and snooze.
 * Each looks up the indexed row, claims its session with beginWorkItemMutation and gives
 * commitWorkItemChange a closure that calls the store. That helper awaits the store, updates the
 * shown items and ends the claim; then the indexes are refreshed. Reminders are touched only after
 * a successful commit, and rescheduleAfterChange runs only after a successful refresh, because it
 * plans from the fresh row. Awaits go through an OwnerGuard copied at the start of each coroutine.
 */
#include "OmbreloApp/ViewModel/Review/ReviewOperations.h"
#include "OmbreloCore/Foundation/AppError.h"

namespace ombrelo {

// Runs one store call and settles its outcome. The caller must have begun the mutation for
// entry.sessionID; it is ended here on success and on a reported failure alike. True means the
// change is stored. False means a red status is already set, so the caller only has to stop.
QCoro::Task<bool> ReviewOperations::commitWorkItemChange(WorkItemIndexEntry entry,
                                                         std::function<QCoro::Task<std::vector<WorkItem>>(QDateTime)> call,
                                                         QString failurePrefix) {
    const OwnerGuard guard = m_context.guard;
    std::exception_ptr failure;
    std::vector<WorkItem> items;
    try {
        // Called inside the try, so an exception thrown before a task is even returned is handled
        // like one from the await.
        QCoro::Task<std::vector<WorkItem>> changing = call(m_context.services.clock->now());
        items = co_await guard(std::move(changing));
    } catch (...) {
        // Stays first in the handler: when it rethrows, the state access and the status below are
        // skipped.
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    ViewModelState& s = state();
    if (failure) {
        endWorkItemMutation(entry.sessionID);
        s.setStatus(StatusColor::red, failurePrefix + describeError(failure));
        co_return false;
    }
    // The selection may have changed during the await. If session A was changed and B is selected
    // by now, A's items are not shown under B.
    if (const auto& selected = s.library.selectedConversationSession(); selected && selected->id == entry.sessionID)
        s.review.conversationWorkItems = std::move(items);
    endWorkItemMutation(entry.sessionID);
    co_return true;
}

// The change is already stored when this runs, so a failed refresh gives an orange notice and not
// a red failure. On true no status is set, which leaves the wording to the caller.
QCoro::Task<bool> ReviewOperations::refreshWorkIndexesAfterCommittedChange(QString changeText) {
    const OwnerGuard guard = m_context.guard;
    std::exception_ptr failure;
    try {
        QCoro::Task<> refreshing = refreshWorkIndexes();
        co_await guard(std::move(refreshing));
    } catch (...) {
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    if (!failure) co_return true;
    // changeText is the start of a sentence and takes no full stop: "Work Item updated" becomes
    // "Work Item updated, but Work Inbox could not refresh yet: " and the error.
    state().setStatus(StatusColor::orange, changeText + QStringLiteral(", but Work Inbox could not refresh yet: ") + describeError(failure));
    co_return false;
}

QCoro::Task<> ReviewOperations::updateWorkItemStatus(QUuid workItemID, WorkItemStatus status) {
    const OwnerGuard guard = m_context.guard;
    const std::optional<WorkItemIndexEntry> entry = indexedWorkItem(workItemID);
    // An item missing from the index ends the call silently. That test comes first, so entry is
    // dereferenced only when present.
    if (!entry || !beginWorkItemMutation(entry->sessionID)) co_return;
    const std::shared_ptr<ReviewOperationsStore> store = m_deps.store;
    // The helper and the closure get their own copies of this row, so a change of the index during
    // the await cannot alter the ids in use.
    const WorkItemIndexEntry row = *entry;
    QCoro::Task<bool> committing = commitWorkItemChange(
        row, [store, row, status](QDateTime at) { return store->updateWorkItemStatus(row.workItemID, status, row.sessionID, row.profileID, at); },
        QStringLiteral("The Work Item could not be updated: "));
    if (!co_await guard(std::move(committing))) co_return;
    // Done and dismissed items lose their reminder; other statuses keep it.
    if (status == WorkItemStatus::done || status == WorkItemStatus::dismissed) {
        m_deps.reminders->cancel(workItemID);
        // The set is copied, changed and assigned back as a whole; removing an absent id does
        // nothing.
        QSet<QUuid> scheduled = state().review.scheduledReminderWorkItemIDs();
        scheduled.remove(workItemID);
        state().review.scheduledReminderWorkItemIDs = std::move(scheduled);
    }
    QCoro::Task<bool> refreshing = refreshWorkIndexesAfterCommittedChange(QStringLiteral("Work Item updated"));
    (void)co_await guard(std::move(refreshing));
}

QCoro::Task<> ReviewOperations::confirmWorkItem(QUuid workItemID) {
    const OwnerGuard guard = m_context.guard;
    const std::optional<WorkItemIndexEntry> entry = indexedWorkItem(workItemID);
    // Tested before beginWorkItemMutation, so turning a row away leaves no mutation to end.
    if (!entry || entry->reviewState != WorkItemReviewState::needsReview || entry->status == WorkItemStatus::dismissed) co_return;
    if (!beginWorkItemMutation(entry->sessionID)) co_return;
    const std::shared_ptr<ReviewOperationsStore> store = m_deps.store;
    const WorkItemIndexEntry row = *entry;
    QCoro::Task<bool> committing = commitWorkItemChange(
        row, [store, row](QDateTime at) { return store->confirmWorkItem(row.workItemID, row.sessionID, row.profileID, at); },
        QStringLiteral("The Work Item could not be confirmed: "));
    if (!co_await guard(std::move(committing))) co_return;
    QCoro::Task<bool> refreshing = refreshWorkIndexesAfterCommittedChange(QStringLiteral("Work Item confirmed"));
    // Stops after a failed refresh, or the green text would replace the orange notice.
    if (!co_await guard(std::move(refreshing))) co_return;
    state().setStatus(StatusColor::green, QStringLiteral("Work Item confirmed."));
}

QCoro::Task<> ReviewOperations::updateWorkItemOwnership(QUuid workItemID, WorkItemOwnerKind ownerKind, std::optional<QString> ownerLabel) {
    const OwnerGuard guard = m_context.guard;
    const std::optional<WorkItemIndexEntry> entry = indexedWorkItem(workItemID);
    // There is no test of review state or openness here, unlike in the confirm, details and snooze
    // changes.
    if (!entry || !beginWorkItemMutation(entry->sessionID)) co_return;
    const std::shared_ptr<ReviewOperationsStore> store = m_deps.store;
    const WorkItemIndexEntry row = *entry;
    QCoro::Task<bool> committing = commitWorkItemChange(
        row,
        [store, row, ownerKind, ownerLabel](QDateTime at) {
            return store->updateWorkItemOwnership(row.workItemID, ownerKind, ownerLabel, row.sessionID, row.profileID, at);
        },
        QStringLiteral("Work Item ownership could not be updated: "));
    if (!co_await guard(std::move(committing))) co_return;
    QCoro::Task<bool> refreshing = refreshWorkIndexesAfterCommittedChange(QStringLiteral("Work Item ownership updated"));
    (void)co_await guard(std::move(refreshing));
}

QCoro::Task<> ReviewOperations::updateWorkItemDetails(QUuid workItemID, QString title, WorkItemDue due) {
    const OwnerGuard guard = m_context.guard;
    const std::optional<WorkItemIndexEntry> entry = indexedWorkItem(workItemID);
    // Only confirmed rows can be edited; one still to review is left alone without a message.
    if (!entry || entry->reviewState != WorkItemReviewState::confirmed) co_return;
    if (!beginWorkItemMutation(entry->sessionID)) co_return;
    // Read before the commit, so it tells whether a reminder stood when the edit began.
    const bool hadReminder = state().review.scheduledReminderWorkItemIDs().contains(workItemID);
    const std::shared_ptr<ReviewOperationsStore> store = m_deps.store;
    const WorkItemIndexEntry row = *entry;
    QCoro::Task<bool> committing = commitWorkItemChange(
        row,
        [store, row, title, due](QDateTime at) {
            return store->updateWorkItemDetails(row.workItemID, title, due, row.sessionID, row.profileID, at);
        },
        QStringLiteral("The Work Item could not be updated: "));
    if (!co_await guard(std::move(committing))) co_return;
    // Without an earlier reminder there is nothing to move, and none is created.
    if (!hadReminder) {
        QCoro::Task<bool> refreshing = refreshWorkIndexesAfterCommittedChange(QStringLiteral("Work Item updated"));
        if (co_await guard(std::move(refreshing))) state().setStatus(StatusColor::green, QStringLiteral("Work Item updated."));
        co_return;
    }
    m_deps.reminders->cancel(workItemID);
    QSet<QUuid> scheduled = state().review.scheduledReminderWorkItemIDs();
    scheduled.remove(workItemID);
    state().review.scheduledReminderWorkItemIDs = std::move(scheduled);
    // If the refresh fails, this text is what the user sees, so it has to say that the reminder is
    // gone: the return below skips rescheduling.
    QCoro::Task<bool> refreshing = refreshWorkIndexesAfterCommittedChange(QStringLiteral("Work Item updated; its previous local reminder was removed"));
    if (!co_await guard(std::move(refreshing))) co_return;
    QCoro::Task<> rescheduling = rescheduleAfterChange(workItemID, std::nullopt, false);
    co_await guard(std::move(rescheduling));
}

QCoro::Task<> ReviewOperations::updateWorkItemSnooze(QUuid workItemID, std::optional<QDateTime> snoozedUntil) {
    const OwnerGuard guard = m_context.guard;
    const std::optional<WorkItemIndexEntry> entry = indexedWorkItem(workItemID);
    if (!entry || !entry->isOpen()) co_return;
    if (!beginWorkItemMutation(entry->sessionID)) co_return;
    const bool hadReminder = state().review.scheduledReminderWorkItemIDs().contains(workItemID);
    const std::shared_ptr<ReviewOperationsStore> store = m_deps.store;
    const WorkItemIndexEntry row = *entry;
    QCoro::Task<bool> committing = commitWorkItemChange(
        row,
        [store, row, snoozedUntil](QDateTime at) {
            return store->updateWorkItemSnooze(row.workItemID, snoozedUntil, row.sessionID, row.profileID, at);
        },
        QStringLiteral("The Work Item could not be snoozed: "));
    if (!co_await guard(std::move(committing))) co_return;
    if (!hadReminder) {
        QCoro::Task<bool> refreshing = refreshWorkIndexesAfterCommittedChange(QStringLiteral("Work Item snooze updated"));
        // A missing snoozedUntil ends the snooze, hence the second wording.
        if (co_await guard(std::move(refreshing)))
            state().setStatus(StatusColor::green, snoozedUntil ? QStringLiteral("Work Item snoozed.") : QStringLiteral("Work Item returned to the open scopes."));
        co_return;
    }
    // Cancelled also when a snooze is being ended, since the reminder is planned anew either way.
    m_deps.reminders->cancel(workItemID);
    QSet<QUuid> scheduled = state().review.scheduledReminderWorkItemIDs();
    scheduled.remove(workItemID);
    state().review.scheduledReminderWorkItemIDs = std::move(scheduled);
    QCoro::Task<bool> refreshing =
        refreshWorkIndexesAfterCommittedChange(QStringLiteral("Work Item snooze updated; its previous local reminder was removed"));
    if (!co_await guard(std::move(refreshing))) co_return;
    QCoro::Task<> rescheduling = rescheduleAfterChange(workItemID, snoozedUntil, true);
    co_await guard(std::move(rescheduling));
}

// Plans a new reminder after the old one was cancelled, and sets the final status of the whole
// change. The change itself is stored by now, so the problems reported here are orange, not red.
QCoro::Task<> ReviewOperations::rescheduleAfterChange(QUuid workItemID, std::optional<QDateTime> snoozedUntil, bool isSnooze) {
    const OwnerGuard guard = m_context.guard;
    // Empty means no obstacle so far. Lookup, planning and scheduling fill it instead of
    // returning, so they share the message below.
    std::optional<QString> reason;
    WorkReminderPlan plan;
    // The refreshed row, not the one the change started from.
    if (const std::optional<WorkItemIndexEntry> row = indexedWorkItem(workItemID); !row) {
        reason = QStringLiteral("the updated Work Item is not available yet");
    } else {
        try {
            const QDateTime now = m_context.services.clock->now();
            // Ending a snooze has isSnooze true but no time, and so takes the plain plan.
            plan = isSnooze && snoozedUntil ? WorkReminderPlanner::planAfterSnooze(*row, *snoozedUntil, now, currentTimeZone())
                                            : WorkReminderPlanner::plan(*row, now, currentTimeZone());
        } catch (const std::exception& error) {
            reason = describeError(error);
        }
    }
    if (!reason) {
        std::vector<WorkReminderPlan> plans{plan};
        QCoro::Task<ReminderScheduling> scheduling = scheduleAndMarkReminders(std::move(plans));
        const ReminderScheduling answer = co_await guard(std::move(scheduling));
        const std::exception_ptr failure = answer.failure;
        // Has to come before the general failure test, whose message would contradict a reminder
        // that is kept.
        if (LocalWorkReminderError::isNotificationsUnavailable(failure)) {
            // Kept, and shown once a notification service runs: the item has its reminder.
            state().setStatus(StatusColor::orange, QStringLiteral("Work Item updated; its local reminder is kept, but notifications are unavailable: ") +
                                                       describeError(failure));
            co_return;
        }
        if (failure) reason = describeError(failure);
    }
    ViewModelState& s = state();
    if (reason) {
        s.setStatus(StatusColor::orange, (isSnooze ? QStringLiteral("Work Item updated, but its local reminder was removed because it could not be adjusted: ")
                                                   : QStringLiteral("Work Item updated, but its reminder could not be rescheduled: ")) +
                                             *reason);
        co_return;
    }
    // Edits are told apart first: they too pass no snoozedUntil and would otherwise get the
    // wording for an ended snooze.
    if (!isSnooze)
        s.setStatus(StatusColor::green, QStringLiteral("Work Item updated."));
    else if (snoozedUntil)
        s.setStatus(StatusColor::green, QStringLiteral("Work Item snoozed. Its local reminder was moved outside the snooze window."));
    else
        s.setStatus(StatusColor::green, QStringLiteral("Work Item returned to the open scopes."));
}

} // namespace ombrelo
