#pragma once

#include "OmbreloApp/Speech/SpeechWorkScheduler.h"
#include "Platform/Foundation/ManualClock.h"

namespace ombrelo {

// Runs work only when a test moves its manual clock, in deadline order, on the caller's thread.
class ManualSpeechWorkScheduler final : public SpeechWorkScheduler {
public:
    explicit ManualSpeechWorkScheduler(std::shared_ptr<ManualClock> clock) : m_clock(std::move(clock)) {}

    std::shared_ptr<Item> schedule(double delaySeconds, std::function<void()> work) override;
    // Moves the clock forward, running every item that falls due on the way at its own time.
    void advance(std::chrono::nanoseconds by);
    std::size_t pendingCount() const;

private:
    struct Entry {
        std::chrono::nanoseconds deadline;
        std::uint64_t order;
        std::shared_ptr<Item> item;
        std::function<void()> work;
    };

    std::shared_ptr<ManualClock> m_clock;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::uint64_t m_nextOrder = 0;
};

} // namespace ombrelo
