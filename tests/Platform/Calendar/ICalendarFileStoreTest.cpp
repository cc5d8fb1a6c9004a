#include "Platform/Calendar/ICalendarFileStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC(); }

const QByteArray kCalendar = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Test//EN
BEGIN:VTIMEZONE
TZID:Europe/Berlin
BEGIN:STANDARD
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
END:DAYLIGHT
END:VTIMEZONE
BEGIN:VEVENT
UID:kickoff@example
SUMMARY:Kickoff with Anna
DTSTART;TZID=Europe/Berlin:20240305T100000
DTEND;TZID=Europe/Berlin:20240305T110000
ATTENDEE;CN=Anna Berg:mailto:anna@example.com
ATTENDEE:mailto:ben@example.com
URL:https://meet.example/abc
END:VEVENT
BEGIN:VEVENT
UID:standup@example
SUMMARY:Stand-up
DTSTART:20240304T080000Z
DTEND:20240304T081500Z
RRULE:FREQ=DAILY;COUNT=3
END:VEVENT
BEGIN:VEVENT
UID:old@example
SUMMARY:Last year
DTSTART:20230101T080000Z
DTEND:20230101T090000Z
END:VEVENT
END:VCALENDAR
)";

} // namespace

TEST(ICalendarFileStore, ReadsEventsParticipantsAndOccurrencesInRange) {
    QTemporaryDir dir;
    QFile file(QDir(dir.path()).filePath(QStringLiteral("work.ics")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kCalendar);
    file.close();
    QFile broken(QDir(dir.path()).filePath(QStringLiteral("broken.ics")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("BEGIN:VCALENDAR\nthis is not a calendar");
    broken.close();

    const ICalendarFileStore store({dir.path(), QDir(dir.path()).filePath(QStringLiteral("missing.ics"))});
    const std::vector<CalendarEvent> events = store.events(utc("2024-03-04T00:00:00Z"), utc("2024-03-06T00:00:00Z"));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].identifier, QStringLiteral("standup@example/2024-03-04T08:00:00Z"));
    EXPECT_EQ(events[1].startDate, utc("2024-03-05T08:00:00Z"));
    const CalendarEvent& kickoff = events[2];
    EXPECT_EQ(kickoff.identifier, QStringLiteral("kickoff@example"));
    EXPECT_EQ(kickoff.title, QStringLiteral("Kickoff with Anna"));
    EXPECT_EQ(kickoff.startDate, utc("2024-03-05T09:00:00Z")); // 10:00 in Berlin, winter time
    EXPECT_EQ(kickoff.endDate, utc("2024-03-05T10:00:00Z"));
    EXPECT_EQ(kickoff.participants, (std::vector<CalendarParticipant>{{QStringLiteral("Anna Berg"), QStringLiteral("anna@example.com")},
                                                                      {QString(), QStringLiteral("ben@example.com")}}));
    EXPECT_EQ(kickoff.url, QUrl(QStringLiteral("https://meet.example/abc")));

    EXPECT_TRUE(store.events(utc("2025-01-01T00:00:00Z"), utc("2025-02-01T00:00:00Z")).empty());
}

TEST(ICalendarFileStore, UnparsableTextHasNoEvents) {
    EXPECT_TRUE(ICalendarFileStore::eventsIn("", utc("2024-01-01T00:00:00Z"), utc("2025-01-01T00:00:00Z")).empty());
    EXPECT_TRUE(ICalendarFileStore::eventsIn("BEGIN:VEVENT\nDTSTART:garbage\nEND:VEVENT\n", utc("2024-01-01T00:00:00Z"),
                                             utc("2025-01-01T00:00:00Z"))
                    .empty());
}
