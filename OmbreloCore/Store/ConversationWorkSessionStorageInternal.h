#pragma once

// Small helpers the store's source files share.

#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionSnapshot.h"

#include <QJsonArray>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <vector>

namespace ombrelo::sessionstore {

using StorageError = ConversationWorkSessionStorageError;

inline StorageError storageError(StorageError::Case kase) { return StorageError::of(kase); }

inline bool isSupportedSchema(qint64 version) { return version >= 1 && version <= 3; }

inline QString lower(const QUuid& id) { return Json::uuidPathString(id); }

inline const auto idOf = [](const auto& value) { return value.id; };

template <typename T, typename Id>
bool hasDistinctIDs(const std::vector<T>& values, Id idOf) {
    QSet<QUuid> seen;
    seen.reserve(static_cast<qsizetype>(values.size()));
    for (const auto& v : values) {
        const QUuid id = idOf(v);
        if (seen.contains(id)) return false;
        seen.insert(id);
    }
    return true;
}

template <typename T>
bool allBelongTo(const std::vector<T>& values, const QUuid& sessionID) {
    return std::all_of(values.begin(), values.end(), [&](const T& v) { return v.sessionID == sessionID; });
}

template <typename T>
QJsonArray encodedList(const std::vector<T>& values) {
    QJsonArray out;
    for (const auto& v : values) out.append(v.toJson());
    return out;
}

// Oldest first for marks, newest first for saved outputs; equal times keep their order.
inline void sortOldestFirst(std::vector<ConversationSessionMarker>& markers) {
    std::stable_sort(markers.begin(), markers.end(), [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
}
inline void sortNewestFirst(std::vector<ConversationSessionArtifact>& artifacts) {
    std::stable_sort(artifacts.begin(), artifacts.end(), [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
}

} // namespace ombrelo::sessionstore

#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"

namespace ombrelo {

// Marks the index as possibly behind the session folders while an operation changes both: a crash or a
// roll-back that did not finish leaves the marker, and the next index load rebuilds from the folders.
// Operations nest; the marker goes when the outermost one ends and every one of them settled.
// A change that flushes the root folder together with its own files, before anything it changes shows,
// may leave the marker's flush to that (withChange).
class ConversationWorkSessionStorage::IndexIntent {
public:
    enum class MarkerFlush { now, withChange };
    explicit IndexIntent(ConversationWorkSessionStorage& store, MarkerFlush flush = MarkerFlush::now) : m_store(store) {
        if (store.m_indexIntentDepth == 0) {
            if (flush == MarkerFlush::now) store.m_files->writeAtomically(store.pendingIndexMarkerPath(), QByteArray());
            else store.m_files->writeUnsynchronized(store.pendingIndexMarkerPath(), QByteArray());
            store.m_indexIntentClean = true;
        }
        ++store.m_indexIntentDepth;
    }
    IndexIntent(const IndexIntent&) = delete;
    IndexIntent& operator=(const IndexIntent&) = delete;

    // The folders and the index agree again (the change landed, or was fully undone).
    void settle() noexcept { m_settled = true; }

    ~IndexIntent() {
        if (!m_settled) m_store.m_indexIntentClean = false;
        if (--m_store.m_indexIntentDepth == 0 && m_store.m_indexIntentClean) {
            try {
                m_store.m_files->remove(m_store.pendingIndexMarkerPath());
            } catch (const std::exception&) {
                // Costs one rebuild at the next load.
            }
        }
    }

private:
    ConversationWorkSessionStorage& m_store;
    bool m_settled = false;
};

} // namespace ombrelo
