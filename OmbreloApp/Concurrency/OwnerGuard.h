#pragma once

#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/Concurrency/OwnerGone.h"

#include <QObject>
#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <QFuture>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace ombrelo {

namespace owner_guard_detail {
template <typename T>
QCoro::Task<T> futureTask(QFuture<T> future) {
    if constexpr (std::is_void_v<T>) co_await future;
    else co_return co_await future;
}

// What the guards of one owner share: whether it lives, and the object that posted work waits on.
struct OwnerAnchor {
    std::atomic<bool> alive{true};
    std::mutex contextMutex; // held while posting, so the context is not deleted in between
    QObject* context = nullptr;
    bool ownsContext = true; // false when the context is the owner itself (OwnerGuard::of)
};

// Marks the owner gone and lets go of its context (deleting it when the anchor owns it).
void endAnchor(const std::shared_ptr<OwnerAnchor>& anchor);
} // namespace owner_guard_detail

template <typename T>
class OwnerGuardedAwait;

// A weak hold on an owner (the view model, or a family that lives apart from it): awaits through it
// resume into the owner only while it lives, and work posted through it runs only while it lives.
// Copies are cheap and may be kept in lambdas and coroutine frames; keep the guard, never the
// owner's context, across an await.
//
//     QCoro::Task<Result> loading = store->load();
//     const Result result = co_await m_context.guard(std::move(loading));   // throws OwnerGone
//
class OwnerGuard {
public:
    OwnerGuard() = default; // guards nothing: never alive

    // The guard of a QObject owner (a widget, a controller, a sheet's model): it ends when the owner
    // is destroyed, and work posted on it has the owner itself as its Qt context. Every call for one
    // owner shares one end. Call it on the owner's thread.
    static OwnerGuard of(QObject* owner);

    bool isAlive() const noexcept { return m_anchor && m_anchor->alive.load(std::memory_order_acquire); }
    // Throws OwnerGone when the owner has gone.
    void check() const {
        if (!isAlive()) throw OwnerGone{};
    }

    // Awaits the task; on resumption the owner is checked first, and OwnerGone replaces the task's
    // value or failure when it has gone.
    template <typename T>
    OwnerGuardedAwait<T> operator()(QCoro::Task<T>&& task) const;
    // The same for a future (work on another thread or queue).
    template <typename T>
    OwnerGuardedAwait<T> operator()(QFuture<T> future) const {
        return (*this)(owner_guard_detail::futureTask(std::move(future)));
    }

    // Runs the work on a later turn of the main thread, with the owner as its Qt context: dropped,
    // never run, once the owner has gone. Any thread.
    void post(std::function<void()> work) const;

    // Starts an unstructured main-thread task (startTask) owned the same way: it starts only while
    // the owner lives, and an OwnerGone that ends it is no failure.
    std::shared_ptr<TaskHandle> startTask(std::function<QCoro::Task<>(CancellationToken)> body) const;
    // The same, started in this turn: the body runs up to its first wait before this returns. Only
    // on the main thread, and only while the owner lives (else it never starts).
    std::shared_ptr<TaskHandle> startTaskNow(std::function<QCoro::Task<>(CancellationToken)> body) const;

private:
    friend class OwnerLifetime;
    explicit OwnerGuard(std::shared_ptr<owner_guard_detail::OwnerAnchor> anchor) : m_anchor(std::move(anchor)) {}
    std::shared_ptr<owner_guard_detail::OwnerAnchor> m_anchor;
};

// Held by the owner as a member, on the main thread: it lives until end() or the owner's
// destruction. End it first thing in the owner's destructor, before any member goes.
class OwnerLifetime {
public:
    OwnerLifetime();
    ~OwnerLifetime() { end(); }
    OwnerLifetime(const OwnerLifetime&) = delete;
    OwnerLifetime& operator=(const OwnerLifetime&) = delete;

    OwnerGuard guard() const { return OwnerGuard(m_anchor); }
    // From here on every guard finds the owner gone, and work posted on it is dropped.
    void end();
    // The owner's Qt context (for connections and timers of the owner); null once ended.
    QObject* context() const { return m_anchor ? m_anchor->context : nullptr; }

private:
    std::shared_ptr<owner_guard_detail::OwnerAnchor> m_anchor;
};

template <typename T>
class [[nodiscard]] OwnerGuardedAwait {
public:
    OwnerGuardedAwait(std::shared_ptr<owner_guard_detail::OwnerAnchor> anchor, QCoro::Task<T>&& task)
        : m_anchor(std::move(anchor)), m_task(std::move(task)), m_inner(m_task.operator co_await()) {}
    // GCC 12 may move the awaiter before it is used; the inner awaiter must follow the task.
    OwnerGuardedAwait(OwnerGuardedAwait&& other) noexcept
        : m_anchor(std::move(other.m_anchor)), m_task(std::move(other.m_task)), m_inner(m_task.operator co_await()) {}
    OwnerGuardedAwait& operator=(OwnerGuardedAwait&&) = delete;

    bool await_ready() { return m_inner.await_ready(); }
    void await_suspend(std::coroutine_handle<> awaiting) { m_inner.await_suspend(awaiting); }
    T await_resume() {
        if constexpr (std::is_void_v<T>) {
            try {
                m_inner.await_resume();
            } catch (...) {
                ensureAlive();
                throw;
            }
            ensureAlive();
        } else {
            std::optional<T> value;
            try {
                value.emplace(m_inner.await_resume());
            } catch (...) {
                ensureAlive();
                throw;
            }
            ensureAlive();
            return std::move(*value);
        }
    }

private:
    void ensureAlive() const {
        if (!m_anchor || !m_anchor->alive.load(std::memory_order_acquire)) throw OwnerGone{};
    }

    std::shared_ptr<owner_guard_detail::OwnerAnchor> m_anchor;
    QCoro::Task<T> m_task;
    decltype(std::declval<const QCoro::Task<T>&>().operator co_await()) m_inner;
};

template <typename T>
OwnerGuardedAwait<T> OwnerGuard::operator()(QCoro::Task<T>&& task) const {
    return OwnerGuardedAwait<T>(m_anchor, std::move(task));
}

} // namespace ombrelo
