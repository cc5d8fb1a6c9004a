#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/CancellationToken.h"
#include "Platform/Foundation/ManualClock.h"
#include "OmbreloCore/Foundation/SerialExecutor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>

using namespace ombrelo;
using namespace std::chrono_literals;

TEST(SerialExecutor, RunsInOrderOnOneThreadAndCarriesExceptions) {
    SerialExecutor queue(QStringLiteral("dev.ombrelo.test"));
    std::vector<int> order;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 50; ++i) queue.post([&, i] { order.push_back(i); threads.insert(std::this_thread::get_id()); });
    queue.drain();
    ASSERT_EQ(order.size(), 50u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(threads.size(), 1u);

    auto task = [&]() -> QCoro::Task<int> {
        const int value = co_await queue.submit([] { return 41; });
        co_await queue.submit([] { throw AppError(QStringLiteral("d"), 7, QStringLiteral("boom")); });
        co_return value;
    };
    try {
        test::run(task());
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_EQ(e.code(), 7);
    }
}

TEST(CancellationToken, RunsActionsOnceAndThrowsAfterCancel) {
    CancellationToken token;
    int fired = 0;
    token.onCancelled([&] { ++fired; });
    EXPECT_NO_THROW(token.throwIfCancelled());
    CancellationToken copy = token;
    copy.cancel();
    copy.cancel();
    EXPECT_EQ(fired, 1);
    EXPECT_THROW(token.throwIfCancelled(), CancellationError);
    token.onCancelled([&] { ++fired; });
    EXPECT_EQ(fired, 2);
}

TEST(ManualClock, SleepersWakeOnlyWhenTimePasses) {
    ManualClock clock;
    bool woke = false;
    auto sleeper = [&]() -> QCoro::Task<> {
        co_await clock.sleep(2s);
        woke = true;
    };
    auto task = sleeper();
    EXPECT_TRUE(test::waitUntil([&] { return clock.sleeperCount() == 1; }));
    clock.advance(1s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(woke);
    clock.advance(1s);
    EXPECT_TRUE(test::waitUntil([&] { return woke; }));
}
