/*
 * Joins a work item with its session's context into one inbox row, and turns such a row into JSON
 * and back. The context half is left to the SessionContext base on every path, so only the item's
 * half is spelled out here. Reading does not judge whether the fields agree with each other;
 * isValidIndexEntry in WorkItemIndexRules does that.
 */
#include "OmbreloCore/WorkItems/WorkItemIndexEntry.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"

namespace ombrelo {

// The session id comes from the item and the rest of the context from the record. The two are not
// compared, so a caller must pair an item with the record of its own session.
WorkItemIndexEntry::WorkItemIndexEntry(const WorkItem& item, const ConversationSessionRecord& record)
    : SessionContext(forIndexRow(item.sessionID, record)), workItemID(item.id), sourceOutcomeID(item.sourceOutcomeID), sourceCandidateID(item.sourceCandidateID), title(item.title), ownerKind(item.ownerKind),
      ownerLabel(item.ownerLabel), dueDate(item.dueDate), dueAt(item.dueAt), dueTimezone(item.dueTimezone),
      duePrecision(item.duePrecision), status(item.status), reviewState(item.reviewState), snoozedUntil(item.snoozedUntil),
      publishedAt(item.publishedAt), updatedAt(item.updatedAt) {}

QJsonObject WorkItemIndexEntry::toJson() const {
    // These keys are written for every row, and fromJson reads them with the non-optional readers.
    // A key moved to the conditional group below has to become optional there too.
    QJsonObject out{{QStringLiteral("work_item_id"), Json::uuidString(workItemID)},
                    {QStringLiteral("title"), title},
                    {QStringLiteral("owner_kind"), toWire(ownerKind)},
                    {QStringLiteral("due_precision"), toWire(duePrecision)},
                    {QStringLiteral("status"), toWire(status)},
                    {QStringLiteral("review_state"), toWire(reviewState)},
                    {QStringLiteral("updated_at"), OmbriISO8601::encode(updatedAt)}};
    // The context goes into the same flat object as the row's fields, so the two must not share a
    // key: a later insert would replace the earlier value.
    writeTo(out);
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
    // The cast limits the assignment to the base part; the row's own fields are filled one by one
    // below.
    static_cast<SessionContext&>(e) = read(r);
    e.workItemID = r.uuid(QStringLiteral("work_item_id"));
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
    // Required, unlike the other times, because the inbox order falls back on it whenever two due
    // instants tie or are both absent.
    e.updatedAt = r.isoDate(QStringLiteral("updated_at"));
    return e;
}

} // namespace ombrelo
