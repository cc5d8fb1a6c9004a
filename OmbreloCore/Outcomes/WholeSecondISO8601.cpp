/*
 * Writes, strictly reads and rounds down dates in whole-second UTC form.
 */
#include "OmbreloCore/Outcomes/WholeSecondISO8601.h"

#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"

namespace ombrelo::WholeSecondISO8601 {

QJsonValue encode(const QDateTime& date) { return OmbriISO8601::formatPlain(date); }

QDateTime decode(const QJsonValue& value, const QString& codingPath) {
    if (!value.isString()) throw DecodingError::typeMismatch(codingPath, QStringLiteral("Expected a date string."));
    const QString text = value.toString();
    // Only "yyyy-MM-ddTHH:mm:ssZ": no fraction and no numeric offset.
    if (text.size() == 20 && text.endsWith(u'Z'))
        if (auto parsed = OmbriISO8601::parse(text)) return *parsed;
    throw DecodingError::dataCorrupted(codingPath, QStringLiteral("Invalid ISO-8601 date."));
}

QDateTime truncated(const QDateTime& date) {
    if (!date.isValid()) return date;
    const qint64 ms = date.toMSecsSinceEpoch();
    // The double modulo keeps the remainder within 0 to 999 before 1970 too, so rounding goes to
    // the earlier second: -1500 leaves -500, then 500, and gives -2000, where plain % would give
    // -1000.
    return QDateTime::fromMSecsSinceEpoch(ms - ((ms % 1000) + 1000) % 1000, Qt::UTC);
}

} // namespace ombrelo::WholeSecondISO8601
