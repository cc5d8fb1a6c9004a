/*
 * Hands out one shared cache per canonical folder path and creates it under the pool's lock, so
 * callers asking for the same folder at once get the same object.
 */
#include "OmbreloCore/WorkItems/WorkItemProjectionCache.h"

#include "OmbreloCore/Foundation/DataRootLock.h"

namespace ombrelo {

WorkItemProjectionCachePool& WorkItemProjectionCachePool::shared() {
    static WorkItemProjectionCachePool pool;
    return pool;
}

std::shared_ptr<WorkItemProjectionCache> WorkItemProjectionCachePool::cache(const QString& rootPath) {
    const QString key = DataRootLock::canonicalKey(rootPath);
    std::lock_guard guard(m_lock);
    auto& cache = m_caches[key];
    if (!cache) cache = std::make_shared<WorkItemProjectionCache>();
    return cache;
}

} // namespace ombrelo
