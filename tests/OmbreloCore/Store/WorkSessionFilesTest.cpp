/*
 * Checks what the store leaves on disk when sessions are created, filled, renamed, updated and
 * deleted. A session has a folder with its record and lists, and a line in a shared index; the
 * tests compare both after each kind of change, and also after a refused one. Many first bring the
 * disk into an awkward state by hand, such as a removed folder, a foreign marker or a leftover
 * temporary file, and then call the store. Where a result must not come from the store's memory,
 * they read the file directly or open a second store on the same root.
 */
#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"

#include "StoreFixtures.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

using namespace ombrelo;
using namespace ombrelo::test::store;

namespace {

using WorkSessionFiles = StoreTest;
using Error = ConversationWorkSessionStorageError;

// Wraps a plain case as a full error, so that it can be compared with a caught one. The
// unsupported schema error carries a version number and is built separately.
Error errorOf(Error::Case kase) { return Error::of(kase); }

} // namespace

TEST_F(WorkSessionFiles, CreatingTwiceRefusesTheSecondAndKeepsTheFirst) {
    const auto r = created(1);
    // The second record has the same id and differs only in its title, so a create that overwrote
    // the first would show up in the tree comparison.
    ConversationSessionRecord again = r;
    again.title = QStringLiteral("Other");
    const auto before = treeOf(root());
    EXPECT_EQ(test::caught<Error>([&] { store().createSession(again); }), errorOf(Error::Case::couldNotCreateSession));
    EXPECT_EQ(treeOf(root()), before);
}

TEST_F(WorkSessionFiles, AFreshSessionLoadsEmptyAndIsListed) {
    const auto r = created(1);
    // Without a profile id the store has to find the session through its index line, so this load
    // also shows that creating the session listed it.
    const auto snapshot = store().loadSession(r.id, std::nullopt);
    EXPECT_EQ(snapshot.record, r);
    EXPECT_TRUE(snapshot.transcript.empty() && snapshot.markers.empty() && snapshot.artifacts.empty() && snapshot.workItems.empty() &&
                snapshot.outcomeReviews.empty());
    // Lists with nothing in them yet get their files when they first have something; the search text
    // would hold only the record, so it is made from that until a change or the start-up check writes it.
    EXPECT_EQ(QDir(folder(r)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              QStringList{QStringLiteral("metadata.json")});
    const auto entries = store().loadIndex();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], r.indexEntry(false, 0));
    // Nothing hidden is left in the profile folder.
    EXPECT_EQ(QDir(root() + u'/' + Json::uuidPathString(profileA())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{Json::uuidPathString(r.id)});
}

TEST_F(WorkSessionFiles, MarksAndSavedOutputsReadBackInTheirOrdersAndBelongToTheirSession) {
    const auto r = created(1);
    // A list file that is absent reads as an empty list and is not an error.
    QFile::remove(file(r, QStringLiteral("markers.json")));
    QFile::remove(file(r, QStringLiteral("artifacts.json")));
    EXPECT_TRUE(store().loadMarkers(r).empty());
    EXPECT_TRUE(store().loadArtifacts(r).empty());

    // Marks come back oldest first: saved as 9, 3, 3 they load as 3, 3, 9, and the two at 3 keep
    // the order they were given in.
    const auto late = marker(1, r, QStringLiteral("late"), 9);
    const auto first = marker(2, r, QStringLiteral("tie one"), 3);
    const auto second = marker(3, r, QStringLiteral("tie two"), 3);
    store().saveMarkers({late, first, second}, r);
    EXPECT_EQ(store().loadMarkers(r), (std::vector<ConversationSessionMarker>{first, second, late}));
    // Saved outputs run the other way, newest first, so the one at 5 comes before the one at 1.
    const auto old = artifact(1, r, ConversationSessionArtifactStatus::completed, QStringLiteral("Old"), QStringLiteral("a"), 1);
    const auto fresh = artifact(2, r, ConversationSessionArtifactStatus::pending, QStringLiteral("New"), QStringLiteral("b"), 5);
    store().saveArtifacts({old, fresh}, r);
    EXPECT_EQ(store().loadArtifacts(r), (std::vector<ConversationSessionArtifact>{fresh, old}));

    // Saving an empty list over a filled one keeps the file and writes an empty array with the
    // schema version, so the old marks cannot come back on the next load.
    store().saveMarkers({}, r);
    const QJsonObject empty = readJson(file(r, QStringLiteral("markers.json")));
    EXPECT_EQ(empty.value(QStringLiteral("schema_version")).toInt(), 3);
    EXPECT_TRUE(empty.value(QStringLiteral("markers")).toArray().isEmpty());

    const auto foreign = marker(4, record(2), QStringLiteral("elsewhere"));
    EXPECT_EQ(test::caught<Error>([&] { store().saveMarkers({foreign}, r); }), errorOf(Error::Case::invalidSessionRelationship));
    // The store refuses to save a foreign marker, so it is written straight to the file here to
    // reach the check made on loading. One such marker makes the load of the whole session fail,
    // not just that of its marks.
    AtomicFile::writeJson(file(r, QStringLiteral("markers.json")),
                          QJsonObject{{QStringLiteral("schema_version"), 3}, {QStringLiteral("markers"), QJsonArray{foreign.toJson()}}});
    EXPECT_EQ(test::caught<Error>([&] { store().loadMarkers(r); }), errorOf(Error::Case::invalidSessionRelationship));
    EXPECT_EQ(test::caught<Error>([&] { store().loadSession(r.id, r.profileID); }), errorOf(Error::Case::invalidSessionRelationship));
    // Version 4 is one above the 3 the store writes; the error reports the number that was found.
    AtomicFile::writeJson(file(r, QStringLiteral("markers.json")), QJsonObject{{QStringLiteral("schema_version"), 4}, {QStringLiteral("markers"), QJsonArray()}});
    EXPECT_EQ(test::caught<Error>([&] { store().loadMarkers(r); }), Error::unsupportedSchema(4));
}

TEST_F(WorkSessionFiles, SavingForASessionWhoseFolderIsGoneRecreatesNothing) {
    const auto r = created(1);
    QDir(folder(r)).removeRecursively();
    const auto missing = record(2);
    // The two targets differ in what the store knows: the first was created and then lost its
    // folder, the second was never created. Both must be refused in the same way, and no save may
    // bring a folder into being as a side effect.
    for (const auto& target : {r, missing}) {
        EXPECT_EQ(test::caught<Error>([&] { store().saveMarkers({marker(1, target, QStringLiteral("x"))}, target); }),
                  errorOf(Error::Case::sessionNotFound));
        EXPECT_EQ(test::caught<Error>([&] { store().saveArtifacts({artifact(1, target, ConversationSessionArtifactStatus::completed)}, target); }),
                  errorOf(Error::Case::sessionNotFound));
        EXPECT_EQ(test::caught<Error>([&] { store().saveWorkItems({item(1, target)}, target); }), errorOf(Error::Case::sessionNotFound));
        EXPECT_EQ(test::caught<Error>([&] { store().saveOutcomeReviews({review(1, target)}, target); }), errorOf(Error::Case::sessionNotFound));
        EXPECT_EQ(test::caught<Error>([&] { store().updateSession(target); }), errorOf(Error::Case::sessionNotFound));
        EXPECT_FALSE(QFileInfo::exists(folder(target)));
    }
}

TEST_F(WorkSessionFiles, SavedOutputsDecideWhetherTheIndexLineHasArtifacts) {
    const auto r = created(1);
    store().saveArtifacts({artifact(1, r, ConversationSessionArtifactStatus::completed)}, r);
    EXPECT_TRUE(store().loadIndex().at(0).hasArtifacts);
    // This save replaces the completed output with a pending and a failed one. Neither counts, so
    // the flag goes back to false even though the list is not empty.
    store().saveArtifacts({artifact(1, r, ConversationSessionArtifactStatus::pending), artifact(2, r, ConversationSessionArtifactStatus::failed)}, r);
    EXPECT_FALSE(store().loadIndex().at(0).hasArtifacts);
}

TEST_F(WorkSessionFiles, UpdateRewritesTheRecordAndItsLineAsGiven) {
    auto r = created(1);
    r.status = ConversationWorkSessionStatus::interrupted;
    r.title = QStringLiteral("Closed");
    r.updatedAt = at(-50); // written as passed in
    store().updateSession(r);
    // loadRecord takes the profile id first and the session id second, while loadSession takes
    // them the other way round; both are QUuid, so the compiler does not notice a swap.
    EXPECT_EQ(store().loadRecord(r.profileID, r.id), r);
    EXPECT_EQ(store().loadIndex().at(0), r.indexEntry(false, 0));
    r.schemaVersion = 4;
    EXPECT_EQ(test::caught<Error>([&] { store().updateSession(r); }), Error::unsupportedSchema(4));
}

// What a process that ended mid-write left in a folder is swept at this process's first write there;
// a new session's folder, made by this process, has nothing of the kind to sweep.
TEST_F(WorkSessionFiles, AFirstWriteSweepsWhatAnEndedProcessLeftInTheFolder) {
    // record only builds the value, whereas created would go through the store and make the folder
    // this process's own, with nothing to sweep.
    const auto written = record(1);
    writeBytes(file(written, QStringLiteral("metadata.json")), Json::pretty(written.toJson())); // by an earlier process
    const QString left = file(written, QStringLiteral(".metadata.json.tmp-") + Json::uuidPathString(uuid(9)));
    writeBytes(left, "half a record");
    // The two entries are the access and the modification time. Both are set 3600 seconds back, so
    // the leftover looks older than this process.
    const struct timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(left).constData(), hourAgo, 0), 0);
    auto r = written;
    r.title = QStringLiteral("Renamed");
    store().updateSession(r);
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_EQ(store().loadRecord(r.profileID, r.id), r);
}

// A flush takes every file and folder given to the device; only a file it could not flush fails it,
// named, wherever it stands among the others; a folder that cannot be opened is passed over.
TEST_F(WorkSessionFiles, AFlushFailsOnlyForAFileItCouldNotTakeToTheDevice) {
    auto service = WorkSessionFileService::standard();
    // No session is created in this test, so the root has to be made before a file can be staged
    // in it.
    QDir().mkpath(root());
    const QString missingFolder = root() + QStringLiteral("/missing");
    struct Case {
        const char* name;
        bool badFirst, badLast;
    };
    for (const Case& c : {Case{"all good", false, false}, Case{"bad first", true, false}, Case{"bad last", false, true}}) {
        SCOPED_TRACE(c.name);
        StagedFile good = service->stage(root() + QStringLiteral("/good.json"), "{}");
        // The descriptor of -1 makes the flush of this file fail with EBADF without needing a
        // faulty device.
        StagedFile badFirst(root() + QStringLiteral("/first.json"), root() + QStringLiteral("/.first.json.tmp-x"), -1, {});
        StagedFile badLast(root() + QStringLiteral("/last.json"), root() + QStringLiteral("/.last.json.tmp-x"), -1, {});
        // This local vector hides the fixture's member of the same name, which other tests use to
        // hook into file steps. It holds pointers, so the staged files must outlive the flush.
        std::vector<const StagedFile*> files;
        if (c.badFirst) files.push_back(&badFirst);
        files.push_back(&good);
        if (c.badLast) files.push_back(&badLast);
        const auto flush = [&] { service->flush(files, {root(), missingFolder}); };
        if (!c.badFirst && !c.badLast) {
            EXPECT_NO_THROW(flush());
        } else {
            const auto error = test::caught<FileError>(flush);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->path(), c.badFirst ? badFirst.path() : badLast.path());
            EXPECT_EQ(error->errnoValue(), EBADF);
        }
        // A failed flush leaves the good file staged and usable: it can still be put in place
        // afterwards.
        service->place(good);
        EXPECT_EQ(*AtomicFile::readIfExists(root() + QStringLiteral("/good.json")), "{}");
    }
}

TEST_F(WorkSessionFiles, RenameTrimsCutsAndRefreshesTheWorkItemRows) {
    const auto r = created(1);
    store().saveWorkItems({item(1, r)}, r);
    // Blanks are trimmed before the cut to 100 characters. Cutting first would count the two
    // leading spaces and leave only 98 letters.
    const QString longTitle = QStringLiteral("  ") + QString(150, u'x') + u'\n';
    const auto renamed = store().renameSession(r.profileID, r.id, longTitle, at(99));
    EXPECT_EQ(renamed.title, QString(100, u'x'));
    EXPECT_EQ(renamed.updatedAt, at(99));
    EXPECT_EQ(store().loadIndex().at(0).title, QString(100, u'x'));
    // Work item rows carry their session's title, so a rename that skipped them would leave the
    // old title in that index.
    const auto rows = store().workItemStorage().loadIndex();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sessionTitle, QString(100, u'x'));
    // A title of nothing but blanks becomes empty; no placeholder is put in and the rename is not
    // refused.
    EXPECT_EQ(store().renameSession(r.profileID, r.id, QStringLiteral(" \n\t "), at(100)).title, QString());
    // A session without review files does not get one from a rename.
    EXPECT_FALSE(QFileInfo::exists(file(r, QStringLiteral("outcome-reviews.json"))));
}

TEST_F(WorkSessionFiles, LoadingWithAProfileNeedsNoIndexLine) {
    const auto r = created(1);
    QFile::remove(indexPath());
    // The index must be valid and merely empty. A damaged one would be rebuilt from the session
    // folders, and the session would be listed again.
    writeBytes(indexPath(), R"({"schema_version": 3, "sessions": []})");
    EXPECT_EQ(store().loadSession(r.id, r.profileID).record, r);
    EXPECT_EQ(test::caught<Error>([&] { store().loadSession(r.id, std::nullopt); }), errorOf(Error::Case::sessionNotFound));
}

TEST_F(WorkSessionFiles, DeleteRemovesFolderAndLineButKeepsTheProfileFolder) {
    const auto kept = created(1);
    const auto r = created(2);
    // Deleting an unknown session is accepted silently and leaves the two existing lines alone.
    store().deleteSession(uuid(3), profileA()); // never created
    EXPECT_EQ(store().loadIndex().size(), 2u);
    store().deleteSession(r.id, r.profileID);
    EXPECT_FALSE(QFileInfo::exists(folder(r)));
    EXPECT_TRUE(QFileInfo::exists(root() + u'/' + Json::uuidPathString(profileA())));
    EXPECT_EQ(sessionIDs(store().loadIndex()), std::vector<QUuid>{kept.id});
    store().deleteSession(kept.id, kept.profileID);
    // Hidden entries are included, so a folder that was moved aside and not removed would be
    // noticed.
    EXPECT_TRUE(QDir(root() + u'/' + Json::uuidPathString(profileA())).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(WorkSessionFiles, DeletingASessionWhoseFolderIsAlreadyGoneStillUnlistsIt) {
    const auto r = created(1);
    store().saveWorkItems({item(1, r)}, r);
    ASSERT_EQ(store().workItemStorage().loadIndex().size(), 1u);
    // The journal entry is put down before the folder goes, to show that the deletion clears it as
    // well even when there is no folder left to remove.
    writeBytes(journal(QStringLiteral("completed-review"), r), "{}");
    QDir(folder(r)).removeRecursively();

    store().deleteSession(r.id, r.profileID);
    EXPECT_TRUE(store().loadIndex().empty());
    // Reading the file itself shows that the line is gone from disk and not only from the listing
    // the store returns.
    EXPECT_TRUE(readJson(indexPath()).value(QStringLiteral("sessions")).toArray().isEmpty());
    EXPECT_TRUE(store().workItemStorage().loadIndex().empty());
    EXPECT_FALSE(QFileInfo::exists(journal(QStringLiteral("completed-review"), r)));
}

TEST_F(WorkSessionFiles, AFolderThatCannotBeMovedAsideStaysListedAndTheErrorIsThrown) {
    const auto r = created(1);
    // The hook fails only the move of this session's own folder; other steps go through. Deleting
    // starts with that move, so when it fails the record must still be in its place.
    files->beforeChange = [&](const QString& step, const QString& path) {
        if (step == QStringLiteral("move") && path == folder(r)) throw FileError(QStringLiteral("move"), path, EACCES);
    };
    EXPECT_THROW(store().deleteSession(r.id, r.profileID), FileError);
    files->beforeChange = nullptr;
    // A newly opened store has not seen the failed deletion, so its listing shows what a later
    // start would find.
    EXPECT_EQ(sessionIDs(open()->loadIndex()), std::vector<QUuid>{r.id});
    EXPECT_TRUE(QFileInfo::exists(file(r, QStringLiteral("metadata.json"))));
}
