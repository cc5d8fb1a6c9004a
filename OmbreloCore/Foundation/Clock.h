#pragma once

#include <QDateTime>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// Wall and monotonic time for rules that depend on time, so tests can move it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;                            // wall time, UTC
    virtual std::chrono::nanoseconds monotonicNow() const = 0;    // since an arbitrary start
    // Suspends the calling coroutine for the given time on this clock.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;

    static std::shared_ptr<Clock> system();
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    std::chrono::nanoseconds monotonicNow() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
};

// A clock that only moves when told to. Sleepers wake (through the event loop) when
// advance() passes their deadline.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));

    QDateTime now() const override;
    std::chrono::nanoseconds monotonicNow() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;

    void advance(std::chrono::nanoseconds by);
    void setNow(const QDateTime& wall); // wall jumps; monotonic stays
    std::size_t sleeperCount() const;

private:
    struct Sleeper;
    void wakeDue();

    mutable std::mutex m_mutex;
    QDateTime m_wall;
    std::chrono::nanoseconds m_monotonic{0};
    std::vector<std::shared_ptr<Sleeper>> m_sleepers;
};

} // namespace ombrelo
