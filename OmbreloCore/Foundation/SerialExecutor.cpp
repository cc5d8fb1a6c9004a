/*
 * Runs jobs one at a time, in posting order, on a worker thread that the first post starts.
 * Posting queues under m_mutex and signals; the worker takes one job and runs it with the mutex
 * released, so a job may post more. Destruction raises the stop flag and joins once the queue is
 * empty.
 */
#include "OmbreloCore/Foundation/SerialExecutor.h"

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Log.h"

#include <pthread.h>

namespace ombrelo {

SerialExecutor::SerialExecutor(QString label) : m_label(std::move(label)) {}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

void SerialExecutor::post(std::function<void()> work) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { run(); });
            // The new thread waits for m_mutex in run(), so the ID is stored before the first job
            // can ask isCurrent().
            m_threadID.store(m_thread.get_id(), std::memory_order_release);
            // Thread names are capped at 15 bytes; the tail of a reverse-DNS label says the most.
            QByteArray name = m_label.toUtf8();
            if (name.size() > 15) name = name.right(15);
            pthread_setname_np(m_thread.native_handle(), name.constData());
        }
    }
    m_wake.notify_one();
}

void SerialExecutor::drain() {
    // On the worker itself, waiting for a job queued behind the current one would never end.
    if (isCurrent()) return;
    submit([] {}).waitForFinished();
}

void SerialExecutor::run() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // An empty queue here means stopping; queued jobs are run first.
            if (m_queue.empty()) return;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // A job that throws must not end the process or the queue: later jobs still run.
        try {
            work();
        } catch (...) {
            // Logging may throw too, and an exception leaving a thread function ends the process.
            try {
                Log::error(QStringLiteral("serial_queue_job_failed"),
                           {{QStringLiteral("queue"), m_label}, {QStringLiteral("error"), describeError(std::current_exception())}});
            } catch (...) {
            }
        }
    }
}

} // namespace ombrelo
