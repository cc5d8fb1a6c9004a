#pragma once

#include <QHash>
#include <QString>
#include <array>
#include <optional>

namespace ombrelo {

// The language of the application's own texts; independent of the conversation languages.
// The raw value is the stored choice, the name of the translation folder and the formatting locale.
enum class InterfaceLanguage {
    system,
    english,
    chineseSimplified,
    chineseTraditional,
    dutch,
    french,
    german,
    indonesian,
    italian,
    japanese,
    korean,
    polish,
    portugueseBrazil,
    russian,
    spanish,
    swedish,
    turkish,
    vietnamese,
};

inline constexpr std::array<InterfaceLanguage, 18> kAllInterfaceLanguages{
    InterfaceLanguage::system,           InterfaceLanguage::english,   InterfaceLanguage::chineseSimplified,
    InterfaceLanguage::chineseTraditional, InterfaceLanguage::dutch,   InterfaceLanguage::french,
    InterfaceLanguage::german,           InterfaceLanguage::indonesian, InterfaceLanguage::italian,
    InterfaceLanguage::japanese,         InterfaceLanguage::korean,    InterfaceLanguage::polish,
    InterfaceLanguage::portugueseBrazil, InterfaceLanguage::russian,   InterfaceLanguage::spanish,
    InterfaceLanguage::swedish,          InterfaceLanguage::turkish,   InterfaceLanguage::vietnamese,
};

QString toWire(InterfaceLanguage language); // the raw value ("en", "zh-Hans", "pt-BR"); also the id
std::optional<InterfaceLanguage> interfaceLanguageFromWire(const QString& raw); // exact, case-sensitive

// English name; the views translate it as a key of the tables.
QString title(InterfaceLanguage language);
// Shown before the title: a globe for the system choice, else the country's flag.
QString symbol(InterfaceLanguage language);

// The interface language for a platform language identifier ("zh_CN", "pt-PT", "en-GB"), or none.
std::optional<InterfaceLanguage> interfaceLanguagePreferredMatch(const QString& identifier);

inline size_t qHash(InterfaceLanguage language, size_t seed = 0) { return ::qHash(static_cast<int>(language), seed); }

} // namespace ombrelo
