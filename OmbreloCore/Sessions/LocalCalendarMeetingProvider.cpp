/*
 * Reads upcoming timed meetings from a calendar store. upcomingMeetings submits the read to a
 * serial queue and awaits it; that job settles access, bounds the request, sorts the events and
 * converts them through meetingOf until the limit is reached. Cancellation is checked after the
 * access step and again once the job has finished.
 */
#include "OmbreloCore/Sessions/LocalCalendarMeetingProvider.h"

#include "OmbreloCore/Foundation/Text.h"

#include <QUuid>
#include <algorithm>
#include <cmath>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

LocalCalendarMeetingProvider::LocalCalendarMeetingProvider(std::shared_ptr<CalendarStore> store)
    : m_store(std::move(store)), m_queue(std::make_shared<SerialExecutor>(QStringLiteral("dev.ombrelo.calendar-meetings"))) {}

LocalCalendarMeetingProvider::~LocalCalendarMeetingProvider() = default;

QCoro::Task<std::vector<CalendarMeeting>> LocalCalendarMeetingProvider::upcomingMeetings(QDateTime now, double horizonSeconds,
                                                                                         int maximumCount, CancellationToken cancellation) {
    // The job captures this copy and not the provider, which may be destroyed while the read is
    // still waiting.
    const std::shared_ptr<CalendarStore> store = m_store;
    // The queue lives in the job too, so a provider dropped meanwhile never joins its own thread.
    const std::shared_ptr<SerialExecutor> queue = m_queue;
    QFuture<std::vector<CalendarMeeting>> reading = queue->submit([store, now, horizonSeconds, maximumCount, cancellation] {
        return readUpcomingMeetings(*store, now, horizonSeconds, maximumCount, cancellation);
    });
    std::vector<CalendarMeeting> meetings = co_await reading;
    // Catches a cancellation that came after the job's own check; the meetings already read are
    // then dropped.
    cancellation.throwIfCancelled();
    co_return meetings;
}

std::vector<CalendarMeeting> LocalCalendarMeetingProvider::readUpcomingMeetings(CalendarStore& store, const QDateTime& now,
                                                                              double horizonSeconds, int maximumCount,
                                                                              const CancellationToken& cancellation) {
    switch (store.authorizationStatus()) {
    case CalendarAuthorizationStatus::fullAccess: break;
    case CalendarAuthorizationStatus::notDetermined:
        if (!store.requestFullAccess()) throw LocalCalendarMeetingError();
        break;
    // Write-only access counts as off, since the work below has to read events.
    case CalendarAuthorizationStatus::restricted:
    case CalendarAuthorizationStatus::denied:
    case CalendarAuthorizationStatus::writeOnly: throw LocalCalendarMeetingError();
    }
    // A call cancelled during the access request stops here, before the events are read.
    cancellation.throwIfCancelled();

    // NaN and both infinities take the minimum, not the cap below. A horizon of 30 becomes 60, and
    // 3600 stays.
    const double horizon = std::isfinite(horizonSeconds) ? std::max(horizonSeconds, double(kMinimumHorizonSeconds))
                                                         : double(kMinimumHorizonSeconds);
    // The cap of 100 years, about 3.15e12 milliseconds, keeps the cast within qint64 even for a
    // horizon such as 1e300.
    const qint64 windowMilliseconds = static_cast<qint64>(std::min(horizon, 100.0 * 365 * 24 * 3600) * 1000.0);
    const QDateTime end = now.addMSecs(windowMilliseconds);
    // The lower bound of 1 matters because the loop tests the limit after adding a meeting, so a
    // limit of 0 would never match.
    const int limit = std::clamp(maximumCount, 1, kMaximumCount);

    std::vector<CalendarEvent> events = store.events(now, end);
    // Nearest first whatever order the store keeps, so the limit drops the latest meetings.
    std::stable_sort(events.begin(), events.end(), [](const CalendarEvent& a, const CalendarEvent& b) {
        if (a.startDate != b.startDate) return a.startDate < b.startDate;
        // End and identifier break ties, so meetings with the same start do not depend on the
        // store's order.
        if (a.endDate != b.endDate) return a.endDate < b.endDate;
        return a.identifier < b.identifier;
    });
    std::vector<CalendarMeeting> meetings;
    for (const CalendarEvent& event : events) {
        // Skipped events do not use up the limit.
        if (event.isAllDay) continue;
        if (!event.startDate.isValid() || !event.endDate.isValid()) continue;
        meetings.push_back(meetingOf(event));
        if (static_cast<int>(meetings.size()) == limit) break;
    }
    return meetings;
}

CalendarMeeting LocalCalendarMeetingProvider::meetingOf(const CalendarEvent& event) {
    // In UTC, the same instant gives the same id text whatever zone the event's date carries.
    const QString start = event.startDate.toUTC().toString(Qt::ISODate);
    QString identifier = event.identifier;
    // The substitute is random, so an event without an identifier gets a new id on each read.
    if (identifier.isEmpty()) identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The start must survive the identifier's bound, or two occurrences could share one id again.
    const qsizetype room = CalendarMeeting::maximumIdentifierCharacterCount - 1 - start.size();
    // One place goes to the separator: a start of 20 characters leaves the identifier the maximum
    // minus 21.
    const QString id = Text::graphemePrefix(identifier, std::max<qsizetype>(room, 0)) + u'|' + start;

    QStringList labels;
    for (const CalendarParticipant& participant : event.participants) {
        if (!participant.name.isEmpty()) labels << participant.name;
        else if (!participant.email.isEmpty()) labels << QStringLiteral("mailto:") + participant.email;
    }
    // Only a null title gets the placeholder; one that is empty but not null is passed on.
    const QString title = event.title.isNull() ? kUntitledMeetingTitle : event.title;
    return CalendarMeeting(id, title, event.startDate, event.endDate, labels, event.url);
}

} // namespace ombrelo
