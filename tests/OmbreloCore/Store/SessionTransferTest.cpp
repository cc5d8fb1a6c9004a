/*
 * Checks that whole sessions can be moved between stores, and that an older per-profile history
 * file becomes a session once. Import tests build snapshots with full(), spoil or adjust a part,
 * import the batch, then compare the returned counts or the error with what is on disk. Failures
 * halfway through a batch come from stray files or from the hooks on files, beforeChange and
 * alterStaged. A hook stays in force until it is set back to nullptr, so a test clears it before
 * using the store normally again.
 */
#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"

#include "StoreFixtures.h"
#include "support/TestSupport.h"

using namespace ombrelo;
using namespace ombrelo::test::store;

namespace {

using SessionTransfer = StoreTest;
using Error = ConversationWorkSessionStorageError;

// A session n with one of every part, each with an id of its own.
ConversationWorkSessionSnapshot full(int n) {
    // The part builders below take this same record, so the parts name the session they sit in. An
    // import rejects a snapshot with a part that names another session.
    const ConversationSessionRecord r = record(n);
    ConversationWorkSessionSnapshot s(r, {entry(n, QStringLiteral("hello %1").arg(n), {}, n)}, {marker(n, r, QStringLiteral("n"))},
                                      {artifact(n, r, ConversationSessionArtifactStatus::completed)}, {item(n, r)}, {review(n, r)});
    return s;
}

// Migrations here share one profile and one history path, so a second migrate() in a test meets
// whatever the first one left behind.
class LegacyMigration : public StoreTest {
public:
    QString history() const { return dir.path() + QStringLiteral("/history.jsonl"); }
    // Gives a record when this call made a session. It is empty when there is no history, when the
    // marker shows the work was done, or when an earlier migration is found again.
    std::optional<ConversationSessionRecord> migrate(const QString& name = QStringLiteral("Sales")) {
        return store().migrateLegacyProfileHistoryIfNeeded(profileA(), name, QStringLiteral("en-US"), QStringLiteral("de-DE"), std::nullopt,
                                                           ConversationSessionMode::translatedVoice, history());
    }
    // Has to match the name the storage gives its marker. The failed-write test below also matches
    // on the "profile-history-v1-" part of it.
    QString markerPath() const {
        return root() + QStringLiteral("/migrations/profile-history-v1-") + Json::uuidPathString(profileA()) + QStringLiteral(".json");
    }
};

} // namespace

TEST_F(SessionTransfer, ExportedSessionsImportIntoAnotherStoreUnchanged) {
    std::vector<ConversationWorkSessionSnapshot> originals{full(1), full(2)};
    for (const auto& s : originals) {
        // Takes the record alone, so the transcript, markers, artifacts and reviewed items are
        // each saved separately below.
        store().createSession(s.record);
        ConversationTranscriptStorage(store().transcriptFileURL(s.record.profileID, s.record.id)).save(s.transcript);
        store().saveMarkers(s.markers, s.record);
        store().saveArtifacts(s.artifacts, s.record);
        store().commitCompletedOutcomeReview(s.workItems, s.outcomeReviews, s.record);
    }
    const auto exported = store().loadAllSessions();
    ASSERT_EQ(exported.size(), 2u);
    // The session created second is exported first.
    EXPECT_EQ(exported[0], originals[1]);

    QTemporaryDir other;
    // Shares the file service and receipts with the fixture's store but has a root of its own, so
    // it starts with no sessions.
    ConversationWorkSessionStorage target(other.path() + QStringLiteral("/work-sessions"), files, receipts());
    // The result holds the imported count, then the skipped count. Repeating the batch turns (2,
    // 0) into (0, 2), because both ids are known by then, and an empty batch gives (0, 0) without
    // an error.
    EXPECT_EQ(target.importSessions(exported), ConversationWorkSessionImportResult(2, 0));
    EXPECT_EQ(target.loadAllSessions(), exported);
    EXPECT_TRUE(target.loadIndex().at(0).hasArtifacts);
    EXPECT_EQ(target.importSessions(exported), ConversationWorkSessionImportResult(0, 2));
    EXPECT_EQ(target.importSessions({}), ConversationWorkSessionImportResult(0, 0));
}

TEST_F(SessionTransfer, AMalformedSnapshotStopsTheWholeBatchBeforeAnyWrite) {
    created(1);
    // Reads the index up front, so that a file such a read might write is there before the first
    // tree comparison.
    store().loadIndex();
    auto badSchema = full(2);
    badSchema.record.schemaVersion = 4;
    auto foreignMark = full(3);
    foreignMark.markers[0].sessionID = uuid(99);
    auto repeatedEntry = full(4);
    repeatedEntry.transcript.push_back(repeatedEntry.transcript[0]);
    // Session 1 is already stored and would be skipped if it were valid. Its foreign work item
    // must still fail the batch, so validation comes before the check for known ids.
    auto existingButBroken = full(1);
    existingButBroken.workItems[0].sessionID = uuid(99);
    struct Case {
        const char* name;
        std::vector<ConversationWorkSessionSnapshot> batch;
        Error error;
    };
    // The valid full(5) leads each batch. An import that wrote as it went would leave session 5
    // behind before reaching the bad snapshot, and the tree comparison would show it. In the first
    // case both snapshots are valid alone and just the repeated id is wrong.
    for (const Case& c : std::vector<Case>{{"two with one id", {full(5), full(5)}, Error::of(Error::Case::invalidSessionRelationship)},
                                           {"schema", {full(5), badSchema}, Error::unsupportedSchema(4)},
                                           {"foreign mark", {full(5), foreignMark}, Error::of(Error::Case::invalidSessionRelationship)},
                                           {"repeated entry", {full(5), repeatedEntry}, Error::of(Error::Case::invalidSessionRelationship)},
                                           {"would be skipped", {full(5), existingButBroken}, Error::of(Error::Case::invalidSessionRelationship)}}) {
        const auto before = treeOf(root());
        EXPECT_EQ(test::caught<Error>([&] { store().importSessions(c.batch); }), c.error) << c.name;
        EXPECT_EQ(treeOf(root()), before) << c.name;
    }
}

TEST_F(SessionTransfer, ActiveSessionsArriveInterruptedAndPartsArriveSorted) {
    auto talked = full(1);
    talked.record.status = ConversationWorkSessionStatus::active;
    talked.record.endedAt = at(5000);
    // The claimed end of 5000 is dropped for the latest end in the transcript. The entry starting
    // at 100 ends at 102, and it is listed before the one at 50, so list position must not decide.
    talked.transcript = {entry(1, QStringLiteral("a"), {}, 100), entry(2, QStringLiteral("b"), {}, 50)};
    auto silent = full(2);
    silent.record.status = ConversationWorkSessionStatus::active;
    silent.record.endedAt.reset();
    // With no transcript to take an end from, the end falls back to the start. The update time,
    // set before the start here, is raised to the start as well.
    silent.record.updatedAt = at(-5);
    silent.transcript.clear();
    // Times 9, 1, 1 must come out as 1, 1, 9, with "tie a" still ahead of "tie b".
    silent.markers = {marker(5, silent.record, QStringLiteral("late"), 9), marker(6, silent.record, QStringLiteral("tie a"), 1),
                      marker(7, silent.record, QStringLiteral("tie b"), 1)};
    // Artifacts sort the other way from markers, newest first, so the one at 9 moves ahead of the
    // one at 1.
    silent.artifacts = {artifact(5, silent.record, ConversationSessionArtifactStatus::completed, QStringLiteral("old"), {}, 1),
                        artifact(6, silent.record, ConversationSessionArtifactStatus::completed, QStringLiteral("new"), {}, 9)};
    EXPECT_EQ(store().importSessions({talked, silent}), ConversationWorkSessionImportResult(2, 0));

    const auto t = store().loadRecord(talked.record.profileID, talked.record.id);
    EXPECT_EQ(t.status, ConversationWorkSessionStatus::interrupted);
    EXPECT_EQ(t.endedAt, at(102));
    const auto s = store().loadSession(silent.record.id, silent.record.profileID);
    EXPECT_EQ(s.record.endedAt, silent.record.startedAt);
    EXPECT_EQ(s.record.updatedAt, silent.record.startedAt);
    // An empty transcript leaves no file, and loadSession above still reads the session.
    EXPECT_FALSE(QFileInfo::exists(store().transcriptFileURL(silent.record.profileID, silent.record.id)));
    EXPECT_EQ(s.markers, (std::vector<ConversationSessionMarker>{silent.markers[1], silent.markers[2], silent.markers[0]}));
    EXPECT_EQ(s.artifacts[0].title, QStringLiteral("new"));
}

TEST_F(SessionTransfer, SkipsKnownSessionsAndUndoesItsOwnOnFailure) {
    const auto known = full(1);
    // Same session id under a different profile id. The import must treat it as known by the
    // session id alone and leave its title untouched.
    ConversationSessionRecord elsewhere = known.record;
    elsewhere.profileID = uuid(901);
    elsewhere.title = QStringLiteral("Mine");
    store().createSession(elsewhere);
    auto blocked = full(3);
    // A folder the index does not list blocks the third create.
    writeBytes(folder(blocked.record) + QStringLiteral("/stray.txt"), "x");

    // The known session is skipped, 2 and 4 are written, then 3 fails. The rollback removes 2 and
    // 4 but must not touch the skipped session, which was there before.
    EXPECT_EQ(test::caught<Error>([&] { store().importSessions({known, full(2), full(4), blocked}); }),
              Error::of(Error::Case::couldNotCreateSession));
    EXPECT_EQ(sessionIDs(open()->loadIndex()), std::vector<QUuid>{elsewhere.id});
    EXPECT_EQ(store().loadRecord(elsewhere.profileID, elsewhere.id).title, QStringLiteral("Mine"));
    EXPECT_FALSE(QFileInfo::exists(folder(full(2).record)));
    EXPECT_FALSE(QFileInfo::exists(folder(full(4).record)));

    QDir(folder(blocked.record)).removeRecursively();
    // Session 2 imports normally now, which shows that the rollback left nothing that blocks its
    // id or folder.
    EXPECT_EQ(store().importSessions({known, full(2)}), ConversationWorkSessionImportResult(1, 1));
    EXPECT_EQ(store().loadRecord(elsewhere.profileID, elsewhere.id).title, QStringLiteral("Mine"));
}

// A failed import that cannot remove a session it wrote says so, names what remains and logs it; the
// failure that stopped the import is kept as the cause.
TEST_F(SessionTransfer, AnUnfinishedRollbackIsReportedWithWhatRemains) {
    auto blocked = full(3);
    writeBytes(folder(blocked.record) + QStringLiteral("/stray.txt"), "x"); // blocks the third create
    const auto stuck = full(4);
    files->beforeChange = [&](const QString& step, const QString& path) {
        // Fails just the move of session 4's folder, which its removal depends on. Sessions 2 and
        // 4 are written before 3 fails, so the rollback can remove 2 but not 4, and one failed
        // removal must not stop the other.
        if (step == QStringLiteral("move") && path == folder(stuck.record)) throw FileError(QStringLiteral("move"), path, EACCES);
    };
    test::LogCapture log;
    const auto error = test::caught<ConversationWorkSessionImportRollbackError>([&] { store().importSessions({full(2), stuck, blocked}); });
    files->beforeChange = nullptr;
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->remaining(), (std::vector<ConversationWorkSessionImportRollbackError::Remaining>{{stuck.record.id, stuck.record.profileID}}));
    // The text joins the message of the failure that stopped the import with the count of sessions
    // left. The ids are in remaining() and in the log line.
    EXPECT_EQ(error->message(), QStringLiteral("The local session could not be created. The import could not be undone completely: 1 session it "
                                               "added remains in the library."));
    // The cause is held as an exception pointer, so it has to be rethrown to check its type and
    // value.
    EXPECT_EQ(test::caught<Error>([&] { std::rethrow_exception(error->source()); }), Error::of(Error::Case::couldNotCreateSession));
    EXPECT_FALSE(QFileInfo::exists(folder(full(2).record)));
    // The session that could not be removed stays listed in the index, so it is not an orphaned
    // folder.
    EXPECT_EQ(sessionIDs(open()->loadIndex()), std::vector<QUuid>{stuck.record.id});
    EXPECT_TRUE(log.contains(QStringLiteral("event=work_session_import_rollback_incomplete remaining=") + Json::uuidPathString(stuck.record.id)))
        << log.lines().join(u'\n').toStdString();
}

// Every imported transcript reads back whole: a half character (a lone surrogate) is stored as U+FFFD
// and its line is read like any other; a transcript that still reads back short fails the import,
// which removes what it wrote, instead of reporting the session imported.
TEST_F(SessionTransfer, AnImportedTranscriptReadsBackWholeOrTheImportFails) {
    auto half = full(1);
    // The two halves sit in separate fields and cannot join into one character, so each becomes
    // its own U+FFFD. The second entry shows that the lines after the damaged one are still read.
    half.transcript = {entry(1, QStringLiteral("before ") + QChar(0xD800), QChar(0xDC00) + QStringLiteral(" after"), 1),
                       entry(2, QStringLiteral("second"), {}, 2)};
    EXPECT_EQ(store().importSessions({half}), ConversationWorkSessionImportResult(1, 0));
    const auto read = store().loadSession(half.record.id, half.record.profileID).transcript;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].originalText(), QStringLiteral("before \uFFFD"));
    EXPECT_EQ(read[0].translatedText(), QStringLiteral("\uFFFD after"));
    EXPECT_EQ(read[1].originalText(), QStringLiteral("second"));

    // A store that loses a line on the way (here: the file service drops the last one).
    files->alterStaged = [](const QString& path, const QByteArray& bytes) {
        // Other files pass through unchanged, so the short transcript is the sole cause of the
        // failure.
        if (!path.endsWith(QStringLiteral("transcript.jsonl"))) return bytes;
        // Starts the search before the final newline to find the end of the line before. For
        // "a\nb\n" the search starts at index 2, finds index 1 and keeps "a\n". With a single line
        // nothing is found, -1 + 1 gives 0, and the result is empty, as happens to the one entry
        // of full(2).
        return bytes.left(bytes.lastIndexOf('\n', bytes.size() - 2) + 1);
    };
    EXPECT_EQ(test::caught<Error>([&] { store().importSessions({full(2), full(3)}); }), Error::of(Error::Case::couldNotCreateSession));
    files->alterStaged = nullptr;
    EXPECT_FALSE(QFileInfo::exists(folder(full(2).record)));
    EXPECT_EQ(sessionIDs(open()->loadIndex()), std::vector<QUuid>{half.record.id});
}

TEST_F(SessionTransfer, ExportStopsAtTheFirstUnreadableSession) {
    const auto r = created(1);
    created(2);
    // Damages one part of session 1 while its metadata stays readable. Session 2 is intact, yet
    // the export throws and returns no partial list.
    writeBytes(file(r, QStringLiteral("artifacts.json")), "[");
    EXPECT_THROW(store().loadAllSessions(), DecodingError);
}

TEST_F(LegacyMigration, HistoryBecomesOneCompletedSessionOnce) {
    // Three lines but two ids: the repeated entry 1 collapses, so the session holds 2 entries. The
    // start is the earliest entry, 10, although it is listed second, and the end is 102, from the
    // entry starting at 100.
    const std::vector<ConversationTranscriptEntry> entries{entry(1, QStringLiteral("a"), {}, 100), entry(2, QStringLiteral("b"), {}, 10),
                                                           entry(1, QStringLiteral("a2"), {}, 100)};
    writeBytes(history(), ConversationTranscriptStorage::encodeLines(entries));
    // Two spaces and 98 letters make 100 characters. The snapshot keeps the first 80, which are
    // the two spaces and 78 letters, so the name is cut without being trimmed.
    const QString name = QStringLiteral("  ") + QString(98, u'n');
    const auto r = migrate(name);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, ConversationWorkSessionStatus::completed);
    EXPECT_EQ(r->purpose, ConversationWorkSessionPurpose::other);
    EXPECT_EQ(r->title, QStringLiteral("Previous conversation"));
    EXPECT_EQ(r->transcriptRevision, 2);
    EXPECT_EQ(r->legacyImportVersion, 1);
    EXPECT_EQ(r->profileNameSnapshot, name.left(80));
    EXPECT_EQ(r->startedAt, at(10));
    EXPECT_EQ(r->endedAt, at(102));
    EXPECT_EQ(store().loadSession(r->id, r->profileID).transcript.size(), 2u);
    EXPECT_EQ(readJson(markerPath()).value(QStringLiteral("session_id")).toString(), Json::uuidString(r->id));

    // The history now holds a new entry, but the marker from the first run ends the migration
    // early: no record is returned and the session count stays at 1.
    writeBytes(history(), ConversationTranscriptStorage::encodeLines({entry(9, QStringLiteral("more"))}));
    EXPECT_FALSE(migrate());
    EXPECT_EQ(store().loadIndex().size(), 1u);
}

TEST_F(LegacyMigration, NoHistoryLeavesAMarkerWithoutSession) {
    // Finding no history counts as a finished migration, so the marker is still written, just
    // without a session_id.
    EXPECT_FALSE(migrate());
    EXPECT_TRUE(QFileInfo::exists(markerPath()));
    EXPECT_FALSE(readJson(markerPath()).contains(QStringLiteral("session_id")));
    EXPECT_TRUE(store().loadIndex().empty());
}

TEST_F(LegacyMigration, AnEarlierMigrationWithoutMarkerIsFoundAgainPastACorruptSession) {
    auto earlier = record(1);
    // This field is how a session made by an earlier migration is recognised when the marker is
    // absent.
    earlier.legacyImportVersion = 1;
    store().createSession(earlier);
    const auto broken = created(2);
    // The search through stored sessions has to pass over this unreadable one. If it threw here,
    // or gave up, the earlier session would be missed.
    writeBytes(file(broken, QStringLiteral("metadata.json")), "{");
    writeBytes(history(), ConversationTranscriptStorage::encodeLines({entry(1, QStringLiteral("a"))}));
    EXPECT_FALSE(migrate());
    // The marker is written again and points at the earlier session, which is why migrate()
    // returned nothing instead of making a second one.
    EXPECT_EQ(readJson(markerPath()).value(QStringLiteral("session_id")).toString(), Json::uuidString(earlier.id));
}

TEST_F(LegacyMigration, AFailedMarkerWriteUndoesTheNewSession) {
    writeBytes(history(), ConversationTranscriptStorage::encodeLines({entry(1, QStringLiteral("a"))}));
    files->beforeChange = [](const QString& step, const QString& path) {
        // Lets the session's own files be written and fails just the marker, the point at which a
        // session without a marker could be left behind.
        if (step == QStringLiteral("write") && path.contains(QStringLiteral("profile-history-v1-"))) throw FileError(QStringLiteral("write"), path, ENOSPC);
    };
    EXPECT_THROW(migrate(), FileError);
    files->beforeChange = nullptr;
    EXPECT_TRUE(open()->loadIndex().empty());
    EXPECT_FALSE(QFileInfo::exists(markerPath()));
    // With neither session nor marker left, a retry starts afresh. The history file is not written
    // again here, so the failed attempt must have left it in place.
    EXPECT_TRUE(migrate());
}
