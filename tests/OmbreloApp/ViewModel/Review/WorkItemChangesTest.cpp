// Changes of one work item from the inbox: the per-session gate, what each change needs of its
// item, the store's failures, and the item's local reminder kept consistent with the change.
#include "ReviewHarness.h"

#include <gtest/gtest.h>

namespace ombrelo {
namespace outcomes = test::outcomes;

namespace {

// Every test starts from one confirmed item, uuid(1), due in a day and known in three places: the
// store's list for the session, the open review's list and the inbox index. A change can therefore
// be checked in each place on its own. The member `item` is the untouched copy that later
// comparisons use to show that nothing moved.
class WorkItemChanges : public ::testing::Test {
protected:
    void SetUp() override {
        h.launch();
        h.showOutcome(OutcomeReviewStatus::completed);
        item = h.confirmedActionItem(outcomes::uuid(1));
        h.store->itemsBySession[item.sessionID] = {item};
        s().review.conversationWorkItems = {item};
        h.setIndex({dueRow(1, h.now().addDays(1))});
    }
    ViewModelState& s() { return h.state(); }
    // Builds an inbox row with an exact due time: the precision is dateTime, so dueAt carries the
    // value and dueDate is cleared. Without a third argument the row belongs to the harness's own
    // session, the one under review, so rows of other sessions have to name theirs.
    WorkItemIndexEntry dueRow(int n, const QDateTime& dueAt, const QUuid& session = test::ReviewHarness::sessionRecord().id) {
        return h.row(outcomes::uuid(n), [&](WorkItemIndexEntry& r) {
            r.sessionID = session;
            r.duePrecision = WorkItemDuePrecision::dateTime;
            r.dueDate = std::nullopt;
            r.dueAt = dueAt;
        });
    }
    // The item has a pending reminder, as the inbox knows it.
    void withReminder() {
        // Goes through the real scheduling operation instead of filling in the state by hand, so
        // the notification centre and the set of scheduled ids agree. It takes the first inbox
        // row, which therefore has to be item 1.
        test::run(h.ops().scheduleLocalReminder(s().review.workItemIndex().front()));
        ASSERT_TRUE(s().review.scheduledReminderWorkItemIDs().contains(outcomes::uuid(1)));
    }
    // Asks the notification centre itself, not the view model's set of ids; the two are checked
    // separately because one could change without the other.
    bool hasReminder() { return h.center->pendingRequest(LocalWorkReminderScheduler::identifier(outcomes::uuid(1))).has_value(); }

    test::ReviewHarness h;
    WorkItem item;
};

TEST_F(WorkItemChanges, OneChangeOfASessionAtATimeWhileOtherSessionsChangeFreely) {
    const QUuid otherSession = outcomes::uuid(77);
    // Rows 1 and 2 share the harness's session and so the same gate; row 3 belongs to another one.
    h.setIndex({dueRow(1, h.now().addDays(1)), dueRow(2, h.now().addDays(1)), dueRow(3, h.now().addDays(1), otherSession)});
    h.store->hold(QStringLiteral("status"));
    QCoro::Task<> first = h.ops().updateWorkItemStatus(outcomes::uuid(1), WorkItemStatus::inProgress);
    // Lets the first change run until it is stuck in the held store call, so the second one meets
    // a session that is already changing.
    h.runUntilIdle();
    test::run(h.ops().updateWorkItemStatus(outcomes::uuid(2), WorkItemStatus::inProgress));
    // The one counted call is the held one: the second change was dropped, not queued, and
    // returned without touching the store.
    EXPECT_EQ(h.store->calls.count(QStringLiteral("status")), 1);
    h.store->release(QStringLiteral("status"));
    test::run(std::move(first));
    test::run(h.ops().updateWorkItemOwnership(outcomes::uuid(3), WorkItemOwnerKind::me, std::nullopt));
    // The store's trace writes ids without braces, so the format has to be given here; the default
    // form of toString would not match.
    EXPECT_TRUE(h.store->changes.contains(QStringLiteral("ownership:") + outcomes::uuid(3).toString(QUuid::WithoutBraces)));
    // A session id left in this set would block later changes of that session, so it has to be
    // gone once the changes are through.
    EXPECT_TRUE(s().review.activeWorkItemMutationSessionIDs.isEmpty());
}

TEST_F(WorkItemChanges, NothingChangesWhileTheSessionsReviewIsBeingFinished) {
    // The lease is taken for the session that row 1 belongs to. The status change is otherwise a
    // permitted one, so the lease is what stops it.
    const auto lease = s().library.sessionWorkspaceOperationGate.acquire(SessionWorkspaceOperationKind::finishOutcomeReview,
                                                                         test::ReviewHarness::sessionRecord().id);
    ASSERT_TRUE(lease);
    test::run(h.ops().updateWorkItemStatus(outcomes::uuid(1), WorkItemStatus::done));
    EXPECT_TRUE(h.store->changes.isEmpty());
    s().library.sessionWorkspaceOperationGate.release(*lease);
}

TEST_F(WorkItemChanges, AChangeTheItemDoesNotAllowNeverReachesTheStore) {
    // Each step starts from a fresh row, so nothing carries over from the step before: the row
    // that is done, for example, is no longer the one waiting for review.
    const auto index = [&](std::function<void(WorkItemIndexEntry&)> change) {
        WorkItemIndexEntry row = dueRow(1, h.now().addDays(1));
        change(row);
        h.setIndex({row});
    };
    index([](auto& r) { r.reviewState = WorkItemReviewState::confirmed; });
    test::run(h.ops().confirmWorkItem(outcomes::uuid(1)));
    // An item that needs review can normally be confirmed; here the dismissed status is what rules
    // it out.
    index([](auto& r) {
        r.reviewState = WorkItemReviewState::needsReview;
        r.status = WorkItemStatus::dismissed;
    });
    test::run(h.ops().confirmWorkItem(outcomes::uuid(1)));
    index([](auto& r) { r.status = WorkItemStatus::done; });
    test::run(h.ops().updateWorkItemSnooze(outcomes::uuid(1), h.now().addDays(1)));
    // An item that is not confirmed yet can be neither snoozed nor edited, so both changes are
    // tried on this row.
    index([](auto& r) { r.reviewState = WorkItemReviewState::needsReview; });
    test::run(h.ops().updateWorkItemSnooze(outcomes::uuid(1), h.now().addDays(1)));
    test::run(h.ops().updateWorkItemDetails(outcomes::uuid(1), QStringLiteral("x"), {}));
    test::run(h.ops().updateWorkItemStatus(outcomes::uuid(99), WorkItemStatus::done)); // not in the inbox
    EXPECT_TRUE(h.store->changes.isEmpty());
    // Also rules out a call that was made and then refused by the store: the checks come before
    // the store is asked.
    EXPECT_TRUE(h.store->calls.isEmpty());
}

TEST_F(WorkItemChanges, AFailedStoreCallIsShownInRedAndChangesNothingElse) {
    struct Case {
        QString call;
        // A function rather than a ready task, because a QCoro::Task starts running as soon as it
        // is created. The failure has to be in place before that.
        std::function<QCoro::Task<>()> change;
        QString prefix;
    };
    const QUuid id = outcomes::uuid(1);
    const Case cases[] = {
        {QStringLiteral("status"), [&] { return h.ops().updateWorkItemStatus(id, WorkItemStatus::done); },
         QStringLiteral("The Work Item could not be updated: ")},
        {QStringLiteral("details"),
         [&] { return h.ops().updateWorkItemDetails(id, QStringLiteral("New"), {}); },
         QStringLiteral("The Work Item could not be updated: ")},
        {QStringLiteral("ownership"), [&] { return h.ops().updateWorkItemOwnership(id, WorkItemOwnerKind::me, std::nullopt); },
         QStringLiteral("Work Item ownership could not be updated: ")},
        {QStringLiteral("snooze"), [&] { return h.ops().updateWorkItemSnooze(id, h.now()); }, QStringLiteral("The Work Item could not be snoozed: ")},
    };
    // One reminder serves all the rounds, since a failed change has to leave it where it is.
    withReminder();
    for (const Case& c : cases) {
        h.store->failuresOnce[c.call] = QStringLiteral("The Work Item data does not belong to the selected Session.");
        test::run(c.change());
        EXPECT_EQ(s().status.statusColor(), StatusColor::red) << c.call.toStdString();
        EXPECT_EQ(s().status.statusMessage(), c.prefix + QStringLiteral("The Work Item data does not belong to the selected Session."));
        // Marking done would remove the reminder on success, and details and snooze would replace
        // it. After a failure it is still pending in each case.
        EXPECT_TRUE(hasReminder()) << c.call.toStdString();
        EXPECT_EQ(s().review.conversationWorkItems(), std::vector<WorkItem>{item});
        // The gate has to open on the failure path too; otherwise the next round, which changes
        // the same session, would be turned away without reaching the store.
        EXPECT_TRUE(s().review.activeWorkItemMutationSessionIDs.isEmpty());
    }
    // Confirming is checked apart from the table because it needs a row waiting for review, a
    // state in which details and snooze are refused.
    WorkItemIndexEntry needsReview = dueRow(1, h.now().addDays(1));
    needsReview.reviewState = WorkItemReviewState::needsReview;
    h.setIndex({needsReview});
    h.store->failuresOnce[QStringLiteral("confirm")] = QStringLiteral("No.");
    test::run(h.ops().confirmWorkItem(id));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("The Work Item could not be confirmed: No."));
}

TEST_F(WorkItemChanges, MarkingDoneRemovesTheReminderEvenWhenNoneWasKnown) {
    test::run(h.ops().updateWorkItemStatus(outcomes::uuid(1), WorkItemStatus::done));
    // No reminder was scheduled here, yet the removal is still sent to the centre: it does not
    // depend on the set of ids the inbox knows.
    EXPECT_TRUE(h.center->calls.contains(QStringLiteral("removePending:") + LocalWorkReminderScheduler::identifier(outcomes::uuid(1))));
    EXPECT_FALSE(s().review.scheduledReminderWorkItemIDs().contains(outcomes::uuid(1)));
    EXPECT_EQ(s().review.conversationWorkItems().front().status, WorkItemStatus::done);
}

TEST_F(WorkItemChanges, ChangesOfAnotherSessionLeaveTheOpenSessionsItemsAlone) {
    const QUuid otherSession = outcomes::uuid(77);
    h.setIndex({dueRow(1, h.now().addDays(1)), dueRow(5, h.now().addDays(1), otherSession)});
    // Row 5 is of another session, so the open review's list has to stay equal to the original
    // item. The change of item 1 that follows shows that the list does take up changes of its own
    // session.
    test::run(h.ops().updateWorkItemOwnership(outcomes::uuid(5), WorkItemOwnerKind::me, std::nullopt));
    EXPECT_EQ(s().review.conversationWorkItems(), std::vector<WorkItem>{item});
    test::run(h.ops().updateWorkItemOwnership(outcomes::uuid(1), WorkItemOwnerKind::me, std::nullopt));
    EXPECT_EQ(s().review.conversationWorkItems().front().ownerKind, WorkItemOwnerKind::me);
}

TEST_F(WorkItemChanges, ConfirmingSaysSoOnceTheInboxIsRefreshed) {
    WorkItemIndexEntry needsReview = dueRow(1, h.now().addDays(1));
    needsReview.reviewState = WorkItemReviewState::needsReview;
    h.setIndex({needsReview});
    test::run(h.ops().confirmWorkItem(outcomes::uuid(1)));
    EXPECT_EQ(s().status.statusColor(), StatusColor::green);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Work Item confirmed."));

    // Puts the row back to waiting for review, since the item confirmed just before could not be
    // confirmed again.
    h.setIndex({needsReview});
    // The confirmation itself succeeds and only the reload of the index fails, which is why the
    // colour is orange and not the red of a failed change.
    h.store->failuresOnce[QStringLiteral("loadWorkItemIndex")] = QStringLiteral("The index is busy.");
    test::run(h.ops().confirmWorkItem(outcomes::uuid(1)));
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Work Item confirmed, but Work Inbox could not refresh yet: The index is busy."));
}

// Details and snooze take the item's reminder away and plan it again from the refreshed row.
TEST_F(WorkItemChanges, TheReminderFollowsTheItemsNewDueValueOrSnooze) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<>()> change;
        // The row the store hands out after the change. In the case of the removed due value the
        // edit still passes tomorrow, but this row has no date, and the missing reminder shows
        // that planning goes by the row.
        WorkItemIndexEntry refreshed;
        StatusColor color;
        QString text;
        std::optional<QDateTime> fireAt;
    };
    const QUuid id = outcomes::uuid(1);
    const QDateTime tomorrow = h.now().addDays(1);
    const auto details = [&] {
        return h.ops().updateWorkItemDetails(id, QStringLiteral("Send it"), {std::nullopt, tomorrow, std::nullopt, WorkItemDuePrecision::dateTime});
    };
    WorkItemIndexEntry undated = dueRow(1, tomorrow);
    undated.duePrecision = WorkItemDuePrecision::unspecified;
    undated.dueAt = std::nullopt;
    // A reminder fires 900 seconds before the due time. With tomorrow at 10:00 that is 09:45; a
    // snooze until 11:00 covers that moment, so the reminder moves to 11:00, and ending the snooze
    // brings it back to 09:45.
    const Case cases[] = {
        {"details, due tomorrow", details, dueRow(1, tomorrow), StatusColor::green, QStringLiteral("Work Item updated."), tomorrow.addSecs(-900)},
        {"details, due value removed", details, undated, StatusColor::orange,
         QStringLiteral("Work Item updated, but its reminder could not be rescheduled: Confirm a due date before creating a reminder."), std::nullopt},
        {"snoozed past the reminder", [&] { return h.ops().updateWorkItemSnooze(id, tomorrow.addSecs(3600)); }, dueRow(1, tomorrow),
         StatusColor::green, QStringLiteral("Work Item snoozed. Its local reminder was moved outside the snooze window."), tomorrow.addSecs(3600)},
        {"snooze ended", [&] { return h.ops().updateWorkItemSnooze(id, std::nullopt); }, dueRow(1, tomorrow), StatusColor::green,
         QStringLiteral("Work Item returned to the open scopes."), tomorrow.addSecs(-900)},
    };
    for (const Case& c : cases) {
        // The round before may have left an undated row, from which no reminder could be
        // scheduled, so the dated one is restored before withReminder runs.
        h.setIndex({dueRow(1, tomorrow)});
        h.center->pending.clear();
        withReminder();
        // Set on the store alone and after the reminder is scheduled, so the view model still
        // holds the old row and meets this one through the refresh that the change makes.
        h.store->workItemIndex = {c.refreshed};
        test::run(c.change());
        EXPECT_EQ(s().status.statusColor(), c.color) << c.name;
        EXPECT_EQ(s().status.statusMessage(), c.text) << c.name;
        const auto request = h.center->pendingRequest(LocalWorkReminderScheduler::identifier(id));
        EXPECT_EQ(request ? std::optional<QDateTime>(request->fireAt) : std::nullopt, c.fireAt) << c.name;
        // The set of ids has to agree with the centre: an id is listed exactly when a request is
        // pending.
        EXPECT_EQ(s().review.scheduledReminderWorkItemIDs().contains(id), c.fireAt.has_value()) << c.name;
    }
}

// The old reminder belongs to tomorrow's due time while the edit moves it to the day after.
// Without a refreshed row there is nothing to plan from, so the item ends up with no reminder
// instead of one at the old time.
TEST_F(WorkItemChanges, WhenTheInboxCannotRefreshTheRemovedReminderIsNotPlannedAgain) {
    withReminder();
    h.store->failuresOnce[QStringLiteral("loadWorkItemIndex")] = QStringLiteral("The index is busy.");
    test::run(h.ops().updateWorkItemDetails(outcomes::uuid(1), QStringLiteral("Send it"),
                                            {std::nullopt, h.now().addDays(2), std::nullopt, WorkItemDuePrecision::dateTime}));
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(s().status.statusMessage(),
              QStringLiteral("Work Item updated; its previous local reminder was removed, but Work Inbox could not refresh yet: The index is busy."));
    EXPECT_FALSE(hasReminder());
    EXPECT_FALSE(s().review.scheduledReminderWorkItemIDs().contains(outcomes::uuid(1)));
}

// The row has a due time but no reminder was asked for, so neither snoozing nor ending the snooze
// may create one, and the message leaves out the sentence about a moved reminder.
TEST_F(WorkItemChanges, SnoozingWithoutAReminderOnlySaysWhatHappened) {
    test::run(h.ops().updateWorkItemSnooze(outcomes::uuid(1), h.now().addDays(1)));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Work Item snoozed."));
    test::run(h.ops().updateWorkItemSnooze(outcomes::uuid(1), std::nullopt));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Work Item returned to the open scopes."));
    EXPECT_TRUE(h.center->pending.empty());
}

} // namespace

} // namespace ombrelo
