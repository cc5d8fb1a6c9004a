#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"

#include "StoreFixtures.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QThread>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>

using namespace ombrelo;
using namespace ombrelo::test::store;

namespace {

unsigned modeOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

using WorkSessionIndex = StoreTest;

} // namespace

TEST_F(WorkSessionIndex, EmptyRootWritesNothingUntilItExistsThenAnEmptyIndex) {
    EXPECT_TRUE(store().loadIndex().empty());
    EXPECT_FALSE(QFileInfo::exists(root()));

    QDir().mkpath(root());
    EXPECT_TRUE(store().loadIndex().empty());
    const QJsonObject index = readJson(indexPath());
    EXPECT_EQ(index.value(QStringLiteral("schema_version")).toInt(), 3);
    EXPECT_TRUE(index.value(QStringLiteral("sessions")).toArray().isEmpty());
}

TEST_F(WorkSessionIndex, UnsupportedIndexVersionIsRefusedAndKept) {
    created(1);
    for (int version : {4, 0}) {
        const QByteArray bytes = QStringLiteral(R"({"schema_version": %1, "sessions": []})").arg(version).toUtf8();
        writeBytes(indexPath(), bytes);
        const auto error = test::caught<ConversationWorkSessionStorageError>([&] { store().loadIndex(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, ConversationWorkSessionStorageError::unsupportedSchema(version));
        QFile f(indexPath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes);
    }
}

TEST_F(WorkSessionIndex, DamagedIndexIsRebuiltFromReadableSessionsOnly) {
    const auto a = created(1);
    const auto b = created(2);
    const auto broken = created(3);
    writeBytes(file(broken, QStringLiteral("metadata.json")), "{\"id\":");
    // A create killed before its move leaves a hidden staging folder with a complete record.
    const ConversationSessionRecord staged = record(4);
    writeBytes(root() + u'/' + Json::uuidPathString(profileA()) + QStringLiteral("/.") + Json::uuidPathString(staged.id) +
                   QStringLiteral(".tmp-") + Json::uuidPathString(uuid(5)) + QStringLiteral("/metadata.json"),
               Json::pretty(staged.toJson()));

    QFile index(indexPath());
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QByteArray whole = index.readAll();
    index.close();
    writeBytes(indexPath(), whole.left(whole.size() / 2));

    EXPECT_EQ(sessionIDs(store().loadIndex()), (std::vector<QUuid>{b.id, a.id}));
    EXPECT_EQ(readJson(indexPath()).value(QStringLiteral("sessions")).toArray().size(), 2);
}

TEST_F(WorkSessionIndex, NewestFirstThenUpperCaseIdentifierText) {
    auto make = [&](const char* id, double start) {
        ConversationSessionRecord r = record(1);
        r.id = QUuid(QString::fromLatin1(id));
        r.startedAt = at(start);
        store().createSession(r);
        return r.id;
    };
    const QUuid a0 = make("a0000000-0000-4000-8000-000000000000", 5);
    const QUuid n9 = make("9f000000-0000-4000-8000-000000000000", 5);
    const QUuid z0 = make("0a000000-0000-4000-8000-000000000000", 5);
    const QUuid newest = make("00000000-0000-4000-8000-0000000000ff", 9);
    EXPECT_EQ(sessionIDs(store().loadIndex()), (std::vector<QUuid>{newest, z0, n9, a0}));
}

// The listing handed to the window is the store's own, not a copy; a later change of the store (a
// new session, new counts, a removal) makes the store a new one and leaves the handed-out one as it was.
TEST_F(WorkSessionIndex, AListingHandedOutIsTheStoresOwnAndNoLaterChangeAltersIt) {
    const auto first = created(1);
    const auto second = created(2);
    const ConversationSessionList listed = store().loadListedIndex();
    EXPECT_TRUE(store().loadListedIndex().isSharedWith(listed));
    const std::vector<ConversationSessionIndexEntry> before = listed.entries();
    ASSERT_EQ(before.size(), 2u);

    const auto third = created(3);
    store().saveWorkItems({item(1, second), item(2, second)}, second);
    store().deleteSession(first.id, first.profileID);
    EXPECT_EQ(listed.entries(), before);
    const ConversationSessionList now = store().loadListedIndex();
    EXPECT_EQ(sessionIDs(now.entries()), (std::vector<QUuid>{third.id, second.id}));
    EXPECT_EQ(now[1].openActionItemCount, 2);
}

TEST_F(WorkSessionIndex, OpenCountsComeFromTheWorkItemsNotFromTheIndexFileUnlessOnlyTheListingIsAsked) {
    const auto quiet = created(1);
    const auto busy = created(2);
    store().saveWorkItems({item(1, busy), item(2, busy)}, busy);
    QJsonObject index = readJson(indexPath());
    QJsonArray sessions = index.value(QStringLiteral("sessions")).toArray();
    for (auto&& s : sessions) {
        QJsonObject o = s.toObject();
        o.insert(QStringLiteral("open_action_item_count"), 5);
        s = o;
    }
    index.insert(QStringLiteral("sessions"), sessions);
    writeBytes(indexPath(), Json::pretty(index));

    // The listing alone (the library's first list) keeps what the file says, rows and counts alike.
    const auto listed = open()->loadListedIndex();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].sessionID, busy.id);
    EXPECT_EQ(listed[0].openActionItemCount, 5);
    EXPECT_EQ(listed[1].openActionItemCount, 5);

    const auto fresh = open()->loadIndex();
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[0].sessionID, busy.id);
    EXPECT_EQ(fresh[0].openActionItemCount, 2);
    EXPECT_EQ(fresh[1].sessionID, quiet.id);
    EXPECT_EQ(fresh[1].openActionItemCount, 0);
}

TEST_F(WorkSessionIndex, FoldersArePrivateAndFilesToo) {
    QDir().mkpath(root());
    ::chmod(QFile::encodeName(root()).constData(), 0755);
    const auto r = created(1);
    store().saveMarkers({marker(1, r, QStringLiteral("note"))}, r);
    store().saveArtifacts({artifact(1, r, ConversationSessionArtifactStatus::completed, QStringLiteral("Notes"), QStringLiteral("x"))}, r);
    for (const QString& path : {root(), root() + u'/' + Json::uuidPathString(profileA()), folder(r)}) EXPECT_EQ(modeOf(path), 0700u) << path.toStdString();
    for (const QString& name : {QStringLiteral("metadata.json"), QStringLiteral("markers.json"), QStringLiteral("artifacts.json")})
        EXPECT_EQ(modeOf(file(r, name)), 0600u);
    EXPECT_EQ(modeOf(indexPath()), 0600u);
}

TEST_F(WorkSessionIndex, PathsUseLowerCaseIdentifiers) {
    test::TemporaryRoots roots;
    EXPECT_TRUE(ConversationWorkSessionStorage::defaultRootURL().endsWith(QStringLiteral("/Ombrelo/work-sessions")));
    const QUuid upper(QStringLiteral("{ABCDEF00-0000-4000-8000-00000000000A}"));
    EXPECT_EQ(store().transcriptFileURL(upper, upper),
              root() + QStringLiteral("/abcdef00-0000-4000-8000-00000000000a/abcdef00-0000-4000-8000-00000000000a/transcript.jsonl"));
}

TEST_F(WorkSessionIndex, AChangeLeftHalfwayIsRepairedByTheNextLoad) {
    const auto a = created(1);
    const auto b = created(2);
    // As a crash between a record's write and its index line leaves it: new title on disk, old line, marker.
    ConversationSessionRecord renamed = b;
    renamed.title = QStringLiteral("Renamed");
    AtomicFile::writeJson(file(b, QStringLiteral("metadata.json")), renamed.toJson());
    writeBytes(root() + QStringLiteral("/.index-pending"), QByteArray());

    const auto entries = open()->loadIndex();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].title, QStringLiteral("Renamed"));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/.index-pending")));
    EXPECT_EQ(readJson(indexPath()).value(QStringLiteral("sessions")).toArray().at(0).toObject().value(QStringLiteral("title")).toString(),
              QStringLiteral("Renamed"));
    EXPECT_EQ(entries[1].sessionID, a.id);
}

// A change returns once its own files are on the device; the index it rewrote goes there at the store's
// end, and until then the marker, on the device before the change began, stands for it.
TEST_F(WorkSessionIndex, AnIndexAChangeLeftUnflushedIsRebuiltAfterACrashAndFlushedAtTheStoresEnd) {
    const auto a = created(1);
    created(2);
    ConversationSessionRecord renamed = a;
    renamed.title = QStringLiteral("Renamed");
    store().updateSession(renamed);
    const QString marker = root() + QStringLiteral("/.index-pending");
    ASSERT_TRUE(QFileInfo::exists(marker));

    // What the next process finds after a power loss now: the marker, and an index without what was not
    // flushed (here none of it, or the line before the change).
    for (const QByteArray& lostIndex : {QByteArray(), Json::pretty(QJsonObject{{QStringLiteral("schema_version"), 3},
                                                                              {QStringLiteral("sessions"), QJsonArray{}}})}) {
        const QString crashed = dir.path() + QStringLiteral("/crashed/work-sessions");
        QDir(dir.path() + QStringLiteral("/crashed")).removeRecursively();
        copyTree(root(), crashed);
        writeBytes(crashed + QStringLiteral("/index.json"), lostIndex);
        ConversationWorkSessionStorage next(crashed, WorkSessionFileService::standard(), receipts());
        const auto entries = next.loadIndex();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[1].title, QStringLiteral("Renamed"));
        EXPECT_FALSE(QFileInfo::exists(crashed + QStringLiteral("/.index-pending")));
    }

    // This process reads its own index as it is, without rebuilding it.
    const auto identity = WorkSessionFileService::standard()->identity(indexPath());
    EXPECT_EQ(open()->loadIndex()[1].title, QStringLiteral("Renamed"));
    EXPECT_EQ(WorkSessionFileService::standard()->identity(indexPath()), identity);

    // A marker someone else put down (another process, a crash) is still rebuilt for, by this process too.
    writeBytes(marker, QByteArray());
    EXPECT_EQ(open()->loadIndex().size(), 2u);
    EXPECT_NE(WorkSessionFileService::standard()->identity(indexPath()), identity);
    EXPECT_FALSE(QFileInfo::exists(marker));

    store().updateSession(a);
    EXPECT_TRUE(QFileInfo::exists(marker));
    store().settleIndex();
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_EQ(readJson(indexPath()).value(QStringLiteral("sessions")).toArray().at(1).toObject().value(QStringLiteral("title")).toString(),
              a.title);
}

// Each wait for the device takes what must be there before the next step shows: a change's new files
// (and their staging folder) before they are put in place, then the folder that took them.
TEST_F(WorkSessionIndex, AChangeWaitsForTheDeviceTwiceAndNeverForTheIndex) {
    QDir().mkpath(root());
    store().loadIndex(); // an empty library
    QStringList waits;
    files->onFlush = [&](const QStringList& names, const QStringList& folders) { waits.append((names + folders).join(u' ')); };
    const auto a = created(1); // the first change of the process puts the marker down with it
    const QString profile = Json::uuidPathString(profileA());
    const QString staging = QStringLiteral(".") + Json::uuidPathString(a.id) + QStringLiteral(".tmp-");
    ASSERT_EQ(waits.size(), 2);
    EXPECT_TRUE(waits[0].startsWith(QStringLiteral("metadata.json ") + staging)) << waits[0].toStdString();
    EXPECT_TRUE(waits[0].endsWith(QStringLiteral(" work-sessions"))) << waits[0].toStdString();
    EXPECT_EQ(waits[1], profile);

    waits.clear();
    const auto b = created(2);
    ASSERT_EQ(waits.size(), 2);
    EXPECT_TRUE(waits[0].startsWith(QStringLiteral("metadata.json .") + Json::uuidPathString(b.id)));
    EXPECT_FALSE(waits[0].contains(QStringLiteral("work-sessions")));
    EXPECT_EQ(waits[1], profile);

    waits.clear();
    ConversationSessionRecord renamed = a;
    renamed.title = QStringLiteral("Renamed");
    store().updateSession(renamed);
    EXPECT_EQ(waits, (QStringList{QStringLiteral("metadata.json"), Json::uuidPathString(a.id)}));

    waits.clear();
    store().settleIndex();
    EXPECT_EQ(waits, (QStringList{QStringLiteral("index.json work-sessions")}));
}

TEST_F(WorkSessionIndex, ReadOnlyViewRebuildsInMemoryAndWritesNothing) {
    created(1);
    created(2);
    QFile::remove(indexPath());
    const auto before = treeOf(dir.path());
    const auto view = open(ConversationWorkSessionStorage::Access::readOnly);
    EXPECT_EQ(view->loadIndex().size(), 2u);
    EXPECT_EQ(treeOf(dir.path()), before);
    EXPECT_THROW(view->createSession(record(3)), std::logic_error);
}

// A folder whose record names another session (copied by hand, restored from elsewhere) is left out of
// the listing with a log event, and opening the folder's own id gives no foreign record.
TEST_F(WorkSessionIndex, AFolderHoldingAnotherSessionsRecordIsLeftOut) {
    const auto a = created(1);
    const auto b = created(2);
    const QUuid stray = uuid(3);
    writeBytes(root() + u'/' + Json::uuidPathString(profileA()) + u'/' + Json::uuidPathString(stray) + QStringLiteral("/metadata.json"),
               Json::pretty(b.toJson()));
    writeBytes(root() + QStringLiteral("/.index-pending"), QByteArray());
    test::LogCapture log;

    EXPECT_EQ(sessionIDs(open()->loadIndex()), (std::vector<QUuid>{b.id, a.id}));
    EXPECT_TRUE(log.contains(QStringLiteral("work_session_folder_mismatch")));
    EXPECT_EQ(test::caught<ConversationWorkSessionStorageError>([&] { store().loadRecord(profileA(), stray); }),
              ConversationWorkSessionStorageError::of(ConversationWorkSessionStorageError::Case::invalidSessionRelationship));
    EXPECT_EQ(store().searchSessions(QStringLiteral("session 2"), 120, 8).matchedSessionCount, 1);
}

// A delete whose index cannot be written puts the session's folder back; when that fails too, the
// caller gets the delete's own failure and the log says which step of the roll-back failed and why.
TEST_F(WorkSessionIndex, ARollBackThatFailsIsLoggedWithItsCause) {
    const auto a = created(1);
    files->beforeChange = [](const QString& step, const QString& path) {
        if (step == QStringLiteral("write") && path.endsWith(QStringLiteral("/index.json"))) throw FileError(QStringLiteral("write"), path, EIO);
        if (step == QStringLiteral("move") && path.contains(QStringLiteral(".deleted-"))) throw FileError(QStringLiteral("move"), path, EACCES);
    };
    test::LogCapture log;
    const auto failure = test::caught<FileError>([&] { store().deleteSession(a.id, a.profileID); });
    files->beforeChange = nullptr;
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errnoValue(), EIO);
    const QStringList lines = log.lines().filter(QStringLiteral("event=work_session_rollback_failed"));
    ASSERT_EQ(lines.size(), 1) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("event=work_session_rollback_failed step=delete_restore_folder session=") +
                                    Json::uuidPathString(a.id) + QStringLiteral(" error=\"Could not move ")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8(std::strerror(EACCES)))) << lines[0].toStdString();
}

// A change takes the lines it does not touch from the file the store wrote last, not from texts kept
// in memory: whatever happened to the file in between, every change still writes the whole index as
// the writer lays it out, with every session listed as it now is.
TEST_F(WorkSessionIndex, EveryChangeWritesTheWholeIndexWhateverBecameOfTheFileInBetween) {
    struct Case {
        const char* name;
        std::function<void(WorkSessionIndex&, int n)> between; // n: a session number of the case's own
    };
    const auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const Case cases[] = {
        {"nothing", [](WorkSessionIndex&, int) {}},
        {"another store's change", [](WorkSessionIndex& t, int n) { t.open()->createSession(record(n)); }},
        {"rewritten by hand in another layout",
         [](WorkSessionIndex& t, int) { writeBytes(t.indexPath(), QJsonDocument(readJson(t.indexPath())).toJson(QJsonDocument::Compact)); }},
        {"replaced by the same bytes", [&bytesOf](WorkSessionIndex& t, int) { writeBytes(t.indexPath(), bytesOf(t.indexPath())); }},
        {"removed", [](WorkSessionIndex& t, int) { QFile::remove(t.indexPath()); }},
    };
    std::set<QUuid> expected;
    int base = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base += 10;
        const auto first = created(base + 1);
        const auto second = created(base + 2);
        expected.insert({first.id, second.id, created(base + 3).id});
        store().saveWorkItems({item(base, second)}, second); // a count changed, and more changes after it
        ConversationSessionRecord renamed = first;
        renamed.title = QStringLiteral("Renamed %1").arg(base);
        store().updateSession(renamed);
        c.between(*this, base + 9);
        if (std::string(c.name) == "another store's change") expected.insert(record(base + 9).id);
        expected.insert(created(base + 4).id);
        store().deleteSession(second.id, second.profileID);
        expected.erase(second.id);
        expected.insert(created(base + 5).id);

        const QByteArray bytes = bytesOf(indexPath());
        EXPECT_EQ(bytes, Json::pretty(Json::parseObject(bytes)));
        std::set<QUuid> listed;
        QString title;
        for (const QJsonValue& value : readJson(indexPath()).value(QStringLiteral("sessions")).toArray()) {
            const QJsonObject row = value.toObject();
            const QUuid id = *Json::parseUuid(row.value(QStringLiteral("session_id")).toString());
            listed.insert(id);
            if (id == first.id) title = row.value(QStringLiteral("title")).toString();
        }
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(title, renamed.title);
    }
}

// The rows read ahead at the start are the first listing's only while the index is the file that was
// read: a session added since is listed, and a read of another store's folder is passed over.
TEST_F(WorkSessionIndex, TheRowsReadAheadAreListedOnlyWhileTheIndexIsTheFileRead) {
    const auto first = created(1);
    store().settleIndex();
    int indexReads = 0;
    files->beforeRead = [&](const QString& path) { indexReads += path == indexPath() ? 1 : 0; };

    ConversationWorkSessionStorage::readIndexAhead(root());
    EXPECT_EQ(sessionIDs(open()->loadListedIndex().entries()), (std::vector<QUuid>{first.id}));
    EXPECT_EQ(indexReads, 0) << "the rows read ahead were not taken";
    // Taken once: the next store reads the file itself.
    EXPECT_EQ(sessionIDs(open()->loadListedIndex().entries()), (std::vector<QUuid>{first.id}));
    EXPECT_EQ(indexReads, 1);

    ConversationWorkSessionStorage::readIndexAhead(root());
    QThread::msleep(300); // the read ahead ends first, as at a start (a later one reads the new file)
    const auto second = created(2);
    store().settleIndex();
    EXPECT_EQ(sessionIDs(open()->loadListedIndex().entries()), (std::vector<QUuid>{second.id, first.id}));

    QTemporaryDir other;
    ConversationWorkSessionStorage::readIndexAhead(other.path());
    EXPECT_EQ(sessionIDs(open()->loadListedIndex().entries()), (std::vector<QUuid>{second.id, first.id}));
}

namespace {

// The index's bytes changed where they stand, its size and its time of change kept: the file the
// listing's cache was made from, as far as its identity tells, with other rows in it.
void alterIndexInPlace(const QString& path, const QByteArray& from, const QByteArray& to) {
    ASSERT_EQ(from.size(), to.size());
    struct stat before {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.contains(from));
    bytes.replace(from, to);
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::vector<QString> titles(const ConversationSessionList& list) {
    std::vector<QString> out;
    for (const auto& entry : list) out.push_back(entry.title);
    return out;
}

} // namespace

// A start takes the listing kept in the cache folder while the index is the file it was made from,
// and reads the file otherwise; a store that changed the index keeps its rows there as it ends.
TEST_F(WorkSessionIndex, AStartTakesTheKeptListingOnlyWhileTheIndexIsTheFileItWasMadeFrom) {
    created(1);
    store().settleIndex();
    QTemporaryDir cacheFolder;
    const QString cache = cacheFolder.path() + QStringLiteral("/Ombrelo/session-listing");
    const auto start = [&] {
        ConversationWorkSessionStorage::readIndexAhead(root(), cache);
        return titles(open()->loadListedIndex());
    };
    const std::vector<QString> one = {QStringLiteral("Session 1")};

    EXPECT_EQ(start(), one) << "the first start reads the file and keeps its rows";
    ASSERT_TRUE(QFileInfo::exists(cache));
    EXPECT_EQ(modeOf(cache), 0600u);
    alterIndexInPlace(indexPath(), "Session 1", "Session X");
    EXPECT_EQ(start(), one) << "the kept rows were not taken";

    // A cache that does not hold together is passed over.
    QFile keptFile(cache);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    QByteArray kept = keptFile.readAll();
    keptFile.close();
    kept[kept.size() / 2] = static_cast<char>(kept[kept.size() / 2] ^ 0x55);
    writeBytes(cache, kept);
    EXPECT_EQ(start(), (std::vector<QString>{QStringLiteral("Session X")}));
    writeBytes(cache, kept.chopped(9));
    EXPECT_EQ(start(), (std::vector<QString>{QStringLiteral("Session X")}));

    // A change replaces the file: the next start reads it, whatever the cache holds.
    {
        const auto changing = open();
        changing->createSession(record(2));
        changing->settleIndex();
        EXPECT_EQ(titles(changing->loadListedIndex()), (std::vector<QString>{QStringLiteral("Session 2"), QStringLiteral("Session X")}));
    } // its end keeps the rows of the file it left
    alterIndexInPlace(indexPath(), "Session 2", "Session Y");
    EXPECT_EQ(start(), (std::vector<QString>{QStringLiteral("Session 2"), QStringLiteral("Session X")}));

    // Another store's folder, and no cache: nothing is kept for them.
    QTemporaryDir other;
    ConversationWorkSessionStorage::readIndexAhead(other.path());
    EXPECT_EQ(titles(open()->loadListedIndex()), (std::vector<QString>{QStringLiteral("Session Y"), QStringLiteral("Session X")}));
}
