#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/WorkItems/WorkItemIndexRules.h"

namespace ombrelo {

// The profile name is cut to the row's bound, narrower than the record's: a row beyond it would fail
// the index check and drop out of the inbox.
WorkItemIndexEntry::WorkItemIndexEntry(const WorkItem& item, const ConversationSessionRecord& record)
    : workItemID(item.id), sessionID(item.sessionID), profileID(record.profileID),
      profileNameSnapshot(Text::graphemePrefix(record.profileNameSnapshot, WorkItemIndexRules::maximumProfileNameCharacterCount)),
      sessionTitle(record.displayTitle()), participantLabel(record.participantLabel), purpose(record.purpose),
      sourceOutcomeID(item.sourceOutcomeID), sourceCandidateID(item.sourceCandidateID), title(item.title), ownerKind(item.ownerKind),
      ownerLabel(item.ownerLabel), dueDate(item.dueDate), dueAt(item.dueAt), dueTimezone(item.dueTimezone),
      duePrecision(item.duePrecision), status(item.status), reviewState(item.reviewState), snoozedUntil(item.snoozedUntil),
      publishedAt(item.publishedAt), updatedAt(item.updatedAt) {}

QJsonObject WorkItemIndexEntry::toJson() const {
    QJsonObject out{{QStringLiteral("work_item_id"), Json::uuidString(workItemID)},
                    {QStringLiteral("session_id"), Json::uuidString(sessionID)},
                    {QStringLiteral("profile_id"), Json::uuidString(profileID)},
                    {QStringLiteral("profile_name_snapshot"), profileNameSnapshot},
                    {QStringLiteral("session_title"), sessionTitle},
                    {QStringLiteral("participant_label"), participantLabel},
                    {QStringLiteral("purpose"), toWire(purpose)},
                    {QStringLiteral("title"), title},
                    {QStringLiteral("owner_kind"), toWire(ownerKind)},
                    {QStringLiteral("due_precision"), toWire(duePrecision)},
                    {QStringLiteral("status"), toWire(status)},
                    {QStringLiteral("review_state"), toWire(reviewState)},
                    {QStringLiteral("updated_at"), OmbriISO8601::encode(updatedAt)}};
    if (sourceOutcomeID) out.insert(QStringLiteral("source_outcome_id"), Json::uuidString(*sourceOutcomeID));
    if (sourceCandidateID) out.insert(QStringLiteral("source_candidate_id"), Json::uuidString(*sourceCandidateID));
    if (ownerLabel) out.insert(QStringLiteral("owner_label"), *ownerLabel);
    if (dueDate) out.insert(QStringLiteral("due_date"), *dueDate);
    if (dueAt) out.insert(QStringLiteral("due_at"), OmbriISO8601::encode(*dueAt));
    if (dueTimezone) out.insert(QStringLiteral("due_timezone"), *dueTimezone);
    if (snoozedUntil) out.insert(QStringLiteral("snoozed_until"), OmbriISO8601::encode(*snoozedUntil));
    if (publishedAt) out.insert(QStringLiteral("published_at"), OmbriISO8601::encode(*publishedAt));
    return out;
}

WorkItemIndexEntry WorkItemIndexEntry::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader r(value, codingPath);
    WorkItemIndexEntry e;
    e.workItemID = r.uuid(QStringLiteral("work_item_id"));
    e.sessionID = r.uuid(QStringLiteral("session_id"));
    e.profileID = r.uuid(QStringLiteral("profile_id"));
    e.profileNameSnapshot = r.string(QStringLiteral("profile_name_snapshot"));
    e.sessionTitle = r.string(QStringLiteral("session_title"));
    e.participantLabel = r.string(QStringLiteral("participant_label"));
    e.purpose = r.enumeration<ConversationWorkSessionPurpose>(QStringLiteral("purpose"), conversationWorkSessionPurposeFromWire);
    e.sourceOutcomeID = r.optionalUuid(QStringLiteral("source_outcome_id"));
    e.sourceCandidateID = r.optionalUuid(QStringLiteral("source_candidate_id"));
    e.title = r.string(QStringLiteral("title"));
    e.ownerKind = r.enumeration<WorkItemOwnerKind>(QStringLiteral("owner_kind"), workItemOwnerKindFromWire);
    e.ownerLabel = r.optionalString(QStringLiteral("owner_label"));
    e.dueDate = r.optionalString(QStringLiteral("due_date"));
    e.dueAt = r.optionalIsoDate(QStringLiteral("due_at"));
    e.dueTimezone = r.optionalString(QStringLiteral("due_timezone"));
    e.duePrecision = r.enumeration<WorkItemDuePrecision>(QStringLiteral("due_precision"), workItemDuePrecisionFromWire);
    e.status = r.enumeration<WorkItemStatus>(QStringLiteral("status"), workItemStatusFromWire);
    e.reviewState = r.enumeration<WorkItemReviewState>(QStringLiteral("review_state"), workItemReviewStateFromWire);
    e.snoozedUntil = r.optionalIsoDate(QStringLiteral("snoozed_until"));
    e.publishedAt = r.optionalIsoDate(QStringLiteral("published_at"));
    e.updatedAt = r.isoDate(QStringLiteral("updated_at"));
    return e;
}

} // namespace ombrelo
