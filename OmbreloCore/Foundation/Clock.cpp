#include "OmbreloCore/Foundation/Clock.h"

#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <atomic>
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

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration, CancellationToken token) {
    if (duration.count() <= 0 || token.isCancelled()) co_return;
    struct Wake {
        QPromise<void> promise;
        std::atomic<bool> done{false};
        void end() {
            if (!done.exchange(true)) promise.finish();
        }
    };
    auto wake = std::make_shared<Wake>();
    wake->promise.start();
    const QFuture<void> woken = wake->promise.future();
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [wake] { wake->end(); });
    const CancellationRegistration registration = token.onCancelled([wake] { wake->end(); });
    timer.start(duration);
    co_await woken;
}

} // namespace ombrelo
