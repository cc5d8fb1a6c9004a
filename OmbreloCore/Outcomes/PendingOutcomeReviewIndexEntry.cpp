#include "OmbreloCore/Outcomes/PendingOutcomeReviewIndexEntry.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"
#include "OmbreloCore/Sessions/ConversationSessionRecord.h"
#include "OmbreloCore/WorkItems/WorkItemIndexRules.h"

#include <algorithm>

namespace ombrelo {

// The profile name is cut to the row's bound, narrower than the record's: a row beyond it would fail
// the index check and drop out of the inbox. The other texts have the record's own bounds.
PendingOutcomeReviewIndexEntry::PendingOutcomeReviewIndexEntry(const OutcomeReviewRecord& review, const ConversationSessionRecord& record)
    : reviewID(review.id), outcomeID(review.outcomeID), sessionID(review.sessionID), profileID(record.profileID),
      profileNameSnapshot(Text::graphemePrefix(record.profileNameSnapshot, WorkItemIndexRules::maximumProfileNameCharacterCount)),
      sessionTitle(record.displayTitle()), participantLabel(record.participantLabel), purpose(record.purpose),
      sourceTranscriptRevision(review.sourceTranscriptRevision), updatedAt(review.updatedAt) {
    unresolvedItemCount = std::count_if(review.itemReviews.begin(), review.itemReviews.end(), [](const OutcomeItemReview& r) { return !r.isResolved(); });
    if (!review.summaryReview.isResolved()) ++unresolvedItemCount;
}

QJsonObject PendingOutcomeReviewIndexEntry::toJson() const {
    return QJsonObject{
        {QStringLiteral("review_id"), Json::uuidString(reviewID)},
        {QStringLiteral("outcome_id"), Json::uuidString(outcomeID)},
        {QStringLiteral("session_id"), Json::uuidString(sessionID)},
        {QStringLiteral("profile_id"), Json::uuidString(profileID)},
        {QStringLiteral("profile_name_snapshot"), profileNameSnapshot},
        {QStringLiteral("session_title"), sessionTitle},
        {QStringLiteral("participant_label"), participantLabel},
        {QStringLiteral("purpose"), toWire(purpose)},
        {QStringLiteral("unresolved_item_count"), unresolvedItemCount},
        {QStringLiteral("source_transcript_revision"), sourceTranscriptRevision},
        {QStringLiteral("updated_at"), OmbriISO8601::encode(updatedAt)},
    };
}

PendingOutcomeReviewIndexEntry PendingOutcomeReviewIndexEntry::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader r(value, codingPath);
    PendingOutcomeReviewIndexEntry e;
    e.reviewID = r.uuid(QStringLiteral("review_id"));
    e.outcomeID = r.uuid(QStringLiteral("outcome_id"));
    e.sessionID = r.uuid(QStringLiteral("session_id"));
    e.profileID = r.uuid(QStringLiteral("profile_id"));
    e.profileNameSnapshot = r.string(QStringLiteral("profile_name_snapshot"));
    e.sessionTitle = r.string(QStringLiteral("session_title"));
    e.participantLabel = r.string(QStringLiteral("participant_label"));
    e.purpose = r.enumeration<ConversationWorkSessionPurpose>(QStringLiteral("purpose"), conversationWorkSessionPurposeFromWire);
    e.unresolvedItemCount = r.integer(QStringLiteral("unresolved_item_count"));
    e.sourceTranscriptRevision = r.integer(QStringLiteral("source_transcript_revision"));
    e.updatedAt = OmbriISO8601::decode(r.value(QStringLiteral("updated_at")), r.pathFor(QStringLiteral("updated_at")));
    return e;
}

} // namespace ombrelo
