#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <semaphore.h>
#include <thread>
#include <type_traits>

namespace ombrelo {

// A serial worker fed from a device callback without allocating or locking: a fixed ring of
// small work records handed from one producer to the worker thread, woken by a semaphore.
// The producers bound their own backlog (pool sizes), so the ring never fills in practice;
// post() answers false when it would.
template <typename Item, size_t Capacity>
class RealtimeWorker {
    static_assert(std::is_trivially_copyable_v<Item>);
    static_assert((Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    RealtimeWorker(QString label, std::function<void(const Item&)> work)
        : m_label(std::move(label)), m_work(std::move(work)) {
        sem_init(&m_semaphore, 0, 0);
        m_thread = std::thread([this] { run(); });
    }

    ~RealtimeWorker() { stop(); sem_destroy(&m_semaphore); }

    RealtimeWorker(const RealtimeWorker&) = delete;
    RealtimeWorker& operator=(const RealtimeWorker&) = delete;

    const QString& label() const noexcept { return m_label; }

    // One producer at a time (a device callback runs serially).
    bool post(const Item& item) noexcept {
        const size_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail - m_head.load(std::memory_order_acquire) >= Capacity) return false;
        m_slots[tail & (Capacity - 1)] = item;
        m_tail.store(tail + 1, std::memory_order_release);
        sem_post(&m_semaphore);
        return true;
    }

    // Runs what is queued, then ends the thread.
    void stop() {
        if (!m_thread.joinable()) return;
        m_stopping.store(true, std::memory_order_release);
        sem_post(&m_semaphore);
        m_thread.join();
    }

    bool isCurrent() const noexcept { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void run() {
        for (;;) {
            while (sem_wait(&m_semaphore) != 0) {
            }
            for (;;) {
                const size_t head = m_head.load(std::memory_order_relaxed);
                if (head == m_tail.load(std::memory_order_acquire)) break;
                const Item item = m_slots[head & (Capacity - 1)];
                m_head.store(head + 1, std::memory_order_release);
                m_work(item);
            }
            if (m_stopping.load(std::memory_order_acquire) && m_head.load() == m_tail.load()) return;
        }
    }

    QString m_label;
    std::function<void(const Item&)> m_work;
    std::array<Item, Capacity> m_slots{};
    std::atomic<size_t> m_head{0};
    std::atomic<size_t> m_tail{0};
    std::atomic<bool> m_stopping{false};
    sem_t m_semaphore;
    std::thread m_thread;
};

} // namespace ombrelo
