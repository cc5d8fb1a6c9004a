/*
 * Checks the rules by which a stored work item may change its status, snooze, review state,
 * details, owner and publication time. Tests seed one item dated 10 into a newly created session,
 * then ask the store for a change, usually dated 20. Most changes go through a helper that turns
 * the store's refusal into an empty optional, so a test reads the outcome as an item or nothing.
 * Seeding again within a test replaces the item and gives the next case a known start.
 */
#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"

#include "OmbreloCore/WorkItems/WorkItemStorageError.h"
#include "StoreFixtures.h"
#include "support/TestSupport.h"

using namespace ombrelo;
using namespace ombrelo::test::store;

namespace {

using Status = WorkItemStatus;
using Review = WorkItemReviewState;

class WorkItemChanges : public StoreTest {
public:
    // The session has to be stored before anything is seeded, because the store refuses work items
    // for a session that has no folder.
    ConversationSessionRecord session;

    void SetUp() override { session = created(1); }

    // The default is an empty std::function, which throws when called, hence the check before use.
    // The item is saved as the whole list, so a second seed drops whatever the test did to the
    // first.
    WorkItem seed(std::function<void(WorkItem&)> change = {}) {
        WorkItem w = item(1, session, 10);
        if (change) change(w);
        store().saveWorkItems({w}, session);
        return w;
    }
    // The one item after the change, or the refusal.
    std::optional<WorkItem> apply(const std::function<std::vector<WorkItem>(ConversationWorkSessionStorage&, const QUuid&)>& change) {
        // Only a WorkItemStorageError counts as a refusal; an exception of another type leaves
        // this helper and fails the test. A storage error of the wrong kind is reported by the
        // expectation, though the caller still gets an empty optional.
        try {
            return change(store(), item(1, session).id).at(0);
        } catch (const WorkItemStorageError& e) {
            EXPECT_EQ(e, WorkItemStorageError::invalidRelationship());
            return std::nullopt;
        }
    }
    std::optional<WorkItem> status(Status to, double when = 20) {
        return apply([&](auto& s, const QUuid& id) { return s.updateWorkItemStatus(id, to, session.id, session.profileID, at(when)); });
    }
};

} // namespace

TEST_F(WorkItemChanges, StatusTransitionsFollowTheTable) {
    struct Case {
        Status from;
        Status to;
        bool allowed;
    };
    // Open to open is allowed and still moves updatedAt to 20, so setting the same status again
    // counts as a change. A done item cannot go straight back to in progress; it has to be
    // reopened first.
    for (const Case& c : std::vector<Case>{{Status::done, Status::inProgress, false},
                                           {Status::done, Status::open, true},
                                           {Status::dismissed, Status::done, false},
                                           {Status::open, Status::open, true},
                                           {Status::inProgress, Status::dismissed, true}}) {
        seed([&](WorkItem& w) { w.status = c.from; });
        const auto changed = status(c.to);
        EXPECT_EQ(changed.has_value(), c.allowed) << toWire(c.from).toStdString() << " to " << toWire(c.to).toStdString();
        if (changed) {
            EXPECT_EQ(changed->status, c.to);
            EXPECT_EQ(changed->updatedAt, at(20));
        }
    }
}

TEST_F(WorkItemChanges, TheChangeTimeMustNotBeOlderThanTheItem) {
    seed();
    // The item is dated 10: a change at 9 is refused and leaves the stored status open, while one
    // at exactly 10 passes, so equal times are accepted.
    EXPECT_FALSE(status(Status::inProgress, 9));
    EXPECT_EQ(store().loadWorkItems(session).at(0).status, Status::open);
    EXPECT_TRUE(status(Status::inProgress, 10));
}

TEST_F(WorkItemChanges, ItemsStillToReviewCanOnlyBeDismissedOrReopened) {
    seed([](WorkItem& w) { w.reviewState = Review::needsReview; });
    EXPECT_FALSE(status(Status::inProgress));
    EXPECT_FALSE(status(Status::done));
    const auto dismissed = status(Status::dismissed);
    ASSERT_TRUE(dismissed);
    EXPECT_EQ(dismissed->reviewState, Review::dismissed);
    // Reopening brings back needsReview, so dismissing and reopening an item does not stand in for
    // its review.
    const auto reopened = status(Status::open, 30);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->reviewState, Review::needsReview);
}

TEST_F(WorkItemChanges, DoneAndDismissedClearTheSnooze) {
    // The snooze runs to 5000, far beyond the change at 20, so it goes because of the new status
    // and not because it ran out.
    seed([](WorkItem& w) { w.snoozedUntil = at(5000); });
    const auto done = status(Status::done);
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->snoozedUntil);
    EXPECT_EQ(done->schemaVersion, 2);
}

TEST_F(WorkItemChanges, SnoozeOnlyOpenConfirmedItemsAndOnlyIntoTheFuture) {
    const auto snooze = [&](std::optional<QDateTime> until) {
        return apply([&](auto& s, const QUuid& id) { return s.updateWorkItemSnooze(id, until, session.id, session.profileID, at(20)); });
    };
    for (const auto& change : std::vector<std::function<void(WorkItem&)>>{[](WorkItem& w) { w.status = Status::done; },
                                                                          [](WorkItem& w) { w.status = Status::dismissed; },
                                                                          [](WorkItem& w) { w.reviewState = Review::needsReview; }}) {
        // The requested end of 100 lies well after the change at 20, so a refusal here comes from
        // the item's status or review state.
        seed(change);
        EXPECT_FALSE(snooze(at(100)));
    }
    // A snooze must end later than the change itself: with the change at 20, an end of 20 is
    // refused and 21 replaces the earlier 50. An empty value takes the snooze off.
    seed([](WorkItem& w) { w.snoozedUntil = at(50); });
    EXPECT_FALSE(snooze(at(20)));
    EXPECT_EQ(snooze(at(21))->snoozedUntil, at(21));
    EXPECT_FALSE(snooze(std::nullopt)->snoozedUntil);
}

TEST_F(WorkItemChanges, ConfirmationLeavesTheStatusAndRefusesDismissedItems) {
    const auto confirm = [&] { return apply([&](auto& s, const QUuid& id) { return s.confirmWorkItem(id, session.id, session.profileID, at(20)); }); };
    seed();
    const auto again = confirm();
    ASSERT_TRUE(again);
    // Comparing whole items shows that confirming an already confirmed item alters nothing but its
    // time.
    EXPECT_EQ(*again, [&] {
        WorkItem w = item(1, session, 20);
        return w;
    }());
    seed([](WorkItem& w) { w.status = Status::dismissed; });
    EXPECT_FALSE(confirm());
}

TEST_F(WorkItemChanges, DetailsAreNormalisedUnderTheirPrecision) {
    seed([](WorkItem& w) { w.schemaVersion = 1; w.ownerKind = WorkItemOwnerKind::unassigned; });
    const auto details = [&](const QString& title, std::optional<QString> date, std::optional<QDateTime> when, WorkItemDuePrecision precision) {
        return apply([&](auto& s, const QUuid& id) {
            return s.updateWorkItemDetails(id, title, {date, when, std::nullopt, precision}, session.id, session.profileID, at(20));
        });
    };
    // A blank title gets the placeholder, and unspecified precision drops both the date and the
    // moment passed with it.
    const auto none = details(QStringLiteral("  "), QStringLiteral("2025-01-01"), at(9), WorkItemDuePrecision::unspecified);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->title, QStringLiteral("Untitled work item"));
    EXPECT_FALSE(none->dueDate);
    EXPECT_FALSE(none->dueAt);
    EXPECT_EQ(none->schemaVersion, 2);
    // With dateOnly the text behind the date is cut off and the moment is dropped.
    const auto dateOnly = details(QStringLiteral("T"), QStringLiteral("2025-01-01xyz"), at(9), WorkItemDuePrecision::dateOnly);
    EXPECT_EQ(dateOnly->dueDate, QStringLiteral("2025-01-01"));
    EXPECT_FALSE(dateOnly->dueAt);
    // The due moment of 9 is kept although the change is dated 20, so a due time may lie in the
    // past.
    const auto dateTime = details(QStringLiteral("T"), QStringLiteral("2025-01-01"), at(9), WorkItemDuePrecision::dateTime);
    EXPECT_FALSE(dateTime->dueDate);
    EXPECT_EQ(dateTime->dueAt, at(9));
}

TEST_F(WorkItemChanges, OwnerAndPublicationChangesRaiseTheSchemaStatusChangesDoNot) {
    seed([](WorkItem& w) { w.schemaVersion = 1; w.ownerKind = WorkItemOwnerKind::unassigned; });
    EXPECT_EQ(status(Status::inProgress)->schemaVersion, 1);
    const auto owned = apply([&](auto& s, const QUuid& id) {
        return s.updateWorkItemOwnership(id, WorkItemOwnerKind::participant, QStringLiteral("Ben"), session.id, session.profileID, at(30));
    });
    EXPECT_EQ(owned->schemaVersion, 2);
    EXPECT_EQ(owned->ownerLabel, QStringLiteral("Ben"));
    // Seeding again puts the item back to schema version 1; otherwise the 2 left by the owner
    // change would hide what publication does.
    seed([](WorkItem& w) { w.schemaVersion = 1; w.ownerKind = WorkItemOwnerKind::unassigned; });
    const auto published = apply([&](auto& s, const QUuid& id) {
        return s.updateWorkItemPublication(id, at(40), session.id, session.profileID, at(40));
    });
    EXPECT_EQ(published->schemaVersion, 2);
    EXPECT_EQ(published->publishedAt, at(40));
}

TEST_F(WorkItemChanges, AnUnknownItemIsRefusedAndNothingIsWritten) {
    seed();
    const auto before = treeOf(root());
    // This call bypasses the helper, which passes the seeded item's id, because here the id must
    // be one the store does not know.
    EXPECT_EQ(test::caught<WorkItemStorageError>(
                  [&] { store().confirmWorkItem(uuid(12345), session.id, session.profileID, at(20)); }),
              WorkItemStorageError::invalidRelationship());
    EXPECT_EQ(treeOf(root()), before);
}
