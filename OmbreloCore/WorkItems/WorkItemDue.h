#pragma once

#include "OmbreloCore/WorkItems/WorkItemDuePrecision.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace ombrelo {

// When something is due: a calendar day or an instant, the time zone it is read in, and which of
// the two counts. One value from the editor down to the stored item; the stored and the wire forms
// keep their four fields.
struct WorkItemDue {
    static constexpr qsizetype maximumDateScalarCount = 10;
    static constexpr qsizetype maximumTimezoneScalarCount = 100;

    std::optional<QString> date;     // "yyyy-MM-dd"
    std::optional<QDateTime> at;     // the exact instant
    std::optional<QString> timezone; // a time-zone identifier
    WorkItemDuePrecision precision = WorkItemDuePrecision::unspecified;

    // The day kept only for dateOnly and the instant only for dateTime; the day and the zone (under
    // any precision) trimmed, cut to their bounds and dropped when blank.
    WorkItemDue normalized() const;

    friend bool operator==(const WorkItemDue&, const WorkItemDue&) = default;
};

} // namespace ombrelo
