/*
 * Turns the reviewed action candidates of one outcome into work items. mergingConfirmedActions()
 * checks the review against the bundle, indexes the existing items by source key and goes through
 * the candidates in bundle order. Confirmed and edited ones create or update an item, dismissed
 * ones dismiss an item that exists. The work is done on a copy of the list, so a throw leaves the
 * caller's items as they were.
 */
#include "OmbreloCore/WorkItems/WorkItemConverter.h"

#include "OmbreloCore/Foundation/Json.h"

#include <QHash>

namespace ombrelo {

namespace {

using Resolution = OutcomeItemReviewResolution;

const QString kDomain = QStringLiteral("OmbreloCore.WorkItemConversionError");

// Overwrites the element with the item's id in place, or appends it.
void replace(const WorkItem& item, std::vector<WorkItem>& items) {
    for (auto& existing : items) {
        if (existing.id == item.id) {
            existing = item;
            return;
        }
    }
    items.push_back(item);
}

struct Owner {
    WorkItemOwnerKind kind;
    std::optional<QString> label;
};

// The review's kind wins, then the existing item's, then unassigned; an edited review with neither
// kind nor label clears the owner. A label is kept only for a participant. An edited review's
// label stands as it is, while otherwise an absent one falls back to the candidate's.
Owner ownerOf(const OutcomeItemReview& review, const WorkOutcomeActionCandidate& candidate, const WorkItem* existing) {
    const bool edited = review.resolution == Resolution::edited;
    WorkItemOwnerKind kind = existing ? existing->ownerKind : WorkItemOwnerKind::unassigned;
    if (review.ownerKind)
        kind = *review.ownerKind;
    else if (edited && !review.ownerLabel)
        kind = WorkItemOwnerKind::unassigned;
    if (kind != WorkItemOwnerKind::participant) return {kind, std::nullopt};
    return {kind, edited ? review.ownerLabel : (review.ownerLabel ? review.ownerLabel : candidate.ownerLabel)};
}

// An edited review replaces the due as a whole, so a cleared date stays cleared. Otherwise gaps
// are filled field by field, which can mix the two: the review's due_at and date_time beside the
// candidate's due_date. The WorkItem constructor then normalises the mix.
WorkItemDue dueOf(const OutcomeItemReview& review, const WorkOutcomeActionCandidate& candidate) {
    if (review.resolution == Resolution::edited) return review.due();
    return {review.dueDate ? review.dueDate : candidate.dueDate, review.dueAt ? review.dueAt : candidate.dueAt,
            review.dueTimezone ? review.dueTimezone : candidate.dueTimezone,
            review.duePrecision == WorkItemDuePrecision::unspecified ? candidate.duePrecision : review.duePrecision};
}

// An update keeps the id, status, snooze, publication and creation time, so work already done
// stays done when a review is merged again. Title, due and evidence are rebuilt. makeID is called
// only for a new item.
WorkItem confirmedItem(const WorkOutcomeBundle& bundle, const WorkOutcomeActionCandidate& candidate, const OutcomeItemReview& review,
                       const WorkItem* existing, const QDateTime& now, const std::function<QUuid()>& makeID) {
    const Owner owner = ownerOf(review, candidate, existing);
    const WorkItemDue due = dueOf(review, candidate);
    return WorkItem(WorkItem::currentSchemaVersion, existing ? existing->id : makeID(), bundle.sessionID, bundle.id, candidate.id,
                    review.editedText.value_or(candidate.text), owner.kind, owner.label, due,
                    existing ? existing->status : WorkItemStatus::open, WorkItemReviewState::confirmed,
                    existing ? existing->snoozedUntil : std::nullopt, existing ? existing->publishedAt : std::nullopt,
                    candidate.evidenceReferences, existing ? existing->createdAt : now, now);
}

// A dismissed candidate's item: dismissed as a whole. A snooze cannot stay on a dismissed item (the
// validation refuses it, and the review could then never be finished), so it goes.
WorkItem dismissedItem(WorkItem item, const QDateTime& now) {
    item.status = WorkItemStatus::dismissed;
    item.reviewState = WorkItemReviewState::dismissed;
    item.snoozedUntil.reset();
    item.updatedAt = now;
    // Also throws when now lies before the item's creation time.
    item.validate();
    return item;
}

} // namespace

WorkItemConversionError::WorkItemConversionError(Case kase, WorkItemSourceKey key, const QString& message)
    : AppError(kDomain, static_cast<int>(kase), message), m_case(kase), m_key(key) {}

WorkItemConversionError WorkItemConversionError::duplicateExistingSource(const WorkItemSourceKey& key) {
    return {Case::duplicateExistingSource, key,
            QStringLiteral("More than one Work Item uses Outcome %1 candidate %2.").arg(Json::uuidString(key.outcomeID), Json::uuidString(key.candidateID))};
}

WorkItemConversionError WorkItemConversionError::of(Case kase) {
    switch (kase) {
    case Case::invalidReviewRelationship: return {kase, {}, QStringLiteral("The Outcome review does not match the generated result.")};
    case Case::reviewNotCompleted: return {kase, {}, QStringLiteral("Finish the Outcome review before creating Work Items.")};
    case Case::duplicateExistingSource: break;
    }
    return duplicateExistingSource({});
}

namespace WorkItemConverter {

std::vector<WorkItem> mergingConfirmedActions(const WorkOutcomeBundle& bundle, const OutcomeReviewRecord& review,
                                              const std::vector<WorkItem>& existing, const QDateTime& now,
                                              const std::function<QUuid()>& makeID) {
    // The order decides the error: the review on its own, its match to this bundle, its
    // completion, and last its contents against the bundle.
    review.validate();
    if (review.outcomeID != bundle.id || review.sessionID != bundle.sessionID ||
        review.sourceTranscriptRevision != bundle.sourceTranscriptRevision)
        throw WorkItemConversionError::of(WorkItemConversionError::Case::invalidReviewRelationship);
    if (review.status != OutcomeReviewStatus::completed) throw WorkItemConversionError::of(WorkItemConversionError::Case::reviewNotCompleted);
    review.validate(bundle);
    for (const auto& item : existing) item.validate();

    QHash<WorkItemSourceKey, WorkItem> bySource;
    // Covers the items of all outcomes, so two items sharing any source key stop the merge. Items
    // without a key stay in the result unmatched.
    for (const auto& item : existing) {
        const auto key = item.sourceKey();
        if (!key) continue;
        if (bySource.contains(*key)) throw WorkItemConversionError::duplicateExistingSource(*key);
        bySource.insert(*key, item);
    }
    QHash<QUuid, OutcomeItemReview> reviews;
    for (const auto& itemReview : review.itemReviews) reviews.insert(itemReview.itemID, itemReview);

    std::vector<WorkItem> result = existing;
    for (const auto& candidate : bundle.actionItems) {
        const auto reviewIt = reviews.constFind(candidate.id);
        if (reviewIt == reviews.constEnd()) continue;
        const WorkItemSourceKey key{bundle.id, candidate.id};
        const auto found = bySource.constFind(key);
        // Points into bySource, so it must not be used after the insert below, which can move the
        // entries.
        const WorkItem* current = found == bySource.constEnd() ? nullptr : &found.value();
        switch (reviewIt->resolution) {
        case Resolution::needsReview: break;
        case Resolution::dismissed:
            // No item is created just to be dismissed.
            if (current) replace(dismissedItem(*current, now), result);
            break;
        case Resolution::confirmed:
        case Resolution::edited: {
            const WorkItem built = confirmedItem(bundle, candidate, *reviewIt, current, now, makeID);
            built.validate();
            replace(built, result);
            // Should the bundle list a candidate id twice, the second pass finds this item and
            // updates it instead of adding another.
            bySource.insert(key, built);
            break;
        }
        }
    }
    return result;
}

} // namespace WorkItemConverter

} // namespace ombrelo
