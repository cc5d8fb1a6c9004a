#pragma once

#include "OmbreloApp/ViewModel/WorkSessionStore.h"
#include "OmbreloCore/Model/ConversationProfile.h"
#include "OmbreloCore/Outcomes/PendingOutcomeReviewIndexEntry.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionSnapshot.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include <QDateTime>
#include <QUuid>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

class ConversationWorkItemPersistenceCoordinator;

// What the saved-session library calls of the session and work-item stores. Every call runs on
// the stores' queues and throws the store's error.
class SessionLibraryStore {
public:
    virtual ~SessionLibraryStore() = default;
    virtual QCoro::Task<> recoverInterruptedSessions() = 0;
    virtual QCoro::Task<> migrateLegacyProfileHistoryIfNeeded(ConversationProfile profile) = 0;
    virtual QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadIndex() = 0;
    // The index file alone: its open-item counts are those last written, not the work items' own.
    virtual QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadListedIndex() = 0;
    virtual QCoro::Task<std::vector<WorkItemIndexEntry>> loadWorkItemIndex() = 0;
    virtual QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loadPendingReviewIndex() = 0;
    virtual QCoro::Task<ConversationSessionRecord> renameSession(QUuid profileID, QUuid sessionID, QString title, QDateTime updatedAt) = 0;
    virtual QCoro::Task<> deleteSession(QUuid sessionID, QUuid profileID) = 0;
    virtual QCoro::Task<ConversationWorkSessionSnapshot> loadSession(QUuid sessionID) = 0;
};

// The library's store over the view model's session store and work-item coordinator.
class CoordinatorSessionLibraryStore final : public SessionLibraryStore {
public:
    CoordinatorSessionLibraryStore(std::shared_ptr<WorkSessionStore> sessions, std::shared_ptr<ConversationWorkItemPersistenceCoordinator> workItems);

    QCoro::Task<> recoverInterruptedSessions() override;
    QCoro::Task<> migrateLegacyProfileHistoryIfNeeded(ConversationProfile profile) override;
    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadIndex() override;
    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadListedIndex() override;
    QCoro::Task<std::vector<WorkItemIndexEntry>> loadWorkItemIndex() override;
    QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loadPendingReviewIndex() override;
    QCoro::Task<ConversationSessionRecord> renameSession(QUuid profileID, QUuid sessionID, QString title, QDateTime updatedAt) override;
    QCoro::Task<> deleteSession(QUuid sessionID, QUuid profileID) override;
    QCoro::Task<ConversationWorkSessionSnapshot> loadSession(QUuid sessionID) override;

private:
    std::shared_ptr<WorkSessionStore> m_sessions;
    std::shared_ptr<ConversationWorkItemPersistenceCoordinator> m_workItems;
};

} // namespace ombrelo
