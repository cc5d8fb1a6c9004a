/*
 * Collects transcript changes in memory and writes them on a storage queue, so scheduling callers
 * do not wait for the disk. Waiting work is either one whole transcript or a set of single
 * revisions, never both, and m_stateLock guards it together with the drain flag, the last error
 * and the shared load. A drain takes the work, tries to write it and puts it back if that fails.
 * Loading and flushing drain first, so they also retry work left from an earlier failure.
 */
#include "OmbreloCore/Model/ConversationTranscriptPersistenceCoordinator.h"

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <thread>

namespace ombrelo {

using namespace std::chrono_literals;

namespace {

using Entries = std::vector<ConversationTranscriptEntry>;

// Replaces the entry with the same id in place, or adds it at the end.
void foldIn(Entries& entries, const ConversationTranscriptEntry& entry) {
    // Searches from the front, so the cost grows with the transcript; the entry keeps its position
    // when found.
    const auto same = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id() == entry.id(); });
    if (same != entries.end())
        *same = entry;
    else
        entries.push_back(entry);
}

} // namespace

ConversationTranscriptPersistenceError::ConversationTranscriptPersistenceError(QString message)
    : AppError(QStringLiteral("dev.ombrelo.transcript-persistence"), 1, std::move(message)) {}

ConversationTranscriptPersistenceCoordinator::ConversationTranscriptPersistenceCoordinator(const QString& fileURL)
    : ConversationTranscriptPersistenceCoordinator(std::make_unique<ConversationTranscriptStorage>(fileURL)) {}

// Without a sleeper the retry pauses block the thread that runs the storage queue.
ConversationTranscriptPersistenceCoordinator::ConversationTranscriptPersistenceCoordinator(
    std::unique_ptr<ConversationTranscriptStorage> storage, RetrySleeper retrySleeper)
    : m_storage(std::move(storage)),
      m_retrySleeper(retrySleeper ? std::move(retrySleeper) : RetrySleeper([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); })),
      m_storageQueue(QString::fromLatin1(kQueueLabel)) {}

// recordFailure copies the handler out before calling it, so a replaced handler may still be
// running after this returns.
void ConversationTranscriptPersistenceCoordinator::setFailureHandler(FailureHandler handler) {
    std::lock_guard lock(m_stateLock);
    m_failureHandler = std::move(handler);
}

void ConversationTranscriptPersistenceCoordinator::scheduleAppend(const ConversationTranscriptEntry& entry) {
    std::lock_guard lock(m_stateLock);
    // While a whole transcript waits, a single change is merged into it. This keeps the revision
    // list empty whenever a snapshot is pending, which takePendingWork relies on.
    if (m_pendingSnapshot) {
        foldIn(*m_pendingSnapshot, entry);
    } else {
        // Only the latest revision of an id waits. Scheduling A1, B1 and A2 leaves the order A, B
        // with the contents A2, B1. The order list and the map must hold the same ids.
        const auto waiting = m_pendingRevisions.find(entry.id());
        if (waiting == m_pendingRevisions.end()) {
            m_pendingRevisionOrder.push_back(entry.id());
            m_pendingRevisions.emplace(entry.id(), entry);
        } else {
            waiting->second = entry; // keeps its place in the order
        }
    }
    scheduleDrainIfNeededLocked();
}

// The given entries supersede everything still waiting, so they must be the complete transcript: a
// waiting revision that is missing from them is dropped.
void ConversationTranscriptPersistenceCoordinator::scheduleSave(std::vector<ConversationTranscriptEntry> entries) {
    std::lock_guard lock(m_stateLock);
    m_pendingSnapshot = std::move(entries);
    m_pendingRevisionOrder.clear();
    m_pendingRevisions.clear();
    scheduleDrainIfNeededLocked();
}

// The caller must hold m_stateLock. The flag keeps a burst of changes from posting one drain each.
void ConversationTranscriptPersistenceCoordinator::scheduleDrainIfNeededLocked() {
    if (m_isDrainScheduled) return;
    m_isDrainScheduled = true;
    m_storageQueue.post([this] { drain(); });
}

// Must run on the storage queue. It ends when nothing is waiting, or when a write failed and
// nothing newer has arrived.
void ConversationTranscriptPersistenceCoordinator::drain() {
    for (;;) {
        std::optional<PendingWork> work = takePendingWork();
        if (!work) return;
        if (persistWithBoundedRetry(*work)) continue;
        if (!requeueFailedWork(std::move(*work))) return;
    }
}

std::optional<ConversationTranscriptPersistenceCoordinator::PendingWork>
ConversationTranscriptPersistenceCoordinator::takePendingWork() {
    std::unique_lock lock(m_stateLock);
    if (m_pendingSnapshot) {
        SnapshotWork snapshot{std::move(*m_pendingSnapshot)};
        m_pendingSnapshot.reset();
        return PendingWork(std::move(snapshot));
    }
    // The flag is cleared under the same lock that found nothing waiting. A change scheduled just
    // afterwards therefore sees it cleared and posts a new drain, and cannot be left behind.
    if (m_pendingRevisionOrder.empty()) {
        m_isDrainScheduled = false;
        return std::nullopt;
    }
    // Swap the waiting revisions out and order them after unlocking, so schedulers are not
    // held up while a large burst is taken.
    std::vector<QUuid> order;
    decltype(m_pendingRevisions) waiting;
    order.swap(m_pendingRevisionOrder);
    waiting.swap(m_pendingRevisions);
    lock.unlock();
    RevisionsWork revisions;
    revisions.entries.reserve(order.size());
    for (const QUuid& id : order) revisions.entries.push_back(std::move(waiting.at(id)));
    return PendingWork(std::move(revisions));
}

// Tries three times, pausing 100 ms after the first failure and 300 ms after the second; the third
// is recorded and ends the attempt. The state lock is not held during writing or pausing, so
// scheduling goes on meanwhile.
bool ConversationTranscriptPersistenceCoordinator::persistWithBoundedRetry(const PendingWork& work) {
    static constexpr std::chrono::milliseconds kPauses[] = {100ms, 300ms};
    constexpr int kAttempts = 3;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        try {
            if (const auto* revisions = std::get_if<RevisionsWork>(&work))
                m_storage->append(revisions->entries);
            else
                m_storage->save(std::get<SnapshotWork>(work).entries);
            std::lock_guard lock(m_stateLock);
            // A success forgets the earlier error, so flush() will not throw for it and the same
            // failure would be reported afresh.
            m_lastErrorMessage.reset();
            return true;
        } catch (...) {
            if (attempt == kAttempts) {
                recordFailure(describeError(std::current_exception()));
                return false;
            }
            m_retrySleeper(kPauses[attempt - 1]);
        }
    }
    return false;
}

// Merges failed work with what arrived during the attempts, newer data winning. With A1 and B1
// failed and B2 and C1 waiting, the result is A1, B2, C1.
bool ConversationTranscriptPersistenceCoordinator::requeueFailedWork(PendingWork work) {
    std::lock_guard lock(m_stateLock);
    // A newer whole transcript replaces whatever failed.
    if (m_pendingSnapshot) return true;

    const std::size_t waitingCount = m_pendingRevisionOrder.size();
    if (auto* failed = std::get_if<RevisionsWork>(&work)) {
        std::vector<QUuid> order;
        order.reserve(failed->entries.size() + waitingCount);
        for (auto& entry : failed->entries) {
            // The id is copied before the entry may be moved into the map. When the id is already
            // there, try_emplace leaves the map as it is.
            const QUuid id = entry.id();
            order.push_back(id);
            // A newer waiting revision of the same entry wins over the failed one.
            m_pendingRevisions.try_emplace(id, std::move(entry));
        }
        for (const QUuid& id : m_pendingRevisionOrder)
            if (std::find(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(failed->entries.size()), id) ==
                order.begin() + static_cast<std::ptrdiff_t>(failed->entries.size()))
                order.push_back(id);
        m_pendingRevisionOrder = std::move(order);
    } else {
        Entries snapshot = std::move(std::get<SnapshotWork>(work).entries);
        // The waiting revisions were scheduled after the failed snapshot, so they overwrite its
        // entries or are added at its end.
        for (const QUuid& id : m_pendingRevisionOrder) foldIn(snapshot, m_pendingRevisions.at(id));
        m_pendingRevisionOrder.clear();
        m_pendingRevisions.clear();
        m_pendingSnapshot = std::move(snapshot);
    }
    // Failed work waits for the next scheduling call unless new work arrived meanwhile.
    m_isDrainScheduled = waitingCount > 0;
    // True sends drain round again at once. False ends it, so a lasting failure does not loop
    // without pause.
    return waitingCount > 0;
}

void ConversationTranscriptPersistenceCoordinator::recordFailure(const QString& message) {
    FailureHandler handler;
    {
        std::lock_guard lock(m_stateLock);
        // The same message in a row reaches the handler once, until a successful write or a flush
        // clears it.
        if (m_lastErrorMessage == message) return;
        m_lastErrorMessage = message;
        handler = m_failureHandler;
    }
    // Called without the lock, so the handler may schedule work or set another handler. After a
    // failed write it runs before that work is put back.
    if (handler) handler(message);
}

std::vector<ConversationTranscriptEntry> ConversationTranscriptPersistenceCoordinator::load() {
    // On the queue itself (a failure handler) a blocking hop would never return, and a nested
    // drain could write newer revisions before older failed ones: read the file as it stands.
    if (m_storageQueue.isCurrent()) return m_storage->load();
    // Carries either the entries or the exception from the queue back to the calling thread, which
    // rethrows it there. The caller blocks through any retry pauses of the drain.
    auto result = std::make_shared<std::variant<std::monostate, Entries, std::exception_ptr>>();
    QFuture<void> done = m_storageQueue.submit([this, result] {
        drain();
        try {
            *result = m_storage->load();
        } catch (...) {
            *result = std::current_exception();
        }
    });
    done.waitForFinished();
    if (auto* error = std::get_if<std::exception_ptr>(result.get())) std::rethrow_exception(*error);
    return std::move(std::get<Entries>(*result));
}

// Calls made while a load is scheduled share its future, so the file is read once for all of them.
// The lock ends with the inner block and is not held across the suspension.
QCoro::Task<std::vector<ConversationTranscriptEntry>> ConversationTranscriptPersistenceCoordinator::loadAsync() {
    QFuture<Entries> shared;
    {
        std::lock_guard lock(m_stateLock);
        if (!m_isLoadScheduled) {
            m_isLoadScheduled = true;
            m_loadPromise = std::make_shared<QPromise<Entries>>();
            m_loadPromise->start();
            m_storageQueue.post([this] { performCoalescedLoad(); });
        }
        shared = m_loadPromise->future();
    }
    co_return co_await shared;
}

void ConversationTranscriptPersistenceCoordinator::performCoalescedLoad() {
    drain();
    Entries entries;
    std::exception_ptr error;
    try {
        entries = m_storage->load();
    } catch (...) {
        error = std::current_exception();
    }
    std::shared_ptr<QPromise<Entries>> waiting;
    {
        std::lock_guard lock(m_stateLock);
        // Taking the promise and clearing the flag in one locked step makes the next call start a
        // new load. The promise is completed after unlocking, and finish() is needed in both
        // outcomes to release those waiting.
        waiting = std::move(m_loadPromise);
        m_isLoadScheduled = false;
    }
    if (error)
        waiting->setException(error);
    else
        waiting->addResult(std::move(entries));
    waiting->finish();
}

// Writes what is waiting, then synchronises the storage, and throws if an error is still on
// record. A failed synchronisation is recorded the same way, so the handler may hear of it as
// well.
QCoro::Task<> ConversationTranscriptPersistenceCoordinator::flush() {
    co_await m_storageQueue.submit([this] {
        drain();
        try {
            m_storage->synchronize();
        } catch (...) {
            recordFailure(describeError(std::current_exception()));
        }
        std::optional<QString> message;
        {
            std::lock_guard lock(m_stateLock);
            // Taking the message out means one flush reports it; a later flush throws only for a
            // newly recorded failure.
            message = std::exchange(m_lastErrorMessage, std::nullopt);
        }
        if (message) throw ConversationTranscriptPersistenceError(*message);
    });
}

} // namespace ombrelo
