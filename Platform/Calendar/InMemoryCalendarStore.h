#pragma once

#include "OmbreloCore/Sessions/CalendarStore.h"

#include <atomic>
#include <exception>

namespace ombrelo {

// A calendar held in memory, for tests and for running without calendar files.
class InMemoryCalendarStore final : public CalendarStore {
public:
    explicit InMemoryCalendarStore(std::vector<CalendarEvent> events = {}) : m_events(std::move(events)) {}
    void setEvents(std::vector<CalendarEvent> events) { m_events = std::move(events); }
    std::vector<CalendarEvent> events(const QDateTime& from, const QDateTime& to) const override;

    // Access as a test needs it: the status, and what asking answers (granted, refused or an error).
    void setAuthorizationStatus(CalendarAuthorizationStatus status) { m_status = status; }
    void setAccessRequestAnswer(bool granted) { m_grants = granted; }
    void setAccessRequestFailure(std::exception_ptr failure) { m_requestFailure = std::move(failure); }
    int accessRequestCount() const { return m_requests.load(); }
    CalendarAuthorizationStatus authorizationStatus() const override { return m_status.load(); }
    bool requestFullAccess() override;

private:
    std::vector<CalendarEvent> m_events;
    std::atomic<CalendarAuthorizationStatus> m_status{CalendarAuthorizationStatus::fullAccess};
    std::atomic<bool> m_grants{true};
    std::exception_ptr m_requestFailure;
    std::atomic<int> m_requests{0};
};

} // namespace ombrelo
