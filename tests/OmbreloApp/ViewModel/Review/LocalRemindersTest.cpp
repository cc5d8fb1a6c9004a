// Local reminders from the view model: one from an inbox row, the offer after a finished review,
// and the way back from an opened reminder to its work item.
#include "ReviewHarness.h"

#include <gtest/gtest.h>

namespace ombrelo {
namespace outcomes = test::outcomes;

namespace {

// Shared by the tests that act on a launched review harness, whose notification centre records
// calls and pending requests in place of showing anything.
class LocalReminders : public ::testing::Test {
protected:
    void SetUp() override { h.launch(); }
    ViewModelState& s() { return h.state(); }
    // A row due at the given instant (date and time).
    WorkItemIndexEntry dueRow(int n, const QDateTime& dueAt) {
        // The precision says which due field counts, so the three are set together: an exact time
        // in dueAt and no calendar date in dueDate. The number n becomes the work item's id, which
        // lets tests name rows by number.
        return h.row(outcomes::uuid(n), [&](WorkItemIndexEntry& r) {
            r.duePrecision = WorkItemDuePrecision::dateTime;
            r.dueDate = std::nullopt;
            r.dueAt = dueAt;
        });
    }
    test::ReviewHarness h;
};

TEST_F(LocalReminders, AReminderFromAnInboxRowUsesTheRowAsTheIndexHoldsItNow) {
    // The caller's copy was due yesterday, while the index holds the same item as due in an hour.
    // Using the copy would fail with the message about a past due date, so success proves that the
    // index was consulted.
    const WorkItemIndexEntry stale = dueRow(1, h.now().addDays(-1));
    h.setIndex({dueRow(1, h.now().addSecs(3600))});
    test::run(h.ops().scheduleLocalReminder(stale));
    EXPECT_EQ(s().status.statusColor(), StatusColor::green);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Local reminder scheduled. Nothing was sent to a server."));
    EXPECT_TRUE(s().review.scheduledReminderWorkItemIDs().contains(outcomes::uuid(1)));
    ASSERT_EQ(h.center->pending.size(), 1u);
    // The reminder fires 15 minutes before the due time: 3600 - 900 = 2700 seconds from now.
    EXPECT_EQ(h.center->pending.front().fireAt, h.now().addSecs(2700));

    // Puts a marker text in the status, so that the next expectation can show that a row absent
    // from the index is passed over without any message.
    s().setStatus(StatusColor::secondary, QStringLiteral("before"));
    test::run(h.ops().scheduleLocalReminder(dueRow(2, h.now().addSecs(3600)))); // not in the index
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("before"));
}

// Each failure turns the status red, puts the reason after a common prefix and leaves the item
// unmarked, so the inbox does not show a reminder that does not exist.
TEST_F(LocalReminders, AReminderThatCannotBeScheduledSaysWhyAndLeavesNoMark) {
    struct Case {
        const char* name;
        WorkItemIndexEntry row;
        LocalNotificationAuthorizationStatus permission;
        QString reason;
    };
    // The cases differ in one obstacle each: the last has a usable due time and fails on the
    // permission alone, the others have permission and fail on the date.
    const Case cases[] = {
        {"due date passed", dueRow(1, h.now().addSecs(-60)), LocalNotificationAuthorizationStatus::authorized,
         QStringLiteral("Choose a due date in the future before creating a reminder.")},
        {"no due date", h.row(outcomes::uuid(1), [](auto& r) { r.duePrecision = WorkItemDuePrecision::unspecified; }),
         LocalNotificationAuthorizationStatus::authorized, QStringLiteral("Confirm a due date before creating a reminder.")},
        {"notifications disabled", dueRow(1, h.now().addSecs(3600)), LocalNotificationAuthorizationStatus::denied,
         QStringLiteral("Notifications are disabled for OmbriAI. Allow them in your desktop's notification settings to create local reminders.")},
    };
    for (const Case& c : cases) {
        // The harness is shared by all the cases, so permission and index are set again in each
        // round.
        h.center->status = c.permission;
        h.setIndex({c.row});
        test::run(h.ops().scheduleLocalReminder(c.row));
        EXPECT_EQ(s().status.statusColor(), StatusColor::red) << c.name;
        EXPECT_EQ(s().status.statusMessage(), QStringLiteral("The reminder could not be scheduled: ") + c.reason) << c.name;
        EXPECT_FALSE(s().review.scheduledReminderWorkItemIDs().contains(outcomes::uuid(1))) << c.name;
    }
}

// No notification service answers: the reminder is kept (and marked), and the status says notifications
// are unavailable instead of "scheduled".
TEST_F(LocalReminders, WithNoNotificationServiceTheReminderIsKeptAndTheStatusSaysNotificationsAreUnavailable) {
    const QString reason = QStringLiteral(
        "No notification service answers on this desktop, so reminders cannot be shown now. They are kept and shown once one runs.");
    // Unavailable is handled differently from denied: the request still reaches the centre and the
    // item is marked, and only the colour and the wording change.
    h.center->status = LocalNotificationAuthorizationStatus::unavailable;
    const WorkItemIndexEntry row = dueRow(1, h.now().addSecs(3600));
    h.setIndex({row});
    test::run(h.ops().scheduleLocalReminder(row));
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Local reminder kept, but notifications are unavailable: ") + reason);
    EXPECT_TRUE(s().review.scheduledReminderWorkItemIDs().contains(outcomes::uuid(1)));
    EXPECT_EQ(h.center->pending.size(), 1u);

    // Fills the offer directly, without finishing a review, to reach the wording for several
    // reminders.
    s().review.pendingLocalReminderOfferItems = {dueRow(2, h.now().addSecs(7200)), dueRow(3, h.now().addSecs(7200))};
    h.ops().schedulePendingLocalReminderOffer();
    // Taking the offer returns before the scheduling is done. The wait looks for the text
    // beginning with "2 local", which the earlier message, beginning with "Local", cannot match.
    ASSERT_TRUE(test::waitUntil([&] {
        test::runUntilIdle();
        return s().status.statusMessage().startsWith(QStringLiteral("2 local"));
    }));
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("2 local reminders kept, but notifications are unavailable: ") + reason);
    EXPECT_TRUE(s().review.scheduledReminderWorkItemIDs().contains(outcomes::uuid(3)));
}

// Cancelling reports success whether or not the item had a mark: item 1 has one and item 2 does
// not.
TEST_F(LocalReminders, RemovingAReminderAlwaysSaysSoAndDropsTheMark) {
    s().review.scheduledReminderWorkItemIDs = {outcomes::uuid(1)};
    test::run(h.ops().cancelLocalReminder(outcomes::uuid(1)));
    test::run(h.ops().cancelLocalReminder(outcomes::uuid(2)));
    EXPECT_TRUE(s().review.scheduledReminderWorkItemIDs().isEmpty());
    EXPECT_EQ(s().status.statusColor(), StatusColor::green);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Local reminder removed."));
    // Even for the unmarked item the centre is asked to remove a delivered notification, under an
    // identifier made of a fixed prefix and the item's id without braces.
    EXPECT_TRUE(h.center->calls.contains(QStringLiteral("removeDelivered:ombri.work-item.") + outcomes::uuid(2).toString(QUuid::WithoutBraces)));
}

// After a finished review the first 20 open accepted items with a future due value and no reminder
// are offered, in inbox order; taking the offer schedules what can still be planned.
class ReminderOffer : public LocalReminders {
protected:
    void SetUp() override {
        // The base set-up has to run first, because it launches the view model whose profiles are
        // changed below.
        LocalReminders::SetUp();
        std::vector<ConversationProfile> profiles = s().profiles.conversationProfiles();
        ProfileAutomationPreferences preferences = profiles.front().resolvedAutomationPreferences();
        // Offers depend on this policy of the profile; without automation preferences a finished
        // review makes none.
        preferences.reminderPolicy = WorkReminderPolicy::askWhenDue;
        profiles.front().automationPreferences = preferences;
        // The list was copied, changed and is now assigned back as a whole; changing the copy
        // alone would leave the state as it was.
        s().profiles.conversationProfiles = profiles;
    }

    // Finishes a review whose action candidates are the given rows' sources.
    void finishWithRows(std::vector<WorkItemIndexEntry> rows) {
        h.showOutcome(OutcomeReviewStatus::inProgress, true);
        WorkOutcomeBundle outcome = *s().outcome.currentWorkOutcome();
        OutcomeReviewRecord review = *s().review.currentOutcomeReview();
        // The outcome's first action serves as the pattern for all the new candidates, so the
        // shown outcome must have at least one.
        const WorkOutcomeActionCandidate model = outcome.actionItems.front();
        outcome.actionItems.clear();
        // The original action is dropped from the outcome, so its review entry has to go too, or
        // the review would hold an entry for an item that no longer exists.
        std::erase_if(review.itemReviews, [&](const OutcomeItemReview& item) { return item.itemID == model.id; });
        for (WorkItemIndexEntry& row : rows) {
            WorkOutcomeActionCandidate candidate = model;
            candidate.id = QUuid::createUuid();
            outcome.actionItems.push_back(candidate);
            OutcomeItemReview accepted = OutcomeItemReview(candidate.id, OutcomeItemReviewResolution::confirmed, std::nullopt, std::nullopt,
                                                           std::nullopt, {}, h.now());
            review.itemReviews.push_back(accepted);
            // These two ids tie the row to its candidate. They are set after the candidate has its
            // new id, as the pattern's id would point to the removed action.
            row.sourceOutcomeID = outcome.id;
            row.sourceCandidateID = candidate.id;
        }
        s().outcome.currentWorkOutcome = outcome;
        s().review.currentOutcomeReview = review;
        // The current review and the list of reviews have to agree, so both get the same edited
        // record.
        s().review.conversationOutcomeReviews = {review};
        // The rows go into the store and not into the state, so they come into play through what
        // the view model reads from the store.
        h.store->workItemIndex = rows;
        test::run(h.ops().finishOutcomeReview());
    }

    // Gives the ids in the order of the offer, which lets a test check the order and the cut-off
    // as well as the content.
    std::vector<QUuid> offered() {
        std::vector<QUuid> ids;
        for (const WorkItemIndexEntry& row : s().review.pendingLocalReminderOfferItems()) ids.push_back(row.workItemID);
        return ids;
    }
};

TEST_F(ReminderOffer, TheFirstTwentyOpenAcceptedItemsWithAFutureDueValueAreOffered) {
    std::vector<WorkItemIndexEntry> rows;
    // Of 25 rows the first three drop out below: one is past, one is done and one already has a
    // reminder. That leaves 4 to 25, which is 22 rows, and the limit of twenty ends the offer at
    // 23.
    for (int n = 1; n <= 25; ++n) rows.push_back(dueRow(n, h.now().addDays(n)));
    rows[0].dueAt = h.now().addSecs(-60);                    // past
    rows[1].status = WorkItemStatus::done;                   // not open
    // Put straight into the centre, without the view model knowing. The mark expected on item 3
    // below therefore comes from asking the centre.
    h.center->pending.push_back(LocalWorkReminderScheduler::request(
        WorkReminderPlan(rows[2].workItemID, rows[2].sessionID, QStringLiteral("x"), QString(), h.now().addDays(1)), QStringLiteral("t")));
    finishWithRows(rows);

    const std::vector<QUuid> ids = offered();
    ASSERT_EQ(ids.size(), 20u);
    EXPECT_EQ(ids.front(), outcomes::uuid(4));
    EXPECT_EQ(ids.back(), outcomes::uuid(23));
    EXPECT_TRUE(s().review.scheduledReminderWorkItemIDs().contains(outcomes::uuid(3)));
    // With an offer waiting, the plain closing message is held back.
    EXPECT_NE(s().status.statusMessage(), QStringLiteral("Review finished. Confirmed actions are in Work Inbox."));
}

TEST_F(ReminderOffer, AProfileWithRemindersOffMakesNoOffer) {
    std::vector<ConversationProfile> profiles = s().profiles.conversationProfiles();
    // Undoes the policy from the set-up, so the same review now ends with the plain closing
    // message.
    profiles.front().automationPreferences = std::nullopt;
    s().profiles.conversationProfiles = profiles;
    finishWithRows({dueRow(1, h.now().addDays(1))});
    EXPECT_TRUE(offered().empty());
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Review finished. Confirmed actions are in Work Inbox."));
}

TEST_F(ReminderOffer, TakingTheOfferSchedulesWhatCanStillBePlannedAndDecliningSaysWhereToFindIt) {
    struct Case {
        int rows;
        qint64 pastAfterSeconds; // the due times pass while the dialog is open
        StatusColor color;
        QString text;
    };
    // The first two cases check the plural and the singular wording. In the last the items are due
    // after 3600 seconds but the clock moves on by 7200, so nothing can be planned any more.
    const Case cases[] = {
        {3, 0, StatusColor::green, QStringLiteral("3 local reminders scheduled. Nothing was sent to a server.")},
        {1, 0, StatusColor::green, QStringLiteral("1 local reminder scheduled. Nothing was sent to a server.")},
        {2, 7200, StatusColor::secondary, QStringLiteral("No future due dates are available for reminders.")},
    };
    for (const Case& c : cases) {
        std::vector<WorkItemIndexEntry> rows;
        for (int n = 1; n <= c.rows; ++n) rows.push_back(dueRow(n, h.now().addSecs(3600)));
        // The rounds use the same item ids, and an item with a pending reminder is not offered.
        // Without this, the second round would offer nothing.
        h.center->pending.clear();
        finishWithRows(rows);
        ASSERT_EQ(offered().size(), static_cast<std::size_t>(c.rows));
        // The time passes after the offer was made and before it is taken, so the due times have
        // to be checked again when scheduling.
        h.base.clock->advance(std::chrono::seconds(c.pastAfterSeconds));
        h.ops().schedulePendingLocalReminderOffer();
        // The offer is emptied within the call, before the scheduling has run, so it cannot be
        // taken twice.
        EXPECT_TRUE(offered().empty());
        h.runUntilIdle();
        EXPECT_EQ(s().status.statusColor(), c.color) << c.rows;
        EXPECT_EQ(s().status.statusMessage(), c.text);
        h.ops().dismissLocalReminderOffer(); // the dialog closing after the answer changes nothing
        EXPECT_EQ(s().status.statusMessage(), c.text);
    }

    h.center->pending.clear();
    finishWithRows({dueRow(1, h.now().addSecs(3600))});
    // Here the offer is still open, so dismissing it counts as declining and says where reminders
    // can be added later.
    h.ops().dismissLocalReminderOffer();
    EXPECT_EQ(s().status.statusColor(), StatusColor::green);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Review finished. You can add reminders later in Work Inbox."));
}

TEST_F(LocalReminders, AnOpenedReminderFindsItsRowRefreshingTheInboxOnlyWhenItIsMissing) {
    const WorkItemIndexEntry row = dueRow(1, h.now().addSecs(3600));
    const LocalWorkReminderNavigation navigation{row.workItemID, row.sessionID};
    s().review.scheduledReminderWorkItemIDs = {row.workItemID};
    h.setIndex({row});
    // The row is in the state's index, so it is found without a load from the store.
    EXPECT_EQ(test::run(h.ops().workItemForLocalReminder(navigation)), row);
    EXPECT_FALSE(h.store->calls.contains(QStringLiteral("loadWorkItemIndex")));
    EXPECT_TRUE(s().review.scheduledReminderWorkItemIDs().isEmpty()); // it fired, so it is no longer pending

    // Empties only the state's index; the store still has the row, so one load brings it back. The
    // count of 1 covers the whole test and so confirms that the first search made no load.
    s().review.workItemIndex = {};
    EXPECT_EQ(test::run(h.ops().workItemForLocalReminder(navigation)), row);
    EXPECT_EQ(h.store->calls.count(QStringLiteral("loadWorkItemIndex")), 1);

    s().review.workItemIndex = {};
    // Makes the next load fail once. The search then yields nothing, and the store's own message
    // follows the explanation in the status.
    h.store->failuresOnce[QStringLiteral("loadWorkItemIndex")] = QStringLiteral("The index is busy.");
    EXPECT_FALSE(test::run(h.ops().workItemForLocalReminder(navigation)));
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("The reminder opened, but Work Inbox could not refresh yet: The index is busy."));
}

TEST_F(LocalReminders, TheSourceOfAWorkItemInAnotherSessionOpensThatSessionFirst) {
    const WorkItem item = h.confirmedActionItem(outcomes::uuid(1));
    // The item is known to the store under its session while that session is not open, so its
    // evidence can only be reached by opening the session.
    h.store->itemsBySession[item.sessionID] = {item};
    const WorkItemIndexEntry row = h.row(item.id);
    EXPECT_EQ(test::run(h.ops().openWorkItemSource(row)), item.evidenceReferences.front().transcriptEntryID);
    EXPECT_EQ(h.openedSessions, QList<QUuid>{item.sessionID});

    WorkItem withoutEvidence = item;
    withoutEvidence.evidenceReferences.clear();
    // The store's item still has its evidence and only the state's copy has none. The empty result
    // therefore shows that the items of the open session are taken from the state.
    s().review.conversationWorkItems = {withoutEvidence};
    EXPECT_FALSE(test::run(h.ops().openWorkItemSource(row)));
    EXPECT_EQ(h.openedSessions.size(), 1); // already selected: not opened again
}

// A program started by a reminder's click is still loading its library and its audio devices when it
// handles the reminder (for seconds on a busy machine). The item's session must open with its
// evidence once the start-up lets go of the workspace: not be refused while the device load holds
// it, nor be opened and then cleared again by the end of the library's load.
TEST(LocalRemindersAtStartUp, TheItemsSessionOpensWithItsEvidenceOnceTheStartUpLetsGoOfTheWorkspace) {
    // Each case blocks the start-up in its own way with hold and lets it continue with release;
    // the steps in between are the same for both.
    struct Case {
        const char* name;
        std::function<void(test::ReviewHarness&)> hold;
        std::function<void(test::ReviewHarness&)> release;
    };
    const Case cases[] = {
        {"the first audio device load", [](test::ReviewHarness& h) { h.state().routing.isBusy = true; },
         [](test::ReviewHarness& h) { h.state().routing.isBusy = false; }},
        {"the library's load",
         [](test::ReviewHarness& h) {
             // The hold is set before the load starts, so that the load stops at the index and
             // stays unfinished until the release.
             h.base.store->hold(QStringLiteral("loadIndex"));
             h.base.viewModel->sessionLibrary()->startConversationSessionArchiveLoad();
         },
         [](test::ReviewHarness& h) { h.base.store->release(QStringLiteral("loadIndex")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ReviewHarness h;
        h.launch(true);
        ViewModelState& s = h.state();
        const WorkItem item = h.confirmedActionItem(outcomes::uuid(1));
        const ConversationSessionRecord record = test::ReviewHarness::sessionRecord();
        // The snapshot below is stored under the record's id, so the item has to belong to that
        // session for the opening to find it.
        ASSERT_EQ(item.sessionID, record.id);
        h.base.store->sessions.insert_or_assign(record.id, ConversationWorkSessionSnapshot(record, outcomes::transcript(), {}, {}, {item}, {}));
        h.store->workItemIndex = {h.row(item.id)};
        // Nothing may be open beforehand, otherwise the check at the end could pass without the
        // reminder opening anything.
        ASSERT_FALSE(s.library.selectedConversationSession());

        // The window's reminder task: the row, then its source.
        c.hold(h);
        bool handled = false;
        std::optional<QUuid> evidence;
        // Finding the row and opening its source are separate tasks awaited in turn, as the second
        // needs the row from the first. The handled flag is set even if no row is found, so the
        // wait below ends and the later checks report what is missing.
        startTask([&](CancellationToken) -> QCoro::Task<> {
            QCoro::Task<std::optional<WorkItemIndexEntry>> finding = h.ops().workItemForLocalReminder({item.id, record.id});
            const std::optional<WorkItemIndexEntry> row = co_await std::move(finding);
            if (row) {
                QCoro::Task<std::optional<QUuid>> opening = h.ops().openWorkItemSource(*row);
                evidence = co_await std::move(opening);
            }
            handled = true;
        });
        // Lets the task run into the blocked start-up before the release; releasing first would
        // test an ordinary opening.
        h.runUntilIdle();
        c.release(h);
        ASSERT_TRUE(test::waitUntil([&] { return handled; })) << "the reminder's work item was not handled";
        // Lets the rest of the start-up finish after the reminder was handled, since the end of
        // the library's load is what could clear the session again.
        h.runUntilIdle();
        ASSERT_TRUE(s.library.selectedConversationSession()) << "the item's session is not open";
        EXPECT_EQ(s.library.selectedConversationSession()->id, record.id);
        EXPECT_EQ(evidence, item.evidenceReferences.front().transcriptEntryID);
        const std::vector<ConversationTranscriptEntry> shown = s.transcript.conversationTranscript();
        // The evidence is tested before it is dereferenced, so a missing id fails the expectation
        // without reading an empty value.
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const auto& line) { return evidence && line.id() == *evidence; }))
            << "the evidence is not in the open transcript";
    }
}

TEST_F(LocalReminders, ConsumingANavigationLeavesANewerOneInPlace) {
    const LocalWorkReminderNavigation first{outcomes::uuid(1), outcomes::uuid(2)};
    // Both navigations name the same session and differ only in the work item, so consuming has to
    // compare the item too.
    const LocalWorkReminderNavigation second{outcomes::uuid(3), outcomes::uuid(2)};
    h.base.viewModel->lifecycle().receiveLocalReminderNavigation(second);
    // A handler that finishes late with the first navigation must not discard the second, which
    // arrived in the meantime; only consuming the pending one clears it.
    h.ops().consumeLocalReminderNavigation(first);
    EXPECT_EQ(s().review.pendingLocalReminderNavigation(), second);
    h.ops().consumeLocalReminderNavigation(second);
    EXPECT_FALSE(s().review.pendingLocalReminderNavigation());
}

} // namespace

namespace {

// Deleting a saved session takes its work items' reminders with it.
TEST(LocalRemindersOfADeletedSession, DeletingASessionRemovesTheRemindersOfItsWorkItems) {
    test::ReviewHarness h;
    h.launch(true);
    ViewModelState& s = h.state();
    const ConversationSessionRecord record = test::ReviewHarness::sessionRecord();
    const WorkItemIndexEntry row = h.row(outcomes::uuid(1));
    h.setIndex({row});
    s.review.scheduledReminderWorkItemIDs = {row.workItemID};
    // The snapshot carries no work items, so the item whose reminder has to go is known from the
    // index set above.
    h.base.store->sessions.emplace(record.id, ConversationWorkSessionSnapshot(record, {}, {}, {}, {}, {}));

    h.base.viewModel->sessionLibrary()->deleteConversationSession(record.indexEntry(false, 1));
    // The deletion goes on after the call returns, and the busy flag falls when it is done.
    ASSERT_TRUE(test::waitUntil([&] { return !s.routing.isBusy(); }));
    EXPECT_EQ(s.status.statusMessage(), QStringLiteral("Session deleted."));
    const QString identifier = LocalWorkReminderScheduler::identifier(row.workItemID);
    // A reminder may still be waiting or may already be on screen, so both forms are removed under
    // the same identifier, and the mark goes with them.
    EXPECT_TRUE(h.center->calls.contains(QStringLiteral("removePending:") + identifier));
    EXPECT_TRUE(h.center->calls.contains(QStringLiteral("removeDelivered:") + identifier));
    EXPECT_TRUE(s.review.scheduledReminderWorkItemIDs().isEmpty());
}

} // namespace

} // namespace ombrelo
