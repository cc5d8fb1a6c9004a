/*
 * Keeps scheduled work in a list and runs it on the thread that calls advance, in order of
 * deadline, moving a manual clock instead of waiting.
 */
#include "ManualSpeechWorkScheduler.h"

#include <algorithm>

namespace ombrelo {

std::shared_ptr<SpeechWorkScheduler::Item> ManualSpeechWorkScheduler::schedule(double delaySeconds,
                                                                               std::function<void()> work) {
    auto item = std::make_shared<Item>();
    // A negative delay counts as zero. Even then the work waits for the next advance.
    const auto delay =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(std::max(0.0, delaySeconds)));
    std::lock_guard lock(m_mutex);
    m_entries.push_back({m_clock->monotonicNow() + delay, m_nextOrder++, item, std::move(work)});
    return item;
}

// Work sees the clock at its own deadline, and what it schedules up to the target runs in the same
// call.
void ManualSpeechWorkScheduler::advance(std::chrono::nanoseconds by) {
    const auto target = m_clock->monotonicNow() + by;
    for (;;) {
        Entry entry;
        {
            // The lock ends before the work runs, because work may call schedule, which takes the
            // same mutex.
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
        // Checked again, since another thread may cancel the item after the lock is dropped.
        if (!entry.item->isCancelled()) entry.work();
    }
    if (target > m_clock->monotonicNow()) m_clock->advance(target - m_clock->monotonicNow());
}

// Cancelled entries stay listed until the next advance, so they are left out here.
std::size_t ManualSpeechWorkScheduler::pendingCount() const {
    std::lock_guard lock(m_mutex);
    return std::size_t(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !e.item->isCancelled(); }));
}

} // namespace ombrelo
