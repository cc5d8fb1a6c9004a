/*
 * Forwards review and work-item operations to one of three shared objects and hands the answer
 * back unchanged. The methods have one shape: copy the shared pointer out of its member, start the
 * call with the arguments passed on, then await the named task. No method reads a member after its
 * co_await, and none catches, so an exception from the awaited call leaves through the returned
 * task. The pointers are dereferenced without a null check, so each has to be set before a method
 * that uses it is called.
 */
#include "OmbreloApp/ViewModel/Review/ReviewOperationsStore.h"

#include "OmbreloCore/Store/ConversationWorkSessionPersistenceCoordinator.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemPersistenceCoordinator.h"

namespace ombrelo {

// Each awaited call is a named task first (GCC 12 destroys temporaries of an awaited expression wrongly),
// and the coordinator is a local copy, so a call outlives nothing it uses.

CoordinatorReviewOperationsStore::CoordinatorReviewOperationsStore(std::shared_ptr<WorkSessionStore> sessions,
                                                                   std::shared_ptr<ConversationWorkSessionPersistenceCoordinator> persistence,
                                                                   std::shared_ptr<ConversationWorkItemPersistenceCoordinator> workItems)
    : m_sessions(std::move(sessions)), m_persistence(std::move(persistence)), m_workItems(std::move(workItems)) {}

// Arguments arrive by value because the coroutine frame has to own them across the suspension; a
// reference could dangle once the caller moves on.
QCoro::Task<> CoordinatorReviewOperationsStore::saveOutcomeReviews(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record) {
    const auto sessions = m_sessions;
    QCoro::Task<> saving = sessions->saveOutcomeReviews(std::move(reviews), std::move(record));
    // There is no value to return, but the await still matters: the caller resumes after the save
    // has ended and receives its exception.
    co_await std::move(saving);
}

// Unlike saveOutcomeReviews, this goes to the persistence coordinator and answers work items,
// which the caller can use without a second load.
QCoro::Task<std::vector<WorkItem>> CoordinatorReviewOperationsStore::commitCompletedOutcomeReview(std::vector<WorkItem> workItems,
                                                                                                 std::vector<OutcomeReviewRecord> reviews,
                                                                                                 ConversationSessionRecord record) {
    const auto persistence = m_persistence;
    // All three arguments are spent by this call, so nothing below may read them.
    QCoro::Task<std::vector<WorkItem>> committing =
        persistence->commitCompletedOutcomeReview(std::move(workItems), std::move(reviews), std::move(record));
    co_return co_await std::move(committing);
}

QCoro::Task<std::vector<WorkItem>> CoordinatorReviewOperationsStore::commitOutcomePublication(OutcomePublicationReceipt receipt, QUuid profileID) {
    const auto persistence = m_persistence;
    QCoro::Task<std::vector<WorkItem>> committing = persistence->commitOutcomePublication(std::move(receipt), profileID);
    co_return co_await std::move(committing);
}

// updatedAt comes from the caller and no clock is read here;
// ReviewOperations::commitWorkItemChange supplies it from its service clock.
QCoro::Task<std::vector<WorkItem>> CoordinatorReviewOperationsStore::updateWorkItemStatus(QUuid workItemID, WorkItemStatus status, QUuid sessionID,
                                                                                         QUuid profileID, QDateTime updatedAt) {
    const auto persistence = m_persistence;
    QCoro::Task<std::vector<WorkItem>> updating = persistence->updateWorkItemStatus(workItemID, status, sessionID, profileID, std::move(updatedAt));
    co_return co_await std::move(updating);
}

QCoro::Task<std::vector<WorkItem>> CoordinatorReviewOperationsStore::confirmWorkItem(QUuid workItemID, QUuid sessionID, QUuid profileID,
                                                                                    QDateTime updatedAt) {
    const auto persistence = m_persistence;
    // Three QUuid values stand side by side, so swapping two of them would still compile. The
    // order has to follow the coordinator's declaration.
    QCoro::Task<std::vector<WorkItem>> updating = persistence->confirmWorkItem(workItemID, sessionID, profileID, std::move(updatedAt));
    co_return co_await std::move(updating);
}

QCoro::Task<std::vector<WorkItem>> CoordinatorReviewOperationsStore::updateWorkItemOwnership(QUuid workItemID, WorkItemOwnerKind ownerKind,
                                                                                            std::optional<QString> ownerLabel, QUuid sessionID,
                                                                                            QUuid profileID, QDateTime updatedAt) {
    const auto persistence = m_persistence;
    // An absent ownerLabel stays absent through the move; it is not turned into an empty string.
    QCoro::Task<std::vector<WorkItem>> updating =
        persistence->updateWorkItemOwnership(workItemID, ownerKind, std::move(ownerLabel), sessionID, profileID, std::move(updatedAt));
    co_return co_await std::move(updating);
}

QCoro::Task<std::vector<WorkItem>> CoordinatorReviewOperationsStore::updateWorkItemDetails(QUuid workItemID, QString title,
                                                                                          std::optional<QString> dueDate,
                                                                                          std::optional<QDateTime> dueAt,
                                                                                          std::optional<QString> dueTimezone,
                                                                                          WorkItemDuePrecision duePrecision, QUuid sessionID,
                                                                                          QUuid profileID, QDateTime updatedAt) {
    const auto persistence = m_persistence;
    // dueDate and dueTimezone have the same type, so the compiler would not notice if the two
    // changed places.
    QCoro::Task<std::vector<WorkItem>> updating =
        persistence->updateWorkItemDetails(workItemID, std::move(title), std::move(dueDate), std::move(dueAt), std::move(dueTimezone),
                                           duePrecision, sessionID, profileID, std::move(updatedAt));
    co_return co_await std::move(updating);
}

QCoro::Task<std::vector<WorkItem>> CoordinatorReviewOperationsStore::updateWorkItemSnooze(QUuid workItemID, std::optional<QDateTime> snoozedUntil,
                                                                                         QUuid sessionID, QUuid profileID, QDateTime updatedAt) {
    const auto persistence = m_persistence;
    // A missing snoozedUntil is forwarded as it is: it is the request to end a snooze, not an
    // error.
    QCoro::Task<std::vector<WorkItem>> updating =
        persistence->updateWorkItemSnooze(workItemID, std::move(snoozedUntil), sessionID, profileID, std::move(updatedAt));
    co_return co_await std::move(updating);
}

QCoro::Task<std::vector<WorkItemIndexEntry>> CoordinatorReviewOperationsStore::loadWorkItemIndex() {
    const auto workItems = m_workItems;
    QCoro::Task<std::vector<WorkItemIndexEntry>> loading = workItems->loadIndex();
    co_return co_await std::move(loading);
}

QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> CoordinatorReviewOperationsStore::loadPendingReviewIndex() {
    const auto workItems = m_workItems;
    // This and loadWorkItemIndex are separate calls on the same coordinator, and nothing here ties
    // the two lists to the same moment.
    QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loading = workItems->loadPendingReviewIndex();
    co_return co_await std::move(loading);
}

QCoro::Task<std::vector<ConversationSessionIndexEntry>> CoordinatorReviewOperationsStore::loadSessionIndex() {
    const auto sessions = m_sessions;
    // The same method name as in loadWorkItemIndex, but called on the session store, so the rows
    // describe sessions and not work items.
    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loading = sessions->loadIndex();
    co_return co_await std::move(loading);
}

} // namespace ombrelo
