/*
 * Turns what the user enters for a coming session into a draft, and moves that draft to and from
 * JSON. A brief made by its constructor is trimmed, cut and freed of repeats, while one read by
 * fromJson keeps its stored values untouched. Overrides use a sparse form in which a missing key,
 * a null and a value are three different states; putSparse writes it and sparseOverride reads it,
 * so the two have to change together. The draft combines both parts with a profile, and the encode
 * and decode overloads pick the JSON form by the type of each setting.
 */
#include "OmbreloCore/Sessions/SessionConfigurationDraft.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Text.h"

#include <QJsonArray>
#include <QSet>

namespace ombrelo {

namespace {

// Used by both directions of the SessionBrief coding, so the keys written and the keys read cannot
// drift apart.
const QString kTitle = QStringLiteral("title");
const QString kObjective = QStringLiteral("objective");
const QString kParticipantLabel = QStringLiteral("participant_label");
const QString kSelectedWorkItemIDs = QStringLiteral("selected_work_item_ids");

// Trimming comes first so that leading spaces do not use up the limit: with a limit of 3, "  abcd"
// gives "abc", while cutting first would leave only "a".
QString bounded(const QString& text, qsizetype limit) { return Text::graphemePrefix(Text::trimmed(text), limit); }

// Assigns out only after the text is recognised, so a throw leaves the caller's variable as it
// was.
template <typename E, typename F>
void decodeEnumeration(const QJsonValue& json, const QString& path, E& out, F fromWire) {
    const QString raw = decodeString(json, path);
    const std::optional<E> parsed = fromWire(raw);
    if (!parsed) throw DecodingError::dataCorrupted(path, QStringLiteral("Cannot initialize from invalid value ") + raw);
    out = *parsed;
}

// Inherit writes no key at all, which is how sparseOverride recognises it.
template <typename T>
void putSparse(QJsonObject& out, SessionConfigurationField field, const SessionConfigurationOverride<T>& override_) {
    if (override_.isInherit()) return;
    // Reaching the encode branch means the state is value, and the value() factory stores a
    // payload with that state, so the dereference is valid.
    out.insert(toWire(field), override_.isClear() ? QJsonValue(QJsonValue::Null) : SessionOverrideValueCoding::encode(*override_.payload()));
}

// T appears only in the return type, so callers must name it. It has to be default-constructible
// and have a decode overload.
template <typename T>
SessionConfigurationOverride<T> sparseOverride(const JsonReader& reader, SessionConfigurationField field) {
    const QString key = toWire(field);
    // Absence is tested before the value is read. Qt returns an undefined value for a missing key,
    // which isNull() does not match, so without this test an inherited setting would go on to
    // decode and fail there.
    if (!reader.object().contains(key)) return SessionConfigurationOverride<T>::inherit();
    const QJsonValue json = reader.object().value(key);
    // Has to precede decode, which would treat null as a wrong type.
    if (json.isNull()) return SessionConfigurationOverride<T>::clear();
    T value{};
    SessionOverrideValueCoding::decode(json, reader.pathFor(key), value);
    return SessionConfigurationOverride<T>::value(std::move(value));
}

} // namespace

namespace SessionOverrideValueCoding {
// Pass a QString, not a bare string literal: a pointer converts to bool more readily than to
// QString, so a literal would pick the bool overload.
QJsonValue encode(const QString& value) { return value; }
QJsonValue encode(bool value) { return value; }
// Enumerations are stored by wire name rather than number, so reordering their members does not
// change stored drafts. A setting of a new type needs an encode and a decode overload here before
// an override of it can be coded.
QJsonValue encode(ConversationSessionMode value) { return toWire(value); }
QJsonValue encode(ConversationWorkSessionPurpose value) { return toWire(value); }
QJsonValue encode(ConversationSessionOutputType value) { return toWire(value); }
QJsonValue encode(ReplySuggestionIntent value) { return toWire(value); }
QJsonValue encode(ReplySuggestionTone value) { return toWire(value); }
QJsonValue encode(OutcomeGenerationTiming value) { return toWire(value); }

void decode(const QJsonValue& json, const QString& path, QString& out) { out = decodeString(json, path); }
void decode(const QJsonValue& json, const QString& path, bool& out) {
    // toBool() returns false for anything that is not a JSON boolean, so without this test 1 or
    // "true" would quietly switch a setting off.
    if (!json.isBool()) throw DecodingError::typeMismatch(path, QStringLiteral("Expected to decode Bool."));
    out = json.toBool();
}
// This and the overloads below differ only in the converter they hand to decodeEnumeration, which
// does the checking and throwing.
void decode(const QJsonValue& json, const QString& path, ConversationSessionMode& out) {
    decodeEnumeration(json, path, out, conversationSessionModeFromWire);
}
void decode(const QJsonValue& json, const QString& path, ConversationWorkSessionPurpose& out) {
    decodeEnumeration(json, path, out, conversationWorkSessionPurposeFromWire);
}
void decode(const QJsonValue& json, const QString& path, ConversationSessionOutputType& out) {
    decodeEnumeration(json, path, out, conversationSessionOutputTypeFromWire);
}
void decode(const QJsonValue& json, const QString& path, ReplySuggestionIntent& out) {
    decodeEnumeration(json, path, out, replySuggestionIntentFromWire);
}
void decode(const QJsonValue& json, const QString& path, ReplySuggestionTone& out) {
    decodeEnumeration(json, path, out, replySuggestionToneFromWire);
}
void decode(const QJsonValue& json, const QString& path, OutcomeGenerationTiming& out) {
    decodeEnumeration(json, path, out, outcomeGenerationTimingFromWire);
}
} // namespace SessionOverrideValueCoding

SessionBrief::SessionBrief(const QString& title_, const QString& objective_, const QString& participantLabel_,
                           const std::vector<QUuid>& selectedWorkItemIDs_)
    : title(bounded(title_, maximumTitleCharacterCount)),
      objective(bounded(objective_, maximumObjectiveCharacterCount)),
      participantLabel(bounded(participantLabel_, maximumParticipantLabelCharacterCount)) {
    // The set answers whether an identifier was already taken; the vector keeps the order of first
    // appearance.
    QSet<QUuid> seen;
    for (const QUuid& id : selectedWorkItemIDs_) {
        // The limit counts identifiers kept, not those given: 201 entries with one repeat still
        // yield all 200 distinct ones.
        if (selectedWorkItemIDs.size() == maximumSelectedWorkItemCount) break;
        if (seen.contains(id)) continue;
        seen.insert(id);
        selectedWorkItemIDs.push_back(id);
    }
}

// All four keys are written even when empty, because fromJson reads each of them as required.
QJsonObject SessionBrief::toJson() const {
    QJsonArray ids;
    for (const QUuid& id : selectedWorkItemIDs) ids.append(Json::uuidString(id));
    return QJsonObject{{kTitle, title}, {kObjective, objective}, {kParticipantLabel, participantLabel}, {kSelectedWorkItemIDs, ids}};
}

SessionBrief SessionBrief::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader reader(value, codingPath);
    // Starts from the default constructor so that nothing is trimmed, cut or dropped on reading,
    // and a stored brief comes back equal to the one saved.
    SessionBrief brief;
    brief.title = reader.string(kTitle);
    brief.objective = reader.string(kObjective);
    brief.participantLabel = reader.string(kParticipantLabel);
    // A single malformed identifier fails the whole brief, with the item's own path in the error.
    brief.selectedWorkItemIDs = reader.list(kSelectedWorkItemIDs, [](const QJsonValue& item, const QString& path) {
        const QString text = decodeString(item, path);
        const std::optional<QUuid> id = Json::parseUuid(text);
        if (!id) throw DecodingError::dataCorrupted(path, QStringLiteral("Attempted to decode UUID from invalid UUID string."));
        return *id;
    });
    return brief;
}

std::vector<SessionConfigurationField> SessionConfigurationOverrides::overriddenFields() const {
    using F = SessionConfigurationField;
    // The rows set the order of the result, and each field appears once, so the list meets the
    // no-repeats rule of the resolved snapshot. Keep the count equal to the number of rows: a
    // larger one would add zero-filled pairs whose false reads as "not inherited" and would report
    // a field nobody changed.
    const std::array<std::pair<F, bool>, 12> inherited{{
        {F::sourceLocale, sourceLocale.isInherit()},
        {F::targetLocale, targetLocale.isInherit()},
        {F::transcriptTranslationLocale, transcriptTranslationLocale.isInherit()},
        {F::sessionMode, sessionMode.isInherit()},
        {F::fastTranslationResponseEnabled, fastTranslationResponseEnabled.isInherit()},
        {F::contextualTranscriptCorrectionEnabled, contextualTranscriptCorrectionEnabled.isInherit()},
        {F::purpose, purpose.isInherit()},
        {F::outputType, outputType.isInherit()},
        {F::replySuggestionIntent, replySuggestionIntent.isInherit()},
        {F::replySuggestionTone, replySuggestionTone.isInherit()},
        {F::sessionContextAppendix, sessionContextAppendix.isInherit()},
        {F::generationTiming, generationTiming.isInherit()},
    }};
    std::vector<F> out;
    // With sourceLocale cleared, purpose given a value and everything else inherited, the result
    // is sourceLocale, then purpose.
    for (const auto& [field, isInherited] : inherited)
        if (!isInherited) out.push_back(field);
    return out;
}

QJsonObject SessionConfigurationOverrides::toJson() const {
    using F = SessionConfigurationField;
    // Stays an empty object when every setting is inherited.
    QJsonObject out;
    // Each setting needs a line here, one in fromJson and a row in overriddenFields. Without its
    // line here an override would come back as inherit after saving.
    putSparse(out, F::sourceLocale, sourceLocale);
    putSparse(out, F::targetLocale, targetLocale);
    putSparse(out, F::transcriptTranslationLocale, transcriptTranslationLocale);
    putSparse(out, F::sessionMode, sessionMode);
    putSparse(out, F::fastTranslationResponseEnabled, fastTranslationResponseEnabled);
    putSparse(out, F::contextualTranscriptCorrectionEnabled, contextualTranscriptCorrectionEnabled);
    putSparse(out, F::purpose, purpose);
    putSparse(out, F::outputType, outputType);
    putSparse(out, F::replySuggestionIntent, replySuggestionIntent);
    putSparse(out, F::replySuggestionTone, replySuggestionTone);
    putSparse(out, F::sessionContextAppendix, sessionContextAppendix);
    putSparse(out, F::generationTiming, generationTiming);
    return out;
}

SessionConfigurationOverrides SessionConfigurationOverrides::fromJson(const QJsonValue& value, const QString& codingPath) {
    using F = SessionConfigurationField;
    const JsonReader reader(value, codingPath);
    SessionConfigurationOverrides out;
    // The key comes from the same toWire(field) call that putSparse uses. The explicit type must
    // match the member's, otherwise the assignment does not compile.
    out.sourceLocale = sparseOverride<QString>(reader, F::sourceLocale);
    out.targetLocale = sparseOverride<QString>(reader, F::targetLocale);
    out.transcriptTranslationLocale = sparseOverride<QString>(reader, F::transcriptTranslationLocale);
    out.sessionMode = sparseOverride<ConversationSessionMode>(reader, F::sessionMode);
    out.fastTranslationResponseEnabled = sparseOverride<bool>(reader, F::fastTranslationResponseEnabled);
    out.contextualTranscriptCorrectionEnabled = sparseOverride<bool>(reader, F::contextualTranscriptCorrectionEnabled);
    out.purpose = sparseOverride<ConversationWorkSessionPurpose>(reader, F::purpose);
    out.outputType = sparseOverride<ConversationSessionOutputType>(reader, F::outputType);
    out.replySuggestionIntent = sparseOverride<ReplySuggestionIntent>(reader, F::replySuggestionIntent);
    out.replySuggestionTone = sparseOverride<ReplySuggestionTone>(reader, F::replySuggestionTone);
    out.sessionContextAppendix = sparseOverride<QString>(reader, F::sessionContextAppendix);
    out.generationTiming = sparseOverride<OutcomeGenerationTiming>(reader, F::generationTiming);
    return out;
}

// Both times pass through the same truncation, so a draft made without updatedAt has two equal
// times.
SessionConfigurationDraft::SessionConfigurationDraft(QUuid id_, int schemaVersion_, QUuid profileID_, SessionBrief brief_,
                                                     SessionConfigurationOverrides overrides_, QDateTime createdAt_,
                                                     std::optional<QDateTime> updatedAt_)
    : id(id_), schemaVersion(schemaVersion_), profileID(profileID_), brief(std::move(brief_)), overrides(std::move(overrides_)),
      createdAt(truncatedToMilliseconds(createdAt_)), updatedAt(truncatedToMilliseconds(updatedAt_.value_or(createdAt_))) {}

// Leaves this draft unchanged and returns a copy that keeps its id, brief, overrides and creation
// time.
SessionConfigurationDraft SessionConfigurationDraft::rebased(const QUuid& newProfileID, const QDateTime& time) const {
    SessionConfigurationDraft out = *this;
    out.profileID = newProfileID;
    // Truncated before the comparison, so that it is measured in the same precision as the
    // createdAt set by the constructor.
    const QDateTime at = truncatedToMilliseconds(time);
    // Keeps updatedAt from falling before createdAt when the clock has gone back: created at
    // 10:00:05 and rebased at 10:00:03 gives 10:00:05, while rebasing at 10:00:09 gives 10:00:09.
    out.updatedAt = at > createdAt ? at : createdAt;
    return out;
}

// Dates have one fixed form here, unlike in the resolved snapshot, where the caller chooses it.
QJsonObject SessionConfigurationDraft::toJson() const {
    return QJsonObject{{QStringLiteral("id"), Json::uuidString(id)},
                       {QStringLiteral("schema_version"), schemaVersion},
                       {QStringLiteral("profile_id"), Json::uuidString(profileID)},
                       {QStringLiteral("brief"), brief.toJson()},
                       {QStringLiteral("overrides"), overrides.toJson()},
                       {QStringLiteral("created_at"), OmbriISO8601::encode(createdAt)},
                       {QStringLiteral("updated_at"), OmbriISO8601::encode(updatedAt)}};
}

SessionConfigurationDraft SessionConfigurationDraft::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader reader(value, codingPath);
    SessionConfigurationDraft draft;
    draft.id = reader.uuid(QStringLiteral("id"));
    draft.schemaVersion = reader.integer(QStringLiteral("schema_version"));
    draft.profileID = reader.uuid(QStringLiteral("profile_id"));
    // Passes the nested path down, so an error inside the brief names its place in the whole draft
    // rather than in the brief alone.
    draft.brief = SessionBrief::fromJson(reader.value(QStringLiteral("brief")), reader.pathFor(QStringLiteral("brief")));
    // The key itself is required, though an empty object is enough and means that everything is
    // inherited.
    draft.overrides =
        SessionConfigurationOverrides::fromJson(reader.value(QStringLiteral("overrides")), reader.pathFor(QStringLiteral("overrides")));
    // The counterpart of OmbriISO8601::encode in toJson; both times are taken as stored, without
    // being compared with each other.
    draft.createdAt = reader.isoDate(QStringLiteral("created_at"));
    draft.updatedAt = reader.isoDate(QStringLiteral("updated_at"));
    return draft;
}

} // namespace ombrelo
