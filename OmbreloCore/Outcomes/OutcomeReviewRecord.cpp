/*
 * Creates review records for generated outcomes, works out which items are still open, and
 * converts records to and from JSON. A record starts from a bundle with one item review per entry,
 * and its open items are later found by matching item ids against that bundle again. The
 * constructors clean up what they are given, while the JSON readers fill the fields directly and
 * keep stored values as they stand, so that validation judges what was really stored. Writing a
 * record validates it first. Schema 1 has no summary review in its JSON, so there the summary is
 * derived from the status.
 */
#include "OmbreloCore/Outcomes/OutcomeReviewRecord.h"

#include "OmbreloCore/Foundation/EnumWire.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Outcomes/WorkOutcomeBundle.h"
#include "OmbreloCore/WorkItems/WorkItem.h"

#include <QHash>
#include <QSet>

namespace ombrelo {

namespace {

// Both tables are indexed by the enum's numeric value, so their order must match the enum
// declarations: OutcomeReviewStatus::completed is 1 and gives "completed". A name out of place
// would store one state as another.
constexpr std::array<const char16_t*, 2> kReviewStatusNames{u"in_progress", u"completed"};
constexpr std::array<const char16_t*, 4> kResolutionNames{u"needs_review", u"confirmed", u"edited", u"dismissed"};

// Trimmed, cut to the limit in scalars, absent when nothing is left: the work item's rule.
std::optional<QString> boundedReviewText(const std::optional<QString>& text, qsizetype limit) { return WorkItem::bounded(text, limit); }

// An absent value leaves its key out of the object; no null is written.
void insertOptional(QJsonObject& out, const QString& key, const std::optional<QString>& value) {
    if (value) out.insert(key, *value);
}

OutcomeItemReviewResolution startingResolution(bool confirmed) {
    return confirmed ? OutcomeItemReviewResolution::confirmed : OutcomeItemReviewResolution::needsReview;
}

} // namespace

QString toWire(OutcomeReviewStatus status) { return QString::fromUtf16(kReviewStatusNames[static_cast<std::size_t>(status)]); }
std::optional<OutcomeReviewStatus> outcomeReviewStatusFromWire(const QString& raw) { return enumFromWire(kAllOutcomeReviewStatuses, raw); }
QString toWire(OutcomeItemReviewResolution resolution) { return QString::fromUtf16(kResolutionNames[static_cast<std::size_t>(resolution)]); }
std::optional<OutcomeItemReviewResolution> outcomeItemReviewResolutionFromWire(const QString& raw) {
    return enumFromWire(kAllOutcomeItemReviewResolutions, raw);
}

// MARK: summary review

OutcomeSummaryReview::OutcomeSummaryReview(OutcomeItemReviewResolution resolution_, const std::optional<QString>& editedText_,
                                           QDateTime updatedAt_)
    : resolution(resolution_), editedText(boundedReviewText(editedText_, maximumEditedTextScalarCount)), updatedAt(std::move(updatedAt_)) {}

QJsonObject OutcomeSummaryReview::toJson(JsonDateForm dates) const {
    QJsonObject out;
    out.insert(QStringLiteral("resolution"), toWire(resolution));
    insertOptional(out, QStringLiteral("edited_text"), editedText);
    out.insert(QStringLiteral("updated_at"), encodeDate(updatedAt, dates));
    return out;
}

// Fills a default object and bypasses the trimming constructor, so a text over the limit arrives
// at its full length and is not silently cut before validation.
OutcomeSummaryReview OutcomeSummaryReview::fromJson(const QJsonValue& value, const QString& codingPath, JsonDateForm dates) {
    const JsonReader r(value, codingPath);
    OutcomeSummaryReview s;
    s.resolution = r.enumeration<OutcomeItemReviewResolution>(QStringLiteral("resolution"), outcomeItemReviewResolutionFromWire);
    s.editedText = r.optionalString(QStringLiteral("edited_text"));
    s.updatedAt = decodeDate(r.value(QStringLiteral("updated_at")), r.pathFor(QStringLiteral("updated_at")), dates);
    return s;
}

// MARK: item review

OutcomeItemReview::OutcomeItemReview(QUuid itemID_, OutcomeItemReviewResolution resolution_, const std::optional<QString>& editedText_,
                                     std::optional<WorkItemOwnerKind> ownerKind_, const std::optional<QString>& ownerLabel_,
                                     const WorkItemDue& due_, QDateTime updatedAt_)
    : itemID(itemID_), resolution(resolution_), editedText(boundedReviewText(editedText_, maximumEditedTextScalarCount)), ownerKind(ownerKind_),
      ownerLabel(boundedReviewText(ownerLabel_, maximumOwnerLabelScalarCount)), updatedAt(std::move(updatedAt_)) {
    // The due value is normalised as a whole and only then split into the four fields, because its
    // parts depend on each other. due() puts them together again.
    const WorkItemDue kept = due_.normalized();
    dueDate = kept.date;
    dueAt = kept.at;
    dueTimezone = kept.timezone;
    duePrecision = kept.precision;
}

// The resolution, the due precision and the update time are written even at their defaults; the
// optional fields appear only when set.
QJsonObject OutcomeItemReview::toJson(JsonDateForm dates) const {
    QJsonObject out;
    out.insert(QStringLiteral("item_id"), Json::uuidString(itemID));
    out.insert(QStringLiteral("resolution"), toWire(resolution));
    insertOptional(out, QStringLiteral("edited_text"), editedText);
    if (ownerKind) out.insert(QStringLiteral("owner_kind"), toWire(*ownerKind));
    insertOptional(out, QStringLiteral("owner_label"), ownerLabel);
    insertOptional(out, QStringLiteral("due_date"), dueDate);
    if (dueAt) out.insert(QStringLiteral("due_at"), encodeDate(*dueAt, dates));
    insertOptional(out, QStringLiteral("due_timezone"), dueTimezone);
    out.insert(QStringLiteral("due_precision"), toWire(duePrecision));
    out.insert(QStringLiteral("updated_at"), encodeDate(updatedAt, dates));
    return out;
}

// Unlike the constructor, this neither trims the texts nor normalises the due fields; they stay as
// stored.
OutcomeItemReview OutcomeItemReview::fromJson(const QJsonValue& value, const QString& codingPath, JsonDateForm dates) {
    const JsonReader r(value, codingPath);
    OutcomeItemReview i;
    i.itemID = r.uuid(QStringLiteral("item_id"));
    i.resolution = r.enumeration<OutcomeItemReviewResolution>(QStringLiteral("resolution"), outcomeItemReviewResolutionFromWire);
    i.editedText = r.optionalString(QStringLiteral("edited_text"));
    i.ownerKind = r.optionalEnumeration<WorkItemOwnerKind>(QStringLiteral("owner_kind"), workItemOwnerKindFromWire);
    i.ownerLabel = r.optionalString(QStringLiteral("owner_label"));
    i.dueDate = r.optionalString(QStringLiteral("due_date"));
    if (r.has(QStringLiteral("due_at")))
        i.dueAt = decodeDate(r.value(QStringLiteral("due_at")), r.pathFor(QStringLiteral("due_at")), dates);
    i.dueTimezone = r.optionalString(QStringLiteral("due_timezone"));
    i.duePrecision = r.enumeration<WorkItemDuePrecision>(QStringLiteral("due_precision"), workItemDuePrecisionFromWire);
    i.updatedAt = decodeDate(r.value(QStringLiteral("updated_at")), r.pathFor(QStringLiteral("updated_at")), dates);
    return i;
}

// MARK: record

OutcomeReviewRecord::OutcomeReviewRecord(QUuid id_, qint64 schemaVersion_, QUuid outcomeID_, QUuid sessionID_,
                                         qint64 sourceTranscriptRevision_, OutcomeReviewStatus status_,
                                         std::optional<OutcomeSummaryReview> summaryReview_, std::vector<OutcomeItemReview> itemReviews_,
                                         QDateTime createdAt_, std::optional<QDateTime> updatedAt_, std::optional<QDateTime> completedAt_)
    : id(id_), schemaVersion(schemaVersion_), outcomeID(outcomeID_), sessionID(sessionID_), sourceTranscriptRevision(sourceTranscriptRevision_),
      status(status_), itemReviews(std::move(itemReviews_)), createdAt(createdAt_), updatedAt(updatedAt_.value_or(createdAt_)),
      completedAt(std::move(completedAt_)) {
    // Runs in the body because the derived summary needs status and updatedAt, which the
    // initialiser list has set by now. Without an update time given, updatedAt already holds the
    // creation time, and the derived summary carries that too.
    summaryReview = summaryReview_ ? std::move(*summaryReview_) : derivedSummary(status, updatedAt);
}

// Shared by the constructor and the schema 1 reader, so both give the same summary: a completed
// record yields confirmed, one in progress yields needsReview. There is never an edited text.
OutcomeSummaryReview OutcomeReviewRecord::derivedSummary(OutcomeReviewStatus status, const QDateTime& updatedAt) {
    return OutcomeSummaryReview(startingResolution(status == OutcomeReviewStatus::completed), std::nullopt, updatedAt);
}

// Adds one review per bundle entry, in the order decisions, action items, open questions, risks,
// and gives all of them the same timestamp. The record gets a fresh random id, so two calls for
// one bundle give two different records.
OutcomeReviewRecord OutcomeReviewRecord::initial(const WorkOutcomeBundle& bundle, const QDateTime& now) {
    std::vector<OutcomeItemReview> items;
    items.reserve(bundle.decisions.size() + bundle.actionItems.size() + bundle.openQuestions.size() + bundle.risks.size());
    // For entries without owner or due data: both stay unset, and only the starting resolution
    // varies.
    const auto plain = [&](const QUuid& itemID, bool confirmed) {
        items.emplace_back(itemID, startingResolution(confirmed), std::nullopt, std::nullopt, std::nullopt, WorkItemDue{}, now);
    };
    for (const auto& d : bundle.decisions)
        plain(d.id, d.statementKind == WorkOutcomeDecisionKind::decision && d.evidenceStrength == OutcomeEvidenceStrength::explicit_);
    for (const auto& a : bundle.actionItems) {
        // Explicit evidence alone is not enough for an action item. One with an owner label starts
        // as needsReview even when neither confirmation flag is set, so a named owner is not
        // accepted unseen.
        const bool confirmed = a.evidenceStrength == OutcomeEvidenceStrength::explicit_ && !a.needsOwnerConfirmation &&
                               !a.needsDueConfirmation && !a.ownerLabel;
        // A confirmed item has no owner label, so its owner is recorded as unassigned. For an
        // unconfirmed one the owner kind stays empty, and the label from the bundle is not copied
        // into the review. The due value is carried over in both cases.
        items.emplace_back(a.id, startingResolution(confirmed), std::nullopt,
                           confirmed ? std::optional(WorkItemOwnerKind::unassigned) : std::nullopt, std::nullopt, a.due(), now);
    }
    // Both lists hold the same entry type, so one loop over their addresses handles them without
    // copying; questions come before risks.
    for (const auto* list : {&bundle.openQuestions, &bundle.risks})
        for (const auto& e : *list) plain(e.id, e.evidenceStrength == OutcomeEvidenceStrength::explicit_);
    // The summary is passed explicitly as confirmed. Leaving it out would derive needsReview from
    // the in-progress status and add one to the unresolved count of each new record.
    return OutcomeReviewRecord(QUuid::createUuid(), currentSchemaVersion, bundle.id, bundle.sessionID, bundle.sourceTranscriptRevision,
                               OutcomeReviewStatus::inProgress,
                               OutcomeSummaryReview(OutcomeItemReviewResolution::confirmed, std::nullopt, now), std::move(items), now, now);
}

// The pointer leads into itemReviews and is invalid once that vector reallocates or the record is
// gone. With repeated reviews of one item this gives the first, while unresolvedItemIDs counts
// such an item as unresolved.
const OutcomeItemReview* OutcomeReviewRecord::review(const QUuid& itemID) const {
    for (const auto& r : itemReviews)
        if (r.itemID == itemID) return &r;
    return nullptr;
}

// Indexes the reviews by item id, setting aside ids that occur more than once, and then walks the
// bundle. Reviews of items that are not in the bundle have no effect on the result.
std::vector<QUuid> OutcomeReviewRecord::unresolvedItemIDs(const WorkOutcomeBundle& bundle) const {
    QHash<QUuid, const OutcomeItemReview*> byID;
    QSet<QUuid> conflicting;
    byID.reserve(static_cast<qsizetype>(itemReviews.size()));
    for (const auto& r : itemReviews) {
        // Keeps a third review of an item from being indexed as if it were the only one. For
        // reviews A, B, A, A the first A is indexed, the second removes it and marks A as
        // conflicting, and the third is skipped here; only B stays indexed.
        if (conflicting.contains(r.itemID)) continue;
        if (byID.remove(r.itemID) > 0) conflicting.insert(r.itemID);
        else byID.insert(r.itemID, &r);
    }
    std::vector<QUuid> out;
    const auto consider = [&](const QUuid& itemID) {
        // A repeated review leaves the item open even if all its copies are resolved, since they
        // may disagree.
        if (conflicting.contains(itemID)) return out.push_back(itemID);
        // A missing id gives a null pointer, which the next line treats as not reviewed.
        const OutcomeItemReview* found = byID.value(itemID);
        if (!found || !found->isResolved()) out.push_back(itemID);
    };
    for (const auto& d : bundle.decisions) consider(d.id);
    for (const auto& a : bundle.actionItems) consider(a.id);
    for (const auto& q : bundle.openQuestions) consider(q.id);
    for (const auto& k : bundle.risks) consider(k.id);
    return out;
}

// With three open items and a summary still to review this gives 4; with the summary confirmed,
// edited or dismissed it gives 3.
qint64 OutcomeReviewRecord::unresolvedItemCount(const WorkOutcomeBundle& bundle) const {
    return static_cast<qint64>(unresolvedItemIDs(bundle).size()) + (summaryReview.isResolved() ? 0 : 1);
}

// The transcript revision has to match as well, so a review made for another revision of the same
// session's transcript does not count as belonging to this bundle.
bool OutcomeReviewRecord::validatesRelationship(const WorkOutcomeBundle& bundle) const {
    return outcomeID == bundle.id && sessionID == bundle.sessionID && sourceTranscriptRevision == bundle.sourceTranscriptRevision;
}

QJsonObject OutcomeReviewRecord::toJson(JsonDateForm dates) const {
    // Throws before anything is built, so a caller gets either a complete object or none.
    validate();
    QJsonObject out;
    out.insert(QStringLiteral("id"), Json::uuidString(id));
    out.insert(QStringLiteral("schema_version"), schemaVersion);
    out.insert(QStringLiteral("outcome_id"), Json::uuidString(outcomeID));
    out.insert(QStringLiteral("session_id"), Json::uuidString(sessionID));
    out.insert(QStringLiteral("source_transcript_revision"), sourceTranscriptRevision);
    out.insert(QStringLiteral("status"), toWire(status));
    // The reader refuses this key in schema 1 and derives the summary from the status, so writing
    // it there would make the record unreadable.
    if (schemaVersion >= 2) out.insert(QStringLiteral("summary_review"), summaryReview.toJson(dates));
    QJsonArray items;
    for (const auto& r : itemReviews) items.append(r.toJson(dates));
    out.insert(QStringLiteral("item_reviews"), items);
    out.insert(QStringLiteral("created_at"), encodeDate(createdAt, dates));
    out.insert(QStringLiteral("updated_at"), encodeDate(updatedAt, dates));
    if (completedAt) out.insert(QStringLiteral("completed_at"), encodeDate(*completedAt, dates));
    return out;
}

// Reads the fields in the stored form, passing the path along so that a decoding error can name
// the place. The version number is not checked against the known ones here: anything from 2
// upwards is read with the current layout.
OutcomeReviewRecord OutcomeReviewRecord::fromJson(const QJsonValue& value, const QString& codingPath, JsonDateForm dates) {
    const JsonReader r(value, codingPath);
    const auto date = [&](const QString& key) { return decodeDate(r.value(key), r.pathFor(key), dates); };
    OutcomeReviewRecord out;
    out.id = r.uuid(QStringLiteral("id"));
    out.schemaVersion = r.integer(QStringLiteral("schema_version"));
    out.outcomeID = r.uuid(QStringLiteral("outcome_id"));
    out.sessionID = r.uuid(QStringLiteral("session_id"));
    out.sourceTranscriptRevision = r.integer(QStringLiteral("source_transcript_revision"));
    out.status = r.enumeration<OutcomeReviewStatus>(QStringLiteral("status"), outcomeReviewStatusFromWire);
    out.itemReviews = r.list(QStringLiteral("item_reviews"),
                             [dates](const QJsonValue& v, const QString& path) { return OutcomeItemReview::fromJson(v, path, dates); });
    out.createdAt = date(QStringLiteral("created_at"));
    out.updatedAt = date(QStringLiteral("updated_at"));
    if (r.has(QStringLiteral("completed_at"))) out.completedAt = date(QStringLiteral("completed_at"));
    const QString summaryKey = QStringLiteral("summary_review");
    if (out.schemaVersion < 2) {
        // Tests for the key itself, so even a null summary_review is refused in a schema 1 record.
        if (r.object().contains(summaryKey))
            throw DecodingError::dataCorrupted(r.pathFor(summaryKey), QStringLiteral("Outcome review schema 1 cannot contain summary_review."));
        // Depends on status and updatedAt, so it must stay after both have been read.
        out.summaryReview = derivedSummary(out.status, out.updatedAt);
    } else {
        out.summaryReview = OutcomeSummaryReview::fromJson(r.value(summaryKey), r.pathFor(summaryKey), dates);
    }
    return out;
}

} // namespace ombrelo
