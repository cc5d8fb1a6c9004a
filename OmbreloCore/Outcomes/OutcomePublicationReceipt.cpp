/*
 * Builds, checks, encodes and decodes the record of one publication of an outcome. The main
 * constructor normalizes its input but does not judge it; validate() holds the rules, and toJson
 * runs it first while fromJson runs it last, so an invalid receipt neither leaves nor enters as
 * JSON. Two receipt schemas are accepted, and they differ in whether work item ids may be present.
 * Key comparison and id ordering live here too, because equality and the order of the written ids
 * depend on them.
 */
#include "OmbreloCore/Outcomes/OutcomePublicationReceipt.h"

#include "OmbreloCore/Foundation/EnumWire.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Outcomes/WholeSecondISO8601.h"

#include <algorithm>

namespace ombrelo {

namespace {

// Indexed by the enumerator's value, so the order must follow the enum's declaration: actionCSV
// has the value 2 and picks "action_csv". A new enumerator needs its name at the same position.
constexpr std::array<const char16_t*, 5> kDestinationNames{u"copy", u"markdown", u"action_csv", u"calendar", u"email_draft"};
constexpr std::array<const char16_t*, 2> kStatusNames{u"completed", u"draft_prepared"};

using ValidationCase = OutcomePublicationReceiptValidationError::Case;

} // namespace

QString toWire(OutcomePublicationDestination destination) { return QString::fromUtf16(kDestinationNames[static_cast<std::size_t>(destination)]); }
// The lookup is given kAllOutcomePublicationDestinations, so a new destination has to join that
// list as well as the name table, or it could be written but not read back.
std::optional<OutcomePublicationDestination> outcomePublicationDestinationFromWire(const QString& raw) {
    return enumFromWire(kAllOutcomePublicationDestinations, raw);
}
QString toWire(OutcomePublicationStatus status) { return QString::fromUtf16(kStatusNames[static_cast<std::size_t>(status)]); }
std::optional<OutcomePublicationStatus> outcomePublicationStatusFromWire(const QString& raw) {
    return enumFromWire(kAllOutcomePublicationStatuses, raw);
}

bool uuidTextPrecedes(const QUuid& a, const QUuid& b) noexcept {
    // The text is the fields' hexadecimal digits, most significant first, so it orders as the fields do.
    if (a.data1 != b.data1) return a.data1 < b.data1;
    // A later field counts only when all earlier ones are equal. QUuid's own operator< compares
    // the variant first, which would not give the text order, so it is not used here.
    if (a.data2 != b.data2) return a.data2 < b.data2;
    if (a.data3 != b.data3) return a.data3 < b.data3;
    // The last eight bytes are unsigned and in text order, so comparing them byte by byte matches
    // comparing their digits: 0x9F comes before 0xA0 both ways.
    return std::lexicographical_compare(std::begin(a.data4), std::end(a.data4), std::begin(b.data4), std::end(b.data4));
}

// MARK: validation error

OutcomePublicationReceiptValidationError::OutcomePublicationReceiptValidationError(Case kase, qint64 version, const QString& message)
    : AppError(QStringLiteral("OmbreloCore.OutcomePublicationReceiptValidationError"), static_cast<int>(kase), message), m_case(kase),
      m_version(version) {}

// The version goes into the message and also into version(), so a caller can read the number
// without parsing text.
OutcomePublicationReceiptValidationError OutcomePublicationReceiptValidationError::unsupportedSchema(qint64 version) {
    return {Case::unsupportedSchema, version, QStringLiteral("The publication receipt uses unsupported schema version %1.").arg(version)};
}

// For the cases that carry no number; version() is then 0. Asking for unsupportedSchema here
// reports version 0, so use the factory above when the real version is known.
OutcomePublicationReceiptValidationError OutcomePublicationReceiptValidationError::of(Case kase) {
    switch (kase) {
    case Case::invalidIdempotencyKey: return {kase, 0, QStringLiteral("The publication receipt has an invalid idempotency key.")};
    case Case::invalidIncludedWorkItems:
        return {kase, 0, QStringLiteral("The publication receipt has invalid included Work Item identifiers.")};
    case Case::unsupportedSchema: break;
    }
    return unsupportedSchema(0);
}

// MARK: receipt

OutcomePublicationReceipt::OutcomePublicationReceipt(qint64 schemaVersion_, QUuid id_, QUuid outcomeID_, QUuid sessionID_,
                                                     OutcomePublicationDestination destination_, OutcomePublicationStatus status_,
                                                     const std::optional<QString>& idempotencyKey_, const QSet<QUuid>& includedWorkItemIDs_,
                                                     const QDateTime& createdAt_)
    : schemaVersion(schemaVersion_), id(id_), outcomeID(outcomeID_), sessionID(sessionID_), destination(destination_), status(status_),
      idempotencyKey(Text::graphemePrefix(Text::trimmed(idempotencyKey_.value_or(Json::uuidPathString(id_))),
                                          maximumIdempotencyKeyCharacterCount)),
      includedWorkItemIDs(includedWorkItemIDs_.begin(), includedWorkItemIDs_.end()), createdAt(WholeSecondISO8601::truncated(createdAt_)) {
    // A QSet has no dependable iteration order. Sorting makes two receipts with the same ids
    // compare equal and encode to the same array. Nothing is rejected in this constructor: a key
    // of spaces trims to empty and is kept so, since only a missing key falls back to the id, and
    // validate() then refuses it.
    std::sort(includedWorkItemIDs.begin(), includedWorkItemIDs.end(), uuidTextPrecedes);
}

// Checks run from the schema to the key to the work items, and the first broken rule decides which
// error is thrown.
void OutcomePublicationReceipt::validate() const {
    if (schemaVersion != 1 && schemaVersion != 2) throw OutcomePublicationReceiptValidationError::unsupportedSchema(schemaVersion);
    if (idempotencyKey.isEmpty() || Text::graphemeCount(idempotencyKey) > maximumIdempotencyKeyCharacterCount)
        throw OutcomePublicationReceiptValidationError::of(ValidationCase::invalidIdempotencyKey);
    const auto fail = [] { throw OutcomePublicationReceiptValidationError::of(ValidationCase::invalidIncludedWorkItems); };
    // Exactly 1000 ids pass and 1001 fail. This and the next three rules all report the same case.
    if (static_cast<qsizetype>(includedWorkItemIDs.size()) > maximumIncludedWorkItemCount) fail();
    // A set drops repeats, so a smaller set means a duplicate: three ids of which two are equal
    // give sizes 2 and 3. The constructor takes a set already, so this matters for lists read from
    // JSON or filled in directly.
    if (QSet<QUuid>(includedWorkItemIDs.begin(), includedWorkItemIDs.end()).size() != static_cast<qsizetype>(includedWorkItemIDs.size())) fail();
    // Schema 1 has no field for the ids, so toJson would drop them silently if this were let
    // through.
    if (schemaVersion == 1 && !includedWorkItemIDs.empty()) fail();
    // A prepared draft may not name work items; an empty list is valid with either status.
    if (!includedWorkItemIDs.empty() && status != OutcomePublicationStatus::completed) fail();
}

QJsonObject OutcomePublicationReceipt::toJson() const {
    validate();
    QJsonObject out{
        {QStringLiteral("schema_version"), schemaVersion},
        {QStringLiteral("id"), Json::uuidString(id)},
        {QStringLiteral("outcome_id"), Json::uuidString(outcomeID)},
        {QStringLiteral("session_id"), Json::uuidString(sessionID)},
        {QStringLiteral("destination"), toWire(destination)},
        {QStringLiteral("status"), toWire(status)},
        {QStringLiteral("idempotency_key"), idempotencyKey},
        {QStringLiteral("created_at"), WholeSecondISO8601::encode(createdAt)},
    };
    // The field is left out for schema 1 because fromJson refuses it there, even when empty. For
    // schema 2 it is written even when there are no ids, as the reader asks for the array.
    if (schemaVersion >= 2) {
        QJsonArray ids;
        for (const auto& item : includedWorkItemIDs) ids.append(Json::uuidString(item));
        out.insert(QStringLiteral("included_work_item_ids"), ids);
    }
    return out;
}

OutcomePublicationReceipt OutcomePublicationReceipt::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader r(value, codingPath);
    OutcomePublicationReceipt out;
    // A receipt with no version counts as schema 1, not as the current version that a new object
    // starts with.
    out.schemaVersion = r.optionalInteger(QStringLiteral("schema_version")).value_or(1);
    out.id = r.uuid(QStringLiteral("id"));
    out.outcomeID = r.uuid(QStringLiteral("outcome_id"));
    out.sessionID = r.uuid(QStringLiteral("session_id"));
    out.destination = r.enumeration<OutcomePublicationDestination>(QStringLiteral("destination"), outcomePublicationDestinationFromWire);
    out.status = r.enumeration<OutcomePublicationStatus>(QStringLiteral("status"), outcomePublicationStatusFromWire);
    // Taken as it stands, without the trimming and cutting the constructor does. An empty or
    // overlong key is therefore refused by validate() and not repaired.
    out.idempotencyKey = r.string(QStringLiteral("idempotency_key"));
    const QString idsKey = QStringLiteral("included_work_item_ids");
    if (out.schemaVersion < 2) {
        // The mere presence of the key is enough to fail, so an empty array or a null is refused
        // as well.
        if (r.object().contains(idsKey))
            throw DecodingError::dataCorrupted(r.pathFor(idsKey), QStringLiteral("Publication receipt schema 1 cannot contain included_work_item_ids."));
    } else {
        // Up to a thousand ids a receipt: the key path is built only for one that fails.
        const QJsonArray ids = r.array(idsKey);
        out.includedWorkItemIDs.reserve(static_cast<std::size_t>(ids.size()));
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const QJsonValue v = ids.at(i);
            // Anything but a string becomes nullopt here and joins the malformed strings in the
            // error branch. A number 7 is then reported by decodeString as a type mismatch, while
            // a string such as "xyz" gets past it to the invalid UUID error.
            std::optional<QUuid> parsed = v.isString() ? Json::parseUuid(v.toString()) : std::nullopt;
            if (!parsed) {
                decodeString(v, r.elementPath(idsKey, i)); // a type mismatch names its path
                throw DecodingError::dataCorrupted(r.elementPath(idsKey, i), QStringLiteral("Attempted to decode UUID from invalid UUID string."));
            }
            // Ids keep the order they were read in; they are not sorted again.
            out.includedWorkItemIDs.push_back(*parsed);
        }
    }
    out.createdAt = WholeSecondISO8601::decode(r.value(QStringLiteral("created_at")), r.pathFor(QStringLiteral("created_at")));
    // Unknown versions are caught here. Version 3 is read like schema 2 and version 0 like schema
    // 1, and if the fields decode, both end in unsupportedSchema.
    out.validate();
    return out;
}

bool OutcomePublicationReceipt::sameKey(const QString& a, const QString& b) {
    // The plain comparison comes first so that identical keys need no normalization.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// Compares every field, with the ids in order and the key by canonical equivalence. Receipt
// storage relies on this to tell a repeated append from a conflicting one.
bool operator==(const OutcomePublicationReceipt& a, const OutcomePublicationReceipt& b) {
    return a.schemaVersion == b.schemaVersion && a.id == b.id && a.outcomeID == b.outcomeID && a.sessionID == b.sessionID &&
           a.destination == b.destination && a.status == b.status && OutcomePublicationReceipt::sameKey(a.idempotencyKey, b.idempotencyKey) &&
           a.includedWorkItemIDs == b.includedWorkItemIDs && a.createdAt == b.createdAt;
}

} // namespace ombrelo
