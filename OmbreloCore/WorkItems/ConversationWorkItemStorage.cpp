/*
 * Keeps each session's work items and outcome reviews as JSON documents and derives index rows
 * from them, held at two levels: a shard file beside each document and a list in a cache obtained
 * for the root path. ItemSide and ReviewSide supply what differs, and StorageSideOps<Side> holds
 * the common steps. A save writes the document, then the cached rows, then the shard; a list is
 * answered from the cache, else from matching shards, else from the documents. The root lock
 * orders the writes and the cache lock guards the lists; where both are held, the root lock is
 * taken first. Revision counters tell a running build that the lists changed meanwhile.
 */
#include "OmbreloCore/WorkItems/ConversationWorkItemStorage.h"

#include "OmbreloCore/Foundation/DataRootLock.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Outcomes/OutcomeReviewValidationError.h"
#include "OmbreloCore/WorkItems/WorkItemIndexRules.h"
#include "OmbreloCore/WorkItems/WorkItemIndexShard.h"
#include "OmbreloCore/WorkItems/WorkItemStorageError.h"
#include "OmbreloCore/WorkItems/WorkItemValidationError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <type_traits>

namespace ombrelo {

const QString ConversationWorkItemStorage::workItemsFileName = QStringLiteral("work-items.json");
const QString ConversationWorkItemStorage::reviewsFileName = QStringLiteral("outcome-reviews.json");
const QString ConversationWorkItemStorage::metadataFileName = QStringLiteral("metadata.json");
// Lies directly in the root and maps sessions to profiles, while the three names above are looked
// for inside a session's folder.
const QString ConversationWorkItemStorage::sessionIndexFileName = QStringLiteral("index.json");

namespace Rules = WorkItemIndexRules;

namespace {

constexpr qsizetype kMaximumDocumentBytes = Json::kDefaultMaxBytes;

// Stops at the first repeated id: a, b, a answers false at the third value. An empty list is
// distinct.
template <typename T, typename Id>
bool distinct(const std::vector<T>& values, Id idOf) {
    QSet<QUuid> seen;
    seen.reserve(static_cast<qsizetype>(values.size()));
    for (const auto& v : values) {
        const QUuid id = idOf(v);
        if (seen.contains(id)) return false;
        seen.insert(id);
    }
    return true;
}

QString folderOf(const QString& path) { return QFileInfo(path).path(); }

// The session record beside a source document; FileError ENOENT when there is none.
ConversationSessionRecord readRecord(const QString& metadataPath) {
    const auto contents = AtomicFile::readRegularIfExists(metadataPath, kMaximumDocumentBytes);
    // A missing record is thrown like an unreadable one, so callers have one failure path:
    // loadValidShard treats it as a miss, and build skips the session.
    if (!contents) throw FileError(QStringLiteral("read"), metadataPath, ENOENT);
    return ConversationSessionRecord::fromJson(Json::parseObject(contents->bytes));
}

// A record the index may take its context from: a known schema, a valid configuration, and the
// session of the folder it lies in (a record naming another session is never the folder's own).
bool isUsableRecord(const ConversationSessionRecord& record, const QString& metadataPath) {
    if (!Rules::sourceBelongsToSession(metadataPath, record.profileID, record.id)) return false;
    if (record.schemaVersion < 1 || record.schemaVersion > ConversationSessionRecord::currentSchemaVersion) return false;
    try {
        // A failed validation throws, which is turned into a plain false here. A record without a
        // resolved configuration passes.
        if (record.resolvedConfiguration) record.resolvedConfiguration->validate();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// The visible subfolders of an open folder, by name; `folder` is closed.
std::vector<QByteArray> visibleSubfolders(int folder) {
    std::vector<QByteArray> names;
    // fdopendir takes over the descriptor only when it succeeds; closedir then closes it. On
    // failure it is still ours and has to be closed by hand.
    DIR* dir = ::fdopendir(folder);
    if (!dir) {
        ::close(folder);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        struct stat status {};
        // Some file systems report DT_UNKNOWN, and only then is a stat spent on the entry. Links
        // are not followed there, so a link to a folder is left out on either path.
        const bool isFolder = entry->d_type == DT_DIR ||
                              (entry->d_type == DT_UNKNOWN && ::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                               S_ISDIR(status.st_mode));
        if (isFolder) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

// Every session folder's document `fileName` ("<root>/<profile id>/<session id>/<fileName>"),
// skipping hidden folders, in path order. Sessions lie at that depth only: walking every file of
// every session folder cost the start as much as reading the shards did.
QStringList sessionDocuments(const QString& root, const QString& fileName) {
    QStringList out;
    const QByteArray name = QFile::encodeName(fileName);
    const int rootFolder = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A root that cannot be opened gives an empty list, not an error.
    if (rootFolder < 0) return out;
    // visibleSubfolders closes the descriptor it is given, so it gets a duplicate; rootFolder
    // stays open as the base for the openat calls below. The same holds for profileWalk.
    const int rootWalk = ::dup(rootFolder);
    for (const QByteArray& profile : visibleSubfolders(rootWalk)) {
        // A profile folder that vanished since the listing, or was replaced by a link, fails to
        // open and is passed over.
        const int profileFolder = ::openat(rootFolder, profile.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (profileFolder < 0) continue;
        const int profileWalk = ::dup(profileFolder);
        for (const QByteArray& session : visibleSubfolders(profileWalk)) {
            // The path is relative to the open profile folder, so one fstatat tests the document
            // without opening the session folder.
            const QByteArray relative = session + '/' + name;
            struct stat status {};
            if (::fstatat(profileFolder, relative.constData(), &status, 0) == 0 && S_ISREG(status.st_mode))
                out.append(root + u'/' + QFile::decodeName(profile) + u'/' + QFile::decodeName(relative));
        }
        ::close(profileFolder);
    }
    ::close(rootFolder);
    // readdir promises no order. The sorted order also decides in build which of two sessions with
    // clashing review ids is kept.
    out.sort();
    return out;
}

// Logs only the name of the session's folder, taken from the document's path, not the whole path.
void logSkippedSession(const char* index, const QString& sourcePath, const QString& reason) {
    Log::warning(QStringLiteral("work_item_index_session_skipped"),
                 {{QStringLiteral("index"), index}, {QStringLiteral("session"), QFileInfo(folderOf(sourcePath)).fileName()},
                  {QStringLiteral("reason"), reason}});
}

} // namespace

// What differs between the work-item side and the review side of the store.
struct ConversationWorkItemStorage::ItemSide {
    using Record = WorkItem;
    using Row = WorkItemIndexEntry;
    static constexpr const char* indexName = "work_items";
    static const QString& sourceFileName() { return workItemsFileName; }
    static QString documentKey() { return QStringLiteral("items"); }
    static Record decode(const QJsonValue& v, const QString& path) { return WorkItem::fromJson(v, path); }
    static void validateDecoded(const Record&) {} // reading an item validates it
    static void validate(const Record& r) { r.validate(); }
    static QJsonValue encode(const Record& r) { return r.toJson(); }
    static std::vector<Record> sorted(std::vector<Record> records) { return Rules::sortedItems(std::move(records)); }
    // Gives one row for each item, closed ones included; the open ones are counted from the rows
    // later.
    static std::vector<Row> rowsOf(const std::vector<Record>& records, const ConversationSessionRecord& session) {
        std::vector<Row> rows;
        rows.reserve(records.size());
        for (const auto& r : records) rows.emplace_back(r, session);
        return rows;
    }
    // Tests the rows of a single session: no work item twice, and each row valid and naming this
    // session and profile. No rows at all pass, so a session with an empty document can still have
    // a shard.
    static bool rowsBelong(const std::vector<Row>& rows, const QUuid& sessionID, const QUuid& profileID) {
        return distinct(rows, [](const Row& r) { return r.workItemID; }) && std::all_of(rows.begin(), rows.end(), [&](const Row& r) {
                   return r.sessionID == sessionID && r.profileID == profileID && Rules::isValidIndexEntry(r);
               });
    }
    static std::vector<Row> sortedRows(std::vector<Row> rows) { return Rules::sortedIndex(std::move(rows)); }
    static std::optional<std::vector<Row>>& cached(WorkItemProjectionCache& c) { return c.index; }
    static quint64& revision(WorkItemProjectionCache& c) { return c.indexRevision; }
};

// The review counterpart of ItemSide, with the same static members, since StorageSideOps calls
// them by name. Here records are validated in a separate step after decoding, and the rows come
// from pendingEntries over the whole list instead of one for each record.
struct ConversationWorkItemStorage::ReviewSide {
    using Record = OutcomeReviewRecord;
    using Row = PendingOutcomeReviewIndexEntry;
    static constexpr const char* indexName = "pending_reviews";
    static const QString& sourceFileName() { return reviewsFileName; }
    static QString documentKey() { return QStringLiteral("reviews"); }
    static Record decode(const QJsonValue& v, const QString& path) { return OutcomeReviewRecord::fromJson(v, path); }
    static void validateDecoded(const Record& r) { r.validate(); }
    static void validate(const Record& r) { r.validate(); }
    static QJsonValue encode(const Record& r) { return r.toJson(); }
    static std::vector<Record> sorted(std::vector<Record> records) { return Rules::sortedReviews(std::move(records)); }
    static std::vector<Row> rowsOf(const std::vector<Record>& records, const ConversationSessionRecord& session) {
        return Rules::pendingEntries(records, session);
    }
    // The rules for the rows as a set are checked by isValidPendingReviewIndex, the same test
    // build applies again before admitting a session.
    static bool rowsBelong(const std::vector<Row>& rows, const QUuid& sessionID, const QUuid& profileID) {
        return Rules::isValidPendingReviewIndex(rows) &&
               std::all_of(rows.begin(), rows.end(), [&](const Row& r) { return r.sessionID == sessionID && r.profileID == profileID; });
    }
    static std::vector<Row> sortedRows(std::vector<Row> rows) { return Rules::sortedPendingReviews(std::move(rows)); }
    static std::optional<std::vector<Row>>& cached(WorkItemProjectionCache& c) { return c.pendingReviews; }
    static quint64& revision(WorkItemProjectionCache& c) { return c.pendingReviewRevision; }
};

// The steps both sides share: documents, shards, one session's rows, the walk and the cached builds.
template <typename Side>
struct StorageSideOps {
    using Record = typename Side::Record;
    using Row = typename Side::Row;
    using Store = ConversationWorkItemStorage;
    // Chooses code at compile time: open counts, remembered profile ids and the final duplicate
    // check belong to items, the check across sessions to reviews.
    static constexpr bool isItems = std::is_same_v<Side, Store::ItemSide>;

    // The identity comes from the same read as the records and travels with them, so that a shard
    // can be signed with the file its rows really came from.
    struct Document {
        std::vector<Record> records;
        FileIdentity identity;
    };

    // Reads, checks the schema, validates and checks every record's session, in that order.
    static std::optional<Document> read(const QString& path, const QUuid& sessionID) {
        const auto contents = AtomicFile::readRegularIfExists(path, kMaximumDocumentBytes);
        // A missing document is no error at this level: load makes an empty list of it, while
        // loadOrRebuild throws ENOENT.
        if (!contents) return std::nullopt;
        const JsonReader r(Json::parseObject(contents->bytes, kMaximumDocumentBytes));
        const qint64 schema = r.integer(QStringLiteral("schema_version"));
        Document document{r.list(Side::documentKey(), Side::decode), contents->identity};
        // Versions 1 and 2 share one decoding; any other number, such as 0 or 3, refuses the
        // document.
        if (schema != 1 && schema != 2) throw WorkItemStorageError::unsupportedSchema(schema);
        for (const auto& record : document.records) Side::validateDecoded(record);
        // A single record of another session refuses the whole document, so no partial list is
        // handed on.
        for (const auto& record : document.records)
            if (record.sessionID != sessionID) throw WorkItemStorageError::invalidRelationship();
        return document;
    }

    // Takes no root lock itself; update calls it with the lock already held.
    static std::vector<Record> load(Store& store, const QUuid& profileID, const QUuid& sessionID) {
        auto document = read(store.sessionFolder(profileID, sessionID) + u'/' + Side::sourceFileName(), sessionID);
        if (!document) return {};
        return Side::sorted(std::move(document->records));
    }

    static void save(Store& store, const std::vector<Record>& records, const ConversationSessionRecord& session) {
        // Every check comes before the first write, so a refused save leaves document, cache and
        // shard as they were.
        for (const auto& record : records) Side::validate(record);
        for (const auto& record : records)
            if (record.sessionID != session.id) throw WorkItemStorageError::invalidRelationship();
        if (!distinct(records, [](const Record& r) { return r.id; })) throw WorkItemStorageError::invalidRelationship();
        // Sorted before encoding, so the order in the file does not depend on the caller's.
        const std::vector<Record> sorted = Side::sorted(records);
        QJsonArray array;
        for (const auto& record : sorted) array.append(Side::encode(record));
        const QJsonObject document{{QStringLiteral("schema_version"), Store::currentDocumentSchemaVersion}, {Side::documentKey(), array}};

        // Writes of one folder go one at a time, so the cache ends with the rows of the file that stays.
        std::lock_guard guard(store.rootLock());
        // If this throws, neither cache nor shard has been touched. The returned identity is that
        // of the file just written and signs the shard below.
        const FileIdentity written = AtomicFile::writeJson(store.sessionFolder(session.profileID, session.id) + u'/' + Side::sourceFileName(), document);
        std::vector<Row> rows = Side::rowsOf(sorted, session);
        store.m_knownProfileIDsBySession.insert(session.id, session.profileID);
        // The cache is brought up to date before the shard is tried, so a shard that cannot be
        // written does not leave the cached list behind the document. The rows are copied here
        // because writeShard still needs them.
        replaceCached(store, rows, session.id);
        try {
            writeShard(store, std::move(rows), session, written);
        } catch (const std::exception&) {
            // The old shard, if any, no longer matches the document: the next load rebuilds this session.
        }
    }

    // Loads, changes and saves under one hold of the root lock, so no other save under that lock
    // can fall between the read and the write and be lost. save takes the lock again on the same
    // thread, so it has to be a re-entrant one. The callback runs with the lock held and keeps
    // other writers waiting; if it throws, nothing is written.
    static std::vector<Record> update(Store& store, const ConversationSessionRecord& session,
                                      const std::function<std::vector<Record>(std::vector<Record>)>& change) {
        std::lock_guard guard(store.rootLock());
        std::vector<Record> changed = change(load(store, session.profileID, session.id));
        save(store, changed, session);
        return Side::sorted(std::move(changed));
    }

    static void replaceCached(Store& store, std::vector<Row> rows, const QUuid& sessionID) {
        WorkItemProjectionCache& cache = store.projectionCache();
        std::lock_guard guard(cache.lock);
        // Raised even when no list is cached: a build may be running right now from the older
        // document, and the changed number makes it start again instead of storing stale rows.
        ++Side::revision(cache);
        auto& list = Side::cached(cache);
        // Without a cached list there is nothing to patch; the next load builds it from the files.
        if (!list) return;
        if constexpr (isItems) {
            // Counts only this session's rows, and must do so before they are moved away below.
            // Three rows of which two are open store 2; a session with no open row stores 0.
            if (cache.openItemCounts) cache.openItemCounts->insert(sessionID, Rules::openItemCounts(rows).value(sessionID, 0));
        }
        Rules::replaceSessionRows(*list, sessionID, std::move(rows));
    }

    // The shard carries the identity of the document its rows came from, never one taken later.
    static void writeShard(Store& store, std::vector<Row> rows, const ConversationSessionRecord& session, const FileIdentity& source) {
        // The same test loadValidShard makes on reading, so rows that would be refused later are
        // not written at all. Both callers hold the root lock here.
        if (!Side::rowsBelong(rows, session.id, session.profileID)) throw WorkItemStorageError::invalidRelationship();
        IndexShardDocument<Row> shard;
        shard.sessionID = session.id;
        shard.profileID = session.profileID;
        // Two signatures are kept because the rows depend on two files: the source document and
        // the session record that gives them their context. A change of either makes the shard a
        // miss.
        shard.sourceSignature = SourceFileSignature::of(source);
        shard.contextSignature = SessionContextSignature::of(session);
        shard.rows = Side::sortedRows(std::move(rows));
        AtomicFile::writeJson(store.sessionFolder(session.profileID, session.id) + u'/' + IndexShardDocument<Row>::fileName(), shard.toJson());
    }

    // After a rebuild: written only while the document read is still the one in place (a save holding
    // the folder's lock may have replaced it), and only beside it. A failure is a later cache miss.
    static void writeShardIfCurrent(Store& store, const std::vector<Row>& rows, const ConversationSessionRecord& session,
                                    const QString& sourcePath, const FileIdentity& source) {
        try {
            // The shard's path is built from the record's ids, so they must lead back to the
            // folder the document was read from. Both sides are cleaned to compare the paths and
            // not their spelling.
            if (QDir::cleanPath(folderOf(sourcePath)) != QDir::cleanPath(store.sessionFolder(session.profileID, session.id))) return;
            std::lock_guard guard(store.rootLock());
            // Compared under the lock, so no save can slip in before the write. If the rows came
            // from document A and a save has since put B in place, the identities differ and the
            // shard written by that save stays.
            if (AtomicFile::identityOf(sourcePath) != source) return;
            writeShard(store, rows, session, source);
        } catch (const std::exception&) {
        }
    }

    // The rows of a shard that still matches its source document, its session record and its folder.
    static std::optional<std::vector<Row>> loadValidShard(const QString& sourcePath, const QString& metadataPath) {
        try {
            const auto contents =
                AtomicFile::readRegularIfExists(folderOf(sourcePath) + u'/' + IndexShardDocument<Row>::fileName(), kMaximumDocumentBytes);
            if (!contents) return std::nullopt;
            auto shard = IndexShardDocument<Row>::fromJson(Json::parseObject(contents->bytes, kMaximumDocumentBytes));
            if (shard.schemaVersion != 1 && shard.schemaVersion != 2) return std::nullopt;
            // Only the document's identity is looked up, not its contents; that is what makes a
            // matching shard cheaper than a rebuild.
            if (SourceFileSignature::of(AtomicFile::identityOf(sourcePath)) != shard.sourceSignature) return std::nullopt;
            // With no metadata file beside it the context cannot be compared, and the shard is
            // judged by the remaining checks alone.
            if (QFileInfo::exists(metadataPath)) {
                const ConversationSessionRecord record = readRecord(metadataPath);
                if (!isUsableRecord(record, metadataPath) || SessionContextSignature::of(record) != shard.contextSignature) return std::nullopt;
            }
            // A shard copied into another session's folder names ids that do not fit the path and
            // is refused.
            if (!Rules::sourceBelongsToSession(sourcePath, shard.profileID, shard.sessionID)) return std::nullopt;
            if (!Side::rowsBelong(shard.rows, shard.sessionID, shard.profileID)) return std::nullopt;
            // The rows are a member of a local object, which a plain return would copy; hence the
            // move.
            return std::move(shard.rows);
        } catch (const std::exception&) {
            // An unreadable or damaged shard counts as a miss and sends loadOrRebuild to the
            // documents; the error does not reach the caller.
            return std::nullopt;
        }
    }

    // One session's rows: from a valid shard when preferred, else from its documents (then the shard is rewritten).
    static std::vector<Row> loadOrRebuild(Store& store, const QString& sourcePath, const QString& metadataPath, bool preferValidShard) {
        if (preferValidShard)
            if (auto rows = loadValidShard(sourcePath, metadataPath)) return std::move(*rows);
        // The record is needed before the document: it supplies the session id the records are
        // checked against and the context for the rows.
        const ConversationSessionRecord session = readRecord(metadataPath);
        if (!isUsableRecord(session, metadataPath)) throw WorkItemStorageError::invalidRelationship();
        std::optional<Document> document;
        try {
            document = read(sourcePath, session.id);
        } catch (const WorkItemValidationError&) {
            // Validation errors of either side become the storage's own error, so callers need not
            // know both types.
            throw WorkItemStorageError::invalidRelationship();
        } catch (const OutcomeReviewValidationError&) {
            throw WorkItemStorageError::invalidRelationship();
        }
        // The document was found earlier by the walk or an existence test; if it has gone since,
        // that is reported as a missing file and not as an empty session.
        if (!document) throw FileError(QStringLiteral("read"), sourcePath, ENOENT);
        if (!distinct(document->records, [](const Record& r) { return r.id; })) throw WorkItemStorageError::invalidRelationship();
        std::vector<Row> rows = Side::rowsOf(document->records, session);
        // The rows are returned whether or not the shard could be written; without it the next
        // build only has more to read.
        writeShardIfCurrent(store, rows, session, sourcePath, document->identity);
        return rows;
    }

    static QStringList sources(const Store& store) { return sessionDocuments(store.rootPath(), Side::sourceFileName()); }

    // Every session's rows; a session that cannot be read is left out.
    static std::vector<Row> build(Store& store, bool preferValidShards) {
        std::vector<Row> all;
        if (!QFileInfo::exists(store.rootPath())) return all;
        // Ids admitted so far, over all sessions, to find clashes that the check of one session's
        // rows cannot see.
        QSet<QUuid> reviewIDs;
        QSet<std::pair<QUuid, QUuid>> outcomes;
        for (const QString& source : sources(store)) {
            std::vector<Row> rows;
            try {
                rows = loadOrRebuild(store, source, folderOf(source) + u'/' + Store::metadataFileName, preferValidShards);
            } catch (const std::exception& e) {
                logSkippedSession(Side::indexName, source, describeError(e));
                continue;
            }
            if constexpr (!isItems) {
                // One session whose rows break the list's rules is left out; the others still show.
                bool admitted = Rules::isValidPendingReviewIndex(rows);
                // If sessions S1 and S2 both hold review R, the first in path order keeps its rows
                // and all rows of the second are left out.
                for (std::size_t i = 0; admitted && i < rows.size(); ++i)
                    admitted = !reviewIDs.contains(rows[i].reviewID) && !outcomes.contains({rows[i].sessionID, rows[i].outcomeID});
                if (!admitted) {
                    logSkippedSession(Side::indexName, source, WorkItemStorageError::invalidRelationship().message());
                    continue;
                }
                // Ids are recorded only after the whole session is admitted, so a refused one does
                // not block the ids of those after it.
                for (const auto& row : rows) {
                    reviewIDs.insert(row.reviewID);
                    outcomes.insert({row.sessionID, row.outcomeID});
                }
            }
            std::move(rows.begin(), rows.end(), std::back_inserter(all));
        }
        if constexpr (isItems) {
            // Unlike reviews, a work item id found in two sessions fails the whole list, and the
            // exception reaches the caller of loadIndex or rebuildIndex.
            if (!distinct(all, [](const Row& r) { return r.workItemID; })) throw WorkItemStorageError::invalidRelationship();
        }
        return Side::sortedRows(std::move(all));
    }

    // The cached list, or a build stored only if no change happened while it ran (else built again).
    // A rebuild ignores shards and replaces what is cached.
    static std::vector<Row> cachedOrBuilt(Store& store, bool rebuild) {
        WorkItemProjectionCache& cache = store.projectionCache();
        std::vector<Row> result;
        for (;;) {
            quint64 seen = 0;
            {
                std::lock_guard guard(cache.lock);
                if (!rebuild && Side::cached(cache)) {
                    result = *Side::cached(cache);
                    break;
                }
                // Noted under the lock before any file is read, so every later change to the list
                // shows as a different number.
                seen = Side::revision(cache);
            }
            // Runs without the cache lock: reading the sessions can take long, and saves and
            // cached answers go on meanwhile.
            std::vector<Row> rows = build(store, !rebuild);
            std::lock_guard guard(cache.lock);
            // With 4 noted at the start and a save or removal raising it to 5, these rows may be
            // outdated; they are dropped and the loop builds again.
            if (Side::revision(cache) != seen) continue;
            // Counts and list are replaced under one hold of the lock, so a reader finds the
            // counts of the very list that is cached.
            if constexpr (isItems) cache.openItemCounts = Rules::openItemCounts(rows);
            Side::cached(cache) = rows;
            result = std::move(rows);
            break;
        }
        if constexpr (isItems) store.rememberProfileIDs(result);
        return result;
    }
};

// The path is cleaned first, so "/data/x/" and "/data/x" ask for the cache and the lock with the
// same string. Members are initialised in declaration order, so m_rootPath has to stay declared
// before the other two.
ConversationWorkItemStorage::ConversationWorkItemStorage(QString rootPath)
    : m_rootPath(QDir::cleanPath(std::move(rootPath))), m_cache(WorkItemProjectionCachePool::shared().cache(m_rootPath)),
      m_rootLock(DataRootLock::forRoot(m_rootPath)) {}

// This two-level layout is the one sessionDocuments walks, so both have to change together.
QString ConversationWorkItemStorage::sessionFolder(const QUuid& profileID, const QUuid& sessionID) const {
    return m_rootPath + u'/' + Json::uuidPathString(profileID) + u'/' + Json::uuidPathString(sessionID);
}

std::vector<WorkItem> ConversationWorkItemStorage::loadWorkItems(const QUuid& profileID, const QUuid& sessionID) {
    return StorageSideOps<ItemSide>::load(*this, profileID, sessionID);
}

std::vector<OutcomeReviewRecord> ConversationWorkItemStorage::loadReviews(const QUuid& profileID, const QUuid& sessionID) {
    return StorageSideOps<ReviewSide>::load(*this, profileID, sessionID);
}

void ConversationWorkItemStorage::saveWorkItems(const std::vector<WorkItem>& items, const ConversationSessionRecord& record) {
    StorageSideOps<ItemSide>::save(*this, items, record);
}

void ConversationWorkItemStorage::saveReviews(const std::vector<OutcomeReviewRecord>& reviews, const ConversationSessionRecord& record) {
    StorageSideOps<ReviewSide>::save(*this, reviews, record);
}

std::vector<WorkItem> ConversationWorkItemStorage::updateWorkItems(const ConversationSessionRecord& record,
                                                                   const std::function<std::vector<WorkItem>(std::vector<WorkItem>)>& change) {
    return StorageSideOps<ItemSide>::update(*this, record, change);
}

std::vector<OutcomeReviewRecord> ConversationWorkItemStorage::updateReviews(
    const ConversationSessionRecord& record, const std::function<std::vector<OutcomeReviewRecord>(std::vector<OutcomeReviewRecord>)>& change) {
    return StorageSideOps<ReviewSide>::update(*this, record, change);
}

qint64 ConversationWorkItemStorage::openItemCountInFolder(const QUuid& profileID, const QUuid& sessionID) {
    const QString folder = sessionFolder(profileID, sessionID);
    const QString source = folder + u'/' + workItemsFileName;
    // A session without a work-items document has no open items; without this test loadOrRebuild
    // would throw ENOENT.
    if (!QFileInfo::exists(source)) return 0;
    // Reads one session and leaves the cached list alone. Errors go to the caller here, whereas
    // build would skip the session.
    const auto rows = StorageSideOps<ItemSide>::loadOrRebuild(*this, source, folder + u'/' + metadataFileName, true);
    return std::count_if(rows.begin(), rows.end(), [](const WorkItemIndexEntry& row) { return row.isOpen(); });
}

qint64 ConversationWorkItemStorage::openItemCount(const QUuid& sessionID, const QUuid& profileID) {
    {
        std::lock_guard guard(m_cache->lock);
        // Once counts are cached they are the whole answer: a session absent from them counts as
        // 0, also when the build left it out as unreadable.
        if (m_cache->openItemCounts) return m_cache->openItemCounts->value(sessionID, 0);
    }
    return openItemCountInFolder(profileID, sessionID);
}

// Goes from the cheapest source to the dearest: cached counts, then the one folder if the profile
// is known, then the full index, which also fills the cache for later calls.
qint64 ConversationWorkItemStorage::openItemCount(const QUuid& sessionID) {
    {
        std::lock_guard guard(m_cache->lock);
        if (m_cache->openItemCounts) return m_cache->openItemCounts->value(sessionID, 0);
    }
    if (const auto profile = profileIDForSession(sessionID)) return openItemCountInFolder(*profile, sessionID);
    const auto rows = loadIndex();
    return std::count_if(rows.begin(), rows.end(), [&](const WorkItemIndexEntry& row) { return row.sessionID == sessionID && row.isOpen(); });
}

QHash<QUuid, qint64> ConversationWorkItemStorage::openItemCountsBySession() {
    {
        std::lock_guard guard(m_cache->lock);
        if (m_cache->openItemCounts) return *m_cache->openItemCounts;
    }
    // The lock is released before this call, since loading takes it again, and the counts are then
    // read from the cache the load has filled.
    loadIndex();
    std::lock_guard guard(m_cache->lock);
    return m_cache->openItemCounts.value_or(QHash<QUuid, qint64>());
}

// Forgets the session in memory only; no file is deleted here. If its folder is still there, a
// later rebuild lists the session again.
void ConversationWorkItemStorage::removeSession(const QUuid& sessionID) {
    const auto ofSession = [&sessionID](const auto& row) { return row.sessionID == sessionID; };
    {
        std::lock_guard guard(m_cache->lock);
        // Raised also when nothing is cached, so that a build that has already read this session
        // does not bring its rows back.
        ++m_cache->indexRevision;
        if (m_cache->index) std::erase_if(*m_cache->index, ofSession);
        if (m_cache->openItemCounts) m_cache->openItemCounts->remove(sessionID);
    }
    {
        std::lock_guard guard(m_cache->lock);
        ++m_cache->pendingReviewRevision;
        if (m_cache->pendingReviews) std::erase_if(*m_cache->pendingReviews, ofSession);
    }
    m_knownProfileIDsBySession.remove(sessionID);
}

std::vector<WorkItemIndexEntry> ConversationWorkItemStorage::loadIndex() { return StorageSideOps<ItemSide>::cachedOrBuilt(*this, false); }

std::vector<PendingOutcomeReviewIndexEntry> ConversationWorkItemStorage::loadPendingReviewIndex() {
    return StorageSideOps<ReviewSide>::cachedOrBuilt(*this, false);
}

// Reads the documents of every session even where shards match, and tries to rewrite those shards
// on the way.
std::vector<WorkItemIndexEntry> ConversationWorkItemStorage::rebuildIndex() { return StorageSideOps<ItemSide>::cachedOrBuilt(*this, true); }

std::vector<PendingOutcomeReviewIndexEntry> ConversationWorkItemStorage::rebuildPendingReviewIndex() {
    return StorageSideOps<ReviewSide>::cachedOrBuilt(*this, true);
}

// Looks in the ids learned from saves and loaded lists first, then reads the session index at most
// once for this object. No answer is not a failure: openItemCount falls back to the full index.
std::optional<QUuid> ConversationWorkItemStorage::profileIDForSession(const QUuid& sessionID) {
    if (auto it = m_knownProfileIDsBySession.constFind(sessionID); it != m_knownProfileIDsBySession.constEnd()) return it.value();
    if (m_didLoadSessionLocatorIndex) return std::nullopt;
    m_didLoadSessionLocatorIndex = true; // a failed read is not tried again
    try {
        const auto contents = AtomicFile::readRegularIfExists(m_rootPath + u'/' + sessionIndexFileName, kMaximumDocumentBytes);
        if (!contents) return std::nullopt;
        const JsonReader index(Json::parseObject(contents->bytes, kMaximumDocumentBytes));
        const auto locators = index.list(QStringLiteral("sessions"), [](const QJsonValue& v, const QString& path) {
            const JsonReader r(v, path);
            return std::pair{r.uuid(QStringLiteral("session_id")), r.uuid(QStringLiteral("profile_id"))};
        });
        // Entered only after the whole list has been decoded, so an exception halfway through adds
        // none of its entries.
        for (const auto& [session, profile] : locators) m_knownProfileIDsBySession.insert(session, profile);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (auto it = m_knownProfileIDsBySession.constFind(sessionID); it != m_knownProfileIDsBySession.constEnd()) return it.value();
    return std::nullopt;
}

// Sessions without any work item have no row and so are not learned here; a repeated session
// simply overwrites its entry.
void ConversationWorkItemStorage::rememberProfileIDs(const std::vector<WorkItemIndexEntry>& rows) {
    for (const auto& row : rows) m_knownProfileIDsBySession.insert(row.sessionID, row.profileID);
}

} // namespace ombrelo
