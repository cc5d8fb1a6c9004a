/*
 * Turns locale text from settings, JSON or speech engines into one normalised identifier and finds
 * readable names for it through ICU. Text enters through the constructor, which accepts anything,
 * or through fromRawValue, which refuses blank text; both end in normalize, so equality, hashing
 * and lookups compare a single spelling. Names are worked out at each call and fall back in steps:
 * the wanted locale, the current one, English, then the identifier itself. Search, sorting and the
 * list of shared languages build on those names and identifiers.
 */
#include "OmbreloCore/Model/AppLanguage.h"

#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Foundation/Text.h"

#include <QSet>
#include <algorithm>
#include <string>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

namespace ombrelo {

namespace {

// The locale of a BCP 47 tag, or std::nullopt when the text is not one as a whole.
std::optional<icu::Locale> localeOfTag(const QString& tag) {
    // The length goes along with the bytes, so ICU sees the text past an embedded NUL instead of
    // stopping there.
    const QByteArray utf8 = tag.toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    // Refuses a tag it cannot read to its end (a NUL, a run of separators, stray characters).
    icu::Locale locale = icu::Locale::forLanguageTag(icu::StringPiece(utf8.constData(), static_cast<int32_t>(utf8.size())), status);
    if (U_FAILURE(status) || locale.isBogus()) return std::nullopt;
    return locale;
}

// Gives the language's name in the locale `in`, or an empty string when there is none; callers
// take the empty string as the sign to try their next fallback.
QString icuName(const QString& identifier, const icu::Locale& in) {
    if (identifier.isEmpty()) return {};
    // Text that is no BCP 47 tag still gets a chance through ICU's own, looser locale parser.
    const icu::Locale locale = localeOfTag(identifier).value_or(icu::Locale(identifier.toUtf8().constData()));
    if (locale.isBogus()) return {};
    icu::UnicodeString name;
    locale.getDisplayName(in, name);
    // ICU's buffer is UTF-16 like QString's but need not end in a NUL, hence the explicit length.
    // The text is copied, so it outlives `name`.
    const QString out(reinterpret_cast<const QChar*>(name.getBuffer()), name.length());
    // ICU echoes the code back when it has no name for the language.
    if (out.isEmpty() || QString::fromUtf8(locale.getLanguage()) == out.section(u' ', 0, 0)) return {};
    return out;
}

} // namespace

// For example, " en_US " is trimmed, becomes "en-US" and is written back by ICU as "en-US".
QString AppLanguage::normalize(const QString& localeIdentifier) {
    // Read as a BCP 47 tag and written back as one, so valid tags stay valid ("sl-rozaj",
    // "en-US-u-ca-gregory"). Text that is no tag is kept as it is, underscores turned to hyphens:
    // either way a second pass gives the same text.
    QString tag = Text::trimmed(localeIdentifier);
    tag.replace(u'_', u'-');
    if (tag.isEmpty()) return tag;
    const std::optional<icu::Locale> locale = localeOfTag(tag);
    if (!locale) return tag;
    UErrorCode status = U_ZERO_ERROR;
    const std::string canonical = locale->toLanguageTag<std::string>(status);
    if (U_FAILURE(status) || canonical.empty()) return tag;
    return QString::fromStdString(canonical);
}

AppLanguage::AppLanguage(const QString& localeIdentifier) : m_identifier(normalize(localeIdentifier)) {}

std::optional<AppLanguage> AppLanguage::fromRawValue(const QString& rawValue) {
    // The two words are compared exactly and before normalising; otherwise they would be kept as
    // identifiers of their own and not become vi-VN and en-US.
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

QString AppLanguage::displayName(const QString& inLocaleIdentifier) const {
    // The interface identifier is normalised first, so "vi_VN" works as well as "vi-VN".
    const std::optional<icu::Locale> in = localeOfTag(AppLanguage::normalize(inLocaleIdentifier));
    const QString name = in ? icuName(m_identifier, *in) : QString();
    return name.isEmpty() ? displayName() : name;
}

QString AppLanguage::englishDisplayName() const {
    const QString name = icuName(m_identifier, icu::Locale::getEnglish());
    return name.isEmpty() ? m_identifier : name;
}

// A language without an English name shows its identifier twice, once as the name and once in the
// brackets.
QString AppLanguage::openAIName() const { return englishDisplayName() + QStringLiteral(" (") + m_identifier + u')'; }

bool AppLanguage::matchesSearch(const QString& query) const {
    const QString folded = Text::searchFold(query);
    // An empty query matches every language, so an empty search field hides nothing.
    if (folded.isEmpty()) return true;
    for (const QString& candidate : {displayName(), englishDisplayName(), m_identifier})
        if (Text::searchFold(candidate).contains(folded)) return true;
    return false;
}

bool AppLanguage::displayOrderLess(const AppLanguage& a, const AppLanguage& b) {
    const int byName = Text::localizedCaseInsensitiveCompare(a.displayName(), b.displayName());
    if (byName != 0) return byName < 0;
    // Different identifiers can share a name; comparing them here keeps the sorted order the same
    // from run to run.
    return a.m_identifier < b.m_identifier;
}

std::vector<AppLanguage> AppLanguage::commonSupportedLanguages(const QStringList& recognition, const QStringList& synthesis) {
    QSet<QString> spoken;
    // Both lists pass through AppLanguage before they are compared, so "en_US" in one matches
    // "en-US" in the other. If recognition lists both spellings, `seen` lets only the first
    // through.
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
    // Blank text is the only string that gives no language here, so any other string decodes.
    if (auto language = fromRawValue(raw)) return *language;
    throw DecodingError::dataCorrupted(codingPath, QStringLiteral("Cannot initialize AppLanguage from invalid String value ") + raw);
}

} // namespace ombrelo
