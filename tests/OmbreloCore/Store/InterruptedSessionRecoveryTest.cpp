/*
 * Exercises the start-up pass that closes sessions still marked active when the store is opened
 * again. A test writes session folders, transcripts or leftovers, calls recoverInterruptedSessions
 * with a fixed time, then compares the returned records with what the store reads back. The end of
 * a closed session comes from its transcript, else from its recorded end, else from the recovery
 * time. One session that cannot be read must not stop the rest, and a pass with nothing to do must
 * leave the tree byte for byte the same.
 */
#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"

#include "StoreFixtures.h"
#include "support/TestSupport.h"

using namespace ombrelo;
using namespace ombrelo::test::store;

namespace {

using InterruptedSessionRecovery = StoreTest;

// With endedAt left out, the record has no end of its own, which forces recovery to find one.
ConversationSessionRecord active(int n, std::optional<QDateTime> endedAt = std::nullopt) {
    ConversationSessionRecord r = record(n);
    r.status = ConversationWorkSessionStatus::active;
    r.endedAt = endedAt;
    return r;
}

} // namespace

TEST_F(InterruptedSessionRecovery, NothingActiveWritesNothing) {
    created(1);
    store().loadIndex();
    const auto before = treeOf(root());
    EXPECT_TRUE(store().recoverInterruptedSessions(at(1000)).empty());
    EXPECT_EQ(treeOf(root()), before);
}

TEST_F(InterruptedSessionRecovery, ActiveSessionsEndAtTheirTranscriptOrKeepTheirEnd) {
    // The recorded end of 9999 is a decoy: the transcript wins, and its last entry, placed at 40,
    // gives an end of 42. The two entries also give transcript revision 2.
    const auto talked = active(1, at(9999));
    const auto silentWithEnd = active(2, at(70));
    const auto silent = active(3);
    const auto done = record(4);
    for (const auto& r : {talked, silentWithEnd, silent, done}) store().createSession(r);
    ConversationTranscriptStorage(store().transcriptFileURL(talked.profileID, talked.id))
        .save({entry(1, QStringLiteral("a"), {}, 10), entry(2, QStringLiteral("b"), {}, 40)});
    // An empty transcript file offers no end time, so the recorded 70 stands. The session without
    // file or end falls back to the recovery time, 1000.
    writeBytes(store().transcriptFileURL(silentWithEnd.profileID, silentWithEnd.id), QByteArray());

    const auto closed = store().recoverInterruptedSessions(at(1000));
    ASSERT_EQ(closed.size(), 3u);
    const auto find = [&](const QUuid& id) { return *std::find_if(closed.begin(), closed.end(), [&](const auto& r) { return r.id == id; }); };
    EXPECT_EQ(find(talked.id).endedAt, at(42));
    EXPECT_EQ(find(talked.id).transcriptRevision, 2);
    EXPECT_EQ(find(silentWithEnd.id).endedAt, at(70));
    EXPECT_EQ(find(silent.id).endedAt, at(1000));
    EXPECT_EQ(find(silent.id).transcriptRevision, 0);
    for (const auto& r : closed) {
        EXPECT_EQ(r.status, ConversationWorkSessionStatus::interrupted);
        EXPECT_EQ(r.updatedAt, at(1000));
        EXPECT_EQ(store().loadRecord(r.profileID, r.id), r);
    }
    // The index must agree with the records, and the completed session must stay out of the pass.
    for (const auto& e : store().loadIndex()) {
        if (e.sessionID == done.id) EXPECT_EQ(e.status, ConversationWorkSessionStatus::completed);
        else EXPECT_EQ(e.status, ConversationWorkSessionStatus::interrupted);
    }
    EXPECT_EQ(store().loadRecord(done.profileID, done.id), done);
}

TEST_F(InterruptedSessionRecovery, OneUnreadableSessionDoesNotKeepTheOthersOpen) {
    const auto first = active(1);
    const auto broken = active(2);
    const auto last = active(3);
    for (const auto& r : {first, broken, last}) store().createSession(r);
    writeBytes(file(broken, QStringLiteral("metadata.json")), "{ not json");
    test::LogCapture log;

    const auto closed = open()->recoverInterruptedSessions(at(1000));
    EXPECT_EQ(closed.size(), 2u);
    EXPECT_EQ(open()->loadRecord(first.profileID, first.id).status, ConversationWorkSessionStatus::interrupted);
    EXPECT_EQ(open()->loadRecord(last.profileID, last.id).status, ConversationWorkSessionStatus::interrupted);
    EXPECT_TRUE(log.contains(QStringLiteral("event=work_session_recovery_skipped session=") + Json::uuidPathString(broken.id)));
}

TEST_F(InterruptedSessionRecovery, WhatKilledCreatesAndDeletesLeftBehindIsCleared) {
    const auto r = created(1);
    const QString profileFolder = root() + u'/' + Json::uuidPathString(profileA());
    // Staging and deleted folders are told by a leading dot, a session id, and a .tmp- or
    // .deleted- suffix with a second id. The third hidden folder lacks that shape and must
    // survive, so the sweep may not simply take every dot folder.
    const QString staging = profileFolder + QStringLiteral("/.") + Json::uuidPathString(uuid(2)) + QStringLiteral(".tmp-") + Json::uuidPathString(uuid(3));
    const QString deleted = profileFolder + QStringLiteral("/.") + Json::uuidPathString(uuid(4)) + QStringLiteral(".deleted-") + Json::uuidPathString(uuid(5));
    const QString unrelated = profileFolder + QStringLiteral("/.keep-me");
    for (const QString& f : {staging, deleted, unrelated}) writeBytes(f + QStringLiteral("/metadata.json"), "{}");

    store().recoverInterruptedSessions(at(1000));
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_FALSE(QFileInfo::exists(deleted));
    EXPECT_TRUE(QFileInfo::exists(unrelated));
    EXPECT_TRUE(QFileInfo::exists(folder(r)));
}
