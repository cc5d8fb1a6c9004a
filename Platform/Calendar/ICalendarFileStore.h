#pragma once

#include "OmbreloCore/Sessions/CalendarStore.h"

#include <QStringList>

namespace ombrelo {

// Reads the user's iCalendar files (".ics"), each path a file or a folder of them, with libical.
// Repeating events are expanded into their occurrences; a file that cannot be read or parsed is
// skipped and logged, so one bad calendar never hides the others.
class ICalendarFileStore final : public CalendarStore {
public:
    static constexpr qint64 maximumFileBytes = 16 * 1024 * 1024;
    // A hostile rule (every second, for ever) must neither fill memory nor take long: an event keeps
    // at most this many occurrences, and its walk takes at most this many recurrence steps.
    static constexpr int maximumOccurrencesPerEvent = 1000;
    static constexpr qint64 maximumRecurrenceSteps = 20000;

    explicit ICalendarFileStore(QStringList paths);
    std::vector<CalendarEvent> events(const QDateTime& from, const QDateTime& to) const override;
    // The files are the user's own: readable is full access. Denied only when every calendar that
    // exists cannot be read (its folder or file is closed to this user); there is nothing to ask.
    CalendarAuthorizationStatus authorizationStatus() const override;

    // Events of one iCalendar text; throws nothing (an unparsable text has none). recurrenceSteps,
    // when given, receives the number of recurrence steps the walk took.
    static std::vector<CalendarEvent> eventsIn(const QByteArray& text, const QDateTime& from, const QDateTime& to,
                                               qint64* recurrenceSteps = nullptr);

private:
    QStringList m_paths;
};

} // namespace ombrelo
