/*
 * Maps each precision to its wire word and back; both functions must list the same words, or a
 * written value could no longer be read.
 */
#include "OmbreloCore/WorkItems/WorkItemDuePrecision.h"

namespace ombrelo {

QString toWire(WorkItemDuePrecision precision) {
    switch (precision) {
    case WorkItemDuePrecision::unspecified: return QStringLiteral("unspecified");
    case WorkItemDuePrecision::dateOnly: return QStringLiteral("date_only");
    case WorkItemDuePrecision::dateTime: return QStringLiteral("date_time");
    }
    return {};
}

// Matches exactly, so "Date_Only" or an unknown word gives nullopt instead of passing for
// unspecified.
std::optional<WorkItemDuePrecision> workItemDuePrecisionFromWire(const QString& raw) {
    if (raw == u"unspecified") return WorkItemDuePrecision::unspecified;
    if (raw == u"date_only") return WorkItemDuePrecision::dateOnly;
    if (raw == u"date_time") return WorkItemDuePrecision::dateTime;
    return std::nullopt;
}

} // namespace ombrelo
