#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/AwaitedResult.h"
#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Foundation/Clock.h"
#include "Platform/Foundation/ManualClock.h"
#include "OmbreloCore/Foundation/SerialExecutor.h"
#include "OmbreloCore/Foundation/WorkerPool.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>
#include <atomic>
#include <optional>
#include <thread>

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

// A worker's result reaches the awaiting thread moved, never copied (a library's listing is large),
// and the work's exception is thrown there, for results and for plain work alike.
TEST(AwaitedResult, HandsTheResultOnWithoutCopyingAndThrowsTheWorksException) {
    struct Counted {
        int value = 0;
        std::shared_ptr<std::atomic<int>> copies = std::make_shared<std::atomic<int>>(0);
        Counted() = default;
        Counted(const Counted& other) : value(other.value), copies(other.copies) { ++*copies; }
        Counted(Counted&&) = default;
        Counted& operator=(const Counted& other) {
            value = other.value;
            copies = other.copies;
            ++*copies;
            return *this;
        }
        Counted& operator=(Counted&&) = default;
    };
    SerialExecutor queue(QStringLiteral("dev.ombrelo.test"));
    auto copies = std::make_shared<std::atomic<int>>(0);
    const Counted got = test::run(awaitedResult(queue.submit([copies] {
        Counted made;
        made.value = 42;
        made.copies = copies;
        return made;
    })));
    EXPECT_EQ(got.value, 42);
    EXPECT_EQ(copies->load(), 0) << "the result was copied on its way";

    EXPECT_THROW(test::run(awaitedResult(queue.submit([]() -> int { throw AppError(QStringLiteral("d"), 3, QStringLiteral("boom")); }))),
                 AppError);
    EXPECT_THROW(test::run(awaitedResult(queue.submit([] { throw AppError(QStringLiteral("d"), 4, QStringLiteral("boom")); }))), AppError);
    bool ran = false;
    test::run(awaitedResult(queue.submit([&ran] { ran = true; })));
    EXPECT_TRUE(ran);
}

// The program makes its queues at start; one that nothing uses costs no thread, and the first job
// starts the queue's one thread. (Other threads of the test process may come and go meanwhile: the
// counts allow for a few.)
TEST(SerialExecutor, AQueueStartsItsThreadWithItsFirstJob) {
    const auto threadCount = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
    constexpr int kQueues = 20;
    const qsizetype before = threadCount();
    std::vector<std::unique_ptr<SerialExecutor>> queues;
    for (int i = 0; i < kQueues; ++i) queues.push_back(std::make_unique<SerialExecutor>(QStringLiteral("dev.ombrelo.test.idle")));
    EXPECT_LT(threadCount() - before, kQueues / 2);
    EXPECT_FALSE(queues.front()->isCurrent());

    std::vector<std::thread::id> ran(kQueues);
    std::vector<char> wasCurrent(kQueues, 0);
    for (int i = 0; i < kQueues; ++i)
        queues[i]->post([&, i] {
            ran[i] = std::this_thread::get_id();
            wasCurrent[i] = queues[i]->isCurrent();
        });
    for (const auto& queue : queues) queue->drain();
    EXPECT_GT(threadCount() - before, kQueues / 2);
    EXPECT_EQ(std::set<std::thread::id>(ran.begin(), ran.end()).size(), std::size_t(kQueues)) << "one thread per queue";
    EXPECT_EQ(std::count(wasCurrent.begin(), wasCurrent.end(), 1), kQueues);
    EXPECT_FALSE(queues.front()->isCurrent());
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
    const auto registration = token.onCancelled([&] { ++fired; });
    EXPECT_NO_THROW(token.throwIfCancelled());
    CancellationToken copy = token;
    copy.cancel();
    copy.cancel();
    EXPECT_EQ(fired, 1);
    EXPECT_THROW(token.throwIfCancelled(), CancellationError);
    const auto late = token.onCancelled([&] { ++fired; });
    EXPECT_EQ(fired, 2);
}

TEST(CancellationToken, AnEndedRegistrationReleasesItsAction) {
    CancellationToken longLived;
    auto resource = std::make_shared<int>(0);
    for (int request = 0; request < 100; ++request) {
        const auto registration = longLived.onCancelled([resource] { ++*resource; });
        EXPECT_EQ(resource.use_count(), 2);
    }
    // Every finished request let go of its closure: nothing is held, nothing runs on cancel.
    EXPECT_EQ(resource.use_count(), 1);

    int fired = 0;
    auto kept = longLived.onCancelled([&] { fired += 1; });
    auto moved = longLived.onCancelled([&] { fired += 10; });
    CancellationRegistration target = std::move(moved);
    target.reset();
    longLived.cancel();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(*resource, 0);
}

TEST(CancellationToken, EndingARegistrationWaitsForItsRunningAction) {
    CancellationToken token;
    std::atomic<bool> started{false}, release{false}, ended{false};
    std::optional<CancellationRegistration> registration = token.onCancelled([&] {
        started = true;
        while (!release) std::this_thread::yield();
        ended = true;
    });
    std::thread canceller([&] { token.cancel(); });
    ASSERT_TRUE(test::waitUntil([&] { return started.load(); }));
    std::atomic<bool> endedWhenReset{false};
    std::thread owner([&] {
        registration.reset();
        endedWhenReset = ended.load();
    });
    release = true;
    owner.join();
    canceller.join();
    EXPECT_TRUE(endedWhenReset);

    // An action may end its own registration without waiting for itself.
    CancellationToken other;
    std::optional<CancellationRegistration> own;
    own = other.onCancelled([&] { own.reset(); });
    other.cancel();
    EXPECT_FALSE(own.has_value());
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

// The system clock's waits run on a timer that counts the time the computer sleeps (CLOCK_BOOTTIME):
// a wait ends once its time has passed, and a cancelled one at once, its timer given back.
TEST(SystemClock, AWaitEndsAfterItsTimeAndACancelledOneAtOnceLeavingNoDescriptor) {
    const auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
    const qsizetype before = openDescriptors();
    SystemClock clock;
    const auto started = std::chrono::steady_clock::now();
    test::run(clock.sleep(120ms));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 120ms);

    CancellationToken token;
    bool ended = false;
    auto waiting = [&]() -> QCoro::Task<> {
        QCoro::Task<> sleeping = clock.sleep(std::chrono::hours(1), token);
        co_await std::move(sleeping);
        ended = true;
    };
    QCoro::Task<> task = waiting();
    test::waitUntil([] { return false; }, 50ms);
    EXPECT_FALSE(ended);
    token.cancel();
    EXPECT_TRUE(test::waitUntil([&] { return ended; }, 20s));
    EXPECT_EQ(openDescriptors(), before);
}

// Qt splits a large fill across its own global pool and waits for every part: with all of the
// program's workers busy, a paint still ends at once.
TEST(WorkerPool, LeavesQtsPoolFreeForPainting) {
    QThreadPool& pool = workerPool();
    const int workers = pool.maxThreadCount();
    QSemaphore started;
    QSemaphore release;
    for (int i = 0; i < workers; ++i)
        pool.start([&] {
            started.release();
            release.acquire();
        });
    ASSERT_TRUE(started.tryAcquire(workers, 10000));
    std::atomic<bool> painted{false};
    std::atomic<bool> releasedFirst{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 500 && !painted; ++i) std::this_thread::sleep_for(10ms);
        releasedFirst = !painted;
        release.release(workers);
    });
    QImage image(1200, 800, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor(0, 0, 255, 128));
    }
    painted = true;
    watchdog.join();
    pool.waitForDone();
    EXPECT_FALSE(releasedFirst) << "the fill waited for the program's workers";
    EXPECT_EQ(image.pixelColor(600, 400).blue(), 255);
    EXPECT_LT(image.pixelColor(600, 400).red(), 200);
}
