/*
 * Runs ConversationWorkItemStorage against real files under root(): a session has its own folder
 * of JSON documents with an index shard beside them, and the store builds two lists over all
 * sessions, one of work items and one of pending reviews. A typical test saves through the store,
 * changes files behind its back, calls forgetCache and loads again. Without that call the list
 * could come from memory and the change would go unseen. A second store object on the same folder
 * is no substitute, because stores on one folder share their cache. Code that reads the cache's
 * fields takes its lock first.
 */
#include "OmbreloCore/Outcomes/OutcomeReviewValidationError.h"
#include "OmbreloCore/WorkItems/WorkItemStorageError.h"
#include "OmbreloCore/WorkItems/WorkItemValidationError.h"
#include "WorkItemStorageFixture.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ombrelo;
using namespace ombrelo::test::workitems;

namespace {

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask drops
// the file type and keeps the permission bits: 0100600 becomes 0600.
unsigned workItemFileMode(const QString& path) {
    // Zero-filled, so a path that does not exist gives mode 0, which matches neither 0600 nor 0700
    // and fails the check.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Gives the case of the error that body throws. When no storage error was caught it answers
// unsupportedSchema, so use it only to check for a different case; a test for unsupportedSchema
// itself has to look at the caught error.
WorkItemStorageError::Case storageErrorOf(const std::function<void()>& body) {
    const auto e = test::caught<WorkItemStorageError>(body);
    return e ? e->kind() : WorkItemStorageError::Case::unsupportedSchema;
}

} // namespace

TEST_F(WorkItemStorageTest, DocumentsRoundTripInStoredOrder) {
    ConversationWorkItemStorage store(root());
    const auto r = session(1);
    // A session that was never saved loads as an empty list, not as an error.
    EXPECT_TRUE(store.loadWorkItems(r.profileID, r.id).empty());

    auto items = itemsOf(r, 3);
    items[2] = dueAt(items[2], at(50));
    items[0].updatedAt = at(9);
    // Passed as 1, 0, 2 and expected back as 2, 0, 1, so the order must come from the store's
    // sorting and not from the caller.
    store.saveWorkItems({items[1], items[0], items[2]}, r);
    const auto loaded = store.loadWorkItems(r.profileID, r.id);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0], items[2]); // due instant first
    EXPECT_EQ(loaded[1], items[0]); // then the newer update
    EXPECT_EQ(loaded[2], items[1]);

    const QJsonObject document = readJson(file(r, QStringLiteral("work-items.json")));
    EXPECT_EQ(document.value(QStringLiteral("schema_version")).toInt(), 2);
    EXPECT_EQ(document.value(QStringLiteral("items")).toArray().size(), 3);
    // Documents and shards are readable and writable by the owner only, and folders can be entered
    // by the owner only. The parent of the session folder is checked as well, since the save
    // creates both levels.
    EXPECT_EQ(workItemFileMode(file(r, QStringLiteral("work-items.json"))), 0600u);
    EXPECT_EQ(workItemFileMode(folder(r)), 0700u);
    EXPECT_EQ(workItemFileMode(QFileInfo(folder(r)).path()), 0700u);
    // No list has been loaded at this point, so the shard was written by the save itself.
    EXPECT_EQ(workItemFileMode(file(r, QStringLiteral("work-items-index-shard.json"))), 0600u);

    writeMetadata(r);
    EXPECT_EQ(store.loadIndex().size(), 3u);
    EXPECT_EQ(store.openItemCountsBySession().value(r.id), 3);
    // Saving an empty list keeps the document, with an empty items array, and does not delete the
    // file.
    store.saveWorkItems({}, r);
    EXPECT_TRUE(readJson(file(r, QStringLiteral("work-items.json"))).value(QStringLiteral("items")).toArray().isEmpty());
    EXPECT_TRUE(store.loadIndex().empty());
    // The default of -1 tells a stored 0 from a missing entry.
    EXPECT_EQ(store.openItemCountsBySession().value(r.id, -1), 0); // stored as 0, not removed
}

TEST_F(WorkItemStorageTest, RefusesDocumentsThatDoNotBelong) {
    ConversationWorkItemStorage store(root());
    const auto r = session(1);
    const QString path = file(r, QStringLiteral("work-items.json"));
    const auto items = itemsOf(r, 2);
    // Writes the document directly, past the checks that saveWorkItems makes, so that the refusal
    // has to come from the loading side.
    const auto document = [&](qint64 schema, const std::vector<WorkItem>& list) {
        QJsonArray array;
        for (const auto& w : list) array.append(w.toJson());
        AtomicFile::writeJson(path, QJsonObject{{QStringLiteral("schema_version"), schema}, {QStringLiteral("items"), array}});
    };
    document(3, items);
    const auto schema = test::caught<WorkItemStorageError>([&] { store.loadWorkItems(r.profileID, r.id); });
    ASSERT_TRUE(schema);
    EXPECT_EQ(*schema, WorkItemStorageError::unsupportedSchema(3));
    EXPECT_EQ(schema->message(), QStringLiteral("The Work Item data uses unsupported schema version 3."));
    // Version 0 is refused just like 3: versions below the range are no more readable than those
    // above it, and the error carries the number that was found.
    document(0, items);
    EXPECT_EQ(test::caught<WorkItemStorageError>([&] { store.loadWorkItems(r.profileID, r.id); })->version(), 0);

    auto foreign = items;
    // One item of another session among two is enough to refuse the whole document; the matching
    // item is not returned on its own.
    foreign[1].sessionID = uuid(9);
    document(2, foreign);
    EXPECT_EQ(storageErrorOf([&] { store.loadWorkItems(r.profileID, r.id); }), WorkItemStorageError::Case::invalidRelationship);
    EXPECT_EQ(test::caught<WorkItemStorageError>([&] { store.loadWorkItems(r.profileID, r.id); })->message(),
              QStringLiteral("The Work Item data does not belong to the selected Session."));
    // This item has both a blank title and the wrong session. The validation error is the one that
    // surfaces, so an item's own fields are checked before its relationship to the session. A
    // title of one space counts as blank.
    QJsonObject invalid = foreign[1].toJson();
    invalid.insert(QStringLiteral("title"), QStringLiteral(" "));
    AtomicFile::writeJson(path, QJsonObject{{QStringLiteral("schema_version"), 2}, {QStringLiteral("items"), QJsonArray{items[0].toJson(), invalid}}});
    EXPECT_TRUE(test::caught<WorkItemValidationError>([&] { store.loadWorkItems(r.profileID, r.id); }));

    auto twins = items;
    twins[1].id = twins[0].id;
    document(2, twins);
    EXPECT_EQ(store.loadWorkItems(r.profileID, r.id).size(), 2u); // loading does not look for duplicates
    // Saving is stricter than loading here: the same pair of equal ids that was just read back is
    // refused on the way in.
    EXPECT_EQ(storageErrorOf([&] { store.saveWorkItems(twins, r); }), WorkItemStorageError::Case::invalidRelationship);
    EXPECT_EQ(storageErrorOf([&] { store.saveWorkItems(foreign, r); }), WorkItemStorageError::Case::invalidRelationship);
    auto broken = items;
    broken[0].title.clear();
    EXPECT_TRUE(test::caught<WorkItemValidationError>([&] { store.saveWorkItems(broken, r); }));
    EXPECT_EQ(store.loadWorkItems(r.profileID, r.id).size(), 2u); // nothing written by the refused saves
}

TEST_F(WorkItemStorageTest, ReviewsComeBackNewestFirstAndFeedThePendingIndex) {
    ConversationWorkItemStorage store(root());
    const auto r = session(1);
    writeMetadata(r);
    auto a = reviewOf(r, 1, 1), b = reviewOf(r, 2, 2), c = reviewOf(r, 3, 3);
    // a and b now tie, and c is moved to the newest time, so the input order a, b, c has to come
    // back as c, a, b.
    b.updatedAt = a.updatedAt;
    c.updatedAt = at(99);
    store.saveReviews({a, b, c}, r);
    const auto loaded = store.loadReviews(r.profileID, r.id);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].id, c.id);
    EXPECT_EQ(loaded[1].id, a.id); // equal times keep their saved order
    EXPECT_EQ(loaded[2].id, b.id);

    EXPECT_EQ(store.loadPendingReviewIndex().size(), 3u);
    // A completed review stays in the session's document but is no longer pending, so the list
    // shrinks from three rows to two.
    c.status = OutcomeReviewStatus::completed;
    c.summaryReview.resolution = OutcomeItemReviewResolution::confirmed;
    c.completedAt = c.updatedAt;
    store.saveReviews({a, b, c}, r);
    EXPECT_EQ(store.loadPendingReviewIndex().size(), 2u); // edited in place, no rebuild

    auto invalid = a;
    // A review created one second after its last update contradicts itself and is refused before
    // anything is saved.
    invalid.createdAt = invalid.updatedAt.addSecs(1);
    EXPECT_TRUE(test::caught<OutcomeReviewValidationError>([&] { store.saveReviews({invalid}, r); }));
}

// A saved session's shard carries the written document's signature; a cold load trusts it without
// decoding the document.
TEST_F(WorkItemStorageTest, ColdLoadTrustsAMatchingShard) {
    ConversationWorkItemStorage store(root());
    const auto r = seeded(store, 1, 2);
    const QString source = file(r, QStringLiteral("work-items.json"));
    const QJsonObject shard = readJson(file(r, QStringLiteral("work-items-index-shard.json")));
    // The signature is made of size, modification time in nanoseconds and file number. All three
    // must agree with the file on disk for the shard to stand in for the document.
    const FileIdentity identity = AtomicFile::identityOf(source);
    const QJsonObject signature = shard.value(QStringLiteral("source_signature")).toObject();
    EXPECT_EQ(signature.value(QStringLiteral("byte_count")).toInteger(), qint64(identity.byteCount));
    EXPECT_EQ(signature.value(QStringLiteral("modified_at_ns")).toInteger(), identity.modifiedAtNanoseconds);
    EXPECT_EQ(signature.value(QStringLiteral("file_number")).toInteger(), qint64(identity.fileNumber));
    // The shard also records the session's details, such as its title. A rename does not touch the
    // work item document, so the file signature alone would not reveal it.
    EXPECT_EQ(shard.value(QStringLiteral("context_signature")).toObject().value(QStringLiteral("session_title")).toString(),
              QStringLiteral("Session 1"));

    // Same size, same time, same inode, unreadable content: only the shard can answer.
    struct stat before {};
    ::stat(QFile::encodeName(source).constData(), &before);
    {
        // ReadWrite opens the file without truncating it, and writing in place keeps the inode.
        // Replacing the file through a rename would change the file number and make the shard
        // stale.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Writes exactly as many bytes as the file holds, so byte_count still matches.
        f.write(QByteArray(f.size(), 'x'));
    }
    // The block above has closed the file, so the buffered bytes are already written. Restoring
    // the times earlier would be undone by that write, which sets a new modification time.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0), 0);
    forgetCache(store);
    EXPECT_EQ(titles(ConversationWorkItemStorage(root()).loadIndex()), (std::vector<QString>{QStringLiteral("Task 1"), QStringLiteral("Task 0")}));
}

TEST_F(WorkItemStorageTest, StaleOrForeignShardsAreRebuiltFromTheDocuments) {
    // The change is applied between two loads. An empty sessionTitle means that the session is
    // expected to be missing from the list; otherwise its rows must carry that title.
    struct Case {
        const char* name;
        // The fixture is passed in because the table's lambdas capture nothing. Those that edit
        // the record take it by value, so the test's own r keeps its values.
        std::function<void(WorkItemStorageTest&, const ConversationSessionRecord&)> change;
        QString sessionTitle;
    };
    const std::vector<Case> cases = {
        {"document touched, same size",
         [](WorkItemStorageTest& t, const ConversationSessionRecord& r) {
             const QString source = t.file(r, QStringLiteral("work-items.json"));
             // UTIME_OMIT leaves the access time alone; only the modification time moves. Size and
             // file number stay equal, so this case depends on the time being compared.
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 1}};
             ::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0);
         },
         QStringLiteral("Session 1")},
        {"title changed to empty",
         [](WorkItemStorageTest& t, ConversationSessionRecord r) {
             // Only the title is cleared, yet the rows are expected to say "Sales": an empty title
             // is replaced by a fallback name and not shown as blank.
             r.title.clear();
             t.writeMetadata(r);
         },
         QStringLiteral("Sales")},
        {"unsupported record",
         [](WorkItemStorageTest& t, ConversationSessionRecord r) {
             // With this version the record cannot be used. The document and its shard are still
             // intact, but they do not get the session listed without a record.
             r.schemaVersion = 4;
             t.writeMetadata(r);
         },
         QString()},
    };
    for (const auto& c : cases) {
        rootName = QString::fromLatin1(c.name).replace(u' ', u'-'); // a folder, and so a cache, of its own
        ConversationWorkItemStorage store(root());
        const auto r = seeded(store, 1, 2);
        const QJsonObject before = readJson(file(r, QStringLiteral("work-items-index-shard.json")));
        c.change(*this, r);
        forgetCache(store);
        const auto rows = store.loadIndex();
        if (c.sessionTitle.isEmpty()) {
            EXPECT_TRUE(rows.empty()) << c.name; // no usable record, no valid shard: the session is left out
            continue;
        }
        ASSERT_EQ(rows.size(), 2u) << c.name;
        EXPECT_EQ(rows[0].sessionTitle, c.sessionTitle) << c.name;
        EXPECT_NE(readJson(file(r, QStringLiteral("work-items-index-shard.json"))), before) << c.name << ": shard rewritten";
        // The second cold load must give the same rows, which shows that the rewritten state on
        // disk agrees with what was just returned.
        forgetCache(store);
        EXPECT_EQ(store.loadIndex(), rows) << c.name;
    }
}

TEST_F(WorkItemStorageTest, ShardsCopiedOrMovedAreNotTrusted) {
    ConversationWorkItemStorage store(root());
    const auto a = seeded(store, 1, 2);
    // A has two items and B has one, so the row counts tell whose data was used.
    const auto b = seeded(store, 2, 1);
    // A's shard copied over B's: B's rows still come from B's document.
    QFile::remove(file(b, QStringLiteral("work-items-index-shard.json")));
    // QFile::copy does not overwrite an existing file, which is why B's shard is removed first.
    QFile::copy(file(a, QStringLiteral("work-items-index-shard.json")), file(b, QStringLiteral("work-items-index-shard.json")));
    forgetCache(store);
    auto rows = store.loadIndex();
    ASSERT_EQ(rows.size(), 3u);
    // Three rows in total, one of them B's. Had A's shard been accepted in B's folder, B's single
    // row would be missing.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const auto& e) { return e.sessionID == b.id; }), 1);

    // B's folder moved under another profile: neither its shard nor its record names that folder, so it
    // is left out, as the session store leaves it out; no shard goes to a folder that holds no document.
    const QString moved = root() + u'/' + Json::uuidPathString(uuid(77)) + u'/' + Json::uuidPathString(b.id);
    // QDir::rename does not create missing parents, so the folder of the new profile is made
    // first.
    QDir().mkpath(QFileInfo(moved).path());
    ASSERT_TRUE(QDir().rename(folder(b), moved));
    forgetCache(store);
    rows = store.loadIndex();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& e : rows) EXPECT_EQ(e.sessionID, a.id);
    // Writing a shard to the old location would have brought the folder back, so its absence is
    // checked explicitly.
    EXPECT_FALSE(QFileInfo::exists(folder(b)));
}

// A folder whose record names another session (a session folder copied by hand, or restored beside
// its original) holds nothing of its own: its items and reviews stay out of both lists, with a log
// line, whether the original is still there (its rows are listed once) or gone.
TEST_F(WorkItemStorageTest, AFolderWhoseRecordNamesAnotherSessionIsLeftOutOfTheIndexes) {
    // In the first case the copy competes with its original; in the second it is the only folder
    // left with that data, which must not make it acceptable.
    const struct {
        const char* name;
        bool originalStays;
    } cases[] = {{"copied beside the original", true}, {"the original moved away", false}};
    for (const auto& c : cases) {
        rootName = QString::fromLatin1(c.name).replace(u' ', u'-'); // a folder, and so a cache, of its own
        ConversationWorkItemStorage store(root());
        const auto original = seeded(store, 1, 2);
        store.saveReviews({reviewOf(original, 1, 1)}, original);
        store.loadIndex(); // shards beside the documents
        const auto copy = session(9);
        QDir().mkpath(folder(copy));
        // The files are copied unchanged, so metadata.json in the new folder still names the
        // original session. Only the folder name says otherwise.
        for (const char* name : {"metadata.json", "work-items.json", "work-items-index-shard.json", "outcome-reviews.json"})
            ASSERT_TRUE(QFile::copy(file(original, QString::fromLatin1(name)), file(copy, QString::fromLatin1(name)))) << c.name << name;
        if (!c.originalStays) {
            ASSERT_TRUE(QDir(folder(original)).removeRecursively()) << c.name;
        }

        test::LogCapture log;
        // Both ways of building the lists are tried, the ordinary load that may use shards and the
        // full rebuild. The cache is dropped before each, so the second pass cannot reuse the
        // first one's answer.
        for (const bool rebuild : {false, true}) {
            forgetCache(store);
            const auto items = rebuild ? store.rebuildIndex() : store.loadIndex();
            const auto reviews = rebuild ? store.rebuildPendingReviewIndex() : store.loadPendingReviewIndex();
            // With the original present its two items and one review are listed once, not doubled
            // to four and two. Without it both lists are empty.
            EXPECT_EQ(items.size(), c.originalStays ? 2u : 0u) << c.name << (rebuild ? ", rebuilt" : "");
            EXPECT_EQ(reviews.size(), c.originalStays ? 1u : 0u) << c.name << (rebuild ? ", rebuilt" : "");
            for (const auto& row : items) EXPECT_EQ(row.sessionID, original.id) << c.name;
        }
        // The log line identifies the skipped folder by the id in its path, which is the copy's,
        // and not by the id found in its record. Each list reports the skip separately.
        for (const char* index : {"work_items", "pending_reviews"})
            EXPECT_TRUE(log.contains(QStringLiteral("event=work_item_index_session_skipped index=%1 session=%2")
                                         .arg(QString::fromLatin1(index), Json::uuidPathString(copy.id))))
                << c.name << ": " << log.lines().join(u'\n').toStdString();
    }
}

TEST_F(WorkItemStorageTest, SessionsThatCannotBeReadAreLeftOut) {
    ConversationWorkItemStorage store(root());
    test::LogCapture log;
    const auto good = seeded(store, 1, 2);
    const auto bare = seeded(store, 2, 1);
    QFile::remove(file(bare, QStringLiteral("metadata.json")));
    // The shard goes too, so nothing in this folder can supply the session's details.
    QFile::remove(file(bare, QStringLiteral("work-items-index-shard.json")));
    const auto truncated = seeded(store, 3, 1);
    // Twenty bytes end in the middle of the JSON, and the new size no longer matches the shard's
    // signature, so neither file can answer.
    QFile::resize(file(truncated, QStringLiteral("work-items.json")), 20);
    const auto piped = session(4);
    QDir().mkpath(folder(piped));
    writeMetadata(piped);
    // An ordinary open of a FIFO for reading waits until a writer appears. The store has to notice
    // that this is not a regular file, or the load would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file(piped, QStringLiteral("work-items.json"))).constData(), 0600), 0);
    const auto linked = session(5);
    writeMetadata(linked);
    // A symbolic link to a readable document is not followed to list its rows a second time under
    // this session.
    ASSERT_TRUE(QFile::link(file(good, QStringLiteral("work-items.json")), file(linked, QStringLiteral("work-items.json"))));
    const auto hidden = session(6);
    // The staged tree repeats the profile and session levels beneath a hidden folder. It holds a
    // complete document and record, so the scan must pass over it because of where it lies.
    const QString staged = root() + QStringLiteral("/.tmp-staging/") + Json::uuidPathString(hidden.profileID) + u'/' + Json::uuidPathString(hidden.id);
    QDir().mkpath(staged);
    QFile::copy(file(good, QStringLiteral("work-items.json")), staged + QStringLiteral("/work-items.json"));
    QFile::copy(file(good, QStringLiteral("metadata.json")), staged + QStringLiteral("/metadata.json"));

    forgetCache(store);
    const auto rows = store.loadIndex();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& e : rows) EXPECT_EQ(e.sessionID, good.id);
    EXPECT_TRUE(log.contains(QStringLiteral("event=work_item_index_session_skipped")));
    // A rebuild reads the same folders without the cached list and has to reach the same result.
    EXPECT_TRUE(store.rebuildIndex() == rows);
}

TEST_F(WorkItemStorageTest, OneWorkItemInTwoSessionsFailsTheIndex) {
    ConversationWorkItemStorage store(root());
    const auto a = seeded(store, 1, 1);
    const auto b = session(2);
    writeMetadata(b);
    auto twin = itemsOf(a, 1);
    // Only the session id changes and the item's id stays. Each document is therefore valid on its
    // own and the save accepts it; the clash shows only when sessions are put together.
    twin[0].sessionID = b.id;
    store.saveWorkItems(twin, b);
    forgetCache(store);
    const auto error = test::caught<WorkItemStorageError>([&] { store.loadIndex(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("The Work Item data does not belong to the selected Session."));
    std::lock_guard guard(store.projectionCache().lock);
    // A failed load must leave the cached list unset, so that a partial list is not handed out by
    // the next call.
    EXPECT_FALSE(store.projectionCache().index);
}

// One session whose rows break the list's rules no longer hides every other session's reviews.
TEST_F(WorkItemStorageTest, PendingIndexLeavesOutOnlyTheBadSession) {
    ConversationWorkItemStorage store(root());
    test::LogCapture log;
    const auto a = session(1);
    writeMetadata(a);
    store.saveReviews({reviewOf(a, 1, 1)}, a);
    const auto b = session(2);
    writeMetadata(b);
    // The first session keeps its row and the second, with the clashing id, is left out. The work
    // item list treats a repeated id differently: there the whole load fails.
    auto copied = reviewOf(b, 1, 1); // the same review id in another session
    store.saveReviews({copied}, b);
    auto c = session(3);
    // The save below accepts this session's review. The length of the label matters only when the
    // row is put into the list, where 101 characters are too many.
    c.participantLabel = QString(101, u'p'); // past the row bound
    writeMetadata(c);
    store.saveReviews({reviewOf(c, 3, 3)}, c);
    const auto d = session(4);
    writeMetadata(d);
    store.saveReviews({reviewOf(d, 4, 4)}, d);

    forgetCache(store);
    const auto rows = store.loadPendingReviewIndex();
    std::vector<QUuid> sessions;
    for (const auto& row : rows) sessions.push_back(row.sessionID);
    // Sorted by id text, so the comparison says which sessions are present and does not depend on
    // the order of the rows.
    std::sort(sessions.begin(), sessions.end(), [](const QUuid& x, const QUuid& y) { return x.toString() < y.toString(); });
    EXPECT_EQ(sessions, (std::vector<QUuid>{a.id, d.id}));
    EXPECT_TRUE(log.contains(QStringLiteral("event=work_item_index_session_skipped index=pending_reviews")));
    EXPECT_EQ(store.rebuildPendingReviewIndex(), rows);
}

TEST_F(WorkItemStorageTest, SavesMergeIntoCachedListsInOrder) {
    ConversationWorkItemStorage store(root());
    const auto a = seeded(store, 1, 1);
    const auto b = session(2);
    writeMetadata(b);
    // Both lists are loaded before the saves, because only a list that is already cached can be
    // merged into. An empty cached list counts as loaded.
    ASSERT_EQ(store.loadIndex().size(), 1u);
    EXPECT_TRUE(store.loadPendingReviewIndex().empty());
    auto tie = itemsOf(b, 2);
    tie[0].updatedAt = itemsOf(a, 1)[0].updatedAt;  // ties with A's row except for the id text...
    // The all-zero id has the smallest text, so this row must be placed before A's row. The
    // expected order is tie[1] by its due date, then tie[0], then A's item.
    tie[0].id = QUuid(QStringLiteral("00000000-0000-0000-0000-000000000000")); // ...which sorts first
    tie[1] = dueAt(tie[1], at(5));
    store.saveWorkItems(tie, b);
    const auto rows = store.loadIndex();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].workItemID, tie[1].id); // due first
    EXPECT_EQ(rows[1].workItemID, tie[0].id);
    // The merged list must equal one built from the files. It has to be rebuildIndex: a plain load
    // on a new object would return the shared cached list, which is the one being checked.
    EXPECT_EQ(rows, ConversationWorkItemStorage(root()).rebuildIndex());
    EXPECT_EQ(store.openItemCountsBySession().value(b.id), 2);

    store.saveReviews({reviewOf(b, 1, 1)}, b);
    EXPECT_EQ(store.loadPendingReviewIndex().size(), 1u);
}

TEST_F(WorkItemStorageTest, RemoveSessionForgetsCachedRowsOnly) {
    ConversationWorkItemStorage store(root());
    const auto a = seeded(store, 1, 2);
    const auto b = seeded(store, 2, 1);
    store.saveReviews({reviewOf(b, 1, 1)}, b);
    auto& cache = store.projectionCache();
    // Reads both counters under one lock, so the pair belongs to a single moment. The lock is
    // released on return, before the store is called again.
    const auto revisions = [&] {
        std::lock_guard guard(cache.lock);
        return std::pair{cache.indexRevision, cache.pendingReviewRevision};
    };
    const auto before = revisions();
    store.removeSession(uuid(99)); // nothing cached, nothing known: still counted as a change
    EXPECT_EQ(revisions(), std::pair(before.first + 1, before.second + 1));

    ASSERT_EQ(store.loadIndex().size(), 3u);
    ASSERT_EQ(store.loadPendingReviewIndex().size(), 1u);
    // Drops the session's rows from the lists in memory; the documents are left for other code to
    // delete.
    store.removeSession(b.id);
    EXPECT_EQ(store.loadIndex().size(), 2u);
    EXPECT_TRUE(store.loadPendingReviewIndex().empty());
    // The entry is gone altogether, unlike after saving an empty list, which leaves a count of 0.
    EXPECT_FALSE(store.openItemCountsBySession().contains(b.id));
    EXPECT_TRUE(QFileInfo::exists(file(b, QStringLiteral("work-items.json"))));
    // Finding three rows again means that a removed session returns with the next rebuild for as
    // long as its folder exists.
    EXPECT_EQ(store.rebuildIndex().size(), 3u); // the files are still there
    EXPECT_EQ(store.openItemCount(a.id), 2);
}

TEST_F(WorkItemStorageTest, OpenItemCounts) {
    ConversationWorkItemStorage writer(root());
    const auto a = seeded(writer, 1, 3);
    auto items = itemsOf(a, 3);
    // Of the three items one is done and one still needs review. Neither counts as open, which
    // leaves 1.
    items[0].status = WorkItemStatus::done;
    items[1].reviewState = WorkItemReviewState::needsReview;
    writer.saveWorkItems(items, a);
    forgetCache(writer);

    ConversationWorkItemStorage store(root());
    EXPECT_EQ(store.openItemCount(a.id, a.profileID), 1); // from the session's folder; nothing cached
    EXPECT_EQ(store.openItemCount(uuid(50), uuid(51)), 0); // no document
    {
        std::lock_guard guard(store.projectionCache().lock);
        // Answering for one session must not store a map, since a map with a single entry would
        // make every other session look as if it had no open items.
        EXPECT_FALSE(store.projectionCache().openItemCounts);
    }
    // The session store's index locates the profile of a session this object has not seen.
    AtomicFile::writeJson(root() + QStringLiteral("/index.json"),
                          QJsonObject{{QStringLiteral("sessions"), QJsonArray{QJsonObject{{QStringLiteral("session_id"), Json::uuidString(a.id)},
                                                                                         {QStringLiteral("profile_id"), Json::uuidString(a.profileID)},
                                                                                         {QStringLiteral("title"), QStringLiteral("x")}}}}});
    // Without a profile id the folder cannot be named, as its path is root/profile/session. The
    // profile is looked up in index.json.
    EXPECT_EQ(store.openItemCount(a.id), 1);
    {
        std::lock_guard guard(store.projectionCache().lock);
        EXPECT_FALSE(store.projectionCache().openItemCounts); // answered from the folder alone
    }
    EXPECT_EQ(store.openItemCountsBySession(), (QHash<QUuid, qint64>{{a.id, 1}}));
    EXPECT_EQ(store.openItemCount(uuid(50), uuid(51)), 0); // cached now: no file looked at
}

// The session locator is read once per store object, even when that read failed.
TEST_F(WorkItemStorageTest, SessionLocatorIsReadOnce) {
    ConversationWorkItemStorage writer(root());
    const auto a = seeded(writer, 1, 1);
    // Written before the store is created, so the store's one attempt to read the locator meets
    // broken JSON.
    AtomicFile::write(root() + QStringLiteral("/index.json"), "{ not json");
    ConversationWorkItemStorage store(root());
    forgetCache(store);
    EXPECT_EQ(store.openItemCount(uuid(60)), 0); // unknown: the whole index is loaded
    // The file is now valid and does name session 60, but this store has used up its read and
    // keeps treating the session as unknown.
    AtomicFile::writeJson(root() + QStringLiteral("/index.json"),
                          QJsonObject{{QStringLiteral("sessions"), QJsonArray{QJsonObject{{QStringLiteral("session_id"), Json::uuidString(uuid(60))},
                                                                                         {QStringLiteral("profile_id"), Json::uuidString(uuid(61))}}}}});
    forgetCache(store);
    const auto folder60 = root() + u'/' + Json::uuidPathString(uuid(61)) + u'/' + Json::uuidPathString(uuid(60));
    // The copied items belong to session 1. Reading them as session 60's would raise an error, so
    // a result of 0 shows that the folder was not opened.
    QDir().mkpath(folder60);
    QFile::copy(file(a, QStringLiteral("work-items.json")), folder60 + QStringLiteral("/work-items.json"));
    // Had the locator been read again, the copied document (of another session) would have failed the count.
    EXPECT_EQ(store.openItemCount(uuid(60)), 0);
}

TEST_F(WorkItemStorageTest, StoresOnOneFolderShareCacheAndLock) {
    // The folder has to exist for the link to lead anywhere.
    QDir().mkpath(root());
    const QString link = dir.path() + QStringLiteral("/linked");
    ASSERT_TRUE(QFile::link(root(), link));
    ConversationWorkItemStorage direct(root());
    // The same folder is reached through a symbolic link and with a trailing slash. Cache and lock
    // are compared by address, so two equal but separate objects would not pass.
    ConversationWorkItemStorage throughLink(link + QStringLiteral("/"));
    EXPECT_EQ(&direct.projectionCache(), &throughLink.projectionCache());
    EXPECT_EQ(&direct.rootLock(), &throughLink.rootLock());
    // The folder does not exist yet, so it cannot be resolved as a whole. Following the link and
    // reducing missing/../missing to missing still has to give the same key as the direct path.
    ConversationWorkItemStorage notYet(dir.path() + QStringLiteral("/linked/missing/../missing"));
    ConversationWorkItemStorage notYetDirect(root() + QStringLiteral("/missing"));
    EXPECT_EQ(&notYet.projectionCache(), &notYetDirect.projectionCache());

    seeded(direct, 1, 2);
    // The rows were saved through the other object, and this one sees them without a rebuild.
    EXPECT_EQ(throughLink.loadIndex().size(), 2u);
}

TEST_F(WorkItemStorageTest, MissingRootGivesEmptyListsThatAreCached) {
    ConversationWorkItemStorage store(root() + QStringLiteral("/nowhere"));
    EXPECT_TRUE(store.loadIndex().empty());
    EXPECT_TRUE(store.loadPendingReviewIndex().empty());
    std::lock_guard guard(store.projectionCache().lock);
    // Checks that the lists are set, not that they have rows: an empty list that was loaded
    // differs from one not loaded yet, and it spares the next call another look at the disk.
    EXPECT_TRUE(store.projectionCache().index && store.projectionCache().pendingReviews);
}
