#pragma once

#include "OmbreloCore/Foundation/Clock.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrelo {

// Cancellable delayed work off the audio threads, for the recognisers' delayed commits.
// Work never runs inside schedule(); a cancelled item that is already running is not waited for.
class SpeechWorkScheduler {
public:
    class Item {
    public:
        void cancel() noexcept { m_cancelled.store(true, std::memory_order_release); }
        bool isCancelled() const noexcept { return m_cancelled.load(std::memory_order_acquire); }

    private:
        std::atomic<bool> m_cancelled{false};
    };

    virtual ~SpeechWorkScheduler() = default;
    virtual std::shared_ptr<Item> schedule(double delaySeconds, std::function<void()> work) = 0;
};

// One worker thread waiting on the monotonic clock.
class ThreadSpeechWorkScheduler final : public SpeechWorkScheduler {
public:
    ThreadSpeechWorkScheduler();
    ~ThreadSpeechWorkScheduler() override; // pending work is dropped

    static std::shared_ptr<ThreadSpeechWorkScheduler> shared();
    std::shared_ptr<Item> schedule(double delaySeconds, std::function<void()> work) override;

private:
    struct Entry {
        std::chrono::steady_clock::time_point deadline;
        std::uint64_t order;
        std::shared_ptr<Item> item;
        std::function<void()> work;
    };
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Entry> m_entries;
    std::uint64_t m_nextOrder = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace ombrelo
