#pragma once

#include "OmbreloCore/Sessions/CalendarStore.h"

namespace ombrelo {

// A calendar held in memory, for tests and for running without calendar files.
class InMemoryCalendarStore final : public CalendarStore {
public:
    explicit InMemoryCalendarStore(std::vector<CalendarEvent> events = {}) : m_events(std::move(events)) {}
    void setEvents(std::vector<CalendarEvent> events) { m_events = std::move(events); }
    std::vector<CalendarEvent> events(const QDateTime& from, const QDateTime& to) const override;

private:
    std::vector<CalendarEvent> m_events;
};

} // namespace ombrelo
