/*
 * Turns outcome requests and their pending receipts into JSON bytes and back under strict rules.
 * Reading runs in a fixed order: bounded parse, check for unknown keys at each object level, typed
 * decoding, then the rules of the decoded value. Writing from an unvalidated value makes the value
 * checks first, while the encodeValidated forms rely on the argument's type as proof of them. The
 * stored-form functions at the end go through the same bytes, so a value kept with a session meets
 * the same checks as one read from a file.
 */
#include "OmbreloCore/Outcomes/OutcomeContractCodecs.h"

#include "OmbreloCore/Outcomes/OutcomeRequestValidationError.h"

#include <QJsonArray>

namespace ombrelo {

namespace {

// With an empty path the key stands alone, so a top-level key gets no leading dot: "" and "source"
// give "source", "request" and "source" give "request.source".
QString join(const QString& path, const QString& key) { return path.isEmpty() ? key : path + u'.' + key; }

// This set and the ones below must hold each key that the matching toJson writes. A key added
// there but not here would make decoding reject what encoding has just written. Each set is built
// on the first call and shared afterwards.
const QSet<QString>& requestKeys() {
    static const QSet<QString> keys{QStringLiteral("schema_version"), QStringLiteral("request_id"), QStringLiteral("source"),
                                    QStringLiteral("session"),        QStringLiteral("transcript"), QStringLiteral("markers"),
                                    QStringLiteral("output_type"),    QStringLiteral("prompt"),     QStringLiteral("output_locale")};
    return keys;
}
const QSet<QString>& sourceKeys() {
    static const QSet<QString> keys{QStringLiteral("session_id"), QStringLiteral("transcript_revision"),
                                    QStringLiteral("source_through_at")};
    return keys;
}
const QSet<QString>& sessionKeys() {
    static const QSet<QString> keys{QStringLiteral("title"), QStringLiteral("purpose"), QStringLiteral("objective"),
                                    QStringLiteral("participant_label"), QStringLiteral("timezone")};
    return keys;
}
const QSet<QString>& turnKeys() {
    static const QSet<QString> keys{QStringLiteral("id"), QStringLiteral("speaker"), QStringLiteral("started_at"),
                                    QStringLiteral("ended_at"), QStringLiteral("text")};
    return keys;
}
const QSet<QString>& markerKeys() {
    static const QSet<QString> keys{QStringLiteral("id"), QStringLiteral("kind"), QStringLiteral("transcript_entry_id"),
                                    QStringLiteral("note")};
    return keys;
}
const QSet<QString>& receiptKeys() {
    static const QSet<QString> keys{QStringLiteral("schema_version"), QStringLiteral("request"),
                                    QStringLiteral("recovery_disposition"), QStringLiteral("http_status"),
                                    QStringLiteral("error_code"), QStringLiteral("message"), QStringLiteral("updated_at")};
    return keys;
}

// Checks the elements of an array against one key set. A value that is missing or not an array
// passes here and is left to the typed decoding. The first loop looks at all elements before the
// second reports any key, so in an array holding an object with an unknown key and a number, the
// number is what gets reported. For path "markers", an unknown key "x" in the second element is
// named "markers[1].x".
void rejectEachObject(const QJsonValue& value, const QSet<QString>& allowed, const QString& path) {
    if (!value.isArray()) return;
    const QJsonArray items = value.toArray();
    for (const QJsonValue& item : items)
        if (!item.isObject()) return; // the typed decoding names the stray element
    for (qsizetype i = 0; i < items.size(); ++i)
        CreateOutcomeRequestContractCodec::rejectUnknown(items.at(i).toObject(), allowed,
                                                         path + u'[' + QString::number(i) + u']');
}

QByteArray write(const QJsonObject& object, JsonOutputFormatting formatting) {
    return formatting == JsonOutputFormatting::compactSortedKeys ? Json::compact(object) : Json::pretty(object);
}

} // namespace

QJsonObject parseContractObject(const QByteArray& bytes, qsizetype maxBytes) {
    const QJsonDocument document = Json::parseStrict(bytes, maxBytes);
    if (!document.isObject()) throw DecodingError::dataCorrupted({}, QStringLiteral("Expected an object."));
    return document.object();
}

// MARK: request

void CreateOutcomeRequestContractCodec::rejectUnknown(const QJsonObject& object, const QSet<QString>& allowed, const QString& path) {
    // Only surplus keys are found here; a missing key passes and is for the typed decoding to
    // notice. QJsonObject iterates in key order, so of several unknown keys the first in that
    // order is the one thrown.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!allowed.contains(it.key())) throw OutcomeRequestValidationError::unexpectedField(it.key(), join(path, it.key()));
}

// Goes from the top level down, so a stray outer key is reported before a stray inner one. An
// absent key yields an undefined value, for which isObject() is false, so absent and wrongly typed
// parts are skipped and left to fromJson.
void CreateOutcomeRequestContractCodec::rejectUnexpectedFields(const QJsonObject& object, const QString& path) {
    rejectUnknown(object, requestKeys(), path);
    const QJsonValue source = object.value(QStringLiteral("source"));
    if (source.isObject()) rejectUnknown(source.toObject(), sourceKeys(), join(path, QStringLiteral("source")));
    const QJsonValue session = object.value(QStringLiteral("session"));
    if (session.isObject()) rejectUnknown(session.toObject(), sessionKeys(), join(path, QStringLiteral("session")));
    rejectEachObject(object.value(QStringLiteral("transcript")), turnKeys(), join(path, QStringLiteral("transcript")));
    rejectEachObject(object.value(QStringLiteral("markers")), markerKeys(), join(path, QStringLiteral("markers")));
}

// The size limit applies to the pretty-printed bytes here, so indentation counts towards it.
QByteArray CreateOutcomeRequestContractCodec::encode(const CreateOutcomeRequest& request) {
    return encodeValidated(ValidatedCreateOutcomeRequest::validating(request), JsonOutputFormatting::prettyPrintedSortedKeys);
}

QByteArray CreateOutcomeRequestContractCodec::encodeValidated(const ValidatedCreateOutcomeRequest& request,
                                                              JsonOutputFormatting formatting) {
    QByteArray bytes = write(request.value().toJson(), formatting);
    // The size is taken from the bytes actually written, in the chosen formatting. A body of
    // exactly the maximum passes, one byte more throws.
    if (bytes.size() > CreateOutcomeRequest::maximumEncodedByteCount)
        throw OutcomeRequestValidationError::of(OutcomeRequestValidationError::Case::requestBodyTooLarge);
    return bytes;
}

CreateOutcomeRequest CreateOutcomeRequestContractCodec::decode(const QByteArray& bytes) {
    const QJsonObject object = parseContractObject(bytes, maximumReadByteCount);
    // Must precede fromJson: once the object has become a typed request, a key the type does not
    // know can no longer be seen.
    rejectUnexpectedFields(object);
    CreateOutcomeRequest request = CreateOutcomeRequest::fromJson(JsonReader::fromObject(object));
    // fromJson settles only the shape of the data; the rules on its values are checked here,
    // before the request reaches the caller.
    request.validate();
    return request;
}

// MARK: receipt

QByteArray PendingOutcomeGenerationReceiptContractCodec::encode(const PendingOutcomeGenerationReceipt& receipt) {
    // The same three checks, in the same order, as in decodeValidated, so a receipt written here
    // is not refused on reading for its request, schema version or recovery metadata.
    receipt.request.validate();
    if (receipt.schemaVersion != PendingOutcomeGenerationReceipt::currentSchemaVersion)
        throw OutcomeRequestValidationError::unsupportedSchema(receipt.schemaVersion);
    receipt.validateRecoveryMetadata();
    return Json::pretty(receipt.toJson());
}

// Makes no check of its own and, unlike the request form, sets no size limit.
QByteArray PendingOutcomeGenerationReceiptContractCodec::encodeValidated(const ValidatedPendingOutcomeGenerationReceipt& receipt,
                                                                         JsonOutputFormatting formatting) {
    return write(receipt.value().toJson(), formatting);
}

ValidatedPendingOutcomeGenerationReceipt PendingOutcomeGenerationReceiptContractCodec::decodeValidated(const QByteArray& bytes) {
    const QJsonObject object = parseContractObject(bytes, CreateOutcomeRequestContractCodec::maximumReadByteCount);
    // Covers the receipt's own level only; the nested request has a different key set and is
    // checked below.
    CreateOutcomeRequestContractCodec::rejectUnknown(object, receiptKeys());
    const QJsonValue request = object.value(QStringLiteral("request"));
    // A request that is absent, null or of another type ends here with the same error, so
    // toObject() below never turns such a value into an empty object.
    if (!request.isObject())
        throw DecodingError(DecodingError::Kind::keyNotFound, {}, QStringLiteral("Missing request."));
    // The prefix makes messages point into the receipt: an unknown key "x" in the source is named
    // "request.source.x".
    CreateOutcomeRequestContractCodec::rejectUnexpectedFields(request.toObject(), QStringLiteral("request"));
    PendingOutcomeGenerationReceipt receipt = PendingOutcomeGenerationReceipt::fromJson(JsonReader::fromObject(object));
    receipt.request.validate();
    // Checked after the request, so a receipt with both an invalid request and another schema
    // version reports the request.
    if (receipt.schemaVersion != PendingOutcomeGenerationReceipt::currentSchemaVersion)
        throw OutcomeRequestValidationError::unsupportedSchema(receipt.schemaVersion);
    receipt.validateRecoveryMetadata();
    // Copied out before the return statement moves the receipt; inside that statement the copy
    // could read a request already moved from.
    ValidatedCreateOutcomeRequest validatedRequest(receipt.request);
    return ValidatedPendingOutcomeGenerationReceipt(std::move(receipt), std::move(validatedRequest));
}

PendingOutcomeGenerationReceipt PendingOutcomeGenerationReceiptContractCodec::decode(const QByteArray& bytes) {
    return decodeValidated(bytes).value();
}

// MARK: stored form

ConversationSessionJSONValue structuredData(const CreateOutcomeRequest& request) {
    // Encodes and parses again instead of building the value directly, so no request reaches
    // storage without passing validation and the size limit.
    return ConversationSessionJSONValue::decode(CreateOutcomeRequestContractCodec::encode(request));
}

CreateOutcomeRequest createOutcomeRequestFromStructuredData(const ConversationSessionJSONValue& value) {
    return CreateOutcomeRequestContractCodec::decode(value.encoded());
}

ConversationSessionJSONValue structuredData(const PendingOutcomeGenerationReceipt& receipt) {
    return ConversationSessionJSONValue::decode(PendingOutcomeGenerationReceiptContractCodec::encode(receipt));
}

// A stored value gets no shortcut: it is turned back into bytes and passes the full strict
// decoding.
PendingOutcomeGenerationReceipt pendingOutcomeGenerationReceiptFromStructuredData(const ConversationSessionJSONValue& value) {
    return PendingOutcomeGenerationReceiptContractCodec::decode(value.encoded());
}

} // namespace ombrelo
