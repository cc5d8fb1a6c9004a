/*
 * Checks the inbox's presentation rules as plain values, with no widget created. Index entries or
 * a projection go into the presenter functions, and the tests compare the returned views: texts,
 * symbols, badges, menu entries and paging numbers. The fixture supplies the English texts and a
 * UTC zone, while the current time is passed in with each call. The last test covers the rules of
 * the details editor, which turn a stored due value into an editor date and back.
 */
#include "InboxFixtures.h"

#include "OmbreloApp/Ui/Inbox/WorkInboxPresenter.h"
#include "OmbreloApp/Ui/Inbox/WorkItemDetailsEditor.h"

#include <gtest/gtest.h>

namespace ombrelo {
namespace {

struct InboxPresenterTest : ::testing::Test {
    test::EnglishInterface english;
    // Rows are presented in UTC, so the expected texts do not vary with the machine's own zone.
    const QTimeZone utc{QTimeZone::utc()};

    // The reminder and overdue sets hold work item ids worked out elsewhere. Left empty, they
    // describe an item with no local reminder that is not overdue, whatever its due date says.
    WorkItemRowView row(const WorkItemIndexEntry& entry, QSet<QUuid> reminders = {}, QSet<QUuid> overdue = {}) {
        return presentWorkItemRow(entry, test::kReviewNow, reminders, overdue, *english.manager, utc);
    }
    // Flattens one menu level into strings, so a single list comparison covers order, grouping and
    // enabled state: a separator becomes "-" and a disabled entry gets " (off)". Submenus are not
    // entered; a test passes their children in separately.
    static QStringList titles(const std::vector<WorkItemMenuEntry>& entries) {
        QStringList out;
        for (const auto& e : entries) {
            if (e.kind == WorkItemMenuEntry::Kind::separator) out << "-";
            else out << (e.isEnabled ? e.title : e.title + " (off)");
        }
        return out;
    }
};

TEST(WorkInboxPaging, PendingReviewsUseTheLimitFirstAndShowMoreGrowsByTwoHundred) {
    struct Case {
        qsizetype limit, pending, items;
        qsizetype pendingRows, itemRows, more;
    };
    // Pending reviews take their share of the limit first and items get the rest: with limit 350,
    // 250 reviews and 100 items, 250 + 100 rows fit and nothing is left. With limit 200 the same
    // input shows 200 reviews and no items, leaving 150. The first case leaves 250 rows, but the
    // offer is capped at 200.
    const std::vector<Case> cases{
        {200, 0, 450, 0, 200, 200}, {400, 0, 450, 0, 400, 50}, {450, 0, 450, 0, 450, 0},
        {200, 250, 100, 200, 0, 150}, {350, 250, 100, 250, 100, 0}, {200, 1, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // Names the failing case as limit/pending/items, since the expectations below are shared
        // by the whole table.
        SCOPED_TRACE(QStringLiteral("%1/%2/%3").arg(c.limit).arg(c.pending).arg(c.items).toStdString());
        const WorkInboxPaging paging = WorkInboxPaging::make(c.limit, c.pending, c.items);
        EXPECT_EQ(paging.pendingRows, c.pendingRows);
        EXPECT_EQ(paging.workItemRows, c.itemRows);
        EXPECT_EQ(paging.showMoreCount, c.more);
        EXPECT_EQ(paging.total, c.pending + c.items);
    }
    // The next limit grows by what the button offers, not by a full page: 200 + 150 = 350.
    EXPECT_EQ(WorkInboxPaging::make(200, 250, 100).nextLimit(200), 350);
}

TEST_F(InboxPresenterTest, EmptyStatesDependOnScopeThenOnSearchAndFilters) {
    EXPECT_EQ(workInboxEmptyTitle(WorkInboxScope::dueSoon, *english.manager), QStringLiteral("Nothing due soon"));
    EXPECT_EQ(workInboxEmptyDescription(WorkInboxScope::dueSoon, {}, {}, *english.manager),
              QStringLiteral("New confirmed actions will appear here automatically."));
    EXPECT_EQ(workInboxEmptyTitle(WorkInboxScope::recentlyPublished, *english.manager), QStringLiteral("Nothing published recently"));
    EXPECT_EQ(workInboxEmptyDescription(WorkInboxScope::recentlyPublished, {}, {}, *english.manager),
              QStringLiteral("This scope updates only after a copy, export, calendar, or email-draft action succeeds."));
    const QString narrowed = QStringLiteral("Try another scope or clear the search and optional filters.");
    // A query of three blanks gets the same text as a session filter with no query at all.
    EXPECT_EQ(workInboxEmptyDescription(WorkInboxScope::attention, QStringLiteral("   "), {}, *english.manager), narrowed);
    WorkInboxFilter session;
    session.sessionID = QUuid::createUuid();
    EXPECT_EQ(workInboxEmptyDescription(WorkInboxScope::myOpen, {}, session, *english.manager), narrowed);
}

TEST_F(InboxPresenterTest, TheHeaderCountsScopesNamesTheSessionAndLabelsTheFilterMenu) {
    WorkInboxProjection snapshot;
    // Just one scope gets a count, so the "Needs review  0" expected below shows that a scope
    // absent from the counts reads as zero.
    snapshot.counts[WorkInboxScope::attention] = 3;
    snapshot.filterOptions.purposes = {ConversationWorkSessionPurpose::interview, ConversationWorkSessionPurpose::sales};
    WorkInboxHeaderView view = presentWorkInboxHeader(WorkInboxScope::open, {}, snapshot, *english.manager);
    ASSERT_EQ(view.scopes.size(), 10u);
    EXPECT_EQ(view.scopes[0].title, QStringLiteral("Attention  3"));
    EXPECT_EQ(view.scopes[1].title, QStringLiteral("Needs review  0"));
    EXPECT_TRUE(view.scopes[3].isSelected);
    EXPECT_EQ(view.scopes[3].accessibleName, QStringLiteral("All open"));
    EXPECT_EQ(view.filterLabel, QStringLiteral("Filter"));
    EXPECT_FALSE(view.showsClearAllFilters);
    EXPECT_FALSE(view.sessionChip);
    EXPECT_EQ(view.status.choices.size(), 4u);
    EXPECT_EQ(view.status.choices[1].title, QStringLiteral("In Progress"));
    EXPECT_EQ(view.purpose.choices[0].title, QStringLiteral("Interview"));

    WorkInboxFilter filter;
    // The snapshot has no session title yet, so the chip falls back to a generic name. The session
    // alone already counts as one filter in the label.
    filter.sessionID = QUuid::createUuid();
    view = presentWorkInboxHeader(WorkInboxScope::attention, filter, snapshot, *english.manager);
    EXPECT_EQ(view.sessionChip, QStringLiteral("Session: Selected Session"));
    EXPECT_EQ(view.filterLabel, QStringLiteral("Filter 1"));
    EXPECT_TRUE(view.showsClearAllFilters);
    snapshot.filteredSessionTitle = QStringLiteral("Kick-off");
    // Each filter field that is set adds one to the label: session and profile give "Filter 2".
    filter.profileID = QUuid::createUuid();
    view = presentWorkInboxHeader(WorkInboxScope::attention, filter, snapshot, *english.manager);
    EXPECT_EQ(view.sessionChip, QStringLiteral("Session: Kick-off"));
    EXPECT_EQ(view.filterLabel, QStringLiteral("Filter 2"));
    // Before the first derivation every scope counts 0.
    EXPECT_EQ(presentWorkInboxHeader(WorkInboxScope::attention, {}, WorkInboxProjection::empty(), *english.manager).scopes[0].title,
              QStringLiteral("Attention  0"));
}

TEST_F(InboxPresenterTest, AWorkItemsStatusControlAndMenuFollowItsReviewStateAndStatus) {
    // The status is open here, yet the review state decides the control: it asks for confirmation
    // instead of offering to mark the item done.
    WorkItemIndexEntry needsReview = test::inboxItem("Call Ana", WorkItemStatus::open, WorkItemReviewState::needsReview);
    WorkItemRowView view = row(needsReview);
    EXPECT_EQ(view.statusSymbol, QStringLiteral("question-circle"));
    EXPECT_EQ(view.statusAccessibleName, QStringLiteral("Confirm Work Item"));
    EXPECT_EQ(view.statusAction, WorkItemRowView::StatusAction::confirm);
    EXPECT_EQ(view.badges.front().first, QStringLiteral("Needs review"));
    // Until the item is confirmed, follow-up, editing and ownership stay visible but disabled,
    // while confirming and dismissing work. Snooze and reminder entries are left out altogether.
    EXPECT_EQ(titles(view.menu), (QStringList{QString::fromUtf8("New follow-up Session\u2026 (off)"), "-",
                                             QString::fromUtf8("Edit title & due date\u2026 (off)"), "Confirm reopened item", "Dismiss", "-",
                                             "Assign to me (off)", "Clear ownership (off)"}));

    WorkItemIndexEntry done = test::inboxItem("Send deck", WorkItemStatus::done);
    view = row(done);
    EXPECT_EQ(view.statusSymbol, QStringLiteral("emblem-default"));
    EXPECT_EQ(view.statusTint, ReviewTint::green);
    EXPECT_TRUE(view.isStruckThrough);
    EXPECT_EQ(view.statusAccessibleName, QStringLiteral("Reopen item"));
    EXPECT_EQ(view.statusAction, WorkItemRowView::StatusAction::reopen);
    EXPECT_TRUE(titles(view.menu).contains("Reopen"));
    EXPECT_FALSE(titles(view.menu).contains("Snooze"));

    view = row(test::inboxItem("x", WorkItemStatus::dismissed));
    EXPECT_EQ(view.statusSymbol, QStringLiteral("close-circle-filled"));
    EXPECT_EQ(view.statusAccessibleName, QStringLiteral("Reopen dismissed item"));

    // With a dismissed review on an open item, the control and the progress entry follow the
    // status again, but ownership stays disabled and Snooze is absent.
    WorkItemIndexEntry reviewDismissed = test::inboxItem("x", WorkItemStatus::open, WorkItemReviewState::dismissed);
    view = row(reviewDismissed);
    EXPECT_EQ(view.statusSymbol, QStringLiteral("circle-outline"));
    EXPECT_EQ(view.statusAction, WorkItemRowView::StatusAction::markDone);
    EXPECT_TRUE(titles(view.menu).contains("Start progress"));
    EXPECT_TRUE(titles(view.menu).contains("Assign to me (off)"));
    EXPECT_FALSE(titles(view.menu).contains("Snooze"));

    WorkItemIndexEntry open = test::inboxItem("Book room");
    open.duePrecision = WorkItemDuePrecision::dateOnly;
    open.dueDate = QStringLiteral("2025-03-07");
    open.ownerLabel = QStringLiteral("Ana");
    open.snoozedUntil = test::kReviewNow.addDays(-1);
    // The row is overdue because its id is in the third argument; the presenter is handed that
    // verdict together with the due date.
    view = row(open, {}, {open.workItemID});
    EXPECT_EQ(view.dueText, QStringLiteral("2025-03-07"));
    EXPECT_TRUE(view.isOverdue);
    EXPECT_FALSE(view.snoozeText); // the snooze ran out
    // An owner label without a chosen owner is shown as a suggestion. The same label names the
    // "Waiting on Ana" entry in the menu.
    EXPECT_EQ(view.ownerText, QString::fromUtf8("Unassigned \u00B7 Suggested: Ana"));
    EXPECT_EQ(titles(view.menu), (QStringList{QString::fromUtf8("New follow-up Session\u2026"), "-", QString::fromUtf8("Edit title & due date\u2026"),
                                             "Start progress", "Mark done", "Dismiss", "Snooze", "-", "Assign to me", "Waiting on Ana",
                                             "Clear ownership", "-", "Remind me locally"}));
    const auto snooze = std::find_if(view.menu.begin(), view.menu.end(), [](const auto& e) { return e.title == "Snooze"; });
    // "Clear snooze" is listed although the stored snooze ended a day before the current time.
    EXPECT_EQ(titles(snooze->children), (QStringList{"Until tomorrow", "For one week", "-", "Clear snooze"}));
    EXPECT_TRUE(titles(row(open, {open.workItemID}).menu).contains("Remove local reminder"));
    // The due date text is still set. Unspecified precision alone is enough to remove the reminder
    // entry.
    open.duePrecision = WorkItemDuePrecision::unspecified;
    EXPECT_FALSE(titles(row(open).menu).contains("Remind me locally"));

    open.snoozedUntil = test::kReviewNow.addDays(1);
    EXPECT_TRUE(row(open).snoozeText.has_value());
    // Both badges apply now, and their order is part of the check: progress first, then
    // publication.
    open.status = WorkItemStatus::inProgress;
    open.publishedAt = test::kReviewNow;
    view = row(open);
    EXPECT_EQ(view.badges.size(), 2u);
    EXPECT_EQ(view.badges[0].first, QStringLiteral("In progress"));
    EXPECT_EQ(view.badges[1].first, QStringLiteral("Published locally"));
    EXPECT_TRUE(titles(view.menu).contains("Move to open"));
}

TEST_F(InboxPresenterTest, OwnersCandidatesAndSnoozeTimesFollowTheirRules) {
    WorkItemIndexEntry entry = test::inboxItem("x");
    // A participant owner with no label gives an empty description and no candidate, not a
    // placeholder name.
    entry.ownerKind = WorkItemOwnerKind::participant;
    EXPECT_EQ(workItemOwnerDescription(entry, *english.manager), QString());
    EXPECT_FALSE(workItemParticipantOwnerCandidate(entry));
    // A blank owner label is passed over for the participant label, which is trimmed: " Bo "
    // becomes "Bo".
    entry.ownerLabel = QStringLiteral("   ");
    entry.participantLabel = QStringLiteral(" Bo ");
    EXPECT_EQ(workItemParticipantOwnerCandidate(entry), QStringLiteral("Bo"));
    entry.ownerKind = WorkItemOwnerKind::me;
    EXPECT_EQ(workItemOwnerDescription(entry, *english.manager), QStringLiteral("Mine"));

    // "Until tomorrow" keeps the clock time on the next calendar day, across a clock change too.
    const QTimeZone berlin("Europe/Berlin");
    // Berlin's clocks jump from 02:00 to 03:00 on 30 March 2025, so 23:30 to 23:30 spans 23 hours.
    // Adding 24 hours instead would land at 00:30 on 31 March, a day too far.
    const QDateTime lateNight(QDate(2025, 3, 29), QTime(23, 30), berlin);
    const QDateTime tomorrow = workItemSnoozeInstant(lateNight, 1, berlin);
    EXPECT_EQ(tomorrow.toTimeZone(berlin).date(), QDate(2025, 3, 30));
    EXPECT_EQ(tomorrow.toTimeZone(berlin).time(), QTime(23, 30));
    EXPECT_EQ(lateNight.secsTo(tomorrow), 23 * 3600);
    EXPECT_EQ(workItemSnoozeInstant(lateNight, 7, berlin).toTimeZone(berlin).date(), QDate(2025, 4, 5));

    // Zero unresolved items switches the count text to a different sentence instead of "0
    // unresolved".
    const PendingReviewRowView ready = presentPendingReviewRow(test::pendingReview("Kick-off", 0), *english.manager);
    EXPECT_EQ(ready.countText, QStringLiteral("Ready to finish"));
    EXPECT_FALSE(ready.participantLabel);
    EXPECT_EQ(presentPendingReviewRow(test::pendingReview("Kick-off", 3), *english.manager).countText, QStringLiteral("3 unresolved"));
}

TEST(WorkItemDetailsRules, DueValuesStayInTheItemsZone) {
    WorkItemIndexEntry item = test::inboxItem("Send deck");
    item.dueDate = QStringLiteral("2025-03-07");
    item.dueTimezone = QStringLiteral("Asia/Tokyo");
    item.duePrecision = WorkItemDuePrecision::dateOnly;
    const QTimeZone zone = WorkItemDetailsRules::editingZone(item);
    EXPECT_EQ(zone.id(), QByteArray("Asia/Tokyo"));
    // A date-only value opens at 09:00 in the item's own zone. Both checks convert to that zone
    // first, because 09:00 in Tokyo is 00:00 UTC and other zones may even be on another day.
    const QDateTime start = WorkItemDetailsRules::initialValue(item, zone, test::kReviewNow);
    EXPECT_EQ(start.toTimeZone(zone).date(), QDate(2025, 3, 7));
    EXPECT_EQ(start.toTimeZone(zone).time(), QTime(9, 0));
    // Saving in date-only mode drops the 09:00 again: the time stays empty, and the day and zone
    // come back as they were stored.
    const WorkItemDetailsEdit saved = WorkItemDetailsRules::persist(item.title, WorkItemDetailsRules::mode(item.duePrecision), start, zone);
    EXPECT_EQ(saved, (WorkItemDetailsEdit{item.title, {QStringLiteral("2025-03-07"), std::nullopt, QStringLiteral("Asia/Tokyo"),
                                                       WorkItemDuePrecision::dateOnly}}));

    // An id that names no time zone falls back to the system zone. The expected value comes from
    // the same system call, so the test holds on a machine in any zone.
    item.dueTimezone = QStringLiteral("../etc/passwd");
    EXPECT_EQ(WorkItemDetailsRules::editingZone(item), QTimeZone::systemTimeZone());
    struct Case {
        const char* text;
        std::optional<QDate> day;
    };
    // Three numbers between dashes make a date and leading zeros are optional. Two or four numbers
    // give no date, while a leading part that is not a number, as in "x-2025-03-07", is skipped.
    const std::vector<Case> cases{{"2025-3-7", QDate(2025, 3, 7)}, {"2025-03", std::nullopt}, {"2025-03-07-01", std::nullopt},
                                  {"x-2025-03-07", QDate(2025, 3, 7)}, {"", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto date = WorkItemDetailsRules::date(QString::fromUtf8(c.text), QTimeZone::utc());
        EXPECT_EQ(date.has_value(), c.day.has_value());
        // The check above does not stop the test, so both values must exist before they are
        // dereferenced.
        if (date && c.day) {
            EXPECT_EQ(date->date(), *c.day);
        }
    }
    // A stored date that cannot be read makes the editor start from the current time passed in.
    item.dueDate = QStringLiteral("2025-03");
    EXPECT_EQ(WorkItemDetailsRules::initialValue(item, QTimeZone::utc(), test::kReviewNow), test::kReviewNow);

    // Mode none discards the date it is given and stores an empty due value. The title keeps its
    // surrounding blanks, so persist does not trim.
    EXPECT_EQ(WorkItemDetailsRules::persist(QStringLiteral(" t "), WorkItemDueEditorMode::none, test::kReviewNow, QTimeZone::utc()),
              (WorkItemDetailsEdit{QStringLiteral(" t "), {}}));
    EXPECT_EQ(WorkItemDetailsRules::cappedTitle(QString(5000, u'a')).size(), 4000);
    // Saving needs at least one character that is not whitespace; blanks around a real one do not
    // matter.
    EXPECT_FALSE(WorkItemDetailsRules::canSave(QStringLiteral(" \n ")));
    EXPECT_TRUE(WorkItemDetailsRules::canSave(QStringLiteral(" a ")));
}

} // namespace
} // namespace ombrelo
