/*
 * Supplies the workspace with language names, timestamps and icons, holding costly results in
 * function-local static hashes that last until the process ends. Names come from ICU with the
 * language's own display name as fallback, and sent times from an ICU formatter kept per interface
 * language. The hashes have no lock, so calls must not overlap across threads.
 */
#include "OmbreloApp/Ui/Workspace/WorkspaceText.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/DateTimeText.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloCore/Foundation/Text.h"

#include <QHash>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

namespace ombrelo {

namespace {

// Both string types hold UTF-16, so the units are copied without conversion. The length is passed
// because ICU's buffer need not end in a null.
QString fromIcuString(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The StringPiece only points into utf8, which must therefore stay alive during the call.
std::optional<icu::Locale> workspaceLocaleOfTag(const QString& tag) {
    const QByteArray utf8 = tag.toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(icu::StringPiece(utf8.constData(), static_cast<int32_t>(utf8.size())), status);
    if (U_FAILURE(status) || locale.isBogus()) return std::nullopt;
    return locale;
}

// ICU's name of a language in a locale; empty when that locale has none (ICU then echoes the code).
QString workspaceIcuLanguageName(const QString& identifier, const QString& inLocale) {
    const std::optional<icu::Locale> language = workspaceLocaleOfTag(identifier);
    const std::optional<icu::Locale> in = workspaceLocaleOfTag(inLocale);
    // Guards the dereferences below and rejects tags without a language, such as "und".
    if (!language || !in || QString::fromUtf8(language->getLanguage()).isEmpty()) return {};
    icu::UnicodeString name;
    language->getDisplayName(*in, name);
    const QString out = fromIcuString(name);
    // ICU may echo the code with a region, as in "xx (US)", so only the part before the first
    // space is compared.
    if (out.isEmpty() || QString::fromUtf8(language->getLanguage()) == out.section(u' ', 0, 0)) return {};
    return out;
}

// A date format of a skeleton in the interface language's locale, built once per language.
QString formatWithSkeleton(const QDateTime& time, const char* skeleton, QHash<QString, std::shared_ptr<icu::DateFormat>>& cache) {
    if (!time.isValid()) return {};
    const QString localeName = toWire(InterfaceLanguageManager::shared().resolvedLanguage());
    // The key is the locale alone, so each skeleton needs a cache of its own; a shared one would
    // return the wrong format.
    std::shared_ptr<icu::DateFormat> format = cache.value(localeName);
    if (!format) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale = icu::Locale::forLanguageTag(localeName.toStdString(), status);
        if (U_FAILURE(status)) return time.toLocalTime().toString(Qt::ISODate);
        std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_FAILURE(status)) return time.toLocalTime().toString(Qt::ISODate);
        // The skeleton names only the fields; ICU picks their order and punctuation for the
        // locale.
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
        if (U_FAILURE(status)) return time.toLocalTime().toString(Qt::ISODate);
        format = std::make_shared<icu::SimpleDateFormat>(pattern, locale, status);
        if (U_FAILURE(status)) return time.toLocalTime().toString(Qt::ISODate);
        // Reached only after success, so a failure returns ISO text and the next call tries again.
        cache.insert(localeName, format);
    }
    icu::UnicodeString out;
    format->format(static_cast<UDate>(time.toMSecsSinceEpoch()), out);
    return fromIcuString(out);
}

} // namespace

QString WorkspaceText::languageName(const AppLanguage& language, const QString& localeIdentifier) {
    static QHash<QString, QString> names;
    // The newline keeps the two identifiers apart, so different pairs can't form the same key.
    const QString key = localeIdentifier + u'\n' + language.localeIdentifier();
    const auto found = names.constFind(key);
    if (found != names.constEnd()) return *found;
    QString name = workspaceIcuLanguageName(language.localeIdentifier(), localeIdentifier);
    // The fallback is cached too, which avoids repeating a failed lookup.
    if (name.isEmpty()) name = language.displayName();
    names.insert(key, name);
    return name;
}

QString WorkspaceText::languageName(const AppLanguage& language, const InterfaceLanguageManager& interfaceLanguage) {
    return languageName(language, toWire(interfaceLanguage.resolvedLanguage()));
}

QString WorkspaceText::sentTime(const QDateTime& time) {
    static QHash<QString, std::shared_ptr<icu::DateFormat>> formats;
    // "j" requests the locale's preferred hour cycle, 12 or 24 hours.
    return formatWithSkeleton(time, "MMMdjmm", formats);
}

QString WorkspaceText::abbreviatedDateTime(const QDateTime& time) { return DateTimeText::format(time, DateTimeText::Style::dateTime); }

QIcon WorkspaceText::symbolIcon(const QString& symbol) {
    static QHash<QString, QIcon> loaded;
    auto it = loaded.constFind(symbol);
    // The iterator is replaced by the one insert returns, since the old one points at the end.
    if (it == loaded.constEnd()) it = loaded.insert(symbol, SymbolIcons::icon(symbol));
    return it.value();
}

} // namespace ombrelo


