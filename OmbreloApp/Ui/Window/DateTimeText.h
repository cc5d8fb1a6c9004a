#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace ombrelo::DateTimeText {

// The one way the window shows a date or a time: the interface language's conventions (ICU),
// in the given zone. Short times have hours and minutes, never seconds.
enum class Style {
    time,                // "1:47 PM"
    date,                // "Dec 14, 2026"
    dateTime,            // "Dec 14, 2026, 1:47 PM"
    dateTimeWithSeconds, // "Dec 14, 2026, 1:47:17 PM": the moment one transcript entry began
};

// In the shared interface language's locale.
QString format(const QDateTime& when, Style style, const QTimeZone& zone = QTimeZone::systemTimeZone());
// In the locale of a BCP 47 language tag ("en", "de", "zh-Hans").
QString format(const QDateTime& when, Style style, const QString& languageTag, const QTimeZone& zone);

} // namespace ombrelo::DateTimeText
