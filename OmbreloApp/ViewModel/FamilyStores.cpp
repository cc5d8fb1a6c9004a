/*
 * Passes each call of the saved-session library and the review operations on to one of three
 * shared stores and awaits its answer. Session loading, renaming, deleting and review saving go to
 * m_sessions, commits and work-item edits to m_persistence, and the work-item and pending-review
 * indexes to m_workItems. Nothing is cached, retried or caught here, so an error thrown by a store
 * reaches whoever awaits the returned task.
 */
#include "OmbreloApp/ViewModel/FamilyStores.h"

#include "OmbreloCore/Store/ConversationWorkSessionPersistenceCoordinator.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemPersistenceCoordinator.h"

namespace ombrelo {

// Each awaited call is a named task first (GCC 12 destroys temporaries of an awaited expression wrongly),
// and the store is a local copy, so a call outlives nothing it uses.

CoordinatorFamilyStore::CoordinatorFamilyStore(std::shared_ptr<WorkSessionStore> sessions,
                                               std::shared_ptr<ConversationWorkSessionPersistenceCoordinator> persistence,
                                               std::shared_ptr<ConversationWorkItemPersistenceCoordinator> workItems)
    : m_sessions(std::move(sessions)), m_persistence(std::move(persistence)), m_workItems(std::move(workItems)) {}

// The pattern for the whole file: the shared_ptr copy lives in the coroutine frame and keeps the
// store alive while the call is suspended, even if this object is destroyed meanwhile. No member
// is touched after that first line, and that must stay so.
QCoro::Task<> CoordinatorFamilyStore::recoverInterruptedSessions() {
    const auto sessions = m_sessions;
    QCoro::Task<> recovering = sessions->recoverInterruptedSessions();
    co_await std::move(recovering);
}

// The profile is taken by value, so it belongs to the coroutine frame; a reference could dangle
// once the caller goes on while this is suspended.
QCoro::Task<> CoordinatorFamilyStore::migrateLegacyProfileHistoryIfNeeded(ConversationProfile profile) {
    const auto sessions = m_sessions;
    QCoro::Task<> migrating = sessions->migrateLegacyProfileHistoryIfNeeded(std::move(profile));
    co_await std::move(migrating);
}

// One definition answers loadIndex of both base interfaces, as they declare it with the same
// signature. The same holds for the work-item and pending-review indexes at the end.
QCoro::Task<std::vector<ConversationSessionIndexEntry>> CoordinatorFamilyStore::loadIndex() {
    const auto sessions = m_sessions;
    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loading = sessions->loadIndex();
    co_return co_await std::move(loading);
}

// Returns the shared list type, so handing the result on copies a pointer and not the entries,
// unlike the vector from loadIndex.
QCoro::Task<ConversationSessionList> CoordinatorFamilyStore::loadListedIndex() {
    const auto sessions = m_sessions;
    QCoro::Task<ConversationSessionList> loading = sessions->loadListedIndex();
    co_return co_await std::move(loading);
}

// The profile id comes before the session id here, but after it in deleteSession. Both are QUuid,
// so the compiler does not notice a swap.
QCoro::Task<ConversationSessionRecord> CoordinatorFamilyStore::renameSession(QUuid profileID, QUuid sessionID, QString title,
                                                                             QDateTime updatedAt) {
    const auto sessions = m_sessions;
    QCoro::Task<ConversationSessionRecord> renaming = sessions->renameSession(profileID, sessionID, std::move(title), std::move(updatedAt));
    co_return co_await std::move(renaming);
}

QCoro::Task<> CoordinatorFamilyStore::deleteSession(QUuid sessionID, QUuid profileID) {
    const auto sessions = m_sessions;
    QCoro::Task<> deleting = sessions->deleteSession(sessionID, profileID);
    co_await std::move(deleting);
}

QCoro::Task<ConversationWorkSessionSnapshot> CoordinatorFamilyStore::loadSession(QUuid sessionID) {
    const auto sessions = m_sessions;
    // The store's second argument is fixed to none; callers of this interface have no way to
    // supply one.
    QCoro::Task<ConversationWorkSessionSnapshot> loading = sessions->loadSession(sessionID, std::nullopt);
    co_return co_await std::move(loading);
}

// Goes through m_sessions, whereas the commit below, which carries work items as well, goes to
// m_persistence. The two roads must be kept apart when either is changed.
QCoro::Task<> CoordinatorFamilyStore::saveOutcomeReviews(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record) {
    const auto sessions = m_sessions;
    QCoro::Task<> saving = sessions->saveOutcomeReviews(std::move(reviews), std::move(record));
    co_await std::move(saving);
}

// The answer is the coordinator's list, not the workItems passed in, which have been moved away by
// then. Callers should go on with the returned items.
QCoro::Task<std::vector<WorkItem>> CoordinatorFamilyStore::commitCompletedOutcomeReview(std::vector<WorkItem> workItems,
                                                                                        std::vector<OutcomeReviewRecord> reviews,
                                                                                        ConversationSessionRecord record) {
    const auto persistence = m_persistence;
    QCoro::Task<std::vector<WorkItem>> committing =
        persistence->commitCompletedOutcomeReview(std::move(workItems), std::move(reviews), std::move(record));
    co_return co_await std::move(committing);
}

// The receipt is moved because it may be large, while the profile id is a small value and is
// simply copied.
QCoro::Task<std::vector<WorkItem>> CoordinatorFamilyStore::commitOutcomePublication(OutcomePublicationReceipt receipt, QUuid profileID) {
    const auto persistence = m_persistence;
    QCoro::Task<std::vector<WorkItem>> committing = persistence->commitOutcomePublication(std::move(receipt), profileID);
    co_return co_await std::move(committing);
}

// The work-item edits from here on share one shape: the item id first, then the new value, then
// session id, profile id and time. The caller supplies updatedAt, so no clock is read here.
QCoro::Task<std::vector<WorkItem>> CoordinatorFamilyStore::updateWorkItemStatus(QUuid workItemID, WorkItemStatus status, QUuid sessionID,
                                                                                QUuid profileID, QDateTime updatedAt) {
    const auto persistence = m_persistence;
    QCoro::Task<std::vector<WorkItem>> updating = persistence->updateWorkItemStatus(workItemID, status, sessionID, profileID, std::move(updatedAt));
    co_return co_await std::move(updating);
}

// Three ids of the same type stand side by side, and only their order tells item, session and
// profile apart.
QCoro::Task<std::vector<WorkItem>> CoordinatorFamilyStore::confirmWorkItem(QUuid workItemID, QUuid sessionID, QUuid profileID,
                                                                           QDateTime updatedAt) {
    const auto persistence = m_persistence;
    QCoro::Task<std::vector<WorkItem>> updating = persistence->confirmWorkItem(workItemID, sessionID, profileID, std::move(updatedAt));
    co_return co_await std::move(updating);
}

// An empty ownerLabel is passed on as it is and not replaced by a default. Whether it fits the
// owner kind is not checked here.
QCoro::Task<std::vector<WorkItem>> CoordinatorFamilyStore::updateWorkItemOwnership(QUuid workItemID, WorkItemOwnerKind ownerKind,
                                                                                   std::optional<QString> ownerLabel, QUuid sessionID,
                                                                                   QUuid profileID, QDateTime updatedAt) {
    const auto persistence = m_persistence;
    QCoro::Task<std::vector<WorkItem>> updating =
        persistence->updateWorkItemOwnership(workItemID, ownerKind, std::move(ownerLabel), sessionID, profileID, std::move(updatedAt));
    co_return co_await std::move(updating);
}

// Title and due date travel together in one call, so a caller changing just one of them must also
// pass the current value of the other.
QCoro::Task<std::vector<WorkItem>> CoordinatorFamilyStore::updateWorkItemDetails(QUuid workItemID, QString title, WorkItemDue due,
                                                                                QUuid sessionID, QUuid profileID, QDateTime updatedAt) {
    const auto persistence = m_persistence;
    QCoro::Task<std::vector<WorkItem>> updating =
        persistence->updateWorkItemDetails(workItemID, std::move(title), std::move(due), sessionID, profileID, std::move(updatedAt));
    co_return co_await std::move(updating);
}

// An empty snoozedUntil is forwarded as empty, so having no snooze date stays distinct from any
// real date, including one in the past.
QCoro::Task<std::vector<WorkItem>> CoordinatorFamilyStore::updateWorkItemSnooze(QUuid workItemID, std::optional<QDateTime> snoozedUntil,
                                                                                QUuid sessionID, QUuid profileID, QDateTime updatedAt) {
    const auto persistence = m_persistence;
    QCoro::Task<std::vector<WorkItem>> updating =
        persistence->updateWorkItemSnooze(workItemID, std::move(snoozedUntil), sessionID, profileID, std::move(updatedAt));
    co_return co_await std::move(updating);
}

QCoro::Task<std::vector<WorkItemIndexEntry>> CoordinatorFamilyStore::loadWorkItemIndex() {
    const auto workItems = m_workItems;
    // This loadIndex belongs to the work-item coordinator and yields work-item entries; the method
    // of the same name on m_sessions yields session entries.
    QCoro::Task<std::vector<WorkItemIndexEntry>> loading = workItems->loadIndex();
    co_return co_await std::move(loading);
}

QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> CoordinatorFamilyStore::loadPendingReviewIndex() {
    const auto workItems = m_workItems;
    QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loading = workItems->loadPendingReviewIndex();
    co_return co_await std::move(loading);
}

} // namespace ombrelo
