/*
 * Builds the errors that review validation throws, each with a case, a readable message and, where
 * it applies, a schema version or item identifier. The three factories are the way in, because the
 * constructor is private. withItem and of split the cases between them and pass on a case that
 * belongs to the other, so a caller that picks the wrong one still gets the right message.
 */
#include "OmbreloCore/Outcomes/OutcomeReviewValidationError.h"

#include "OmbreloCore/Foundation/Json.h"

namespace ombrelo {

namespace {
const QString kDomain = QStringLiteral("OmbreloCore.OutcomeReviewValidationError");
}

// The numeric code is the case's position in the enum, for example 0 for unsupportedSchema and 12
// for invalidTimeline, so inserting or reordering cases changes the codes of those that follow.
OutcomeReviewValidationError::OutcomeReviewValidationError(Case kase, qint64 version, QUuid itemID, const QString& message)
    : AppError(kDomain, static_cast<int>(kase), message), m_case(kase), m_version(version), m_itemID(itemID) {}

OutcomeReviewValidationError OutcomeReviewValidationError::unsupportedSchema(qint64 version) {
    return {Case::unsupportedSchema, version, {}, QStringLiteral("The Outcome review uses unsupported schema version %1.").arg(version)};
}

OutcomeReviewValidationError OutcomeReviewValidationError::withItem(Case kase, const QUuid& itemID) {
    const QString i = Json::uuidString(itemID);
    QString text;
    switch (kase) {
    case Case::duplicateItemIdentifier: text = QStringLiteral("The Outcome review repeats item identifier %1.").arg(i); break;
    case Case::unknownItemIdentifier: text = QStringLiteral("The Outcome review refers to unknown item %1.").arg(i); break;
    case Case::invalidBounds: text = QStringLiteral("Outcome review item %1 exceeds a contract bound.").arg(i); break;
    case Case::invalidItemResolution: text = QStringLiteral("Outcome review item %1 has inconsistent edited text.").arg(i); break;
    case Case::invalidOwner: text = QStringLiteral("Outcome review item %1 needs a participant owner label.").arg(i); break;
    case Case::invalidDuePrecision: text = QStringLiteral("Outcome review item %1 has inconsistent due-date precision.").arg(i); break;
    case Case::invalidDueTimezone: text = QStringLiteral("Outcome review item %1 has an invalid due timezone.").arg(i); break;
    // The item identifier is dropped here, as the remaining cases carry none. Each enum case must
    // be named in this switch or in the one in of(), because the two defaults call each other.
    default: return of(kase);
    }
    return {kase, 0, itemID, text};
}

OutcomeReviewValidationError OutcomeReviewValidationError::of(Case kase) {
    switch (kase) {
    case Case::invalidRelationship: return {kase, 0, {}, QStringLiteral("The Outcome review does not match its generated result.")};
    case Case::incompleteReview: return {kase, 0, {}, QStringLiteral("Every Outcome item must be resolved before review completion.")};
    case Case::invalidSummary: return {kase, 0, {}, QStringLiteral("The reviewed summary is missing or exceeds a contract bound.")};
    case Case::invalidSourceTranscriptRevision:
        return {kase, 0, {}, QStringLiteral("The Outcome review has an invalid transcript revision.")};
    case Case::invalidTimeline: return {kase, 0, {}, QStringLiteral("The Outcome review timestamps are inconsistent.")};
    case Case::invalidCompletionState:
        return {kase, 0, {}, QStringLiteral("The Outcome review completion timestamps are inconsistent.")};
    // No version is known on this path, so the message reports 0; call unsupportedSchema directly
    // to report the real one.
    case Case::unsupportedSchema: return unsupportedSchema(0);
    default: return withItem(kase, {});
    }
}

} // namespace ombrelo
