#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/BackgroundPriority.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/PrettyArrayDocument.h"
#include "OmbreloCore/Store/ConversationWorkSessionStorageInternal.h"
#include "OmbreloCore/Store/SessionIndexReader.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemStorage.h"

#include <QDir>
#include <QHash>
#include <QJsonObject>
#include <QFileInfo>
#include <algorithm>
#include <bit>
#include <cstring>
#include <future>
#include <mutex>

// The saved sessions' index: the cache, its marker of a change not yet in the file, staged writes
// and the rebuild from the session folders.

namespace ombrelo {

using namespace sessionstore;

namespace {

const QString kSessionsKey = QStringLiteral("sessions");

// The index is its lines' texts spliced into the pretty writer's layout, so a line is encoded once.
const Json::PrettyArrayDocument& indexDocument() {
    static const Json::PrettyArrayDocument document([](const QJsonArray& sessions) {
        return QJsonObject{{kSchemaKey, ConversationWorkSessionStorage::currentDocumentSchemaVersion}, {kSessionsKey, sessions}};
    });
    return document;
}

QByteArray indexLineText(const QJsonObject& line) { return Json::PrettyArrayDocument::elementText(line); }

} // namespace

namespace {

// The library's order: the later start first, then the smaller id.
bool indexEntryPrecedes(const ConversationSessionIndexEntry& a, const ConversationSessionIndexEntry& b) {
    return ConversationSessionList::precedesInLibraryOrder(a.startedAt, a.sessionID, b.startedAt, b.sessionID);
}

} // namespace

void ConversationWorkSessionStorage::sort(std::vector<ConversationSessionIndexEntry>& entries) {
    if (!std::is_sorted(entries.begin(), entries.end(), indexEntryPrecedes)) std::stable_sort(entries.begin(), entries.end(), indexEntryPrecedes);
}

bool ConversationWorkSessionStorage::hasCompletedArtifacts(const std::vector<ConversationSessionArtifact>& artifacts) const {
    return std::any_of(artifacts.begin(), artifacts.end(),
                       [](const auto& a) { return a.generationStatus == ConversationSessionArtifactStatus::completed; });
}

namespace {

struct IndexReadAhead {
    FileIdentity identity; // of the bytes the rows were read from
    ConversationSessionList sessions;
};

struct IndexAhead {
    std::mutex mutex;
    QString path;
    std::future<std::optional<IndexReadAhead>> reading;
    QString cachePath;                  // where the listing is kept between starts; none when not kept
    std::optional<FileIdentity> cached; // the index file the cache was last found or written for
};

IndexAhead& indexAhead() {
    static IndexAhead ahead;
    return ahead;
}

// What readIndexAhead read of `path`, once: nothing when it read another file, or could not read it
// exactly as the listing does (the general reader's cases are left to the listing).
std::optional<IndexReadAhead> takeIndexReadAhead(const QString& path) {
    IndexAhead& ahead = indexAhead();
    std::future<std::optional<IndexReadAhead>> reading;
    {
        const std::lock_guard lock(ahead.mutex);
        if (!ahead.reading.valid() || ahead.path != QDir::cleanPath(path)) return std::nullopt;
        reading = std::move(ahead.reading);
    }
    return reading.get();
}

} // namespace

namespace {

// The listing's cache: a mark, the index file it was made from (its path and identity), the packed
// rows, and a sum over all of it. Only this build on this machine reads it; anything else is
// read from the index file again.
constexpr QByteArrayView kListingCacheMark("ombrelo-listing-1\n");

quint64 listingCacheSum(QByteArrayView bytes) {
    quint64 sum = 0x9e3779b97f4a7c15u ^ static_cast<quint64>(bytes.size());
    qsizetype at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        quint64 word = 0;
        std::memcpy(&word, bytes.data() + at, 8);
        sum = std::rotl(sum ^ word, 29) * 0xbf58476d1ce4e5b9u;
    }
    for (; at < bytes.size(); ++at) sum = std::rotl(sum ^ static_cast<unsigned char>(bytes[at]), 29) * 0xbf58476d1ce4e5b9u;
    return sum ^ (sum >> 31);
}

QByteArray listingCacheHead(const QString& indexPath, const FileIdentity& identity) {
    QByteArray head = kListingCacheMark.toByteArray();
    const QByteArray path = indexPath.toUtf8();
    const auto put = [&head](const auto& value) { head.append(reinterpret_cast<const char*>(&value), sizeof value); };
    put(static_cast<quint64>(path.size()));
    head.append(path);
    put(identity.byteCount);
    put(identity.modifiedAtNanoseconds);
    put(identity.fileNumber);
    return head;
}

std::optional<ConversationSessionList> readListingCache(const QString& cachePath, const QString& indexPath, const FileIdentity& identity) {
    std::optional<FileContents> file = AtomicFile::readRegularIfExists(cachePath, WorkSessionFileService::maximumReadBytes);
    if (!file) return std::nullopt;
    const QByteArray head = listingCacheHead(indexPath, identity);
    const QByteArrayView bytes(file->bytes);
    if (bytes.size() < head.size() + 8 || !bytes.startsWith(head)) return std::nullopt;
    quint64 sum = 0;
    std::memcpy(&sum, bytes.data() + bytes.size() - 8, 8);
    if (sum != listingCacheSum(bytes.chopped(8))) return std::nullopt;
    return ConversationSessionList::fromPacked(bytes.sliced(head.size(), bytes.size() - head.size() - 8));
}

void writeListingCache(const QString& cachePath, const QString& indexPath, const FileIdentity& identity, const ConversationSessionList& rows) {
    QByteArray bytes = listingCacheHead(indexPath, identity) + rows.packed();
    const quint64 sum = listingCacheSum(bytes);
    bytes.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    AtomicFile::ensurePrivateDirectory(QFileInfo(cachePath).absolutePath());
    AtomicFile::write(cachePath, bytes);
}

} // namespace

void ConversationWorkSessionStorage::readIndexAhead(const QString& rootURL, const QString& listingCachePath) {
    const QString path = QDir::cleanPath(rootURL + u'/' + indexFileName);
    IndexAhead& ahead = indexAhead();
    const std::lock_guard lock(ahead.mutex);
    ahead.path = path;
    ahead.cachePath = listingCachePath;
    ahead.cached.reset();
    ahead.reading = std::async(std::launch::async, [path, cachePath = listingCachePath]() -> std::optional<IndexReadAhead> {
        // Below the window's thread, which builds the application object meanwhile: the read takes the
        // processor it leaves (at 10,000 sessions the first frame came 10 ms sooner on two cores).
        lowerCurrentThreadPriority();
        const auto noteCached = [](const FileIdentity& identity) {
            IndexAhead& ahead = indexAhead();
            const std::lock_guard lock(ahead.mutex);
            ahead.cached = identity;
        };
        try {
            // The cache spares the start the index file's reading (at 10,000 sessions, most of what the
            // start's threads beside the window do). It is written as the store ends, never here: the
            // first listing waits for this read.
            if (!cachePath.isEmpty()) {
                try {
                    const FileIdentity identity = AtomicFile::identityOf(path);
                    if (std::optional<ConversationSessionList> kept = readListingCache(cachePath, path, identity)) {
                        noteCached(identity);
                        return IndexReadAhead{identity, std::move(*kept)};
                    }
                } catch (const std::exception&) {
                }
            }
            std::optional<FileContents> file = AtomicFile::readRegularIfExists(path, WorkSessionFileService::maximumReadBytes);
            if (!file) return std::nullopt;
            std::optional<SessionIndexReader::Document> written = SessionIndexReader::read(file->bytes);
            if (!written || !isSupportedSchema(written->schemaVersion)) return std::nullopt;
            written->sessions.sortInLibraryOrder();
            return IndexReadAhead{file->identity, std::move(written->sessions)};
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
}

void ConversationWorkSessionStorage::keepListingCache() noexcept {
    try {
        const QString path = QDir::cleanPath(m_rootURL + u'/' + indexFileName);
        QString cachePath;
        {
            IndexAhead& ahead = indexAhead();
            const std::lock_guard lock(ahead.mutex);
            if (ahead.cachePath.isEmpty() || ahead.path != path) return;
            cachePath = ahead.cachePath;
        }
        std::optional<FileIdentity> identity;
        ConversationSessionList rows;
        {
            auto guard = lockRoot();
            if (!m_indexCache || !m_indexCache->identity) return;
            identity = m_indexCache->identity;
            rows = m_indexCache->entries;
        }
        // Only rows of the file in place now, and only when the cache describes another.
        if (AtomicFile::identityOf(path) != *identity) return;
        {
            IndexAhead& ahead = indexAhead();
            const std::lock_guard lock(ahead.mutex);
            if (ahead.cached == identity) return;
        }
        writeListingCache(cachePath, path, *identity, rows);
        IndexAhead& ahead = indexAhead();
        const std::lock_guard lock(ahead.mutex);
        ahead.cached = identity;
    } catch (const std::exception& e) {
        Log::warning(QStringLiteral("work_session_listing_cache_write_failed"), {{QStringLiteral("error"), describeError(e)}});
    }
}

bool ConversationWorkSessionStorage::readIndexIntoCache() {
    const QString path = m_rootURL + u'/' + indexFileName;
    std::optional<FileIdentity> identity;
    try {
        identity = m_files->identity(path);
    } catch (const FileError&) {
    }
    if (identity && m_indexCache && m_indexCache->identity == identity) return true;
    // The identity was taken before the read: a file changed meanwhile reads as another one next time.
    // The lines come with the first change.
    const auto keep = [&](ConversationSessionList entries) {
        m_indexCache = IndexCache{};
        m_indexCache->identity = identity;
        m_indexCache->entries = std::move(entries);
        return true;
    };
    if (std::optional<IndexReadAhead> early = takeIndexReadAhead(path); early && identity && early->identity == *identity)
        return keep(std::move(early->sessions));
    ConversationSessionList entries;
    try {
        const auto bytes = readIfPresent(*m_files, path);
        if (!bytes) return false;
        if (std::optional<SessionIndexReader::Document> written = SessionIndexReader::read(*bytes)) {
            if (!isSupportedSchema(written->schemaVersion)) throw StorageError::unsupportedSchema(written->schemaVersion);
            entries = std::move(written->sessions);
        } else {
            const JsonReader r(Json::parseObject(*bytes));
            // A version this build does not know is refused before anything else, so its file is never rebuilt over.
            const qint64 version = r.integer(kSchemaKey);
            if (!isSupportedSchema(version)) throw StorageError::unsupportedSchema(version);
            entries = r.list(kSessionsKey, [](const QJsonValue& v, const QString& p) { return ConversationSessionIndexEntry::fromJson(v, p); });
        }
    } catch (const StorageError&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
    entries.sortInLibraryOrder();
    return keep(std::move(entries));
}

bool ConversationWorkSessionStorage::holdsIndexMarker() {
    if (!m_indexMarker->held) return false;
    try {
        return m_files->readPrefix(pendingIndexMarkerPath(), 64) == m_indexMarker->token;
    } catch (const FileError&) {
        return false;
    }
}

bool ConversationWorkSessionStorage::indexMarkedBehind() {
    if (m_indexIntentDepth != 0) return false;
    if (m_indexMarker->behind) return true;
    return !holdsIndexMarker() && m_files->exists(pendingIndexMarkerPath());
}

void ConversationWorkSessionStorage::settleIndex() noexcept {
    if (m_access == Access::readOnly) return;
    try {
        auto guard = lockRoot();
        IndexMarker& marker = *m_indexMarker;
        if (m_indexIntentDepth != 0 || !marker.held || marker.behind) return;
        std::vector<const StagedFile*> index;
        if (marker.unflushedIndex) index.push_back(&*marker.unflushedIndex);
        m_files->flush(index, {m_rootURL});
        marker.unflushedIndex.reset();
        // One put down by someone else since asks for its rebuild still.
        if (holdsIndexMarker()) m_files->remove(pendingIndexMarkerPath());
        marker.held = false;
    } catch (const std::exception& e) {
        // The marker stays: a crash before a later settle rebuilds the index.
        Log::warning(QStringLiteral("work_session_index_flush_failed"), {{QStringLiteral("error"), describeError(e)}});
    }
}

ConversationSessionList ConversationWorkSessionStorage::loadListedIndex() {
    auto guard = lockRoot();
    recoverPendingOutcomeTransactions();
    // A change to folders and index that did not finish (a crash, a failed roll-back) left the marker.
    if (indexMarkedBehind()) return rebuildIndex();
    if (!readIndexIntoCache()) return rebuildIndex();
    return m_indexCache->entries;
}

std::vector<ConversationSessionIndexEntry> ConversationWorkSessionStorage::loadIndex() {
    auto guard = lockRoot();
    std::vector<ConversationSessionIndexEntry> entries = loadListedIndex().entries();
    if (m_access == Access::readOnly) return entries; // live counts may write the work-item shards
    QHash<QUuid, qint64> counts;
    try {
        counts = m_workItemStorage->openItemCountsBySession();
    } catch (const std::exception&) {
        return entries;
    }
    for (auto& e : entries) e.openActionItemCount = std::max<qint64>(0, counts.value(e.sessionID, 0));
    return entries;
}

ConversationWorkSessionStorage::IndexCache& ConversationWorkSessionStorage::indexForChange() {
    requireWritable();
    recoverPendingOutcomeTransactions();
    if (indexMarkedBehind() || !readIndexIntoCache()) {
        m_indexCache.reset();
        rebuildIndex(); // leaves what it wrote in the cache
    }
    if (!m_indexCache) m_indexCache = IndexCache{}; // no root folder yet: nothing listed
    IndexCache& cache = *m_indexCache;
    cache.lines.resize(cache.entries.size());
    QHash<QUuid, qint64> counts;
    try {
        counts = m_workItemStorage->openItemCountsBySession();
    } catch (const std::exception&) {
        return cache; // the counts as written stay
    }
    // The work-item store hands out its one table until its items change: the same table, the same counts.
    if (cache.appliedCounts && counts.isSharedWith(*cache.appliedCounts)) return cache;
    for (std::size_t i = 0; i < cache.entries.size(); ++i) {
        const qint64 live = std::max<qint64>(0, counts.value(cache.entries.sessionID(i), 0));
        if (cache.entries.openActionItemCount(i) == live) continue;
        cache.entries.setOpenActionItemCount(i, live);
        cache.lines[i] = IndexLine{};
        ++cache.revision;
        cache.identity.reset(); // differs from the file from here on
    }
    cache.appliedCounts = std::move(counts);
    return cache;
}

std::vector<ConversationSessionIndexEntry> ConversationWorkSessionStorage::collectIndexEntries() {
    std::vector<ConversationSessionIndexEntry> entries;
    for (const QString& path : m_files->findFiles(m_rootURL, metadataFileName)) {
        // Only <root>/<profile>/<session>/metadata.json holds a session, and only its own.
        const QStringList parts = path.mid(m_rootURL.size() + 1).split(u'/');
        const auto profileID = parts.size() == 3 ? Json::parseUuid(parts[0]) : std::nullopt;
        const auto sessionID = parts.size() == 3 ? Json::parseUuid(parts[1]) : std::nullopt;
        if (!profileID || !sessionID || lower(*profileID) != parts[0] || lower(*sessionID) != parts[1]) continue;
        ConversationSessionRecord record;
        try {
            record = loadRecord(path);
            requireRecordInFolder(record, *profileID, *sessionID);
        } catch (const std::exception&) {
            continue;
        }
        std::vector<ConversationSessionArtifact> artifacts;
        try {
            artifacts = loadArtifacts(record);
        } catch (const std::exception&) {
        }
        qint64 count = 0;
        if (m_access == Access::readWrite) {
            try {
                count = m_workItemStorage->openItemCount(record.id, record.profileID);
            } catch (const std::exception&) {
            }
        }
        entries.push_back(record.indexEntry(hasCompletedArtifacts(artifacts), count));
    }
    sort(entries);
    return entries;
}

std::vector<ConversationSessionIndexEntry> ConversationWorkSessionStorage::rebuildIndex() {
    auto guard = lockRoot();
    recoverPendingOutcomeTransactions();
    if (!m_files->exists(m_rootURL)) return {};
    std::vector<ConversationSessionIndexEntry> entries = collectIndexEntries();
    if (m_access == Access::readOnly) return entries;
    writeIndex(entries);
    if (m_indexIntentDepth == 0) {
        // The index on the device agrees with the folders: no marker is needed, whoever put it down.
        m_indexMarker->behind = false;
        m_indexMarker->unflushedIndex.reset();
        try {
            m_files->remove(pendingIndexMarkerPath());
            m_indexMarker->held = false;
        } catch (const std::exception&) {
            // Only costs another rebuild at the next load.
        }
    }
    return entries;
}

std::optional<QByteArray> ConversationWorkSessionStorage::readIndexLinesFile(const IndexCache& cache) {
    if (!cache.linesFile) return std::nullopt;
    const QString path = m_rootURL + u'/' + indexFileName;
    try {
        // Still the file this store wrote, before the read and after it: anything else was changed by
        // someone else, and its bytes are not the lines'.
        if (m_files->identity(path) != cache.linesFile) return std::nullopt;
        QByteArray bytes = m_files->read(path);
        if (m_files->identity(path) != cache.linesFile || static_cast<quint64>(bytes.size()) != cache.linesFile->byteCount) return std::nullopt;
        return bytes;
    } catch (const FileError&) {
        return std::nullopt;
    }
}

ConversationWorkSessionStorage::StagedIndex ConversationWorkSessionStorage::stageCachedIndex() {
    IndexCache& cache = *m_indexCache;
    cache.identity.reset(); // until the new file is in place
    const bool takesFromFile = std::any_of(cache.lines.begin(), cache.lines.end(), [](const IndexLine& l) { return l.text.isEmpty() && l.at >= 0; });
    const std::optional<QByteArray> written = takesFromFile ? readIndexLinesFile(cache) : std::nullopt;
    std::vector<QByteArrayView> views(cache.lines.size());
    for (std::size_t i = 0; i < cache.lines.size(); ++i) {
        IndexLine& line = cache.lines[i];
        if (line.text.isEmpty()) {
            if (written && line.at >= 0 && line.at + line.size <= written->size()) {
                views[i] = QByteArrayView(written->constData() + line.at, line.size);
                continue;
            }
            line = IndexLine{indexLineText(cache.entries[i].toJson())};
        }
        views[i] = line.text;
    }
    StagedIndex staged;
    staged.revision = cache.revision;
    const QByteArray bytes = indexDocument().assemble(views, &staged.offsets);
    // Every change that writes the index has the root folder already.
    staged.file = m_files->stage(m_rootURL + u'/' + indexFileName, bytes);
    return staged;
}

ConversationWorkSessionStorage::StagedIndex ConversationWorkSessionStorage::stageIndexEntry(const ConversationSessionIndexEntry& entry) {
    return stageIndexEntry(indexForChange(), entry);
}

ConversationWorkSessionStorage::StagedIndex ConversationWorkSessionStorage::stageIndexEntry(IndexCache& cache,
                                                                                           const ConversationSessionIndexEntry& entry) {
    cache.identity.reset();
    cache.lines.resize(cache.entries.size());
    if (const std::optional<std::size_t> same = cache.entries.indexOf(entry.sessionID)) {
        cache.lines.erase(cache.lines.begin() + static_cast<std::ptrdiff_t>(*same));
        cache.entries.erase(*same);
    }
    // In its place in the sorted list, so the rest need no sorting again.
    const std::size_t at = cache.entries.insertionPointInLibraryOrder(entry);
    cache.lines.insert(cache.lines.begin() + static_cast<std::ptrdiff_t>(at), IndexLine{indexLineText(entry.toJson())});
    cache.entries.insert(at, entry);
    ++cache.revision;
    return stageCachedIndex();
}

ConversationWorkSessionStorage::StagedIndex ConversationWorkSessionStorage::stageIndexRemoval(const QUuid& sessionID) {
    IndexCache& cache = indexForChange();
    cache.identity.reset();
    for (std::size_t i = cache.entries.size(); i-- > 0;) {
        if (cache.entries.sessionID(i) != sessionID) continue;
        cache.entries.erase(i);
        cache.lines.erase(cache.lines.begin() + static_cast<std::ptrdiff_t>(i));
        ++cache.revision;
    }
    return stageCachedIndex();
}

void ConversationWorkSessionStorage::placeIndex(StagedIndex& index) {
    m_files->place(index.file);
    IndexCache& cache = *m_indexCache;
    cache.identity = index.file.identity();
    // The file now holds every line the cache had when it was staged: their texts need not stay.
    if (index.revision != cache.revision || index.offsets.size() != cache.lines.size()) return;
    for (std::size_t i = 0; i < cache.lines.size(); ++i) {
        IndexLine& line = cache.lines[i];
        const qsizetype size = line.text.isEmpty() ? line.size : line.text.size();
        line = IndexLine{{}, index.offsets[i], size};
    }
    cache.linesFile = index.file.identity();
}

void ConversationWorkSessionStorage::writeStagedIndex(StagedIndex index, IndexDurability durability) {
    if (durability == IndexDurability::whileMarked && m_indexMarker->held) {
        placeIndex(index);
        m_indexMarker->unflushedIndex = std::move(index.file);
        return;
    }
    m_files->flush({&index.file}, {});
    placeIndex(index);
    m_files->flush({}, {m_rootURL});
    m_indexMarker->unflushedIndex.reset();
}

void ConversationWorkSessionStorage::writeIndex(std::vector<ConversationSessionIndexEntry> entries) {
    requireWritable();
    sort(entries);
    m_indexCache = IndexCache{};
    m_indexCache->entries = ConversationSessionList(entries);
    m_indexCache->lines.resize(entries.size());
    writeStagedIndex(stageCachedIndex(), IndexDurability::now);
}

void ConversationWorkSessionStorage::upsertIndexEntry(const ConversationSessionIndexEntry& entry) { writeStagedIndex(stageIndexEntry(entry)); }

} // namespace ombrelo
