#pragma once

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Clock.h"
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <optional>

namespace ombrelo {

// One local reminder: the item, its session, both titles (at most 200 characters each) and the fire time.
struct WorkReminderPlan {
    static constexpr qsizetype maximumTitleCharacterCount = 200;

    WorkReminderPlan() = default;
    // Keeps the first 200 user-perceived characters of both titles; nothing is trimmed.
    WorkReminderPlan(QUuid workItemID, QUuid sessionID, const QString& title, const QString& sessionTitle, QDateTime fireAt);

    QUuid workItemID;
    QUuid sessionID;
    QString title;
    QString sessionTitle;
    QDateTime fireAt;

    friend bool operator==(const WorkReminderPlan&, const WorkReminderPlan&) = default;
};

enum class WorkReminderPlanningErrorCase { missingDueDate, dueDateIsNotInFuture };

class WorkReminderPlanningError : public TypedAppError<WorkReminderPlanningErrorCase> {
public:
    explicit WorkReminderPlanningError(WorkReminderPlanningErrorCase kase);
};

// When the reminder of an inbox row fires. The zone stands for the user's calendar at the call; a due
// value's own known zone takes its place. Pure: the time comes in as an argument or from the given clock.
namespace WorkReminderPlanner {

constexpr double defaultLeadTime = 900;

// Date-only items fire at 09:00 of their day (no lead time); date-time items lead time before the due
// instant. Never earlier than now + 5 s. Throws missingDueDate or dueDateIsNotInFuture.
WorkReminderPlan plan(const WorkItemIndexEntry& item, const QDateTime& now, const QTimeZone& zone, double leadTime = defaultLeadTime);
// An open item snoozed past now: its plan, moved to the snooze end when earlier (or the snooze end when
// it has no plan). Throws dueDateIsNotInFuture when the item is not open or the snooze has ended.
WorkReminderPlan planAfterSnooze(const WorkItemIndexEntry& item, const QDateTime& snoozedUntil, const QDateTime& now, const QTimeZone& zone,
                                 double leadTime = defaultLeadTime);

// The application's forms: the clock's time and the system's current zone.
WorkReminderPlan plan(const WorkItemIndexEntry& item, const Clock& clock, double leadTime = defaultLeadTime);
WorkReminderPlan planAfterSnooze(const WorkItemIndexEntry& item, const QDateTime& snoozedUntil, const Clock& clock,
                                 double leadTime = defaultLeadTime);

// 09:00 of the day in the zone: the first of two, the first time after a gap, the day's start when the
// day has no such time; invalid when the day does not exist in the zone.
QDateTime morningOf(const QDate& day, const QTimeZone& zone);

} // namespace WorkReminderPlanner

} // namespace ombrelo
