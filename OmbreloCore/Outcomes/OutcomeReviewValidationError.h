#pragma once

#include "OmbreloCore/Foundation/AppError.h"

#include <QUuid>

namespace ombrelo {

// The first rule an outcome review breaks, on its own or against its outcome.
class OutcomeReviewValidationError : public AppError {
public:
    enum class Case {
        unsupportedSchema,
        duplicateItemIdentifier,
        unknownItemIdentifier,
        invalidBounds,
        invalidItemResolution,
        invalidOwner,
        invalidDuePrecision,
        invalidDueTimezone,
        invalidRelationship,
        incompleteReview,
        invalidSummary,
        invalidSourceTranscriptRevision,
        invalidTimeline,
        invalidCompletionState,
    };

    static OutcomeReviewValidationError unsupportedSchema(qint64 version);
    // duplicateItemIdentifier to invalidDueTimezone: the payload is the item id.
    static OutcomeReviewValidationError withItem(Case kase, const QUuid& itemID);
    static OutcomeReviewValidationError of(Case kase); // the cases without payload

    Case kind() const noexcept { return m_case; }
    qint64 version() const noexcept { return m_version; }
    const QUuid& itemID() const noexcept { return m_itemID; }

    friend bool operator==(const OutcomeReviewValidationError& a, const OutcomeReviewValidationError& b) {
        return a.m_case == b.m_case && a.m_version == b.m_version && a.m_itemID == b.m_itemID;
    }

private:
    OutcomeReviewValidationError(Case kase, qint64 version, QUuid itemID, const QString& message);
    Case m_case;
    qint64 m_version;
    QUuid m_itemID;
};

} // namespace ombrelo
