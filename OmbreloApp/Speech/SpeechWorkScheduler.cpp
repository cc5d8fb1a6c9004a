#include "OmbreloApp/Speech/SpeechWorkScheduler.h"

#include <algorithm>

namespace ombrelo {

ThreadSpeechWorkScheduler::ThreadSpeechWorkScheduler() : m_thread([this] { run(); }) {}

ThreadSpeechWorkScheduler::~ThreadSpeechWorkScheduler() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

std::shared_ptr<ThreadSpeechWorkScheduler> ThreadSpeechWorkScheduler::shared() {
    static const auto scheduler = std::make_shared<ThreadSpeechWorkScheduler>();
    return scheduler;
}

std::shared_ptr<SpeechWorkScheduler::Item> ThreadSpeechWorkScheduler::schedule(double delaySeconds,
                                                                               std::function<void()> work) {
    auto item = std::make_shared<Item>();
    const auto delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(0.0, delaySeconds)));
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back({std::chrono::steady_clock::now() + delay, m_nextOrder++, item, std::move(work)});
    }
    m_wake.notify_all();
    return item;
}

void ThreadSpeechWorkScheduler::run() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        std::erase_if(m_entries, [](const Entry& e) { return e.item->isCancelled(); });
        if (m_entries.empty()) {
            m_wake.wait(lock);
            continue;
        }
        auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
            return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
        });
        // a copy: the entries may move while the lock is released
        const auto deadline = next->deadline;
        if (deadline > std::chrono::steady_clock::now()) {
            m_wake.wait_until(lock, deadline);
            continue;
        }
        Entry entry = std::move(*next);
        m_entries.erase(next);
        lock.unlock();
        if (!entry.item->isCancelled()) entry.work();
        lock.lock();
    }
}

std::shared_ptr<SpeechWorkScheduler::Item> ManualSpeechWorkScheduler::schedule(double delaySeconds,
                                                                               std::function<void()> work) {
    auto item = std::make_shared<Item>();
    const auto delay =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(std::max(0.0, delaySeconds)));
    std::lock_guard lock(m_mutex);
    m_entries.push_back({m_clock->monotonicNow() + delay, m_nextOrder++, item, std::move(work)});
    return item;
}

void ManualSpeechWorkScheduler::advance(std::chrono::nanoseconds by) {
    const auto target = m_clock->monotonicNow() + by;
    for (;;) {
        Entry entry;
        {
            std::lock_guard lock(m_mutex);
            std::erase_if(m_entries, [](const Entry& e) { return e.item->isCancelled(); });
            auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
                return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
            });
            if (next == m_entries.end() || next->deadline > target) break;
            entry = std::move(*next);
            m_entries.erase(next);
        }
        if (entry.deadline > m_clock->monotonicNow()) m_clock->advance(entry.deadline - m_clock->monotonicNow());
        if (!entry.item->isCancelled()) entry.work();
    }
    if (target > m_clock->monotonicNow()) m_clock->advance(target - m_clock->monotonicNow());
}

std::size_t ManualSpeechWorkScheduler::pendingCount() const {
    std::lock_guard lock(m_mutex);
    return std::size_t(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !e.item->isCancelled(); }));
}

} // namespace ombrelo
