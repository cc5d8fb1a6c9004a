#pragma once

#include "OmbreloCore/WorkItems/SessionContext.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace ombrelo {

struct OutcomeReviewRecord;
struct ConversationSessionRecord;

// The inbox row of a review not yet finished, with a snapshot of its session's context.
struct PendingOutcomeReviewIndexEntry : SessionContext {
    PendingOutcomeReviewIndexEntry() = default;
    // Checks nothing: the session id is the review's; the record gives only the context.
    PendingOutcomeReviewIndexEntry(const OutcomeReviewRecord& review, const ConversationSessionRecord& record);

    QUuid reviewID;
    QUuid outcomeID;
    qint64 unresolvedItemCount = 0; // item reviews still to review, plus one for the summary
    qint64 sourceTranscriptRevision = 0;
    QDateTime updatedAt;

    const QUuid& id() const noexcept { return reviewID; }

    QJsonObject toJson() const;
    // Every key required; values taken as stored (the count is not recomputed).
    static PendingOutcomeReviewIndexEntry fromJson(const QJsonValue& value, const QString& codingPath = {});

    friend bool operator==(const PendingOutcomeReviewIndexEntry&, const PendingOutcomeReviewIndexEntry&) = default;
};

} // namespace ombrelo
