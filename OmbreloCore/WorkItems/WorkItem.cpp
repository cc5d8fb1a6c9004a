#include "OmbreloCore/WorkItems/WorkItem.h"

#include <array>

namespace ombrelo {

namespace {
constexpr std::array<const char16_t*, 4> kStatusNames{u"open", u"in_progress", u"done", u"dismissed"};
constexpr std::array<const char16_t*, 3> kReviewNames{u"needs_review", u"confirmed", u"dismissed"};

template <typename E, std::size_t N>
std::optional<E> fromNames(const std::array<const char16_t*, N>& names, const QString& raw) {
    for (std::size_t i = 0; i < N; ++i)
        if (raw == QStringView(names[i])) return static_cast<E>(i);
    return std::nullopt;
}
} // namespace

QString toWire(WorkItemStatus status) { return QString::fromUtf16(kStatusNames[static_cast<std::size_t>(status)]); }
std::optional<WorkItemStatus> workItemStatusFromWire(const QString& raw) { return fromNames<WorkItemStatus>(kStatusNames, raw); }
QString toWire(WorkItemReviewState state) { return QString::fromUtf16(kReviewNames[static_cast<std::size_t>(state)]); }
std::optional<WorkItemReviewState> workItemReviewStateFromWire(const QString& raw) {
    return fromNames<WorkItemReviewState>(kReviewNames, raw);
}

} // namespace ombrelo
