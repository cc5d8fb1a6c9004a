/*
 * Builds work items, checks them and converts them to and from JSON. The constructor repairs what
 * it is given while validate() only refuses, so a constructed item can still be invalid. toJson()
 * validates before it writes; fromJson() fills the fields itself, without the constructor's
 * trimming and cutting, adjusts schema 1 lifecycles and then validates. Reading needs the same
 * date form that was used for writing.
 */
#include "OmbreloCore/WorkItems/WorkItem.h"

#include "OmbreloCore/Foundation/EnumWire.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Foundation/TimeZones.h"
#include "OmbreloCore/WorkItems/WorkItemValidationError.h"

#include <QJsonArray>
#include <QSet>

namespace ombrelo {

namespace {

// Indexed by the enumerator's numeric value, so the order must follow the enum declaration:
// inProgress is 1 and gives "in_progress". A status inserted in the enum without a name at the
// same place would shift the words.
constexpr std::array<const char16_t*, 4> kStatusNames{u"open", u"in_progress", u"done", u"dismissed"};
constexpr std::array<const char16_t*, 3> kReviewNames{u"needs_review", u"confirmed", u"dismissed"};

using ItemCase = WorkItemValidationError::Case;

bool longerThan(const std::optional<QString>& text, qsizetype limit) { return text && Text::scalarCount(*text) > limit; }

// Gives an explicit JSON null for an absent optional, which keeps its key in the object toJson()
// writes.
QJsonValue orNull(const std::optional<QString>& text) { return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null); }
QJsonValue orNull(const std::optional<QUuid>& id) { return id ? QJsonValue(Json::uuidString(*id)) : QJsonValue(QJsonValue::Null); }
QJsonValue orNull(const std::optional<QDateTime>& date, JsonDateForm dates) {
    return date ? encodeDate(*date, dates) : QJsonValue(QJsonValue::Null);
}

std::optional<QDateTime> optionalDate(const JsonReader& r, const QString& key, JsonDateForm dates) {
    if (!r.has(key)) return std::nullopt;
    return decodeDate(r.value(key), r.pathFor(key), dates);
}

// Says which status may stand beside a review state: an unreviewed item cannot be finished, a
// dismissed review needs a dismissed status, and a confirmed item may have any status, dismissed
// included. The schema 1 changes in fromJson() must end in a pair accepted here.
bool lifecycleAllowed(WorkItemReviewState review, WorkItemStatus status) {
    switch (review) {
    case WorkItemReviewState::needsReview: return status == WorkItemStatus::open || status == WorkItemStatus::inProgress;
    case WorkItemReviewState::confirmed: return true;
    case WorkItemReviewState::dismissed: return status == WorkItemStatus::dismissed;
    }
    return false;
}

bool isFinished(WorkItemStatus status) { return status == WorkItemStatus::done || status == WorkItemStatus::dismissed; }

} // namespace

QString toWire(WorkItemStatus status) { return QString::fromUtf16(kStatusNames[static_cast<std::size_t>(status)]); }
std::optional<WorkItemStatus> workItemStatusFromWire(const QString& raw) { return enumFromWire(kAllWorkItemStatuses, raw); }
QString toWire(WorkItemReviewState state) { return QString::fromUtf16(kReviewNames[static_cast<std::size_t>(state)]); }
std::optional<WorkItemReviewState> workItemReviewStateFromWire(const QString& raw) { return enumFromWire(kAllWorkItemReviewStates, raw); }

// Trims before cutting, so surrounding blanks do not use up the limit: 10 leading spaces and 4000
// letters keep all 4000 letters, where cutting first would lose 10.
QString WorkItem::requiredTitle(const QString& title) {
    const QString cut = Text::scalarPrefix(Text::trimmed(title), maximumTitleScalarCount);
    return cut.isEmpty() ? QStringLiteral("Untitled work item") : cut;
}

// Absent, empty and all-blank texts all come out as nullopt, and longer text is shortened without
// an error.
std::optional<QString> WorkItem::bounded(const std::optional<QString>& text, qsizetype limit) {
    if (!text) return std::nullopt;
    QString cut = Text::scalarPrefix(Text::trimmed(*text), limit);
    if (cut.isEmpty()) return std::nullopt;
    return cut;
}

// Dropping the schema 2 fields raises no error, so a schema 1 item given an owner still passes the
// schema rule in validate(). The version itself is not checked: 3 is stored as given and refused
// only on validation.
WorkItem::WorkItem(qint64 schemaVersion_, QUuid id_, QUuid sessionID_, std::optional<QUuid> sourceOutcomeID_,
                   std::optional<QUuid> sourceCandidateID_, const QString& title_, WorkItemOwnerKind ownerKind_,
                   const std::optional<QString>& ownerLabel_, const WorkItemDue& due_, WorkItemStatus status_,
                   WorkItemReviewState reviewState_, std::optional<QDateTime> snoozedUntil_, std::optional<QDateTime> publishedAt_,
                   std::vector<OutcomeEvidenceReference> evidenceReferences_, QDateTime createdAt_, std::optional<QDateTime> updatedAt_)
    : schemaVersion(schemaVersion_), id(id_), sessionID(sessionID_), sourceOutcomeID(sourceOutcomeID_),
      sourceCandidateID(sourceCandidateID_), title(requiredTitle(title_)),
      ownerKind(schemaVersion_ > 1 ? ownerKind_ : WorkItemOwnerKind::unassigned),
      ownerLabel(bounded(ownerLabel_, maximumOwnerLabelScalarCount)), status(status_),
      reviewState(reviewState_), snoozedUntil(std::move(snoozedUntil_)),
      publishedAt(schemaVersion_ >= 2 ? std::move(publishedAt_) : std::nullopt), evidenceReferences(std::move(evidenceReferences_)),
      createdAt(createdAt_), updatedAt(updatedAt_.value_or(createdAt_)) {
    // The four due fields come from one normalised value, so they agree; taking one from due_
    // directly could bring back a date the precision does not allow.
    const WorkItemDue kept = due_.normalized();
    dueDate = kept.date;
    dueAt = kept.at;
    dueTimezone = kept.timezone;
    duePrecision = kept.precision;
    // The first 20 references stay: 23 become 20. The test also keeps resize from padding a
    // shorter list with empty references.
    if (static_cast<qsizetype>(evidenceReferences.size()) > maximumEvidenceReferenceCount)
        evidenceReferences.resize(static_cast<std::size_t>(maximumEvidenceReferenceCount));
}

// Needs both ids. The converter does not match an item without a key to any candidate.
std::optional<WorkItemSourceKey> WorkItem::sourceKey() const {
    if (!sourceOutcomeID || !sourceCandidateID) return std::nullopt;
    return WorkItemSourceKey{*sourceOutcomeID, *sourceCandidateID};
}

// Stops at the first broken rule, so the order below decides which error the caller sees. The
// schema comes first because the next rule depends on it.
void WorkItem::validate() const {
    const auto fail = [this](ItemCase kase) { return WorkItemValidationError::of(kase, id); };
    if (schemaVersion != 1 && schemaVersion != 2) throw WorkItemValidationError::unsupportedSchema(schemaVersion);
    // toJson() leaves both fields out for schema 1, so letting them through would lose them on
    // writing.
    if (schemaVersion == 1 && (ownerKind != WorkItemOwnerKind::unassigned || publishedAt)) throw fail(ItemCase::invalidSchemaFields);
    if (Text::isBlank(title)) throw fail(ItemCase::invalidTitle);
    // Limits are inclusive: a title of 4000 scalars passes and 4001 fails.
    if (Text::scalarCount(title) > maximumTitleScalarCount || longerThan(ownerLabel, maximumOwnerLabelScalarCount) ||
        longerThan(dueDate, maximumDueDateScalarCount) || longerThan(dueTimezone, maximumDueTimezoneScalarCount) ||
        static_cast<qsizetype>(evidenceReferences.size()) > maximumEvidenceReferenceCount)
        throw fail(ItemCase::invalidBounds);
    // Both ids or neither: with half a pair sourceKey() would return nothing, and the item would
    // look as if it had no source.
    if (sourceOutcomeID.has_value() != sourceCandidateID.has_value()) throw fail(ItemCase::invalidSourceIdentity);
    // Only a participant needs a label, but a label that is present must hold text whatever the
    // kind.
    if ((!ownerLabel && ownerKind == WorkItemOwnerKind::participant) || (ownerLabel && Text::isBlank(*ownerLabel)))
        throw fail(ItemCase::invalidOwner);
    // Unspecified takes no due field, date_only a valid due_date and date_time a due_at. The time
    // zone is barred only for unspecified and optional for the other two, so a date_only item may
    // name one.
    switch (duePrecision) {
    case WorkItemDuePrecision::unspecified:
        if (dueDate || dueAt || dueTimezone) throw fail(ItemCase::invalidDuePrecision);
        break;
    case WorkItemDuePrecision::dateOnly:
        if (!dueDate || !LocalCalendarDate::isValid(*dueDate) || dueAt) throw fail(ItemCase::invalidDuePrecision);
        break;
    case WorkItemDuePrecision::dateTime:
        if (!dueAt || dueDate) throw fail(ItemCase::invalidDuePrecision);
        break;
    }
    if (dueTimezone && !TimeZones::isKnown(*dueTimezone)) throw fail(ItemCase::invalidDueTimezone);
    QSet<QUuid> cited;
    // A reference may start and end at the same moment. The constructor limits how many references
    // there are but does not look at their contents, so that is checked here.
    for (const auto& r : evidenceReferences) {
        if (r.endedAt < r.startedAt || Text::isBlank(r.excerpt) ||
            Text::scalarCount(r.excerpt) > OutcomeEvidenceReference::maximumExcerptCharacterCount)
            throw fail(ItemCase::invalidEvidence);
    }
    // An item may cite a transcript entry once; a second reference to it fails even with a
    // different excerpt.
    for (const auto& r : evidenceReferences) {
        if (cited.contains(r.transcriptEntryID)) throw fail(ItemCase::invalidEvidence);
        cited.insert(r.transcriptEntryID);
    }
    // Two rules share this error. Done with needs_review fails on the pair; done with confirmed
    // passes that but fails if a snooze is still set.
    if (!lifecycleAllowed(reviewState, status) || (isFinished(status) && snoozedUntil)) throw fail(ItemCase::invalidLifecycle);
    if (updatedAt < createdAt) throw fail(ItemCase::invalidTimeline);
}

QJsonObject evidenceReferenceToJson(const OutcomeEvidenceReference& r, JsonDateForm dates) {
    return QJsonObject{{QStringLiteral("transcript_entry_id"), Json::uuidString(r.transcriptEntryID)},
                       {QStringLiteral("speaker"), toWire(r.speaker)},
                       {QStringLiteral("started_at"), encodeDate(r.startedAt, dates)},
                       {QStringLiteral("ended_at"), encodeDate(r.endedAt, dates)},
                       {QStringLiteral("excerpt"), r.excerpt}};
}

// Time order and excerpt are not checked here but in WorkItem::validate(), so a caller that reads
// a reference alone must check them itself.
OutcomeEvidenceReference evidenceReferenceFromJson(const QJsonValue& value, const QString& codingPath, JsonDateForm dates) {
    const JsonReader r(value, codingPath);
    OutcomeEvidenceReference out;
    out.transcriptEntryID = r.uuid(QStringLiteral("transcript_entry_id"));
    out.speaker = r.enumeration<ConversationParticipant>(QStringLiteral("speaker"), conversationParticipantFromWire);
    out.startedAt = decodeDate(r.value(QStringLiteral("started_at")), r.pathFor(QStringLiteral("started_at")), dates);
    out.endedAt = decodeDate(r.value(QStringLiteral("ended_at")), r.pathFor(QStringLiteral("ended_at")), dates);
    out.excerpt = r.string(QStringLiteral("excerpt"));
    return out;
}

QJsonObject WorkItem::toJson(JsonDateForm dates) const {
    validate();
    QJsonArray evidence;
    for (const auto& r : evidenceReferences) evidence.append(evidenceReferenceToJson(r, dates));
    QJsonObject out{{QStringLiteral("schema_version"), schemaVersion},
                    {QStringLiteral("id"), Json::uuidString(id)},
                    {QStringLiteral("session_id"), Json::uuidString(sessionID)},
                    {QStringLiteral("source_outcome_id"), orNull(sourceOutcomeID)},
                    {QStringLiteral("source_candidate_id"), orNull(sourceCandidateID)},
                    {QStringLiteral("title"), title},
                    {QStringLiteral("owner_label"), orNull(ownerLabel)},
                    {QStringLiteral("due_date"), orNull(dueDate)},
                    {QStringLiteral("due_at"), orNull(dueAt, dates)},
                    {QStringLiteral("due_timezone"), orNull(dueTimezone)},
                    {QStringLiteral("due_precision"), toWire(duePrecision)},
                    {QStringLiteral("status"), toWire(status)},
                    {QStringLiteral("review_state"), toWire(reviewState)},
                    {QStringLiteral("snoozed_until"), orNull(snoozedUntil, dates)},
                    {QStringLiteral("evidence_refs"), evidence},
                    {QStringLiteral("created_at"), encodeDate(createdAt, dates)},
                    {QStringLiteral("updated_at"), encodeDate(updatedAt, dates)}};
    // The keys are left out rather than written as null, since fromJson() refuses a schema 1
    // object that has published_at at all, even with a null value.
    if (schemaVersion >= 2) {
        out.insert(QStringLiteral("owner_kind"), toWire(ownerKind));
        out.insert(QStringLiteral("published_at"), orNull(publishedAt, dates));
    }
    return out;
}

// Assigns the fields to a default item, so an over-long or blank title is refused by validate() at
// the end, not cut or replaced as the constructor would do.
WorkItem WorkItem::fromJson(const QJsonValue& value, const QString& codingPath, JsonDateForm dates) {
    const JsonReader r(value, codingPath);
    WorkItem w;
    // No version means schema 1.
    w.schemaVersion = r.optionalInteger(QStringLiteral("schema_version")).value_or(1);
    if (w.schemaVersion != 1 && w.schemaVersion != 2) throw WorkItemValidationError::unsupportedSchema(w.schemaVersion);
    w.id = r.uuid(QStringLiteral("id"));
    w.sessionID = r.uuid(QStringLiteral("session_id"));
    w.sourceOutcomeID = r.optionalUuid(QStringLiteral("source_outcome_id"));
    w.sourceCandidateID = r.optionalUuid(QStringLiteral("source_candidate_id"));
    w.title = r.string(QStringLiteral("title"));
    const auto owner = r.optionalEnumeration<WorkItemOwnerKind>(QStringLiteral("owner_kind"), workItemOwnerKindFromWire);
    // The version decides what is an error: schema 1 must not have the newer keys, schema 2 must
    // have owner_kind. contains() looks for the key itself, so a null published_at also fails
    // under schema 1.
    if (w.schemaVersion == 1) {
        if (owner || r.object().contains(QStringLiteral("published_at")))
            throw DecodingError::dataCorrupted(r.pathFor(QStringLiteral("schema_version")),
                                               QStringLiteral("Work Item schema 1 cannot contain schema 2 fields."));
        w.ownerKind = WorkItemOwnerKind::unassigned;
    } else {
        if (!owner) throw DecodingError(DecodingError::Kind::keyNotFound, r.pathFor(QStringLiteral("owner_kind")),
                                        QStringLiteral("Work Item schema 2 requires owner_kind."));
        w.ownerKind = *owner;
    }
    w.ownerLabel = r.optionalString(QStringLiteral("owner_label"));
    w.dueDate = r.optionalString(QStringLiteral("due_date"));
    w.dueAt = optionalDate(r, QStringLiteral("due_at"), dates);
    w.dueTimezone = r.optionalString(QStringLiteral("due_timezone"));
    // Without due_precision the item counts as unspecified, so a due_date beside it fails in the
    // switch below; the precision is not worked out from the field.
    w.duePrecision = r.optionalEnumeration<WorkItemDuePrecision>(QStringLiteral("due_precision"), workItemDuePrecisionFromWire)
                         .value_or(WorkItemDuePrecision::unspecified);
    // Applies the precision rules of validate() early so that the error can carry the field's
    // path. A time zone under unspecified is not tested here and is left to validate().
    switch (w.duePrecision) {
    case WorkItemDuePrecision::unspecified:
        if (w.dueDate || w.dueAt)
            throw DecodingError::dataCorrupted(r.pathFor(QStringLiteral("due_precision")),
                                               QStringLiteral("Unspecified due precision cannot carry a date."));
        break;
    case WorkItemDuePrecision::dateOnly:
        if (!w.dueDate || !LocalCalendarDate::isValid(*w.dueDate) || w.dueAt)
            throw DecodingError::dataCorrupted(r.pathFor(QStringLiteral("due_date")),
                                               QStringLiteral("date_only requires due_date and a null due_at."));
        break;
    case WorkItemDuePrecision::dateTime:
        if (!w.dueAt || w.dueDate)
            throw DecodingError::dataCorrupted(r.pathFor(QStringLiteral("due_at")),
                                               QStringLiteral("due_at is required when due_precision is date_time."));
        break;
    }
    w.status = r.enumeration<WorkItemStatus>(QStringLiteral("status"), workItemStatusFromWire);
    w.reviewState = r.enumeration<WorkItemReviewState>(QStringLiteral("review_state"), workItemReviewStateFromWire);
    w.snoozedUntil = optionalDate(r, QStringLiteral("snoozed_until"), dates);
    w.publishedAt = optionalDate(r, QStringLiteral("published_at"), dates);
    if (r.has(QStringLiteral("evidence_refs")))
        w.evidenceReferences = r.list(QStringLiteral("evidence_refs"), [dates](const QJsonValue& v, const QString& path) {
            return evidenceReferenceFromJson(v, path, dates);
        });
    w.createdAt = decodeDate(r.value(QStringLiteral("created_at")), r.pathFor(QStringLiteral("created_at")), dates);
    w.updatedAt = decodeDate(r.value(QStringLiteral("updated_at")), r.pathFor(QStringLiteral("updated_at")), dates);
    // The status is taken as given and the review state follows it: open with dismissed becomes
    // needs_review, done with needs_review or dismissed becomes confirmed, and dismissed with
    // needs_review becomes dismissed. Dismissed with confirmed is already allowed and stays. This
    // must come before validate(), which refuses the old pairs.
    if (w.schemaVersion == 1) {
        const bool active = w.status == WorkItemStatus::open || w.status == WorkItemStatus::inProgress;
        if (active && w.reviewState == WorkItemReviewState::dismissed) w.reviewState = WorkItemReviewState::needsReview;
        if (w.status == WorkItemStatus::done) w.reviewState = WorkItemReviewState::confirmed;
        if (w.status == WorkItemStatus::dismissed && w.reviewState == WorkItemReviewState::needsReview)
            w.reviewState = WorkItemReviewState::dismissed;
        // A snooze on a finished schema 1 item is dropped; on a schema 2 item it makes validate()
        // throw.
        if (isFinished(w.status)) w.snoozedUntil.reset();
    }
    w.validate();
    return w;
}

} // namespace ombrelo
