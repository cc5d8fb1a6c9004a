#include "OmbreloCore/Model/AppLanguage.h"

#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

#include <QSet>
#include <algorithm>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace ombrelo {

namespace {

QString icuName(const QString& identifier, const icu::Locale& in) {
    const icu::Locale locale(identifier.toUtf8().constData());
    if (locale.isBogus() || identifier.isEmpty()) return {};
    icu::UnicodeString name;
    locale.getDisplayName(in, name);
    const QString out(reinterpret_cast<const QChar*>(name.getBuffer()), name.length());
    // ICU echoes the code back when it has no name for the language.
    if (out.isEmpty() || QString::fromUtf8(locale.getLanguage()) == out.section(u' ', 0, 0)) return {};
    return out;
}

} // namespace

QString AppLanguage::normalize(const QString& localeIdentifier) {
    const QString trimmed = Text::trimmed(localeIdentifier);
    if (trimmed.isEmpty()) return trimmed;
    QByteArray utf8 = trimmed.toUtf8();
    utf8.replace('-', '_');
    const icu::Locale locale(utf8.constData());
    QString canonical = locale.isBogus() ? trimmed : QString::fromUtf8(locale.getName());
    if (canonical.isEmpty()) canonical = trimmed;
    canonical.replace(u'_', u'-');
    return canonical;
}

AppLanguage::AppLanguage(const QString& localeIdentifier) : m_identifier(normalize(localeIdentifier)) {}

std::optional<AppLanguage> AppLanguage::fromRawValue(const QString& rawValue) {
    if (rawValue == u"vietnamese") return vietnamese();
    if (rawValue == u"english") return english();
    if (Text::isBlank(rawValue)) return std::nullopt;
    return AppLanguage(rawValue);
}

const AppLanguage& AppLanguage::english() {
    static const AppLanguage value(QStringLiteral("en-US"));
    return value;
}

const AppLanguage& AppLanguage::vietnamese() {
    static const AppLanguage value(QStringLiteral("vi-VN"));
    return value;
}

QString AppLanguage::displayName() const {
    const QString current = icuName(m_identifier, icu::Locale(Text::currentLocaleIdentifier().toUtf8().constData()));
    if (!current.isEmpty()) return current;
    return englishDisplayName();
}

QString AppLanguage::englishDisplayName() const {
    const QString name = icuName(m_identifier, icu::Locale::getEnglish());
    return name.isEmpty() ? m_identifier : name;
}

QString AppLanguage::openAIName() const { return englishDisplayName() + QStringLiteral(" (") + m_identifier + u')'; }

bool AppLanguage::matchesSearch(const QString& query) const {
    const QString folded = Text::searchFold(query);
    if (folded.isEmpty()) return true;
    for (const QString& candidate : {displayName(), englishDisplayName(), m_identifier})
        if (Text::searchFold(candidate).contains(folded)) return true;
    return false;
}

bool AppLanguage::displayOrderLess(const AppLanguage& a, const AppLanguage& b) {
    const int byName = Text::localizedCaseInsensitiveCompare(a.displayName(), b.displayName());
    if (byName != 0) return byName < 0;
    return a.m_identifier < b.m_identifier;
}

std::vector<AppLanguage> AppLanguage::commonSupportedLanguages(const QStringList& recognition, const QStringList& synthesis) {
    QSet<QString> spoken;
    for (const QString& id : synthesis) spoken.insert(AppLanguage(id).localeIdentifier());
    QSet<QString> seen;
    std::vector<AppLanguage> out;
    for (const QString& id : recognition) {
        AppLanguage language(id);
        if (spoken.contains(language.localeIdentifier()) && !seen.contains(language.localeIdentifier())) {
            seen.insert(language.localeIdentifier());
            out.push_back(language);
        }
    }
    std::sort(out.begin(), out.end(), displayOrderLess);
    return out;
}

AppLanguage AppLanguage::fromJson(const QJsonValue& value, const QString& codingPath) {
    const QString raw = decodeString(value, codingPath);
    if (auto language = fromRawValue(raw)) return *language;
    throw DecodingError::dataCorrupted(codingPath, QStringLiteral("Cannot initialize AppLanguage from invalid String value ") + raw);
}

} // namespace ombrelo
