/*
 * Puts calls on one ConversationWorkSessionStorage onto a serial queue and gives each caller a
 * task for the result. Most public methods are thin wrappers that pass their storage call to
 * perform. Beside them runs the upkeep of search texts: recovery starts a check on its own thread,
 * which finds stale texts through a read-only view and posts their rewriting to the queue in
 * batches. Texts deferred by an update or a rename are written by a later queue task. The
 * destructor sets a shared stop flag, joins the check, then ends the queue.
 */
#include "OmbreloCore/Store/ConversationWorkSessionPersistenceCoordinator.h"

#include "OmbreloCore/Foundation/AwaitedResult.h"
#include "OmbreloCore/Foundation/BackgroundPriority.h"

#include <utility>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

namespace {

// Bounds how long one rewrite task can hold up the library's calls. With 60 stale sessions the
// tasks cover 0 to 25, 25 to 50 and 50 to 60; a fourth starts at 60 and returns at once.
constexpr std::size_t kSearchTextRefreshBatch = 25;
// Sessions checked between two looks at the stop flag, which bounds the destructor's wait in join.
// 150 sessions are checked as 64, 64 and 22.
constexpr std::size_t kSearchTextCheckBatch = 64;

using SessionKeys = std::vector<std::pair<QUuid, QUuid>>;

// One batch, then the next one queued behind whatever was submitted meanwhile.
void refreshSearchTextBatch(ConversationWorkSessionStorage* storage, SerialExecutor* queue, std::shared_ptr<std::atomic<bool>> stopping,
                            std::shared_ptr<const SessionKeys> stale, std::size_t from) {
    // Tested at the start of each batch, so a chain already queued ends without touching the
    // storage once the destructor has set the flag.
    if (stopping->load() || from >= stale->size()) return;
    const std::size_t to = std::min(from + kSearchTextRefreshBatch, stale->size());
    storage->refreshSearchTexts(SessionKeys(stale->begin() + static_cast<std::ptrdiff_t>(from), stale->begin() + static_cast<std::ptrdiff_t>(to)));
    // The shared pointer lets each batch reuse the one key list; only the start index changes from
    // task to task.
    queue->post([storage, queue, stopping, stale, to] { refreshSearchTextBatch(storage, queue, stopping, stale, to); });
}

// The start-up check reads every session's text and its documents' identities (a second or more at
// 10,000 sessions): on a thread of its own over a read-only view, so the library's calls queued behind
// recovery never wait for it. It leaves every folder watched and found in step and what a search reads
// in the system's cache, so the first search of the process costs what a later one does. Only the
// rewrites of stale texts take the queue, a small batch at a time.
void checkSearchTexts(QString root, std::shared_ptr<WorkSessionFileService> files, ConversationWorkSessionStorage* storage, SerialExecutor* queue,
                      std::shared_ptr<std::atomic<bool>> stopping) {
    // Lowers the priority of this dedicated thread only; the queue, where the rewrites run, keeps
    // its own.
    lowerCurrentThreadPriority();
    // Declared outside the try so that a throw midway keeps what was found: if the third batch
    // fails, the stale keys of the first 128 sessions are still posted below.
    SessionKeys stale;
    try {
        // The coordinator's own storage belongs to the queue. This thread only passes that pointer
        // on to the posted task and does its reading through this separate view.
        ConversationWorkSessionStorage view(root, files, nullptr, ConversationWorkSessionStorage::Access::readOnly);
        const SessionKeys sessions = view.sessionFolders();
        for (std::size_t from = 0; from < sessions.size() && !stopping->load(); from += kSearchTextCheckBatch) {
            const std::size_t to = std::min(from + kSearchTextCheckBatch, sessions.size());
            const SessionKeys some = view.staleSearchTexts(
                SessionKeys(sessions.begin() + static_cast<std::ptrdiff_t>(from), sessions.begin() + static_cast<std::ptrdiff_t>(to)));
            stale.insert(stale.end(), some.begin(), some.end());
        }
    } catch (...) {
        // Searches check each text themselves; the texts are written again by the next change.
    }
    // A check cut short by the destructor drops its findings, since the queue is about to go. With
    // nothing stale, no task is posted at all.
    if (stopping->load() || stale.empty()) return;
    auto keys = std::make_shared<const SessionKeys>(std::move(stale));
    queue->post([storage, queue, stopping, keys] { refreshSearchTextBatch(storage, queue, stopping, keys, 0); });
}

} // namespace

// The clock parameter has been moved from by the time the body runs, so setClock is given the
// member. The storage and recoverInterruptedSessions thus share one clock, and it is set before
// any work can be queued.
ConversationWorkSessionPersistenceCoordinator::ConversationWorkSessionPersistenceCoordinator(
    const QString& rootURL, std::shared_ptr<WorkSessionFileService> fileService,
    std::shared_ptr<OutcomePublicationReceiptStorage> publicationReceiptStorage, std::shared_ptr<Clock> clock)
    : m_storage(std::make_unique<ConversationWorkSessionStorage>(rootURL, std::move(fileService), std::move(publicationReceiptStorage))),
      m_clock(std::move(clock)), m_queue(std::make_unique<SerialExecutor>(QString::fromLatin1(kQueueLabel))) {
    m_storage->setClock(m_clock);
}

// The order matters. The flag goes first, so that the check and the rewrite chain stop early. The
// join comes before the queue is destroyed, because the check posts to it through a raw pointer.
ConversationWorkSessionPersistenceCoordinator::~ConversationWorkSessionPersistenceCoordinator() {
    m_stopping->store(true);
    {
        // Pairs with scheduleSearchTextRefresh, which tests the flag under this same lock: either
        // it has already stored its thread, which is joined here, or it sees the flag and starts
        // none. The check itself never takes this lock, so joining while holding it cannot
        // deadlock.
        std::lock_guard guard(m_checkLock);
        if (m_check.joinable()) m_check.join(); // at most one batch of checks; it posts nothing once stopping
    }
    // Done here rather than left to member destruction, so that m_storage, which queued work holds
    // by raw pointer, still exists while the queue is torn down.
    m_queue.reset();
}

// Holds back a check that has not started; one already running goes on. A request made meanwhile
// is remembered in m_checkWaiting.
void ConversationWorkSessionPersistenceCoordinator::holdSearchTextCheck() {
    std::lock_guard guard(m_checkLock);
    m_checkHeld = true;
}

void ConversationWorkSessionPersistenceCoordinator::releaseSearchTextCheck() {
    {
        std::lock_guard guard(m_checkLock);
        m_checkHeld = false;
        // Reads and clears the remembered request in one step. Without one, releasing starts
        // nothing, and a later recovery starts the check as usual.
        if (!std::exchange(m_checkWaiting, false)) return;
    }
    // Called after the inner block has let go of m_checkLock, because scheduleSearchTextRefresh
    // locks it again.
    scheduleSearchTextRefresh();
}

// Reached from the queue after recovery and from whichever thread releases the hold, hence the
// lock around the thread and both flags.
void ConversationWorkSessionPersistenceCoordinator::scheduleSearchTextRefresh() {
    std::lock_guard guard(m_checkLock);
    // A finished thread stays joinable until it is joined, which happens only in the destructor. A
    // second recovery therefore starts no second check, even long after the first has ended.
    if (m_stopping->load() || m_check.joinable()) return; // one start-up check per coordinator
    if (m_checkHeld) {
        m_checkWaiting = true;
        return;
    }
    try {
        // The thread gets its own copy of the root path and its own shares of the file service and
        // the stop flag. The storage and queue pointers are raw, and the destructor's join keeps
        // them valid for as long as the thread runs. If the thread cannot be created, m_check
        // stays empty and a later call may try again.
        m_check = std::thread(checkSearchTexts, m_storage->rootURL(), m_storage->fileService(), m_storage.get(), m_queue.get(), m_stopping);
    } catch (const std::system_error&) {
        // No thread to be had: searches check each text themselves.
    }
}

// Called at the end of a change, from within a queue task, so the write lands behind the calls
// already waiting and the change's own result does not wait for it. Several changes can share one
// write: if three updates run before the posted task does, the first posts it and the other two
// find the flag set. The flag needs no lock, as it is used here only on the queue. Standard
// exceptions are swallowed so that a saved change is not reported as failed because its search
// text could not be queued.
void ConversationWorkSessionPersistenceCoordinator::writeDeferredSearchTextsLater() noexcept {
    try {
        if (m_deferredTextWriteQueued || !m_storage->hasDeferredSearchTexts()) return;
        m_queue->post([this] {
            // Cleared before the write, so that a write that throws does not leave the flag set
            // and block all later ones.
            m_deferredTextWriteQueued = false;
            m_storage->writeDeferredSearchTexts();
        });
        // Set only once post has succeeded; had it thrown, the next change would try again. The
        // posted task cannot run before this line, because the serial queue is still busy with the
        // current one.
        m_deferredTextWriteQueued = true;
    } catch (const std::exception&) {
        // The texts wait for the next change or the store's end.
    }
}

// A plain function, not a coroutine: the work is submitted before it returns, so calls made one
// after another are queued in that order. The work runs after the public method's parameters are
// gone, which is why the callers' lambdas capture arguments by value or by move and never by
// reference.
template <typename F>
auto ConversationWorkSessionPersistenceCoordinator::perform(F work) -> QCoro::Task<std::invoke_result_t<F, ConversationWorkSessionStorage&>> {
    auto future = m_queue->submit([storage = m_storage.get(), work = std::move(work)]() mutable { return work(*storage); });
    return awaitedResult(std::move(future));
}

// Bypasses the queue and answers directly on the caller's thread, without waiting for queued work.
QString ConversationWorkSessionPersistenceCoordinator::transcriptFileURL(const QUuid& profileID, const QUuid& sessionID) const {
    return m_storage->transcriptFileURL(profileID, sessionID);
}

QCoro::Task<std::vector<ConversationSessionIndexEntry>> ConversationWorkSessionPersistenceCoordinator::loadIndex() {
    return perform([](ConversationWorkSessionStorage& s) { return s.loadIndex(); });
}

QCoro::Task<ConversationSessionList> ConversationWorkSessionPersistenceCoordinator::loadListedIndex() {
    return perform([](ConversationWorkSessionStorage& s) { return s.loadListedIndex(); });
}

QCoro::Task<ConversationSessionRecord> ConversationWorkSessionPersistenceCoordinator::loadRecord(QUuid profileID, QUuid sessionID) {
    return perform([=](ConversationWorkSessionStorage& s) { return s.loadRecord(profileID, sessionID); });
}

QCoro::Task<> ConversationWorkSessionPersistenceCoordinator::recoverInterruptedSessions() {
    // The check starts once recovery has closed what it closes, whether or not recovery succeeded.
    return perform([this, clock = m_clock](ConversationWorkSessionStorage& s) {
        try {
            // The clock is read when the task runs, not when the method is called, so time spent
            // waiting in the queue is included.
            s.recoverInterruptedSessions(clock->now());
        } catch (...) {
            scheduleSearchTextRefresh();
            // Rethrown so that starting the check does not hide the failed recovery from the
            // caller.
            throw;
        }
        scheduleSearchTextRefresh();
    });
}

QCoro::Task<> ConversationWorkSessionPersistenceCoordinator::recoverPendingOutcomeTransactions() {
    return perform([](ConversationWorkSessionStorage& s) { s.recoverPendingOutcomeTransactions(); });
}

QCoro::Task<> ConversationWorkSessionPersistenceCoordinator::createSession(ConversationSessionRecord record) {
    return perform([record = std::move(record)](ConversationWorkSessionStorage& s) { s.createSession(record); });
}

QCoro::Task<ConversationWorkSessionSnapshot> ConversationWorkSessionPersistenceCoordinator::loadSession(QUuid sessionID, std::optional<QUuid> profileID) {
    return perform([=](ConversationWorkSessionStorage& s) { return s.loadSession(sessionID, profileID); });
}

QCoro::Task<std::vector<ConversationWorkSessionSnapshot>> ConversationWorkSessionPersistenceCoordinator::loadAllSessions() {
    return perform([](ConversationWorkSessionStorage& s) { return s.loadAllSessions(); });
}

QCoro::Task<ConversationWorkSessionImportResult> ConversationWorkSessionPersistenceCoordinator::importSessions(
    std::vector<ConversationWorkSessionSnapshot> snapshots) {
    return perform([snapshots = std::move(snapshots)](ConversationWorkSessionStorage& s) { return s.importSessions(snapshots); });
}

QCoro::Task<> ConversationWorkSessionPersistenceCoordinator::updateSession(ConversationSessionRecord record) {
    return perform([this, record = std::move(record)](ConversationWorkSessionStorage& s) {
        // If this throws, the line below is skipped and the exception leaves the work unchanged.
        s.updateSession(record);
        writeDeferredSearchTextsLater();
    });
}

QCoro::Task<ConversationSessionRecord> ConversationWorkSessionPersistenceCoordinator::renameSession(QUuid profileID, QUuid sessionID, QString title,
                                                                                                  QDateTime updatedAt) {
    return perform([=, this](ConversationWorkSessionStorage& s) {
        try {
            // Kept in a local so that the deferred write can be queued between the rename and the
            // return.
            ConversationSessionRecord renamed = s.renameSession(profileID, sessionID, title, updatedAt);
            writeDeferredSearchTextsLater();
            return renamed;
        } catch (...) {
            // Since this helper is noexcept, it cannot replace the rename's exception, which is
            // rethrown next.
            writeDeferredSearchTextsLater(); // putting the old record back left a text to write
            throw;
        }
    });
}

QCoro::Task<> ConversationWorkSessionPersistenceCoordinator::saveMarkers(std::vector<ConversationSessionMarker> markers,
                                                                         ConversationSessionRecord record) {
    return perform([markers = std::move(markers), record = std::move(record)](ConversationWorkSessionStorage& s) { s.saveMarkers(markers, record); });
}

QCoro::Task<> ConversationWorkSessionPersistenceCoordinator::saveArtifacts(std::vector<ConversationSessionArtifact> artifacts,
                                                                           ConversationSessionRecord record) {
    return perform(
        [artifacts = std::move(artifacts), record = std::move(record)](ConversationWorkSessionStorage& s) { s.saveArtifacts(artifacts, record); });
}

QCoro::Task<std::vector<WorkItem>> ConversationWorkSessionPersistenceCoordinator::loadWorkItems(ConversationSessionRecord record) {
    return perform([record = std::move(record)](ConversationWorkSessionStorage& s) { return s.loadWorkItems(record); });
}

QCoro::Task<> ConversationWorkSessionPersistenceCoordinator::saveWorkItems(std::vector<WorkItem> items, ConversationSessionRecord record) {
    return perform([items = std::move(items), record = std::move(record)](ConversationWorkSessionStorage& s) { s.saveWorkItems(items, record); });
}

QCoro::Task<std::vector<OutcomeReviewRecord>> ConversationWorkSessionPersistenceCoordinator::loadOutcomeReviews(ConversationSessionRecord record) {
    return perform([record = std::move(record)](ConversationWorkSessionStorage& s) { return s.loadOutcomeReviews(record); });
}

QCoro::Task<> ConversationWorkSessionPersistenceCoordinator::saveOutcomeReviews(std::vector<OutcomeReviewRecord> reviews,
                                                                                ConversationSessionRecord record) {
    return perform(
        [reviews = std::move(reviews), record = std::move(record)](ConversationWorkSessionStorage& s) { s.saveOutcomeReviews(reviews, record); });
}

// Items, reviews and record go to the storage in one queue task, so no other queued call can run
// between saving the one and the other, as it could between separate saveWorkItems and
// saveOutcomeReviews calls.
QCoro::Task<std::vector<WorkItem>> ConversationWorkSessionPersistenceCoordinator::commitCompletedOutcomeReview(
    std::vector<WorkItem> workItems, std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record) {
    return perform([workItems = std::move(workItems), reviews = std::move(reviews), record = std::move(record)](ConversationWorkSessionStorage& s) {
        return s.commitCompletedOutcomeReview(workItems, reviews, record);
    });
}

QCoro::Task<std::vector<WorkItem>> ConversationWorkSessionPersistenceCoordinator::commitOutcomePublication(OutcomePublicationReceipt receipt,
                                                                                                          QUuid profileID) {
    return perform([receipt = std::move(receipt), profileID](ConversationWorkSessionStorage& s) {
        return s.commitOutcomePublication(receipt, profileID);
    });
}

QCoro::Task<std::vector<WorkItem>> ConversationWorkSessionPersistenceCoordinator::recordOutcomePublication(QUuid outcomeID, QSet<QUuid> workItemIDs,
                                                                                                          QDateTime publishedAt, QUuid sessionID,
                                                                                                          QUuid profileID) {
    return perform([=](ConversationWorkSessionStorage& s) {
        return s.recordOutcomePublication(outcomeID, workItemIDs, publishedAt, sessionID, profileID);
    });
}

// Like the work item changes below, this passes ids and the new value instead of a list of items,
// so a list the caller loaded earlier is not written back, as saveWorkItems would do. updatedAt is
// the caller's time; m_clock is not consulted.
QCoro::Task<std::vector<WorkItem>> ConversationWorkSessionPersistenceCoordinator::updateWorkItemStatus(QUuid workItemID, WorkItemStatus status,
                                                                                                      QUuid sessionID, QUuid profileID,
                                                                                                      QDateTime updatedAt) {
    return perform([=](ConversationWorkSessionStorage& s) { return s.updateWorkItemStatus(workItemID, status, sessionID, profileID, updatedAt); });
}

QCoro::Task<std::vector<WorkItem>> ConversationWorkSessionPersistenceCoordinator::confirmWorkItem(QUuid workItemID, QUuid sessionID, QUuid profileID,
                                                                                                 QDateTime updatedAt) {
    return perform([=](ConversationWorkSessionStorage& s) { return s.confirmWorkItem(workItemID, sessionID, profileID, updatedAt); });
}

QCoro::Task<std::vector<WorkItem>> ConversationWorkSessionPersistenceCoordinator::updateWorkItemDetails(
    QUuid workItemID, QString title, WorkItemDue due, QUuid sessionID, QUuid profileID, QDateTime updatedAt) {
    return perform([=](ConversationWorkSessionStorage& s) {
        return s.updateWorkItemDetails(workItemID, title, due, sessionID, profileID, updatedAt);
    });
}

// An empty snoozedUntil is passed on as it is, so the storage can tell "no time" from a given one.
QCoro::Task<std::vector<WorkItem>> ConversationWorkSessionPersistenceCoordinator::updateWorkItemSnooze(QUuid workItemID,
                                                                                                      std::optional<QDateTime> snoozedUntil,
                                                                                                      QUuid sessionID, QUuid profileID,
                                                                                                      QDateTime updatedAt) {
    return perform([=](ConversationWorkSessionStorage& s) { return s.updateWorkItemSnooze(workItemID, snoozedUntil, sessionID, profileID, updatedAt); });
}

QCoro::Task<std::vector<WorkItem>> ConversationWorkSessionPersistenceCoordinator::updateWorkItemOwnership(QUuid workItemID, WorkItemOwnerKind ownerKind,
                                                                                                         std::optional<QString> ownerLabel,
                                                                                                         QUuid sessionID, QUuid profileID,
                                                                                                         QDateTime updatedAt) {
    return perform([=](ConversationWorkSessionStorage& s) {
        return s.updateWorkItemOwnership(workItemID, ownerKind, ownerLabel, sessionID, profileID, updatedAt);
    });
}

QCoro::Task<std::vector<WorkItem>> ConversationWorkSessionPersistenceCoordinator::updateWorkItemPublication(QUuid workItemID,
                                                                                                           std::optional<QDateTime> publishedAt,
                                                                                                           QUuid sessionID, QUuid profileID,
                                                                                                           QDateTime updatedAt) {
    return perform([=](ConversationWorkSessionStorage& s) {
        return s.updateWorkItemPublication(workItemID, publishedAt, sessionID, profileID, updatedAt);
    });
}

QCoro::Task<> ConversationWorkSessionPersistenceCoordinator::deleteSession(QUuid sessionID, QUuid profileID) {
    return perform([=](ConversationWorkSessionStorage& s) { s.deleteSession(sessionID, profileID); });
}

QCoro::Task<> ConversationWorkSessionPersistenceCoordinator::migrateLegacyProfileHistoryIfNeeded(ConversationProfile profile) {
    // Owns the whole profile, because its languages are turned into locale identifiers only when
    // the task runs.
    return perform([profile = std::move(profile)](ConversationWorkSessionStorage& s) {
        // Stays empty when the profile has no translation language, so the storage receives no
        // value rather than an empty string.
        std::optional<QString> translation;
        if (profile.transcriptTranslationLanguage) translation = profile.transcriptTranslationLanguage->localeIdentifier();
        s.migrateLegacyProfileHistoryIfNeeded(profile.id, profile.name, profile.sourceLanguage.localeIdentifier(),
                                              profile.targetLanguage.localeIdentifier(), translation, profile.sessionMode);
    });
}

} // namespace ombrelo
