#pragma once

#include "OmbreloCore/Model/ConversationProfile.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

struct PortableConversationVocabularyEntry {
    QUuid id;
    QString localTerm;
    QString partnerTerm;

    PortableConversationVocabularyEntry() = default;
    PortableConversationVocabularyEntry(QUuid id, QString localTerm, QString partnerTerm)
        : id(id), localTerm(std::move(localTerm)), partnerTerm(std::move(partnerTerm)) {}
    explicit PortableConversationVocabularyEntry(const ConversationVocabularyEntry& entry)
        : PortableConversationVocabularyEntry(entry.id, entry.localTerm, entry.partnerTerm) {}
    ConversationVocabularyEntry conversationVocabularyEntry() const { return {id, localTerm, partnerTerm}; }

    QJsonObject toJson() const;
    static PortableConversationVocabularyEntry fromJson(const QJsonValue& value, const QString& codingPath);

    friend bool operator==(const PortableConversationVocabularyEntry&, const PortableConversationVocabularyEntry&) = default;
};

// A conversation profile as the archive carries it: snake_case keys and plain locale identifiers, so
// the file format does not follow the profile store's. Values are carried as they are; the archive
// normalises the converted profiles for storage.
struct PortableConversationProfile {
    QUuid id;
    QString name;
    QString sourceLocale;
    QString targetLocale;
    std::optional<QString> transcriptTranslationLocale;
    ConversationSessionMode sessionMode = ConversationSessionMode::translatedVoice;
    QString conversationContextNote;
    bool isFastTranslationResponseEnabled = false;
    bool isContextualTranscriptCorrectionEnabled = true;
    std::optional<ConversationWorkSessionPurpose> defaultSessionPurpose;
    std::optional<ConversationSessionOutputType> preferredSessionOutputType;
    std::optional<ReplySuggestionIntent> defaultReplySuggestionIntent;
    std::optional<ReplySuggestionTone> defaultReplySuggestionTone;
    std::optional<ProfileAutomationPreferences> automationPreferences;
    std::vector<PortableConversationVocabularyEntry> vocabulary;
    QDateTime createdAt;
    QDateTime updatedAt;
    QDateTime lastUsedAt;

    PortableConversationProfile() = default;
    explicit PortableConversationProfile(const ConversationProfile& profile); // a plain field copy
    // Never fails: the languages are normalised and the profile's language-pair rule applies.
    ConversationProfile conversationProfile() const;

    // Absent optionals leave their key out; missing or null optional keys read as absent.
    QJsonObject toJson() const;
    static PortableConversationProfile fromJson(const QJsonValue& value, const QString& codingPath);

    friend bool operator==(const PortableConversationProfile&, const PortableConversationProfile&) = default;
};

} // namespace ombrelo
