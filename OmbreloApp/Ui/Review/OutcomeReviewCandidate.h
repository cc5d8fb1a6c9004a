#pragma once

#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"
#include "OmbreloCore/Outcomes/OutcomeTemplate.h"
#include "OmbreloCore/Outcomes/WorkOutcomeBundle.h"
#include "OmbreloCore/WorkItems/WorkItemDue.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

// One reviewable item of a generated outcome: a decision, proposal, action, open question or risk.
struct OutcomeReviewCandidate {
    static inline const QString decisionKind = QStringLiteral("Decision");
    static inline const QString proposalKind = QStringLiteral("Proposal");
    static inline const QString actionKind = QStringLiteral("Action");
    static inline const QString openQuestionKind = QStringLiteral("Open question");
    static inline const QString riskKind = QStringLiteral("Risk");

    QUuid id;
    QString kind;
    QString text;
    OutcomeEvidenceStrength evidenceStrength = OutcomeEvidenceStrength::explicit_;
    std::vector<OutcomeEvidenceReference> evidence;
    std::optional<QString> ownerLabel;
    std::optional<QString> dueText;
    WorkItemDue due;
    bool needsOwnerConfirmation = false;
    bool needsDueConfirmation = false;

    bool isAction() const { return kind == actionKind; }
    // Proposals, items without explicit evidence, actions with a named owner and anything still to confirm.
    bool needsAttention() const;
    // The one rule by which a candidate becomes a confirmed item review (row and batch alike).
    OutcomeItemReview confirmedReview(std::optional<WorkItemOwnerKind> ownerKind, const QDateTime& now) const;

    friend bool operator==(const OutcomeReviewCandidate&, const OutcomeReviewCandidate&) = default;
};

// Decisions, actions, open questions and risks of the bundle, in that order.
std::vector<OutcomeReviewCandidate> makeOutcomeReviewCandidates(const WorkOutcomeBundle& outcome);

// The three groups of the review page; each keeps candidate order, and every candidate lies in one.
struct OutcomeReviewGroups {
    std::vector<OutcomeReviewCandidate> attentionItems;
    std::vector<OutcomeReviewCandidate> regularItems; // also the clear items the batch confirms
    std::vector<OutcomeReviewCandidate> resolvedItems;
};
OutcomeReviewGroups groupOutcomeReviewCandidates(const WorkOutcomeBundle& outcome, const OutcomeReviewRecord& review);

// The summary as reviewed: the generated one, the edited one, or empty once excluded.
QString reviewedOutcomeSummaryText(const WorkOutcomeBundle& outcome, const OutcomeReviewRecord& review);
// The sections "Copy section" offers.
std::vector<OutcomeTemplateSection> availableOutcomeSections(const WorkOutcomeBundle& outcome, const OutcomeReviewRecord& review);

} // namespace ombrelo
