#pragma once

#include "OmbreloCore/Outcomes/PendingOutcomeReviewIndexEntry.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include <QHash>
#include <QString>
#include <QUuid>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ombrelo {

// The assembled inbox lists of one work-sessions folder, shared by every store on it in this process.
// Every field is read and written under `lock`, which is never held during file access. Each change of
// a side increments its revision (wrapping), so a build made without the lock is kept only if no save
// or removal happened meanwhile.
struct WorkItemProjectionCache {
    std::mutex lock;
    std::optional<std::vector<WorkItemIndexEntry>> index; // stored together with the counts
    std::optional<QHash<QUuid, qint64>> openItemCounts;
    quint64 indexRevision = 0;
    std::optional<std::vector<PendingOutcomeReviewIndexEntry>> pendingReviews;
    quint64 pendingReviewRevision = 0;
};

// One cache per folder and process, keyed by the folder's canonical path; caches live as long as the process.
class WorkItemProjectionCachePool {
public:
    static WorkItemProjectionCachePool& shared();
    std::shared_ptr<WorkItemProjectionCache> cache(const QString& rootPath);

private:
    std::mutex m_lock;
    QHash<QString, std::shared_ptr<WorkItemProjectionCache>> m_caches;
};

} // namespace ombrelo
