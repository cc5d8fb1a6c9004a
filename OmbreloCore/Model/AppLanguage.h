#pragma once

#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ombrelo {

// A spoken language, named by its normalised locale identifier (en-US, vi-VN).
class AppLanguage {
public:
    // Any identifier text, normalised; always succeeds.
    explicit AppLanguage(const QString& localeIdentifier);
    // The reading of stored and decoded values: "english"/"vietnamese" are the built-ins,
    // blank text is no language.
    static std::optional<AppLanguage> fromRawValue(const QString& rawValue);

    static const AppLanguage& english();    // en-US
    static const AppLanguage& vietnamese(); // vi-VN

    const QString& localeIdentifier() const noexcept { return m_identifier; }
    const QString& id() const noexcept { return m_identifier; }
    const QString& rawValue() const noexcept { return m_identifier; }

    QString displayName() const;        // in the current locale, else English, else the identifier
    // In the given locale (an interface language's identifier), else displayName().
    QString displayName(const QString& inLocaleIdentifier) const;
    QString englishDisplayName() const; // in English, else the identifier
    QString openAIName() const;         // "Vietnamese (Vietnam) (vi-VN)"
    bool matchesSearch(const QString& query) const;

    // Languages offered both by recognition and by synthesis, sorted for display.
    static std::vector<AppLanguage> commonSupportedLanguages(const QStringList& speechRecognitionLocaleIdentifiers,
                                                             const QStringList& textToSpeechLocaleIdentifiers);
    // Display order: localised case-insensitive name, then identifier.
    static bool displayOrderLess(const AppLanguage& a, const AppLanguage& b);

    QJsonValue toJson() const { return m_identifier; }
    // Throws DecodingError (dataCorrupted) when the value yields no language.
    static AppLanguage fromJson(const QJsonValue& value, const QString& codingPath);

    friend bool operator==(const AppLanguage& a, const AppLanguage& b) { return a.m_identifier == b.m_identifier; }
    friend bool operator!=(const AppLanguage& a, const AppLanguage& b) { return !(a == b); }

    // Trimmed, "_" read as "-", then read and written back as a BCP 47 tag; text that is no tag
    // stays as it is. Normalising twice gives what normalising once gave.
    static QString normalize(const QString& localeIdentifier);

private:
    QString m_identifier;
};

inline size_t qHash(const AppLanguage& language, size_t seed = 0) { return qHash(language.localeIdentifier(), seed); }

} // namespace ombrelo

template <>
struct std::hash<ombrelo::AppLanguage> {
    size_t operator()(const ombrelo::AppLanguage& language) const noexcept { return qHash(language.localeIdentifier()); }
};
