#pragma once

#include "OmbreloCore/Backend/ReplySuggestionStyle.h"
#include "OmbreloCore/Foundation/JsonDateForm.h"
#include "OmbreloCore/Model/AppLanguage.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"
#include "OmbreloCore/Model/TranslationGlossaryEntry.h"
#include "OmbreloCore/Sessions/ConversationSessionOutputType.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionPurpose.h"
#include "OmbreloCore/Sessions/ProfileAutomationPreferences.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

struct StoredAppOptions;

// One term pair of a profile: the user's term and the partner's.
struct ConversationVocabularyEntry {
    static constexpr int maximumTermCharacterCount = 80;

    QUuid id;
    QString localTerm;
    QString partnerTerm;

    // Trimmed, then cut to its first 80 characters.
    static QString boundedTerm(const QString& term);
    bool isComplete() const;
    // Both terms bounded; none when either is empty.
    std::optional<ConversationVocabularyEntry> normalizedForStorage() const;

    QJsonObject toJson() const;
    static ConversationVocabularyEntry fromJson(const QJsonValue& value, const QString& codingPath);

    friend bool operator==(const ConversationVocabularyEntry&, const ConversationVocabularyEntry&) = default;
};

// What a profile and its archived form (PortableConversationProfile) hold alike; the languages and
// the terms are typed differently in each, so each adds its own.
struct ConversationProfileFields {
    QUuid id;
    QString name;
    ConversationSessionMode sessionMode = ConversationSessionMode::translatedVoice;
    QString conversationContextNote;
    bool isFastTranslationResponseEnabled = false;
    bool isContextualTranscriptCorrectionEnabled = true;
    std::optional<ConversationWorkSessionPurpose> defaultSessionPurpose;
    std::optional<ConversationSessionOutputType> preferredSessionOutputType;
    std::optional<ReplySuggestionIntent> defaultReplySuggestionIntent;
    std::optional<ReplySuggestionTone> defaultReplySuggestionTone;
    std::optional<ProfileAutomationPreferences> automationPreferences;
    QDateTime createdAt;
    QDateTime updatedAt;
    QDateTime lastUsedAt;

    friend bool operator==(const ConversationProfileFields&, const ConversationProfileFields&) = default;
};

// A named set of conversation settings between which the user switches.
struct ConversationProfile : ConversationProfileFields {
    static constexpr int maximumProfileCount = 30;
    static constexpr int maximumNameCharacterCount = 40;
    static constexpr int maximumVocabularyEntryCount = 50;
    static const QUuid& defaultProfileID();

    AppLanguage sourceLanguage = AppLanguage::vietnamese();
    AppLanguage targetLanguage = AppLanguage::english();
    std::optional<AppLanguage> transcriptTranslationLanguage;
    std::vector<ConversationVocabularyEntry> vocabulary;

    ConversationProfile() = default;
    // Applies the language-pair rule; every other value is stored as given.
    ConversationProfile(QUuid id, QString name, AppLanguage sourceLanguage, AppLanguage targetLanguage,
                        std::optional<AppLanguage> transcriptTranslationLanguage, ConversationSessionMode sessionMode,
                        QString conversationContextNote, bool isFastTranslationResponseEnabled,
                        bool isContextualTranscriptCorrectionEnabled, std::optional<ConversationWorkSessionPurpose> defaultSessionPurpose,
                        std::optional<ConversationSessionOutputType> preferredSessionOutputType,
                        std::optional<ReplySuggestionIntent> defaultReplySuggestionIntent,
                        std::optional<ReplySuggestionTone> defaultReplySuggestionTone,
                        std::optional<ProfileAutomationPreferences> automationPreferences,
                        std::vector<ConversationVocabularyEntry> vocabulary, QDateTime createdAt, QDateTime updatedAt,
                        QDateTime lastUsedAt);
    // Applies the language-pair rule.
    ConversationProfile(ConversationProfileFields fields, AppLanguage sourceLanguage, AppLanguage targetLanguage,
                        std::optional<AppLanguage> transcriptTranslationLanguage, std::vector<ConversationVocabularyEntry> vocabulary);
    // A new profile with a random id, taking its settings from the current options.
    static ConversationProfile fromOptions(const QString& name, const StoredAppOptions& options, const QDateTime& now);

    bool isSameLanguage() const { return sourceLanguage == targetLanguage; }
    // Trimmed and cut to 40 characters; "Untitled profile" when nothing is left.
    QString boundedName() const;
    // The stored form: bounded name and terms, de-duplicated vocabulary, normalised note, the
    // language-pair rule; updatedAt moves only when a date is given.
    ConversationProfile normalizedForStorage(const std::optional<QDateTime>& now) const;
    bool matchesSettings(const AppLanguage& sourceLanguage, const AppLanguage& targetLanguage,
                         const std::optional<AppLanguage>& transcriptTranslationLanguage, ConversationSessionMode sessionMode,
                         const QString& conversationContextNote, bool isFastTranslationResponseEnabled,
                         bool isContextualTranscriptCorrectionEnabled) const;

    ConversationWorkSessionPurpose resolvedDefaultSessionPurpose() const;
    ConversationSessionOutputType resolvedPreferredSessionOutputType() const;
    ReplySuggestionIntent resolvedDefaultReplySuggestionIntent() const;
    ReplySuggestionTone resolvedDefaultReplySuggestionTone() const;
    // A newer stored record is ignored here (but kept in the profile).
    ProfileAutomationPreferences resolvedAutomationPreferences() const;

    // Hints for the recogniser listening in the given language.
    QStringList recognitionTerms(const AppLanguage& language) const;
    // Term pairs of the vocabulary found, as whole words, in the phrase.
    std::vector<TranslationGlossaryEntry> translationGlossary(const QString& text, const AppLanguage& from, const AppLanguage& to,
                                                              int limit) const;

    // Case-, diacritic- and width-insensitive key, trimmed and lower-cased.
    static QString comparisonKey(const QString& text);

    QJsonObject toJson(JsonDateForm dates) const;
    // Every non-optional key is required; nothing is defaulted or migrated.
    static ConversationProfile fromJson(const QJsonValue& value, const QString& codingPath, JsonDateForm dates);

    friend bool operator==(const ConversationProfile&, const ConversationProfile&) = default;

private:
    void applyLanguagePairRule();
    static bool containsSearchTerm(const QString& termKey, const QString& textKey);
};

} // namespace ombrelo
