/*
 * Answers range queries from a plain vector and plays back a preset outcome for access requests.
 */
#include "Platform/Calendar/InMemoryCalendarStore.h"

#include <algorithm>

namespace ombrelo {

std::vector<CalendarEvent> InMemoryCalendarStore::events(const QDateTime& from, const QDateTime& to) const {
    std::vector<CalendarEvent> out;
    // Touching is not overlapping: an event from 9:00 to 10:00 is left out of a range that starts
    // at 10:00.
    for (const CalendarEvent& event : m_events)
        if (event.startDate < to && event.endDate > from) out.push_back(event);
    std::stable_sort(out.begin(), out.end(), [](const CalendarEvent& a, const CalendarEvent& b) { return a.startDate < b.startDate; });
    return out;
}

bool InMemoryCalendarStore::requestFullAccess() {
    // Counted before the throw, so a failing request is counted too, while the status stays
    // unchanged.
    ++m_requests;
    if (m_requestFailure) std::rethrow_exception(m_requestFailure);
    m_status = m_grants ? CalendarAuthorizationStatus::fullAccess : CalendarAuthorizationStatus::denied;
    return m_grants;
}

} // namespace ombrelo
