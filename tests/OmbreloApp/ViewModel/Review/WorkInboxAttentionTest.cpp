// The work inbox's badge: what counts now, when it must be counted again by itself, and how the
// view model reloads the indexes and keeps the badge current.
#include "ReviewHarness.h"

#include "OmbreloApp/ViewModel/Review/WorkInboxAttention.h"

#include <gtest/gtest.h>

namespace ombrelo {

namespace {

using test::outcomes::uuid;

// At this instant it is 11:30 in Berlin, 19:30 in Tokyo and 03:30 in Los Angeles, so it is 10
// March in all three zones and only their midnights differ.
const QDateTime kCountedAt = QDateTime(QDate(2026, 3, 10), QTime(10, 30), Qt::UTC);
const QTimeZone kBadgeUserZone("Europe/Berlin");

// The plain row is confirmed, open and without a due time, so it adds nothing to the count; a case
// adds only what it is about. Each row gets a new item id, while the number picks the session.
WorkItemIndexEntry badgeRow(int session, std::function<void(WorkItemIndexEntry&)> change = {}) {
    WorkItemIndexEntry row;
    row.workItemID = QUuid::createUuid();
    row.sessionID = uuid(session);
    row.reviewState = WorkItemReviewState::confirmed;
    row.status = WorkItemStatus::open;
    if (change) change(row);
    return row;
}

PendingOutcomeReviewIndexEntry pendingReviewOf(int session) {
    PendingOutcomeReviewIndexEntry entry;
    entry.reviewID = QUuid::createUuid();
    entry.sessionID = uuid(session);
    return entry;
}

WorkInboxAttentionSnapshot countOf(const std::vector<WorkItemIndexEntry>& rows, const std::vector<PendingOutcomeReviewIndexEntry>& reviews = {}) {
    return WorkInboxAttention::compute(rows, reviews, kCountedAt, kBadgeUserZone);
}

TEST(WorkInboxAttentionCount, CountsWhatNeedsTheUserNowAndWhenThatChangesByItself) {
    struct Case {
        const char* name;
        WorkItemIndexEntry row;
        int count;
        // When the count has to be made again without any change to the rows; empty when time
        // alone changes nothing.
        std::optional<QDateTime> next;
    };
    // In UTC these midnights are 23:00 on the 10th for Berlin, 15:00 on the 10th for Tokyo and
    // 07:00 on the 11th for Los Angeles.
    const QDateTime berlinMidnight = QDateTime(QDate(2026, 3, 11), QTime(0, 0), kBadgeUserZone);
    const QDateTime tokyoMidnight = QDateTime(QDate(2026, 3, 11), QTime(0, 0), QTimeZone("Asia/Tokyo"));
    const QDateTime losAngelesMidnight = QDateTime(QDate(2026, 3, 11), QTime(0, 0), QTimeZone("America/Los_Angeles"));
    // A due instant counts only once it is strictly past: one second ago gives 1, while exactly
    // now gives 0 and asks for a recount at that same instant.
    const Case cases[] = {
        {"still to review, whatever else", badgeRow(1, [](auto& r) {
             // Needing review outweighs being done, and such a row counts already, so its due time
             // three days ahead asks for no recount.
             r.reviewState = WorkItemReviewState::needsReview;
             r.status = WorkItemStatus::done;
             r.dueAt = kCountedAt.addDays(3);
         }), 1, std::nullopt},
        {"due instant passed", badgeRow(1, [](auto& r) { r.dueAt = kCountedAt.addSecs(-1); }), 1, std::nullopt},
        {"due exactly now", badgeRow(1, [](auto& r) { r.dueAt = kCountedAt; }), 0, kCountedAt},
        {"due in ten minutes", badgeRow(1, [](auto& r) { r.dueAt = kCountedAt.addSecs(600); }), 0, kCountedAt.addSecs(600)},
        {"due yesterday by date", badgeRow(1, [](auto& r) {
             // Without a zone of its own the row uses the user's. The 9th is before Berlin's 10th,
             // so it counts, and the next midnight is still reported.
             r.duePrecision = WorkItemDuePrecision::dateOnly;
             r.dueDate = QStringLiteral("2026-03-09");
         }), 1, berlinMidnight},
        {"due today in Los Angeles, still the 10th there", badgeRow(1, [](auto& r) {
             // The day ends by the row's own zone: it stays due today until midnight in Los
             // Angeles, eight hours after Berlin's.
             r.duePrecision = WorkItemDuePrecision::dateOnly;
             r.dueDate = QStringLiteral("2026-03-10");
             r.dueTimezone = QStringLiteral("America/Los_Angeles");
         }), 0, losAngelesMidnight},
        {"due the 10th in Tokyo, already the 10th there", badgeRow(1, [](auto& r) {
             r.duePrecision = WorkItemDuePrecision::dateOnly;
             r.dueDate = QStringLiteral("2026-03-10");
             r.dueTimezone = QStringLiteral("Asia/Tokyo");
         }), 0, tokyoMidnight},
        {"a zone that names nothing counts in the user's", badgeRow(1, [](auto& r) {
             r.duePrecision = WorkItemDuePrecision::dateOnly;
             r.dueDate = QStringLiteral("2026-03-09");
             r.dueTimezone = QStringLiteral("Mars/Olympus");
         }), 1, berlinMidnight},
        {"snoozed past an overdue instant", badgeRow(1, [](auto& r) {
             // The snooze hides a row two days overdue, and the recount is set for the moment the
             // snooze ends.
             r.dueAt = kCountedAt.addDays(-2);
             r.snoozedUntil = kCountedAt.addDays(1);
         }), 0, kCountedAt.addDays(1)},
        {"a snooze that has ended is no snooze", badgeRow(1, [](auto& r) {
             // A snooze ending exactly now is already over, so the row counts, and nothing later
             // is left to wait for.
             r.dueAt = kCountedAt.addDays(-2);
             r.snoozedUntil = kCountedAt;
         }), 1, std::nullopt},
        {"done but with a snooze end ahead", badgeRow(1, [](auto& r) {
             // Being done keeps the row out of the count, yet the end of its snooze in 90 seconds
             // is still reported as the next recount.
             r.status = WorkItemStatus::done;
             r.dueAt = kCountedAt.addDays(-2);
             r.snoozedUntil = kCountedAt.addSecs(90);
         }), 0, kCountedAt.addSecs(90)},
        {"date and time without an instant", badgeRow(1, [](auto& r) { r.duePrecision = WorkItemDuePrecision::dateTime; }), 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const WorkInboxAttentionSnapshot snapshot = countOf({c.row});
        EXPECT_EQ(snapshot.count, c.count) << c.name;
        EXPECT_EQ(snapshot.nextRefreshAt, c.next) << c.name;
        // The session is listed even in the cases where its row does not count.
        EXPECT_EQ(snapshot.sessionIDs, QSet<QUuid>{uuid(1)}) << c.name;
    }
}

TEST(WorkInboxAttentionCount, EveryPendingReviewCountsAndEverySessionIsListed) {
    EXPECT_EQ(countOf({}), WorkInboxAttentionSnapshot{});
    // The first row adds 0, the overdue one 1 and the two reviews 2, which makes 3. Session 2 has
    // both a row and a review but is listed once.
    const WorkInboxAttentionSnapshot snapshot =
        countOf({badgeRow(1), badgeRow(2, [](auto& r) { r.dueAt = kCountedAt.addDays(-1); })}, {pendingReviewOf(2), pendingReviewOf(3)});
    EXPECT_EQ(snapshot.count, 3);
    EXPECT_EQ(snapshot.sessionIDs, (QSet<QUuid>{uuid(1), uuid(2), uuid(3)}));
}

TEST(WorkInboxAttentionCount, ACancelledCountIsEmpty) {
    // Cancelled before the count starts. The same input would otherwise give 2, one overdue row
    // and one review, so the empty result can only come from the token.
    CancellationToken token;
    token.cancel();
    EXPECT_EQ(WorkInboxAttention::compute({badgeRow(1, [](auto& r) { r.dueAt = kCountedAt.addDays(-1); })}, {pendingReviewOf(1)}, kCountedAt, kBadgeUserZone, token),
              WorkInboxAttentionSnapshot{});
}

class WorkInboxBadge : public ::testing::Test {
protected:
    void SetUp() override {
        // Replaces the harness's own starting time before launch(), so the first count already
        // uses this one.
        h.base.clock->setNow(kCountedAt);
        h.launch();
    }
    // Waits for the count of the latest assignment to be published.
    bool badgeIs(int count, const QSet<QUuid>& sessions) {
        // The count arrives some time after the assignment, so each try runs the event loop and
        // then compares number and sessions together.
        return test::waitUntil([&] {
            test::runUntilIdle();
            return h.state().review.workInboxAttentionCount() == count && h.state().review.workInboxSessionIDs() == sessions;
        });
    }
    test::ReviewHarness h;
};

// The badge counts again by itself a quarter of a second after a due time passes.
TEST_F(WorkInboxBadge, ARowDueInTenMinutesIsCountedOnceItsTimeHasPassed) {
    h.state().review.workItemIndex = {badgeRow(1, [](auto& r) { r.dueAt = kCountedAt.addSecs(600); })};
    // Waits for the first count to be published before time moves, because that count sets the
    // timer for the next one.
    ASSERT_TRUE(badgeIs(0, {uuid(1)}));
    h.advance(std::chrono::seconds(600));
    // At exactly 600 seconds the row is due now but not yet past, and the extra 250 milliseconds
    // have not run.
    EXPECT_TRUE(badgeIs(0, {uuid(1)}));
    h.advance(std::chrono::milliseconds(250));
    EXPECT_TRUE(badgeIs(1, {uuid(1)}));
}

// The computer slept through a due time, and the timer the count waited on did not count the time
// asleep (the wall clock jumped, the monotonic one did not move): the wake-up counts at once, and the
// reminder marks are read again (the deliverer showed one meanwhile).
TEST_F(WorkInboxBadge, TheWakeUpFromSleepCountsAtOnceAndRereadsTheReminderMarks) {
    h.state().review.workItemIndex = {badgeRow(1, [](auto& r) { r.dueAt = kCountedAt.addSecs(600); })};
    // No reminder was ever given to the recording centre, so rereading the marks has to empty this
    // set.
    h.state().review.scheduledReminderWorkItemIDs = QSet<QUuid>{uuid(1)};
    ASSERT_TRUE(badgeIs(0, {uuid(1)}));
    // Moves the wall clock an hour ahead without running the timers, unlike advance(); the count
    // still being 0 below shows that no timer fired.
    h.base.clock->setNow(kCountedAt.addSecs(3600));
    h.runUntilIdle();
    EXPECT_EQ(h.state().review.workInboxAttentionCount(), 0);

    emit h.sleepWake->woke();
    EXPECT_TRUE(badgeIs(1, {uuid(1)}));
    EXPECT_TRUE(test::waitUntil([&] {
        test::runUntilIdle();
        return h.state().review.scheduledReminderWorkItemIDs().isEmpty();
    }));
}

TEST_F(WorkInboxBadge, OnlyTheLatestAssignmentPublishesAndTerminationStopsRecounting) {
    const std::uint64_t before = h.state().review.workInboxProjectionRevision();
    h.state().review.workItemIndex = {badgeRow(1, [](auto& r) { r.dueAt = kCountedAt.addDays(-1); })};
    h.state().review.pendingOutcomeReviewIndex = {pendingReviewOf(2), pendingReviewOf(3)};
    // Each assignment raises the revision at once, without waiting for its count, so two
    // assignments add two.
    EXPECT_EQ(h.state().review.workInboxProjectionRevision(), before + 2);
    EXPECT_EQ(h.state().review.pendingOutcomeReviewSessionIDs, (QSet<QUuid>{uuid(2), uuid(3)}));
    // One overdue row and two reviews give 3; a count made from the first assignment alone would
    // have shown 1 with a single session.
    ASSERT_TRUE(badgeIs(3, {uuid(1), uuid(2), uuid(3)}));

    h.base.viewModel->lifecycle().prepareForTermination();
    const std::uint64_t generation = h.state().review.workInboxAttentionCountGeneration;
    // After termination has been prepared, a new assignment starts no count: the generation stands
    // still and the badge keeps its last 3, though the list is now empty.
    h.state().review.pendingOutcomeReviewIndex = {};
    h.runUntilIdle();
    EXPECT_EQ(h.state().review.workInboxAttentionCountGeneration, generation);
    EXPECT_EQ(h.state().review.workInboxAttentionCount(), 3);
}

TEST_F(WorkInboxBadge, ARefreshLoadsItemsThenReviewsThenSessionsAndStopsAtTheFirstFailure) {
    h.store->workItemIndex = {badgeRow(1)};
    h.store->pendingReviews = {pendingReviewOf(2)};
    ConversationSessionIndexEntry listed;
    listed.sessionID = uuid(1);
    h.store->sessionIndex = {listed};
    // Fails the last of the three loads, so the test can tell what the first two leave behind.
    h.store->failures[QStringLiteral("loadIndex")] = QStringLiteral("The index is busy.");
    // Set by hand to show that only a refresh that gets to its end clears the flag.
    h.state().review.isWorkItemIndexLoading = true;

    EXPECT_THROW(test::run(h.ops().refreshWorkIndexes()), AppError);
    // Compares the whole list of calls, so it fixes the order and also rules out extra calls,
    // including any made during launch.
    EXPECT_EQ(h.store->calls, (QStringList{QStringLiteral("loadWorkItemIndex"), QStringLiteral("loadPendingReviewIndex"),
                                           QStringLiteral("loadIndex")}));
    // Rows and reviews loaded before the failure are kept and not rolled back; only the session
    // list stays empty.
    EXPECT_EQ(h.state().review.workItemIndex().size(), 1u);
    EXPECT_EQ(h.state().review.pendingOutcomeReviewIndex().size(), 1u);
    EXPECT_TRUE(h.state().library.conversationSessions().empty());
    EXPECT_TRUE(h.state().review.isWorkItemIndexLoading());

    // With the failure gone the same call runs through, fills the session list and ends the
    // loading state.
    h.store->failures.clear();
    test::run(h.ops().refreshWorkIndexes());
    EXPECT_EQ(h.state().library.conversationSessions().size(), 1u);
    EXPECT_FALSE(h.state().review.isWorkItemIndexLoading());
}

} // namespace

} // namespace ombrelo
