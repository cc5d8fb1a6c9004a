/*
 * Builds the list row for a review and carries it to and from JSON. The constructor takes ids,
 * revision and time from the review and leaves the session's context to the SessionContext base.
 * toJson and fromJson mirror each other key by key, and both handle the base part through its own
 * writeTo and read.
 */
#include "OmbreloCore/Outcomes/PendingOutcomeReviewIndexEntry.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"

#include <algorithm>

namespace ombrelo {

PendingOutcomeReviewIndexEntry::PendingOutcomeReviewIndexEntry(const OutcomeReviewRecord& review, const ConversationSessionRecord& record)
    : SessionContext(forIndexRow(review.sessionID, record)), reviewID(review.id), outcomeID(review.outcomeID),
      sourceTranscriptRevision(review.sourceTranscriptRevision), updatedAt(review.updatedAt) {
    // Three items with one resolved give 2 here, and an open summary raises that to 3. With no
    // items the count is 0 or 1.
    unresolvedItemCount = std::count_if(review.itemReviews.begin(), review.itemReviews.end(), [](const OutcomeItemReview& r) { return !r.isResolved(); });
    if (!review.summaryReview.isResolved()) ++unresolvedItemCount;
}

QJsonObject PendingOutcomeReviewIndexEntry::toJson() const {
    QJsonObject out{
        {QStringLiteral("review_id"), Json::uuidString(reviewID)},
        {QStringLiteral("outcome_id"), Json::uuidString(outcomeID)},
        {QStringLiteral("unresolved_item_count"), unresolvedItemCount},
        {QStringLiteral("source_transcript_revision"), sourceTranscriptRevision},
        {QStringLiteral("updated_at"), OmbriISO8601::encode(updatedAt)},
    };
    writeTo(out);
    return out;
}

PendingOutcomeReviewIndexEntry PendingOutcomeReviewIndexEntry::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader r(value, codingPath);
    PendingOutcomeReviewIndexEntry e;
    // The cast assigns the base part alone; the row's own fields keep their defaults until they
    // are read below.
    static_cast<SessionContext&>(e) = read(r);
    e.reviewID = r.uuid(QStringLiteral("review_id"));
    e.outcomeID = r.uuid(QStringLiteral("outcome_id"));
    e.unresolvedItemCount = r.integer(QStringLiteral("unresolved_item_count"));
    e.sourceTranscriptRevision = r.integer(QStringLiteral("source_transcript_revision"));
    e.updatedAt = OmbriISO8601::decode(r.value(QStringLiteral("updated_at")), r.pathFor(QStringLiteral("updated_at")));
    return e;
}

} // namespace ombrelo
