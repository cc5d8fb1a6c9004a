#pragma once

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/SerialExecutor.h"
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"

#include <QFuture>
#include <QPromise>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// A transcript write that failed and was not followed by a successful one.
class ConversationTranscriptPersistenceError : public AppError {
public:
    explicit ConversationTranscriptPersistenceError(QString message);
};

// The only writer of one transcript file while the application runs. Callers hand it
// revisions and whole transcripts and never wait for the disk; it merges what piles up and
// writes it on its own serial queue, retrying a failing write a few times.
class ConversationTranscriptPersistenceCoordinator {
public:
    using FailureHandler = std::function<void(const QString& message)>;
    // How the queue pauses between attempts; tests record the pauses instead of waiting.
    using RetrySleeper = std::function<void(std::chrono::milliseconds)>;

    static constexpr const char* kQueueLabel = "dev.ombrelo.transcript-persistence";

    explicit ConversationTranscriptPersistenceCoordinator(const QString& fileURL); // no file access
    explicit ConversationTranscriptPersistenceCoordinator(std::unique_ptr<ConversationTranscriptStorage> storage,
                                                          RetrySleeper retrySleeper = {});
    // Work already scheduled is still written before this returns.
    ~ConversationTranscriptPersistenceCoordinator() = default;

    ConversationTranscriptPersistenceCoordinator(const ConversationTranscriptPersistenceCoordinator&) = delete;
    ConversationTranscriptPersistenceCoordinator& operator=(const ConversationTranscriptPersistenceCoordinator&) = delete;

    // Called on the storage queue without the lock; it must not call load() and hops to the
    // main thread itself when it touches main-thread state.
    void setFailureHandler(FailureHandler handler);

    void scheduleAppend(const ConversationTranscriptEntry& entry);
    // A rewrite of the whole file that drops every waiting revision; empty removes the file.
    void scheduleSave(std::vector<ConversationTranscriptEntry> entries);

    // Blocks until the queue has written what waits, then reads. Meant for callers off the queue;
    // on the queue (a failure handler) it only reads the file as it stands.
    std::vector<ConversationTranscriptEntry> load();
    // The same without blocking; callers that overlap share one read.
    QCoro::Task<std::vector<ConversationTranscriptEntry>> loadAsync();
    // Returns once everything scheduled before it is written and on the device; throws
    // ConversationTranscriptPersistenceError with the last failure not yet reported to a flush.
    QCoro::Task<> flush();

    const SerialExecutor& storageQueue() const noexcept { return m_storageQueue; }

private:
    struct SnapshotWork {
        std::vector<ConversationTranscriptEntry> entries;
    };
    struct RevisionsWork {
        std::vector<ConversationTranscriptEntry> entries;
    };
    using PendingWork = std::variant<SnapshotWork, RevisionsWork>;

    void scheduleDrainIfNeededLocked();
    void drain();
    std::optional<PendingWork> takePendingWork();
    bool persistWithBoundedRetry(const PendingWork& work);
    bool requeueFailedWork(PendingWork work);
    void recordFailure(const QString& message);
    void performCoalescedLoad();

    std::unique_ptr<ConversationTranscriptStorage> m_storage;
    RetrySleeper m_retrySleeper;

    std::mutex m_stateLock;
    std::optional<std::vector<ConversationTranscriptEntry>> m_pendingSnapshot;
    std::vector<QUuid> m_pendingRevisionOrder;
    struct UuidHash {
        std::size_t operator()(const QUuid& id) const noexcept { return qHash(id); }
    };
    std::unordered_map<QUuid, ConversationTranscriptEntry, UuidHash> m_pendingRevisions;
    bool m_isDrainScheduled = false;
    bool m_isLoadScheduled = false;
    std::shared_ptr<QPromise<std::vector<ConversationTranscriptEntry>>> m_loadPromise;
    std::optional<QString> m_lastErrorMessage;
    FailureHandler m_failureHandler;

    // Last, so it is stopped first: queued work still runs while every field above lives.
    SerialExecutor m_storageQueue;
};

} // namespace ombrelo
