#include "OmbreloCore/Foundation/Clock.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace ombrelo {

std::shared_ptr<Clock> Clock::system() {
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

std::chrono::nanoseconds SystemClock::monotonicNow() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration) {
    if (duration.count() <= 0) co_return;
    co_await QCoro::sleepFor(duration);
}

} // namespace ombrelo
