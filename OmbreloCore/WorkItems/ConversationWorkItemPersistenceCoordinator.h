#pragma once

#include "OmbreloCore/Foundation/SerialExecutor.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemStorage.h"

#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// The application's asynchronous entry to the work-item store: every call runs one storage call on the
// serial queue "dev.ombrelo.work-item-persistence", in submission order, and hands back its result or
// its error unchanged. Nothing is cached here; a call once submitted runs to its end.
class ConversationWorkItemPersistenceCoordinator {
public:
    static constexpr const char* kQueueLabel = "dev.ombrelo.work-item-persistence";

    explicit ConversationWorkItemPersistenceCoordinator(const QString& rootPath); // touches no file
    // Calls already submitted still run before this returns.
    ~ConversationWorkItemPersistenceCoordinator();

    ConversationWorkItemPersistenceCoordinator(const ConversationWorkItemPersistenceCoordinator&) = delete;
    ConversationWorkItemPersistenceCoordinator& operator=(const ConversationWorkItemPersistenceCoordinator&) = delete;

    QCoro::Task<std::vector<WorkItemIndexEntry>> loadIndex();
    QCoro::Task<std::vector<WorkItemIndexEntry>> rebuildIndex();
    QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loadPendingReviewIndex();
    QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> rebuildPendingReviewIndex();
    QCoro::Task<std::vector<WorkItem>> loadWorkItems(QUuid profileID, QUuid sessionID);
    QCoro::Task<> saveWorkItems(std::vector<WorkItem> items, ConversationSessionRecord record);
    QCoro::Task<std::vector<OutcomeReviewRecord>> loadReviews(QUuid profileID, QUuid sessionID);
    QCoro::Task<> saveReviews(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record);
    QCoro::Task<qint64> openItemCount(QUuid sessionID);
    QCoro::Task<> removeSession(QUuid sessionID);

    const SerialExecutor& queue() const noexcept { return *m_queue; }

private:
    std::unique_ptr<ConversationWorkItemStorage> m_storage;
    std::unique_ptr<SerialExecutor> m_queue; // destroyed first: it drains before the storage goes
};

} // namespace ombrelo
