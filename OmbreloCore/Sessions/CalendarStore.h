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
    QString title;
    QDateTime startDate;
    QDateTime endDate;
    std::vector<CalendarParticipant> participants;
    std::optional<QUrl> url;

    friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

// The user's calendars, read only. Implementations may block; callers keep them off the main thread.
class CalendarStore {
public:
    virtual ~CalendarStore() = default;
    // Events that overlap [from, to), ordered by start.
    virtual std::vector<CalendarEvent> events(const QDateTime& from, const QDateTime& to) const = 0;
};

} // namespace ombrelo
