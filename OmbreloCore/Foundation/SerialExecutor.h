#pragma once

#include "OmbreloCore/Foundation/PromisedWork.h"

#include <QFuture>
#include <QPromise>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace ombrelo {

// A serial queue: one worker thread running submitted work in order.
// submit() returns a QFuture that a coroutine can co_await; exceptions travel through it.
// A posted job that throws is logged and the queue carries on with the next one.
// The thread starts with the first job: the program makes its queues at start, and a queue nothing
// uses in a run costs no thread.
class SerialExecutor {
public:
    explicit SerialExecutor(QString label);
    ~SerialExecutor(); // runs what is queued, then joins

    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    const QString& label() const noexcept { return m_label; }
    bool isCurrent() const noexcept { return std::this_thread::get_id() == m_threadID.load(std::memory_order_acquire); }

    void post(std::function<void()> work);

    template <typename F>
    auto submit(F&& work) -> QFuture<std::invoke_result_t<std::decay_t<F>>> {
        using T = std::invoke_result_t<std::decay_t<F>>;
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        post([promise, work = std::forward<F>(work)]() mutable {
            runIntoPromise(*promise, work);
            promise->finish();
        });
        return future;
    }

    // Blocks the caller until everything posted before it has run.
    void drain();

private:
    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_thread; // started by the first post, under m_mutex
    std::atomic<std::thread::id> m_threadID;
};

} // namespace ombrelo
