#pragma once

// Small helpers the store's source files share.

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionSnapshot.h"
#include "OmbreloCore/Store/WorkSessionFileService.h"

#include <QByteArray>
#include <QJsonArray>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

namespace ombrelo::sessionstore {

using StorageError = ConversationWorkSessionStorageError;

inline StorageError storageError(StorageError::Case kase) { return StorageError::of(kase); }

inline bool isSupportedSchema(qint64 version) { return version >= 1 && version <= 3; }

inline QString lower(const QUuid& id) { return Json::uuidPathString(id); }

// A step of a roll-back that failed: the change's own failure goes to the caller, this one to the log,
// as what it left behind (a marker, a hidden folder) is found again at the next load.
inline void logRollbackFailure(const char* step, const QUuid& sessionID, const std::exception& error) {
    Log::error(QStringLiteral("work_session_rollback_failed"),
               {{QStringLiteral("step"), step}, {QStringLiteral("session"), lower(sessionID)}, {QStringLiteral("error"), describeError(error)}});
}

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

inline const QString kSchemaKey = QStringLiteral("schema_version");

// A file's bytes, or none where it does not exist.
inline std::optional<QByteArray> readIfPresent(WorkSessionFileService& files, const QString& path) {
    try {
        return files.read(path);
    } catch (const FileError& e) {
        if (e.errnoValue() == ENOENT) return std::nullopt;
        throw;
    }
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

#include <QUuid>
#include <atomic>

namespace ombrelo {

// What this process knows of the root's marker ".index-pending", shared by every store on the root in
// the process and changed under the root's lock (the flags are atomic so a read-only view may look).
struct ConversationWorkSessionStorage::IndexMarker {
    // What this process writes into the marker, so that one put down by anyone else (another process, a
    // crash) is told from its own.
    const QByteArray token = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    // On the device and put down by this process, whose changes since may have left the index file
    // behind the device (never behind the folders): while the marker still holds the token, it asks this
    // process for no rebuild.
    std::atomic<bool> held{false};
    // A change of this process did not settle: the next load rebuilds whatever held says.
    std::atomic<bool> behind{false};
    // The index this process placed last without flushing it.
    std::optional<StagedFile> unflushedIndex;
};

// Marks the index as possibly behind the session folders while an operation changes both: a crash or a
// roll-back that did not finish leaves the marker, and the next index load rebuilds from the folders.
// Operations nest. The marker is on the device before anything the change alters: while this process
// holds one that is, a change writes its index unflushed and the marker stays until settleIndex takes
// the index to the device. A change that flushes the root folder together with its own files, before
// anything it changes shows, may leave the marker's flush to that (withChange).
class ConversationWorkSessionStorage::IndexIntent {
public:
    enum class MarkerFlush { now, withChange };
    explicit IndexIntent(ConversationWorkSessionStorage& store, MarkerFlush flush = MarkerFlush::now) : m_store(store) {
        if (store.m_indexIntentDepth == 0) {
            IndexMarker& marker = *store.m_indexMarker;
            const QString path = store.pendingIndexMarkerPath();
            // One that someone else took away or replaced is put down again.
            if (!store.holdsIndexMarker()) {
                marker.held = false;
                if (flush == MarkerFlush::now) {
                    store.m_files->writeAtomically(path, marker.token);
                    marker.held = true;
                } else {
                    store.m_files->writeUnsynchronized(path, marker.token);
                    m_markerOnItsWay = true;
                }
            }
            store.m_indexIntentClean = true;
        }
        ++store.m_indexIntentDepth;
    }
    IndexIntent(const IndexIntent&) = delete;
    IndexIntent& operator=(const IndexIntent&) = delete;

    // The marker was written unflushed: the change's first flush takes the root folder with it.
    bool markerOnItsWay() const noexcept { return m_markerOnItsWay; }
    // That flush is done.
    void markerFlushed() noexcept {
        if (!m_markerOnItsWay) return;
        m_store.m_indexMarker->held = true;
        m_markerOnItsWay = false;
    }

    // The folders and the index agree again (the change landed, or was fully undone).
    void settle() noexcept { m_settled = true; }

    ~IndexIntent() {
        if (!m_settled) m_store.m_indexIntentClean = false;
        if (--m_store.m_indexIntentDepth != 0) return;
        if (!m_store.m_indexIntentClean) {
            m_store.m_indexMarker->behind = true; // the marker stays for the next load
            return;
        }
        if (m_store.m_indexMarker->held) return; // settleIndex drops it
        try {
            m_store.m_files->remove(m_store.pendingIndexMarkerPath());
        } catch (const std::exception&) {
            // Costs one rebuild at the next load.
        }
    }

private:
    ConversationWorkSessionStorage& m_store;
    bool m_settled = false;
    bool m_markerOnItsWay = false;
};

} // namespace ombrelo
