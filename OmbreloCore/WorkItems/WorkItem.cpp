#include "OmbreloCore/WorkItems/WorkItem.h"

#include "OmbreloCore/Foundation/EnumWire.h"

namespace ombrelo {

namespace {
constexpr std::array<const char16_t*, 4> kStatusNames{u"open", u"in_progress", u"done", u"dismissed"};
constexpr std::array<const char16_t*, 3> kReviewNames{u"needs_review", u"confirmed", u"dismissed"};
} // namespace

QString toWire(WorkItemStatus status) { return QString::fromUtf16(kStatusNames[static_cast<std::size_t>(status)]); }
std::optional<WorkItemStatus> workItemStatusFromWire(const QString& raw) { return enumFromWire(kAllWorkItemStatuses, raw); }
QString toWire(WorkItemReviewState state) { return QString::fromUtf16(kReviewNames[static_cast<std::size_t>(state)]); }
std::optional<WorkItemReviewState> workItemReviewStateFromWire(const QString& raw) { return enumFromWire(kAllWorkItemReviewStates, raw); }

} // namespace ombrelo
