/*
 * Checks how calendar text becomes events within a time window, both through a store given paths
 * on disk and through the static eventsIn, which takes the text directly. Expected values are
 * either dates worked out by hand or the spans libical's own expansion gives for the same text,
 * with both sides turned into sorted lines before they are compared. Event fragments are wrapped
 * into a whole calendar with a Berlin time zone first. The cost of expanding a rule is judged by
 * the step count eventsIn reports, not by a clock, so those checks do not depend on the machine's
 * speed.
 */
#include "Platform/Calendar/ICalendarFileStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <libical/ical.h>
#include <memory>

using namespace ombrelo;

namespace {

// The text should end in Z: without an offset Qt reads it as local time, and the result would
// shift with the machine's time zone.
QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC(); }

// Clocks change on the last Sundays of March and October, in 2024 on 31 March and 27 October.
// 09:30 in Berlin is therefore 08:30Z on 25 March and 07:30Z on 1 April. Events refer to this
// block by its exact TZID.
const QByteArray kBerlin = R"(BEGIN:VTIMEZONE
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
)";

// The events must be complete and end in a newline, because END:VCALENDAR is joined on directly.
QByteArray calendarOf(const QByteArray& events) {
    return "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//EN\n" + kBerlin + events + "END:VCALENDAR\n";
}

// The occurrences libical's own expansion gives, kept to those overlapping [from, to).
using Spans = std::vector<std::pair<QDateTime, QDateTime>>;

// "start/end" lines, for readable comparisons.
std::vector<std::string> lines(Spans spans) {
    // Sorting a copy makes the comparison independent of the order each side produced, while a
    // repeated span still counts.
    std::sort(spans.begin(), spans.end());
    std::vector<std::string> out;
    for (const auto& [start, end] : spans) out.push_back((start.toString(Qt::ISODate) + u'/' + end.toString(Qt::ISODate)).toStdString());
    return out;
}

// Lets libical expand each VEVENT in turn, collects the spans in UTC, then applies the window
// itself so that the edges follow one rule.
Spans libicalOccurrences(const QByteArray& text, const QDateTime& from, const QDateTime& to) {
    Spans out;
    // The components visited below belong to this root and are valid only while it lives; the
    // deleter frees them all together.
    std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(icalparser_parse_string(text.constData()), icalcomponent_free);
    icaltimezone* zone = icaltimezone_get_utc_timezone();
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
        // libical takes a plain C function pointer, so the lambda cannot capture and receives the
        // result vector through the data pointer.
        icalcomponent_foreach_recurrence(
            c, icaltime_from_timet_with_zone(from.toSecsSinceEpoch(), 0, zone), icaltime_from_timet_with_zone(to.toSecsSinceEpoch(), 0, zone),
            [](icalcomponent*, icaltime_span* span, void* data) {
                // An end before the start is raised to the start, which gives a span of no length
                // instead of a negative one.
                static_cast<decltype(out)*>(data)->emplace_back(QDateTime::fromSecsSinceEpoch(span->start, Qt::UTC),
                                                                QDateTime::fromSecsSinceEpoch(std::max(span->end, span->start), Qt::UTC));
            },
            &out);
    }
    // With a window from 24 March 00:00, a span from 23:00 to 00:00 that night is dropped because
    // it only touches the edge, while one of no length at exactly 00:00 is kept. A span starting
    // at the window's end is dropped.
    std::erase_if(out, [&](const auto& o) { return !(o.first < to && (o.second > from || (o.second == o.first && o.first >= from))); });
    std::sort(out.begin(), out.end());
    return out;
}

// Three events: one meeting in Berlin time, a stand-up on 4, 5 and 6 March 2024, and one a year
// earlier that no window below reaches.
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
    // An unreadable calendar beside the good one: it must not cost the events of its neighbour.
    QFile broken(QDir(dir.path()).filePath(QStringLiteral("broken.ics")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("BEGIN:VCALENDAR\nthis is not a calendar");
    broken.close();

    // Takes a folder and a single file path; the file does not exist, and the events of the folder
    // must come back all the same.
    const ICalendarFileStore store({dir.path(), QDir(dir.path()).filePath(QStringLiteral("missing.ics"))});
    const std::vector<CalendarEvent> events = store.events(utc("2024-03-04T00:00:00Z"), utc("2024-03-06T00:00:00Z"));
    // The stand-ups of 4 and 5 March and the meeting. The third stand-up, on 6 March at 08:00Z,
    // starts after the window has ended.
    ASSERT_EQ(events.size(), 3u);
    // An occurrence of a repeating event carries its start after the UID, which keeps the
    // occurrences apart; the single meeting below keeps its bare UID.
    EXPECT_EQ(events[0].identifier, QStringLiteral("standup@example/2024-03-04T08:00:00Z"));
    // Order is by start, not by place in the file: this stand-up at 08:00Z comes before the
    // meeting at 09:00Z, although the meeting is written first.
    EXPECT_EQ(events[1].startDate, utc("2024-03-05T08:00:00Z"));
    const CalendarEvent& kickoff = events[2];
    EXPECT_EQ(kickoff.identifier, QStringLiteral("kickoff@example"));
    EXPECT_EQ(kickoff.title, QStringLiteral("Kickoff with Anna"));
    EXPECT_EQ(kickoff.startDate, utc("2024-03-05T09:00:00Z")); // 10:00 in Berlin, winter time
    EXPECT_EQ(kickoff.endDate, utc("2024-03-05T10:00:00Z"));
    // The address loses its mailto: prefix, and an attendee without CN has an empty name.
    EXPECT_EQ(kickoff.participants, (std::vector<CalendarParticipant>{{QStringLiteral("Anna Berg"), QStringLiteral("anna@example.com")},
                                                                      {QString(), QStringLiteral("ben@example.com")}}));
    EXPECT_EQ(kickoff.url, QUrl(QStringLiteral("https://meet.example/abc")));

    EXPECT_TRUE(store.events(utc("2025-01-01T00:00:00Z"), utc("2025-02-01T00:00:00Z")).empty());
}

// Empty text and a bare event with an unreadable start both give an empty list.
TEST(ICalendarFileStore, UnparsableTextHasNoEvents) {
    EXPECT_TRUE(ICalendarFileStore::eventsIn("", utc("2024-01-01T00:00:00Z"), utc("2025-01-01T00:00:00Z")).empty());
    EXPECT_TRUE(ICalendarFileStore::eventsIn("BEGIN:VEVENT\nDTSTART:garbage\nEND:VEVENT\n", utc("2024-01-01T00:00:00Z"),
                                             utc("2025-01-01T00:00:00Z"))
                    .empty());
}

TEST(ICalendarFileStore, RepeatingEventsExpandAsLibicalDoes) {
    struct Case {
        QByteArray event;
        bool wholeDays; // libical ends these a day late, at 23:59:59; they last one day
    };
    // In the window the weekly rule leaves 25 March at 08:30Z, then Mondays and Wednesdays at
    // 07:30Z from 1 to 17 April. Excluded dates still use up COUNT: the six-hourly rule runs to 3
    // April 18:00Z and yields 38 occurrences, not 40.
    const Case cases[] = {
        // Weekly in Berlin across the change to summer time, one occurrence moved out by EXDATE.
        {"BEGIN:VEVENT\nUID:weekly\nDTSTART;TZID=Europe/Berlin:20240304T093000\nDTEND;TZID=Europe/Berlin:20240304T100000\n"
         "RRULE:FREQ=WEEKLY;BYDAY=MO,WE;UNTIL=20240430T000000Z\nEXDATE;TZID=Europe/Berlin:20240327T093000\nEND:VEVENT\n",
         false},
        // An hour-long slot every six hours, counted, its length given as a duration, two left out.
        {"BEGIN:VEVENT\nUID:shift\nDTSTART:20240325T000000Z\nDURATION:PT1H\nRRULE:FREQ=HOURLY;INTERVAL=6;COUNT=40\n"
         "EXDATE:20240326T060000Z,20240327T120000Z\nEND:VEVENT\n",
         false},
        // The last day of each month at noon, and one extra date.
        {"BEGIN:VEVENT\nUID:close\nDTSTART:20240131T120000Z\nDTEND:20240131T130000Z\nRRULE:FREQ=MONTHLY;BYMONTHDAY=-1\n"
         "RDATE:20240410T120000Z\nEND:VEVENT\n",
         false},
        // Floating time: read as UTC.
        {"BEGIN:VEVENT\nUID:floating\nDTSTART:20240401T070000\nDTEND:20240401T071500\nRRULE:FREQ=DAILY;COUNT=5\nEND:VEVENT\n", false},
        // A whole day each year, without an end.
        {"BEGIN:VEVENT\nUID:birthday\nDTSTART;VALUE=DATE:20000402\nRRULE:FREQ=YEARLY\nEND:VEVENT\n", true},
        // A whole day on weekdays, all days of one week left out.
        {"BEGIN:VEVENT\nUID:office\nDTSTART;VALUE=DATE:20240318\nDTEND;VALUE=DATE:20240319\nRRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR\n"
         "EXDATE;VALUE=DATE:20240401,20240402,20240403\nEND:VEVENT\n",
         true},
    };
    // From a Sunday, so no whole day of the week before reaches into the window by libical's late end.
    const QDateTime from = utc("2024-03-24T00:00:00Z"), to = utc("2024-04-20T00:00:00Z");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event.left(40).toStdString());
        const QByteArray text = calendarOf(c.event);
        Spans expected = libicalOccurrences(text, from, to);
        // Two empty lists would compare equal and prove nothing.
        ASSERT_FALSE(expected.empty());
        // The birthday of 2 April is thus expected to end at 00:00Z on 3 April.
        if (c.wholeDays)
            for (auto& [start, end] : expected) end = start.addDays(1);
        Spans got;
        // Only the start and end are compared; libical's spans carry no identifier or title.
        for (const CalendarEvent& e : ICalendarFileStore::eventsIn(text, from, to)) got.emplace_back(e.startDate, e.endDate);
        EXPECT_EQ(lines(got), lines(expected));
    }
}

TEST(ICalendarFileStore, AHostileRuleCostsABoundedWalk) {
    // Every second for ever (the whole event is about 200 bytes).
    const QByteArray everySecond = calendarOf("BEGIN:VEVENT\nUID:s\nSUMMARY:x\nDTSTART:20240101T000000Z\nDTEND:20240101T000001Z\n"
                                              "RRULE:FREQ=SECONDLY\nEND:VEVENT\n");
    struct Window {
        const char* from;
        const char* to;
    };
    // One window opens at the event's start and the other 76 years later. Each spans 1,209,600
    // seconds, so the limit on occurrences, not the window, ends the list.
    for (const Window& w : {Window{"2024-01-01T00:00:00Z", "2024-01-15T00:00:00Z"}, Window{"2100-06-01T00:00:00Z", "2100-06-15T00:00:00Z"}}) {
        SCOPED_TRACE(w.from);
        qint64 steps = 0;
        const auto found = ICalendarFileStore::eventsIn(everySecond, utc(w.from), utc(w.to), &steps);
        ASSERT_EQ(found.size(), std::size_t(ICalendarFileStore::maximumOccurrencesPerEvent));
        EXPECT_EQ(found.front().startDate, utc(w.from));
        // Occurrences lie one second apart, so the last of n is n - 1 seconds after the first.
        EXPECT_EQ(found.back().startDate, utc(w.from).addSecs(ICalendarFileStore::maximumOccurrencesPerEvent - 1));
        EXPECT_LE(steps, ICalendarFileStore::maximumOccurrencesPerEvent + 1); // the walk starts at the window
    }

    // A counted rule is walked from its start: the step bound ends it long before the window.
    const QByteArray counted = calendarOf("BEGIN:VEVENT\nUID:c\nDTSTART:20240101T000000Z\nRRULE:FREQ=SECONDLY;COUNT=2000000000\nEND:VEVENT\n");
    // 2,000,000,000 seconds reach into 2087, so the rule does have occurrences in 2030. The window
    // opens 189,388,800 steps after the start, though, and the bound is spent before that, hence
    // the empty result.
    qint64 steps = 0;
    EXPECT_TRUE(ICalendarFileStore::eventsIn(counted, utc("2030-01-01T00:00:00Z"), utc("2030-01-15T00:00:00Z"), &steps).empty());
    EXPECT_EQ(steps, ICalendarFileStore::maximumRecurrenceSteps);

    // A rule that excludes every second is bounded the same way and leaves the daily meetings.
    const QByteArray excluded = calendarOf("BEGIN:VEVENT\nUID:e\nDTSTART:20240101T000000Z\nDTEND:20240101T003000Z\nRRULE:FREQ=DAILY\n"
                                           "EXRULE:FREQ=SECONDLY;BYSECOND=1\nEND:VEVENT\n");
    const auto daily = ICalendarFileStore::eventsIn(excluded, utc("2024-01-01T00:00:00Z"), utc("2024-01-15T00:00:00Z"), &steps);
    // BYSECOND=1 matches one second past each minute and the meetings start at second 0, so none
    // is excluded. They run from 1 to 14 January; the one on the 15th starts at the window's end.
    EXPECT_EQ(daily.size(), 14u);
    // The margin leaves room for the daily rule's own steps on top of the bounded exclusion.
    EXPECT_LE(steps, ICalendarFileStore::maximumRecurrenceSteps + 20);
}

TEST(ICalendarFileStore, MarksAllDayEventsAndLeavesAMissingTitleNull) {
    const QByteArray text = calendarOf(R"(BEGIN:VEVENT
UID:holiday@example
DTSTART;VALUE=DATE:20240304
SUMMARY:Holiday
END:VEVENT
BEGIN:VEVENT
UID:untitled@example
DTSTART:20240304T090000Z
DTEND:20240304T093000Z
END:VEVENT
BEGIN:VEVENT
UID:titled@example
DTSTART:20240304T100000Z
DTEND:20240304T103000Z
SUMMARY:Launch
END:VEVENT
)");
    const std::vector<CalendarEvent> events = ICalendarFileStore::eventsIn(text, utc("2024-03-04T00:00:00Z"), utc("2024-03-05T00:00:00Z"));
    ASSERT_EQ(events.size(), 3u);
    // Finds events by identifier, so the checks do not rest on their order. An unknown identifier
    // records a failure and returns a default event, because a fatal ASSERT cannot be used in a
    // lambda that returns a value.
    const auto byID = [&](const char* id) {
        for (const CalendarEvent& event : events)
            if (event.identifier == QString::fromLatin1(id)) return event;
        ADD_FAILURE() << id;
        return CalendarEvent{};
    };
    EXPECT_TRUE(byID("holiday@example").isAllDay);
    EXPECT_FALSE(byID("untitled@example").isAllDay);
    // Tests for null, not merely empty: an empty, non-null title would fail here.
    EXPECT_TRUE(byID("untitled@example").title.isNull());
    EXPECT_EQ(byID("titled@example").title, QStringLiteral("Launch"));
}

// A path that does not exist reports the same status as a readable folder.
TEST(ICalendarFileStore, ReadableFilesAreFullAccess) {
    QTemporaryDir folder;
    EXPECT_EQ(ICalendarFileStore({folder.path()}).authorizationStatus(), CalendarAuthorizationStatus::fullAccess);
    EXPECT_EQ(ICalendarFileStore({folder.path() + QStringLiteral("/missing")}).authorizationStatus(), CalendarAuthorizationStatus::fullAccess);
}
