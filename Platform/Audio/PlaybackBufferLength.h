#pragma once

#include <chrono>

namespace ombrelo {

// The length of a playback stream's buffer on the server (its target length). It starts short,
// two device periods: every millisecond of it is delay, and a machine that wakes the stream's
// thread on time needs no more. An underrun (the server ran out: our write, or its way through the
// server's main thread, came late) adds one period, up to `maximum`, so the next one as late is
// absorbed; the underruns within one period of the first (one late write, told twice) count once.
// Each `quietWhile` without one takes a period away again, down to the start: module-loopback
// raises its latency after an underrun and lowers it slowly the same way.
class PlaybackBufferLength {
public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::microseconds;

    PlaybackBufferLength(Duration period, Duration maximum, Duration quietWhile) noexcept;

    Duration current() const noexcept { return m_current; }
    Duration shortest() const noexcept { return m_shortest; }

    // The server underran at `now`. True when the length changed.
    bool underrun(Clock::time_point now) noexcept;
    // Time passed without an underrun; true when the length changed.
    bool elapse(Clock::time_point now) noexcept;

private:
    const Duration m_period;
    const Duration m_shortest;
    const Duration m_longest;
    const Duration m_quietWhile;
    Duration m_current;
    Clock::time_point m_lastChange{};   // the last underrun or shortening
    Clock::time_point m_burstStart{};
    bool m_underran = false;
};

} // namespace ombrelo
