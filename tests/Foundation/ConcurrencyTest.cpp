#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Foundation/Clock.h"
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

TEST(SerialExecutor, AThrowingJobIsLoggedAndTheQueueKeepsRunning) {
    test::LogCapture log;
    SerialExecutor queue(QStringLiteral("dev.ombrelo.test"));
    int ran = 0;
    queue.post([] { throw AppError(QStringLiteral("d"), 3, QStringLiteral("job broke")); });
    queue.post([] { throw 42; });
    queue.post([&] { ++ran; });
    queue.drain();
    EXPECT_EQ(ran, 1);
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("event=serial_queue_job_failed"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("queue=dev.ombrelo.test")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("job broke")));

    // A submitted job still hands its failure to the one awaiting it, and the queue goes on.
    QFuture<int> failed = queue.submit([]() -> int { throw std::runtime_error("no value"); });
    EXPECT_THROW(failed.waitForFinished(), std::runtime_error);
    EXPECT_EQ(queue.submit([] { return 5; }).result(), 5);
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
