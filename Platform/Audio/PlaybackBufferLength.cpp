/*
 * Moves a length in steps of one period between two fixed bounds, driven by the time points its
 * caller passes in; no clock is read here.
 */
#include "Platform/Audio/PlaybackBufferLength.h"

#include <algorithm>

namespace ombrelo {

PlaybackBufferLength::PlaybackBufferLength(Duration period, Duration maximum, Duration quietWhile) noexcept
    : m_period(std::max(period, Duration(1))),
      m_shortest(2 * m_period),
      m_longest(std::max(maximum, m_shortest)),
      m_quietWhile(quietWhile),
      m_current(m_shortest) {}

bool PlaybackBufferLength::underrun(Clock::time_point now) noexcept {
    m_lastChange = now;
    // The burst's start stays at its first underrun, so lasting trouble still counts: with a 10 ms
    // period, underruns at 0, 6 and 12 ms lengthen the buffer at 0 and 12.
    if (m_underran && now - m_burstStart < m_period) return false;
    m_underran = true;
    m_burstStart = now;
    if (m_current >= m_longest) return false;
    m_current = std::min(m_current + m_period, m_longest);
    return true;
}

bool PlaybackBufferLength::elapse(Clock::time_point now) noexcept {
    if (m_current <= m_shortest || now - m_lastChange < m_quietWhile) return false;
    m_current = std::max(m_current - m_period, m_shortest);
    m_lastChange = now;
    return true;
}

} // namespace ombrelo
