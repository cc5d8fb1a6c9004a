/*
 * Fills printf-like templates with texts and integers and picks the plural form of a count, with
 * ICU supplying digits and plural rules per locale. format scans the template once and gives up at
 * the first placeholder it cannot fill; formatTranslated relies on that to fall back from the
 * translation to the English text. ICU objects come from perLocale, whose cache belongs to the
 * calling thread, so no lock is needed.
 */
#include "OmbreloApp/Localization/StringFormat.h"

#include <QHash>
#include <memory>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

namespace ombrelo::StringFormat {

namespace {

// ICU's formatters and rules are costly to make; keep one per locale on each thread that uses them.
// None when ICU knows no such locale.
template <typename T, typename Make>
T* perLocale(const QString& localeIdentifier, Make make) {
    thread_local QHash<QString, std::shared_ptr<T>> cache;
    auto it = cache.find(localeIdentifier);
    if (it == cache.end()) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale = icu::Locale::forLanguageTag(localeIdentifier.toStdString(), status);
        // Stays null when the tag is rejected or creation fails. The null is cached as well, so a
        // bad identifier is not parsed again on each call.
        std::shared_ptr<T> made;
        if (U_SUCCESS(status)) {
            made.reset(make(locale, status));
            if (U_FAILURE(status)) made.reset();
        }
        // Bounds the cache: an insert that finds 65 entries empties it first. That frees the older
        // objects, so use a returned pointer only until the next call on this thread.
        if (cache.size() > 64) cache.clear();
        it = cache.insert(localeIdentifier, made);
    }
    return it.value().get();
}

QString formatInteger(qint64 value, const QString& localeIdentifier) {
    icu::NumberFormat* formatter = perLocale<icu::NumberFormat>(localeIdentifier, [](const icu::Locale& locale, UErrorCode& status) {
        icu::NumberFormat* made = icu::NumberFormat::createInstance(locale, status);
        if (made) made->setGroupingUsed(false); // like printf: digits only
        return made;
    });
    // Without a formatter the number is still written, in plain ASCII digits.
    if (!formatter) return QString::number(value);
    icu::UnicodeString out;
    formatter->format(static_cast<int64_t>(value), out);
    // Both sides hold UTF-16 code units, so the buffer is copied by length and needs no
    // terminator.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

} // namespace

std::optional<QString> format(const QString& templateText, const QString& localeIdentifier,
                              const std::vector<FormatArgument>& arguments) {
    QString out;
    out.reserve(templateText.size() + 32);
    std::size_t next = 0;
    const qsizetype n = templateText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = templateText[i];
        if (c != u'%') {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        if (j < n && templateText[j] == u'%') {
            out += u'%';
            i = j;
            continue;
        }
        // Optional position "N$".
        std::optional<std::size_t> position;
        qsizetype k = j;
        std::size_t number = 0;
        // The bound keeps number from overflowing: it reaches 9999 at most, from 999 and one more
        // digit. The ASCII test is needed because isDigit also accepts the digits of other
        // scripts.
        while (k < n && templateText[k].isDigit() && templateText[k].unicode() < 0x80 && number < 1000)
            number = number * 10 + static_cast<std::size_t>(templateText[k++].unicode() - '0');
        // Digits count as a position only when "$" follows. Otherwise j still points at them and
        // the checks below refuse the template, as with "%5lld".
        if (k > j && k < n && templateText[k] == u'$') {
            if (number == 0) return std::nullopt;
            position = number - 1;
            j = k + 1;
        }
        bool isText = false;
        if (j < n && templateText[j] == u'@') {
            isText = true;
            i = j;
        } else if (templateText.mid(j, 3) == u"lld") {
            i = j + 2;
        } else {
            return std::nullopt;
        }
        // Only unnumbered placeholders advance next: in "%2$@ %@" the first takes arguments[1] and
        // the second arguments[0].
        const std::size_t index = position ? *position : next++;
        if (index >= arguments.size()) return std::nullopt;
        const FormatArgument& argument = arguments[index];
        if (isText) {
            const QString* text = std::get_if<QString>(&argument);
            if (!text) return std::nullopt;
            out += *text;
        } else {
            const qint64* value = std::get_if<qint64>(&argument);
            if (!value) return std::nullopt;
            out += formatInteger(*value, localeIdentifier);
        }
    }
    return out;
}

bool takesOneForm(qint64 count, const QString& localeIdentifier) {
    icu::PluralRules* rules = perLocale<icu::PluralRules>(
        localeIdentifier, [](const icu::Locale& locale, UErrorCode& status) { return icu::PluralRules::forLocale(locale, status); });
    if (!rules) return count == 1;
    // ICU gives the plural category by name; "few", "many" and the rest all count as the other
    // form.
    return rules->select(static_cast<double>(count)) == UNICODE_STRING_SIMPLE("one");
}

QString formatTranslated(const QString& translatedTemplate, const QString& englishTemplate, const QString& localeIdentifier,
                         const std::vector<FormatArgument>& arguments) {
    // A translation asking for "%3$@" when there are two arguments fails here, and the English
    // template is filled instead.
    if (auto out = format(translatedTemplate, localeIdentifier, arguments)) return *out;
    if (auto out = format(englishTemplate, localeIdentifier, arguments)) return *out;
    return englishTemplate;
}

} // namespace ombrelo::StringFormat
