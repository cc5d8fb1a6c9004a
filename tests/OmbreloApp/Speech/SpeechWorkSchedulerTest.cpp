#include "ManualSpeechWorkScheduler.h"
#include "Platform/Foundation/ManualClock.h"
#include "OmbreloApp/Speech/SpeechWorkScheduler.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <mutex>

using namespace ombrelo;
using namespace std::chrono_literals;

TEST(SpeechWorkScheduler, RunsDueWorkInDeadlineOrderAndSkipsCancelledWork) {
    // Many schedules while the worker waits: the queue grows under it.
    ThreadSpeechWorkScheduler real;
    std::mutex mutex;
    std::vector<int> ran;
    std::vector<std::shared_ptr<SpeechWorkScheduler::Item>> items;
    for (int i = 0; i < 32; ++i) {
        // Deadlines 40 ms apart: a loaded sanitizer build can take several milliseconds between two
        // schedules, and each delay counts from its own schedule call.
        items.push_back(real.schedule(0.2 + 0.04 * (31 - i), [&, i] {
            std::lock_guard lock(mutex);
            ran.push_back(i);
        }));
    }
    items[10]->cancel();
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return ran.size() == 31;
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran.front(), 31);
    EXPECT_EQ(ran.back(), 0);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), 10), 0);

    auto clock = std::make_shared<ManualClock>();
    ManualSpeechWorkScheduler manual(clock);
    std::vector<double> at;
    auto seconds = [&] { return std::chrono::duration<double>(clock->monotonicNow()).count(); };
    manual.schedule(0.2, [&] { at.push_back(seconds()); });
    manual.schedule(0.1, [&] {
        at.push_back(seconds());
        manual.schedule(0.05, [&] { at.push_back(seconds()); }); // scheduled by work, due within the same advance
    });
    manual.advance(1s);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_NEAR(at[0], 0.1, 1e-9);
    EXPECT_NEAR(at[1], 0.15, 1e-9);
    EXPECT_NEAR(at[2], 0.2, 1e-9);
    EXPECT_EQ(seconds(), 1.0);
}
