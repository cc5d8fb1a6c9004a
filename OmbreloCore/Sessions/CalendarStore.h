#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace ombrelo {

// One person invited to a calendar event.
struct CalendarParticipant {
    QString name;  // may be empty
    QString email; // may be empty

    friend bool operator==(const CalendarParticipant&, const CalendarParticipant&) = default;
};

// One event of the user's calendars, as the store reports it.
struct CalendarEvent {
    QString identifier;
    QString title; // null when the event has none
    QDateTime startDate;
    QDateTime endDate;
    std::vector<CalendarParticipant> participants;
    std::optional<QUrl> url;
    bool isAllDay = false;

    friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

// Whether this program may read the user's events.
enum class CalendarAuthorizationStatus { notDetermined, restricted, denied, fullAccess, writeOnly };

// The user's calendars, read only. Implementations may block; callers keep them off the main thread.
class CalendarStore {
public:
    virtual ~CalendarStore() = default;
    // Events that overlap [from, to), ordered by start.
    virtual std::vector<CalendarEvent> events(const QDateTime& from, const QDateTime& to) const = 0;
    virtual CalendarAuthorizationStatus authorizationStatus() const { return CalendarAuthorizationStatus::fullAccess; }
    // Asks the user once the status is not determined; answers whether access was granted. May
    // throw the platform's error.
    virtual bool requestFullAccess() { return authorizationStatus() == CalendarAuthorizationStatus::fullAccess; }
};

} // namespace ombrelo
