/*
 * Reduces a due value to the fields its precision allows: a dateOnly value with a stray instant
 * loses the instant but keeps its day and zone.
 */
#include "OmbreloCore/WorkItems/WorkItemDue.h"

#include "OmbreloCore/WorkItems/WorkItem.h"

namespace ombrelo {

WorkItemDue WorkItemDue::normalized() const {
    WorkItemDue kept;
    kept.precision = precision;
    if (precision == WorkItemDuePrecision::dateOnly) kept.date = WorkItem::bounded(date, maximumDateScalarCount);
    if (precision == WorkItemDuePrecision::dateTime) kept.at = at;
    kept.timezone = WorkItem::bounded(timezone, maximumTimezoneScalarCount);
    return kept;
}

} // namespace ombrelo
