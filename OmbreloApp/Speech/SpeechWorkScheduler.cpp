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

} // namespace ombrelo
