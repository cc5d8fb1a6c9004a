#pragma once

#include "OmbreloCore/Foundation/CancellationToken.h"

#include <QDateTime>
#include <chrono>
#include <memory>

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
    // The same, ending early once the token is cancelled; nothing of the sleep outlives it.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration, CancellationToken token) = 0;

    static std::shared_ptr<Clock> system();
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    std::chrono::nanoseconds monotonicNow() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration, CancellationToken token) override;
};

} // namespace ombrelo
