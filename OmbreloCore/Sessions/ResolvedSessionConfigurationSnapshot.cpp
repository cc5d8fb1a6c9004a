/*
 * Builds, checks and converts to and from JSON the full set of settings a session runs with. A
 * stored record passes through two stages: fromJson checks JSON types and known enumeration texts,
 * then the caller runs validate, which applies the schema, locale, length and uniqueness rules and
 * throws at the first one broken. The error factories pair each broken rule with a message and at
 * most one typed detail. toJson does not validate, so a record that must be valid on disk has to
 * be validated before it is written.
 */
#include "OmbreloCore/Sessions/ResolvedSessionConfigurationSnapshot.h"

#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

namespace ombrelo {

namespace {

using Error = ResolvedSessionConfigurationValidationError;

// Shared by every error of this type; the case's integer value, passed beside it to AppError,
// tells them apart.
const QString kDomain = QStringLiteral("OmbreloCore.ResolvedSessionConfigurationValidationError");

// Lets callers name only E, since F is deduced from the converter. Keys passed here must be plain
// Latin-1 literals.
template <typename E, typename F>
E enumerationAt(const JsonReader& reader, const char* key, F fromWire) {
    return reader.enumeration<E>(QString::fromLatin1(key), fromWire);
}

} // namespace

// Sets only the case and the message. Each factory then fills in the one detail that belongs to
// its case and leaves the rest at their defaults, which operator== depends on.
Error::ResolvedSessionConfigurationValidationError(Case kase, const QString& message)
    : AppError(kDomain, static_cast<int>(kase), message), m_case(kase) {}

Error Error::unsupportedSchema(qint64 version) {
    Error e(Case::unsupportedSchema, QStringLiteral("The resolved Session configuration uses unsupported schema version %1.").arg(version));
    e.m_version = version;
    return e;
}

// The wire name goes into the message for people, while the typed field is kept so that callers
// need not parse the text.
Error Error::invalidLocale(SessionConfigurationField field) {
    Error e(Case::invalidLocale, QStringLiteral("The resolved Session configuration has an invalid %1.").arg(toWire(field)));
    e.m_field = field;
    return e;
}

// The name may stand for a group: "session_brief" covers the profile name, title, objective and
// participant label together.
Error Error::invalidBounds(const QString& name) {
    Error e(Case::invalidBounds, QStringLiteral("Resolved Session configuration field %1 exceeds its bound.").arg(name));
    e.m_name = name;
    return e;
}

Error Error::duplicateSelectedWorkItemIdentifier(const QUuid& id) {
    Error e(Case::duplicateSelectedWorkItemIdentifier,
            QStringLiteral("The resolved Session configuration repeats Work Item %1.").arg(Json::uuidString(id)));
    e.m_id = id;
    return e;
}

Error Error::duplicateOverriddenField(SessionConfigurationField field) {
    Error e(Case::duplicateOverriddenField, QStringLiteral("The resolved Session configuration repeats override %1.").arg(toWire(field)));
    e.m_field = field;
    return e;
}

// The case says everything here, so no detail member is set.
Error Error::unsupportedOutputType() {
    return Error(Case::unsupportedOutputType, QStringLiteral("A resolved Session configuration cannot use a custom output type."));
}

// Accepts "en" and "zh-Hant_TW"; refuses "e" as too short, "en--US" because each separator needs a
// letter or digit after it, and "en-" for the same reason. The pattern is static, so it is
// compiled on the first call and reused.
bool isWellFormedLocaleIdentifier(const QString& identifier) {
    // Anchored as a whole: "$" alone would also accept a trailing line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9]+(?:[-_][A-Za-z0-9]+)*")));
    // The pattern itself sets no length limit, so both ends of the range are tested here.
    const qsizetype length = Text::graphemeCount(identifier);
    return length >= 2 && length <= 35 && pattern.match(identifier).hasMatch();
}

// Nothing is validated or thrown for here. Cutting the name means a long profile name cannot break
// the length rule in validate, but a blank one still does, and an overlong title or objective is
// kept as given.
ResolvedSessionConfigurationSnapshot::ResolvedSessionConfigurationSnapshot(
    qint64 schemaVersion_, QUuid profileID_, const QString& profileNameSnapshot_, QDateTime profileUpdatedAtAtResolution_,
    QString sourceLocale_, QString targetLocale_, std::optional<QString> transcriptTranslationLocale_, ConversationSessionMode sessionMode_,
    bool fastTranslationResponseEnabled_, bool contextualTranscriptCorrectionEnabled_, ConversationWorkSessionPurpose purpose_,
    ConversationSessionOutputType outputType_, QString title_, QString objective_, QString participantLabel_,
    ReplySuggestionIntent replySuggestionIntent_, ReplySuggestionTone replySuggestionTone_, std::optional<QString> sessionContextAppendix_,
    OutcomeGenerationTiming generationTiming_, std::vector<QUuid> selectedWorkItemIDs_,
    std::vector<SessionConfigurationField> overriddenFields_, QDateTime resolvedAt_)
    : schemaVersion(schemaVersion_), profileID(profileID_),
      profileNameSnapshot(Text::graphemePrefix(profileNameSnapshot_, maximumProfileNameCharacterCount)),
      profileUpdatedAtAtResolution(std::move(profileUpdatedAtAtResolution_)), sourceLocale(std::move(sourceLocale_)),
      targetLocale(std::move(targetLocale_)), transcriptTranslationLocale(std::move(transcriptTranslationLocale_)),
      sessionMode(sessionMode_), fastTranslationResponseEnabled(fastTranslationResponseEnabled_),
      contextualTranscriptCorrectionEnabled(contextualTranscriptCorrectionEnabled_), purpose(purpose_), outputType(outputType_),
      title(std::move(title_)), objective(std::move(objective_)), participantLabel(std::move(participantLabel_)),
      replySuggestionIntent(replySuggestionIntent_), replySuggestionTone(replySuggestionTone_),
      sessionContextAppendix(std::move(sessionContextAppendix_)), generationTiming(generationTiming_),
      selectedWorkItemIDs(std::move(selectedWorkItemIDs_)), overriddenFields(std::move(overriddenFields_)),
      resolvedAt(std::move(resolvedAt_)) {}

// The order of the checks decides which error a record with several faults reports. None of them
// changes the record.
void ResolvedSessionConfigurationSnapshot::validate() const {
    using F = SessionConfigurationField;
    // Comes first because the remaining rules are those of the current schema; a record of another
    // version is refused before they are applied to it.
    if (schemaVersion != currentSchemaVersion) throw Error::unsupportedSchema(schemaVersion);
    // Comparing with the trimmed text means " en" is refused rather than silently repaired, so a
    // locale that passes can be used exactly as stored.
    const auto checkLocale = [](const QString& text, F field) {
        if (text != Text::trimmed(text) || !isWellFormedLocaleIdentifier(text)) throw Error::invalidLocale(field);
    };
    checkLocale(sourceLocale, F::sourceLocale);
    checkLocale(targetLocale, F::targetLocale);
    // An absent locale is valid, but a present empty string is not: it has fewer than two
    // characters.
    if (transcriptTranslationLocale) checkLocale(*transcriptTranslationLocale, F::transcriptTranslationLocale);
    // The enumeration has a custom member, so the type alone cannot rule it out.
    if (outputType == ConversationSessionOutputType::custom) throw Error::unsupportedOutputType();
    // Only the profile name must be non-blank; the title, objective and participant label may be
    // empty. Lengths count user-perceived characters, so an emoji built from several code points
    // counts once. The numbers for the last three match the limits in SessionBrief and have to
    // change together with them.
    if (Text::isBlank(profileNameSnapshot) || Text::graphemeCount(profileNameSnapshot) > maximumProfileNameCharacterCount ||
        Text::graphemeCount(title) > 100 || Text::graphemeCount(objective) > 600 || Text::graphemeCount(participantLabel) > 100)
        throw Error::invalidBounds(QStringLiteral("session_brief"));
    // No appendix is valid, but one that is present needs at least one word.
    if (sessionContextAppendix) {
        const qsizetype words = Text::words(Text::trimmed(*sessionContextAppendix)).size();
        // The words come from the trimmed text while the length is measured on the untrimmed one,
        // so surrounding spaces count towards the 4000 characters.
        if (words < 1 || words > 50 || Text::graphemeCount(*sessionContextAppendix) > 4000)
            throw Error::invalidBounds(QStringLiteral("session_context_appendix"));
    }
    // Exactly 200 passes. Testing the size first also keeps the loop below to at most 200 items.
    if (selectedWorkItemIDs.size() > 200) throw Error::invalidBounds(QStringLiteral("selected_work_item_ids"));
    QSet<QUuid> seenIDs;
    for (const QUuid& id : selectedWorkItemIDs) {
        // Reports the identifier at its second appearance: for A, B, A the error carries A.
        if (seenIDs.contains(id)) throw Error::duplicateSelectedWorkItemIdentifier(id);
        seenIDs.insert(id);
    }
    // Only repeats are refused; the fields may come in any order.
    QSet<int> seenFields;
    for (F field : overriddenFields) {
        if (seenFields.contains(static_cast<int>(field))) throw Error::duplicateOverriddenField(field);
        seenFields.insert(static_cast<int>(field));
    }
}

// Both dates are written in the one form given, so fromJson has to be called with the same form to
// read them back.
QJsonObject ResolvedSessionConfigurationSnapshot::toJson(JsonDateForm dates) const {
    QJsonArray ids;
    // Arrays keep the order of the vectors, which matters because equality compares them element
    // by element.
    for (const QUuid& id : selectedWorkItemIDs) ids.append(Json::uuidString(id));
    QJsonArray fields;
    for (SessionConfigurationField field : overriddenFields) fields.append(toWire(field));
    QJsonObject out{
        {QStringLiteral("schema_version"), schemaVersion},
        {QStringLiteral("profile_id"), Json::uuidString(profileID)},
        {QStringLiteral("profile_name_snapshot"), profileNameSnapshot},
        {QStringLiteral("profile_updated_at_at_resolution"), encodeDate(profileUpdatedAtAtResolution, dates)},
        {QStringLiteral("source_locale"), sourceLocale},
        {QStringLiteral("target_locale"), targetLocale},
        {QStringLiteral("session_mode"), toWire(sessionMode)},
        {QStringLiteral("fast_translation_response_enabled"), fastTranslationResponseEnabled},
        {QStringLiteral("contextual_transcript_correction_enabled"), contextualTranscriptCorrectionEnabled},
        {QStringLiteral("purpose"), toWire(purpose)},
        {QStringLiteral("output_type"), toWire(outputType)},
        {QStringLiteral("title"), title},
        {QStringLiteral("objective"), objective},
        {QStringLiteral("participant_label"), participantLabel},
        {QStringLiteral("reply_suggestion_intent"), toWire(replySuggestionIntent)},
        {QStringLiteral("reply_suggestion_tone"), toWire(replySuggestionTone)},
        {QStringLiteral("generation_timing"), toWire(generationTiming)},
        {QStringLiteral("selected_work_item_ids"), ids},
        {QStringLiteral("overridden_fields"), fields},
        {QStringLiteral("resolved_at"), encodeDate(resolvedAt, dates)},
    };
    // An absent optional leaves its key out instead of writing null, so a reader must not require
    // these two keys.
    if (transcriptTranslationLocale) out.insert(QStringLiteral("transcript_translation_locale"), *transcriptTranslationLocale);
    if (sessionContextAppendix) out.insert(QStringLiteral("session_context_appendix"), *sessionContextAppendix);
    return out;
}

// Fills a default-made record member by member instead of using the long constructor, so the
// profile name is not cut: a stored name of 81 characters arrives whole and validate refuses it,
// rather than being shortened unnoticed.
ResolvedSessionConfigurationSnapshot ResolvedSessionConfigurationSnapshot::fromJson(const QJsonValue& value, const QString& codingPath,
                                                                                      JsonDateForm dates) {
    const JsonReader r(value, codingPath);
    // Looks the key up once and passes its full path along, so that a date that fails to decode
    // can be traced to its place in the document.
    const auto date = [&](const char* key) {
        const QString k = QString::fromLatin1(key);
        return decodeDate(r.value(k), r.pathFor(k), dates);
    };
    ResolvedSessionConfigurationSnapshot s;
    // Any version is taken here; validate compares it with the supported one.
    s.schemaVersion = r.integer(QStringLiteral("schema_version"));
    s.profileID = r.uuid(QStringLiteral("profile_id"));
    s.profileNameSnapshot = r.string(QStringLiteral("profile_name_snapshot"));
    s.profileUpdatedAtAtResolution = date("profile_updated_at_at_resolution");
    s.sourceLocale = r.string(QStringLiteral("source_locale"));
    s.targetLocale = r.string(QStringLiteral("target_locale"));
    s.transcriptTranslationLocale = r.optionalString(QStringLiteral("transcript_translation_locale"));
    s.sessionMode = enumerationAt<ConversationSessionMode>(r, "session_mode", conversationSessionModeFromWire);
    s.fastTranslationResponseEnabled = r.boolean(QStringLiteral("fast_translation_response_enabled"));
    s.contextualTranscriptCorrectionEnabled = r.boolean(QStringLiteral("contextual_transcript_correction_enabled"));
    s.purpose = enumerationAt<ConversationWorkSessionPurpose>(r, "purpose", conversationWorkSessionPurposeFromWire);
    s.outputType = enumerationAt<ConversationSessionOutputType>(r, "output_type", conversationSessionOutputTypeFromWire);
    s.title = r.string(QStringLiteral("title"));
    s.objective = r.string(QStringLiteral("objective"));
    s.participantLabel = r.string(QStringLiteral("participant_label"));
    s.replySuggestionIntent = enumerationAt<ReplySuggestionIntent>(r, "reply_suggestion_intent", replySuggestionIntentFromWire);
    s.replySuggestionTone = enumerationAt<ReplySuggestionTone>(r, "reply_suggestion_tone", replySuggestionToneFromWire);
    s.sessionContextAppendix = r.optionalString(QStringLiteral("session_context_appendix"));
    s.generationTiming = enumerationAt<OutcomeGenerationTiming>(r, "generation_timing", outcomeGenerationTimingFromWire);
    // One malformed identifier fails the whole record, with the path of that item in the error.
    // Repeated identifiers pass and are left for validate.
    s.selectedWorkItemIDs = r.list(QStringLiteral("selected_work_item_ids"), [](const QJsonValue& item, const QString& path) {
        if (auto id = Json::parseUuid(decodeString(item, path))) return *id;
        throw DecodingError::dataCorrupted(path, QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    });
    // An unknown field name also fails the whole record instead of being skipped, so a record
    // naming a field that this build does not know cannot be read by it.
    s.overriddenFields = r.list(QStringLiteral("overridden_fields"), [](const QJsonValue& item, const QString& path) {
        const QString raw = decodeString(item, path);
        if (auto field = sessionConfigurationFieldFromWire(raw)) return *field;
        throw DecodingError::dataCorrupted(path, QStringLiteral("Cannot initialize from invalid value ") + raw);
    });
    s.resolvedAt = date("resolved_at");
    return s;
}

} // namespace ombrelo
