/*
 * Turns a WorkOutcomeBundle into its JSON form and back. Reading from bytes runs in three steps:
 * parse under the codec's own size limit, compare the keys of the top object, its items and their
 * evidence references with fixed sets, then build the typed bundle field by field. Writing builds
 * a QJsonObject tree that is either printed as text or wrapped directly for storage. The key sets,
 * the decode functions and the encode functions each spell the same key names, so a field added to
 * one has to be added to the others. No state is kept between calls apart from the constant key
 * sets.
 */
#include "OmbreloCore/Outcomes/WorkOutcomeContractCodec.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Outcomes/WorkOutcomeValidationError.h"

#include <QJsonArray>

namespace ombrelo {

namespace {

// An empty path means the document root, so no leading dot is written: "" with "risks" gives
// "risks", while "outcome" with "risks" gives "outcome.risks".
QString join(const QString& path, const QString& key) { return path.isEmpty() ? key : path + u'.' + key; }

// Has to list each key that toJson can write, including the optional source_through_at; a key
// written there but missing here would make decode refuse the codec's own output.
const QSet<QString>& topLevelKeys() {
    static const QSet<QString> keys{
        QStringLiteral("schema_version"), QStringLiteral("id"), QStringLiteral("request_id"), QStringLiteral("session_id"),
        QStringLiteral("source_transcript_revision"), QStringLiteral("source_through_at"), QStringLiteral("output_locale"),
        QStringLiteral("template_id"), QStringLiteral("summary"), QStringLiteral("decisions"), QStringLiteral("action_items"),
        QStringLiteral("open_questions"), QStringLiteral("risks"), QStringLiteral("rendered_document"), QStringLiteral("created_at")};
    return keys;
}

// The returned reference stays valid because the sets are function statics, built once on the
// first call. The evidence set is declared first since the other two are unions with it, so a key
// added to it is accepted in all three kinds of item.
const QSet<QString>& itemKeys(WorkOutcomeContractCodec::ItemKind kind) {
    static const QSet<QString> evidence{QStringLiteral("id"), QStringLiteral("text"), QStringLiteral("evidence_strength"),
                                        QStringLiteral("evidence_refs")};
    static const QSet<QString> decision = evidence + QSet<QString>{QStringLiteral("statement_kind")};
    static const QSet<QString> action =
        evidence + QSet<QString>{QStringLiteral("owner_label"), QStringLiteral("due_text"), QStringLiteral("due_at"),
                                 QStringLiteral("due_timezone"), QStringLiteral("due_date"), QStringLiteral("due_precision"),
                                 QStringLiteral("needs_owner_confirmation"), QStringLiteral("needs_due_confirmation")};
    // There is no default branch, so a compiler that checks enum switches can point out a new kind
    // that has no key set.
    switch (kind) {
    case WorkOutcomeContractCodec::ItemKind::decision: return decision;
    case WorkOutcomeContractCodec::ItemKind::actionCandidate: return action;
    case WorkOutcomeContractCodec::ItemKind::evidenceItem: return evidence;
    }
    // Reached only by a value that is none of the enumerators; it gives the function a result on
    // that path too.
    return evidence;
}

// Shared by the references of all item kinds, and matched by the five fields that decodeReference
// reads and encodeReferences writes.
const QSet<QString>& referenceKeys() {
    static const QSet<QString> keys{QStringLiteral("transcript_entry_id"), QStringLiteral("speaker"),
                                    QStringLiteral("started_at"), QStringLiteral("ended_at"), QStringLiteral("excerpt")};
    return keys;
}

// True for an empty array. Callers need this test because toObject() turns a non-object into an
// empty object, which would then pass the key check unnoticed.
bool allObjects(const QJsonArray& array) {
    for (const QJsonValue& v : array)
        if (!v.isObject()) return false;
    return true;
}

// Common entry for both functions that take bytes. An array or a scalar at the root is refused
// here, since the later steps work on a QJsonObject.
QJsonObject parseDocument(const QByteArray& bytes) {
    const QJsonDocument document = Json::parseStrict(bytes, WorkOutcomeContractCodec::maximumDocumentByteCount);
    if (!document.isObject()) throw DecodingError::dataCorrupted({}, QStringLiteral("Expected an object."));
    return document.object();
}

// MARK: typed decoding

OutcomeEvidenceReference decodeReference(const JsonReader& r) {
    OutcomeEvidenceReference out;
    // Fields are read in this order, so when several are bad the error names the first of them.
    // Whether the interval, speaker and excerpt agree with the transcript is left to the
    // validator.
    out.transcriptEntryID = r.uuid(QStringLiteral("transcript_entry_id"));
    out.speaker = r.enumeration<ConversationParticipant>(QStringLiteral("speaker"), conversationParticipantFromWire);
    out.startedAt = r.isoDate(QStringLiteral("started_at"));
    out.endedAt = r.isoDate(QStringLiteral("ended_at"));
    out.excerpt = r.string(QStringLiteral("excerpt"));
    return out;
}

std::vector<OutcomeEvidenceReference> decodeReferences(const JsonReader& r) {
    // The path given for each element goes into its own reader, so an error inside a reference can
    // be located by its position in the list.
    return r.list(QStringLiteral("evidence_refs"),
                  [](const QJsonValue& v, const QString& path) { return decodeReference(JsonReader(v, path)); });
}

OutcomeEvidenceStrength decodeStrength(const JsonReader& r) {
    return r.enumeration<OutcomeEvidenceStrength>(QStringLiteral("evidence_strength"), outcomeEvidenceStrengthFromWire);
}

WorkOutcomeEvidenceItem decodeEvidenceItem(const JsonReader& r) {
    // Serves both open_questions and risks, which share one item type and one key set.
    WorkOutcomeEvidenceItem out;
    out.id = r.uuid(QStringLiteral("id"));
    out.text = r.string(QStringLiteral("text"));
    out.evidenceStrength = decodeStrength(r);
    out.evidenceReferences = decodeReferences(r);
    return out;
}

WorkOutcomeDecision decodeDecision(const JsonReader& r) {
    WorkOutcomeDecision out;
    out.id = r.uuid(QStringLiteral("id"));
    out.text = r.string(QStringLiteral("text"));
    // statement_kind is what sets a decision apart from a plain evidence item; itemKeys allows it
    // for decisions alone.
    out.statementKind = r.enumeration<WorkOutcomeDecisionKind>(QStringLiteral("statement_kind"), workOutcomeDecisionKindFromWire);
    out.evidenceStrength = decodeStrength(r);
    out.evidenceReferences = decodeReferences(r);
    return out;
}

WorkOutcomeActionCandidate decodeAction(const JsonReader& r) {
    WorkOutcomeActionCandidate out;
    out.id = r.uuid(QStringLiteral("id"));
    out.text = r.string(QStringLiteral("text"));
    // The five optional reads here cover owner and due details that may be absent. Which of them
    // may or must occur together depends on due_precision and the two confirmation flags, and
    // validateAction decides that later, not this function.
    out.ownerLabel = r.optionalString(QStringLiteral("owner_label"));
    out.dueText = r.optionalString(QStringLiteral("due_text"));
    out.dueDate = r.optionalString(QStringLiteral("due_date"));
    out.dueAt = r.optionalIsoDate(QStringLiteral("due_at"));
    out.dueTimezone = r.optionalString(QStringLiteral("due_timezone"));
    // Precision and both confirmation flags are read as required fields, because the validator's
    // rules for the optional ones depend on them.
    out.duePrecision = r.enumeration<WorkItemDuePrecision>(QStringLiteral("due_precision"), workItemDuePrecisionFromWire);
    out.needsOwnerConfirmation = r.boolean(QStringLiteral("needs_owner_confirmation"));
    out.needsDueConfirmation = r.boolean(QStringLiteral("needs_due_confirmation"));
    out.evidenceStrength = decodeStrength(r);
    out.evidenceReferences = decodeReferences(r);
    return out;
}

// MARK: encoding

QJsonArray encodeReferences(const std::vector<OutcomeEvidenceReference>& references) {
    // The vector's order is kept, and an empty vector gives an empty array, so evidence_refs is
    // present in the output even without references.
    QJsonArray out;
    for (const auto& r : references)
        out.append(QJsonObject{{QStringLiteral("transcript_entry_id"), Json::uuidString(r.transcriptEntryID)},
                               {QStringLiteral("speaker"), toWire(r.speaker)},
                               {QStringLiteral("started_at"), OmbriISO8601::encode(r.startedAt)},
                               {QStringLiteral("ended_at"), OmbriISO8601::encode(r.endedAt)},
                               {QStringLiteral("excerpt"), r.excerpt}});
    return out;
}

QJsonObject encodeEvidenceItem(const WorkOutcomeEvidenceItem& item) {
    return QJsonObject{{QStringLiteral("id"), Json::uuidString(item.id)},
                       {QStringLiteral("text"), item.text},
                       {QStringLiteral("evidence_strength"), toWire(item.evidenceStrength)},
                       {QStringLiteral("evidence_refs"), encodeReferences(item.evidenceReferences)}};
}

QJsonObject encodeDecision(const WorkOutcomeDecision& item) {
    return QJsonObject{{QStringLiteral("id"), Json::uuidString(item.id)},
                       {QStringLiteral("text"), item.text},
                       {QStringLiteral("statement_kind"), toWire(item.statementKind)},
                       {QStringLiteral("evidence_strength"), toWire(item.evidenceStrength)},
                       {QStringLiteral("evidence_refs"), encodeReferences(item.evidenceReferences)}};
}

QJsonObject encodeAction(const WorkOutcomeActionCandidate& item) {
    // Starts with the fields that have a value in every action; the optional ones follow only if
    // set. QJsonObject keeps its keys sorted, so inserting them late does not change where they
    // appear in the text.
    QJsonObject out{{QStringLiteral("id"), Json::uuidString(item.id)},
                    {QStringLiteral("text"), item.text},
                    {QStringLiteral("due_precision"), toWire(item.duePrecision)},
                    {QStringLiteral("needs_owner_confirmation"), item.needsOwnerConfirmation},
                    {QStringLiteral("needs_due_confirmation"), item.needsDueConfirmation},
                    {QStringLiteral("evidence_strength"), toWire(item.evidenceStrength)},
                    {QStringLiteral("evidence_refs"), encodeReferences(item.evidenceReferences)}};
    if (item.ownerLabel) out.insert(QStringLiteral("owner_label"), *item.ownerLabel);
    if (item.dueText) out.insert(QStringLiteral("due_text"), *item.dueText);
    // due_date is stored as text and written unchanged, whereas due_at is a point in time and goes
    // through the ISO 8601 encoder.
    if (item.dueDate) out.insert(QStringLiteral("due_date"), *item.dueDate);
    if (item.dueAt) out.insert(QStringLiteral("due_at"), OmbriISO8601::encode(*item.dueAt));
    if (item.dueTimezone) out.insert(QStringLiteral("due_timezone"), *item.dueTimezone);
    return out;
}

// One loop for the differing item types; the encode function passed in picks the object form. An
// empty vector gives an empty array rather than a missing key.
template <typename T, typename F>
QJsonArray encodeList(const std::vector<T>& items, F encode) {
    QJsonArray out;
    for (const auto& item : items) out.append(encode(item));
    return out;
}

} // namespace

// Looks for extra keys only; a missing key is left to the typed decoding. QJsonObject iterates in
// key order, so with the unknown keys "why" and "extra" the error names "extra", wherever they
// stood in the text.
void WorkOutcomeContractCodec::rejectUnknown(const QJsonObject& object, const QSet<QString>& allowed, const QString& path) {
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!allowed.contains(it.key())) throw WorkOutcomeValidationError::unexpectedField(it.key(), join(path, it.key()));
}

// Checks the keys of one item list and of the references inside it. For path "decisions", an
// unknown key "why" in the first item is reported at "decisions[0].why", and one in that item's
// second reference at "decisions[0].evidence_refs[1].why".
void WorkOutcomeContractCodec::validateItemObjects(const QJsonValue& value, ItemKind kind, const QString& path) {
    // A value of the wrong type, or a missing one, raises nothing here: this pass judges keys, and
    // decode reads the same value again with its expected type.
    if (!value.isArray()) return;
    const QJsonArray items = value.toArray();
    // One element that is not an object makes the whole list skip the key check, so its other
    // elements are not examined either.
    if (items.isEmpty() || !allObjects(items)) return;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString itemPath = path + u'[' + QString::number(i) + u']';
        const QJsonObject item = items.at(i).toObject();
        rejectUnknown(item, itemKeys(kind), itemPath);
        const QJsonValue references = item.value(QStringLiteral("evidence_refs"));
        // A malformed reference list ends the check for this item only; the loop goes on with the
        // next item, whose keys still need testing.
        if (!references.isArray() || !allObjects(references.toArray())) continue;
        const QJsonArray list = references.toArray();
        for (qsizetype j = 0; j < list.size(); ++j)
            rejectUnknown(list.at(j).toObject(), referenceKeys(),
                          itemPath + QStringLiteral(".evidence_refs[") + QString::number(j) + u']');
    }
}

// The top level is checked first, so an unknown key there is reported before one inside an item.
// After that the lists are taken in a fixed order, decisions, action items, open questions, risks,
// and the first unknown key ends the pass.
void WorkOutcomeContractCodec::rejectUnexpectedFields(const QJsonObject& object, const QString& path) {
    rejectUnknown(object, topLevelKeys(), path);
    validateItemObjects(object.value(QStringLiteral("decisions")), ItemKind::decision, join(path, QStringLiteral("decisions")));
    validateItemObjects(object.value(QStringLiteral("action_items")), ItemKind::actionCandidate,
                        join(path, QStringLiteral("action_items")));
    validateItemObjects(object.value(QStringLiteral("open_questions")), ItemKind::evidenceItem,
                        join(path, QStringLiteral("open_questions")));
    validateItemObjects(object.value(QStringLiteral("risks")), ItemKind::evidenceItem, join(path, QStringLiteral("risks")));
}

// Parses the text only to check its keys and drops the tree; decode parses once and uses the same
// tree for both steps.
void WorkOutcomeContractCodec::rejectUnexpectedFields(const QByteArray& bytes) { rejectUnexpectedFields(parseDocument(bytes)); }

WorkOutcomeBundle WorkOutcomeContractCodec::decodeObject(const QJsonObject& object, const QString& path) {
    // Does not look for unknown keys. A caller that comes here with its own tree gets the strict
    // reading only by calling rejectUnexpectedFields on the same object first, with the same path
    // so that both name keys alike.
    const JsonReader r = JsonReader::fromObject(object, path);
    WorkOutcomeBundle out;
    out.schemaVersion = r.integer(QStringLiteral("schema_version"));
    out.id = r.uuid(QStringLiteral("id"));
    out.requestID = r.uuid(QStringLiteral("request_id"));
    out.sessionID = r.uuid(QStringLiteral("session_id"));
    out.sourceTranscriptRevision = r.integer(QStringLiteral("source_transcript_revision"));
    out.sourceThroughAt = r.optionalIsoDate(QStringLiteral("source_through_at"));
    out.outputLocale = r.string(QStringLiteral("output_locale"));
    out.templateID = r.enumeration<ConversationSessionOutputType>(QStringLiteral("template_id"), conversationSessionOutputTypeFromWire);
    out.summary = r.string(QStringLiteral("summary"));
    // Each list gets a small lambda that opens a reader on the element at its own path and hands
    // it to the decoder for that item type.
    out.decisions = r.list(QStringLiteral("decisions"),
                           [](const QJsonValue& v, const QString& p) { return decodeDecision(JsonReader(v, p)); });
    out.actionItems = r.list(QStringLiteral("action_items"),
                             [](const QJsonValue& v, const QString& p) { return decodeAction(JsonReader(v, p)); });
    out.openQuestions = r.list(QStringLiteral("open_questions"),
                               [](const QJsonValue& v, const QString& p) { return decodeEvidenceItem(JsonReader(v, p)); });
    out.risks = r.list(QStringLiteral("risks"),
                       [](const QJsonValue& v, const QString& p) { return decodeEvidenceItem(JsonReader(v, p)); });
    out.renderedDocument = r.string(QStringLiteral("rendered_document"));
    out.createdAt = r.isoDate(QStringLiteral("created_at"));
    return out;
}

WorkOutcomeBundle WorkOutcomeContractCodec::decode(const QByteArray& bytes) {
    const QJsonObject object = parseDocument(bytes);
    // Runs before the typed decoding, so a document with both an unknown key and an unreadable
    // value is reported for the unknown key.
    rejectUnexpectedFields(object);
    return decodeObject(object);
}

QJsonObject WorkOutcomeContractCodec::toJson(const WorkOutcomeBundle& b) {
    // The four item lists are written even when empty, since decodeObject reads them through the
    // same call as full ones and not as optional fields.
    QJsonObject out{{QStringLiteral("schema_version"), b.schemaVersion},
                    {QStringLiteral("id"), Json::uuidString(b.id)},
                    {QStringLiteral("request_id"), Json::uuidString(b.requestID)},
                    {QStringLiteral("session_id"), Json::uuidString(b.sessionID)},
                    {QStringLiteral("source_transcript_revision"), b.sourceTranscriptRevision},
                    {QStringLiteral("output_locale"), b.outputLocale},
                    {QStringLiteral("template_id"), toWire(b.templateID)},
                    {QStringLiteral("summary"), b.summary},
                    {QStringLiteral("decisions"), encodeList(b.decisions, encodeDecision)},
                    {QStringLiteral("action_items"), encodeList(b.actionItems, encodeAction)},
                    {QStringLiteral("open_questions"), encodeList(b.openQuestions, encodeEvidenceItem)},
                    {QStringLiteral("risks"), encodeList(b.risks, encodeEvidenceItem)},
                    {QStringLiteral("rendered_document"), b.renderedDocument},
                    {QStringLiteral("created_at"), OmbriISO8601::encode(b.createdAt)}};
    // The one optional field at this level; without a value the key is omitted, and decodeObject
    // reads it with the optional date call.
    if (b.sourceThroughAt) out.insert(QStringLiteral("source_through_at"), OmbriISO8601::encode(*b.sourceThroughAt));
    return out;
}

QByteArray WorkOutcomeContractCodec::encode(const WorkOutcomeBundle& bundle) { return Json::pretty(toJson(bundle)); }

// MARK: stored form

WorkOutcomeBundle WorkOutcomeBundle::fromStructuredData(const ConversationSessionJSONValue& value) {
    // Goes back through text on purpose of the shared path: stored data meets the same size limit,
    // key check and typed decoding as any other document, and throws the same errors.
    return WorkOutcomeContractCodec::decode(value.encoded());
}

ConversationSessionJSONValue WorkOutcomeBundle::structuredData() const {
    // The tree the encoder writes, taken as it is: the same value a round trip through the text gives,
    // without the generic reader's size cap, which the largest legal outcome exceeds.
    return ConversationSessionJSONValue(WorkOutcomeContractCodec::toJson(*this));
}

} // namespace ombrelo
