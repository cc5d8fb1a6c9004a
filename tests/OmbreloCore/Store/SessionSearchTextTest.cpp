#include "OmbreloCore/Store/SessionSearchText.h"
#include "OmbreloCore/Store/SessionSearchTextWatch.h"

#include "OmbreloCore/Store/ConversationWorkSessionPersistenceCoordinator.h"
#include "StoreFixtures.h"
#include "support/TestSupport.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <new>
#include <thread>
#include <sys/stat.h>

using namespace ombrelo;
using namespace ombrelo::test::store;
namespace Engine = ombrelo::ConversationSessionSearchEngine;

namespace {

class SessionSearchTexts : public StoreTest {
public:
    // A session with a transcript, marks and saved outputs, all written through the store.
    ConversationSessionRecord seeded(int n) {
        auto r = record(n);
        r.title = QStringLiteral("Budget %1").arg(n);
        store().importSessions({ConversationWorkSessionSnapshot(
            r, {entry(n * 10, QStringLiteral("the budget line"), QStringLiteral("die Budgetzeile"), 1), entry(n * 10 + 1, QStringLiteral("Café budget"), {}, 2)},
            {marker(n, r, QStringLiteral("budget note"))},
            {artifact(n, r, ConversationSessionArtifactStatus::completed, QStringLiteral("Notes"), QStringLiteral("the budget in full"))}, {}, {})});
        return r;
    }
    std::vector<ConversationSessionSearchResult> fromDocuments(const QString& query, int limit, int perSession = 8) {
        std::vector<ConversationSessionSearchResult> all;
        for (const auto& e : store().loadIndex()) {
            const auto own = Engine::search(store().loadSession(e.sessionID, e.profileID), query, perSession).results;
            all.insert(all.end(), own.begin(), own.end());
        }
        Engine::rank(all);
        if (static_cast<int>(all.size()) > limit) all.resize(static_cast<std::size_t>(limit));
        return all;
    }
    // Rewrites a file's bytes in place, keeping its size, time and file number: its identity.
    static void overwriteKeepingIdentity(const QString& path, char fill) {
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(static_cast<qsizetype>(before.st_size), fill));
        f.close();
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
};

} // namespace

TEST_F(SessionSearchTexts, ASearchAnswersFromTheTextsAndReadsOnlyTheRecordsItShows) {
    for (int n = 1; n <= 4; ++n) seeded(n);
    const auto expected = fromDocuments(QStringLiteral("budget"), 6);
    ASSERT_FALSE(expected.empty());
    // Documents that still carry their identity are never read again: their bytes no longer matter.
    for (int n = 1; n <= 4; ++n) {
        overwriteKeepingIdentity(file(record(n), QStringLiteral("transcript.jsonl")), 'x');
        overwriteKeepingIdentity(file(record(n), QStringLiteral("markers.json")), 'x');
        overwriteKeepingIdentity(file(record(n), QStringLiteral("artifacts.json")), 'x');
    }
    QStringList reads;
    std::mutex mutex;
    files->beforeRead = [&](const QString& path) {
        std::lock_guard lock(mutex);
        reads << QFileInfo(path).fileName();
    };
    const auto response = open(ConversationWorkSessionStorage::Access::readOnly)->searchSessions(QStringLiteral("budget"), 6, 8);
    EXPECT_EQ(response.results, expected);
    EXPECT_EQ(response.matchedSessionCount, 4);
    EXPECT_TRUE(response.isTruncated);
    reads.removeAll(QStringLiteral("search-text.bin"));
    reads.removeAll(QStringLiteral("metadata.json"));
    EXPECT_TRUE(reads.isEmpty()) << reads.join(u' ').toStdString();
}

TEST_F(SessionSearchTexts, PartsChangedBehindTheStoreAreReadFromTheirDocumentsUntilTheStoreCatchesUp) {
    const auto r = seeded(1);
    const QString textPath = file(r, SessionSearchText::fileName);
    const auto written = treeOf(folder(r)).at(SessionSearchText::fileName);
    // The live transcript grows outside the store.
    ConversationTranscriptStorage(store().transcriptFileURL(r.profileID, r.id)).append(entry(99, QStringLiteral("kangaroo sighting"), {}, 9));
    const auto view = open(ConversationWorkSessionStorage::Access::readOnly);
    const auto found = view->searchSessions(QStringLiteral("kangaroo"), 10, 8);
    ASSERT_EQ(found.results.size(), 1u);
    EXPECT_EQ(found.results[0].transcriptEntryID, entry(99, {}).id());
    EXPECT_EQ(treeOf(folder(r)).at(SessionSearchText::fileName), written); // a search writes nothing

    // Damaged or cut short, the text reads as missing.
    for (const QByteArray& damage : {QByteArray("OMBSRCH1 short"), written.left(written.size() / 2), QByteArray(written.size(), '\0')}) {
        writeBytes(textPath, damage);
        EXPECT_EQ(view->searchSessions(QStringLiteral("kangaroo"), 10, 8), found);
    }

    // The start-up pass writes what is missing or behind; then the transcript is no longer read.
    EXPECT_EQ(store().staleSearchTexts(), (std::vector<std::pair<QUuid, QUuid>>{{r.profileID, r.id}}));
    store().refreshSearchTexts(store().staleSearchTexts());
    EXPECT_TRUE(store().staleSearchTexts().empty());
    overwriteKeepingIdentity(file(r, QStringLiteral("transcript.jsonl")), '{');
    EXPECT_EQ(view->searchSessions(QStringLiteral("kangaroo"), 10, 8), found);
}

TEST_F(SessionSearchTexts, TheStoresOwnChangesKeepTheTextInStep) {
    const auto r = seeded(1);
    store().renameSession(r.profileID, r.id, QStringLiteral("Quarterly kangaroo"), at(500));
    store().saveMarkers({marker(5, r, QStringLiteral("wombat"))}, r);
    store().saveArtifacts({artifact(5, r, ConversationSessionArtifactStatus::completed, QStringLiteral("Platypus"), QStringLiteral("x"))}, r);
    EXPECT_FALSE(store().hasDeferredSearchTexts()); // the later changes wrote the rename's text with theirs
    EXPECT_TRUE(store().staleSearchTexts().empty());
    for (const char* word : {"kangaroo", "wombat", "platypus"})
        EXPECT_EQ(store().searchSessions(QString::fromLatin1(word), 10, 8).matchedSessionCount, 1) << word;
    EXPECT_EQ(store().searchSessions(QStringLiteral("budget note"), 10, 8).matchedSessionCount, 0); // the old mark is gone
}

// A change makes the text from the documents it has just written instead of reading them back: byte for
// byte the text made from the files (saved outputs and marks in their stored orders, a title with a lone
// surrogate as the file holds it).
TEST_F(SessionSearchTexts, AChangeMakesTheTextFromWhatItWroteAsTheFilesWouldMakeIt) {
    auto r = record(1);
    const auto create = [&] {
        store().importSessions({ConversationWorkSessionSnapshot(
            r, {entry(10, QStringLiteral("the budget line"), QStringLiteral("die Budgetzeile"), 1)},
            {marker(2, r, QStringLiteral("later note"), 30), marker(1, r, QStringLiteral("earlier note"), 10)},
            {artifact(1, r, ConversationSessionArtifactStatus::completed, QStringLiteral("Older"), QStringLiteral("old"), 5),
             artifact(2, r, ConversationSessionArtifactStatus::failed, QStringLiteral("Failed"), QStringLiteral("x"), 50),
             artifact(3, r, ConversationSessionArtifactStatus::completed, QStringLiteral("Newer"), QStringLiteral("new"), 40)},
            {}, {})});
    };
    const struct {
        const char* change;
        std::function<void()> run;
        int recordReads, markerReads; // the record is read once to check the folder holds it
    } cases[] = {
        {"create", create, 0, 0},
        {"rename", [&] { r = store().renameSession(r.profileID, r.id, QStringLiteral("Quarterly kangaroo"), at(500)); }, 1, 0},
        {"update", [&] { r.objective = QStringLiteral("Agree on the wombat budget"); store().updateSession(r); }, 1, 0},
        {"rename to a lone surrogate", [&] { r = store().renameSession(r.profileID, r.id, QStringLiteral("Budget ") + QChar(0xD800), at(600)); }, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        QStringList reads;
        files->beforeRead = [&](const QString& path) { reads << QFileInfo(path).fileName(); };
        c.run();
        store().writeDeferredSearchTexts();
        files->beforeRead = nullptr;
        EXPECT_EQ(reads.count(QStringLiteral("metadata.json")), c.recordReads) << reads.join(u' ').toStdString();
        EXPECT_EQ(reads.count(QStringLiteral("markers.json")), c.markerReads) << reads.join(u' ').toStdString();
        const QString path = file(r, SessionSearchText::fileName);
        const QByteArray made = treeOf(folder(r)).at(SessionSearchText::fileName);
        QFile::remove(path);
        store().refreshSearchTexts(store().staleSearchTexts());
        EXPECT_EQ(treeOf(folder(r)).at(SessionSearchText::fileName), made);
    }
    EXPECT_EQ(store().searchSessions(QStringLiteral("wombat"), 10, 8).matchedSessionCount, 1);
}

// An update or a rename leaves its text to be written after it: until then every reader finds the
// session by what the record now says; several changes make one text, from what they wrote; the store's
// end writes what is left, and a deleted session's is dropped.
TEST_F(SessionSearchTexts, AnUpdateOrARenameLeavesItsTextToBeWrittenAfterIt) {
    auto r = seeded(1);
    const auto other = seeded(2);
    const QByteArray before = treeOf(folder(r)).at(SessionSearchText::fileName);
    const auto textWrites = [&] { return files->steps().filter(QStringLiteral("writeUnsynchronized ") + SessionSearchText::fileName).size(); };
    files->resetCounts();
    r = store().renameSession(r.profileID, r.id, QStringLiteral("Quarterly kangaroo"), at(500));
    r.objective = QStringLiteral("Agree on the wombat");
    store().updateSession(r);
    store().renameSession(other.profileID, other.id, QStringLiteral("Platypus"), at(500));
    EXPECT_EQ(textWrites(), 0);
    EXPECT_EQ(treeOf(folder(r)).at(SessionSearchText::fileName), before);
    EXPECT_TRUE(store().hasDeferredSearchTexts());
    for (const auto access : {ConversationWorkSessionStorage::Access::readWrite, ConversationWorkSessionStorage::Access::readOnly}) {
        const auto view = open(access);
        for (const char* word : {"kangaroo", "wombat", "platypus"}) EXPECT_EQ(view->searchSessions(QString::fromLatin1(word), 10, 8).matchedSessionCount, 1) << word;
    }

    QStringList reads;
    files->beforeRead = [&](const QString& path) { reads << QFileInfo(path).fileName(); };
    store().writeDeferredSearchTexts();
    files->beforeRead = nullptr;
    EXPECT_EQ(textWrites(), 2); // one a session
    EXPECT_EQ(reads.count(QStringLiteral("metadata.json")), 0) << reads.join(u' ').toStdString();
    EXPECT_FALSE(store().hasDeferredSearchTexts());
    EXPECT_TRUE(store().staleSearchTexts().empty());
    EXPECT_EQ(store().searchSessions(QStringLiteral("wombat"), 10, 8).matchedSessionCount, 1);

    {
        const auto own = open();
        own->renameSession(r.profileID, r.id, QStringLiteral("Emu"), at(600));
        own->renameSession(other.profileID, other.id, QStringLiteral("Echidna"), at(600));
        own->deleteSession(other.id, other.profileID);
        files->resetCounts();
    }
    EXPECT_EQ(textWrites(), 1);
    EXPECT_TRUE(store().staleSearchTexts().empty());
    EXPECT_EQ(store().searchSessions(QStringLiteral("emu"), 10, 8).matchedSessionCount, 1);
    EXPECT_EQ(store().searchSessions(QStringLiteral("echidna"), 10, 8).matchedSessionCount, 0);
}

// A new session holds only its record, and its text would be only that: the create writes none. A
// search finds it by its title at once, from the record; the start-up check writes its text once, and
// a later change keeps it in step as for any other session.
TEST_F(SessionSearchTexts, ANewSessionGetsItsTextFromItsRecordUntilWritten) {
    auto r = record(2);
    r.title = QStringLiteral("Wombat review");
    QStringList reads;
    files->beforeRead = [&](const QString& path) { reads << QFileInfo(path).fileName(); };
    store().createSession(r);
    files->beforeRead = nullptr;
    reads.removeAll(QStringLiteral("index.json")); // the store's first change reads the listing
    EXPECT_TRUE(reads.isEmpty()) << reads.join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(file(r, SessionSearchText::fileName)));
    for (const auto access : {ConversationWorkSessionStorage::Access::readWrite, ConversationWorkSessionStorage::Access::readOnly}) {
        const auto found = open(access)->searchSessions(QStringLiteral("wombat"), 10, 8);
        ASSERT_EQ(found.results.size(), 1u);
        EXPECT_EQ(found.results[0].sessionID, r.id);
        EXPECT_EQ(found.results[0].sessionTitle, r.title);
    }
    EXPECT_FALSE(QFileInfo::exists(file(r, SessionSearchText::fileName))); // a search writes nothing

    // Written by the first start-up check only: the next start finds it in step.
    EXPECT_EQ(store().staleSearchTexts(), (std::vector<std::pair<QUuid, QUuid>>{{r.profileID, r.id}}));
    store().refreshSearchTexts(store().staleSearchTexts());
    EXPECT_TRUE(open(ConversationWorkSessionStorage::Access::readOnly)->staleSearchTexts().empty());
    r = store().renameSession(r.profileID, r.id, QStringLiteral("Platypus review"), at(700));
    store().writeDeferredSearchTexts();
    EXPECT_TRUE(store().staleSearchTexts().empty());
    EXPECT_EQ(store().searchSessions(QStringLiteral("platypus"), 10, 8).matchedSessionCount, 1);
    EXPECT_EQ(store().searchSessions(QStringLiteral("wombat"), 10, 8).matchedSessionCount, 0);
}

TEST_F(SessionSearchTexts, TheCoordinatorWritesMissingTextsAfterStartUpRecovery) {
    const auto a = seeded(1);
    const auto b = seeded(2);
    QFile::remove(file(a, SessionSearchText::fileName));
    QFile::remove(file(b, SessionSearchText::fileName));
    {
        ConversationWorkSessionPersistenceCoordinator coordinator(root(), files, receipts());
        test::run(coordinator.recoverInterruptedSessions());
        EXPECT_TRUE(test::waitUntil([&] { return QFileInfo::exists(file(a, SessionSearchText::fileName)) && QFileInfo::exists(file(b, SessionSearchText::fileName)); }));
    }
    EXPECT_TRUE(store().staleSearchTexts().empty());
}

// A window holds the check until it has drawn its first screen: recovery leaves it waiting, the
// release starts it, and a store that goes while it is still held ends without it.
TEST_F(SessionSearchTexts, AHeldStartUpCheckWaitsForItsRelease) {
    const auto a = seeded(1);
    QFile::remove(file(a, SessionSearchText::fileName));
    const auto written = [&] { return QFileInfo::exists(file(a, SessionSearchText::fileName)); };
    {
        ConversationWorkSessionPersistenceCoordinator coordinator(root(), files, receipts());
        coordinator.holdSearchTextCheck();
        test::run(coordinator.recoverInterruptedSessions());
        (void)test::run(coordinator.loadListedIndex());
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a check let go would have written it by now
        EXPECT_FALSE(written());
    }
    EXPECT_FALSE(written());
    ConversationWorkSessionPersistenceCoordinator coordinator(root(), files, receipts());
    coordinator.holdSearchTextCheck();
    test::run(coordinator.recoverInterruptedSessions());
    coordinator.releaseSearchTextCheck();
    EXPECT_TRUE(test::waitUntil(written));
}

// The start-up check reads every session's text and documents (about a second at 10,000 sessions): it
// runs beside the queue, so the library's own calls behind recovery are answered while it still
// reads, and what it found stale is written once it is done.
TEST_F(SessionSearchTexts, TheStartUpCheckNeverHoldsTheLibrarysCallsBack) {
    const auto a = seeded(1);
    seeded(2);
    QFile::remove(file(a, SessionSearchText::fileName));
    std::mutex lock;
    std::condition_variable changed;
    bool checking = false, released = false;
    files->beforeLeadingRead = [&](const QString& path) {
        if (!path.endsWith(SessionSearchText::fileName)) return;
        std::unique_lock guard(lock);
        checking = true;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
    };
    const auto release = [&] {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    };
    {
        ConversationWorkSessionPersistenceCoordinator coordinator(root(), files, receipts());
        test::run(coordinator.recoverInterruptedSessions());
        EXPECT_TRUE(test::waitUntil([&] {
            std::lock_guard guard(lock);
            return checking;
        }));
        std::atomic<int> listed{-1};
        const auto listing = [](ConversationWorkSessionPersistenceCoordinator& c, std::atomic<int>& count) -> QCoro::Task<> {
            const auto index = co_await c.loadIndex();
            count = static_cast<int>(index.size());
        };
        auto task = listing(coordinator, listed);
        EXPECT_TRUE(test::waitUntil([&] { return listed.load() >= 0; }));
        EXPECT_EQ(listed.load(), 2);
        release();
        EXPECT_TRUE(test::waitUntil([&] { return listed.load() >= 0 && QFileInfo::exists(file(a, SessionSearchText::fileName)); }));
    }
    files->beforeLeadingRead = nullptr;
    EXPECT_TRUE(store().staleSearchTexts().empty());
}

// After the start-up check a search reads each session's text for matching once, at the size the check
// noted, and no document; a change behind the store is still seen by the next search.
TEST_F(SessionSearchTexts, AfterTheStartUpCheckASearchReadsEachTextOnceYetSeesChanges) {
    const auto r = seeded(1);
    seeded(2);
    const auto expected = fromDocuments(QStringLiteral("budget"), 20);
    const auto view = open(ConversationWorkSessionStorage::Access::readOnly);
    EXPECT_TRUE(view->staleSearchTexts().empty());
    std::atomic<int> matchingReads{0};
    std::atomic<int> documentReads{0};
    files->beforeLeadingRead = [&](const QString& path) {
        if (path.endsWith(SessionSearchText::fileName)) ++matchingReads;
    };
    files->beforeRead = [&](const QString& path) {
        if (!path.endsWith(SessionSearchText::fileName) && !path.endsWith(QStringLiteral("metadata.json"))) ++documentReads;
    };
    EXPECT_EQ(view->searchSessions(QStringLiteral("budget"), 20, 8).results, expected);
    EXPECT_EQ(matchingReads.load(), 2);
    EXPECT_EQ(documentReads.load(), 0);
    files->beforeRead = nullptr;

    ConversationTranscriptStorage(store().transcriptFileURL(r.profileID, r.id)).append(entry(99, QStringLiteral("kangaroo sighting"), {}, 9));
    const auto found = view->searchSessions(QStringLiteral("kangaroo"), 10, 8);
    ASSERT_EQ(found.results.size(), 1u);
    EXPECT_EQ(found.results[0].transcriptEntryID, entry(99, {}).id());
    files->beforeLeadingRead = nullptr;
}

// Matching over the texts finds what the engine finds over the documents wherever a token falls: at
// either end of a text, across the edges of the blocks the scan compares at once, in the last text of
// a part, with tokens given in any order, repeated, one byte long or spread over two texts of an entry.
TEST_F(SessionSearchTexts, MatchingFindsTokensWhereverTheyFallInATextAsTheEngineDoes) {
    auto r = record(1);
    r.title = QStringLiteral("kiwi");
    std::vector<ConversationTranscriptEntry> transcript;
    int n = 0;
    for (int pad = 0; pad <= 34; ++pad) {
        const QString filler(pad, u'a');
        ++n;
        transcript.push_back(entry(n, filler + QStringLiteral("kiwi"), QStringLiteral("plum ") + filler, n));
        ++n;
        transcript.push_back(entry(n, QStringLiteral("kiwi") + filler, filler + QStringLiteral(" plum kiwi"), n));
        ++n;
        transcript.push_back(entry(n, filler + QStringLiteral("kiw") + filler + QStringLiteral("iwi plum"), QStringLiteral("ki") + filler, n));
    }
    ++n;
    transcript.push_back(entry(n, QStringLiteral("zz"), QStringLiteral("last kiwi"), n));
    store().importSessions({ConversationWorkSessionSnapshot(r, transcript, {marker(1, r, QStringLiteral("plum"))},
                                                            {artifact(1, r, ConversationSessionArtifactStatus::completed, QStringLiteral("k"),
                                                                      QStringLiteral("aaaaaaaaaaaaaaakiwi"))},
                                                            {}, {})});
    const auto view = open(ConversationWorkSessionStorage::Access::readOnly);
    for (const char* query : {"kiwi", "plum kiwi", "kiwi plum", "kiwi kiwi", "k", "i", "wi ki", "aaaaaaaaaaaaaaaa kiwi", "iwi plum", "kiwi zz",
                              "last", "plum", "kangaroo"}) {
        const auto expected = fromDocuments(QString::fromLatin1(query), 400, 400);
        EXPECT_EQ(view->searchSessions(QString::fromLatin1(query), 400, 400).results, expected) << query;
    }
}

// Once a search found a session's text in step, the next ones read it without checking its documents;
// a change behind the store in that folder, in place or by replacement, still counts at the next search.
TEST_F(SessionSearchTexts, ChangesBehindTheStoreAfterASearchAreSeenByTheNextOne) {
    const auto r = seeded(1);
    const auto view = open(ConversationWorkSessionStorage::Access::readOnly);
    const auto budget = fromDocuments(QStringLiteral("budget"), 10);
    for (int round = 0; round < 2; ++round) EXPECT_EQ(view->searchSessions(QStringLiteral("budget"), 10, 8).results, budget);

    ConversationTranscriptStorage(store().transcriptFileURL(r.profileID, r.id)).append(entry(99, QStringLiteral("kangaroo sighting"), {}, 9));
    for (int round = 0; round < 2; ++round) {
        const auto found = view->searchSessions(QStringLiteral("kangaroo"), 10, 8);
        ASSERT_EQ(found.results.size(), 1u);
        EXPECT_EQ(found.results[0].transcriptEntryID, entry(99, {}).id());
    }

    // An older text put back in place of the current one is not taken for it.
    store().refreshSearchTexts({{r.profileID, r.id}});
    QFile textFile(file(r, SessionSearchText::fileName));
    ASSERT_TRUE(textFile.open(QIODevice::ReadOnly));
    const QByteArray withNote = textFile.readAll();
    textFile.close();
    store().saveMarkers({}, r);
    for (int round = 0; round < 2; ++round) EXPECT_EQ(view->searchSessions(QStringLiteral("budget note"), 10, 8).matchedSessionCount, 0);
    writeBytes(file(r, SessionSearchText::fileName), withNote);
    EXPECT_EQ(view->searchSessions(QStringLiteral("budget note"), 10, 8).matchedSessionCount, 0);
    EXPECT_EQ(view->searchSessions(QStringLiteral("kangaroo"), 10, 8).matchedSessionCount, 1);

    writeBytes(file(r, QStringLiteral("markers.json")), "nope");
    EXPECT_EQ(view->searchSessions(QStringLiteral("budget"), 10, 8).matchedSessionCount, 0); // unreadable: left out
}

// A session folder put in place by moving a folder above it (the profile's folder or the library's,
// replaced by a copy made elsewhere) is not the folder the earlier searches checked: the next search
// checks it in full and finds what only it holds, and later changes in it count too.
TEST_F(SessionSearchTexts, AFolderPutInPlaceByMovingAFolderAboveItIsCheckedAgain) {
    const struct {
        const char* name;
        std::function<QString(const ConversationSessionRecord&)> moved;
        const char* copyOnly;
        const char* later;
    } cases[] = {
        {"the profile's folder", [&](const ConversationSessionRecord& r) { return QFileInfo(folder(r)).path(); }, "kangaroo", "platypus"},
        {"the library's folder", [&](const ConversationSessionRecord&) { return root(); }, "wombat", "echidna"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto r = seeded(++n);
        const auto view = open(ConversationWorkSessionStorage::Access::readOnly);
        for (int round = 0; round < 2; ++round) EXPECT_EQ(view->searchSessions(QStringLiteral("budget"), 10, 8).matchedSessionCount, n) << c.name;

        // The copy's search text is the one it was copied with, behind its own transcript.
        const QString moved = c.moved(r);
        const QString transcriptBelow = QDir(moved).relativeFilePath(file(r, QStringLiteral("transcript.jsonl")));
        copyTree(moved, moved + QStringLiteral(".copy"));
        ConversationTranscriptStorage(moved + QStringLiteral(".copy/") + transcriptBelow)
            .append(entry(100 + n, QString::fromLatin1(c.copyOnly), {}, 9));
        ASSERT_TRUE(QDir().rename(moved, moved + QStringLiteral(".old"))) << c.name;
        ASSERT_TRUE(QDir().rename(moved + QStringLiteral(".copy"), moved)) << c.name;
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(view->searchSessions(QString::fromLatin1(c.copyOnly), 10, 8).matchedSessionCount, 1) << c.name << ", round " << round;

        ConversationTranscriptStorage(file(r, QStringLiteral("transcript.jsonl"))).append(entry(200 + n, QString::fromLatin1(c.later), {}, 9));
        EXPECT_EQ(view->searchSessions(QString::fromLatin1(c.later), 10, 8).matchedSessionCount, 1) << c.name;
        ASSERT_TRUE(QDir(moved + QStringLiteral(".old")).removeRecursively()) << c.name;
    }
}

// A watch follows its folder, not the folder's path: a folder above that is moved away or replaced
// (or a link on the way pointed elsewhere) ends what was vouched for beneath it, and the folder now at
// the path is watched anew; entries beside the path coming and going leave it be.
TEST(SessionSearchTextWatchAncestors, AChangeOfAFolderAboveEndsWhatWasVouchedBeneathIt) {
    const struct {
        const char* name;
        const char* leaf; // below the test's folder, where "a" and "other" hold "b/leaf" and "link" leads to "a"
        std::function<void(const QString& top)> change;
        bool stillVouched;
    } cases[] = {
        {"the parent moved away and another made in its place", "a/b/leaf",
         [](const QString& top) {
             ASSERT_TRUE(QDir().rename(top + QStringLiteral("/a/b"), top + QStringLiteral("/a/b-old")));
             ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/a/b/leaf")));
         },
         false},
        {"the grandparent replaced by another folder", "a/b/leaf",
         [](const QString& top) {
             ASSERT_TRUE(QDir().rename(top + QStringLiteral("/a"), top + QStringLiteral("/a-old")));
             ASSERT_TRUE(QDir().rename(top + QStringLiteral("/other"), top + QStringLiteral("/a")));
         },
         false},
        {"the link on the way pointed elsewhere", "link/b/leaf",
         [](const QString& top) {
             ASSERT_TRUE(QFile::link(top + QStringLiteral("/other"), top + QStringLiteral("/next")));
             ASSERT_EQ(::rename(QFile::encodeName(top + QStringLiteral("/next")).constData(), QFile::encodeName(top + QStringLiteral("/link")).constData()), 0);
         },
         false},
        {"a parent named outside ASCII moved away and another made in its place", "caf\u00e9/b/leaf",
         [](const QString& top) {
             ASSERT_TRUE(QDir().rename(top + QStringLiteral("/caf\u00e9/b"), top + QStringLiteral("/caf\u00e9/b-old")));
             ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/caf\u00e9/b/leaf")));
         },
         false},
        {"the folder itself moved away and another made in its place", "a/b/leaf",
         [](const QString& top) {
             ASSERT_TRUE(QDir().rename(top + QStringLiteral("/a/b/leaf"), top + QStringLiteral("/a/b/leaf-old")));
             ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/a/b/leaf")));
         },
         false},
        {"entries beside the path made, renamed and removed", "a/b/leaf",
         [](const QString& top) {
             ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/a/sibling")));
             ASSERT_TRUE(QDir().rename(top + QStringLiteral("/a/sibling"), top + QStringLiteral("/a/renamed")));
             ASSERT_TRUE(QDir().rmdir(top + QStringLiteral("/a/renamed")));
             writeBytes(top + QStringLiteral("/a/b/note"), "beside");
             ASSERT_TRUE(QFile::remove(top + QStringLiteral("/a/b/note")));
         },
         true},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString top = dir.path();
        ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/a/b/leaf")) && QDir().mkpath(top + QStringLiteral("/other/b/leaf")) &&
                    QDir().mkpath(top + QStringLiteral("/caf\u00e9/b/leaf")) && QDir().mkpath(top + QStringLiteral("/c/b/leaf")));
        ASSERT_TRUE(QFile::link(top + QStringLiteral("/a"), top + QStringLiteral("/link")));
        const QString leaf = top + u'/' + QString::fromUtf8(c.leaf);
        const QString bystander = top + QStringLiteral("/c/b/leaf"); // no change reaches it

        SessionSearchTextWatch watch(16);
        for (const QString& folder : {leaf, bystander}) {
            const auto mark = watch.watch(folder);
            ASSERT_TRUE(mark) << c.name;
            watch.setCurrent(folder, *mark);
        }
        watch.catchUp();
        ASSERT_TRUE(watch.current(leaf)) << c.name;

        c.change(top);
        watch.catchUp();
        EXPECT_EQ(watch.current(leaf).has_value(), c.stillVouched) << c.name;
        EXPECT_TRUE(watch.current(bystander)) << c.name << ": a folder the change did not reach";
        if (c.stillVouched) continue;

        const auto again = watch.watch(leaf);
        ASSERT_TRUE(again) << c.name;
        watch.setCurrent(leaf, *again);
        watch.catchUp();
        EXPECT_TRUE(watch.current(leaf)) << c.name;
        writeBytes(leaf + QStringLiteral("/search-text.bin"), "changed");
        watch.catchUp();
        EXPECT_FALSE(watch.current(leaf)) << c.name << ": a change in the folder now at the path";
    }
}

namespace {

void appendSearchTextText(SessionSearchText::Section& s, const QByteArray& text) {
    s.normalised.append(text);
    s.normalisedEnds.push_back(static_cast<quint32>(s.normalised.size()));
    s.normalised.append('\n');
    s.display.append(text);
    s.displayEnds.push_back(static_cast<quint32>(s.display.size()));
    s.display.append('\n');
    s.displayTruncated.push_back(0);
}

void dropLastSearchTextText(SessionSearchText::Section& s) {
    const auto kept = s.textCount() - 1;
    s.normalised.truncate(kept == 0 ? 0 : s.normalisedEnds[kept - 1] + 1);
    s.display.truncate(kept == 0 ? 0 : s.displayEnds[kept - 1] + 1);
    s.normalisedEnds.pop_back();
    s.displayEnds.pop_back();
    s.displayTruncated.pop_back();
}

// The genuine text of a session with one change: encoded as the store would, whatever the counts.
QByteArray damagedSearchText(const QByteArray& genuine, const std::function<void(SessionSearchText&)>& change) {
    SessionSearchText text = SessionSearchText::decode(genuine).value();
    change(text);
    return text.encode();
}

} // namespace

// Files that keep the genuine head, so they read as in step with the documents, and hold counts the
// store never writes or a length far beyond their size: every search answers from the documents (run
// under the sanitizers, these read past the texts and the score table, or allocated 2 GiB per search),
// and the store's next pass writes the text again.
TEST_F(SessionSearchTexts, ADamagedTextWithAGenuineHeadIsMadeAgainFromTheDocuments) {
    using Part = SessionSearchText::Part;
    const struct {
        const char* name;
        std::function<QByteArray(const QByteArray&)> damage;
    } cases[] = {
        {"a record item with a seventh text",
         [](const QByteArray& g) {
             return damagedSearchText(g, [](SessionSearchText& t) {
                 appendSearchTextText(t.section(Part::record), "a");
                 t.section(Part::record).items[0].textCount = 7;
             });
         }},
        {"a second record item",
         [](const QByteArray& g) {
             return damagedSearchText(g, [](SessionSearchText& t) {
                 auto& s = t.section(Part::record);
                 s.items.push_back(s.items[0]);
                 s.items[1].firstText = 6;
                 for (int i = 0; i < 6; ++i) appendSearchTextText(s, "a");
             });
         }},
        {"a transcript line with one text, last in its part",
         [](const QByteArray& g) {
             return damagedSearchText(g, [](SessionSearchText& t) {
                 dropLastSearchTextText(t.section(Part::transcript));
                 t.section(Part::transcript).items.back().textCount = 1;
             });
         }},
        {"a note with two texts",
         [](const QByteArray& g) {
             return damagedSearchText(g, [](SessionSearchText& t) {
                 appendSearchTextText(t.section(Part::markers), "a");
                 t.section(Part::markers).items.back().textCount = 2;
             });
         }},
        {"a speaker the store never writes",
         [](const QByteArray& g) { return damagedSearchText(g, [](SessionSearchText& t) { t.section(Part::transcript).items[0].speaker = 7; }); }},
        {"a matching part of 2 GiB in 400 bytes",
         [](const QByteArray& g) {
             QByteArray bytes = g.left(400);
             const quint64 claimed = quint64(1) << 31;
             std::memcpy(bytes.data() + SessionSearchText::headByteCount - 8, &claimed, sizeof claimed);
             return bytes;
         }},
    };
    const auto r = seeded(1);
    const QString textPath = file(r, SessionSearchText::fileName);
    QFile genuineFile(textPath);
    ASSERT_TRUE(genuineFile.open(QIODevice::ReadOnly));
    const QByteArray genuine = genuineFile.readAll();
    genuineFile.close();
    ASSERT_GT(genuine.size(), 400);
    const auto view = open(ConversationWorkSessionStorage::Access::readOnly);
    for (const auto& c : cases) {
        const QByteArray damaged = c.damage(genuine);
        ASSERT_NE(damaged, genuine) << c.name;
        ASSERT_TRUE(SessionSearchText::decodeHead(damaged).has_value()) << c.name;
        writeBytes(textPath, damaged);
        for (const char* query : {"a", "budget", "café budget"}) {
            const auto expected = fromDocuments(QString::fromUtf8(query), 20);
            ASSERT_FALSE(expected.empty()) << query;
            for (int round = 0; round < 2; ++round)
                EXPECT_EQ(view->searchSessions(QString::fromUtf8(query), 20, 8).results, expected) << c.name << ", " << query;
        }
        EXPECT_FALSE(SessionSearchText::decode(damaged).has_value()) << c.name;
        store().refreshSearchTexts({{r.profileID, r.id}});
        EXPECT_EQ(treeOf(folder(r)).at(SessionSearchText::fileName), genuine) << c.name;
    }
}

// A search text that cannot be read (here: no memory for it) is made again from the documents; the
// session is never left out of the results as if nothing in it matched.
TEST_F(SessionSearchTexts, ATextThatCannotBeReadIsMadeAgainNeverLeftOut) {
    for (int n = 1; n <= 3; ++n) seeded(n);
    const auto expected = fromDocuments(QStringLiteral("budget"), 20);
    const auto noMemory = [](const QString& path) {
        if (path.endsWith(SessionSearchText::fileName)) throw std::bad_alloc();
    };
    const struct {
        const char* name;
        bool leading;
        bool whole;
    } cases[] = {{"the matching part", true, false}, {"the whole text", false, true}, {"both", true, true}};
    for (const auto& c : cases) {
        files->beforeLeadingRead = c.leading ? std::function<void(const QString&)>(noMemory) : nullptr;
        files->beforeRead = c.whole ? std::function<void(const QString&)>(noMemory) : nullptr;
        const auto view = open(ConversationWorkSessionStorage::Access::readOnly);
        for (int round = 0; round < 2; ++round) {
            const auto response = view->searchSessions(QStringLiteral("budget"), 20, 8);
            EXPECT_EQ(response.results, expected) << c.name;
            EXPECT_EQ(response.matchedSessionCount, 3) << c.name;
        }
    }
    files->beforeLeadingRead = nullptr;
    files->beforeRead = nullptr;
}

// A length read from a file is bounded by the file's size, and only a regular file is read.
TEST(WorkSessionFileReads, NoLengthFromTheFileSizesABufferBeyondIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("text"));
    const QByteArray bytes(400, 'x');
    writeBytes(path, bytes);
    WorkSessionFileService service;
    for (const qsizetype head : {qsizetype(16), qsizetype(400), qsizetype(64 * 1024), qsizetype(1) << 31}) {
        const QByteArray read = service.readLeading(path, head, [](const QByteArray&) { return qsizetype(1) << 31; });
        EXPECT_EQ(read, bytes) << head;
        EXPECT_LE(read.capacity(), 1024) << head;
    }
    EXPECT_EQ(service.readPrefix(path, 8), QByteArray(8, 'x'));

    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto refused = test::caught<FileError>([&] { service.readPrefix(fifo, 64); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->errnoValue(), EINVAL);
}

// A read of a known size gives at most that many bytes and never more than the file holds; it reads into
// the memory it is lent when nothing else holds it; a folder is refused.
TEST(WorkSessionFileReads, AKnownPrefixIsReadIntoTheLentMemory) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("text"));
    writeBytes(path, QByteArray(400, 'x'));
    WorkSessionFileService service;
    for (const qsizetype size : {qsizetype(0), qsizetype(16), qsizetype(400), qsizetype(4000)})
        EXPECT_EQ(service.readKnownPrefix(path, size), QByteArray(std::min<qsizetype>(size, 400), 'x')) << size;

    QByteArray lent(1000, 'y');
    const char* memory = lent.constData();
    const QByteArray read = service.readKnownPrefix(path, 300, std::move(lent));
    EXPECT_EQ(read, QByteArray(300, 'x'));
    EXPECT_EQ(read.constData(), memory);
    QByteArray shared(1000, 'y');
    const QByteArray holder = shared; // still held elsewhere: left as it is
    EXPECT_EQ(service.readKnownPrefix(path, 300, std::move(shared)), QByteArray(300, 'x'));
    EXPECT_EQ(holder, QByteArray(1000, 'y'));

    EXPECT_TRUE(test::caught<FileError>([&] { service.readKnownPrefix(dir.path(), 64); }).has_value());
    EXPECT_TRUE(test::caught<FileError>([&] { service.readKnownPrefix(dir.filePath(QStringLiteral("missing")), 64); }).has_value());
}

// The watches are the user's, shared with every other program: the store takes no more than its
// budget, and a folder beyond it is checked in full instead; a folder that goes frees its watch.
TEST(SessionSearchTextWatchBudget, FoldersBeyondTheBudgetAreNotWatchedUntilAWatchIsFreed) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString first = root.filePath(QStringLiteral("first"));
    const QString second = root.filePath(QStringLiteral("second"));
    ASSERT_TRUE(QDir().mkpath(first) && QDir().mkpath(second));

    SessionSearchTextWatch watch(1);
    EXPECT_TRUE(watch.watch(first).has_value());
    EXPECT_FALSE(watch.watch(second).has_value());
    EXPECT_TRUE(watch.watch(first).has_value()); // still known

    ASSERT_TRUE(QDir(first).removeRecursively());
    watch.catchUp();
    EXPECT_TRUE(watch.watch(second).has_value());
}
