#include "OmbreloApp/Ui/Window/DateTimeText.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using ombrelo::DateTimeText::Style;

// Every screen shows a date or time through this one formatter, in the interface language and
// the user's zone; a short time never carries seconds, whatever the locale's own pattern has, and
// only the style for one transcript moment keeps them.
TEST(DateTimeTextTest, FormatsInTheInterfaceLanguageAndZoneWithSecondsOnlyWhenAsked) {
    const QDateTime instant(QDate(2026, 12, 14), QTime(13, 47, 17), Qt::UTC);
    const QTimeZone utc("UTC");
    const QTimeZone berlin("Europe/Berlin");
    struct Case {
        Style style;
        const char* language;
        QTimeZone zone;
        QString expected;
    };
    const Case cases[] = {
        {Style::dateTime, "en", utc, QStringLiteral("Dec 14, 2026, 1:47\u202fPM")},
        {Style::time, "en", utc, QStringLiteral("1:47\u202fPM")},
        {Style::date, "en", utc, QStringLiteral("Dec 14, 2026")},
        {Style::dateTime, "de", berlin, QStringLiteral("14.12.2026, 14:47")},
        {Style::time, "de", berlin, QStringLiteral("14:47")},
        {Style::dateTime, "ja", utc, QStringLiteral("2026/12/14 13:47")},
        {Style::time, "en-GB", utc, QStringLiteral("13:47")},
        {Style::dateTimeWithSeconds, "en", utc, QStringLiteral("Dec 14, 2026, 1:47:17\u202fPM")},
        {Style::dateTimeWithSeconds, "de", berlin, QStringLiteral("14.12.2026, 14:47:17")},
    };
    for (const Case& c : cases) {
        const QString shown = ombrelo::DateTimeText::format(instant, c.style, QString::fromLatin1(c.language), c.zone);
        EXPECT_EQ(shown, c.expected) << c.language << ": " << shown.toStdString();
        EXPECT_EQ(shown.contains(QStringLiteral("17")), c.style == Style::dateTimeWithSeconds) << "seconds: " << shown.toStdString();
    }
}

TEST(DateTimeTextTest, AnInvalidInstantShowsNothingAndAnUnknownLanguageFallsBackToEnglish) {
    EXPECT_TRUE(ombrelo::DateTimeText::format(QDateTime(), Style::dateTime, QStringLiteral("en"), QTimeZone("UTC")).isEmpty());
    const QDateTime instant(QDate(2026, 1, 2), QTime(9, 5), Qt::UTC);
    EXPECT_EQ(ombrelo::DateTimeText::format(instant, Style::time, QString(), QTimeZone("UTC")), QStringLiteral("9:05\u202fAM"));
}

} // namespace
