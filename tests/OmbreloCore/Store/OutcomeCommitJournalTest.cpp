/*
 * Checks how work items, outcome reviews and publication receipts are changed together through a
 * journal. A commit checks its input first, and a refusal must leave the tree untouched; a
 * successful one leaves both parts written and no journal behind. Other tests plant a journal by
 * hand, as an interrupted commit would leave it, and then load the index or a session to have it
 * finished. A journal whose content can never apply moves to a failed folder, while one that
 * merely cannot be read at the moment stays for a later try.
 */
#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"

#include "OmbreloCore/WorkItems/WorkItemStorageError.h"
#include "StoreFixtures.h"
#include "support/TestSupport.h"

using namespace ombrelo;
using namespace ombrelo::test::store;

namespace {

using OutcomeCommitJournal = StoreTest;
// These kinds select the journal path, and the review kind also begins the name of a journal that
// was moved aside.
const QString kReview = QStringLiteral("completed-review");
const QString kPublication = QStringLiteral("publication");

WorkItemStorageError relationship() { return WorkItemStorageError::invalidRelationship(); }

// A missing folder gives an empty list, so callers can also use this to show that nothing was ever
// moved aside.
QStringList failedJournals(const QString& root) {
    return QDir(root + QStringLiteral("/.outcome-transactions/failed")).entryList(QDir::Files);
}

} // namespace

TEST_F(OutcomeCommitJournal, CompletedReviewLandsBothListsAndLeavesNoJournal) {
    const auto r = created(1);
    const auto items = store().commitCompletedOutcomeReview({item(2, r), item(1, r)}, {review(1, r)}, r);
    EXPECT_EQ(items.size(), 2u);
    EXPECT_EQ(store().loadOutcomeReviews(r), std::vector<OutcomeReviewRecord>{review(1, r)});
    EXPECT_FALSE(QFileInfo::exists(journal(kReview, r)));

    // A commit replaces the item list rather than merging into it: after two items were stored, an
    // empty list leaves none.
    EXPECT_TRUE(store().commitCompletedOutcomeReview({}, {review(1, r)}, r).empty());
    EXPECT_TRUE(store().loadWorkItems(r).empty());

    // Two inputs are refused here, a review still in progress and the same item given twice.
    // Comparing the tree afterwards shows that neither got as far as writing a journal or one of
    // the lists.
    const auto before = treeOf(dir.path());
    EXPECT_EQ(test::caught<WorkItemStorageError>(
                  [&] { store().commitCompletedOutcomeReview({item(1, r)}, {review(1, r, OutcomeReviewStatus::inProgress)}, r); }),
              relationship());
    EXPECT_EQ(test::caught<WorkItemStorageError>([&] { store().commitCompletedOutcomeReview({item(1, r), item(1, r)}, {review(1, r)}, r); }),
              relationship());
    EXPECT_EQ(treeOf(dir.path()), before);
}

TEST_F(OutcomeCommitJournal, PublicationMarksOnlyEligibleItemsAndAppendsTheReceipt) {
    const auto r = created(1);
    store().saveWorkItems({item(1, r, 10), item(2, r, 10)}, r);

    // A receipt that names no items still has to be stored, while the work items come back as they
    // were.
    const auto plain = receipt(1, r);
    EXPECT_EQ(store().commitOutcomePublication(plain, r.profileID), store().loadWorkItems(r));
    EXPECT_EQ(receipts()->load(), std::vector<OutcomePublicationReceipt>{plain});

    // Only the item named by the receipt is marked. It takes the receipt's creation time both as
    // publication and as update time; its neighbour stays unpublished.
    const auto carried = receipt(2, r, {item(1, r).id});
    const auto items = store().commitOutcomePublication(carried, r.profileID);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].publishedAt, carried.createdAt);
    EXPECT_EQ(items[0].updatedAt, carried.createdAt);
    EXPECT_FALSE(items[1].publishedAt);
    EXPECT_EQ(store().loadWorkItems(r), items);
    EXPECT_EQ(receipts()->load().size(), 2u);
    EXPECT_FALSE(QFileInfo::exists(journal(kPublication, r)));
}

// Receipts keep whole seconds; an item finished a fraction of a second earlier in the same second
// is published by it, and its update time never goes back.
TEST_F(OutcomeCommitJournal, AnItemChangedEarlierInTheReceiptsSecondIsPublished) {
    const auto r = created(1);
    WorkItem w = item(1, r);
    const auto carried = receipt(1, r, {w.id});
    // With the receipt at T, the item was updated at T + 400 ms. A comparison in full precision
    // would refuse it as changed after the receipt.
    w.updatedAt = carried.createdAt.addMSecs(400);
    store().saveWorkItems({w}, r);
    const auto items = store().commitOutcomePublication(carried, r.profileID);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].publishedAt, carried.createdAt);
    EXPECT_EQ(items[0].updatedAt, w.updatedAt);
}

TEST_F(OutcomeCommitJournal, PublicationOfAnIneligibleItemWritesNothing) {
    const auto r = created(1);
    struct Case {
        const char* name;
        std::function<void(WorkItem&)> change;
    };
    // Each case spoils a single condition of a freshly built item, so a failure points at one
    // rule. The tree is captured after the item is saved, which leaves only the commit's own
    // writes to show up in the comparison.
    for (const Case& c : std::vector<Case>{{"changed after the receipt", [](WorkItem& w) { w.updatedAt = at(2000); }},
                                           {"dismissed", [](WorkItem& w) { w.status = WorkItemStatus::dismissed; }},
                                           {"still to review", [](WorkItem& w) { w.reviewState = WorkItemReviewState::needsReview; }},
                                           {"another outcome", [](WorkItem& w) { w.sourceOutcomeID = uuid(8); }}}) {
        WorkItem w = item(1, r);
        c.change(w);
        store().saveWorkItems({w}, r);
        const auto before = treeOf(dir.path());
        EXPECT_EQ(test::caught<WorkItemStorageError>([&] { store().commitOutcomePublication(receipt(1, r, {w.id}), r.profileID); }), relationship())
            << c.name;
        EXPECT_EQ(treeOf(dir.path()), before) << c.name;
    }
}

TEST_F(OutcomeCommitJournal, AReceiptTheStoreWouldRefuseIsRefusedBeforeTheJournal) {
    const auto r = created(1);
    store().saveWorkItems({item(1, r)}, r);
    // The stored receipt already holds the key. A different receipt with the same key must fail
    // before a journal exists, since a journal left for it would be replayed against the same
    // refusal.
    receipts()->append(receipt(1, r, {}, 1000, QStringLiteral("key")));
    const auto before = treeOf(dir.path());
    const auto error = test::caught<OutcomePublicationReceiptStorageError>(
        [&] { store().commitOutcomePublication(receipt(2, r, {item(1, r).id}, 1000, QStringLiteral("key")), r.profileID); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), OutcomePublicationReceiptStorageError::Case::duplicateIdempotencyKey);
    EXPECT_EQ(treeOf(dir.path()), before);
    // The same receipt again is a repeat, and goes through.
    EXPECT_NO_THROW(store().commitOutcomePublication(receipt(1, r, {}, 1000, QStringLiteral("key")), r.profileID));
}

TEST_F(OutcomeCommitJournal, ACommitCutOffAfterTheWorkItemsIsFinishedByTheNextLoad) {
    const auto r = created(1);
    const std::vector<WorkItem> items{item(1, r)};
    const std::vector<OutcomeReviewRecord> reviews{review(1, r)};
    // The journal and the first of its two writes, as a crash leaves them.
    AtomicFile::writeJson(journal(kReview, r),
                          QJsonObject{{QStringLiteral("schema_version"), 1},
                                      {QStringLiteral("session_id"), Json::uuidString(r.id)},
                                      {QStringLiteral("profile_id"), Json::uuidString(r.profileID)},
                                      {QStringLiteral("work_items"), QJsonArray{items[0].toJson()}},
                                      {QStringLiteral("reviews"), QJsonArray{reviews[0].toJson()}}});
    // The write goes to the underlying item storage because calls on the store itself can finish a
    // pending journal. The reads below avoid the store for the same reason: they show that loading
    // the index alone completed the reviews.
    store().workItemStorage().saveWorkItems(items, r);

    open()->loadIndex();
    EXPECT_FALSE(QFileInfo::exists(journal(kReview, r)));
    EXPECT_EQ(store().workItemStorage().loadReviews(r.profileID, r.id), reviews);
    EXPECT_EQ(store().workItemStorage().loadWorkItems(r.profileID, r.id), items);
}

TEST_F(OutcomeCommitJournal, AJournalThatCanNeverApplyIsMovedAsideAndTheSessionOpens) {
    const auto r = created(1);
    const auto other = created(2);
    // A journal that would apply as it stands. The cases below change one field each, or cut the
    // text short, so that the reason in the failed file's name can be traced to that change.
    const QJsonObject valid{{QStringLiteral("schema_version"), 1},
                            {QStringLiteral("session_id"), Json::uuidString(r.id)},
                            {QStringLiteral("profile_id"), Json::uuidString(r.profileID)},
                            {QStringLiteral("work_items"), QJsonArray{item(1, r).toJson()}},
                            {QStringLiteral("reviews"), QJsonArray{review(1, r).toJson()}}};
    struct Case {
        const char* name;
        QByteArray bytes;
        QString reason;
        bool perSession; // found by opening the session rather than by an index load
    };
    QJsonObject newer = valid;
    newer.insert(QStringLiteral("schema_version"), 2);
    // The journal names the first session but carries an item of the second, a mismatch within
    // otherwise well-formed content.
    QJsonObject foreignItem = valid;
    foreignItem.insert(QStringLiteral("work_items"), QJsonArray{item(1, other).toJson()});
    // No session with this id was created, so the journal has nothing to be applied to.
    QJsonObject gone = valid;
    gone.insert(QStringLiteral("session_id"), Json::uuidString(uuid(77)));
    const std::vector<Case> cases{{"newer version", Json::pretty(newer), QStringLiteral("invalid_relationship"), false},
                                  {"torn", QByteArray("{\"schema_version\": 1, \"sess"), QStringLiteral("undecodable"), false},
                                  {"item of another session", Json::pretty(foreignItem), QStringLiteral("invalid_relationship"), true},
                                  {"session gone", Json::pretty(gone), QStringLiteral("session_missing"), false}};
    for (const Case& c : cases) {
        test::LogCapture log;
        // This also clears the failed folder, so the count of one below belongs to the current
        // case alone.
        QDir(root() + QStringLiteral("/.outcome-transactions")).removeRecursively();
        writeBytes(journal(kReview, r), c.bytes);
        if (c.perSession) EXPECT_NO_THROW(open()->loadSession(r.id, r.profileID)) << c.name;
        else open()->loadIndex();
        EXPECT_FALSE(QFileInfo::exists(journal(kReview, r))) << c.name;
        const QStringList failed = failedJournals(root());
        ASSERT_EQ(failed.size(), 1) << c.name;
        // The name records kind, profile, session and reason, which keeps the file traceable after
        // the move. Only the start is compared, leaving what follows the reason open.
        EXPECT_TRUE(failed[0].startsWith(QStringLiteral("completed-review-") + Json::uuidPathString(r.profileID) + u'-' +
                                         Json::uuidPathString(r.id) + u'.' + c.reason))
            << failed[0].toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("event=outcome_journal_moved_aside"))) << c.name;
        // Nothing from a rejected journal may reach the session, even where its items were valid
        // by themselves.
        EXPECT_TRUE(store().loadWorkItems(r).empty()) << c.name;
    }
}

TEST_F(OutcomeCommitJournal, AJournalThatCannotBeReadNowIsKeptAndTriedAgain) {
    const auto r = created(1);
    const auto path = journal(kReview, r);
    AtomicFile::writeJson(path, QJsonObject{{QStringLiteral("schema_version"), 1},
                                            {QStringLiteral("session_id"), Json::uuidString(r.id)},
                                            {QStringLiteral("profile_id"), Json::uuidString(r.profileID)},
                                            {QStringLiteral("work_items"), QJsonArray{item(1, r).toJson()}},
                                            {QStringLiteral("reviews"), QJsonArray{review(1, r).toJson()}}});
    // The bytes on disk are good and only reading them fails, so moving the journal aside would
    // lose a commit that can still be finished. The index load tolerates the failure, but opening
    // the session throws, because its lists could be out of step with the pending commit.
    files->failRead = [&](const QString& p) { return p == path; };
    EXPECT_NO_THROW(store().loadIndex());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_THROW(store().loadSession(r.id, r.profileID), FileError);
    // Once reads work again, the next open applies the kept journal: one item appears, the journal
    // goes, and the failed folder stays empty.
    files->failRead = nullptr;
    EXPECT_EQ(store().loadSession(r.id, r.profileID).workItems.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(failedJournals(root()).isEmpty());
}

TEST_F(OutcomeCommitJournal, ASessionWhoseJournalCannotBeReadIsStillDeleted) {
    const auto r = created(1);
    writeBytes(journal(kPublication, r), "{}");
    // Deletion must not depend on reading the journal. It has to remove it along with the session,
    // or a later load would find a journal whose session is gone.
    files->failRead = [&](const QString& p) { return p == journal(kPublication, r); };
    store().deleteSession(r.id, r.profileID);
    EXPECT_FALSE(QFileInfo::exists(folder(r)));
    EXPECT_FALSE(QFileInfo::exists(journal(kPublication, r)));
    EXPECT_TRUE(store().loadIndex().empty());
}

TEST_F(OutcomeCommitJournal, AJournalAlreadyFinishedElsewhereCountsAsDone) {
    const auto r = created(1);
    // Another replay removes the journal just before this one does.
    files->beforeChange = [&](const QString& step, const QString& path) {
        if (step == QStringLiteral("remove") && path == journal(kReview, r)) QFile::remove(path);
    };
    // By the time the store removes the journal, the hook has already done so. The absent file has
    // to count as success, as both lists were written by then.
    EXPECT_EQ(store().commitCompletedOutcomeReview({item(1, r)}, {review(1, r)}, r).size(), 1u);
    EXPECT_EQ(store().loadOutcomeReviews(r).size(), 1u);
}

TEST_F(OutcomeCommitJournal, AJournalIsAppliedToTheSessionItsContentNames) {
    const auto a = created(1);
    const auto b = created(2);
    // The file name points at the first session and the content at the second. The content
    // decides, so the item must land in the second and the first must stay empty.
    AtomicFile::writeJson(journal(kReview, a), QJsonObject{{QStringLiteral("schema_version"), 1},
                                                           {QStringLiteral("session_id"), Json::uuidString(b.id)},
                                                           {QStringLiteral("profile_id"), Json::uuidString(b.profileID)},
                                                           {QStringLiteral("work_items"), QJsonArray{item(1, b).toJson()}},
                                                           {QStringLiteral("reviews"), QJsonArray{review(1, b).toJson()}}});
    // Neither file is a journal: one lacks a journal kind in its name, the other begins with a
    // dot. Their text is not JSON, so taking them for journals would get them moved aside as
    // undecodable.
    writeBytes(root() + QStringLiteral("/.outcome-transactions/notes.json"), "keep");
    writeBytes(root() + QStringLiteral("/.outcome-transactions/.completed-review-hidden.json"), "keep");
    EXPECT_TRUE(store().loadWorkItems(a).empty());
    EXPECT_EQ(store().loadWorkItems(b).size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(journal(kReview, a)));
    EXPECT_TRUE(QFileInfo::exists(root() + QStringLiteral("/.outcome-transactions/notes.json")));
    EXPECT_TRUE(QFileInfo::exists(root() + QStringLiteral("/.outcome-transactions/.completed-review-hidden.json")));
}

TEST_F(OutcomeCommitJournal, RecordingAPublicationMarksQualifyingItemsOnce) {
    const auto r = created(1);
    const auto bare = created(2);
    // With no items stored, the call returns an empty list and must not create a work item file as
    // a side effect.
    EXPECT_TRUE(store().recordOutcomePublication(uuid(7), {uuid(1)}, at(500), bare.id, bare.profileID).empty());
    EXPECT_FALSE(QFileInfo::exists(file(bare, QStringLiteral("work-items.json"))));

    WorkItem other = item(2, r);
    other.sourceOutcomeID = uuid(8);
    store().saveWorkItems({item(1, r, 10), other}, r);
    const auto before = treeOf(root());
    // An empty id list changes nothing. A publication time of 5 is refused because it lies before
    // the item's own time of 10, and neither call may touch the tree.
    EXPECT_EQ(store().recordOutcomePublication(uuid(7), {}, at(500), r.id, r.profileID), store().loadWorkItems(r));
    EXPECT_EQ(test::caught<WorkItemStorageError>([&] { store().recordOutcomePublication(uuid(7), {item(1, r).id}, at(5), r.id, r.profileID); }),
              relationship());
    EXPECT_EQ(treeOf(root()), before);

    // Three ids are given and one qualifies. The item of another outcome and the unknown id 99 are
    // passed over without an error, unlike in commitOutcomePublication, which refuses an item of
    // another outcome.
    const auto items = store().recordOutcomePublication(uuid(7), {item(1, r).id, other.id, uuid(99)}, at(500), r.id, r.profileID);
    EXPECT_EQ(items[0].publishedAt, at(500));
    // Marking an item as published also leaves it at schema version 2.
    EXPECT_EQ(items[0].schemaVersion, 2);
    EXPECT_FALSE(items[1].publishedAt);
    EXPECT_EQ(store().loadWorkItems(r), items);
}
