/*
 * Tests session search in layers. The engine is run on one snapshot in memory to pin query
 * preparation, scores, snippets and limits; the store is run over several seeded sessions to pin
 * merging, caps and cancellation; the asynchronous service is run to show that it changes nothing
 * on disk and does not block the coordinator. Engine tests build their snapshots from helpers,
 * while the later ones share a fixture that writes real session folders. Expected scores and
 * counts are worked out from the seeded data, so changing a title or an entry count usually
 * changes the expectations too.
 */
#include "OmbreloCore/Store/ConversationSessionSearch.h"

#include "OmbreloCore/Store/ConversationSessionSearchService.h"
#include "OmbreloCore/Store/ConversationWorkSessionPersistenceCoordinator.h"
#include "StoreFixtures.h"
#include "support/TestSupport.h"

#include <condition_variable>

using namespace ombrelo;
using namespace ombrelo::test::store;
namespace Engine = ombrelo::ConversationSessionSearchEngine;

namespace {

using Kind = ConversationSessionSearchMatchKind;

ConversationWorkSessionSnapshot snapshot(ConversationSessionRecord r, std::vector<ConversationTranscriptEntry> transcript = {},
                                         std::vector<ConversationSessionMarker> markers = {},
                                         std::vector<ConversationSessionArtifact> artifacts = {}) {
    return ConversationWorkSessionSnapshot(std::move(r), std::move(transcript), std::move(markers), std::move(artifacts), {}, {});
}

// Fixes the profile name as well as the title, because a session with an empty title is shown
// under its profile name in the results.
ConversationSessionRecord titled(const QString& title) {
    ConversationSessionRecord r = record(1);
    r.title = title;
    r.profileNameSnapshot = QStringLiteral("Profile");
    return r;
}

// The snapshot has no transcript, markers or artifacts, so the first result can only come from the
// session's own details. An empty optional means the query did not match.
std::optional<qint64> titleScore(const QString& title, const QString& query) {
    const auto response = Engine::search(snapshot(titled(title)), query, 10);
    if (response.results.empty()) return std::nullopt;
    return response.results[0].relevanceScore;
}

} // namespace

TEST(SessionSearchEngine, QueriesArePreparedTrimmedCutAndFolded) {
    EXPECT_EQ(Engine::prepare(QStringLiteral("  Quarterly \n  Review  ")).phrase, Engine::prepare(QStringLiteral("quarterly review")).phrase);
    // A phrase is limited to 120 characters: 130 go in and the first 120 remain.
    EXPECT_EQ(Engine::prepare(QString(130, u'q')).phrase, QString(120, u'q'));
    EXPECT_EQ(Engine::prepare(QStringLiteral("word word")).tokens, QStringList{QStringLiteral("word")});
    EXPECT_TRUE(Engine::prepare(QStringLiteral(" \n ")).isEmpty());
    // A query of spaces alone finds nothing, rather than matching every session.
    EXPECT_EQ(Engine::search(snapshot(titled(QStringLiteral("x"))), QStringLiteral("   "), 5), ConversationSessionSearchResponse::empty());
}

TEST(SessionSearchEngine, ScoresFollowTokensAndPhrase) {
    struct Case {
        QString title;
        QString query;
        std::optional<qint64> score;
    };
    // The cases fit a base of 150 for session details, 3 a token up to 18, and a bonus for the
    // phrase: 80 if it is the whole text, 45 at the start, 30 further in. "review" in "Budget
    // review" gives 150 + 3 + 30 = 183, and "plan cafe" gives 150 + 6 = 156 because its words
    // match but not as a phrase. Seven tokens would earn 21 and are held at 18. One token without
    // a match, such as "x", rules out the result.
    for (const Case& c : std::vector<Case>{{QStringLiteral("Café planning"), QStringLiteral("CAFE"), 150 + 3 + 45},
                                           {QStringLiteral("Café planning"), QStringLiteral("plan cafe"), 156},
                                           {QStringLiteral("Ｃａｆé planning"), QStringLiteral("cafe"), 198},
                                           {QStringLiteral("Budget review"), QStringLiteral("budget review"), 236},
                                           {QStringLiteral("Budget review"), QStringLiteral("budget"), 198},
                                           {QStringLiteral("Budget review"), QStringLiteral("review"), 183},
                                           {QStringLiteral("a b c d e f g"), QStringLiteral("a b c d e f g"), 150 + 18 + 80},
                                           {QStringLiteral("Budget review"), QStringLiteral("budget x"), std::nullopt}})
        EXPECT_EQ(titleScore(c.title, c.query), c.score) << c.title.toStdString() << " / " << c.query.toStdString();
}

TEST(SessionSearchEngine, SnippetsShowAWindowAroundTheFirstToken) {
    const auto q = Engine::prepare(QStringLiteral("needle"));
    EXPECT_EQ(Engine::snippet(QStringLiteral("short  text\nwith needle"), q), QStringLiteral("short text with needle"));
    QString text(1000, u'x');
    text.replace(500, 6, QStringLiteral("needle"));
    // The window is 220 characters long and starts 70 before the match: 500 - 70 = 430. Text is
    // cut on both sides, so both get an ellipsis.
    EXPECT_EQ(Engine::snippet(text, q), QStringLiteral("...") + text.mid(430, 220) + QStringLiteral("..."));
    QString early(1000, u'y');
    early.replace(40, 6, QStringLiteral("needle"));
    // A match at 40 would put the start at -30, so the window begins at 0 and only the end is
    // marked as cut.
    EXPECT_EQ(Engine::snippet(early, q), early.left(220) + QStringLiteral("..."));
    QString accented(1000, u'z');
    // The match is found in folded text but the snippet is taken from the original, so the accent
    // and capitals survive and the offset must still refer to the original: 600 - 70 = 530.
    accented.replace(600, 6, QStringLiteral("NÉEDLE"));
    EXPECT_EQ(Engine::snippet(accented, Engine::prepare(QStringLiteral("needle"))), QStringLiteral("...") + accented.mid(530, 220) + QStringLiteral("..."));
    // The ellipsis is added after the limit, so a bound of 220 can yield 223 characters.
    EXPECT_EQ(Engine::boundedDisplayText(QString(300, u'a'), 220), QString(220, u'a') + QStringLiteral("..."));
}

TEST(SessionSearchEngine, TranscriptEntriesShowTheBetterTextAndTheOtherAsSecondLine) {
    // The title must not contain the query: a hit on the session's details would have no
    // transcript entry to dereference when the results are keyed below.
    const auto r = titled(QStringLiteral("Other"));
    const QString longText = QStringLiteral("plan ") + QString(300, u'p');
    const auto response = Engine::search(snapshot(r, {entry(1, QStringLiteral("the plan"), QStringLiteral("der plan")),
                                                      entry(2, QStringLiteral("no"), QStringLiteral("plan b"), 5),
                                                      entry(3, QStringLiteral("plan"), QString()), entry(4, QStringLiteral("Plan"), QStringLiteral("plan"), 7),
                                                      entry(5, longText, longText, 8)}),
                                          QStringLiteral("plan"), 10);
    std::map<QUuid, ConversationSessionSearchResult> byEntry;
    for (const auto& result : response.results) byEntry[*result.transcriptEntryID] = result;
    // Checked before the lookups, because operator[] on the map would quietly insert a blank
    // result for an entry that was not found.
    ASSERT_EQ(byEntry.size(), 5u);
    EXPECT_EQ(byEntry[entry(1, {}).id()].primaryText, QStringLiteral("the plan")); // equal scores: the original
    EXPECT_EQ(byEntry[entry(1, {}).id()].secondaryText, QStringLiteral("der plan"));
    // Only the translation matches here, so it becomes the main text and the original moves to the
    // second line.
    EXPECT_EQ(byEntry[entry(2, {}).id()].primaryText, QStringLiteral("plan b"));
    EXPECT_EQ(byEntry[entry(2, {}).id()].secondaryText, QStringLiteral("no"));
    // No second line is expected when the other text is empty, as in entry 3, or differs only in
    // case, as in entry 4.
    EXPECT_FALSE(byEntry[entry(3, {}).id()].secondaryText);
    EXPECT_FALSE(byEntry[entry(4, {}).id()].secondaryText);
    EXPECT_EQ(byEntry[entry(5, {}).id()].secondaryText, Engine::boundedDisplayText(longText, 220));
    EXPECT_EQ(byEntry[entry(1, {}).id()].speaker, ConversationParticipant::local);
    EXPECT_EQ(byEntry[entry(1, {}).id()].matchKind, Kind::transcript);
}

TEST(SessionSearchEngine, OnlyCompletedSavedOutputsAndNotesAreSearched) {
    // The empty title makes the profile name stand in as the session title in each result.
    auto r = titled(QString());
    const auto response = Engine::search(
        snapshot(r, {}, {marker(1, r, QStringLiteral("agenda point"))},
                 {artifact(1, r, ConversationSessionArtifactStatus::pending, QStringLiteral("agenda")),
                  artifact(2, r, ConversationSessionArtifactStatus::failed, QStringLiteral("agenda")),
                  artifact(3, r, ConversationSessionArtifactStatus::completed, QStringLiteral("Notes"), QStringLiteral("the agenda"))}),
        QStringLiteral("agenda"), 10);
    // All three artifacts contain the word, but only the completed one counts; with the marker
    // that makes two results.
    ASSERT_EQ(response.results.size(), 2u);
    for (const auto& result : response.results) {
        EXPECT_EQ(result.sessionTitle, QStringLiteral("Profile"));
        if (result.matchKind == Kind::savedOutput) {
            EXPECT_EQ(result.artifactID, artifact(3, r, {}).id);
            EXPECT_EQ(result.secondaryText, QStringLiteral("Notes"));
            EXPECT_EQ(result.id(), QStringLiteral("saved_output:") + Json::uuidPathString(artifact(3, r, {}).id));
        } else {
            EXPECT_EQ(result.matchKind, Kind::note);
            EXPECT_EQ(result.markerID, marker(1, r, {}).id);
        }
    }
}

TEST(SessionSearchEngine, LimitsOrderAndCancellation) {
    auto r = titled(QStringLiteral("word"));
    std::vector<ConversationTranscriptEntry> entries;
    for (int i = 0; i < 10; ++i) entries.push_back(entry(i, QStringLiteral("word"), {}, i));
    // A limit of 0 is treated as 1: one result comes back, and the response is marked as truncated
    // because ten more matched.
    const auto response = Engine::search(snapshot(r, entries), QStringLiteral("word"), 0);
    ASSERT_EQ(response.results.size(), 1u);
    EXPECT_TRUE(response.isTruncated);
    EXPECT_EQ(response.matchedSessionCount, 1);
    EXPECT_EQ(response.results[0].matchKind, Kind::sessionDetails); // 150 + 3 + 80 beats 110 + 3 + 80

    const auto ranked = Engine::search(snapshot(r, entries), QStringLiteral("word"), 100).results;
    // One hit for the title plus one for each of the ten entries.
    ASSERT_EQ(ranked.size(), 11u);
    EXPECT_EQ(ranked[1].transcriptEntryID, entries[9].id()); // equal scores: the later one first
    EXPECT_EQ(ranked[10].transcriptEntryID, entries[0].id());

    CancellationToken cancelled;
    cancelled.cancel();
    // The engine does not throw for a token cancelled beforehand; it returns what it has, here one
    // result. The store's search over many sessions throws instead.
    const auto partial = Engine::search(snapshot(r, entries), QStringLiteral("word"), 100, cancelled);
    EXPECT_EQ(partial.results.size(), 1u);
}

namespace {

class SessionSearch : public StoreTest {
public:
    // Creates the session through the store, then writes the transcript file directly. Entry
    // numbers start at n * 100, so they stay distinct between sessions of fewer than 100 entries.
    // With no matching entries, no transcript is saved.
    ConversationSessionRecord seed(int n, const QString& title, int matchingEntries = 0) {
        auto r = record(n);
        r.title = title;
        store().createSession(r);
        std::vector<ConversationTranscriptEntry> entries;
        for (int i = 0; i < matchingEntries; ++i) entries.push_back(entry(n * 100 + i, QStringLiteral("budget line %1").arg(i), {}, i));
        if (!entries.empty()) ConversationTranscriptStorage(store().transcriptFileURL(r.profileID, r.id)).save(entries);
        return r;
    }
};

} // namespace

TEST_F(SessionSearch, AllSessionsAreMergedEachCappedAndBrokenOnesLeftOut) {
    const auto many = seed(1, QStringLiteral("Standup"), 10);
    const auto titledMatch = seed(2, QStringLiteral("Budget"));
    const auto broken = seed(3, QStringLiteral("Budget too"));
    // Markers that cannot be parsed exclude the whole session, even though its title alone would
    // match.
    writeBytes(file(broken, QStringLiteral("markers.json")), "nope");
    seed(4, QStringLiteral("Unrelated"));

    const auto response = store().searchSessions(QStringLiteral("budget"), 120, 8);
    EXPECT_EQ(response.matchedSessionCount, 2);
    EXPECT_TRUE(response.isTruncated);
    // The first session has ten matching lines but is held to 8, and the title match adds 1,
    // giving 9. The two lines dropped by that cap are why the response counts as truncated,
    // although the overall limit of 120 is not reached.
    EXPECT_EQ(response.results.size(), 9u);
    EXPECT_EQ(response.results[0].sessionID, titledMatch.id);
    const auto capped = store().searchSessions(QStringLiteral("budget"), 3, 8);
    EXPECT_EQ(capped.results.size(), 3u);
    // The session count covers every session that matched, not just those left after the limit of
    // 3.
    EXPECT_EQ(capped.matchedSessionCount, 2);
    (void)many;
}

TEST_F(SessionSearch, SearchNeitherReplaysNorWrites) {
    const auto r = seed(1, QStringLiteral("Budget"));
    // The missing index, torn journal and pending marker are all leftovers a recovering store
    // might act on. The search must still find the session and leave them exactly as they are.
    QFile::remove(indexPath());
    writeBytes(journal(QStringLiteral("completed-review"), r), "{ torn");
    writeBytes(root() + QStringLiteral("/.index-pending"), QByteArray());
    const auto before = treeOf(dir.path());
    // Clears what the seeding recorded, so that the count below covers the search alone. The count
    // complements the tree comparison, which cannot see a file rewritten with the same bytes.
    files->resetCounts();
    ConversationSessionSearchService service(root(), files);
    const auto response = test::run(service.search(QStringLiteral("budget")));
    EXPECT_EQ(response.matchedSessionCount, 1);
    EXPECT_EQ(treeOf(dir.path()), before);
    EXPECT_EQ(files->changeCount(), 0);
}

TEST_F(SessionSearch, ACancelledSearchStopsWithinOneSessionLoad) {
    for (int n = 1; n <= 6; ++n) seed(n, QStringLiteral("Budget %1").arg(n));
    CancellationToken token;
    std::atomic<int> loads{0};
    auto view = open(ConversationWorkSessionStorage::Access::readOnly);
    view->setSessionLoadObserver([&](const QUuid&) {
        // Cancels during the second of six loads. A total of exactly 2 afterwards shows that the
        // load in progress was the last one started.
        if (++loads == 2) token.cancel();
    });
    EXPECT_THROW(view->searchSessions(QStringLiteral("budget"), 120, 8, token), CancellationError);
    EXPECT_EQ(loads.load(), 2);
}

TEST_F(SessionSearch, ASlowSearchNeverHoldsUpTheCoordinator) {
    const auto r = seed(1, QStringLiteral("Budget"));
    std::mutex mutex;
    std::condition_variable wake;
    bool searchInside = false, release = false;
    // The search stops inside its first session load until the coordinator has done its work.
    auto searchFiles = std::make_shared<ScriptedFileService>();
    // Only the search uses this file service; the coordinator gets `files`, so the block cannot
    // reach it directly. Reads of other files pass straight through, and the mutex guards both
    // flags.
    searchFiles->beforeRead = [&](const QString& path) {
        if (!path.endsWith(QStringLiteral("metadata.json"))) return;
        std::unique_lock lock(mutex);
        searchInside = true;
        wake.notify_all();
        wake.wait(lock, [&] { return release; });
    };
    ConversationSessionSearchService service(root(), searchFiles);
    CancellationToken token;
    auto search = service.search(QStringLiteral("budget"), 120, token);
    {
        std::unique_lock lock(mutex);
        // The predicate covers a search that arrived before this wait began, and the time limit
        // turns one that never arrives into a failure instead of a hang.
        ASSERT_TRUE(wake.wait_for(lock, std::chrono::seconds(20), [&] { return searchInside; }));
    }
    ConversationWorkSessionPersistenceCoordinator coordinator(root(), files, receipts());
    auto renamed = r;
    renamed.title = QStringLiteral("Budget renamed");
    // Each call is run to completion while the search is still blocked. If the coordinator
    // depended on the search finishing, this would never return, since the release comes only
    // afterwards.
    test::run(coordinator.updateSession(renamed));
    test::run(coordinator.createSession(record(2)));
    test::run(coordinator.commitCompletedOutcomeReview({item(1, r)}, {review(1, r)}, renamed));
    EXPECT_EQ(test::run(coordinator.loadIndex()).size(), 2u);
    // Cancelling before the release makes the outcome certain: the search wakes to a cancelled
    // token. In the opposite order it could finish normally first.
    token.cancel();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    wake.notify_all();
    EXPECT_THROW(test::run(std::move(search)), CancellationError);
}

TEST_F(SessionSearch, AMergeOfManySessionsKeepsTheSameBestResults) {
    std::vector<ConversationSessionSearchResult> everything;
    for (int n = 1; n <= 12; ++n) {
        // The number of matching lines is n % 4, so sessions 4, 8 and 12 have none and the other
        // nine have 18 between them. The titles do not contain the query.
        const auto r = seed(n, QStringLiteral("Plan %1").arg(n), n % 4);
        const auto own = Engine::search(store().loadSession(r.id, r.profileID), QStringLiteral("budget"), 8).results;
        everything.insert(everything.end(), own.begin(), own.end());
    }
    // Builds the expected answer the long way, by ranking all hits together and keeping the best
    // two. The store must reach the same two in the same order while still counting all nine
    // sessions.
    Engine::rank(everything);
    everything.resize(2);
    const auto response = store().searchSessions(QStringLiteral("budget"), 2, 8);
    EXPECT_EQ(response.results, everything);
    EXPECT_EQ(response.matchedSessionCount, 9);
    EXPECT_TRUE(response.isTruncated);
}
