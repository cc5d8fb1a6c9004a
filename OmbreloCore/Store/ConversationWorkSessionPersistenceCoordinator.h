#pragma once

#include "OmbreloCore/Foundation/SerialExecutor.h"
#include "OmbreloCore/Model/ConversationProfile.h"
#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// The application's one door to its saved work sessions: each call runs exactly one store operation on
// the serial queue "dev.ombrelo.work-session-persistence", in submission order, and hands back its
// result or its error unchanged. Nothing is cached, retried or logged here; a call once submitted runs
// to its end even when the caller is cancelled.
class ConversationWorkSessionPersistenceCoordinator {
public:
    static constexpr const char* kQueueLabel = "dev.ombrelo.work-session-persistence";

    // Touches no file.
    ConversationWorkSessionPersistenceCoordinator(const QString& rootURL,
                                                  std::shared_ptr<WorkSessionFileService> fileService = WorkSessionFileService::standard(),
                                                  std::shared_ptr<OutcomePublicationReceiptStorage> publicationReceiptStorage = nullptr,
                                                  std::shared_ptr<Clock> clock = Clock::system());
    ~ConversationWorkSessionPersistenceCoordinator(); // calls already submitted still run
    ConversationWorkSessionPersistenceCoordinator(const ConversationWorkSessionPersistenceCoordinator&) = delete;
    ConversationWorkSessionPersistenceCoordinator& operator=(const ConversationWorkSessionPersistenceCoordinator&) = delete;

    // Any thread, without the queue.
    QString transcriptFileURL(const QUuid& profileID, const QUuid& sessionID) const;

    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadIndex();
    // The index file alone, with the counts it was written with (see the storage's loadListedIndex).
    QCoro::Task<ConversationSessionList> loadListedIndex();
    QCoro::Task<ConversationSessionRecord> loadRecord(QUuid profileID, QUuid sessionID);
    // The store gets the time at which the queue reaches the work; the closed records are dropped. Then
    // every session's search text is checked in the background, and those missing or behind are written
    // again in small batches, so calls submitted meanwhile wait for one batch at most.
    QCoro::Task<> recoverInterruptedSessions();
    // While held, that check waits (a window holds it until it has drawn its first screen); the
    // release starts it if recovery asked for it meanwhile. Any thread.
    void holdSearchTextCheck();
    void releaseSearchTextCheck();
    QCoro::Task<> recoverPendingOutcomeTransactions();
    QCoro::Task<> createSession(ConversationSessionRecord record);
    QCoro::Task<ConversationWorkSessionSnapshot> loadSession(QUuid sessionID, std::optional<QUuid> profileID);
    QCoro::Task<std::vector<ConversationWorkSessionSnapshot>> loadAllSessions();
    QCoro::Task<ConversationWorkSessionImportResult> importSessions(std::vector<ConversationWorkSessionSnapshot> snapshots);
    QCoro::Task<> updateSession(ConversationSessionRecord record);
    QCoro::Task<ConversationSessionRecord> renameSession(QUuid profileID, QUuid sessionID, QString title, QDateTime updatedAt);
    QCoro::Task<> saveMarkers(std::vector<ConversationSessionMarker> markers, ConversationSessionRecord record);
    QCoro::Task<> saveArtifacts(std::vector<ConversationSessionArtifact> artifacts, ConversationSessionRecord record);
    QCoro::Task<std::vector<WorkItem>> loadWorkItems(ConversationSessionRecord record);
    QCoro::Task<> saveWorkItems(std::vector<WorkItem> items, ConversationSessionRecord record);
    QCoro::Task<std::vector<OutcomeReviewRecord>> loadOutcomeReviews(ConversationSessionRecord record);
    QCoro::Task<> saveOutcomeReviews(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record);
    QCoro::Task<std::vector<WorkItem>> commitCompletedOutcomeReview(std::vector<WorkItem> workItems, std::vector<OutcomeReviewRecord> reviews,
                                                                    ConversationSessionRecord record);
    QCoro::Task<std::vector<WorkItem>> commitOutcomePublication(OutcomePublicationReceipt receipt, QUuid profileID);
    QCoro::Task<std::vector<WorkItem>> recordOutcomePublication(QUuid outcomeID, QSet<QUuid> workItemIDs, QDateTime publishedAt, QUuid sessionID,
                                                                QUuid profileID);
    QCoro::Task<std::vector<WorkItem>> updateWorkItemStatus(QUuid workItemID, WorkItemStatus status, QUuid sessionID, QUuid profileID,
                                                            QDateTime updatedAt);
    QCoro::Task<std::vector<WorkItem>> confirmWorkItem(QUuid workItemID, QUuid sessionID, QUuid profileID, QDateTime updatedAt);
    QCoro::Task<std::vector<WorkItem>> updateWorkItemDetails(QUuid workItemID, QString title, WorkItemDue due, QUuid sessionID, QUuid profileID,
                                                             QDateTime updatedAt);
    QCoro::Task<std::vector<WorkItem>> updateWorkItemSnooze(QUuid workItemID, std::optional<QDateTime> snoozedUntil, QUuid sessionID,
                                                            QUuid profileID, QDateTime updatedAt);
    QCoro::Task<std::vector<WorkItem>> updateWorkItemOwnership(QUuid workItemID, WorkItemOwnerKind ownerKind, std::optional<QString> ownerLabel,
                                                               QUuid sessionID, QUuid profileID, QDateTime updatedAt);
    QCoro::Task<std::vector<WorkItem>> updateWorkItemPublication(QUuid workItemID, std::optional<QDateTime> publishedAt, QUuid sessionID,
                                                                 QUuid profileID, QDateTime updatedAt);
    QCoro::Task<> deleteSession(QUuid sessionID, QUuid profileID);
    // The profile is copied when the call is made; the store's record of a new session is dropped.
    QCoro::Task<> migrateLegacyProfileHistoryIfNeeded(ConversationProfile profile);

    const SerialExecutor& queue() const noexcept { return *m_queue; }

private:
    template <typename F>
    auto perform(F work) -> QCoro::Task<std::invoke_result_t<F, ConversationWorkSessionStorage&>>;

    void scheduleSearchTextRefresh();
    // On the queue, after a change that left its session's search text to write: one write behind
    // whatever is queued by then, so changes queued meanwhile share it.
    void writeDeferredSearchTextsLater() noexcept;

    std::unique_ptr<ConversationWorkSessionStorage> m_storage;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<std::atomic<bool>> m_stopping = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<SerialExecutor> m_queue; // destroyed first: it drains before the storage goes
    std::mutex m_checkLock;
    std::thread m_check; // the start-up check of the search texts; joined before the queue goes
    bool m_checkHeld = false;   // under m_checkLock
    bool m_checkWaiting = false; // under m_checkLock: asked for while held
    bool m_deferredTextWriteQueued = false; // on the queue only
};

} // namespace ombrelo
