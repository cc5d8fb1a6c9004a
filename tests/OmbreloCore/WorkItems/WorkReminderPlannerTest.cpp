/*
 * Checks when a work item's reminder fires, which items are refused and how long titles are cut.
 * The helpers build index entries with a due day or a due instant, the planner turns an entry and
 * a given "now" into a plan, and the tests compare the plan's fire time as a UTC instant. The
 * current time comes in as an argument or from a manual clock, so results do not depend on when
 * the suite runs. Refusals arrive as thrown planning errors, which failure() turns into a value to
 * compare.
 */
#include "OmbreloCore/WorkItems/WorkReminderPlanner.h"
#include "Platform/Foundation/ManualClock.h"
#include "WorkItemFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::workitems;
using PlanningCase = WorkReminderPlanningErrorCase;

namespace {

QDateTime plannerUtc(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC(); }
QTimeZone zone(const char* id) { return QTimeZone(QByteArray(id)); }

WorkItemIndexEntry plannerRow(WorkItem w) { return WorkItemIndexEntry(w, sessionRecord()); }
WorkItemIndexEntry onDay(const char* day, std::optional<QString> tz = std::nullopt) {
    return plannerRow(dueOn(item(1), QString::fromLatin1(day), tz));
}
WorkItemIndexEntry atInstant(const QDateTime& due) { return plannerRow(dueAt(item(1), due)); }

// Gives the kind of the planning error that body throws, or nullopt when it returns normally. An
// empty optional never equals a kind, so a call that is wrongly accepted fails its EXPECT_EQ.
// Exceptions of unrelated types pass through to the test.
std::optional<PlanningCase> failure(const std::function<void()>& body) {
    try {
        body();
    } catch (const WorkReminderPlanningError& e) {
        return e.kind();
    }
    return std::nullopt;
}

} // namespace

TEST(WorkReminderPlanner, DateOnlyItemsFireAtNineInTheirOwnZone) {
    const QTimeZone berlin = zone("Europe/Berlin");
    struct Row {
        const char* name;
        WorkItemIndexEntry item;
        const char* now;
        QTimeZone calendar;
        const char* fireAt;
    };
    // Nine in New York's summer time (UTC-4) is 13:00Z, nine in Berlin's winter time (UTC+1) is
    // 08:00Z. The last two rows pin the five-second minimum: at 08:59:58 nine is 2 s away, so now
    // + 5 s wins; at 08:59:50 it is 10 s away, so nine stands.
    const std::vector<Row> rows = {
        {"own zone wins", onDay("2026-03-14", QStringLiteral("America/New_York")), "2026-03-10T12:00:00Z", berlin, "2026-03-14T13:00:00Z"},
        {"unknown zone falls back to the calendar", onDay("2026-03-14", QStringLiteral("Mars/Olympus")), "2026-03-10T12:00:00Z", berlin,
         "2026-03-14T08:00:00Z"},
        {"lead time does not apply", onDay("2026-06-01"), "2026-05-01T00:00:00Z", berlin, "2026-06-01T07:00:00Z"},
        // Clocks go forward at 02:00 that morning; 09:00 is already summer time.
        {"spring forward day", onDay("2026-03-08", QStringLiteral("America/New_York")), "2026-03-01T00:00:00Z", berlin,
         "2026-03-08T13:00:00Z"},
        // Clocks go back at 02:00 that morning; 09:00 is winter time.
        {"fall back day", onDay("2026-11-01", QStringLiteral("America/New_York")), "2026-10-01T00:00:00Z", berlin, "2026-11-01T14:00:00Z"},
        // The day starts at 01:00 (midnight does not exist); 09:00 does.
        {"day without midnight", onDay("2026-09-06", QStringLiteral("America/Santiago")), "2026-09-01T00:00:00Z", berlin,
         "2026-09-06T12:00:00Z"},
        {"at 08:59:58 local fires now + 5 s", onDay("2026-06-01"), "2026-06-01T06:59:58Z", berlin, "2026-06-01T07:00:03Z"},
        {"at 08:59:50 local fires at nine", onDay("2026-06-01"), "2026-06-01T06:59:50Z", berlin, "2026-06-01T07:00:00Z"},
    };
    for (const auto& r : rows) {
        // A lead of 900 s is passed although these items have only a date: were it subtracted, the
        // 07:00Z expected for 2026-06-01 would become 06:45Z.
        const WorkReminderPlan p = WorkReminderPlanner::plan(r.item, plannerUtc(r.now), r.calendar, 900);
        EXPECT_EQ(p.fireAt, plannerUtc(r.fireAt)) << r.name << " got " << p.fireAt.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(p.workItemID, r.item.workItemID);
        EXPECT_EQ(p.sessionTitle, QStringLiteral("Weekly sync"));
    }
}

TEST(WorkReminderPlanner, NineOClockInAGapOrTwice) {
    // Made-up rules whose switches happen at 09:00 local: the gap skips to 10:00, the overlap repeats 09:00-10:00.
    const QTimeZone gap("XST-1XDT,M3.5.0/9,M10.5.0/10");
    ASSERT_TRUE(gap.isValid());
    EXPECT_EQ(WorkReminderPlanner::morningOf(QDate(2026, 3, 29), gap), plannerUtc("2026-03-29T08:00:00Z")); // 10:00 summer time
    EXPECT_EQ(WorkReminderPlanner::morningOf(QDate(2026, 10, 25), gap), plannerUtc("2026-10-25T07:00:00Z")); // the first of two 09:00s
    EXPECT_EQ(WorkReminderPlanner::morningOf(QDate(2026, 7, 1), gap), plannerUtc("2026-07-01T07:00:00Z"));
}

TEST(WorkReminderPlanner, DateTimeItemsLeadTheirDueInstant) {
    const QDateTime now = plannerUtc("2026-05-01T10:00:00Z");
    const QTimeZone z = zone("UTC");
    EXPECT_EQ(WorkReminderPlanner::plan(atInstant(now.addSecs(3600)), now, z, 900).fireAt, now.addSecs(2700));
    // Ten minutes minus the 900 s lead lies 300 s in the past, so the time is raised to now + 5 s.
    // The case after it shows that this minimum holds even when it falls behind the due instant,
    // here 2 s ahead.
    EXPECT_EQ(WorkReminderPlanner::plan(atInstant(now.addSecs(600)), now, z, 900).fireAt, now.addSecs(5));
    EXPECT_EQ(WorkReminderPlanner::plan(atInstant(now.addSecs(2)), now, z, 900).fireAt, now.addSecs(5));
    // A negative lead counts as zero instead of moving the reminder past the due instant (3600 s,
    // not 3660 s); NaN is treated the same way.
    EXPECT_EQ(WorkReminderPlanner::plan(atInstant(now.addSecs(3600)), now, z, -60).fireAt, now.addSecs(3600));
    EXPECT_EQ(WorkReminderPlanner::plan(atInstant(now.addSecs(3600)), now, z, std::nan("")).fireAt, now.addSecs(3600));
    EXPECT_EQ(failure([&] { WorkReminderPlanner::plan(atInstant(now), now, z, 900); }), PlanningCase::dueDateIsNotInFuture);
}

TEST(WorkReminderPlanner, RefusesWhatCannotBePlanned) {
    const QDateTime now = plannerUtc("2026-06-01T08:30:00Z"); // 10:30 in Berlin
    const QTimeZone berlin = zone("Europe/Berlin");
    // Nine in Berlin was 07:00Z, 90 minutes ago. A due day whose morning has passed is refused,
    // not moved to now + 5 s.
    EXPECT_EQ(failure([&] { WorkReminderPlanner::plan(onDay("2026-06-01"), now, berlin); }), PlanningCase::dueDateIsNotInFuture);
    for (const char* bad : {"2026-02-30", "2026-2-3", ""}) {
        WorkItemIndexEntry e = onDay("2026-06-10");
        // Only the date text is replaced. A day that does not exist or lacks zero padding counts
        // as no due date at all, not as one in the past.
        e.dueDate = QString::fromLatin1(bad);
        EXPECT_EQ(failure([&] { WorkReminderPlanner::plan(e, now, berlin); }), PlanningCase::missingDueDate) << bad;
    }
    // The entry carries a due instant and a well-formed date, both in the future; the unspecified
    // precision alone makes it count as having no due date.
    WorkItemIndexEntry unspecified = atInstant(now.addDays(2));
    unspecified.duePrecision = WorkItemDuePrecision::unspecified;
    unspecified.dueDate = QStringLiteral("2026-06-10");
    EXPECT_EQ(failure([&] { WorkReminderPlanner::plan(unspecified, now, berlin); }), PlanningCase::missingDueDate);
    EXPECT_EQ(WorkReminderPlanningError(PlanningCase::missingDueDate).message(), QStringLiteral("Confirm a due date before creating a reminder."));
    EXPECT_EQ(WorkReminderPlanningError(PlanningCase::dueDateIsNotInFuture).message(),
              QStringLiteral("Choose a due date in the future before creating a reminder."));
}

TEST(WorkReminderPlanner, SnoozeMovesTheReminderToItsEnd) {
    const QDateTime now = plannerUtc("2026-05-01T10:00:00Z");
    const QTimeZone z = zone("UTC");
    const auto dueTomorrowTen = atInstant(plannerUtc("2026-05-02T10:00:00Z"));
    // The later of the snooze end and the usual time wins. The usual time is 09:45, so an end at
    // 12:00 moves the reminder, even past the due instant, while an end at 08:00 leaves it at
    // 09:45.
    EXPECT_EQ(WorkReminderPlanner::planAfterSnooze(dueTomorrowTen, plannerUtc("2026-05-02T12:00:00Z"), now, z).fireAt, plannerUtc("2026-05-02T12:00:00Z"));
    EXPECT_EQ(WorkReminderPlanner::planAfterSnooze(dueTomorrowTen, plannerUtc("2026-05-02T08:00:00Z"), now, z).fireAt, plannerUtc("2026-05-02T09:45:00Z"));
    const auto noDue = plannerRow(item(1));
    EXPECT_EQ(WorkReminderPlanner::planAfterSnooze(noDue, plannerUtc("2026-05-02T12:00:00Z"), now, z).fireAt, plannerUtc("2026-05-02T12:00:00Z"));

    WorkItem done = item(1);
    done.status = WorkItemStatus::done;
    // A finished item is refused even though its snooze would end tomorrow.
    EXPECT_EQ(failure([&] { WorkReminderPlanner::planAfterSnooze(plannerRow(done), now.addDays(1), now, z); }), PlanningCase::dueDateIsNotInFuture);
    EXPECT_EQ(failure([&] { WorkReminderPlanner::planAfterSnooze(noDue, now, now, z); }), PlanningCase::dueDateIsNotInFuture);
}

TEST(WorkReminderPlanner, TakesTheClockAndCutsTitles) {
    ManualClock clock(plannerUtc("2026-05-01T10:00:00Z"));
    WorkItem w = dueAt(item(1), plannerUtc("2026-05-01T11:00:00Z"));
    w.title = QString(201, u'a');
    const auto p = WorkReminderPlanner::plan(plannerRow(w), clock);
    EXPECT_EQ(p.fireAt, plannerUtc("2026-05-01T10:45:00Z"));
    EXPECT_EQ(p.title, QString(200, u'a'));
    clock.advance(std::chrono::hours(2));
    EXPECT_EQ(failure([&] { WorkReminderPlanner::plan(plannerRow(w), clock); }), PlanningCase::dueDateIsNotInFuture);

    QString flags;
    // Each flag is one visible character made of two code points, or four UTF-16 units. The limit
    // of 200 counts visible characters, so 800 units remain; a limit in units would keep just 50
    // flags.
    for (int i = 0; i < 250; ++i) flags += QStringLiteral("\U0001F1E9\U0001F1EA");
    const WorkReminderPlan cut(uuid(1), uuid(2), flags, QStringLiteral("s"), clock.now());
    EXPECT_EQ(cut.title.size(), 200 * 4);
}
