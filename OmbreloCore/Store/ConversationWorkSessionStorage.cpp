/*
 * Keeps each work session as a folder of documents under a root directory, with one index over all
 * of them that can be rebuilt from those folders. Session reads and changes hold the root's
 * recursive lock, since they call one another. A change that alters the index puts down a pending
 * marker through IndexIntent, places its own files, then the index, and settles the marker; on
 * failure it puts the old state back and settles only if that worked. Work items and reviews live
 * in a separate store, and pending outcome journals are replayed before either is read or saved.
 * Search texts follow the documents, written straight after a change or deferred until later.
 */
#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/DataRootLock.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "OmbreloCore/Foundation/PrettyArrayDocument.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"
#include "OmbreloCore/Outcomes/OutcomePublicationReceiptStorage.h"
#include "OmbreloCore/Store/ConversationWorkSessionStorageInternal.h"
#include "OmbreloCore/Store/SessionSearchTextWatch.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemStorage.h"

#include <QDir>
#include <QHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringBuilder>
#include <cerrno>
#include <stdexcept>

namespace ombrelo {

using namespace sessionstore;

// These names are the layout on disk. A missing list file reads as an empty list, so changing the
// name for markers or artifacts would make saved ones seem to vanish without any error.
const QString ConversationWorkSessionStorage::indexFileName = QStringLiteral("index.json");
const QString ConversationWorkSessionStorage::metadataFileName = QStringLiteral("metadata.json");
const QString ConversationWorkSessionStorage::markersFileName = QStringLiteral("markers.json");
const QString ConversationWorkSessionStorage::artifactsFileName = QStringLiteral("artifacts.json");
const QString ConversationWorkSessionStorage::transcriptFileName = QStringLiteral("transcript.jsonl");
const QString ConversationWorkSessionStorage::journalFolderName = QStringLiteral(".outcome-transactions");
const QString ConversationWorkSessionStorage::migrationFolderName = QStringLiteral("migrations");

namespace {

const QString kMarkersKey = QStringLiteral("markers");
const QString kArtifactsKey = QStringLiteral("artifacts");

// A marks or saved-outputs document: the list, its schema and the session of every element.
template <typename T, typename Decode>
std::vector<T> loadSessionList(WorkSessionFileService& files, const QString& path, const QString& key, Decode decode, const QUuid& sessionID) {
    const auto bytes = readIfPresent(files, path);
    if (!bytes) return {};
    const JsonReader r(Json::parseObject(*bytes));
    std::vector<T> list = r.list(key, decode);
    const qint64 version = r.integer(kSchemaKey);
    if (!isSupportedSchema(version)) throw StorageError::unsupportedSchema(version);
    // One element of another session rejects the whole document, so a file that ended up in the
    // wrong folder is reported instead of being shown in part.
    if (!allBelongTo(list, sessionID)) throw storageError(StorageError::Case::invalidSessionRelationship);
    return list;
}

template <typename T>
QJsonObject sessionListDocument(const QString& key, const std::vector<T>& list) {
    return QJsonObject{{key, encodedList(list)}, {kSchemaKey, ConversationWorkSessionStorage::currentDocumentSchemaVersion}};
}

// ".<session>.tmp-<uuid>" of a create, ".<session>.deleted-<uuid>" of a delete.
const QRegularExpression& abandonedFolderPattern() {
    // Anchored at both ends and limited to lowercase hex, because removeAbandonedFolders deletes
    // whatever matches. The names built in createSessionFolder and deleteSession must keep this
    // shape, or their leftovers would never be swept.
    static const QRegularExpression pattern(QStringLiteral("^\\.[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\.(tmp|deleted)-"
                                                           "[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$"));
    return pattern;
}

} // namespace

// MARK: construction and layout

ConversationWorkSessionStorage::ConversationWorkSessionStorage(QString rootURL, std::shared_ptr<WorkSessionFileService> fileService,
                                                               std::shared_ptr<OutcomePublicationReceiptStorage> publicationReceiptStorage,
                                                               Access access)
    : m_rootURL(QDir::cleanPath(std::move(rootURL))), m_files(fileService ? std::move(fileService) : WorkSessionFileService::standard()),
      m_receipts(std::move(publicationReceiptStorage)), m_workItemStorage(std::make_unique<ConversationWorkItemStorage>(m_rootURL)),
      m_rootLock(DataRootLock::forRoot(m_rootURL)), m_clock(Clock::system()), m_access(access),
      m_indexMarker(DataRootLock::sharedPerPath<IndexMarker>(m_rootURL, [](const QString&) { return std::make_shared<IndexMarker>(); })),
      m_searchWatch(SessionSearchTextWatch::forRoot(m_rootURL)) {}

// Texts that replaceRecord deferred are written here at the latest, since the list of them goes
// with this object. An exception leaving a destructor would end the process, so a failed write is
// swallowed.
ConversationWorkSessionStorage::~ConversationWorkSessionStorage() {
    if (m_access == Access::readWrite) {
        try {
            writeDeferredSearchTexts();
        } catch (const std::exception&) {
            // Left to the start-up check.
        }
    }
    settleIndex();
    keepListingCache();
}

QString ConversationWorkSessionStorage::defaultRootURL() {
    return ConversationTranscriptStorage::applicationSupportDirectory() + QStringLiteral("/work-sessions");
}

// A read-only view gets a lock that owns no mutex, so it never waits for a writer and may read
// between two steps of a change. The mutex is recursive because methods nest: renameSession holds
// it while loadRecord and saveWorkItems take it again, which would deadlock on a plain one. Keep
// the result in a named variable, or it is released at once.
std::unique_lock<std::recursive_mutex> ConversationWorkSessionStorage::lockRoot() const {
    if (m_access == Access::readOnly) return {};
    return std::unique_lock(*m_rootLock);
}

// Throws a logic_error and not a StorageError, since this is a mistake in the calling code. Files
// staged directly through m_files do not pass the check in write(), so a method that changes the
// store calls this before anything else.
void ConversationWorkSessionStorage::requireWritable() const {
    if (m_access == Access::readOnly) throw std::logic_error("a read-only view of the session store cannot write");
}

QDateTime ConversationWorkSessionStorage::now() const { return m_clock->now(); }

// Session folders sit below their profile's folder, so a session id alone does not give a path;
// loadSession asks the index for the profile when it is not told.
QString ConversationWorkSessionStorage::sessionFolder(const QUuid& profileID, const QUuid& sessionID) const {
    // Built at its exact size: one grown by appending carries more than twice its length.
    return m_rootURL % u'/' % lower(profileID) % u'/' % lower(sessionID);
}

// Only builds the path. The file may not exist: a session created with an empty transcript has
// none.
QString ConversationWorkSessionStorage::transcriptFileURL(const QUuid& profileID, const QUuid& sessionID) const {
    return sessionFolder(profileID, sessionID) + u'/' + transcriptFileName;
}

QString ConversationWorkSessionStorage::metadataPath(const QUuid& profileID, const QUuid& sessionID) const {
    return sessionFolder(profileID, sessionID) + u'/' + metadataFileName;
}

QString ConversationWorkSessionStorage::journalFolder() const { return m_rootURL + u'/' + journalFolderName; }

// On disk while the index may lag behind the folders; a load that finds it rebuilds the index. It
// is an entry of the root itself, so the root is flushed whenever the marker is new.
QString ConversationWorkSessionStorage::pendingIndexMarkerPath() const { return m_rootURL + QStringLiteral("/.index-pending"); }

QString ConversationWorkSessionStorage::migrationMarkerURL(const QUuid& profileID) const {
    return m_rootURL + u'/' + migrationFolderName + QStringLiteral("/profile-history-v1-") + lower(profileID) + QStringLiteral(".json");
}

std::shared_ptr<OutcomePublicationReceiptStorage> ConversationWorkSessionStorage::sharedPublicationReceiptStorage(const QString& fileURL) {
    return DataRootLock::sharedPerPath<OutcomePublicationReceiptStorage>(
        fileURL, [](const QString& key) { return std::make_shared<OutcomePublicationReceiptStorage>(key); });
}

// The default receipt store is looked up on first use, so a store that never needs receipts never
// asks for it. This sets m_receipts without locking, so two threads must not be here at once.
OutcomePublicationReceiptStorage& ConversationWorkSessionStorage::receiptStorage() {
    if (!m_receipts) m_receipts = sharedPublicationReceiptStorage(OutcomePublicationReceiptStorage::defaultFileURL());
    return *m_receipts;
}

void ConversationWorkSessionStorage::prepareDirectory(const QString& path) { m_files->createDirectory(path); }

// For a single document that replaces the previous one in one step. Changes that must share a
// flush with the pending marker stage their files instead, and so also have to prepare their
// directories themselves.
void ConversationWorkSessionStorage::write(const QJsonValue& document, const QString& path) {
    requireWritable();
    prepareDirectory(QFileInfo(path).path());
    m_files->writeAtomically(path, Json::pretty(document));
}

// Runs on records just read and on records about to be written, so an unsupported schema version
// neither comes in nor goes out. A record without a resolved configuration passes.
void ConversationWorkSessionStorage::validate(const ConversationSessionRecord& record) const {
    if (!isSupportedSchema(record.schemaVersion)) throw StorageError::unsupportedSchema(record.schemaVersion);
    if (record.resolvedConfiguration) record.resolvedConfiguration->validate();
}

// Takes no lock and does not compare the record with the folder it lies in; loadRecordIn adds that
// comparison.
ConversationSessionRecord ConversationWorkSessionStorage::loadRecord(const QString& metadataURL) {
    const ConversationSessionRecord record = ConversationSessionRecord::fromJson(Json::parseObject(m_files->read(metadataURL)));
    validate(record);
    return record;
}

ConversationSessionRecord ConversationWorkSessionStorage::loadRecord(const QUuid& profileID, const QUuid& sessionID) {
    auto guard = lockRoot();
    return loadRecordIn(profileID, sessionID);
}

// Later paths are built from the ids inside the record, not from the folder it was read from. If
// folder A held a record with id B, a save made with that record would land in B's folder, so the
// mismatch is refused at load.
void ConversationWorkSessionStorage::requireRecordInFolder(const ConversationSessionRecord& record, const QUuid& profileID,
                                                           const QUuid& sessionID) const {
    if (record.id == sessionID && record.profileID == profileID) return;
    Log::warning(QStringLiteral("work_session_folder_mismatch"), {{QStringLiteral("folder"), lower(profileID) + u'/' + lower(sessionID)},
                                                                  {QStringLiteral("session"), lower(record.id)},
                                                                  {QStringLiteral("profile"), lower(record.profileID)}});
    throw storageError(StorageError::Case::invalidSessionRelationship);
}

ConversationSessionRecord ConversationWorkSessionStorage::loadRecordIn(const QUuid& profileID, const QUuid& sessionID) {
    ConversationSessionRecord record = loadRecord(metadataPath(profileID, sessionID));
    requireRecordInFolder(record, profileID, sessionID);
    return record;
}

// Saving a list creates any folder it lacks, so a late save for a deleted session would bring back
// a folder without a record. Asking for the metadata first turns that into sessionNotFound.
void ConversationWorkSessionStorage::requireMetadata(const ConversationSessionRecord& record) {
    if (!m_files->exists(metadataPath(record.profileID, record.id))) throw storageError(StorageError::Case::sessionNotFound);
}

// MARK: per-session reads

std::vector<ConversationSessionMarker> ConversationWorkSessionStorage::loadMarkers(const ConversationSessionRecord& record) {
    auto guard = lockRoot();
    auto markers = loadSessionList<ConversationSessionMarker>(
        *m_files, sessionFolder(record.profileID, record.id) + u'/' + markersFileName, kMarkersKey,
        [](const QJsonValue& v, const QString& p) { return ConversationSessionMarker::fromJson(v, p); }, record.id);
    // The order comes from this sort on every load, so nothing may rely on the order in the file.
    // Artifacts are sorted the other way, newest first.
    sortOldestFirst(markers);
    return markers;
}

std::vector<ConversationSessionArtifact> ConversationWorkSessionStorage::loadArtifacts(const ConversationSessionRecord& record) {
    auto guard = lockRoot();
    auto artifacts = loadSessionList<ConversationSessionArtifact>(
        *m_files, sessionFolder(record.profileID, record.id) + u'/' + artifactsFileName, kArtifactsKey,
        [](const QJsonValue& v, const QString& p) { return ConversationSessionArtifact::fromJson(v, p); }, record.id);
    sortNewestFirst(artifacts);
    return artifacts;
}

ConversationWorkSessionSnapshot ConversationWorkSessionStorage::loadSession(const QUuid& sessionID, const std::optional<QUuid>& profileID) {
    // One lock covers all the reads below, so no writer using the same lock can change the session
    // halfway and the snapshot's parts belong together.
    auto guard = lockRoot();
    QUuid profile;
    if (profileID) {
        profile = *profileID;
    } else {
        // Without a profile the session is found through the index alone; one that the index does
        // not list is reported as not found.
        const auto entries = loadIndex();
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.sessionID == sessionID; });
        if (found == entries.end()) throw storageError(StorageError::Case::sessionNotFound);
        profile = found->profileID;
    }
    ConversationSessionRecord record = loadRecord(profile, sessionID);
    auto transcript = ConversationTranscriptStorage(transcriptFileURL(record.profileID, record.id)).load();
    auto markers = loadMarkers(record);
    auto artifacts = loadArtifacts(record);
    auto workItems = loadWorkItems(record);
    auto reviews = loadOutcomeReviews(record);
    return ConversationWorkSessionSnapshot(std::move(record), std::move(transcript), std::move(markers), std::move(artifacts),
                                           std::move(workItems), std::move(reviews));
}

std::vector<WorkItem> ConversationWorkSessionStorage::loadWorkItems(const ConversationSessionRecord& record) {
    auto guard = lockRoot();
    // An outcome still in its journal may not have reached the work item files yet. Reading them
    // first would return the state from before that outcome.
    recoverPendingOutcomeTransactions(record);
    return m_workItemStorage->loadWorkItems(record.profileID, record.id);
}

std::vector<OutcomeReviewRecord> ConversationWorkSessionStorage::loadOutcomeReviews(const ConversationSessionRecord& record) {
    auto guard = lockRoot();
    recoverPendingOutcomeTransactions(record);
    return m_workItemStorage->loadReviews(record.profileID, record.id);
}

// MARK: per-session writes

void ConversationWorkSessionStorage::saveMarkers(const std::vector<ConversationSessionMarker>& markers, const ConversationSessionRecord& record) {
    requireWritable();
    auto guard = lockRoot();
    // Checked before anything is written: a marker of another session would make the saved file
    // unreadable, because loadSessionList refuses the whole list.
    if (!allBelongTo(markers, record.id)) throw storageError(StorageError::Case::invalidSessionRelationship);
    requireMetadata(record);
    // No IndexIntent is needed here. An index line is built from the record, whether there are
    // completed artifacts and the open item count, so markers cannot make it stale.
    write(sessionListDocument(kMarkersKey, markers), sessionFolder(record.profileID, record.id) + u'/' + markersFileName);
    refreshSearchText(record.profileID, record.id);
}

void ConversationWorkSessionStorage::saveArtifacts(const std::vector<ConversationSessionArtifact>& artifacts,
                                                   const ConversationSessionRecord& record) {
    requireWritable();
    auto guard = lockRoot();
    if (!allBelongTo(artifacts, record.id)) throw storageError(StorageError::Case::invalidSessionRelationship);
    requireMetadata(record);
    // The marker goes down before the artifacts change. If the process dies between the new file
    // and the index line, the next load sees the marker and rebuilds.
    IndexIntent intent(*this);
    try {
        write(sessionListDocument(kArtifactsKey, artifacts), sessionFolder(record.profileID, record.id) + u'/' + artifactsFileName);
    } catch (...) {
        // The failed write left the old list in place, so the index still agrees with the folder
        // and needs no rebuild.
        intent.settle();
        throw;
    }
    // The index line is refreshed as a best effort; if that fails the marker stays and the next load rebuilds.
    try {
        // The record does not carry the open item count, so it is asked for again; using zero here
        // would make the listing lose the session's open items. By now the artifacts are saved, so
        // a failure in this block is logged and the save still counts as done.
        const qint64 count = m_workItemStorage->openItemCount(record.id, record.profileID);
        upsertIndexEntry(record.indexEntry(hasCompletedArtifacts(artifacts), count));
        intent.settle();
    } catch (const std::exception& e) {
        Log::warning(QStringLiteral("work_session_index_refresh_failed"),
                     {{QStringLiteral("session"), lower(record.id)}, {QStringLiteral("error"), describeError(e)}});
    }
    refreshSearchText(record.profileID, record.id);
}

void ConversationWorkSessionStorage::saveWorkItems(const std::vector<WorkItem>& items, const ConversationSessionRecord& record) {
    requireWritable();
    auto guard = lockRoot();
    requireMetadata(record);
    // Replayed before the save and not after: a journal left pending would be applied by a later
    // load, on top of the items saved here.
    recoverPendingOutcomeTransactions(record);
    m_workItemStorage->saveWorkItems(items, record);
}

void ConversationWorkSessionStorage::saveOutcomeReviews(const std::vector<OutcomeReviewRecord>& reviews, const ConversationSessionRecord& record) {
    requireWritable();
    auto guard = lockRoot();
    requireMetadata(record);
    recoverPendingOutcomeTransactions(record);
    m_workItemStorage->saveReviews(reviews, record);
}

void ConversationWorkSessionStorage::createSession(const ConversationSessionRecord& record) {
    requireWritable();
    auto guard = lockRoot();
    validate(record);
    // With three empty lists the new folder holds metadata.json and nothing else.
    createSessionFolder(record, {}, {}, {});
}

// A change's files are flushed together: every new file (with the marker and the folders' entries, when
// new) in one wait; then the change is put in place by a rename and one more wait takes the renamed
// entry. A kill or a power loss before the first wait ends leaves only hidden files; after it, the marker
// is on the device, so whatever part of the change landed, the next load rebuilds the index from the
// folders. The index follows unflushed under that marker (settleIndex).
void ConversationWorkSessionStorage::createSessionFolder(const ConversationSessionRecord& record,
                                                         const std::vector<ConversationTranscriptEntry>& transcript,
                                                         const std::vector<ConversationSessionMarker>& markers,
                                                         const std::vector<ConversationSessionArtifact>& artifacts) {
    const QString folder = sessionFolder(record.profileID, record.id);
    // The rollback below removes this folder by name. Without this check, creating the same
    // session twice would fail and then delete the first one.
    if (m_files->exists(folder)) throw storageError(StorageError::Case::couldNotCreateSession);
    const QString profileFolder = m_rootURL + u'/' + lower(record.profileID);
    // Asked before prepareDirectory makes the folder, as afterwards the answer would be lost. It
    // decides whether the root has a new entry to flush.
    const bool newProfileFolder = !m_files->exists(profileFolder);
    prepareDirectory(m_rootURL);
    prepareDirectory(profileFolder);
    // Loaded before the marker goes down, so a marker an earlier crash left still rebuilds first.
    IndexCache& index = indexForChange();
    // With withChange the marker is not waited for on its own; it reaches the device in the same
    // flush as the staged files. Until markerFlushed is called, nothing visible may be put in
    // place.
    IndexIntent intent(*this, IndexIntent::MarkerFlush::withChange);
    WrittenDocuments written;
    written.newFolder = true;
    written.record = &record;
    written.markers = &markers;
    written.artifacts = &artifacts;
    // Staged beside its final place, so that one rename inside the profile folder makes the whole
    // session appear. The fresh uuid keeps it apart from the remains of an earlier attempt, and
    // the name fits abandonedFolderPattern, so a create that was killed is swept later.
    const QString staging = profileFolder + QStringLiteral("/.") + lower(record.id) + QStringLiteral(".tmp-") + lower(QUuid::createUuid());
    // Both names are removed because the failure may come before or after the rename. If either
    // removal fails, the marker stays down and the next load rebuilds the index from whatever
    // folders are left.
    const auto rollBack = [&] {
        bool clean = true;
        for (const QString& path : {staging, folder}) {
            try {
                m_files->remove(path);
            } catch (const std::exception& e) {
                logRollbackFailure("create_remove_folder", record.id, e);
                clean = false;
            }
        }
        if (clean) intent.settle();
    };
    try {
        prepareDirectory(staging);
        std::vector<StagedFile> files;
        files.push_back(m_files->stage(staging + u'/' + metadataFileName, Json::pretty(record.toJson())));
        // The identities tell refreshSearchText which file versions the documents in `written`
        // stand for. A list without a file leaves its slot at the default.
        written.identities[std::size_t(SessionSearchText::Part::record)] = files.back().identity();
        // A list that is still empty gets its file when it first has something: every reader takes a
        // missing one for an empty list.
        if (!transcript.empty())
            files.push_back(m_files->stage(staging + u'/' + transcriptFileName, ConversationTranscriptStorage::encodeLines(transcript)));
        if (!markers.empty()) {
            files.push_back(m_files->stage(staging + u'/' + markersFileName, Json::pretty(sessionListDocument(kMarkersKey, markers))));
            written.identities[std::size_t(SessionSearchText::Part::markers)] = files.back().identity();
        }
        if (!artifacts.empty()) {
            files.push_back(m_files->stage(staging + u'/' + artifactsFileName, Json::pretty(sessionListDocument(kArtifactsKey, artifacts))));
            written.identities[std::size_t(SessionSearchText::Part::artifacts)] = files.back().identity();
        }
        std::vector<const StagedFile*> flushed;
        // `flushed` points into `files`, which must not grow from here on: a reallocation would
        // leave the pointers dangling.
        for (StagedFile& f : files) {
            m_files->place(f); // inside the hidden folder
            flushed.push_back(&f);
        }
        QStringList folders{staging};
        // The root is flushed only when it gained an entry. For a second session of a known
        // profile, with the marker already on disk, the list is just the staging folder; for a
        // profile's first session it is the staging folder and the root.
        if (intent.markerOnItsWay() || newProfileFolder) folders.append(m_rootURL);
        m_files->flush(flushed, folders);
        intent.markerFlushed();
        m_files->moveWithoutReplacing(staging, folder);
        m_files->setPrivateDirectoryMode(folder);
        m_files->flush({}, {profileFolder});
        // The index comes last, so it does not list a session whose folder is not there yet. The
        // count is 0 because a session just created has no work items.
        writeStagedIndex(stageIndexEntry(index, record.indexEntry(hasCompletedArtifacts(artifacts), 0)));
    } catch (...) {
        rollBack();
        throw;
    }
    intent.settle();
    // A session with nothing but its record gets no text: every reader makes a missing one from the
    // documents (a search from the record alone), its first transcript makes any text stale anyway, and
    // its next change or the start-up check writes it. One file fewer for a create to make.
    if (!transcript.empty() || !markers.empty() || !artifacts.empty()) refreshSearchText(record.profileID, record.id, &written);
}

void ConversationWorkSessionStorage::updateSession(const ConversationSessionRecord& record) {
    requireWritable();
    auto guard = lockRoot();
    validate(record);
    // Tested before the load so that a missing session is reported as sessionNotFound and not as a
    // failed read.
    if (!m_files->exists(metadataPath(record.profileID, record.id))) throw storageError(StorageError::Case::sessionNotFound);
    replaceRecord(record, loadRecordIn(record.profileID, record.id));
}

// `previous` must be the record now on disk, because that is what a failure writes back. The
// caller holds the root lock.
void ConversationWorkSessionStorage::replaceRecord(const ConversationSessionRecord& record, const ConversationSessionRecord& previous) {
    validate(record);
    const QString metadata = metadataPath(record.profileID, record.id);
    // The artifacts and the count are read before the marker goes down and before any file is
    // staged, so an unreadable list ends the call with nothing to undo.
    const bool hasArtifacts = hasCompletedArtifacts(loadArtifacts(record));
    const qint64 count = m_workItemStorage->openItemCount(record.id, record.profileID);
    // Loaded before the marker goes down, so a marker an earlier crash left still rebuilds first.
    IndexCache& index = indexForChange();
    IndexIntent intent(*this, IndexIntent::MarkerFlush::withChange);
    bool wroteRecord = false;
    FileIdentity recordIdentity;
    try {
        StagedFile staged = m_files->stage(metadata, Json::pretty(record.toJson()));
        recordIdentity = staged.identity();
        // The new record and, when it is new, the marker reach the device before the rename below.
        // Placing the record first could leave it changed after a power loss with no marker to say
        // that the index is behind.
        m_files->flush({&staged}, intent.markerOnItsWay() ? QStringList{m_rootURL} : QStringList{});
        intent.markerFlushed();
        m_files->place(staged);
        wroteRecord = true;
        m_files->flush({}, {sessionFolder(record.profileID, record.id)});
        writeStagedIndex(stageIndexEntry(index, record.indexEntry(hasArtifacts, count)));
    } catch (...) {
        // The index is placed last: only the record needs putting back.
        bool clean = true;
        // If placing the record never succeeded, the old one is still there and counts as clean.
        // If putting it back fails, the marker stays, and the next load builds the index from the
        // record that is really on disk.
        if (wroteRecord) {
            try {
                write(previous.toJson(), metadata);
            } catch (const std::exception& e) {
                logRollbackFailure("update_restore_record", record.id, e);
                clean = false;
            }
        }
        if (clean) intent.settle();
        throw;
    }
    intent.settle();
    // Deferred so that several updates in a row can share one write of the search text. The
    // identity ties it to the version of metadata.json just placed.
    deferSearchText(record, recordIdentity);
}

ConversationSessionRecord ConversationWorkSessionStorage::renameSession(const QUuid& profileID, const QUuid& sessionID, const QString& title,
                                                                        const QDateTime& updatedAt) {
    requireWritable();
    auto guard = lockRoot();
    const ConversationSessionRecord previous = loadRecord(profileID, sessionID);
    // Both lists are read before anything changes, because they are saved again under the new
    // record and, if that fails, under the old one.
    const auto items = loadWorkItems(previous);
    const auto reviews = loadOutcomeReviews(previous);
    ConversationSessionRecord renamed = previous;
    // Trimmed before it is cut, so spaces at the front do not use up the limit: "  Plan" counts as
    // four characters. The cut falls between graphemes, so an emoji made of several code points is
    // kept whole or dropped whole.
    renamed.title = Text::graphemePrefix(Text::trimmed(title), ConversationSessionRecord::maximumTitleCharacterCount);
    renamed.updatedAt = updatedAt;

    // The work-item store keeps the session's title beside its rows: saving the lists again refreshes them.
    // A session that never had such a file gets none.
    const QString folder = sessionFolder(profileID, sessionID);
    // An empty list still counts when its file exists, as that file is rewritten too. The disk is
    // asked only when the list is empty.
    const bool hasItemsFile = !items.empty() || m_files->exists(folder + u'/' + ConversationWorkItemStorage::workItemsFileName);
    const bool hasReviewsFile = !reviews.empty() || m_files->exists(folder + u'/' + ConversationWorkItemStorage::reviewsFileName);
    const auto saveUnder = [&](const ConversationSessionRecord& record) {
        // The record goes first: if it fails, the lists have not been touched yet.
        replaceRecord(record, previous);
        if (hasItemsFile) saveWorkItems(items, record);
        if (hasReviewsFile) saveOutcomeReviews(reviews, record);
    };
    try {
        saveUnder(renamed);
    } catch (...) {
        // Each restore has its own try, so one that fails does not keep the others from running.
        // These inner handlers are finished by the time of the final throw, which therefore passes
        // on the error that broke the rename.
        try {
            updateSession(previous);
        } catch (const std::exception& e) {
            logRollbackFailure("rename_restore_record", sessionID, e);
        }
        try {
            if (hasItemsFile) saveWorkItems(items, previous);
        } catch (const std::exception& e) {
            logRollbackFailure("rename_restore_work_items", sessionID, e);
        }
        try {
            if (hasReviewsFile) saveOutcomeReviews(reviews, previous);
        } catch (const std::exception& e) {
            logRollbackFailure("rename_restore_reviews", sessionID, e);
        }
        throw;
    }
    return renamed;
}

void ConversationWorkSessionStorage::deleteSession(const QUuid& sessionID, const QUuid& profileID) {
    requireWritable();
    auto guard = lockRoot();
    // Loading the record is inside the try as well, so a session whose metadata is missing or
    // damaged can still be deleted.
    try {
        recoverPendingOutcomeTransactions(loadRecord(profileID, sessionID));
    } catch (const std::exception& e) {
        // A journal that cannot be applied must not keep the session alive: its files go below.
        Log::warning(QStringLiteral("work_session_delete_replay_failed"),
                     {{QStringLiteral("session"), lower(sessionID)}, {QStringLiteral("error"), describeError(e)}});
    }
    // Dropped so that no later pass writes a search text for a session that is gone.
    std::erase_if(m_deferredSearchTexts, [&](const DeferredSearchText& d) { return d.record.id == sessionID; });
    IndexIntent intent(*this);
    const QString folder = sessionFolder(profileID, sessionID);
    // removeSession below takes the session out of the work item store's indexes before its folder
    // moves. If the delete fails, this brings them back from the files, so it has to run after the
    // folder is in its place again.
    const auto rebuildWorkItemIndexes = [&] {
        const std::pair<const char*, std::function<void()>> rebuilds[] = {
            {"delete_rebuild_work_item_index", [&] { m_workItemStorage->rebuildIndex(); }},
            {"delete_rebuild_pending_review_index", [&] { m_workItemStorage->rebuildPendingReviewIndex(); }}};
        for (const auto& [step, rebuild] : rebuilds) {
            try {
                rebuild();
            } catch (const std::exception& e) {
                logRollbackFailure(step, sessionID, e);
            }
        }
    };
    m_workItemStorage->removeSession(sessionID);
    // Hidden first, in one rename: until the index no longer lists it, the session can be put back whole.
    std::optional<QString> hidden;
    // A missing folder is no error: the index line is still removed below, which clears an entry
    // that has lost its files.
    if (m_files->exists(folder)) {
        hidden = m_rootURL + u'/' + lower(profileID) + QStringLiteral("/.") + lower(sessionID) + QStringLiteral(".deleted-") +
                 lower(QUuid::createUuid());
        try {
            m_files->moveWithoutReplacing(folder, *hidden);
        } catch (...) {
            // The folder did not move and the session index was not touched, so only the work item
            // indexes need repair and the marker can be settled.
            rebuildWorkItemIndexes();
            intent.settle();
            throw;
        }
    }
    try {
        // This decides the delete. A failure here still puts everything back; once it succeeds,
        // later failures are only logged.
        writeStagedIndex(stageIndexRemoval(sessionID));
    } catch (...) {
        try {
            // Settling comes after the move inside the same try. If the folder cannot be put back,
            // the marker stays and the next load drops the session from the index, in line with
            // the folders.
            if (hidden) m_files->moveWithoutReplacing(*hidden, folder);
            intent.settle();
        } catch (const std::exception& e) {
            logRollbackFailure("delete_restore_folder", sessionID, e);
        }
        rebuildWorkItemIndexes();
        throw;
    }
    intent.settle();
    // The session is gone from here on; what cannot be removed now is swept later.
    for (const QString& journal : journalURLs(profileID, sessionID)) {
        try {
            m_files->remove(journal);
        } catch (const std::exception& e) {
            // The next index load moves aside a journal whose session is gone.
            Log::warning(QStringLiteral("outcome_journal_left_behind"),
                         {{QStringLiteral("session"), lower(sessionID)}, {QStringLiteral("error"), describeError(e)}});
        }
    }
    if (hidden) {
        try {
            m_files->remove(*hidden);
        } catch (const std::exception& e) {
            Log::warning(QStringLiteral("work_session_folder_left_behind"),
                         {{QStringLiteral("session"), lower(sessionID)}, {QStringLiteral("error"), describeError(e)}});
        }
    }
}

// Takes no lock itself. The staging folder of a create under way and the hidden folder of a delete
// both match the pattern, so this must not run beside either.
void ConversationWorkSessionStorage::removeAbandonedFolders() {
    QStringList profiles;
    try {
        profiles = m_files->listDirectory(m_rootURL);
    } catch (const std::exception&) {
        return;
    }
    for (const QString& profile : profiles) {
        // Only profile folders are entered: ".outcome-transactions" is skipped for its dot, and
        // "migrations" because it is not a UUID.
        if (profile.startsWith(u'.') || !Json::parseUuid(profile)) continue;
        const QString profileFolder = m_rootURL + u'/' + profile;
        QStringList names;
        try {
            names = m_files->listHidden(profileFolder);
        } catch (const std::exception&) {
            continue;
        }
        for (const QString& name : names) {
            if (!abandonedFolderPattern().match(name).hasMatch()) continue;
            // A folder that cannot be removed is logged and stays for a later sweep, while the
            // loop goes on with the rest.
            try {
                m_files->remove(profileFolder + u'/' + name);
                Log::event(QStringLiteral("work_session_abandoned_folder_removed"), {{QStringLiteral("folder"), name}});
            } catch (const std::exception& e) {
                Log::warning(QStringLiteral("work_session_abandoned_folder_kept"),
                             {{QStringLiteral("folder"), name}, {QStringLiteral("error"), describeError(e)}});
            }
        }
    }
}

} // namespace ombrelo
