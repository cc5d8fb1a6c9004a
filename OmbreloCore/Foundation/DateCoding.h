#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace ombrelo {

// The shared ISO-8601 coding: UTC, "Z", written with milliseconds; read with or without them.
namespace OmbriISO8601 {
QString formatFractional(const QDateTime& date); // 2024-03-05T14:07:09.123Z (truncated to ms)
QString formatPlain(const QDateTime& date);      // 2024-03-05T14:07:09Z (truncated to s)
// Accepts the fractional form, then the plain form. A numeric offset in place of "Z" is accepted too.
std::optional<QDateTime> parse(QStringView text);

QJsonValue encode(const QDateTime& date);
// Throws DecodingError: typeMismatch when not a string, dataCorrupted "Invalid ISO-8601 date." otherwise.
QDateTime decode(const QJsonValue& value, const QString& codingPath);
} // namespace OmbriISO8601

// Dates written as JSON numbers: seconds since 2001-01-01T00:00:00Z.
namespace ReferenceDateCoding {
double encode(const QDateTime& date);
QDateTime fromSeconds(double secondsSinceReferenceDate);
QDateTime decode(const QJsonValue& value, const QString& codingPath);
} // namespace ReferenceDateCoding

// Calendar dates stored as "yyyy-MM-dd" text.
namespace LocalCalendarDate {
bool isValid(QStringView text);
} // namespace LocalCalendarDate

// Drops sub-millisecond precision, so a stored date compares equal after a round trip.
QDateTime truncatedToMilliseconds(const QDateTime& date);

} // namespace ombrelo
