/*
 * Builds, cleans, compares and serialises a profile, the set of languages, mode, note, preferences
 * and term pairs used for a conversation. Both value-taking constructors end in
 * applyLanguagePairRule, which keeps mode and transcript translation consistent with the two
 * languages. Decoding from JSON skips that rule and the length limits, so a decoded profile is raw
 * until normalizedForStorage has produced a cleaned copy. The resolved getters supply defaults for
 * unset preferences at reading time and leave the stored values unset.
 */
#include "OmbreloCore/Model/ConversationProfile.h"

#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"
#include "OmbreloCore/Model/ConversationContext.h"
#include "OmbreloCore/Model/StoredAppOptions.h"

#include <QSet>

namespace ombrelo {

namespace {

// Used both for storing a note and for comparing one in matchesSettings, so a note over the word
// limit still matches the bounded form that was stored from it.
QString normalizedProfileNote(const QString& note) {
    return ConversationContext::boundedUserContext(note, ConversationContext::userContextWordLimit);
}

QString encodeLanguage(const AppLanguage& language) { return language.localeIdentifier(); }

} // namespace

// MARK: vocabulary entry

namespace {
// Text of at most `limit` UTF-16 units has at most `limit` characters: no grapheme walk needed.
QString graphemePrefixUpTo(const QString& text, int limit) {
    return text.size() <= limit ? text : Text::graphemePrefix(text, limit);
}
} // namespace

// Trimming comes first so that outer blanks do not use up the limit: five spaces followed by 80
// letters keep all 80 letters.
QString ConversationVocabularyEntry::boundedTerm(const QString& term) {
    return graphemePrefixUpTo(Text::trimmed(term), maximumTermCharacterCount);
}

// Tests the bounded terms, so a term made of blanks counts as missing, the same verdict that
// normalizedForStorage reaches.
bool ConversationVocabularyEntry::isComplete() const { return !boundedTerm(localTerm).isEmpty() && !boundedTerm(partnerTerm).isEmpty(); }

std::optional<ConversationVocabularyEntry> ConversationVocabularyEntry::normalizedForStorage() const {
    ConversationVocabularyEntry out{id, boundedTerm(localTerm), boundedTerm(partnerTerm)};
    if (out.localTerm.isEmpty() || out.partnerTerm.isEmpty()) return std::nullopt;
    return out;
}

QJsonObject ConversationVocabularyEntry::toJson() const {
    return QJsonObject{{QStringLiteral("id"), Json::uuidString(id)},
                       {QStringLiteral("localTerm"), localTerm},
                       {QStringLiteral("partnerTerm"), partnerTerm}};
}

ConversationVocabularyEntry ConversationVocabularyEntry::fromJson(const QJsonValue& value, const QString& codingPath) {
    const JsonReader reader(value, codingPath);
    return {reader.uuid(QStringLiteral("id")), reader.string(QStringLiteral("localTerm")), reader.string(QStringLiteral("partnerTerm"))};
}

// MARK: profile

const QUuid& ConversationProfile::defaultProfileID() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. The fixed value gives the default profile the same id in each run.
    static const QUuid id(QStringLiteral("8E84D71D-11B7-4EF1-BD42-691EE017BA58"));
    return id;
}

// Packs the values into ConversationProfileFields and delegates, so the language rule is applied
// in one place. The braces fill the fields by position and must follow their declaration order:
// swapping the two booleans or two of the dates would still compile and store the wrong values.
ConversationProfile::ConversationProfile(QUuid id_, QString name_, AppLanguage sourceLanguage_, AppLanguage targetLanguage_,
                                         std::optional<AppLanguage> transcriptTranslationLanguage_, ConversationSessionMode sessionMode_,
                                         QString conversationContextNote_, bool isFastTranslationResponseEnabled_,
                                         bool isContextualTranscriptCorrectionEnabled_,
                                         std::optional<ConversationWorkSessionPurpose> defaultSessionPurpose_,
                                         std::optional<ConversationSessionOutputType> preferredSessionOutputType_,
                                         std::optional<ReplySuggestionIntent> defaultReplySuggestionIntent_,
                                         std::optional<ReplySuggestionTone> defaultReplySuggestionTone_,
                                         std::optional<ProfileAutomationPreferences> automationPreferences_,
                                         std::vector<ConversationVocabularyEntry> vocabulary_, QDateTime createdAt_, QDateTime updatedAt_,
                                         QDateTime lastUsedAt_)
    : ConversationProfile(ConversationProfileFields{id_, std::move(name_), sessionMode_, std::move(conversationContextNote_),
                                                    isFastTranslationResponseEnabled_, isContextualTranscriptCorrectionEnabled_,
                                                    defaultSessionPurpose_, preferredSessionOutputType_, defaultReplySuggestionIntent_,
                                                    defaultReplySuggestionTone_, std::move(automationPreferences_), std::move(createdAt_),
                                                    std::move(updatedAt_), std::move(lastUsedAt_)},
                          std::move(sourceLanguage_), std::move(targetLanguage_), std::move(transcriptTranslationLanguage_),
                          std::move(vocabulary_)) {}

ConversationProfile::ConversationProfile(ConversationProfileFields fields, AppLanguage sourceLanguage_, AppLanguage targetLanguage_,
                                         std::optional<AppLanguage> transcriptTranslationLanguage_,
                                         std::vector<ConversationVocabularyEntry> vocabulary_)
    : ConversationProfileFields(std::move(fields)),
      sourceLanguage(std::move(sourceLanguage_)),
      targetLanguage(std::move(targetLanguage_)),
      transcriptTranslationLanguage(std::move(transcriptTranslationLanguage_)),
      vocabulary(std::move(vocabulary_)) {
    // Runs in the body, after the languages and the transcript translation are initialised,
    // because the rule reads and changes them.
    applyLanguagePairRule();
}

ConversationProfile ConversationProfile::fromOptions(const QString& name, const StoredAppOptions& options, const QDateTime& now) {
    // The five empty optionals leave purpose, output type, reply intent, reply tone and automation
    // unset, so the resolved getters answer with their defaults. The vocabulary starts empty and
    // the three dates are equal. The name is not bounded here; normalizedForStorage does that.
    return ConversationProfile(QUuid::createUuid(), name, options.sourceLanguage, options.targetLanguage,
                               options.transcriptTranslationLanguage, options.conversationSessionMode, options.conversationContextNote,
                               options.isFastTranslationResponseEnabled, options.isContextualTranscriptCorrectionEnabled, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, now, now, now);
}

// With Vietnamese on both sides, a translated-voice mode becomes original audio, a transcript
// translation into Vietnamese is cleared and one into English stays. With Vietnamese and English,
// the mode stays as it is and the transcript translation is cleared, since the pair itself sets
// the direction.
void ConversationProfile::applyLanguagePairRule() {
    if (isSameLanguage()) {
        sessionMode = ConversationSessionMode::originalAudioWithTranscript;
        // An empty optional does not equal a language, so an unset translation passes through
        // unchanged.
        if (transcriptTranslationLanguage == sourceLanguage) transcriptTranslationLanguage.reset();
    } else {
        transcriptTranslationLanguage.reset();
    }
}

QString ConversationProfile::boundedName() const {
    const QString bounded = graphemePrefixUpTo(Text::trimmed(name), maximumNameCharacterCount);
    return bounded.isEmpty() ? QStringLiteral("Untitled profile") : bounded;
}

// Trimming follows folding, so blanks that folding leaves at the ends do not make two keys differ.
// The key serves comparison; the stored terms keep their own spelling.
QString ConversationProfile::comparisonKey(const QString& text) { return Text::trimmed(Text::searchFold(text)).toLower(); }

ConversationProfile ConversationProfile::normalizedForStorage(const std::optional<QDateTime>& now) const {
    ConversationProfile out = *this;
    out.vocabulary.clear();
    QSet<QString> pairKeys;
    QSet<QUuid> ids;
    for (const ConversationVocabularyEntry& entry : vocabulary) {
        // The limit counts the entries kept so far, so skipped ones take no place: of 60 distinct
        // pairs with 10 incomplete, the 50 complete ones are all kept.
        if (out.vocabulary.size() >= static_cast<std::size_t>(maximumVocabularyEntryCount)) break;
        auto normalized = entry.normalizedForStorage();
        if (!normalized) continue;
        // The null character marks where the first term ends; without it the pairs "ab", "c" and
        // "a", "bc" would both give "abc". Pairs differing just in case, such as "Deal" and
        // "deal", share a key, and the first one wins.
        const QString pairKey = comparisonKey(normalized->localTerm) + QChar(u'\0') + comparisonKey(normalized->partnerTerm);
        if (pairKeys.contains(pairKey)) continue;
        pairKeys.insert(pairKey);
        while (ids.contains(normalized->id)) normalized->id = QUuid::createUuid();
        // Recorded after the loop above has replaced an id already in use. The first holder keeps
        // its id and later ones get a random one, so no two stored entries share an id.
        ids.insert(normalized->id);
        out.vocabulary.push_back(*normalized);
    }
    out.name = boundedName();
    out.applyLanguagePairRule();
    out.conversationContextNote = normalizedProfileNote(conversationContextNote);
    // The library's normalized passes no date, so loading a profile that needs no cleaning leaves
    // it equal to what was read and causes no rewrite.
    if (now) out.updatedAt = *now;
    return out;
}

// Compares the settings that shape a conversation; name, vocabulary, preferences and dates play no
// part. The stored note is compared as it is, so it has to be in normalised form to match.
bool ConversationProfile::matchesSettings(const AppLanguage& source, const AppLanguage& target,
                                          const std::optional<AppLanguage>& transcriptLanguage, ConversationSessionMode mode,
                                          const QString& note, bool fastResponse, bool contextualCorrection) const {
    if (source != sourceLanguage || target != targetLanguage) return false;
    // Reduces the given translation as applyLanguagePairRule would, so a leftover choice does not
    // count as a difference: English given with a Vietnamese and English pair is treated as unset.
    const std::optional<AppLanguage> effective =
        (source == target && transcriptLanguage && *transcriptLanguage != source) ? transcriptLanguage : std::nullopt;
    return effective == transcriptTranslationLanguage && mode == sessionMode && normalizedProfileNote(note) == conversationContextNote &&
           fastResponse == isFastTranslationResponseEnabled && contextualCorrection == isContextualTranscriptCorrectionEnabled;
}

// This getter and the three after it fill in a default without storing it, so a saved profile
// still shows that no choice was made.
ConversationWorkSessionPurpose ConversationProfile::resolvedDefaultSessionPurpose() const {
    return defaultSessionPurpose.value_or(ConversationWorkSessionPurpose::other);
}
ConversationSessionOutputType ConversationProfile::resolvedPreferredSessionOutputType() const {
    return preferredSessionOutputType.value_or(ConversationSessionOutputType::conciseSummary);
}
ReplySuggestionIntent ConversationProfile::resolvedDefaultReplySuggestionIntent() const {
    return defaultReplySuggestionIntent.value_or(ReplySuggestionIntent::answerDirectly);
}
ReplySuggestionTone ConversationProfile::resolvedDefaultReplySuggestionTone() const {
    return defaultReplySuggestionTone.value_or(ReplySuggestionTone::professional);
}

ProfileAutomationPreferences ConversationProfile::resolvedAutomationPreferences() const {
    if (automationPreferences && automationPreferences->schemaVersion <= ProfileAutomationPreferences::currentSchemaVersion)
        return *automationPreferences;
    return ProfileAutomationPreferences::defaults(updatedAt);
}

// MARK: JSON

QJsonObject ConversationProfile::toJson(JsonDateForm dates) const {
    // The key names here and in fromJson are paired by hand, so a new or renamed field has to
    // change in both.
    QJsonObject o;
    o.insert(QStringLiteral("id"), Json::uuidString(id));
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("sourceLanguage"), encodeLanguage(sourceLanguage));
    o.insert(QStringLiteral("targetLanguage"), encodeLanguage(targetLanguage));
    // An unset optional is left out instead of being written as null; fromJson checks for the key
    // and leaves the value unset when it is absent.
    if (transcriptTranslationLanguage)
        o.insert(QStringLiteral("transcriptTranslationLanguage"), encodeLanguage(*transcriptTranslationLanguage));
    o.insert(QStringLiteral("sessionMode"), toWire(sessionMode));
    o.insert(QStringLiteral("conversationContextNote"), conversationContextNote);
    o.insert(QStringLiteral("isFastTranslationResponseEnabled"), isFastTranslationResponseEnabled);
    o.insert(QStringLiteral("isContextualTranscriptCorrectionEnabled"), isContextualTranscriptCorrectionEnabled);
    if (defaultSessionPurpose) o.insert(QStringLiteral("defaultSessionPurpose"), toWire(*defaultSessionPurpose));
    if (preferredSessionOutputType) o.insert(QStringLiteral("preferredSessionOutputType"), toWire(*preferredSessionOutputType));
    if (defaultReplySuggestionIntent) o.insert(QStringLiteral("defaultReplySuggestionIntent"), toWire(*defaultReplySuggestionIntent));
    if (defaultReplySuggestionTone) o.insert(QStringLiteral("defaultReplySuggestionTone"), toWire(*defaultReplySuggestionTone));
    // Writes the stored record, not the resolved one, so preferences with a newer schema version
    // are not replaced by defaults when the profile is saved.
    if (automationPreferences) o.insert(QStringLiteral("automationPreferences"), automationPreferences->toJson(dates));
    QJsonArray entries;
    for (const auto& entry : vocabulary) entries.append(entry.toJson());
    o.insert(QStringLiteral("vocabulary"), entries);
    o.insert(QStringLiteral("createdAt"), encodeDate(createdAt, dates));
    o.insert(QStringLiteral("updatedAt"), encodeDate(updatedAt, dates));
    o.insert(QStringLiteral("lastUsedAt"), encodeDate(lastUsedAt, dates));
    return o;
}

ConversationProfile ConversationProfile::fromJson(const QJsonValue& value, const QString& codingPath, JsonDateForm dates) {
    const JsonReader r(value, codingPath);
    const auto language = [&](const QString& key) { return AppLanguage::fromJson(r.value(key), r.pathFor(key)); };
    const auto date = [&](const QString& key) { return decodeDate(r.value(key), r.pathFor(key), dates); };

    // Fields are assigned one by one on a default profile, so the language-pair rule does not run
    // and the result mirrors the JSON. The library's loading depends on this: it compares the
    // decoded values with their normalised form to see whether the file needs rewriting.
    ConversationProfile p;
    p.id = r.uuid(QStringLiteral("id"));
    p.name = r.string(QStringLiteral("name"));
    p.sourceLanguage = language(QStringLiteral("sourceLanguage"));
    p.targetLanguage = language(QStringLiteral("targetLanguage"));
    if (r.has(QStringLiteral("transcriptTranslationLanguage")))
        p.transcriptTranslationLanguage = language(QStringLiteral("transcriptTranslationLanguage"));
    p.sessionMode = r.enumeration<ConversationSessionMode>(QStringLiteral("sessionMode"), conversationSessionModeFromWire);
    p.conversationContextNote = r.string(QStringLiteral("conversationContextNote"));
    p.isFastTranslationResponseEnabled = r.boolean(QStringLiteral("isFastTranslationResponseEnabled"));
    p.isContextualTranscriptCorrectionEnabled = r.boolean(QStringLiteral("isContextualTranscriptCorrectionEnabled"));
    p.defaultSessionPurpose = r.optionalEnumeration<ConversationWorkSessionPurpose>(QStringLiteral("defaultSessionPurpose"),
                                                                                    conversationWorkSessionPurposeFromWire);
    p.preferredSessionOutputType = r.optionalEnumeration<ConversationSessionOutputType>(QStringLiteral("preferredSessionOutputType"),
                                                                                        conversationSessionOutputTypeFromWire);
    p.defaultReplySuggestionIntent =
        r.optionalEnumeration<ReplySuggestionIntent>(QStringLiteral("defaultReplySuggestionIntent"), replySuggestionIntentFromWire);
    p.defaultReplySuggestionTone =
        r.optionalEnumeration<ReplySuggestionTone>(QStringLiteral("defaultReplySuggestionTone"), replySuggestionToneFromWire);
    if (r.has(QStringLiteral("automationPreferences")))
        p.automationPreferences = ProfileAutomationPreferences::fromJson(r.value(QStringLiteral("automationPreferences")),
                                                                         r.pathFor(QStringLiteral("automationPreferences")), dates);
    // Duplicates and entries beyond the limit of 50 are still read here; they go when the profile
    // is normalised.
    p.vocabulary = r.list(QStringLiteral("vocabulary"), ConversationVocabularyEntry::fromJson);
    p.createdAt = date(QStringLiteral("createdAt"));
    p.updatedAt = date(QStringLiteral("updatedAt"));
    p.lastUsedAt = date(QStringLiteral("lastUsedAt"));
    return p;
}

} // namespace ombrelo
