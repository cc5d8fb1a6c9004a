/*
 * Checks that startTask runs its task on the main thread in a later turn of the loop, and that a
 * sleep gives false when cancelled and true when its time is up, with the results written to
 * locals of the test.
 */
#include "../ViewModel/ViewModelHarness.h"

#include <gtest/gtest.h>
#include <thread>

using namespace ombrelo;
using namespace std::chrono_literals;

TEST(MainActor, TasksStartOnALaterTurnOfTheMainThreadAndCanBeAwaited) {
    std::thread::id ranOn;
    bool started = false;
    std::shared_ptr<TaskHandle> handle;
    // Started from another thread, so a task run in place would record that thread's id and set
    // started before the join.
    std::thread([&] {
        handle = startTask([&](CancellationToken) -> QCoro::Task<> {
            started = true;
            ranOn = std::this_thread::get_id();
            co_return;
        });
    }).join();
    EXPECT_FALSE(started);
    test::run(handle->completion());
    EXPECT_TRUE(started);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(handle->isFinished());
}

TEST(MainActor, ACancelledSleepEndsAtOnceOnEitherClock) {
    const std::vector<std::shared_ptr<Clock>> clocks{std::make_shared<ManualClock>(), Clock::system()};
    for (const auto& clock : clocks) {
        std::optional<bool> elapsed;
        auto handle = startTask([&, clock](CancellationToken token) -> QCoro::Task<> {
            QCoro::Task<bool> sleeping = sleepUnlessCancelled(clock, std::chrono::hours(1), token);
            elapsed = co_await std::move(sleeping);
        });
        // Lets the task reach its sleep, so the cancel below hits one that is already waiting.
        test::runUntilIdle();
        EXPECT_FALSE(elapsed);
        handle->cancel();
        EXPECT_TRUE(test::waitUntil([&] { return elapsed.has_value(); }, 5s));
        EXPECT_EQ(elapsed, false);
    }
    auto manual = std::make_shared<ManualClock>();
    std::optional<bool> elapsed;
    auto handle = startTask([&, manual](CancellationToken token) -> QCoro::Task<> {
        QCoro::Task<bool> sleeping = sleepUnlessCancelled(manual, 350ms, token);
        elapsed = co_await std::move(sleeping);
    });
    test::runUntilIdle();
    // Exactly the sleep's length: reaching the deadline counts as elapsed.
    manual->advance(350ms);
    EXPECT_TRUE(test::waitUntil([&] { return elapsed.has_value(); }, 5s));
    EXPECT_EQ(elapsed, true);
    EXPECT_EQ(manual->sleeperCount(), 0u);
}
