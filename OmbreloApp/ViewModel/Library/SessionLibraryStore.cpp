/*
 * Forwards the library's storage calls to the session store and the work-item coordinator, adding
 * no caching or error handling. Each method first copies the shared pointer it needs into a local;
 * the coroutine frame then keeps that object alive until the call ends, even if this adapter is
 * destroyed while suspended. Exceptions pass through co_await to the caller.
 */
#include "OmbreloApp/ViewModel/Library/SessionLibraryStore.h"

#include "OmbreloCore/WorkItems/ConversationWorkItemPersistenceCoordinator.h"

namespace ombrelo {

// Shares ownership of both objects. The methods use the pointers without a null check, so both
// must be set.
CoordinatorSessionLibraryStore::CoordinatorSessionLibraryStore(std::shared_ptr<WorkSessionStore> sessions,
                                                               std::shared_ptr<ConversationWorkItemPersistenceCoordinator> workItems)
    : m_sessions(std::move(sessions)), m_workItems(std::move(workItems)) {}

QCoro::Task<> CoordinatorSessionLibraryStore::recoverInterruptedSessions() {
    const auto sessions = m_sessions;
    QCoro::Task<> recovering = sessions->recoverInterruptedSessions();
    co_await std::move(recovering);
}

// The profile is taken by value and so lives in the frame; it can be moved on without touching the
// caller's copy.
QCoro::Task<> CoordinatorSessionLibraryStore::migrateLegacyProfileHistoryIfNeeded(ConversationProfile profile) {
    const auto sessions = m_sessions;
    QCoro::Task<> migrating = sessions->migrateLegacyProfileHistoryIfNeeded(std::move(profile));
    co_await std::move(migrating);
}

QCoro::Task<std::vector<ConversationSessionIndexEntry>> CoordinatorSessionLibraryStore::loadIndex() {
    const auto sessions = m_sessions;
    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loading = sessions->loadIndex();
    co_return co_await std::move(loading);
}

QCoro::Task<std::vector<ConversationSessionIndexEntry>> CoordinatorSessionLibraryStore::loadListedIndex() {
    const auto sessions = m_sessions;
    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loading = sessions->loadListedIndex();
    co_return co_await std::move(loading);
}

QCoro::Task<std::vector<WorkItemIndexEntry>> CoordinatorSessionLibraryStore::loadWorkItemIndex() {
    const auto workItems = m_workItems;
    co_return co_await workItems->loadIndex();
}

QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> CoordinatorSessionLibraryStore::loadPendingReviewIndex() {
    const auto workItems = m_workItems;
    co_return co_await workItems->loadPendingReviewIndex();
}

// The profile ID comes first here but second in deleteSession below. Both are QUuid, so the
// compiler does not notice swapped arguments.
QCoro::Task<ConversationSessionRecord> CoordinatorSessionLibraryStore::renameSession(QUuid profileID, QUuid sessionID, QString title,
                                                                                     QDateTime updatedAt) {
    const auto sessions = m_sessions;
    QCoro::Task<ConversationSessionRecord> renaming = sessions->renameSession(profileID, sessionID, std::move(title), std::move(updatedAt));
    co_return co_await std::move(renaming);
}

QCoro::Task<> CoordinatorSessionLibraryStore::deleteSession(QUuid sessionID, QUuid profileID) {
    const auto sessions = m_sessions;
    QCoro::Task<> deleting = sessions->deleteSession(sessionID, profileID);
    co_await std::move(deleting);
}

// The store's second argument is left unset, so callers of this interface choose a session by its
// ID alone.
QCoro::Task<ConversationWorkSessionSnapshot> CoordinatorSessionLibraryStore::loadSession(QUuid sessionID) {
    const auto sessions = m_sessions;
    QCoro::Task<ConversationWorkSessionSnapshot> loading = sessions->loadSession(sessionID, std::nullopt);
    co_return co_await std::move(loading);
}

} // namespace ombrelo
