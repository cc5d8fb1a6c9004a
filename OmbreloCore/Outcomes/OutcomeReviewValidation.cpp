// The rules every outcome review keeps, on its own and against the outcome it reviews.

#include "OmbreloCore/Foundation/TimeZones.h"
#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"
#include "OmbreloCore/Outcomes/OutcomeReviewValidationError.h"
#include "OmbreloCore/Outcomes/WorkOutcomeBundle.h"

#include <QSet>
#include <QTimeZone>

namespace ombrelo {

namespace {

using Case = OutcomeReviewValidationError::Case;

// An absent value passes here, so fields that must be present need a separate check.
bool withinScalars(const std::optional<QString>& text, qsizetype limit) { return !text || Text::scalarCount(*text) <= limit; }

bool knownTimezone(const QString& identifier) { return TimeZones::isKnown(identifier); }

// Not before the first and not after the second; equal instants pass.
bool within(const QDateTime& date, const QDateTime& earliest, const QDateTime& latest) { return date >= earliest && date <= latest; }

} // namespace

void OutcomeSummaryReview::validate() const {
    const bool edited = resolution == OutcomeItemReviewResolution::edited;
    // Text and resolution must agree both ways: an edited summary needs text that is not blank and
    // within the limit, while under another resolution the text must be absent, not merely empty.
    const bool valid = editedText ? (Text::scalarCount(*editedText) <= maximumEditedTextScalarCount && edited && !Text::isBlank(*editedText))
                                  : !edited;
    if (!valid) throw OutcomeReviewValidationError::of(Case::invalidSummary);
}

void OutcomeItemReview::validate() const {
    // Throws at once, so the order of the checks below decides which rule is reported when an item
    // breaks several.
    const auto fail = [this](Case kase) { throw OutcomeReviewValidationError::withItem(kase, itemID); };
    if (!withinScalars(editedText, maximumEditedTextScalarCount) || !withinScalars(ownerLabel, maximumOwnerLabelScalarCount) ||
        !withinScalars(dueDate, maximumDueDateScalarCount) || !withinScalars(dueTimezone, maximumDueTimezoneScalarCount))
        fail(Case::invalidBounds);
    // The resolution selects the failure test: edited fails on missing or blank text, the others
    // fail on text that is present at all.
    if (resolution == OutcomeItemReviewResolution::edited ? (!editedText || Text::isBlank(*editedText)) : editedText.has_value())
        fail(Case::invalidItemResolution);
    // A label that is present must not be blank, whatever the owner kind; a missing label fails
    // only for a participant.
    if (ownerLabel ? Text::isBlank(*ownerLabel) : ownerKind == WorkItemOwnerKind::participant) fail(Case::invalidOwner);
    switch (duePrecision) {
    case WorkItemDuePrecision::unspecified:
        if (dueDate || dueAt || dueTimezone) fail(Case::invalidDuePrecision);
        return;
    case WorkItemDuePrecision::dateOnly:
        // The timezone stays optional for a plain date; when given, it still has to pass the check
        // after the switch.
        if (!dueDate || !LocalCalendarDate::isValid(*dueDate) || dueAt) fail(Case::invalidDuePrecision);
        break;
    case WorkItemDuePrecision::dateTime:
        if (!dueAt || dueDate) fail(Case::invalidDuePrecision);
        break;
    }
    if (dueTimezone && !knownTimezone(*dueTimezone)) fail(Case::invalidDueTimezone);
}

void OutcomeReviewRecord::validate() const {
    if (schemaVersion != 1 && schemaVersion != 2) throw OutcomeReviewValidationError::unsupportedSchema(schemaVersion);
    if (sourceTranscriptRevision < 0) throw OutcomeReviewValidationError::of(Case::invalidSourceTranscriptRevision);

    bool ordered = createdAt <= updatedAt && within(summaryReview.updatedAt, createdAt, updatedAt);
    for (std::size_t i = 0; ordered && i < itemReviews.size(); ++i) ordered = within(itemReviews[i].updatedAt, createdAt, updatedAt);
    if (!ordered) throw OutcomeReviewValidationError::of(Case::invalidTimeline);

    summaryReview.validate();
    // In version 1 the summary review has no state of its own and must equal what the review
    // status yields; version 2 may store its own.
    if (schemaVersion == 1 && summaryReview != derivedSummary(status, summaryReview.updatedAt))
        throw OutcomeReviewValidationError::of(Case::invalidSummary);

    QSet<QUuid> seen;
    seen.reserve(static_cast<qsizetype>(itemReviews.size()));
    for (const auto& item : itemReviews) {
        // Checked before the item's own rules, so a repeated identifier is reported even if the
        // second entry is also invalid.
        if (seen.contains(item.itemID)) throw OutcomeReviewValidationError::withItem(Case::duplicateItemIdentifier, item.itemID);
        seen.insert(item.itemID);
        item.validate();
    }

    // Any status but completed must have no completion date. A completed review needs one that is
    // no earlier than its summary or item changes: with creation at 10:00, completion at 11:00, an
    // item changed at 11:30 and an update at 12:00, the timeline check passes but this one fails.
    bool consistent = !completedAt;
    if (status == OutcomeReviewStatus::completed) {
        consistent = completedAt && within(*completedAt, createdAt, updatedAt) && summaryReview.updatedAt <= *completedAt &&
                     summaryReview.isResolved();
        for (std::size_t i = 0; consistent && i < itemReviews.size(); ++i) consistent = itemReviews[i].updatedAt <= *completedAt;
    }
    if (!consistent) throw OutcomeReviewValidationError::of(Case::invalidCompletionState);
}

void OutcomeReviewRecord::validate(const WorkOutcomeBundle& bundle) const {
    validate();
    if (!validatesRelationship(bundle)) throw OutcomeReviewValidationError::of(Case::invalidRelationship);
    // Identifiers of all four kinds share one set, so membership shows that an item exists in the
    // outcome, not which kind it is.
    QSet<QUuid> known;
    for (const auto& d : bundle.decisions) known.insert(d.id);
    for (const auto& a : bundle.actionItems) known.insert(a.id);
    for (const auto& q : bundle.openQuestions) known.insert(q.id);
    for (const auto& k : bundle.risks) known.insert(k.id);
    for (const auto& item : itemReviews)
        if (!known.contains(item.itemID)) throw OutcomeReviewValidationError::withItem(Case::unknownItemIdentifier, item.itemID);
    // Outcome items without a resolved review are tolerated until the status is completed.
    if (status == OutcomeReviewStatus::completed && unresolvedItemCount(bundle) != 0)
        throw OutcomeReviewValidationError::of(Case::incompleteReview);
}

} // namespace ombrelo
