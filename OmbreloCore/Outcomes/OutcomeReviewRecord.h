#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace ombrelo {

enum class OutcomeReviewStatus { inProgress, completed };

QString toWire(OutcomeReviewStatus status);
std::optional<OutcomeReviewStatus> outcomeReviewStatusFromWire(const QString& raw);

// The user's review of one outcome: the fields a saved session holds and compares.
struct OutcomeReviewRecord {
    QUuid id;
    QUuid sessionID;
    OutcomeReviewStatus status = OutcomeReviewStatus::inProgress;

    friend bool operator==(const OutcomeReviewRecord&, const OutcomeReviewRecord&) = default;
};

} // namespace ombrelo
