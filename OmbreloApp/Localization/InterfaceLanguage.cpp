/*
 * Ties each interface language to its stored value, English title and flag region, and picks a
 * language for a platform identifier. One table serves the conversions both ways: going out, the
 * enum value is the index of the row; coming in, the raw text is searched for. Platform
 * identifiers are matched apart from that table and more loosely, by script, region or primary
 * code.
 */
#include "OmbreloApp/Localization/InterfaceLanguage.h"

namespace ombrelo {

namespace {

struct Row {
    InterfaceLanguage language;
    const char* raw;
    const char* title;
    const char* region; // two letters of the flag; empty for the system choice
};

constexpr std::array<Row, 18> kRows{{
    {InterfaceLanguage::system, "system", "System language", ""},
    {InterfaceLanguage::english, "en", "English", "US"},
    {InterfaceLanguage::chineseSimplified, "zh-Hans", "Chinese (Simplified)", "CN"},
    {InterfaceLanguage::chineseTraditional, "zh-Hant", "Chinese (Traditional)", "TW"},
    {InterfaceLanguage::dutch, "nl", "Dutch", "NL"},
    {InterfaceLanguage::french, "fr", "French", "FR"},
    {InterfaceLanguage::german, "de", "German", "DE"},
    {InterfaceLanguage::indonesian, "id", "Indonesian", "ID"},
    {InterfaceLanguage::italian, "it", "Italian", "IT"},
    {InterfaceLanguage::japanese, "ja", "Japanese", "JP"},
    {InterfaceLanguage::korean, "ko", "Korean", "KR"},
    {InterfaceLanguage::polish, "pl", "Polish", "PL"},
    {InterfaceLanguage::portugueseBrazil, "pt-BR", "Portuguese (Brazil)", "BR"},
    {InterfaceLanguage::russian, "ru", "Russian", "RU"},
    {InterfaceLanguage::spanish, "es", "Spanish", "ES"},
    {InterfaceLanguage::swedish, "sv", "Swedish", "SE"},
    {InterfaceLanguage::turkish, "tr", "Turkish", "TR"},
    {InterfaceLanguage::vietnamese, "vi", "Vietnamese", "VN"},
}};

// The enum value is an unchecked index, so the rows have to stand in the order of the enum: german
// is 6 and must be row 6. A swapped pair would still compile and give each language the other's
// value, title and flag.
const Row& rowOf(InterfaceLanguage language) { return kRows[static_cast<std::size_t>(language)]; }

} // namespace

QString toWire(InterfaceLanguage language) { return QString::fromLatin1(rowOf(language).raw); }

std::optional<InterfaceLanguage> interfaceLanguageFromWire(const QString& raw) {
    for (const Row& row : kRows)
        if (raw == QLatin1String(row.raw)) return row.language;
    return std::nullopt;
}

QString title(InterfaceLanguage language) { return QString::fromLatin1(rowOf(language).title); }

QString symbol(InterfaceLanguage language) {
    const char* region = rowOf(language).region;
    if (region[0] == '\0') return QStringView(QChar::fromUcs4(0x1F310)).toString();
    QString out;
    // A flag is two regional indicator symbols, counted from 'A': for "US", U is 20 and gives
    // U+1F1FA, S is 18 and gives U+1F1F8. The letters must be capitals.
    for (const char* c = region; *c; ++c) out += QChar::fromUcs4(0x1F1E6 + static_cast<char32_t>(*c - 'A'));
    return out;
}

std::optional<InterfaceLanguage> interfaceLanguagePreferredMatch(const QString& identifier) {
    const QString id = QString(identifier).replace(u'_', u'-').toLower();
    // Chinese is settled here by script or region, because the primary codes below have no entry
    // for it: a bare "zh" is Simplified, "zh_HK" is Traditional.
    if (id == u"zh" || id.startsWith(u"zh-hans") || id.startsWith(u"zh-cn") || id.startsWith(u"zh-sg"))
        return InterfaceLanguage::chineseSimplified;
    if (id.startsWith(u"zh-hant") || id.startsWith(u"zh-tw") || id.startsWith(u"zh-hk") || id.startsWith(u"zh-mo"))
        return InterfaceLanguage::chineseTraditional;
    const QStringList pieces = id.split(u'-', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return std::nullopt;
    static const std::array<std::pair<const char*, InterfaceLanguage>, 15> kPrimary{{
        {"en", InterfaceLanguage::english},
        {"nl", InterfaceLanguage::dutch},
        {"fr", InterfaceLanguage::french},
        {"de", InterfaceLanguage::german},
        {"id", InterfaceLanguage::indonesian},
        {"it", InterfaceLanguage::italian},
        {"ja", InterfaceLanguage::japanese},
        {"ko", InterfaceLanguage::korean},
        {"pl", InterfaceLanguage::polish},
        {"pt", InterfaceLanguage::portugueseBrazil},
        {"ru", InterfaceLanguage::russian},
        {"es", InterfaceLanguage::spanish},
        {"sv", InterfaceLanguage::swedish},
        {"tr", InterfaceLanguage::turkish},
        {"vi", InterfaceLanguage::vietnamese},
    }};
    // Only the first piece counts, and it must match whole: "pt_PT" is reduced to "pt" and gives
    // Brazilian Portuguese.
    for (const auto& [code, language] : kPrimary)
        if (pieces.front() == QLatin1String(code)) return language;
    return std::nullopt;
}

} // namespace ombrelo
