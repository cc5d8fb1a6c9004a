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

    explicit ICalendarFileStore(QStringList paths);
    std::vector<CalendarEvent> events(const QDateTime& from, const QDateTime& to) const override;

    // Events of one iCalendar text; throws nothing (an unparsable text has none).
    static std::vector<CalendarEvent> eventsIn(const QByteArray& text, const QDateTime& from, const QDateTime& to);

private:
    QStringList m_paths;
};

} // namespace ombrelo
