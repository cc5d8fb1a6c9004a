/*
 * Works out when a reminder fires from an item's due value, the current time and a time zone, and
 * throws when there is no due time in the future. Date-only items go through morningOf, which
 * looks for nine o'clock across offset changes, while date-time items are moved back by the lead
 * time. Both results are then raised to a minimum delay from now. planAfterSnooze builds on plan
 * and falls back to the snooze end when plan throws.
 */
#include "OmbreloCore/WorkItems/WorkReminderPlanner.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Foundation/TimeZones.h"

#include <cmath>
#include <set>

namespace ombrelo {

namespace {

using Case = WorkReminderPlanningErrorCase;

constexpr qint64 kMinimumDelaySeconds = 5;
constexpr qint64 kNineOClockSeconds = 9 * 3600;

QString describe(Case kase) {
    return kase == Case::missingDueDate ? QStringLiteral("Confirm a due date before creating a reminder.")
                                        : QStringLiteral("Choose a due date in the future before creating a reminder.");
}

// The start of a "yyyy-MM-dd" day in the zone.
std::optional<QDateTime> dayStart(const QString& text, const QTimeZone& zone) {
    if (!LocalCalendarDate::isValid(text)) return std::nullopt;
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    const QDateTime start = day.startOfDay(zone);
    if (!start.isValid()) return std::nullopt;
    return start;
}

// The floor can pass the due time itself: an item due in 2 seconds fires in 5.
QDateTime notBeforeMinimumDelay(const QDateTime& candidate, const QDateTime& now) {
    const QDateTime earliest = now.addSecs(kMinimumDelaySeconds);
    return earliest >= candidate ? earliest : candidate;
}

WorkReminderPlan planFor(const WorkItemIndexEntry& item, const QDateTime& fireAt) {
    return WorkReminderPlan(item.workItemID, item.sessionID, item.title, item.sessionTitle, fireAt);
}

} // namespace

WorkReminderPlan::WorkReminderPlan(QUuid workItemID_, QUuid sessionID_, const QString& title_, const QString& sessionTitle_, QDateTime fireAt_)
    : workItemID(workItemID_), sessionID(sessionID_), title(Text::graphemePrefix(title_, maximumTitleCharacterCount)),
      sessionTitle(Text::graphemePrefix(sessionTitle_, maximumTitleCharacterCount)), fireAt(std::move(fireAt_)) {}

WorkReminderPlanningError::WorkReminderPlanningError(WorkReminderPlanningErrorCase kase)
    : TypedAppError(kase, QStringLiteral("OmbreloCore.WorkReminderPlanningError"), static_cast<int>(kase), describe(kase)) {}

namespace WorkReminderPlanner {

QDateTime morningOf(const QDate& day, const QTimeZone& zone) {
    const QDateTime start = day.startOfDay(zone);
    if (!start.isValid()) return {};
    // The wall reading 09:00 as if it were UTC; every offset in force around the day is tried.
    const qint64 wall = QDateTime(day, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() + kNineOClockSeconds;
    const QDateTime from = start.addSecs(-86400);
    const QDateTime to = start.addSecs(2 * 86400);
    // Seeding with the offsets at the day's start and nine hours later gives candidates even when
    // the zone has no transition in the window.
    std::set<int> offsets{zone.offsetFromUtc(start), zone.offsetFromUtc(start.addSecs(kNineOClockSeconds))};
    for (const auto& t : zone.transitions(from, to)) offsets.insert(t.offsetFromUtc);
    std::optional<qint64> earliest;
    for (int offset : offsets) {
        const qint64 utc = wall - offset;
        // An offset counts only if it is in force at the instant it produces. With offset 7200,
        // 09:00 becomes 07:00 UTC, which is kept only if the zone is two hours ahead at that
        // instant.
        if (zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, Qt::UTC)) != offset) continue;
        if (!earliest || utc < *earliest) earliest = utc;
    }
    if (earliest) return QDateTime::fromSecsSinceEpoch(*earliest, Qt::UTC);
    // 09:00 falls in a gap: the first instant whose reading is past it is the transition that skips it.
    for (const auto& t : zone.transitions(start, to)) {
        const qint64 at = t.atUtc.toSecsSinceEpoch();
        const qint64 readingAfter = at + t.offsetFromUtc;
        // One second before the transition the old offset still holds. If the zone goes from +1 h
        // to +2 h at 07:30 UTC, the reading jumps from 08:29:59 to 09:30, so 09:00 is skipped and
        // 07:30 UTC is returned.
        const qint64 readingBefore = at - 1 + zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(at - 1, Qt::UTC));
        if (readingBefore < wall && readingAfter >= wall) return t.atUtc.toUTC();
    }
    return start.toUTC();
}

WorkReminderPlan plan(const WorkItemIndexEntry& item, const QDateTime& now, const QTimeZone& calendarZone, double leadTime) {
    QTimeZone zone = calendarZone;
    // A zone name that cannot be resolved leaves the caller's zone in place.
    if (item.dueTimezone)
        if (auto own = TimeZones::zone(*item.dueTimezone)) zone = *own;
    QDateTime due;
    QDateTime candidate;
    switch (item.duePrecision) {
    case WorkItemDuePrecision::unspecified: throw WorkReminderPlanningError(Case::missingDueDate);
    case WorkItemDuePrecision::dateOnly: {
        if (!item.dueDate) throw WorkReminderPlanningError(Case::missingDueDate);
        const auto start = dayStart(*item.dueDate, zone);
        if (!start) throw WorkReminderPlanningError(Case::missingDueDate);
        due = morningOf(start->date(), zone);
        if (!due.isValid()) due = *start;
        candidate = due;
        break;
    }
    case WorkItemDuePrecision::dateTime: {
        if (!item.dueAt) throw WorkReminderPlanningError(Case::missingDueDate);
        due = *item.dueAt;
        // NaN and negative lead times count as zero. The value is in seconds, so 900 moves the
        // candidate back by 900000 ms.
        const double lead = std::isnan(leadTime) || leadTime < 0 ? 0 : leadTime;
        candidate = due.addMSecs(-static_cast<qint64>(std::llround(lead * 1000)));
        break;
    }
    }
    // Tests the due time, not the reminder time: an item due in 10 minutes with a 15-minute lead
    // passes and fires 5 seconds from now.
    if (!(due > now)) throw WorkReminderPlanningError(Case::dueDateIsNotInFuture);
    return planFor(item, notBeforeMinimumDelay(candidate, now));
}

WorkReminderPlan planAfterSnooze(const WorkItemIndexEntry& item, const QDateTime& snoozedUntil, const QDateTime& now, const QTimeZone& zone,
                                 double leadTime) {
    if (!item.isOpen() || !(snoozedUntil > now)) throw WorkReminderPlanningError(Case::dueDateIsNotInFuture);
    QDateTime candidate = snoozedUntil;
    // A planning error is swallowed on purpose: an open item that has no due date, or whose due
    // date has passed, still gets its reminder at the snooze end.
    try {
        candidate = plan(item, now, zone, leadTime).fireAt;
    } catch (const WorkReminderPlanningError&) {
    }
    if (candidate < snoozedUntil) candidate = snoozedUntil;
    return planFor(item, notBeforeMinimumDelay(candidate, now));
}

WorkReminderPlan plan(const WorkItemIndexEntry& item, const Clock& clock, double leadTime) {
    return plan(item, clock.now(), TimeZones::system(), leadTime);
}

WorkReminderPlan planAfterSnooze(const WorkItemIndexEntry& item, const QDateTime& snoozedUntil, const Clock& clock, double leadTime) {
    return planAfterSnooze(item, snoozedUntil, clock.now(), TimeZones::system(), leadTime);
}

} // namespace WorkReminderPlanner

} // namespace ombrelo
