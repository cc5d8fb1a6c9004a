/*
 * Puts the blocking storage calls behind coroutine tasks. Each method packs its arguments and a
 * raw pointer to the storage into a lambda, submits it to the queue, and awaitedResult turns the
 * answer into a task the caller can co_await. The methods are plain functions, not coroutines, so
 * the work is queued at the call itself, in the order of the calls, whether or not the task is
 * awaited later.
 */
#include "OmbreloCore/WorkItems/ConversationWorkItemPersistenceCoordinator.h"

#include "OmbreloCore/Foundation/AwaitedResult.h"
#include "OmbreloCore/Foundation/BackgroundPriority.h"

#include <qcoro/qcorofuture.h>

namespace ombrelo {

// The priority change acts on the thread that runs it, so it is posted instead of called here,
// where it would slow the constructing thread. Being the first job, it comes before any storage
// call.
ConversationWorkItemPersistenceCoordinator::ConversationWorkItemPersistenceCoordinator(const QString& rootPath)
    : m_storage(std::make_unique<ConversationWorkItemStorage>(rootPath)), m_queue(std::make_unique<SerialExecutor>(QString::fromLatin1(kQueueLabel))) {
    // The start's work-item and review indexes read every session's documents, while the window
    // builds its first screens and the library reads its list; nothing on screen waits for them.
    m_queue->post([] { lowerCurrentThreadPriority(); });
}

// Pending lambdas hold a raw pointer to the storage, so the queue must end before m_storage does.
// The explicit reset keeps that order even if the two members are ever declared the other way
// round.
ConversationWorkItemPersistenceCoordinator::~ConversationWorkItemPersistenceCoordinator() { m_queue.reset(); }

QCoro::Task<std::vector<WorkItemIndexEntry>> ConversationWorkItemPersistenceCoordinator::loadIndex() {
    return awaitedResult(m_queue->submit([s = m_storage.get()] { return s->loadIndex(); }));
}

QCoro::Task<std::vector<WorkItemIndexEntry>> ConversationWorkItemPersistenceCoordinator::rebuildIndex() {
    return awaitedResult(m_queue->submit([s = m_storage.get()] { return s->rebuildIndex(); }));
}

QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> ConversationWorkItemPersistenceCoordinator::loadPendingReviewIndex() {
    return awaitedResult(m_queue->submit([s = m_storage.get()] { return s->loadPendingReviewIndex(); }));
}

QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> ConversationWorkItemPersistenceCoordinator::rebuildPendingReviewIndex() {
    return awaitedResult(m_queue->submit([s = m_storage.get()] { return s->rebuildPendingReviewIndex(); }));
}

QCoro::Task<std::vector<WorkItem>> ConversationWorkItemPersistenceCoordinator::loadWorkItems(QUuid profileID, QUuid sessionID) {
    return awaitedResult(m_queue->submit([s = m_storage.get(), profileID, sessionID] { return s->loadWorkItems(profileID, sessionID); }));
}

// Both arguments are taken by value and moved into the lambda, because the caller's own objects
// may be gone when the queue reaches the job.
QCoro::Task<> ConversationWorkItemPersistenceCoordinator::saveWorkItems(std::vector<WorkItem> items, ConversationSessionRecord record) {
    return awaitedResult(m_queue->submit(
        [s = m_storage.get(), items = std::move(items), record = std::move(record)] { s->saveWorkItems(items, record); }));
}

QCoro::Task<std::vector<OutcomeReviewRecord>> ConversationWorkItemPersistenceCoordinator::loadReviews(QUuid profileID, QUuid sessionID) {
    return awaitedResult(m_queue->submit([s = m_storage.get(), profileID, sessionID] { return s->loadReviews(profileID, sessionID); }));
}

QCoro::Task<> ConversationWorkItemPersistenceCoordinator::saveReviews(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record) {
    return awaitedResult(m_queue->submit(
        [s = m_storage.get(), reviews = std::move(reviews), record = std::move(record)] { s->saveReviews(reviews, record); }));
}

QCoro::Task<qint64> ConversationWorkItemPersistenceCoordinator::openItemCount(QUuid sessionID) {
    return awaitedResult(m_queue->submit([s = m_storage.get(), sessionID] { return s->openItemCount(sessionID); }));
}

// Takes its turn behind saves already queued, so the rows such a save puts into the cache are
// dropped as well.
QCoro::Task<> ConversationWorkItemPersistenceCoordinator::removeSession(QUuid sessionID) {
    return awaitedResult(m_queue->submit([s = m_storage.get(), sessionID] { s->removeSession(sessionID); }));
}

} // namespace ombrelo
