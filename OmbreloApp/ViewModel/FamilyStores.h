#pragma once

#include "OmbreloApp/ViewModel/WorkSessionStore.h"
#include "OmbreloCore/Model/ConversationProfile.h"
#include "OmbreloCore/Outcomes/OutcomePublicationReceipt.h"
#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"
#include "OmbreloCore/Outcomes/PendingOutcomeReviewIndexEntry.h"
#include "OmbreloCore/Sessions/ConversationSessionList.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionSnapshot.h"
#include "OmbreloCore/WorkItems/WorkItem.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include <QDateTime>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

class ConversationWorkItemPersistenceCoordinator;
class ConversationWorkSessionPersistenceCoordinator;

// What the saved-session library calls of the session and work-item stores. Every call runs on
// the stores' queues and throws the store's error.
class SessionLibraryStore {
public:
    virtual ~SessionLibraryStore() = default;
    virtual QCoro::Task<> recoverInterruptedSessions() = 0;
    virtual QCoro::Task<> migrateLegacyProfileHistoryIfNeeded(ConversationProfile profile) = 0;
    virtual QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadIndex() = 0;
    // The index file alone: its open-item counts are those last written, not the work items' own.
    virtual QCoro::Task<ConversationSessionList> loadListedIndex() = 0;
    virtual QCoro::Task<std::vector<WorkItemIndexEntry>> loadWorkItemIndex() = 0;
    virtual QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loadPendingReviewIndex() = 0;
    virtual QCoro::Task<ConversationSessionRecord> renameSession(QUuid profileID, QUuid sessionID, QString title, QDateTime updatedAt) = 0;
    virtual QCoro::Task<> deleteSession(QUuid sessionID, QUuid profileID) = 0;
    virtual QCoro::Task<ConversationWorkSessionSnapshot> loadSession(QUuid sessionID) = 0;
};

// What the review and work-item operations call of the session and work-item stores. Every call
// runs on the stores' queues and throws the store's error unchanged.
class ReviewOperationsStore {
public:
    virtual ~ReviewOperationsStore() = default;

    virtual QCoro::Task<> saveOutcomeReviews(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record) = 0;
    // Items and reviews in one journaled change; answers the session's items as stored.
    virtual QCoro::Task<std::vector<WorkItem>> commitCompletedOutcomeReview(std::vector<WorkItem> workItems,
                                                                          std::vector<OutcomeReviewRecord> reviews,
                                                                          ConversationSessionRecord record) = 0;
    virtual QCoro::Task<std::vector<WorkItem>> commitOutcomePublication(OutcomePublicationReceipt receipt, QUuid profileID) = 0;

    // Each answers the session's whole list of work items after the change.
    virtual QCoro::Task<std::vector<WorkItem>> updateWorkItemStatus(QUuid workItemID, WorkItemStatus status, QUuid sessionID, QUuid profileID,
                                                                    QDateTime updatedAt) = 0;
    virtual QCoro::Task<std::vector<WorkItem>> confirmWorkItem(QUuid workItemID, QUuid sessionID, QUuid profileID, QDateTime updatedAt) = 0;
    virtual QCoro::Task<std::vector<WorkItem>> updateWorkItemOwnership(QUuid workItemID, WorkItemOwnerKind ownerKind,
                                                                       std::optional<QString> ownerLabel, QUuid sessionID, QUuid profileID,
                                                                       QDateTime updatedAt) = 0;
    virtual QCoro::Task<std::vector<WorkItem>> updateWorkItemDetails(QUuid workItemID, QString title, WorkItemDue due, QUuid sessionID,
                                                                     QUuid profileID, QDateTime updatedAt) = 0;
    virtual QCoro::Task<std::vector<WorkItem>> updateWorkItemSnooze(QUuid workItemID, std::optional<QDateTime> snoozedUntil, QUuid sessionID,
                                                                    QUuid profileID, QDateTime updatedAt) = 0;

    virtual QCoro::Task<std::vector<WorkItemIndexEntry>> loadWorkItemIndex() = 0;
    virtual QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loadPendingReviewIndex() = 0;
    // The saved sessions' index.
    virtual QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadIndex() = 0;
};

// The library's and the review's store in the program, each call forwarded once: session calls go
// through the view model's session store (so the flush of pending edits and the debounced save
// take one road, and a test's scripted store sees them), commits and work-item changes to the
// session store's coordinator, the indexes to the work-item coordinator.
class CoordinatorFamilyStore final : public SessionLibraryStore, public ReviewOperationsStore {
public:
    CoordinatorFamilyStore(std::shared_ptr<WorkSessionStore> sessions, std::shared_ptr<ConversationWorkSessionPersistenceCoordinator> persistence,
                           std::shared_ptr<ConversationWorkItemPersistenceCoordinator> workItems);

    // The session store's.
    QCoro::Task<> recoverInterruptedSessions() override;
    QCoro::Task<> migrateLegacyProfileHistoryIfNeeded(ConversationProfile profile) override;
    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadIndex() override;
    QCoro::Task<ConversationSessionList> loadListedIndex() override;
    QCoro::Task<ConversationSessionRecord> renameSession(QUuid profileID, QUuid sessionID, QString title, QDateTime updatedAt) override;
    QCoro::Task<> deleteSession(QUuid sessionID, QUuid profileID) override;
    QCoro::Task<ConversationWorkSessionSnapshot> loadSession(QUuid sessionID) override;
    QCoro::Task<> saveOutcomeReviews(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record) override;

    // The session coordinator's.
    QCoro::Task<std::vector<WorkItem>> commitCompletedOutcomeReview(std::vector<WorkItem> workItems, std::vector<OutcomeReviewRecord> reviews,
                                                                  ConversationSessionRecord record) override;
    QCoro::Task<std::vector<WorkItem>> commitOutcomePublication(OutcomePublicationReceipt receipt, QUuid profileID) override;
    QCoro::Task<std::vector<WorkItem>> updateWorkItemStatus(QUuid workItemID, WorkItemStatus status, QUuid sessionID, QUuid profileID,
                                                            QDateTime updatedAt) override;
    QCoro::Task<std::vector<WorkItem>> confirmWorkItem(QUuid workItemID, QUuid sessionID, QUuid profileID, QDateTime updatedAt) override;
    QCoro::Task<std::vector<WorkItem>> updateWorkItemOwnership(QUuid workItemID, WorkItemOwnerKind ownerKind, std::optional<QString> ownerLabel,
                                                               QUuid sessionID, QUuid profileID, QDateTime updatedAt) override;
    QCoro::Task<std::vector<WorkItem>> updateWorkItemDetails(QUuid workItemID, QString title, WorkItemDue due, QUuid sessionID, QUuid profileID,
                                                             QDateTime updatedAt) override;
    QCoro::Task<std::vector<WorkItem>> updateWorkItemSnooze(QUuid workItemID, std::optional<QDateTime> snoozedUntil, QUuid sessionID,
                                                            QUuid profileID, QDateTime updatedAt) override;

    // The work-item coordinator's.
    QCoro::Task<std::vector<WorkItemIndexEntry>> loadWorkItemIndex() override;
    QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loadPendingReviewIndex() override;

private:
    std::shared_ptr<WorkSessionStore> m_sessions;
    std::shared_ptr<ConversationWorkSessionPersistenceCoordinator> m_persistence;
    std::shared_ptr<ConversationWorkItemPersistenceCoordinator> m_workItems;
};

} // namespace ombrelo
