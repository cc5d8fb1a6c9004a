/*
 * Declares the storage calls the session library makes, and an implementation that passes them to
 * the two persistence coordinators, so that the library can depend on an interface and not on the
 * coordinators.
 */
#pragma once

#include "OmbreloCore/Model/ConversationProfile.h"
#include "OmbreloCore/Outcomes/PendingOutcomeReviewIndexEntry.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include <QDateTime>
#include <QUuid>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// Forward declarations are enough here, since the class below holds the coordinators by shared
// pointer; the full headers are included where the calls are made.
class ConversationWorkItemPersistenceCoordinator;
class ConversationWorkSessionPersistenceCoordinator;

// What the saved-session library calls of the session and work-item stores. Every call runs on
// the stores' queues and throws the store's error.
class SessionLibraryStore {
public:
    virtual ~SessionLibraryStore() = default;
    virtual QCoro::Task<> recoverInterruptedSessions() = 0;
    // The profile comes by value because an implementation may be a coroutine: after a suspension,
    // a reference could point to an object the caller has already destroyed.
    virtual QCoro::Task<> migrateLegacyProfileHistoryIfNeeded(ConversationProfile profile) = 0;
    virtual QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadIndex() = 0;
    virtual QCoro::Task<std::vector<WorkItemIndexEntry>> loadWorkItemIndex() = 0;
    virtual QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loadPendingReviewIndex() = 0;
    // Profile first, then session; deleteSession takes them the other way round. Both are QUuid,
    // so the compiler accepts swapped arguments without a word.
    virtual QCoro::Task<ConversationSessionRecord> renameSession(QUuid profileID, QUuid sessionID, QString title, QDateTime updatedAt) = 0;
    virtual QCoro::Task<> deleteSession(QUuid sessionID, QUuid profileID) = 0;
};

// The library's store over the two persistence coordinators.
class CoordinatorSessionLibraryStore final : public SessionLibraryStore {
public:
    CoordinatorSessionLibraryStore(std::shared_ptr<ConversationWorkSessionPersistenceCoordinator> sessions,
                                   std::shared_ptr<ConversationWorkItemPersistenceCoordinator> workItems);

    QCoro::Task<> recoverInterruptedSessions() override;
    QCoro::Task<> migrateLegacyProfileHistoryIfNeeded(ConversationProfile profile) override;
    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadIndex() override;
    QCoro::Task<std::vector<WorkItemIndexEntry>> loadWorkItemIndex() override;
    QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loadPendingReviewIndex() override;
    QCoro::Task<ConversationSessionRecord> renameSession(QUuid profileID, QUuid sessionID, QString title, QDateTime updatedAt) override;
    QCoro::Task<> deleteSession(QUuid sessionID, QUuid profileID) override;

private:
    // Shared ownership keeps both coordinators alive as long as this store. The methods
    // dereference them without a check, so neither may be null at construction.
    std::shared_ptr<ConversationWorkSessionPersistenceCoordinator> m_sessions;
    std::shared_ptr<ConversationWorkItemPersistenceCoordinator> m_workItems;
};

} // namespace ombrelo
