#pragma once

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"
#include "OmbreloCore/Outcomes/PendingOutcomeReviewIndexEntry.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/WorkItems/WorkItem.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"
#include "OmbreloCore/WorkItems/WorkItemProjectionCache.h"

#include <QHash>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ombrelo {

// The files of every session's work items and outcome reviews under one work-sessions folder
// ("<root>/<profile id>/<session id>/work-items.json" and "outcome-reviews.json", lower-case ids), the
// per-session index shards beside them, and the inbox indexes of all sessions in the shared
// projection cache.
//
// Every call is synchronous file work. One object is used from one serial queue at a time; several
// objects on one folder (the session store's and the work-item coordinator's) share the projection
// cache and the folder's lock (DataRootLock), so they keep one consistent cache.
//
// What the session store calls:
//  - counts: openItemCountsBySession() when it loads its index, openItemCount(sessionID, profileID) when
//    it rebuilds its index, rewrites a record or saves artifacts;
//  - documents: loadWorkItems / saveWorkItems / loadReviews / saveReviews, and updateWorkItems /
//    updateReviews for a read-modify-write; whoever reads a list to write it back holds rootLock() from
//    the read to the write (the update calls do);
//  - deletion: removeSession(sessionID) before removing the folder, then rebuildIndex() and
//    rebuildPendingReviewIndex() (errors ignored) if the removal failed.
class ConversationWorkItemStorage {
public:
    static const QString workItemsFileName;       // "work-items.json"
    static const QString reviewsFileName;         // "outcome-reviews.json"
    static const QString metadataFileName;        // "metadata.json"
    static const QString sessionIndexFileName;    // "index.json" at the root, the session store's
    static constexpr qint64 currentDocumentSchemaVersion = 2;

    // Touches no file.
    explicit ConversationWorkItemStorage(QString rootPath);

    const QString& rootPath() const noexcept { return m_rootPath; }
    QString sessionFolder(const QUuid& profileID, const QUuid& sessionID) const;
    // The folder's process-wide lock, shared with every store on the same folder.
    std::recursive_mutex& rootLock() const noexcept { return *m_rootLock; }
    WorkItemProjectionCache& projectionCache() const noexcept { return *m_cache; }

    // A missing file is an empty list. Throws the read or decoding error, WorkItemStorageError
    // (unsupportedSchema, invalidRelationship) or the record's validation error.
    std::vector<WorkItem> loadWorkItems(const QUuid& profileID, const QUuid& sessionID);
    std::vector<OutcomeReviewRecord> loadReviews(const QUuid& profileID, const QUuid& sessionID);
    // Validates, writes the whole document atomically, then brings the cached index and the session's
    // shard up to date. A shard that cannot be written is only a cache miss: the save still succeeds.
    void saveWorkItems(const std::vector<WorkItem>& items, const ConversationSessionRecord& record);
    void saveReviews(const std::vector<OutcomeReviewRecord>& reviews, const ConversationSessionRecord& record);
    // Load, change and save under the folder's lock; answers what was saved, in stored order.
    std::vector<WorkItem> updateWorkItems(const ConversationSessionRecord& record,
                                          const std::function<std::vector<WorkItem>(std::vector<WorkItem>)>& change);
    std::vector<OutcomeReviewRecord> updateReviews(const ConversationSessionRecord& record,
                                                   const std::function<std::vector<OutcomeReviewRecord>(std::vector<OutcomeReviewRecord>)>& change);

    // Confirmed items still open or in progress.
    qint64 openItemCount(const QUuid& sessionID, const QUuid& profileID);
    qint64 openItemCount(const QUuid& sessionID); // the profile looked up
    QHash<QUuid, qint64> openItemCountsBySession(); // a missing session has none
    // Forgets a session in the cached lists; touches no file, never fails.
    void removeSession(const QUuid& sessionID);

    // The cached index, or one built from valid shards (else the session's files) and then cached. A
    // session whose files cannot be read is left out. Two sessions with one work-item id fail the build.
    std::vector<WorkItemIndexEntry> loadIndex();
    // The same for reviews in progress. A session whose rows break the list's rules (bounds, a review
    // or outcome repeated across sessions) is left out with a log event instead of failing the list.
    std::vector<PendingOutcomeReviewIndexEntry> loadPendingReviewIndex();
    // Built from every session's files, shards ignored and rewritten; replaces what is cached.
    std::vector<WorkItemIndexEntry> rebuildIndex();
    std::vector<PendingOutcomeReviewIndexEntry> rebuildPendingReviewIndex();

private:
    struct ItemSide;
    struct ReviewSide;
    template <typename Side>
    friend struct StorageSideOps;

    std::optional<QUuid> profileIDForSession(const QUuid& sessionID);
    void rememberProfileIDs(const std::vector<WorkItemIndexEntry>& rows);
    qint64 openItemCountInFolder(const QUuid& profileID, const QUuid& sessionID);

    QString m_rootPath;
    std::shared_ptr<WorkItemProjectionCache> m_cache;
    std::shared_ptr<std::recursive_mutex> m_rootLock;
    // This object's own; touched only from its owner's queue.
    QHash<QUuid, QUuid> m_knownProfileIDsBySession;
    bool m_didLoadSessionLocatorIndex = false;
};

} // namespace ombrelo
