/*
 * Checks that a guard cuts off a waiting coroutine, posted work or a task once its owner has been
 * destroyed, where the owner is an OwnerLifetime or a widget. Held keeps a coroutine waiting until
 * the test picks the outcome, and Trace records how far the coroutine got. The order of two steps
 * decides what is tested: finishing Held while the owner lives must deliver the result, and ending
 * the owner first must unwind the coroutine with OwnerGone.
 */
#include "../ViewModel/ViewModelHarness.h"

#include "OmbreloApp/Concurrency/OwnerGuard.h"

#include <QFuture>
#include <QPromise>
#include <QWidget>
#include <gtest/gtest.h>
#include <thread>

#include <qcoro/qcorofuture.h>

using namespace ombrelo;

namespace {

// A task that waits until the test lets it finish with a value or a failure.
class Held {
public:
    // Leaves the future running but unfinished, so task() suspends until finish() is called.
    Held() { m_promise.start(); }
    QCoro::Task<int> task() {
        const QFuture<void> future = m_promise.future();
        co_await future;
        if (m_failure) throw AppError(QStringLiteral("test.guard"), 1, QStringLiteral("It failed."));
        co_return 7;
    }
    void finish(bool fail = false) {
        // Set before the promise finishes, because task() reads it once it resumes.
        m_failure = fail;
        m_promise.finish();
    }

private:
    QPromise<void> m_promise;
    bool m_failure = false;
};

// What a guarded coroutine saw, kept outside the owner.
struct Trace {
    std::optional<int> value;
    QString failure;
    bool ownerGone = false;
    bool touchedAfterwards = false;
};

// The guard is passed by value into the coroutine's frame, while held and trace are references and
// have to outlive the wait.
QCoro::Task<> awaitThrough(OwnerGuard guard, Held& held, Trace& trace) {
    try {
        QCoro::Task<int> waiting = held.task();
        trace.value = co_await guard(std::move(waiting));
    } catch (const OwnerGone&) {
        // Recorded and rethrown, so the statement after the try block is skipped; an ordinary
        // failure is caught below and does reach it.
        trace.ownerGone = true;
        throw;
    } catch (const std::exception& error) {
        trace.failure = QString::fromUtf8(error.what());
    }
    trace.touchedAfterwards = true;
}

} // namespace

TEST(OwnerGuard, AnAwaitResumesIntoALivingOwnerWithTheTasksValueOrFailure) {
    for (const bool fail : {false, true}) {
        OwnerLifetime owner;
        Held held;
        Trace trace;
        // A QCoro::Task starts at once, so the coroutine is already waiting on held when this
        // returns.
        QCoro::Task<> running = awaitThrough(owner.guard(), held, trace);
        held.finish(fail);
        EXPECT_TRUE(test::waitUntil([&] { return running.isReady(); }));
        EXPECT_EQ(trace.value, fail ? std::nullopt : std::optional<int>(7));
        EXPECT_EQ(trace.failure.isEmpty(), !fail) << trace.failure.toStdString();
        EXPECT_FALSE(trace.ownerGone);
        EXPECT_TRUE(trace.touchedAfterwards);
    }
}

TEST(OwnerGuard, AnAwaitThatEndsAfterTheOwnerHasGoneUnwindsWithOwnerGoneWhateverTheTaskGave) {
    for (const bool fail : {false, true}) {
        auto owner = std::make_unique<OwnerLifetime>();
        Held held;
        Trace trace;
        QCoro::Task<> running = awaitThrough(owner->guard(), held, trace);
        // The owner ends while the wait is open, so both outcomes, the 7 and the AppError, must
        // give way to OwnerGone.
        owner.reset();
        held.finish(fail);
        // isReady() is also true for a coroutine that ended by an exception.
        EXPECT_TRUE(test::waitUntil([&] { return running.isReady(); }));
        EXPECT_TRUE(trace.ownerGone);
        EXPECT_FALSE(trace.value);
        EXPECT_TRUE(trace.failure.isEmpty()) << "an error handler took the owner's end for a failure";
        EXPECT_FALSE(trace.touchedAfterwards);
    }
}

TEST(OwnerGuard, RethrowIfOwnerGoneLetsOnlyTheOwnersEndThroughACatchAll) {
    const auto handled = [](std::exception_ptr error) {
        try {
            try {
                std::rethrow_exception(error);
            } catch (...) {
                // Takes no argument and works on the exception being handled, so it has to be
                // called inside the handler.
                rethrowIfOwnerGone();
                return QStringLiteral("handled");
            }
        } catch (const OwnerGone&) {
            return QStringLiteral("passed through");
        }
    };
    EXPECT_EQ(handled(std::make_exception_ptr(OwnerGone{})), QStringLiteral("passed through"));
    EXPECT_EQ(handled(std::make_exception_ptr(CancellationError())), QStringLiteral("handled"));
    EXPECT_TRUE(isOwnerGone(std::make_exception_ptr(OwnerGone{})));
    EXPECT_FALSE(isOwnerGone(std::make_exception_ptr(CancellationError())));
    EXPECT_FALSE(isOwnerGone(nullptr));
}

TEST(OwnerGuard, PostedWorkRunsLaterWhileTheOwnerLivesAndIsDroppedOnceItHasGone) {
    auto owner = std::make_unique<OwnerLifetime>();
    const OwnerGuard guard = owner->guard();
    QStringList ran;
    guard.post([&] { ran << "first"; });
    EXPECT_TRUE(ran.isEmpty()); // never inside the call that posts
    test::runUntilIdle();
    EXPECT_EQ(ran, QStringList{"first"});

    guard.post([&] { ran << "queued before the end"; });
    // Joined before the owner ends, so this work is queued while the owner still lives and has to
    // be dropped afterwards.
    std::thread([&] { guard.post([&] { ran << "from another thread"; }); }).join();
    owner.reset();
    std::thread([&] { guard.post([&] { ran << "from another thread, after the end"; }); }).join();
    guard.post([&] { ran << "after the end"; });
    EXPECT_FALSE(guard.isAlive());
    EXPECT_THROW(guard.check(), OwnerGone);
    test::runUntilIdle();
    // Of five posts one ran: two were still queued when the owner ended and two came after it.
    EXPECT_EQ(ran, QStringList{"first"});
    EXPECT_EQ(MainActor::queuedWorkCount(), 0); // dropped work is no longer counted as queued
}

TEST(OwnerGuard, TasksStartOnlyWhileTheOwnerLivesAndItsEndIsNoFailure) {
    test::LogCapture log;
    auto owner = std::make_unique<OwnerLifetime>();
    const OwnerGuard guard = owner->guard();
    bool neverStarted = true;
    const std::shared_ptr<TaskHandle> dropped = guard.startTask([&](CancellationToken) -> QCoro::Task<> {
        neverStarted = false;
        co_return;
    });

    Held held;
    Trace trace;
    auto other = std::make_unique<OwnerLifetime>();
    const OwnerGuard otherGuard = other->guard();
    const std::shared_ptr<TaskHandle> running = otherGuard.startTask([&, otherGuard](CancellationToken) -> QCoro::Task<> {
        // Guarded twice: awaitThrough unwinds with OwnerGone, and the task then ends through the
        // outer guard, which must not be logged as a failure.
        QCoro::Task<> waiting = awaitThrough(otherGuard, held, trace);
        co_await otherGuard(std::move(waiting));
    });
    // No turn of the loop has passed since startTask, so the dropped task has not begun and now
    // must not.
    owner.reset();
    test::runUntilIdle();
    EXPECT_TRUE(neverStarted);
    // Its own owner still lives and held is unfinished, so it waits on.
    EXPECT_FALSE(running->isFinished());

    other.reset();
    held.finish();
    EXPECT_TRUE(test::waitUntil([&] { return running->isFinished(); }));
    EXPECT_TRUE(trace.ownerGone);
    EXPECT_FALSE(log.contains(QStringLiteral("main_task_failed")));
}

TEST(OwnerGuard, ATaskStartedNowRunsToItsFirstWaitBeforeTheCallReturnsAndNeverForAGoneOwner) {
    auto owner = std::make_unique<OwnerLifetime>();
    const OwnerGuard guard = owner->guard();
    Held held;
    Trace trace;
    QStringList ran;
    const std::shared_ptr<TaskHandle> running = guard.startTaskNow([&, guard](CancellationToken) -> QCoro::Task<> {
        ran << "started";
        QCoro::Task<> waiting = awaitThrough(guard, held, trace);
        co_await guard(std::move(waiting));
        ran << "ended";
    });
    EXPECT_EQ(ran, QStringList{"started"}) << "no turn of the loop needed";
    held.finish();
    EXPECT_TRUE(test::waitUntil([&] { return running->isFinished(); }));
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(ran, (QStringList{"started", "ended"}));

    owner.reset();
    bool started = false;
    const std::shared_ptr<TaskHandle> dropped = guard.startTaskNow([&](CancellationToken) -> QCoro::Task<> {
        started = true;
        co_return;
    });
    test::runUntilIdle();
    EXPECT_FALSE(started);
}

TEST(OwnerGuard, AWidgetsGuardEndsWithTheWidgetWhileItsCoroutineWaitsAndDropsWhatItPosted) {
    auto widget = std::make_unique<QWidget>();
    auto* child = new QWidget(widget.get());
    const OwnerGuard guard = OwnerGuard::of(widget.get());
    const OwnerGuard again = OwnerGuard::of(widget.get());
    EXPECT_TRUE(guard.isAlive());
    EXPECT_TRUE(OwnerGuard::of(child).isAlive());

    Held held;
    Trace trace;
    QCoro::Task<> running = awaitThrough(again, held, trace);
    QStringList ran;
    guard.post([&] { ran << "posted before the end"; });
    // Starts as true, so false also proves that the handler ran during the widget's destruction.
    bool seenAliveByChild = true;
    QObject::connect(child, &QObject::destroyed, [&] { seenAliveByChild = guard.isAlive(); });

    widget.reset();
    EXPECT_FALSE(guard.isAlive());
    EXPECT_FALSE(again.isAlive()); // one end for every guard of the widget
    EXPECT_FALSE(seenAliveByChild) << "the widget's children saw it alive while it was being destroyed";
    guard.post([&] { ran << "posted after the end"; });
    held.finish();
    EXPECT_TRUE(test::waitUntil([&] { return running.isReady(); }));
    test::runUntilIdle();
    EXPECT_TRUE(trace.ownerGone);
    EXPECT_FALSE(trace.touchedAfterwards);
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(MainActor::queuedWorkCount(), 0);
    // No widget means no owner, so the guard counts as ended from the start.
    EXPECT_FALSE(OwnerGuard::of(nullptr).isAlive());
}
