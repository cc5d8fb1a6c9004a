/*
 * Pins the ordering, merging and validity rules of the work item index and the pending review
 * index by calling WorkItemIndexRules on rows built in memory. Small helpers turn numbers into
 * index rows and review records, and turn rows back into numbers so that a wrong order prints as a
 * readable list. Rows derived from records are fed to the validators as well, which holds
 * derivation and validation to the same limits. The merge sort is tested apart from the index,
 * with a predicate that standard sorts do not accept. Random input comes from fixed seeds, so a
 * failing round can be run again.
 */
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/StableMergeSort.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/WorkItems/WorkItemIndexRules.h"
#include "WorkItemFixtures.h"

#include <gtest/gtest.h>
#include <random>

using namespace ombrelo;
using namespace ombrelo::test::workitems;
namespace Rules = WorkItemIndexRules;

namespace {

// Goes through a real WorkItem so that the row is derived by the WorkItemIndexEntry constructor. A
// dismissed review also sets the status, because a dismissed review on an item that is still open
// is an inconsistent lifecycle. Without a due value the item keeps the due fields the fixture gave
// it.
WorkItemIndexEntry entry(int n, WorkItemReviewState review, std::optional<double> due, double updated) {
    WorkItem w = item(n);
    w.reviewState = review;
    if (review == WorkItemReviewState::dismissed) w.status = WorkItemStatus::dismissed;
    if (due) w = dueAt(w, at(*due));
    w.updatedAt = at(updated);
    return WorkItemIndexEntry(w, sessionRecord());
}

// Finds each row's number by comparing its id with item(0) to item(49). A row with an id outside
// that range adds nothing to the result, so numbers used with this helper must stay below 50.
std::vector<int> order(const std::vector<WorkItemIndexEntry>& rows) {
    std::vector<int> out;
    for (const auto& r : rows)
        for (int n = 0; n < 50; ++n)
            if (r.workItemID == item(n).id) out.push_back(n);
    return out;
}

// Review ids start from 300 and outcome ids from 400, so review(2, 1, ...) is review uuid(302) of
// outcome uuid(401). Reviews given the same outcome number therefore compete for one pending row.
// A completion time is set for completed reviews and left empty for the others.
OutcomeReviewRecord review(int n, int outcome, double updated, OutcomeReviewStatus status, int unresolvedItems = 0,
                           bool summaryResolved = true) {
    std::vector<OutcomeItemReview> items;
    // The unresolved total is these items plus one more when the summary is open: two items with
    // summaryResolved false count as 3.
    for (int i = 0; i < unresolvedItems; ++i)
        items.emplace_back(uuid(5000 + i), OutcomeItemReviewResolution::needsReview, std::nullopt, std::nullopt, std::nullopt, WorkItemDue{},
                           at(updated));
    const auto summary = OutcomeSummaryReview(summaryResolved ? OutcomeItemReviewResolution::confirmed : OutcomeItemReviewResolution::needsReview,
                                              std::nullopt, at(updated));
    return OutcomeReviewRecord(uuid(300 + n), 2, uuid(400 + outcome), uuid(1), 3, status, summary, std::move(items), at(0), at(updated),
                               status == OutcomeReviewStatus::completed ? std::optional(at(updated)) : std::nullopt);
}

} // namespace

// The inbox order, pinned: rows needing review first; every other row (confirmed or dismissed alike)
// by due instant, then the newer update, then the lower id text. It is a total order, so the result
// does not depend on the input order.
TEST(WorkItemIndexRules, IndexOrderIsPinnedAndIndependentOfInputOrder) {
    using S = WorkItemReviewState;
    // Neighbours are separated by different keys. Row 6 has the newer update but follows row 5,
    // since a missing due sorts after a present one. Rows 2 and 3 share due 60, so update 1 goes
    // before update 0. Rows 4, 7 and 8 have no due and the same update, which leaves the id text
    // to decide.
    const std::vector<WorkItemIndexEntry> expected{
        entry(5, S::needsReview, 100, 1),   // needs review, due earliest among them
        entry(6, S::needsReview, std::nullopt, 9),
        entry(1, S::dismissed, 50, 1),      // due before the confirmed ones: state plays no part
        entry(2, S::confirmed, 60, 1),
        entry(3, S::confirmed, 60, 0),      // same due, older update
        entry(4, S::dismissed, std::nullopt, 5), // equal updates: the lower id text, whatever the state
        entry(7, S::confirmed, std::nullopt, 5),
        entry(8, S::confirmed, std::nullopt, 5),
    };
    std::vector<WorkItemIndexEntry> shuffled = expected;
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        // The eight rows have distinct ids, so equal number lists mean the same rows in the same
        // places.
        EXPECT_EQ(order(Rules::sortedIndex(shuffled)), order(expected)) << "round " << round;
    }
    EXPECT_TRUE(Rules::indexPrecedes(expected[1], expected[2])); // needs review before an earlier due
    // A strict order must answer false for a row against itself, or two equal rows would each
    // claim to come first.
    EXPECT_FALSE(Rules::indexPrecedes(expected[0], expected[0]));
}

TEST(WorkItemIndexRules, ItemAndPendingOrders) {
    WorkItem a = dueAt(item(1), at(10));
    WorkItem b = item(2);
    b.updatedAt = at(999);
    WorkItem c = item(3);
    c.updatedAt = b.updatedAt;
    // The input is the exact reverse of the expected result, so a sort that left the list alone
    // would fail.
    const auto items = Rules::sortedItems({c, b, a});
    EXPECT_EQ(items[0].id, a.id); // a due instant beats any update
    EXPECT_EQ(items[1].id, b.id); // equal updates: lower id text
    EXPECT_EQ(items[2].id, c.id);

    PendingOutcomeReviewIndexEntry p1, p2, p3;
    p1.reviewID = uuid(3);
    p1.updatedAt = at(5);
    p2.reviewID = uuid(1);
    p2.updatedAt = at(5);
    p3.reviewID = uuid(2);
    p3.updatedAt = at(9);
    // The newest update leads, which puts p3 first with 9. The other two tie at 5 and fall back to
    // the id text, so uuid(1) goes ahead of uuid(3) although p1 was passed in before p2.
    const auto pending = Rules::sortedPendingReviews({p1, p2, p3});
    EXPECT_EQ(pending[0].reviewID, uuid(2));
    EXPECT_EQ(pending[1].reviewID, uuid(1));
    EXPECT_EQ(pending[2].reviewID, uuid(3));

    // Identifier text order is byte order, not Qt's variant-first order.
    EXPECT_TRUE(Rules::uuidTextPrecedes(QUuid(QStringLiteral("00000000-0000-0000-0000-000000000001")),
                                        QUuid(QStringLiteral("00000000-0000-0000-c000-000000000000"))));
    // The first byte decides here: 0x0f is below 0x10, even though all later digits of the first
    // id are higher.
    EXPECT_TRUE(Rules::uuidTextPrecedes(QUuid(QStringLiteral("0fffffff-ffff-ffff-ffff-ffffffffffff")),
                                        QUuid(QStringLiteral("10000000-0000-0000-0000-000000000000"))));
}

TEST(WorkItemIndexRules, MergesPutKeptRowsFirstOnATie) {
    const auto kept = entry(1, WorkItemReviewState::confirmed, std::nullopt, 5);
    auto fresh = entry(2, WorkItemReviewState::confirmed, std::nullopt, 5);
    fresh.workItemID = kept.workItemID; // ties on every key
    // The title takes no part in the order, so it can tell the tied rows apart after the merge.
    fresh.title = QStringLiteral("fresh");
    const auto merged = Rules::mergeSortedIndex({kept}, {fresh});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].title, kept.title);
    EXPECT_EQ(merged[1].title, QStringLiteral("fresh"));
    std::vector<WorkItemIndexEntry> cached{kept};
    // The kept row has to belong to another session than the one being replaced. Left under
    // uuid(1), it would be dropped with that session's old rows and one row would remain instead
    // of two.
    cached[0].sessionID = uuid(9);
    Rules::replaceSessionRows(cached, uuid(1), {fresh}); // in place: the same tie rule
    ASSERT_EQ(cached.size(), 2u);
    EXPECT_EQ(cached[1].title, QStringLiteral("fresh"));

    std::vector<WorkItemIndexEntry> list{entry(1, WorkItemReviewState::confirmed, 10, 1), entry(3, WorkItemReviewState::confirmed, 30, 1)};
    list[1].sessionID = uuid(9);
    // Row 1 belongs to the replaced session and disappears, while row 3 belongs to uuid(9) and
    // stays. The new rows are passed in the wrong order, 40 before 20, so they must be sorted
    // before they are merged around the kept row: dues 20, 30, 40 give 2, 3, 4.
    Rules::replaceSessionRows(list, uuid(1), {entry(4, WorkItemReviewState::confirmed, 40, 1), entry(2, WorkItemReviewState::confirmed, 20, 1)});
    EXPECT_EQ(order(list), (std::vector<int>{2, 3, 4}));
}

// Whatever the predicate, the sort ends, stays in bounds and keeps equal rows in their order.
TEST(StableMergeSort, SafeAndStableOnAnOrderThatIsNotStrictWeak) {
    struct Row {
        int state; // 0 needs review, 1 and 2 rank equal against each other
        int key;
        // The index at which the row was created, which the predicate ignores. It shows afterwards
        // whether rows were lost, repeated or moved past their equals.
        int position;
    };
    // Rows of differing state compare by state alone (0 first, 1 and 2 equal), otherwise by key:
    // incomparability is not transitive here.
    const auto precedes = [](const Row& a, const Row& b) {
        // Take the rows {1, 0}, {2, 3} and {1, 4} as state and key. The middle one ties with both
        // others, yet the first precedes the last by key. std::sort and std::stable_sort have
        // undefined behaviour with such a predicate.
        if (a.state != b.state) return a.state == 0;
        return a.key < b.key;
    };
    std::mt19937 random(3);
    for (int round = 0; round < 50; ++round) {
        std::vector<Row> rows;
        // Three states and five keys allow 15 combinations, so 300 rows are full of ties.
        for (int i = 0; i < 300; ++i) rows.push_back({static_cast<int>(random() % 3), static_cast<int>(random() % 5), i});
        auto sorted = rows;
        stableMergeSort(sorted, precedes);
        ASSERT_EQ(sorted.size(), rows.size());
        std::vector<int> positions;
        for (const auto& r : sorted) positions.push_back(r.position);
        // No single correct order exists for this predicate, so the rounds check just that the
        // positions 0 to 299 are each still there once.
        std::sort(positions.begin(), positions.end());
        for (int i = 0; i < 300; ++i) ASSERT_EQ(positions[static_cast<std::size_t>(i)], i); // a permutation
    }
    // Stability is checked where it is well defined: 40 rows that all tie must come out exactly as
    // they went in.
    std::vector<Row> equal;
    for (int i = 0; i < 40; ++i) equal.push_back({1, 0, i});
    stableMergeSort(equal, precedes);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(equal[static_cast<std::size_t>(i)].position, i);
}

TEST(WorkItemIndexRules, RowValidity) {
    struct Case {
        const char* name;
        // Edits the finished row directly. The row constructor cuts a long profile name to 40
        // characters, so a name of 41 can reach the validator only by being set afterwards.
        std::function<void(WorkItemIndexEntry&)> change;
        bool valid;
    };
    // The unchanged row has to pass, which shows that a refusal further down comes from the change
    // made in that case.
    const std::vector<Case> cases = {
        {"plain", [](WorkItemIndexEntry&) {}, true},
        {"blank title", [](WorkItemIndexEntry& e) { e.title = QStringLiteral(" \n"); }, false},
        {"profile name of 40 characters", [](WorkItemIndexEntry& e) { e.profileNameSnapshot = QString(40, u'p'); }, true},
        {"profile name of 41 characters", [](WorkItemIndexEntry& e) { e.profileNameSnapshot = QString(41, u'p'); }, false},
        {"40 flags are 40 characters", [](WorkItemIndexEntry& e) {
             e.profileNameSnapshot.clear();
             // A flag is two code points and four UTF-16 units but one visible character. The name
             // is thus 160 units long and still within the limit of 40, which a check on
             // QString::size() would get wrong.
             for (int i = 0; i < 40; ++i) e.profileNameSnapshot += QStringLiteral("\U0001F1E9\U0001F1EA");
         }, true},
        {"due date of 11", [](WorkItemIndexEntry& e) { e.dueDate = QStringLiteral("2026-01-011"); e.duePrecision = WorkItemDuePrecision::dateOnly; }, false},
        {"outcome without candidate", [](WorkItemIndexEntry& e) { e.sourceOutcomeID = uuid(7); }, false},
        {"participant without label", [](WorkItemIndexEntry& e) { e.ownerKind = WorkItemOwnerKind::participant; }, false},
        {"participant with a blank label", [](WorkItemIndexEntry& e) { e.ownerKind = WorkItemOwnerKind::participant; e.ownerLabel = QStringLiteral(" "); }, false},
        {"date with an instant", [](WorkItemIndexEntry& e) {
             e.duePrecision = WorkItemDuePrecision::dateOnly; e.dueDate = QStringLiteral("2026-01-01"); e.dueAt = at(1);
         }, false},
        {"instant with a date", [](WorkItemIndexEntry& e) {
             e.duePrecision = WorkItemDuePrecision::dateTime; e.dueDate = QStringLiteral("2026-01-01"); e.dueAt = at(1);
         }, false},
        {"unspecified with a zone", [](WorkItemIndexEntry& e) { e.dueTimezone = QStringLiteral("Europe/Berlin"); }, false},
        {"unknown zone", [](WorkItemIndexEntry& e) {
             // The zone name alone causes this refusal: the same instant with a known zone is
             // accepted in the next case.
             e.duePrecision = WorkItemDuePrecision::dateTime; e.dueAt = at(1); e.dueTimezone = QStringLiteral("Europe/Atlantis");
         }, false},
        {"known zone", [](WorkItemIndexEntry& e) {
             e.duePrecision = WorkItemDuePrecision::dateTime; e.dueAt = at(1); e.dueTimezone = QStringLiteral("Europe/Berlin");
         }, true},
    };
    for (const auto& c : cases) {
        WorkItemIndexEntry e(item(1), sessionRecord());
        c.change(e);
        EXPECT_EQ(Rules::isValidIndexEntry(e), c.valid) << c.name;
    }
}

// A review of 1,100 open items whose summary is still open has 1,101 unresolved: its row must be valid.
TEST(WorkItemIndexRules, PendingRowsAllowEveryItemAndTheSummaryUnresolved) {
    const auto rows = Rules::pendingEntries({review(1, 1, 10, OutcomeReviewStatus::inProgress, 1100, false)}, sessionRecord());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].unresolvedItemCount, 1101);
    EXPECT_TRUE(Rules::isValidPendingReviewIndex(rows));
    // One above the limit must fail, which pins the bound at 1,100 items plus one summary.
    auto tooMany = rows;
    tooMany[0].unresolvedItemCount = 1102;
    EXPECT_FALSE(Rules::isValidPendingReviewIndex(tooMany));

    // Each fault goes into a new copy of the valid rows, so that an earlier fault cannot be the
    // reason for a later refusal.
    auto bounds = rows;
    bounds[0].participantLabel = QString(101, u'x');
    EXPECT_FALSE(Rules::isValidPendingReviewIndex(bounds));
    bounds = rows;
    bounds[0].sourceTranscriptRevision = -1;
    EXPECT_FALSE(Rules::isValidPendingReviewIndex(bounds));
    auto twice = rows;
    twice.push_back(rows[0]);
    twice[1].reviewID = uuid(999); // another review of the same outcome in the same session
    EXPECT_FALSE(Rules::isValidPendingReviewIndex(twice));
    // An empty index is a valid one: it simply means that nothing is pending.
    EXPECT_TRUE(Rules::isValidPendingReviewIndex({}));
}

// A record's profile name may hold 80 characters, a row's 40: a row derived from such a session is
// cut, not refused, so its review and its items stay in the inbox.
TEST(WorkItemIndexRules, RowsOfASessionWithALongProfileNameAreCutToTheRowBounds) {
    ConversationSessionRecord session = sessionRecord();
    session.profileNameSnapshot = QStringLiteral("e\u0301").repeated(80); // 80 characters of two units each
    session.title.clear();                                                 // the title falls back to the profile name
    ASSERT_EQ(Text::graphemeCount(session.profileNameSnapshot), 80);
    // These 40 characters take 80 UTF-16 units. Cutting at 40 units instead would leave 20
    // characters and fail the comparisons below.
    const QString cut = QStringLiteral("e\u0301").repeated(40);

    const auto pending = Rules::pendingEntries({review(1, 1, 10, OutcomeReviewStatus::inProgress, 1)}, session);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(Rules::isValidPendingReviewIndex(pending));
    EXPECT_EQ(pending[0].profileNameSnapshot, cut);
    EXPECT_EQ(pending[0].sessionTitle, session.profileNameSnapshot); // within the title's own bound

    // Item rows are cut by their own constructor, a different path from pendingEntries, so the
    // same bound is checked again here.
    const WorkItemIndexEntry row(item(1), session);
    EXPECT_TRUE(Rules::isValidIndexEntry(row));
    EXPECT_EQ(row.profileNameSnapshot, cut);
}

TEST(WorkItemIndexRules, PendingEntriesKeepTheLatestUnfinishedReviewPerOutcome) {
    using St = OutcomeReviewStatus;
    // All three reviews concern outcome 1. The second has the latest update, 30, so it supplies
    // the row wherever it stands in the list, and its two open items plus the open summary make 3.
    const auto three = Rules::pendingEntries(
        {review(1, 1, 10, St::inProgress), review(2, 1, 30, St::inProgress, 2, false), review(3, 1, 20, St::inProgress)}, sessionRecord());
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(three[0].reviewID, uuid(302));
    EXPECT_EQ(three[0].unresolvedItemCount, 3);
    EXPECT_EQ(three[0].sessionTitle, QStringLiteral("Weekly sync"));

    // The latest review decides for the outcome, even when it is finished. The one completed at 20
    // hides the older one still in progress at 10, so no row is left.
    EXPECT_TRUE(Rules::pendingEntries({review(1, 1, 10, St::inProgress), review(2, 1, 20, St::completed)}, sessionRecord()).empty());
    const auto tie = Rules::pendingEntries({review(5, 1, 10, St::inProgress), review(4, 1, 10, St::inProgress)}, sessionRecord());
    ASSERT_EQ(tie.size(), 1u);
    EXPECT_EQ(tie[0].reviewID, uuid(304)); // equal times: the lower id text
    // Different outcomes do not compete, so both reviews get a row despite their equal times.
    EXPECT_EQ(Rules::pendingEntries({review(1, 1, 10, St::inProgress), review(2, 2, 10, St::inProgress)}, sessionRecord()).size(), 2u);
}

TEST(WorkItemIndexRules, SourceLocationAndOpenCounts) {
    const QString path = QStringLiteral("/root/") + Json::uuidPathString(uuid(2)).toUpper() + u'/' + Json::uuidPathString(uuid(1)) +
                         QStringLiteral("/work-items.json");
    EXPECT_TRUE(Rules::sourceBelongsToSession(path, uuid(2), uuid(1)));
    // The profile folder comes before the session folder in the path, so the same two ids the
    // other way round must not match.
    EXPECT_FALSE(Rules::sourceBelongsToSession(path, uuid(1), uuid(2)));

    std::vector<WorkItemIndexEntry> rows{entry(1, WorkItemReviewState::confirmed, std::nullopt, 1),
                                         entry(2, WorkItemReviewState::needsReview, std::nullopt, 1),
                                         entry(3, WorkItemReviewState::dismissed, std::nullopt, 1)};
    // This item is confirmed, so its done status alone keeps it from counting as open.
    auto other = entry(4, WorkItemReviewState::confirmed, std::nullopt, 1);
    other.sessionID = uuid(9);
    other.status = WorkItemStatus::done;
    rows.push_back(other);
    // Of the three rows of session uuid(1), just the confirmed one counts, since needing review or
    // being dismissed rules the others out. A session without open items gets no key at all rather
    // than a zero, so readers of the map need a default.
    const auto counts = Rules::openItemCounts(rows);
    EXPECT_EQ(counts.value(uuid(1)), 1);
    EXPECT_FALSE(counts.contains(uuid(9)));
}
