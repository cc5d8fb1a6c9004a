/*
 * Converts dates between QDateTime and two stored forms, ISO-8601 text and seconds counted from
 * 2001, and checks plain calendar dates. The text parser moves one position through the input with
 * two small helpers and accepts a date only when the whole text is used up. Results are in UTC
 * with millisecond precision. The JSON decoders test the type first and then the content, and
 * throw a DecodingError that carries the caller's path.
 */
#include "OmbreloCore/Foundation/DateCoding.h"

#include "OmbreloCore/Foundation/Json.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>
#include <cmath>

namespace ombrelo {

namespace {

constexpr qint64 kReferenceDateEpochMs = 978'307'200'000; // 2001-01-01T00:00:00Z

// On failure neither pos nor out changes. Only ASCII digits count, with no sign or space, so a
// field has exactly the given width.
bool readDigits(QStringView text, qsizetype& pos, int count, int& out) {
    if (pos + count > text.size()) return false;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    pos += count;
    out = value;
    return true;
}

bool expect(QStringView text, qsizetype& pos, char16_t c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

} // namespace

QDateTime truncatedToMilliseconds(const QDateTime& date) {
    // QDateTime already holds milliseconds; normalising to UTC makes equal instants compare equal.
    return QDateTime::fromMSecsSinceEpoch(date.toMSecsSinceEpoch(), Qt::UTC);
}

namespace OmbriISO8601 {

// The conversion to UTC has to come first, since the Z is plain text in the pattern and would
// otherwise label a local time.
QString formatFractional(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QString formatPlain(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

std::optional<QDateTime> parse(QStringView text) {
    qsizetype pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, u'-') || !readDigits(text, pos, 2, month) ||
        !expect(text, pos, u'-') || !readDigits(text, pos, 2, day) || !expect(text, pos, u'T') ||
        !readDigits(text, pos, 2, hour) || !expect(text, pos, u':') || !readDigits(text, pos, 2, minute) ||
        !expect(text, pos, u':') || !readDigits(text, pos, 2, second))
        return std::nullopt;
    int millis = 0;
    if (pos < text.size() && text[pos] == u'.') {
        ++pos;
        int digits = 0;
        int scale = 100;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
            // The first three digits count and the rest are read but dropped: .5 gives 500, and
            // .1239 gives 123, as the scale is 0 by the fourth digit.
            if (scale > 0) millis += (text[pos].unicode() - u'0') * scale;
            scale /= 10;
            ++pos;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
    }
    int offsetSeconds = 0;
    if (pos < text.size() && text[pos] == u'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        const int sign = text[pos] == u'-' ? -1 : 1;
        ++pos;
        int oh = 0, om = 0;
        if (!readDigits(text, pos, 2, oh) || !expect(text, pos, u':') || !readDigits(text, pos, 2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        // With +02:00 the offset is 7200 and is subtracted below, so 14:00 becomes 12:00 UTC.
        offsetSeconds = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    // Anything after the zone, even a space, makes the text invalid.
    if (pos != text.size()) return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millis);
    // The digit reader accepts 99 as a month; QDate and QTime refuse it here, along with a leap
    // second written as 60.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    // In UTC the instant is the date as written, which lies in the range (the years have four digits
    // and year 0 is not a date): the store's files write every date so, thousands at a start.
    if (offsetSeconds == 0 && year >= 1) return QDateTime(date, time, Qt::UTC);
    // The range holds for the instant, after the offset: "0001-01-01T00:00:00+00:01" lies in year 0,
    // which could be written but never read back.
    const QDateTime result = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    if (!result.isValid() || result.date().year() < 1 || result.date().year() > 9999) return std::nullopt;
    return result;
}

QJsonValue encode(const QDateTime& date) { return formatFractional(date); }

QDateTime decode(const QJsonValue& value, const QString& codingPath) {
    if (!value.isString()) throw DecodingError::typeMismatch(codingPath, QStringLiteral("Expected a date string."));
    if (auto parsed = parse(value.toString())) return *parsed;
    throw DecodingError::dataCorrupted(codingPath, QStringLiteral("Invalid ISO-8601 date."));
}

} // namespace OmbriISO8601

namespace ReferenceDateCoding {

double encode(const QDateTime& date) {
    // 2001-01-01T00:00:01.500Z gives 1.5, and dates before 2001 give negative numbers.
    return static_cast<double>(date.toMSecsSinceEpoch() - kReferenceDateEpochMs) / 1000.0;
}

QDateTime fromSeconds(double seconds) {
    // Rounds because decimal fractions are rarely exact in binary; cutting off could lose a
    // millisecond.
    return QDateTime::fromMSecsSinceEpoch(kReferenceDateEpochMs + static_cast<qint64>(std::llround(seconds * 1000.0)),
                                          Qt::UTC);
}

QDateTime decode(const QJsonValue& value, const QString& codingPath) {
    if (!value.isDouble()) throw DecodingError::typeMismatch(codingPath, QStringLiteral("Expected a number of seconds."));
    const double seconds = value.toDouble();
    // Keep within what QDateTime represents (years 1..9999).
    if (!std::isfinite(seconds) || std::fabs(seconds) > 2.5e11)
        throw DecodingError::dataCorrupted(codingPath, QStringLiteral("Date is out of range."));
    return fromSeconds(seconds);
}

} // namespace ReferenceDateCoding

namespace LocalCalendarDate {

bool isValid(QStringView text) {
    // Empty pieces are kept so that 2024--05 splits into three and fails on the length of the
    // middle one.
    const auto pieces = text.split(u'-', Qt::KeepEmptyParts);
    if (pieces.size() != 3) return false;
    const int lengths[3] = {4, 2, 2};
    int numbers[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (pieces[i].size() != lengths[i]) return false;
        qsizetype pos = 0;
        if (!readDigits(pieces[i], pos, lengths[i], numbers[i])) return false;
    }
    if (numbers[0] < 1 || numbers[0] > 9999) return false;
    // Refuses days the month lacks, such as 2023-02-29.
    return QDate(numbers[0], numbers[1], numbers[2]).isValid();
}

} // namespace LocalCalendarDate

} // namespace ombrelo
