#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"

namespace ombrelo {

QString toWire(OutcomeReviewStatus status) {
    return status == OutcomeReviewStatus::completed ? QStringLiteral("completed") : QStringLiteral("in_progress");
}

std::optional<OutcomeReviewStatus> outcomeReviewStatusFromWire(const QString& raw) {
    if (raw == u"in_progress") return OutcomeReviewStatus::inProgress;
    if (raw == u"completed") return OutcomeReviewStatus::completed;
    return std::nullopt;
}

} // namespace ombrelo
