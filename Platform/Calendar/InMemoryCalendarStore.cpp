#include "Platform/Calendar/InMemoryCalendarStore.h"

#include <algorithm>

namespace ombrelo {

std::vector<CalendarEvent> InMemoryCalendarStore::events(const QDateTime& from, const QDateTime& to) const {
    std::vector<CalendarEvent> out;
    for (const CalendarEvent& event : m_events)
        if (event.startDate < to && event.endDate > from) out.push_back(event);
    std::stable_sort(out.begin(), out.end(), [](const CalendarEvent& a, const CalendarEvent& b) { return a.startDate < b.startDate; });
    return out;
}

} // namespace ombrelo
