/*
 * Converts a conversation profile between the form the app works with, the portable form and JSON.
 * Exporting goes through the converting constructor and then toJson(); importing runs fromJson()
 * and then conversationProfile(). Languages become locale identifier text on the way out and are
 * rebuilt as AppLanguage only in that last step, so parsing alone does not normalise them. The
 * fields inherited from ConversationProfileFields are copied as a block, while languages and
 * vocabulary are handled one by one.
 */
#include "OmbreloCore/Archive/PortableConversationProfile.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"

#include <QJsonArray>

namespace ombrelo {

namespace {

// Used at two levels: for the profile itself and for each vocabulary entry inside it.
const QString kID = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kSourceLocale = QStringLiteral("source_locale");
const QString kTargetLocale = QStringLiteral("target_locale");
const QString kTranscriptTranslationLocale = QStringLiteral("transcript_translation_locale");
const QString kSessionMode = QStringLiteral("session_mode");
const QString kContextNote = QStringLiteral("conversation_context_note");
const QString kFastResponse = QStringLiteral("fast_translation_response_enabled");
const QString kContextualCorrection = QStringLiteral("contextual_transcript_correction_enabled");
const QString kPurpose = QStringLiteral("default_session_purpose");
const QString kOutputType = QStringLiteral("preferred_session_output_type");
const QString kIntent = QStringLiteral("default_reply_suggestion_intent");
const QString kTone = QStringLiteral("default_reply_suggestion_tone");
const QString kAutomation = QStringLiteral("automation_preferences");
const QString kVocabulary = QStringLiteral("vocabulary");
const QString kCreatedAt = QStringLiteral("created_at");
const QString kUpdatedAt = QStringLiteral("updated_at");
const QString kLastUsedAt = QStringLiteral("last_used_at");
const QString kLocalTerm = QStringLiteral("local_term");
const QString kPartnerTerm = QStringLiteral("partner_term");

QJsonObject portableTermJson(const ConversationVocabularyEntry& entry) {
    return QJsonObject{{kID, Json::uuidString(entry.id)}, {kLocalTerm, entry.localTerm}, {kPartnerTerm, entry.partnerTerm}};
}

// Both terms are strings, so swapping them would still compile and would silently exchange the two
// sides. Braced initialisers run left to right, so with several bad keys the id is the one
// reported.
ConversationVocabularyEntry portableTermFromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader reader(value, codingPath);
    return {reader.uuid(kID), reader.string(kLocalTerm), reader.string(kPartnerTerm)};
}

// Leaves the key out for an empty optional instead of writing null. The toWire overload is picked
// by the enum type, so one template serves purpose, output type, intent and tone.
template <typename E>
void insertOptionalWire(QJsonObject& out, const QString& key, const std::optional<E>& value) {
    if (value) out.insert(key, toWire(*value));
}

} // namespace

// The base initialiser copies only the ConversationProfileFields part of the profile; a field
// added to that base is carried here without a change, but still needs a key in toJson() and
// fromJson() to reach the file.
PortableConversationProfile::PortableConversationProfile(const ConversationProfile& p)
    : ConversationProfileFields(p), sourceLocale(p.sourceLanguage.localeIdentifier()), targetLocale(p.targetLanguage.localeIdentifier()),
      vocabulary(p.vocabulary) {
    if (p.transcriptTranslationLanguage) transcriptTranslationLocale = p.transcriptTranslationLanguage->localeIdentifier();
}

ConversationProfile PortableConversationProfile::conversationProfile() const {
    // Stays empty when no transcript locale was stored, so the profile sees "not set" and not a
    // language made from an empty identifier.
    std::optional<AppLanguage> transcriptLanguage;
    if (transcriptTranslationLocale) transcriptLanguage = AppLanguage(*transcriptTranslationLocale);
    // Passing *this hands over the shared base fields. The vocabulary is copied, so this object
    // stays usable afterwards.
    return ConversationProfile(*this, AppLanguage(sourceLocale), AppLanguage(targetLocale), std::move(transcriptLanguage), vocabulary);
}

QJsonObject PortableConversationProfile::toJson() const {
    QJsonArray terms;
    for (const ConversationVocabularyEntry& entry : vocabulary) terms.append(portableTermJson(entry));
    // These twelve keys are written for every profile, even when a text or the vocabulary is
    // empty. With all six optional values set, the object has eighteen. QJsonObject sorts its
    // keys, so the order of insertion does not affect the output.
    QJsonObject out{{kID, Json::uuidString(id)},
                    {kName, name},
                    {kSourceLocale, sourceLocale},
                    {kTargetLocale, targetLocale},
                    {kSessionMode, toWire(sessionMode)},
                    {kContextNote, conversationContextNote},
                    {kFastResponse, isFastTranslationResponseEnabled},
                    {kContextualCorrection, isContextualTranscriptCorrectionEnabled},
                    {kVocabulary, terms},
                    {kCreatedAt, OmbriISO8601::encode(createdAt)},
                    {kUpdatedAt, OmbriISO8601::encode(updatedAt)},
                    {kLastUsedAt, OmbriISO8601::encode(lastUsedAt)}};
    // Tests for presence, not content: a locale that is set but empty is still written, as "".
    if (transcriptTranslationLocale) out.insert(kTranscriptTranslationLocale, *transcriptTranslationLocale);
    insertOptionalWire(out, kPurpose, defaultSessionPurpose);
    insertOptionalWire(out, kOutputType, preferredSessionOutputType);
    insertOptionalWire(out, kIntent, defaultReplySuggestionIntent);
    insertOptionalWire(out, kTone, defaultReplySuggestionTone);
    // The nested object is told to use ISO 8601 dates, like the profile's own timestamps;
    // fromJson() has to pass the same form to read it back.
    if (automationPreferences) out.insert(kAutomation, automationPreferences->toJson(JsonDateForm::iso8601));
    return out;
}

PortableConversationProfile PortableConversationProfile::fromJson(const QJsonValue& value, const QString& codingPath) {
    // The reads below run in order and the first failure leaves by exception, so a partly filled
    // profile is never returned. With several bad keys, the earliest one read here is reported.
    const JsonReader reader(value, codingPath);
    PortableConversationProfile out;
    out.id = reader.uuid(kID);
    out.name = reader.string(kName);
    out.sourceLocale = reader.string(kSourceLocale);
    out.targetLocale = reader.string(kTargetLocale);
    out.transcriptTranslationLocale = reader.optionalString(kTranscriptTranslationLocale);
    out.sessionMode = reader.enumeration<ConversationSessionMode>(kSessionMode, conversationSessionModeFromWire);
    out.conversationContextNote = reader.string(kContextNote);
    out.isFastTranslationResponseEnabled = reader.boolean(kFastResponse);
    out.isContextualTranscriptCorrectionEnabled = reader.boolean(kContextualCorrection);
    out.defaultSessionPurpose = reader.optionalEnumeration<ConversationWorkSessionPurpose>(kPurpose, conversationWorkSessionPurposeFromWire);
    out.preferredSessionOutputType =
        reader.optionalEnumeration<ConversationSessionOutputType>(kOutputType, conversationSessionOutputTypeFromWire);
    out.defaultReplySuggestionIntent = reader.optionalEnumeration<ReplySuggestionIntent>(kIntent, replySuggestionIntentFromWire);
    out.defaultReplySuggestionTone = reader.optionalEnumeration<ReplySuggestionTone>(kTone, replySuggestionToneFromWire);
    // Checked first so that an absent key leaves the preferences unset. The extended path lets an
    // error inside the nested object name its full position.
    if (reader.has(kAutomation))
        out.automationPreferences =
            ProfileAutomationPreferences::fromJson(reader.value(kAutomation), reader.pathFor(kAutomation), JsonDateForm::iso8601);
    // Each element goes through portableTermFromJson, so one malformed entry fails the whole
    // profile and is not skipped.
    out.vocabulary = reader.list(kVocabulary, portableTermFromJson);
    out.createdAt = reader.isoDate(kCreatedAt);
    out.updatedAt = reader.isoDate(kUpdatedAt);
    out.lastUsedAt = reader.isoDate(kLastUsedAt);
    return out;
}

} // namespace ombrelo
