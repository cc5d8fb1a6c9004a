/*
 * Turns a completed review into the results to show, by joining the bundle's items with the user's
 * reviews. make validates, indexes the item reviews by item id, then walks each list of the
 * bundle, so output order and ids come from the bundle and the choices from the review. Text lists
 * share one template; actions have their own function because owner and due are merged too.
 */
#include "OmbreloCore/Outcomes/ReviewedOutcomeProjection.h"

#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"
#include "OmbreloCore/Outcomes/WorkOutcomeBundle.h"

#include <QHash>

namespace ombrelo {

namespace {

using Reviews = QHash<QUuid, const OutcomeItemReview*>;
using Resolution = OutcomeItemReviewResolution;

// The review of an item that is kept (confirmed or edited); nullptr for one left out.
const OutcomeItemReview* keptReview(const Reviews& reviewsByID, const QUuid& id) {
    // An unknown id yields nullptr, so an item without a review is left out like a rejected one.
    const OutcomeItemReview* r = reviewsByID.value(id);
    if (!r || (r->resolution != Resolution::confirmed && r->resolution != Resolution::edited)) return nullptr;
    return r;
}

template <typename Item>
std::vector<ReviewedOutcomeTextItem> projectTextItems(const std::vector<Item>& items, const Reviews& reviewsByID) {
    std::vector<ReviewedOutcomeTextItem> out;
    for (const auto& item : items) {
        const OutcomeItemReview* r = keptReview(reviewsByID, item.id);
        if (!r) continue;
        out.push_back({item.id, r->resolution == Resolution::edited ? r->editedText.value_or(QString()) : item.text});
    }
    return out;
}

std::vector<ReviewedOutcomeAction> projectActions(const std::vector<WorkOutcomeActionCandidate>& candidates, const Reviews& reviewsByID) {
    std::vector<ReviewedOutcomeAction> out;
    for (const auto& c : candidates) {
        const OutcomeItemReview* r = keptReview(reviewsByID, c.id);
        if (!r) continue;
        ReviewedOutcomeAction a;
        a.id = c.id;
        // The owner comes from the review alone; the candidate's ownerLabel is not carried over,
        // even on a plain confirmation.
        a.ownerKind = r->ownerKind.value_or(WorkItemOwnerKind::unassigned);
        if (a.ownerKind == WorkItemOwnerKind::participant) a.ownerLabel = r->ownerLabel;
        // An edit takes its due wholly from the review, so an edit without a due leaves the action
        // without one.
        if (r->resolution == Resolution::edited) {
            a.text = r->editedText.value_or(QString());
            a.dueDate = r->dueDate;
            a.dueAt = r->dueAt;
        } else if (r->duePrecision == WorkItemDuePrecision::unspecified) {
            a.text = c.text;
            a.dueText = c.dueText;
            a.dueDate = c.dueDate;
            a.dueAt = c.dueAt;
        } else {
            // Confirmed text with a due set in the review: a candidate due "Friday", 2024-03-08,
            // reviewed to 2024-03-12 keeps its text and gets 2024-03-12. dueText stays unset,
            // since "Friday" described the replaced date.
            a.text = c.text;
            a.dueDate = r->dueDate;
            a.dueAt = r->dueAt;
        }
        out.push_back(std::move(a));
    }
    return out;
}

} // namespace

ReviewedOutcomeProjectionError::ReviewedOutcomeProjectionError()
    : AppError(QStringLiteral("OmbreloCore.ReviewedOutcomeProjectionError"), 0,
               QStringLiteral("Finish the Outcome review before rendering reviewed results.")) {}

ReviewedOutcomeProjectionError ReviewedOutcomeProjectionError::reviewNotCompleted() { return {}; }

ReviewedOutcomeProjection ReviewedOutcomeProjection::make(const WorkOutcomeBundle& bundle, const OutcomeReviewRecord& review) {
    // Must come first: the lookups below rely on the review belonging to this bundle.
    review.validate(bundle);
    if (review.status != OutcomeReviewStatus::completed) throw ReviewedOutcomeProjectionError::reviewNotCompleted();
    Reviews reviewsByID;
    reviewsByID.reserve(static_cast<qsizetype>(review.itemReviews.size()));
    // The map points into review.itemReviews, so it must not outlive this call.
    for (const auto& r : review.itemReviews) reviewsByID.insert(r.itemID, &r);

    ReviewedOutcomeProjection p;
    switch (review.summaryReview.resolution) {
    case Resolution::confirmed: p.summary = bundle.summary; break;
    case Resolution::edited: p.summary = review.summaryReview.editedText.value_or(QString()); break;
    default: break;
    }
    p.decisions = projectTextItems(bundle.decisions, reviewsByID);
    p.actions = projectActions(bundle.actionItems, reviewsByID);
    p.openQuestions = projectTextItems(bundle.openQuestions, reviewsByID);
    p.risks = projectTextItems(bundle.risks, reviewsByID);
    return p;
}

} // namespace ombrelo
