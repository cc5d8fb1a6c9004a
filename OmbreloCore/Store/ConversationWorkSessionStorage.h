#pragma once

#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Foundation/Clock.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"
#include "OmbreloCore/Outcomes/OutcomePublicationReceipt.h"
#include "OmbreloCore/Sessions/ConversationSessionList.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionSnapshot.h"
#include "OmbreloCore/Store/ConversationSessionSearch.h"
#include "OmbreloCore/Store/SessionSearchText.h"
#include "OmbreloCore/Store/WorkSessionFileService.h"
#include "OmbreloCore/WorkItems/WorkItem.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QUuid>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ombrelo {

class ConversationWorkItemStorage;
class OutcomePublicationReceiptStorage;
class SessionSearchTextWatch;

// The saved work sessions under one root folder ("work-sessions"):
//   index.json                                  the library listing, derived from the session folders
//   <profile>/<session>/metadata.json           the record, markers.json, artifacts.json, transcript.jsonl,
//                                               and the work-item store's files beside them
//   <profile>/.<session>.tmp-<uuid>             a session being created
//   .outcome-transactions/                      write-ahead journals of multi-file outcome commits
//   migrations/                                 one marker per profile whose old history was migrated
//
// Every call is synchronous and throws on failure. A writable store takes the root's process-wide lock
// (DataRootLock, shared with the work-item store) for each whole operation, so journal replay, index
// read-modify-write and work-item read-modify-write never interleave with another store object or the
// work-item coordinator. A read-only view takes no lock, never replays journals and never writes:
// search reads through one.
class ConversationWorkSessionStorage {
public:
    enum class Access { readWrite, readOnly };

    static constexpr qint64 legacyImportVersion = 1;
    static constexpr qint64 currentDocumentSchemaVersion = 3;
    static constexpr qint64 journalSchemaVersion = 1;
    static const QString indexFileName;       // "index.json"
    static const QString metadataFileName;    // "metadata.json"
    static const QString markersFileName;     // "markers.json"
    static const QString artifactsFileName;   // "artifacts.json"
    static const QString transcriptFileName;  // "transcript.jsonl"
    static const QString journalFolderName;   // ".outcome-transactions"
    static const QString migrationFolderName; // "migrations"

    // Touches no file. Without a receipt store the process's one for the application folder's file is used.
    explicit ConversationWorkSessionStorage(QString rootURL,
                                            std::shared_ptr<WorkSessionFileService> fileService = WorkSessionFileService::standard(),
                                            std::shared_ptr<OutcomePublicationReceiptStorage> publicationReceiptStorage = nullptr,
                                            Access access = Access::readWrite);
    ~ConversationWorkSessionStorage();
    ConversationWorkSessionStorage(const ConversationWorkSessionStorage&) = delete;
    ConversationWorkSessionStorage& operator=(const ConversationWorkSessionStorage&) = delete;

    static QString defaultRootURL(); // the application folder + "work-sessions"
    // Reads the index of the store at `rootURL` on a worker for the first listing of that store in this
    // process: main starts it before the application object, while one processor would idle. The
    // listing takes the rows only while the file is still the one that was read, and reads it itself
    // otherwise.
    // With `listingCachePath`, the rows are taken from that cache while it was made from the index
    // file as it stands, else read from the file; a store of that root keeps its rows there as it ends
    // when the cache describes another file.
    static void readIndexAhead(const QString& rootURL, const QString& listingCachePath = {});
    // The process's one receipt store for a file, whatever the spelling of its path; held while anyone uses it.
    static std::shared_ptr<OutcomePublicationReceiptStorage> sharedPublicationReceiptStorage(const QString& fileURL);

    const QString& rootURL() const noexcept { return m_rootURL; }
    // Keeps the listing in the cache readIndexAhead was given for this root, when it describes another
    // index file than the one in place. Best effort: a cache that cannot be written stays behind.
    void keepListingCache() noexcept;
    const std::shared_ptr<WorkSessionFileService>& fileService() const noexcept { return m_files; }
    Access access() const noexcept { return m_access; }
    // Wall time for record and marker stamps; the system clock unless set.
    void setClock(std::shared_ptr<Clock> clock) { m_clock = std::move(clock); }
    QString transcriptFileURL(const QUuid& profileID, const QUuid& sessionID) const;
    QString sessionFolder(const QUuid& profileID, const QUuid& sessionID) const;
    ConversationWorkItemStorage& workItemStorage() const noexcept { return *m_workItemStorage; }

    // Library listing, newest first. Replays every pending journal first.
    std::vector<ConversationSessionIndexEntry> loadIndex();
    // The same listing with the open-item counts the index was last written with: only the index file
    // is read, not every session's work items (those give loadIndex its live counts).
    ConversationSessionList loadListedIndex();
    std::vector<ConversationSessionIndexEntry> rebuildIndex();
    // A change is on the device when it returns, but the index it rewrote need not be: the marker
    // ".index-pending", on the device before the first such change began, stands in for it, so a crash
    // rebuilds the index from the folders at the next load. This takes the index to the device and drops
    // the marker; the store's end runs it, so only a crash costs the rebuild.
    void settleIndex() noexcept;

    // Per-session files.
    void createSession(const ConversationSessionRecord& record);
    ConversationSessionRecord loadRecord(const QUuid& profileID, const QUuid& sessionID);
    std::vector<ConversationSessionMarker> loadMarkers(const ConversationSessionRecord& record);
    std::vector<ConversationSessionArtifact> loadArtifacts(const ConversationSessionRecord& record);
    ConversationWorkSessionSnapshot loadSession(const QUuid& sessionID, const std::optional<QUuid>& profileID);
    std::vector<WorkItem> loadWorkItems(const ConversationSessionRecord& record);
    std::vector<OutcomeReviewRecord> loadOutcomeReviews(const ConversationSessionRecord& record);
    // These require the session's "metadata.json" (sessionNotFound), so a deleted session never comes back.
    void saveMarkers(const std::vector<ConversationSessionMarker>& markers, const ConversationSessionRecord& record);
    void saveArtifacts(const std::vector<ConversationSessionArtifact>& artifacts, const ConversationSessionRecord& record);
    void saveWorkItems(const std::vector<WorkItem>& items, const ConversationSessionRecord& record);
    void saveOutcomeReviews(const std::vector<OutcomeReviewRecord>& reviews, const ConversationSessionRecord& record);
    void updateSession(const ConversationSessionRecord& record);
    ConversationSessionRecord renameSession(const QUuid& profileID, const QUuid& sessionID, const QString& title, const QDateTime& updatedAt);
    // Removes the folder, the session's journals, its work-item projection and its index lines, also when
    // the folder is already gone or a journal of the session cannot be applied.
    void deleteSession(const QUuid& sessionID, const QUuid& profileID);

    // Outcome commits through write-ahead journals.
    std::vector<WorkItem> commitCompletedOutcomeReview(const std::vector<WorkItem>& workItems, const std::vector<OutcomeReviewRecord>& reviews,
                                                       const ConversationSessionRecord& record);
    std::vector<WorkItem> commitOutcomePublication(const OutcomePublicationReceipt& receipt, const QUuid& profileID);
    std::vector<WorkItem> recordOutcomePublication(const QUuid& outcomeID, const QSet<QUuid>& workItemIDs, const QDateTime& publishedAt,
                                                   const QUuid& sessionID, const QUuid& profileID);
    // Finishes every journal that can be finished; one that never can is moved aside with a log event.
    void recoverPendingOutcomeTransactions();

    // Single work-item changes; each answers the session's list after the change.
    std::vector<WorkItem> updateWorkItemStatus(const QUuid& workItemID, WorkItemStatus status, const QUuid& sessionID, const QUuid& profileID,
                                               const QDateTime& updatedAt);
    std::vector<WorkItem> confirmWorkItem(const QUuid& workItemID, const QUuid& sessionID, const QUuid& profileID, const QDateTime& updatedAt);
    std::vector<WorkItem> updateWorkItemDetails(const QUuid& workItemID, const QString& title, const WorkItemDue& due, const QUuid& sessionID,
                                                const QUuid& profileID, const QDateTime& updatedAt);
    std::vector<WorkItem> updateWorkItemSnooze(const QUuid& workItemID, const std::optional<QDateTime>& snoozedUntil, const QUuid& sessionID,
                                               const QUuid& profileID, const QDateTime& updatedAt);
    std::vector<WorkItem> updateWorkItemOwnership(const QUuid& workItemID, WorkItemOwnerKind ownerKind, const std::optional<QString>& ownerLabel,
                                                  const QUuid& sessionID, const QUuid& profileID, const QDateTime& updatedAt);
    std::vector<WorkItem> updateWorkItemPublication(const QUuid& workItemID, const std::optional<QDateTime>& publishedAt,
                                                    const QUuid& sessionID, const QUuid& profileID, const QDateTime& updatedAt);
    static bool isAllowedWorkItemTransition(WorkItemStatus from, WorkItemStatus to);

    // Closes sessions a crash left active. Each session on its own: one that fails is logged and skipped.
    // Also clears what killed creates and deletes left behind (hidden staging folders).
    std::vector<ConversationSessionRecord> recoverInterruptedSessions(const QDateTime& now);

    // Export and import of whole sessions.
    std::vector<ConversationWorkSessionSnapshot> loadAllSessions();
    ConversationWorkSessionImportResult importSessions(const std::vector<ConversationWorkSessionSnapshot>& snapshots);

    // Turns a profile's old running history into one saved session, once.
    std::optional<ConversationSessionRecord> migrateLegacyProfileHistoryIfNeeded(const QUuid& profileID, const QString& profileName,
                                                                                  const QString& sourceLocale, const QString& targetLocale,
                                                                                  const std::optional<QString>& transcriptTranslationLocale,
                                                                                  ConversationSessionMode initialMode,
                                                                                  const std::optional<QString>& legacyFileURL = std::nullopt);

    // Every listed session searched and merged; a session that cannot be loaded is left out. Checks the
    // token before each session and at the end (CancellationError).
    ConversationSessionSearchResponse searchSessions(const QString& query, int limit, int perSessionLimit,
                                                     const CancellationToken& cancellation = CancellationToken::none());

    // Each session keeps its search text beside its documents ("search-text.bin"); the store's own changes
    // keep it in step, and a search reads a part whose document changed since from that document. These
    // find the sessions whose text is missing or behind and write them again (start-up, in small batches).
    std::vector<std::pair<QUuid, QUuid>> staleSearchTexts(); // (profile, session)
    std::vector<std::pair<QUuid, QUuid>> staleSearchTexts(const std::vector<std::pair<QUuid, QUuid>>& sessions);
    void refreshSearchTexts(const std::vector<std::pair<QUuid, QUuid>>& sessions);
    // An update or a rename leaves the session's text to be written after it returns (one file fewer in
    // the change): several changes of a session before then make one text, and until then a reader
    // makes the stale part from the record, as for a change of any other process. The persistence
    // coordinator writes them on its queue behind the change; the store's end writes what is left, and
    // after a crash the start-up check.
    bool hasDeferredSearchTexts() const;
    void writeDeferredSearchTexts();
    // Every session folder under the root, as (profile, session), in path order.
    std::vector<std::pair<QUuid, QUuid>> sessionFolders();

    // Called, if set, as each session is read by searchSessions (tests watch progress with it).
    void setSessionLoadObserver(std::function<void(const QUuid&)> observer) { m_sessionLoadObserver = std::move(observer); }

private:
    struct CompletedReviewDocument;
    struct PublicationDocument;
    class IndexIntent;
    enum class ReplayResult { nothingPending, applied, movedAside };

    std::unique_lock<std::recursive_mutex> lockRoot() const;
    void requireWritable() const;
    QDateTime now() const;
    OutcomePublicationReceiptStorage& receiptStorage();

    // Layout and primitives.
    QString metadataPath(const QUuid& profileID, const QUuid& sessionID) const;
    QString journalFolder() const;
    QString pendingIndexMarkerPath() const;
    QStringList journalURLs(const QUuid& profileID, const QUuid& sessionID) const; // completed review, then publication
    QString completedReviewCommitURL(const ConversationSessionRecord& record) const;
    QString publicationCommitURL(const ConversationSessionRecord& record) const;
    QString migrationMarkerURL(const QUuid& profileID) const;
    void prepareDirectory(const QString& path);
    void write(const QJsonValue& document, const QString& path);
    void validate(const ConversationSessionRecord& record) const;
    ConversationSessionRecord loadRecord(const QString& metadataURL);
    void requireMetadata(const ConversationSessionRecord& record);

    // Index.
    // The index as this store last read or wrote it, with where each line stands in the file this store
    // last wrote, so a change rewrites the file by putting one line in or taking one out, taking the other
    // lines' bytes from that file instead of encoding them again. Only a line not in that file (new, or
    // changed since) keeps its text meanwhile: a library of 10,000 sessions holds no copy of its index.
    // Used while the file is the one it describes (identity); none while a new one is on its way.
    struct IndexLine {
        QByteArray text;  // the line made since the file was written; empty when the file has it
        qint64 at = -1;   // where the file has it; -1 when it has not
        qint64 size = 0;
    };
    struct IndexCache {
        std::optional<FileIdentity> identity;
        ConversationSessionList entries; // sorted, with the counts as written; shared with the listings handed out
        std::vector<IndexLine> lines;    // each entry's line; none before a change
        std::optional<FileIdentity> linesFile;              // the file the lines' places are in
        quint64 revision = 0;                               // counts the changes of the lines, so a staged index knows its own
        std::optional<QHash<QUuid, qint64>> appliedCounts;  // the live counts last laid over the entries
    };
    // A new index written beside the file and not yet in its place, so that a change flushes it together
    // with its other files. Its content is the cache's at `revision`, each line at its offset.
    struct StagedIndex {
        StagedFile file;
        quint64 revision = 0;
        std::vector<qsizetype> offsets;
    };
    // The file's entries in the cache, read again only when the file changed; false when it cannot be read.
    bool readIndexIntoCache();
    // The marker asks the next load to rebuild: left by a change of another process, a crash, or one of
    // this process's changes that did not settle; not the marker this process holds for its unflushed index.
    bool indexMarkedBehind();
    // The marker on the device is the one this process put down.
    bool holdsIndexMarker();
    // The index a change starts from: journals replayed, rebuilt when unreadable or marked, with the live
    // open counts (only when they changed since the last change).
    IndexCache& indexForChange();
    std::vector<ConversationSessionIndexEntry> collectIndexEntries();
    void writeIndex(std::vector<ConversationSessionIndexEntry> entries);
    StagedIndex stageCachedIndex();
    // The bytes of the file the cache's lines stand in, while it is still the one this store wrote.
    std::optional<QByteArray> readIndexLinesFile(const IndexCache& cache);
    // The index as loaded, with the session's line added or replaced (`cache`: as indexForChange left it
    // earlier in the same change).
    StagedIndex stageIndexEntry(const ConversationSessionIndexEntry& entry);
    StagedIndex stageIndexEntry(IndexCache& cache, const ConversationSessionIndexEntry& entry);
    // The index as loaded, without the session's lines.
    StagedIndex stageIndexRemoval(const QUuid& sessionID);
    void placeIndex(StagedIndex& index);
    // Durably (a rebuild, or no marker held), or, while this process holds the marker, placed unflushed.
    enum class IndexDurability { now, whileMarked };
    void writeStagedIndex(StagedIndex index, IndexDurability durability = IndexDurability::whileMarked);
    void upsertIndexEntry(const ConversationSessionIndexEntry& entry);
    static void sort(std::vector<ConversationSessionIndexEntry>& entries);
    bool hasCompletedArtifacts(const std::vector<ConversationSessionArtifact>& artifacts) const;

    // Sessions.
    // updateSession with the record the folder holds now, read under the same lock.
    void replaceRecord(const ConversationSessionRecord& record, const ConversationSessionRecord& previous);
    void createSessionFolder(const ConversationSessionRecord& record, const std::vector<ConversationTranscriptEntry>& transcript,
                             const std::vector<ConversationSessionMarker>& markers, const std::vector<ConversationSessionArtifact>& artifacts);
    void removeAbandonedFolders();

    // Journals.
    void recoverPendingOutcomeTransactions(const ConversationSessionRecord& record);
    ReplayResult replayJournal(const QString& path, bool reportFailure);
    void moveJournalAside(const QString& path, const QString& reason, const QString& message);
    ReplayResult setJournalAside(const QString& path, const QString& reason, const QString& message, bool reportFailure);
    void applyCompletedReview(const CompletedReviewDocument& document, const ConversationSessionRecord& record, const QString& journalURL);
    void applyPublication(const PublicationDocument& document, const ConversationSessionRecord& record, const QString& journalURL);
    void removeJournal(const QString& path);
    void checkReceiptAcceptable(const OutcomePublicationReceipt& receipt);
    std::vector<WorkItem> changeWorkItem(const QUuid& workItemID, const QUuid& sessionID, const QUuid& profileID,
                                         const std::function<void(WorkItem&)>& change);

    void writeMigrationMarker(const QUuid& profileID, const std::optional<QUuid>& sessionID);

    // A folder holds only its own session: a record naming another is refused (and logged).
    void requireRecordInFolder(const ConversationSessionRecord& record, const QUuid& profileID, const QUuid& sessionID) const;
    ConversationSessionRecord loadRecordIn(const QUuid& profileID, const QUuid& sessionID);

    // Search texts.
    // Documents a change of this store has just written, with the identity each file has: a stale part
    // whose document is still that very file is made from these instead of reading the file back.
    struct WrittenDocuments {
        std::array<std::optional<FileIdentity>, SessionSearchText::partCount> identities;
        bool newFolder = false; // made by the change: no text to read
        const ConversationSessionRecord* record = nullptr;
        const std::vector<ConversationSessionMarker>* markers = nullptr;
        const std::vector<ConversationSessionArtifact>* artifacts = nullptr;
    };
    struct SearchTextState {
        std::optional<SessionSearchText> text;
        bool changed = false;                                   // differs from the file (or there is none)
        std::shared_ptr<const ConversationSessionRecord> record; // when the record was read to make it
    };
    QString searchTextPath(const QUuid& profileID, const QUuid& sessionID) const;
    // The session's search text with every stale part made again from its document; throws when the
    // session cannot be read, std::invalid_argument when a text cannot be carried.
    // Without display, only what matching needs is read from the file.
    SearchTextState currentSearchText(const QUuid& profileID, const QUuid& sessionID, bool withDisplay,
                                      const WrittenDocuments* written = nullptr);
    // The same for a search: a text whose folder has not changed since it was last found in step is
    // read without checking its documents (SessionSearchTextWatch).
    // `buffer` (matching only) lends its memory to the read and shares the bytes read, so a search over
    // many sessions reads each into the same memory once the last text is gone.
    SearchTextState searchTextForSearch(const QUuid& profileID, const QUuid& sessionID, bool withDisplay, QByteArray* buffer = nullptr);
    // Writable; best effort. Takes the session's deferred text with it.
    void refreshSearchText(const QUuid& profileID, const QUuid& sessionID, const WrittenDocuments* written = nullptr) noexcept;
    // The record a change wrote, kept to make the text from when it is written.
    struct DeferredSearchText {
        ConversationSessionRecord record;
        FileIdentity recordIdentity;
    };
    void deferSearchText(const ConversationSessionRecord& record, const FileIdentity& recordIdentity);

    QString m_rootURL;
    std::shared_ptr<WorkSessionFileService> m_files;
    std::shared_ptr<OutcomePublicationReceiptStorage> m_receipts;
    std::unique_ptr<ConversationWorkItemStorage> m_workItemStorage;
    std::shared_ptr<std::recursive_mutex> m_rootLock;
    std::shared_ptr<Clock> m_clock;
    Access m_access;
    std::optional<IndexCache> m_indexCache;
    int m_indexIntentDepth = 0;
    bool m_indexIntentClean = true;
    struct IndexMarker;
    std::shared_ptr<IndexMarker> m_indexMarker; // one per root and process
    std::function<void(const QUuid&)> m_sessionLoadObserver;
    std::shared_ptr<SessionSearchTextWatch> m_searchWatch;
    std::vector<DeferredSearchText> m_deferredSearchTexts; // in the order of their first change
};

} // namespace ombrelo
