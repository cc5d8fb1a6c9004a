/*
 * Turns an outcome's decisions, actions, open questions and risks into one flat list of review
 * candidates and sorts them by how much care they need. Grouping builds the candidates, asks the
 * review record which ids are unresolved, and lets needsAttention split those into two groups.
 * Confirming a candidate produces the review entry for it. The last two functions work out which
 * summary text and which sections the reviewed outcome offers. Nothing here changes the outcome or
 * the review passed in.
 */
#include "OmbreloApp/Ui/Review/OutcomeReviewCandidate.h"

#include <QSet>

namespace ombrelo {

// One reason is enough. A proposal needs attention even with explicit evidence, and so does an
// action that names an owner, even when neither confirmation flag is set.
bool OutcomeReviewCandidate::needsAttention() const {
    if (kind == proposalKind) return true;
    if (evidenceStrength != OutcomeEvidenceStrength::explicit_) return true;
    if (isAction() && ownerLabel) return true;
    return needsOwnerConfirmation || needsDueConfirmation;
}

OutcomeItemReview OutcomeReviewCandidate::confirmedReview(std::optional<WorkItemOwnerKind> ownerKind, const QDateTime& now) const {
    std::optional<WorkItemOwnerKind> owner;
    // Decisions, questions and risks carry no owner at all, whereas an action without a chosen
    // owner is recorded as unassigned. The two cases stay distinguishable in the review.
    if (isAction()) owner = ownerKind.value_or(WorkItemOwnerKind::unassigned);
    // The label from the outcome is kept just for a participant. Confirming an action labelled
    // "Sam" as unassigned stores no label.
    const std::optional<QString> label = isAction() && owner == WorkItemOwnerKind::participant ? ownerLabel : std::nullopt;
    return OutcomeItemReview(id, OutcomeItemReviewResolution::confirmed, std::nullopt, owner, label, due, now);
}

namespace {

// Fills the fields that all kinds share. The owner, due and confirmation fields keep their
// defaults, and the action loop sets them afterwards.
OutcomeReviewCandidate reviewCandidateWithoutDue(const QUuid& id, const QString& kind, const QString& text,
                                                 OutcomeEvidenceStrength strength, const std::vector<OutcomeEvidenceReference>& evidence) {
    OutcomeReviewCandidate candidate;
    candidate.id = id;
    candidate.kind = kind;
    candidate.text = text;
    candidate.evidenceStrength = strength;
    candidate.evidence = evidence;
    return candidate;
}

} // namespace

std::vector<OutcomeReviewCandidate> makeOutcomeReviewCandidates(const WorkOutcomeBundle& outcome) {
    // The order is decisions, actions, open questions, risks, each in the outcome's own order; the
    // review groups inherit it.
    std::vector<OutcomeReviewCandidate> candidates;
    candidates.reserve(outcome.decisions.size() + outcome.actionItems.size() + outcome.openQuestions.size() + outcome.risks.size());
    for (const WorkOutcomeDecision& d : outcome.decisions) {
        // Proposals are stored among the decisions and get their own kind here, which is what
        // needsAttention tests.
        const QString& kind = d.statementKind == WorkOutcomeDecisionKind::proposal ? OutcomeReviewCandidate::proposalKind
                                                                                   : OutcomeReviewCandidate::decisionKind;
        candidates.push_back(reviewCandidateWithoutDue(d.id, kind, d.text, d.evidenceStrength, d.evidenceReferences));
    }
    for (const WorkOutcomeActionCandidate& a : outcome.actionItems) {
        OutcomeReviewCandidate c = reviewCandidateWithoutDue(a.id, OutcomeReviewCandidate::actionKind, a.text, a.evidenceStrength,
                                                             a.evidenceReferences);
        c.ownerLabel = a.ownerLabel;
        // The due wording and the value from due() are both carried; confirmedReview passes on the
        // latter.
        c.dueText = a.dueText;
        c.due = a.due();
        c.needsOwnerConfirmation = a.needsOwnerConfirmation;
        c.needsDueConfirmation = a.needsDueConfirmation;
        candidates.push_back(std::move(c));
    }
    for (const WorkOutcomeEvidenceItem& q : outcome.openQuestions)
        candidates.push_back(reviewCandidateWithoutDue(q.id, OutcomeReviewCandidate::openQuestionKind, q.text, q.evidenceStrength,
                                                       q.evidenceReferences));
    for (const WorkOutcomeEvidenceItem& r : outcome.risks)
        candidates.push_back(
            reviewCandidateWithoutDue(r.id, OutcomeReviewCandidate::riskKind, r.text, r.evidenceStrength, r.evidenceReferences));
    return candidates;
}

OutcomeReviewGroups groupOutcomeReviewCandidates(const WorkOutcomeBundle& outcome, const OutcomeReviewRecord& review) {
    // A set makes each lookup in the loop below cheap, however many items are open.
    QSet<QUuid> unresolved;
    for (const QUuid& id : review.unresolvedItemIDs(outcome)) unresolved.insert(id);
    OutcomeReviewGroups groups;
    // The loop owns the temporary list, so candidates can be moved out of it. Each goes into
    // exactly one group.
    for (OutcomeReviewCandidate& candidate : makeOutcomeReviewCandidates(outcome)) {
        // Tested first, so a proposal that has been dealt with lands among the resolved items and
        // no longer asks for attention.
        if (!unresolved.contains(candidate.id)) groups.resolvedItems.push_back(std::move(candidate));
        else if (candidate.needsAttention()) groups.attentionItems.push_back(std::move(candidate));
        else groups.regularItems.push_back(std::move(candidate));
    }
    return groups;
}

QString reviewedOutcomeSummaryText(const WorkOutcomeBundle& outcome, const OutcomeReviewRecord& review) {
    switch (review.summaryReview.resolution) {
    case OutcomeItemReviewResolution::needsReview:
    // A summary not yet reviewed shows the same text as a confirmed one.
    case OutcomeItemReviewResolution::confirmed:
        return outcome.summary;
    case OutcomeItemReviewResolution::edited:
        // An edit recorded without text falls back to the original summary.
        return review.summaryReview.editedText.value_or(outcome.summary);
    // A dismissed summary leaves the switch and returns an empty string, which makes
    // availableOutcomeSections drop the section.
    case OutcomeItemReviewResolution::dismissed:
        break;
    }
    return {};
}

std::vector<OutcomeTemplateSection> availableOutcomeSections(const WorkOutcomeBundle& outcome, const OutcomeReviewRecord& review) {
    std::vector<OutcomeTemplateSection> sections;
    // An edited summary of nothing but spaces counts as empty too.
    if (!reviewedOutcomeSummaryText(outcome, review).trimmed().isEmpty()) sections.push_back(OutcomeTemplateSection::summary);
    // From here on the outcome's lists alone decide, not the state of the review: a list with one
    // item gives its section even if that item was dismissed.
    if (!outcome.decisions.empty()) sections.push_back(OutcomeTemplateSection::decisions);
    if (!outcome.actionItems.empty()) sections.push_back(OutcomeTemplateSection::actions);
    if (!outcome.openQuestions.empty()) sections.push_back(OutcomeTemplateSection::openQuestions);
    if (!outcome.risks.empty()) sections.push_back(OutcomeTemplateSection::risks);
    return sections;
}

} // namespace ombrelo
