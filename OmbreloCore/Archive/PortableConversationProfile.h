#pragma once

#include "OmbreloCore/Model/ConversationProfile.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace ombrelo {

// A conversation profile as the archive carries it: snake_case keys and plain locale identifiers, so
// the file format does not follow the profile store's. Values are carried as they are; the archive
// normalises the converted profiles for storage.
struct PortableConversationProfile : ConversationProfileFields {
    QString sourceLocale;
    QString targetLocale;
    std::optional<QString> transcriptTranslationLocale;
    std::vector<ConversationVocabularyEntry> vocabulary; // written with the archive's own keys

    PortableConversationProfile() = default;
    explicit PortableConversationProfile(const ConversationProfile& profile); // a plain copy
    // Never fails: the languages are normalised and the profile's language-pair rule applies.
    ConversationProfile conversationProfile() const;

    // Absent optionals leave their key out; missing or null optional keys read as absent.
    QJsonObject toJson() const;
    static PortableConversationProfile fromJson(const QJsonValue& value, const QString& codingPath);

    friend bool operator==(const PortableConversationProfile&, const PortableConversationProfile&) = default;
};

} // namespace ombrelo
