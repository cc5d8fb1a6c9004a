/*
 * Supplies the process's real time and coroutine sleeps that a token can end early. A sleep waits
 * on one future, which either the timer or the token's callback finishes; an atomic flag lets just
 * the first of them do so. The timer is a kernel descriptor watched through the Qt event loop,
 * with a QTimer as the fallback, so a sleeping thread has to run an event loop.
 */
#include "OmbreloCore/Foundation/Clock.h"

#include <QFuture>
#include <QPromise>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <sys/timerfd.h>
#include <unistd.h>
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

namespace {

// A one-shot timer on CLOCK_BOOTTIME: it counts the time the computer sleeps, so a wait of ten
// minutes ends ten minutes of real time later, asleep or not. None when the kernel has no such clock.
int bootTimeTimer(std::chrono::milliseconds duration) {
    const int descriptor = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (descriptor < 0) return -1;
    itimerspec spec{};
    // 1500 ms becomes 1 s and 500,000,000 ns; the nanosecond part has to stay below one second.
    spec.it_value.tv_sec = static_cast<time_t>(duration.count() / 1000);
    spec.it_value.tv_nsec = static_cast<long>((duration.count() % 1000) * 1'000'000);
    if (::timerfd_settime(descriptor, 0, &spec, nullptr) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration) {
    QCoro::Task<> sleeping = sleep(duration, CancellationToken());
    co_await std::move(sleeping);
}

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration, CancellationToken token) {
    // Also keeps a zero time from the kernel timer, where it would disarm it and never wake the
    // sleeper.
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
    const CancellationRegistration registration = token.onCancelled([wake] { wake->end(); });
    struct OwnedDescriptor {
        int value;
        ~OwnedDescriptor() {
            if (value >= 0) ::close(value);
        }
    };
    // Declared before the notifier, so the notifier is destroyed before its descriptor is closed.
    const OwnedDescriptor timer{bootTimeTimer(duration)};
    if (timer.value >= 0) {
        QSocketNotifier notifier(timer.value, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [wake, &notifier] {
            // Nobody reads the expired timer, so it stays readable and would activate the notifier
            // again and again.
            notifier.setEnabled(false);
            wake->end();
        });
        co_await woken;
        co_return;
    }
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [wake] { wake->end(); });
    fallback.start(duration);
    co_await woken;
}

} // namespace ombrelo
