/*
 * Turns a moment into text through ICU formatters kept in one process-wide map. The shorter
 * overload supplies the shared interface language's tag and hands over to the longer one, which
 * finds or makes the formatter for its style, tag and zone. One mutex covers both the map and the
 * formatting itself, so callers on different threads take turns.
 */
#include "OmbreloApp/Ui/Window/DateTimeText.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"

#include <QMutex>
#include <QMutexLocker>
#include <map>
#include <memory>
#include <tuple>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace ombrelo::DateTimeText {

namespace {

// Holds the tag as it was passed, not the locale it resolves to: an empty tag and "en" get
// separate entries though both format in English.
struct DateTimeFormatKey {
    int style;
    QString languageTag;
    QByteArray zone;
    bool operator<(const DateTimeFormatKey& other) const {
        return std::tie(style, languageTag, zone) < std::tie(other.style, other.languageTag, other.zone);
    }
};

// The caller owns the result. It is null when ICU cannot make the formatter.
std::unique_ptr<icu::DateFormat> makeDateTimeFormat(Style style, const icu::Locale& locale) {
    switch (style) {
    case Style::time: return std::unique_ptr<icu::DateFormat>(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    case Style::date: return std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    case Style::dateTime:
        return std::unique_ptr<icu::DateFormat>(
            icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    case Style::dateTimeWithSeconds:
        return std::unique_ptr<icu::DateFormat>(
            icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, locale));
    }
    return nullptr;
}

} // namespace

QString format(const QDateTime& when, Style style, const QString& languageTag, const QTimeZone& zone) {
    // An invalid moment gives an empty string and leaves no entry in the map.
    if (!when.isValid()) return {};
    // One formatter per style, language and zone, made once: a list of thousands of rows formats a
    // date per row, some of them off the main thread.
    static QMutex mutex;
    static std::map<DateTimeFormatKey, std::unique_ptr<icu::DateFormat>> formats;
    const QByteArray zoneId = zone.isValid() ? zone.id() : QTimeZone::systemTimeZoneId();
    const DateTimeFormatKey key{static_cast<int>(style), languageTag, zoneId};
    // Held until the return, not just for the lookup: an ICU DateFormat changes its own state
    // while formatting, so two threads must not use one together.
    QMutexLocker lock(&mutex);
    auto found = formats.find(key);
    if (found == formats.end()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale locale = icu::Locale::forLanguageTag(languageTag.toStdString(), status);
        // A tag ICU cannot parse falls back to English rather than failing.
        if (U_FAILURE(status) || languageTag.isEmpty()) locale = icu::Locale::getEnglish();
        std::unique_ptr<icu::DateFormat> formatter = makeDateTimeFormat(style, locale);
        // The formatter takes ownership of the time zone object, so nothing here deletes it.
        if (formatter) formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.constData())));
        // A null formatter is stored too, so a failing combination is tried once and later calls
        // go straight to the ISO text below.
        found = formats.emplace(key, std::move(formatter)).first;
    }
    if (!found->second) return when.toTimeZone(zone).toString(Qt::ISODate);
    icu::UnicodeString out;
    found->second->format(static_cast<UDate>(when.toMSecsSinceEpoch()), out);
    // Both sides hold UTF-16 units. The length is passed because ICU's buffer need not end in a
    // null.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

QString format(const QDateTime& when, Style style, const QTimeZone& zone) {
    return format(when, style, toWire(InterfaceLanguageManager::shared().resolvedLanguage()), zone);
}

} // namespace ombrelo::DateTimeText
