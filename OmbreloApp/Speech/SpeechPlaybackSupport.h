#pragma once

#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Foundation/Clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <cmath>
#include <optional>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include <qcoro/qcorotask.h>

namespace ombrelo::speechplayback {

// Posts work to a main-thread object from any thread; once closed (the owner is going away)
// posts are dropped, and posts already queued are discarded by Qt with their receiver.
class MainThreadPoster {
public:
    explicit MainThreadPoster(QObject* target) : m_state(std::make_shared<State>()) { m_state->target = target; }
    void post(std::function<void()> work) const {
        std::lock_guard lock(m_state->mutex);
        if (m_state->target) QMetaObject::invokeMethod(m_state->target, std::move(work), Qt::QueuedConnection);
    }
    void close() const {
        std::lock_guard lock(m_state->mutex);
        m_state->target = nullptr;
    }

private:
    struct State {
        std::mutex mutex;
        QObject* target = nullptr;
    };
    std::shared_ptr<State> m_state;
};

// The resumption of a waiting speak call: resumed once, always from a fresh main-thread turn so
// the caller never re-enters the player from inside it.
class SpeechContinuation {
public:
    struct State {
        std::coroutine_handle<> handle;
        bool ready = false;
        std::exception_ptr error;
    };

    SpeechContinuation() : m_state(std::make_shared<State>()) {}

    void resume(std::exception_ptr error) const {
        auto state = m_state;
        if (state->ready) return;
        state->ready = true;
        state->error = std::move(error);
        if (state->handle) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [state] { state->handle.resume(); }, Qt::QueuedConnection);
        }
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle) noexcept;
        void await_resume() const;
    };
    Awaiter operator co_await() const { return Awaiter{m_state}; }

private:
    std::shared_ptr<State> m_state;
};

inline bool SpeechContinuation::Awaiter::await_ready() const noexcept { return state->ready; }
inline void SpeechContinuation::Awaiter::await_suspend(std::coroutine_handle<> handle) noexcept {
    state->handle = handle;
    if (state->ready) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [s = state] { s->handle.resume(); }, Qt::QueuedConnection);
    }
}
inline void SpeechContinuation::Awaiter::await_resume() const {
    if (state->error) std::rethrow_exception(state->error);
}

// A cancellable main-thread delay: runs `work` after `seconds` on the clock unless cancelled or
// the owner is gone. The token is the task's handle.
inline CancellationToken runAfter(std::shared_ptr<Clock> clock, QObject* owner, double seconds, std::function<void()> work) {
    CancellationToken token;
    const auto delay = std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(std::max(seconds, 0.0) * 1000.0)));
    if (dynamic_cast<SystemClock*>(clock.get())) {
        // A timer owned by the owner: it goes away with it, and a cancelled one does nothing.
        QTimer::singleShot(delay, Qt::PreciseTimer, owner, [token, work = std::move(work)] {
            if (!token.isCancelled()) work();
        });
        return token;
    }
    auto body = [](std::shared_ptr<Clock> clock, OwnerGuard guard, std::chrono::milliseconds delay, CancellationToken token,
                   std::function<void()> work) -> QCoro::Task<> {
        QCoro::Task<> sleeping = clock->sleep(delay);
        co_await guard(std::move(sleeping));
        if (token.isCancelled()) co_return;
        work();
    };
    body(std::move(clock), OwnerGuard::of(owner), delay, token, std::move(work));
    return token;
}

inline double uptime(const Clock& clock) {
    return std::chrono::duration<double>(clock.monotonicNow()).count();
}

inline QString traceText(const std::optional<QUuid>& trace) {
    return trace ? trace->toString(QUuid::WithoutBraces).toUpper() : QStringLiteral("none");
}

} // namespace ombrelo::speechplayback
