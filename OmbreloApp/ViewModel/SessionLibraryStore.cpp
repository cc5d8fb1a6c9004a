/*
 * Hands the session library's calls to the two persistence coordinators and waits for their
 * answers. Session work goes to one coordinator, work items and pending reviews to the other.
 * Nothing is cached here, and an error thrown by a coordinator comes out of the caller's co_await.
 */
#include "OmbreloApp/ViewModel/SessionLibraryStore.h"

#include "OmbreloCore/Store/ConversationWorkSessionPersistenceCoordinator.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemPersistenceCoordinator.h"

namespace ombrelo {

CoordinatorSessionLibraryStore::CoordinatorSessionLibraryStore(std::shared_ptr<ConversationWorkSessionPersistenceCoordinator> sessions,
                                                               std::shared_ptr<ConversationWorkItemPersistenceCoordinator> workItems)
    : m_sessions(std::move(sessions)), m_workItems(std::move(workItems)) {}

QCoro::Task<> CoordinatorSessionLibraryStore::recoverInterruptedSessions() { co_await m_sessions->recoverInterruptedSessions(); }

QCoro::Task<> CoordinatorSessionLibraryStore::migrateLegacyProfileHistoryIfNeeded(ConversationProfile profile) {
    // The profile was taken by value and lives in this coroutine's frame, so it can be moved on;
    // the frame stays until the awaited task has ended.
    QCoro::Task<> migrating = m_sessions->migrateLegacyProfileHistoryIfNeeded(std::move(profile));
    co_await std::move(migrating);
}

QCoro::Task<std::vector<ConversationSessionIndexEntry>> CoordinatorSessionLibraryStore::loadIndex() {
    co_return co_await m_sessions->loadIndex();
}

QCoro::Task<std::vector<WorkItemIndexEntry>> CoordinatorSessionLibraryStore::loadWorkItemIndex() {
    co_return co_await m_workItems->loadIndex();
}

QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> CoordinatorSessionLibraryStore::loadPendingReviewIndex() {
    co_return co_await m_workItems->loadPendingReviewIndex();
}

QCoro::Task<ConversationSessionRecord> CoordinatorSessionLibraryStore::renameSession(QUuid profileID, QUuid sessionID, QString title,
                                                                                     QDateTime updatedAt) {
    // Title and time are moved because this frame owns them and does not read them again. The
    // record returned is the coordinator's own answer.
    QCoro::Task<ConversationSessionRecord> renaming = m_sessions->renameSession(profileID, sessionID, std::move(title), std::move(updatedAt));
    co_return co_await std::move(renaming);
}

QCoro::Task<> CoordinatorSessionLibraryStore::deleteSession(QUuid sessionID, QUuid profileID) {
    QCoro::Task<> deleting = m_sessions->deleteSession(sessionID, profileID);
    co_await std::move(deleting);
}

} // namespace ombrelo
