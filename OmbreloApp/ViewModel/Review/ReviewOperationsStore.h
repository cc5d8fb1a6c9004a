/*
 * Separates the review and work-item operations from the objects that store their data: callers
 * see an abstract interface, and one final class implements it over three shared objects. Every
 * operation is a QCoro task, so its answer or its exception reaches the caller through the await.
 * Changes to a single item take the ids and the update time as arguments and answer a list that
 * can replace the one on screen. The loads take no arguments and return index lists for the inbox
 * and the sessions.
 */
#pragma once

#include "OmbreloApp/ViewModel/WorkSessionStore.h"
#include "OmbreloCore/Outcomes/OutcomePublicationReceipt.h"
#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"
#include "OmbreloCore/Outcomes/PendingOutcomeReviewIndexEntry.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/WorkItems/WorkItem.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include <QDateTime>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// Declarations are enough here because a shared_ptr member may point to an incomplete type; the
// .cpp includes both full headers since it calls into them.
class ConversationWorkItemPersistenceCoordinator;
class ConversationWorkSessionPersistenceCoordinator;

// What the review and work-item operations call of the session and work-item stores. Every call
// runs on the stores' queues and throws the store's error unchanged.
class ReviewOperationsStore {
public:
    // Virtual so that deleting through a base pointer runs the derived destructor and releases its
    // shared pointers.
    virtual ~ReviewOperationsStore() = default;

    // Answers nothing, so a caller that needs the current work items has to get them by another
    // call.
    virtual QCoro::Task<> saveOutcomeReviews(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record) = 0;
    // Items and reviews in one journaled change; answers the session's items as stored.
    virtual QCoro::Task<std::vector<WorkItem>> commitCompletedOutcomeReview(std::vector<WorkItem> workItems,
                                                                          std::vector<OutcomeReviewRecord> reviews,
                                                                          ConversationSessionRecord record) = 0;
    // Takes no session id beside the receipt, unlike the item changes below.
    virtual QCoro::Task<std::vector<WorkItem>> commitOutcomePublication(OutcomePublicationReceipt receipt, QUuid profileID) = 0;

    // Each answers the session's whole list of work items after the change.
    virtual QCoro::Task<std::vector<WorkItem>> updateWorkItemStatus(QUuid workItemID, WorkItemStatus status, QUuid sessionID, QUuid profileID,
                                                                    QDateTime updatedAt) = 0;
    // The signature does not say which rows may be confirmed; ReviewOperations::confirmWorkItem
    // first checks that the row needs review and is not dismissed.
    virtual QCoro::Task<std::vector<WorkItem>> confirmWorkItem(QUuid workItemID, QUuid sessionID, QUuid profileID, QDateTime updatedAt) = 0;
    // The kind is required and the label optional, so an owner kind can be requested without a
    // label.
    virtual QCoro::Task<std::vector<WorkItem>> updateWorkItemOwnership(QUuid workItemID, WorkItemOwnerKind ownerKind,
                                                                       std::optional<QString> ownerLabel, QUuid sessionID, QUuid profileID,
                                                                       QDateTime updatedAt) = 0;
    // The parts of the due time have to agree: the badge count looks at dueAt first, and reads
    // dueDate only when the precision is dateOnly. A dueDate with another precision and no dueAt
    // never becomes overdue there.
    virtual QCoro::Task<std::vector<WorkItem>> updateWorkItemDetails(QUuid workItemID, QString title, std::optional<QString> dueDate,
                                                                     std::optional<QDateTime> dueAt, std::optional<QString> dueTimezone,
                                                                     WorkItemDuePrecision duePrecision, QUuid sessionID, QUuid profileID,
                                                                     QDateTime updatedAt) = 0;
    // Without a snoozedUntil the item's snooze is ended.
    virtual QCoro::Task<std::vector<WorkItem>> updateWorkItemSnooze(QUuid workItemID, std::optional<QDateTime> snoozedUntil, QUuid sessionID,
                                                                    QUuid profileID, QDateTime updatedAt) = 0;

    // These rows and the pending reviews are the two lists WorkInboxAttention::extract takes for
    // the badge count.
    virtual QCoro::Task<std::vector<WorkItemIndexEntry>> loadWorkItemIndex() = 0;
    // Several entries may name the same session; the badge counts each entry, not each session.
    virtual QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loadPendingReviewIndex() = 0;
    virtual QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadSessionIndex() = 0;
};

// The program's: reviews are saved and sessions listed through the view model's session store (so
// the flush of pending edits and the debounced save take one road), commits and work-item changes go
// to the session store's coordinator, the indexes come from the work-item coordinator.
class CoordinatorReviewOperationsStore final : public ReviewOperationsStore {
public:
    // Takes a share in each object, so all three live at least as long as this store.
    CoordinatorReviewOperationsStore(std::shared_ptr<WorkSessionStore> sessions,
                                     std::shared_ptr<ConversationWorkSessionPersistenceCoordinator> persistence,
                                     std::shared_ptr<ConversationWorkItemPersistenceCoordinator> workItems);

    QCoro::Task<> saveOutcomeReviews(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record) override;
    // A caller that still needs its vectors passes copies; one that does not can move them in and
    // spare the copying.
    QCoro::Task<std::vector<WorkItem>> commitCompletedOutcomeReview(std::vector<WorkItem> workItems, std::vector<OutcomeReviewRecord> reviews,
                                                                  ConversationSessionRecord record) override;
    QCoro::Task<std::vector<WorkItem>> commitOutcomePublication(OutcomePublicationReceipt receipt, QUuid profileID) override;
    QCoro::Task<std::vector<WorkItem>> updateWorkItemStatus(QUuid workItemID, WorkItemStatus status, QUuid sessionID, QUuid profileID,
                                                            QDateTime updatedAt) override;
    QCoro::Task<std::vector<WorkItem>> confirmWorkItem(QUuid workItemID, QUuid sessionID, QUuid profileID, QDateTime updatedAt) override;
    QCoro::Task<std::vector<WorkItem>> updateWorkItemOwnership(QUuid workItemID, WorkItemOwnerKind ownerKind, std::optional<QString> ownerLabel,
                                                               QUuid sessionID, QUuid profileID, QDateTime updatedAt) override;
    QCoro::Task<std::vector<WorkItem>> updateWorkItemDetails(QUuid workItemID, QString title, std::optional<QString> dueDate,
                                                             std::optional<QDateTime> dueAt, std::optional<QString> dueTimezone,
                                                             WorkItemDuePrecision duePrecision, QUuid sessionID, QUuid profileID,
                                                             QDateTime updatedAt) override;
    QCoro::Task<std::vector<WorkItem>> updateWorkItemSnooze(QUuid workItemID, std::optional<QDateTime> snoozedUntil, QUuid sessionID,
                                                            QUuid profileID, QDateTime updatedAt) override;
    QCoro::Task<std::vector<WorkItemIndexEntry>> loadWorkItemIndex() override;
    QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loadPendingReviewIndex() override;
    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadSessionIndex() override;

private:
    std::shared_ptr<WorkSessionStore> m_sessions;
    // Target of every change here that answers work items.
    std::shared_ptr<ConversationWorkSessionPersistenceCoordinator> m_persistence;
    // Serves only the two inbox index loads; despite this member's name, changes to work items go
    // through m_persistence.
    std::shared_ptr<ConversationWorkItemPersistenceCoordinator> m_workItems;
};

} // namespace ombrelo
