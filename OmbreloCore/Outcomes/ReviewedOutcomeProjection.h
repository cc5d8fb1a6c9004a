#pragma once

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/WorkItems/WorkItemOwnerKind.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

struct OutcomeReviewRecord;
struct WorkOutcomeBundle;

// A review still in progress cannot be rendered as reviewed.
class ReviewedOutcomeProjectionError : public AppError {
public:
    enum class Case { reviewNotCompleted };

    static ReviewedOutcomeProjectionError reviewNotCompleted();
    Case kind() const noexcept { return Case::reviewNotCompleted; }
    friend bool operator==(const ReviewedOutcomeProjectionError&, const ReviewedOutcomeProjectionError&) { return true; }

private:
    ReviewedOutcomeProjectionError();
};

struct ReviewedOutcomeTextItem {
    QUuid id;
    QString text;

    friend bool operator==(const ReviewedOutcomeTextItem&, const ReviewedOutcomeTextItem&) = default;
};

struct ReviewedOutcomeAction {
    QUuid id;
    QString text;
    WorkItemOwnerKind ownerKind = WorkItemOwnerKind::unassigned;
    std::optional<QString> ownerLabel; // only for a participant owner
    std::optional<QString> dueText;    // only while the candidate's own due applies
    std::optional<QString> dueDate;
    std::optional<QDateTime> dueAt;

    friend bool operator==(const ReviewedOutcomeAction&, const ReviewedOutcomeAction&) = default;
};

// What the user accepted of an outcome, in the outcome's order, with their wording, owners and dues.
struct ReviewedOutcomeProjection {
    QString summary; // empty when dismissed
    std::vector<ReviewedOutcomeTextItem> decisions;
    std::vector<ReviewedOutcomeAction> actions;
    std::vector<ReviewedOutcomeTextItem> openQuestions;
    std::vector<ReviewedOutcomeTextItem> risks;

    // Throws the review's validation error against the bundle, or reviewNotCompleted.
    static ReviewedOutcomeProjection make(const WorkOutcomeBundle& bundle, const OutcomeReviewRecord& review);

    friend bool operator==(const ReviewedOutcomeProjection&, const ReviewedOutcomeProjection&) = default;
};

} // namespace ombrelo
