/*
 * Turns dates into text or numbers and back, and checks that each result matches a literal value
 * or survives the round trip. For ISO-8601 instants, the writers are paired with parse, which
 * returns an optional, and encode with decode, which throws a DecodingError carrying the path its
 * caller passed in. Calendar dates without a time are only judged valid or not, and reference
 * dates are counted in seconds. The tests share no state.
 */
#include "OmbreloCore/Foundation/DateCoding.h"
#include "OmbreloCore/Foundation/Json.h"

#include <gtest/gtest.h>

using namespace ombrelo;

TEST(OmbriISO8601, WritesMillisecondsInUtc) {
    // The half second tells the two writers apart: the fractional form shows .500, the plain form
    // drops it and does not round up to the next second.
    const QDateTime halfPast = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(500);
    EXPECT_EQ(OmbriISO8601::formatFractional(halfPast), QStringLiteral("2024-01-01T00:00:00.500Z"));
    EXPECT_EQ(OmbriISO8601::formatPlain(halfPast), QStringLiteral("2024-01-01T00:00:00Z"));
    // A zoned date is written in UTC.
    const QDateTime zoned(QDate(2024, 3, 5), QTime(16, 7, 9, 123), Qt::OffsetFromUTC, 7200);
    // 7200 seconds is two hours ahead of UTC, so 16:07:09.123 becomes 14:07:09.123.
    EXPECT_EQ(OmbriISO8601::formatFractional(zoned), QStringLiteral("2024-03-05T14:07:09.123Z"));
}

TEST(OmbriISO8601, ReadsBothFormsAndRoundTrips) {
    const auto fractional = OmbriISO8601::parse(u"2024-01-01T00:00:00.500Z");
    const auto plain = OmbriISO8601::parse(u"2024-01-01T00:00:00Z");
    ASSERT_TRUE(fractional && plain);
    EXPECT_EQ(fractional->toMSecsSinceEpoch() - plain->toMSecsSinceEpoch(), 500);
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(1'712'345'678'901, Qt::UTC);
    EXPECT_EQ(OmbriISO8601::decode(OmbriISO8601::encode(instant), QStringLiteral("d")), instant);
}

TEST(OmbriISO8601, RefusesWhatIsNotADate) {
    // In order: no time, empty text, no date at all, a day February lacks, hour 24, and a point
    // with no digits after it.
    for (const char* text : {"2024-01-01", "", "tomorrow", "2024-02-30T00:00:00Z", "2024-01-01T24:00:00Z", "2024-01-01T00:00:00.Z"}) {
        try {
            OmbriISO8601::decode(QJsonValue(QString::fromUtf8(text)), QStringLiteral("entries[0].date"));
            ADD_FAILURE() << text;
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), DecodingError::Kind::dataCorrupted) << text;
            EXPECT_EQ(e.description(), QStringLiteral("Invalid ISO-8601 date."));
            EXPECT_EQ(e.codingPath(), QStringLiteral("entries[0].date"));
        }
    }
    // A number is the wrong JSON type, not a malformed date, so its kind differs from that of the
    // texts above.
    try {
        OmbriISO8601::decode(QJsonValue(12.0), QStringLiteral("d"));
        ADD_FAILURE();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), DecodingError::Kind::typeMismatch);
    }
}

TEST(OmbriISO8601, KeepsTheYearRangeAfterTheOffset) {
    // What is read can always be written and read again.
    struct Case {
        const char* text;
        const char* written; // nullptr: refused
    };
    // The range is checked after the offset is applied: 0001-01-01T00:00:00+00:01 falls at 23:59
    // in year 0 and is refused, while -00:01 moves it to 00:01 of the same day. A written year
    // 0000 is refused even where the offset would carry it into year 1.
    const Case cases[] = {
        {"0001-01-01T00:00:00+00:01", nullptr},
        {"0001-01-01T00:00:00-00:01", "0001-01-01T00:01:00.000Z"},
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000Z"},
        {"9999-12-31T23:59:00-00:01", nullptr},
        {"9999-12-31T23:59:00+00:01", "9999-12-31T23:58:00.000Z"},
        {"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
        {"0000-12-31T23:59:00-00:01", nullptr},
        {"0000-01-01T00:00:00Z", nullptr},
        {"2024-06-30T12:00:00+00:00", "2024-06-30T12:00:00.000Z"},
        {"2024-06-30T12:00:00-00:00", "2024-06-30T12:00:00.000Z"},
    };
    for (const Case& c : cases) {
        const auto parsed = OmbriISO8601::parse(QString::fromUtf8(c.text));
        if (!c.written) {
            // The streamed text is evaluated only when the check fails, and then parsed holds a
            // value to read.
            EXPECT_FALSE(parsed.has_value()) << c.text << " read as " << OmbriISO8601::formatFractional(*parsed).toStdString();
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << c.text;
        const QString written = OmbriISO8601::formatFractional(*parsed);
        EXPECT_EQ(written, QString::fromUtf8(c.written));
        EXPECT_EQ(OmbriISO8601::parse(written), parsed) << c.text;
    }
}

TEST(LocalCalendarDate, AcceptsOnlyRealDatesInTheExactForm) {
    struct Case { const char* text; bool valid; };
    // The form is exactly four, two and two ASCII digits joined by dashes, so signs, spaces and
    // full-width digits are refused along with impossible days.
    const Case cases[] = {
        {"2024-02-29", true}, {"2023-02-29", false}, {"2024-04-31", false}, {"2024-00-10", false},
        {"2024-13-01", false}, {"2024-01-00", false}, {"0000-01-01", false}, {"0001-01-01", true},
        {"9999-12-31", true}, {"2024-1-01", false}, {"24-01-01", false}, {"2024/01/01", false},
        {"2024-01-01-01", false}, {"+024-01-01", false}, {" 2024-01-01", false}, {"2024-01-01 ", false},
        {"２０２４-01-01", false},
    };
    for (const Case& c : cases) EXPECT_EQ(LocalCalendarDate::isValid(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST(ReferenceDateCoding, RoundTripsMilliseconds) {
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(1'712'345'678'901, Qt::UTC);
    // Counted from 2001 this is 734038478.901 seconds; the trip back must still land on
    // millisecond 901.
    EXPECT_EQ(ReferenceDateCoding::fromSeconds(ReferenceDateCoding::encode(instant)), instant);
    EXPECT_EQ(ReferenceDateCoding::encode(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)), 0.0);
}
