/*
 * Implements a clock whose wall and monotonic times are plain fields, with sleepers parked as
 * promises. A sleep registers a deadline on the monotonic time and awaits its future; advance
 * moves the time and finishes what is due. A sleeper leaves the list under the mutex before its
 * promise is finished, so a deadline and a cancellation cannot both finish it.
 */
#include "Platform/Foundation/ManualClock.h"

#include <QFuture>
#include <QPromise>
#include <algorithm>
#include <qcoro/qcorofuture.h>

namespace ombrelo {

struct ManualClock::Sleeper {
    std::chrono::nanoseconds deadline;
    QPromise<void> promise;
};

ManualClock::ManualClock(QDateTime start) : m_wall(start.toUTC()) {}

QDateTime ManualClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_wall;
}

std::chrono::nanoseconds ManualClock::monotonicNow() const {
    std::lock_guard lock(m_mutex);
    return m_monotonic;
}

std::shared_ptr<ManualClock::Sleeper> ManualClock::addSleeper(std::chrono::milliseconds duration) {
    auto sleeper = std::make_shared<Sleeper>();
    sleeper->promise.start();
    {
        std::lock_guard lock(m_mutex);
        sleeper->deadline = m_monotonic + duration;
        m_sleepers.push_back(sleeper);
    }
    // A zero or negative duration is already due and is finished here, without waiting for
    // advance.
    wakeDue();
    return sleeper;
}

QCoro::Task<> ManualClock::sleep(std::chrono::milliseconds duration) {
    const std::shared_ptr<Sleeper> sleeper = addSleeper(duration);
    const QFuture<void> woken = sleeper->promise.future();
    co_await woken;
}

QCoro::Task<> ManualClock::sleep(std::chrono::milliseconds duration, CancellationToken token) {
    if (token.isCancelled()) co_return;
    const std::shared_ptr<Sleeper> sleeper = addSleeper(duration);
    // Cancelling finishes the same promise, so the sleep returns normally and the caller has to
    // look at the token to tell the two apart.
    const CancellationRegistration registration = token.onCancelled([this, sleeper] { wake(sleeper); });
    const QFuture<void> woken = sleeper->promise.future();
    co_await woken;
}

void ManualClock::wake(const std::shared_ptr<Sleeper>& sleeper) {
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find(m_sleepers.begin(), m_sleepers.end(), sleeper);
        if (it == m_sleepers.end()) return; // already woken
        m_sleepers.erase(it);
    }
    // Finished outside the lock, because code reacting to it may call the clock again.
    sleeper->promise.finish();
}

void ManualClock::advance(std::chrono::nanoseconds by) {
    {
        std::lock_guard lock(m_mutex);
        m_monotonic += by;
        // The wall time moves in whole milliseconds: 1.5 ms adds 1'500'000 ns to the monotonic
        // time but 1 ms here.
        m_wall = m_wall.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(by).count());
    }
    wakeDue();
}

void ManualClock::setNow(const QDateTime& wall) {
    std::lock_guard lock(m_mutex);
    m_wall = wall.toUTC();
}

std::size_t ManualClock::sleeperCount() const {
    std::lock_guard lock(m_mutex);
    return m_sleepers.size();
}

void ManualClock::wakeDue() {
    std::vector<std::shared_ptr<Sleeper>> due;
    {
        std::lock_guard lock(m_mutex);
        // Sleepers still waiting go to the front. At 10 ms, deadlines of 5 and 10 are due and 15
        // stays. The partition is not stable, so do not rely on the order of waking.
        auto it = std::partition(m_sleepers.begin(), m_sleepers.end(),
                                 [this](const auto& s) { return s->deadline > m_monotonic; });
        due.assign(it, m_sleepers.end());
        m_sleepers.erase(it, m_sleepers.end());
    }
    for (auto& sleeper : due) sleeper->promise.finish();
}

} // namespace ombrelo
