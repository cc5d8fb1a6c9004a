#pragma once

#include <QString>
#include <optional>

namespace ombrelo {

// How a due value is given: no deadline, a calendar date, or an exact instant.
enum class WorkItemDuePrecision { unspecified, dateOnly, dateTime };

QString toWire(WorkItemDuePrecision precision);
std::optional<WorkItemDuePrecision> workItemDuePrecisionFromWire(const QString& raw);

} // namespace ombrelo
