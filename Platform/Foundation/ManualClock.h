#pragma once

#include "OmbreloCore/Foundation/Clock.h"

#include <memory>
#include <mutex>
#include <vector>

namespace ombrelo {

// A clock that only moves when told to. Sleepers wake (through the event loop) when
// advance() passes their deadline.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));

    QDateTime now() const override;
    std::chrono::nanoseconds monotonicNow() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration, CancellationToken token) override;

    void advance(std::chrono::nanoseconds by);
    void setNow(const QDateTime& wall); // wall jumps; monotonic stays
    std::size_t sleeperCount() const;

private:
    struct Sleeper;
    void wakeDue();
    std::shared_ptr<Sleeper> addSleeper(std::chrono::milliseconds duration);
    void wake(const std::shared_ptr<Sleeper>& sleeper);

    mutable std::mutex m_mutex;
    QDateTime m_wall;
    std::chrono::nanoseconds m_monotonic{0};
    std::vector<std::shared_ptr<Sleeper>> m_sleepers;
};

} // namespace ombrelo
