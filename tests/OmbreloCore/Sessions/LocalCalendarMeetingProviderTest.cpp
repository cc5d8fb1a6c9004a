/*
 * Reads upcoming meetings from calendar stores held in memory and checks which events come back,
 * in what order and under which identity. Most tests call the static reading function with a fixed
 * present time, a horizon in seconds and a limit on the number of meetings. The last two cover
 * access to the calendar: a settled refusal fails at once, an open question is put to the store,
 * and a failure while asking reaches the caller. Only the access test goes through the
 * asynchronous provider, which must behave the same across two readings.
 */
#include "OmbreloCore/Sessions/LocalCalendarMeetingProvider.h"
#include "Platform/Calendar/InMemoryCalendarStore.h"

#include <gtest/gtest.h>

#include <QSet>
#include <stdexcept>

#include "../../support/TestSupport.h"

using namespace ombrelo;

namespace {

// A fixed present in UTC and whole seconds. Meeting identities carry the start as ISO text without
// milliseconds, so the expected ones can be built from this value exactly.
const QDateTime kProviderNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// Start and length are in seconds, the start counted from kProviderNow. The title is made from the
// identifier, so a test can recognise events by the titles that come back.
CalendarEvent providerEvent(const QString& id, qint64 startOffset, qint64 length = 1800, bool allDay = false) {
    CalendarEvent event{id, QStringLiteral("Meeting ") + id, kProviderNow.addSecs(startOffset), kProviderNow.addSecs(startOffset + length), {}, std::nullopt};
    event.isAllDay = allDay;
    return event;
}

// A store that answers its events in the order it holds them, as a file keeps them.
class FileOrderCalendarStore final : public CalendarStore {
public:
    explicit FileOrderCalendarStore(std::vector<CalendarEvent> events) : m_events(std::move(events)) {}
    // Answers events that overlap the window, including one already running at its start. Both
    // bounds are strict: an event ending exactly at the start of the window or starting exactly at
    // its end is left out. Nothing is sorted, so any order in the result is the provider's work.
    std::vector<CalendarEvent> events(const QDateTime& from, const QDateTime& to) const override {
        std::vector<CalendarEvent> out;
        for (const CalendarEvent& event : m_events)
            if (event.startDate < to && event.endDate > from) out.push_back(event);
        return out;
    }

private:
    std::vector<CalendarEvent> m_events;
};

// Keeps the order of the meetings, so comparing the titles checks the sorting as well as the
// selection.
QStringList titlesOf(const std::vector<CalendarMeeting>& meetings) {
    QStringList titles;
    for (const CalendarMeeting& meeting : meetings) titles << meeting.title;
    return titles;
}

} // namespace

TEST(LocalCalendarMeetingProvider, KeepsTheNearestTimedMeetingsWithinTheLimit) {
    // 120 timed events written latest first, with all-day events between them.
    std::vector<CalendarEvent> events;
    // Starts run from 600 to 7740 seconds ahead, far inside the 14-day horizon, so only the limit
    // can drop timed events. The identifiers are padded to three digits.
    for (int i = 119; i >= 0; --i) {
        events.push_back(providerEvent(QStringLiteral("e%1").arg(i, 3, 10, QChar(u'0')), 600 + i * 60));
        if (i % 10 == 0) events.push_back(providerEvent(QStringLiteral("day%1").arg(i), 0, 86400, true));
    }
    FileOrderCalendarStore store(events);
    // A request for 500 is lowered to 100. The twelve all-day events start earlier than the timed
    // ones, so they must be dropped before the limit is applied; otherwise they would take twelve
    // places and leave 88 timed meetings.
    const std::vector<CalendarMeeting> hundred = LocalCalendarMeetingProvider::readUpcomingMeetings(store, kProviderNow, 1'209'600, 500);
    ASSERT_EQ(hundred.size(), 100u);
    EXPECT_EQ(hundred.front().title, QStringLiteral("Meeting e000"));
    EXPECT_EQ(hundred.back().title, QStringLiteral("Meeting e099"));
    for (const CalendarMeeting& meeting : hundred) EXPECT_FALSE(meeting.title.startsWith(QStringLiteral("Meeting day")));
    // A limit of zero or less is raised to one, so the nearest meeting still comes back.
    for (const int count : {0, -4})
        EXPECT_EQ(titlesOf(LocalCalendarMeetingProvider::readUpcomingMeetings(store, kProviderNow, 1'209'600, count)),
                  QStringList{QStringLiteral("Meeting e000")});

    // Equal starts: the shorter first, then by identifier.
    FileOrderCalendarStore ties({providerEvent(QStringLiteral("b"), 60, 900), providerEvent(QStringLiteral("a"), 60, 900),
                                 providerEvent(QStringLiteral("c"), 60, 300)});
    // All three start at 60 seconds. The event c ends at 360 and comes first; a and b both end at
    // 960, so the identifier decides, against the order in which they are stored.
    EXPECT_EQ(titlesOf(LocalCalendarMeetingProvider::readUpcomingMeetings(ties, kProviderNow, 3600, 10)),
              (QStringList{QStringLiteral("Meeting c"), QStringLiteral("Meeting a"), QStringLiteral("Meeting b")}));
}

TEST(LocalCalendarMeetingProvider, AShortHorizonStillCoversTheNextMinute) {
    InMemoryCalendarStore store({providerEvent(QStringLiteral("soon"), 30), providerEvent(QStringLiteral("later"), 90)});
    // Horizons below a minute, even negative ones, still find the meeting 30 seconds ahead, while
    // the one 90 seconds ahead stays out.
    for (const double horizon : {0.0, -500.0, 59.0})
        EXPECT_EQ(titlesOf(LocalCalendarMeetingProvider::readUpcomingMeetings(store, kProviderNow, horizon, 50)),
                  QStringList{QStringLiteral("Meeting soon")});
}

TEST(LocalCalendarMeetingProvider, MapsEventsToMeetings) {
    CalendarEvent untitled = providerEvent(QStringLiteral("u"), 60);
    // A null title is replaced by "Upcoming meeting" when the event is mapped.
    untitled.title = QString();
    CalendarEvent empty = providerEvent(QStringLiteral("e"), 120);
    empty.title = QStringLiteral("");
    CalendarEvent people = providerEvent(QStringLiteral("p"), 180);
    people.title = QStringLiteral("<b>Launch</b>");
    // A participant is labelled by name; the second has none, so the label falls back to the
    // address with "mailto:" in front.
    people.participants = {{QStringLiteral("Ann"), QStringLiteral("ann@example.com")}, {QString(), QStringLiteral("bo@example.com")}};
    people.url = QUrl(QStringLiteral("https://meet.example/launch"));
    InMemoryCalendarStore store({untitled, empty, people});
    // The starts at 60, 120 and 180 seconds fix the order, so the indexes below match the order of
    // the events above. Markup in a title passes through as plain text.
    const std::vector<CalendarMeeting> meetings = LocalCalendarMeetingProvider::readUpcomingMeetings(store, kProviderNow, 3600, 10);
    ASSERT_EQ(meetings.size(), 3u);
    EXPECT_EQ(meetings[0].title, QStringLiteral("Upcoming meeting"));
    EXPECT_EQ(meetings[1].title, QString());
    EXPECT_EQ(meetings[2].title, QStringLiteral("<b>Launch</b>"));
    EXPECT_EQ(meetings[2].participantLabels, (QStringList{QStringLiteral("Ann"), QStringLiteral("mailto:bo@example.com")}));
    EXPECT_EQ(meetings[2].meetingURL, QUrl(QStringLiteral("https://meet.example/launch")));
    EXPECT_EQ(meetings[2].startsAt, people.startDate);
    EXPECT_EQ(meetings[2].endsAt, people.endDate);
}

TEST(LocalCalendarMeetingProvider, EveryOccurrenceHasItsOwnIdentity) {
    // Occurrences of one repeating event share the store's identifier.
    const QString longID(600, u'x');
    // Sorted by start, the event without an identifier, at 180 seconds, becomes index 2, between
    // the first occurrences and those a week later. The checks on the second reading depend on
    // that.
    InMemoryCalendarStore store({providerEvent(QStringLiteral("weekly"), 60), providerEvent(QStringLiteral("weekly"), 7 * 86400),
                                 providerEvent(longID, 120), providerEvent(longID, 8 * 86400), providerEvent(QString(), 180)});
    const std::vector<CalendarMeeting> meetings = LocalCalendarMeetingProvider::readUpcomingMeetings(store, kProviderNow, 1'209'600, 50);
    ASSERT_EQ(meetings.size(), 5u);
    QSet<QString> ids;
    for (const CalendarMeeting& meeting : meetings) {
        EXPECT_LE(meeting.id.size(), CalendarMeeting::maximumIdentifierCharacterCount);
        // The start must survive at the end even when a long identifier has to be shortened to
        // fit. It is all that separates the two occurrences whose identifiers are the same 600
        // letters.
        EXPECT_TRUE(meeting.id.endsWith(u'|' + meeting.startsAt.toUTC().toString(Qt::ISODate))) << meeting.id.toStdString();
        ids.insert(meeting.id);
    }
    EXPECT_EQ(ids.size(), 5);
    EXPECT_EQ(meetings[0].id, QStringLiteral("weekly|") + kProviderNow.addSecs(60).toString(Qt::ISODate));
    // An event without an identifier is a new one on every reading.
    const std::vector<CalendarMeeting> again = LocalCalendarMeetingProvider::readUpcomingMeetings(store, kProviderNow, 1'209'600, 50);
    EXPECT_NE(meetings[2].id, again[2].id);
    // An event with an identifier keeps its identity between readings, so a caller can find the
    // same meeting again.
    EXPECT_EQ(meetings[0].id, again[0].id);
}

TEST(LocalCalendarMeetingProvider, AccessOffRefusesWithoutAsking) {
    // In these three states the question is already settled, so the reading must fail without
    // putting it to the user again; the request count stays at 0.
    for (const CalendarAuthorizationStatus status :
         {CalendarAuthorizationStatus::denied, CalendarAuthorizationStatus::restricted, CalendarAuthorizationStatus::writeOnly}) {
        InMemoryCalendarStore store({providerEvent(QStringLiteral("a"), 60)});
        store.setAuthorizationStatus(status);
        const auto error = test::caught<LocalCalendarMeetingError>([&] {
            LocalCalendarMeetingProvider::readUpcomingMeetings(store, kProviderNow, 3600, 10);
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), LocalCalendarMeetingErrorCase::permissionDenied);
        EXPECT_EQ(error->message(), QStringLiteral("Calendar access is off: OmbriAI cannot read your calendar files. Make them readable to your user to prepare from a meeting."));
        EXPECT_EQ(store.accessRequestCount(), 0);
    }
}

TEST(LocalCalendarMeetingProvider, AsksOnceWhenAccessWasNeverAnswered) {
    InMemoryCalendarStore granted({providerEvent(QStringLiteral("a"), 60)});
    granted.setAuthorizationStatus(CalendarAuthorizationStatus::notDetermined);
    // The store lives on the stack, so the shared pointer gets a deleter that does nothing; the
    // default one would delete a local object. The store is declared first and therefore outlives
    // the provider.
    LocalCalendarMeetingProvider provider(std::shared_ptr<CalendarStore>(&granted, [](CalendarStore*) {}));
    QCoro::Task<std::vector<CalendarMeeting>> reading = provider.upcomingMeetings(kProviderNow, 3600, 10);
    EXPECT_EQ(titlesOf(test::run(std::move(reading))), QStringList{QStringLiteral("Meeting a")});
    // The first reading settled the access, so this second one must not ask again and the count
    // stays at 1.
    QCoro::Task<std::vector<CalendarMeeting>> again = provider.upcomingMeetings(kProviderNow, 3600, 10);
    (void)test::run(std::move(again));
    EXPECT_EQ(granted.accessRequestCount(), 1);

    InMemoryCalendarStore refused;
    refused.setAuthorizationStatus(CalendarAuthorizationStatus::notDetermined);
    // A refusal surfaces as the provider's own error, and the store then stands at denied, the
    // state in which later readings fail without asking.
    refused.setAccessRequestAnswer(false);
    EXPECT_TRUE(test::caught<LocalCalendarMeetingError>([&] { LocalCalendarMeetingProvider::readUpcomingMeetings(refused, kProviderNow, 3600, 10); }));
    EXPECT_EQ(refused.authorizationStatus(), CalendarAuthorizationStatus::denied);

    InMemoryCalendarStore failing;
    failing.setAuthorizationStatus(CalendarAuthorizationStatus::notDetermined);
    // A request that breaks down is not a refusal: the store's exception must come through with
    // its own type, not turned into a permission error.
    failing.setAccessRequestFailure(std::make_exception_ptr(std::runtime_error("portal gone")));
    EXPECT_THROW(LocalCalendarMeetingProvider::readUpcomingMeetings(failing, kProviderNow, 3600, 10), std::runtime_error);
}
