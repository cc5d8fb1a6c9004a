/*
 * Work is queued on a Qt object's event loop and counted while pending, and cancellable coroutine
 * tasks are built on top of that queue. Starting a task creates its handle, posts the launch and
 * returns. The later turn runs the body with the handle's token, then finishes the promise that
 * resumes those awaiting completion.
 */
#include "OmbreloApp/Concurrency/MainActor.h"

#include "OmbreloApp/Concurrency/OwnerGone.h"

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

namespace {
// Atomic because posts may come from different threads.
std::atomic<int> g_queuedWork{0};

// Counts a post until its work has run or has been dropped with its context.
class QueuedWorkMark {
public:
    QueuedWorkMark() { ++g_queuedWork; }
    ~QueuedWorkMark() { --g_queuedWork; }
    QueuedWorkMark(const QueuedWorkMark&) = delete;
    QueuedWorkMark& operator=(const QueuedWorkMark&) = delete;
};

// Both shared pointers are copied into the coroutine frame: a lambda body reads its captures from
// the stored function, which must outlive every suspension.
QCoro::Task<> runTask(std::shared_ptr<TaskHandle> handle, std::shared_ptr<std::function<QCoro::Task<>(CancellationToken)>> body,
                      std::function<void(TaskHandle&)> finish) {
    try {
        QCoro::Task<> running = (*body)(handle->token());
        co_await std::move(running);
    } catch (const CancellationError&) {
    } catch (const OwnerGone&) {
    } catch (...) {
        Log::error(QStringLiteral("main_task_failed"), {{QStringLiteral("error"), describeError(std::current_exception())}});
    }
    // Reached after success, cancellation and failure alike, so waiters resume however the body
    // ended.
    finish(*handle);
}
} // namespace

void MainActor::postForProcess(std::function<void()> work) { post(QCoreApplication::instance(), std::move(work)); }

void MainActor::post(QObject* context, std::function<void()> work) {
    auto mark = std::make_shared<QueuedWorkMark>();
    QMetaObject::invokeMethod(
        context,
        [mark, work = std::move(work)]() mutable {
            // Held in a local, the mark lowers the count once the work returns or throws; work
            // still running therefore counts as queued.
            const std::shared_ptr<QueuedWorkMark> running = std::move(mark);
            work();
        },
        Qt::QueuedConnection);
}

int MainActor::queuedWorkCount() { return g_queuedWork.load(); }

TaskHandle::TaskHandle() : m_promise(std::make_shared<QPromise<void>>()) {
    m_promise->start();
    m_completion = m_promise->future();
}

QCoro::Task<> TaskHandle::completion() const {
    if (m_completion.isFinished()) co_return;
    // The copy lives in this frame, so the wait no longer depends on the handle's member.
    const QFuture<void> completion = m_completion;
    co_await completion;
}

void TaskHandle::finish() {
    if (!m_completion.isFinished()) m_promise->finish();
}

std::shared_ptr<TaskHandle> startTask(std::function<QCoro::Task<>(CancellationToken)> body) {
    const std::function<void(std::function<void()>)> post = [](std::function<void()> work) { MainActor::postForProcess(std::move(work)); };
    return startTaskPostedBy(post, std::move(body));
}

std::shared_ptr<TaskHandle> startTaskPostedBy(const std::function<void(std::function<void()>)>& post,
                                              std::function<QCoro::Task<>(CancellationToken)> body) {
    auto handle = std::make_shared<TaskHandle>();
    auto shared = std::make_shared<std::function<QCoro::Task<>(CancellationToken)>>(std::move(body));
    // The returned task is discarded: QCoro starts coroutines eagerly and lets them continue
    // detached.
    post([handle, shared] { runTask(handle, shared, [](TaskHandle& h) { h.finish(); }); });
    return handle;
}

QCoro::Task<bool> sleepUnlessCancelled(std::shared_ptr<Clock> clock, std::chrono::milliseconds duration, CancellationToken token) {
    QCoro::Task<> sleeping = clock->sleep(duration, token);
    co_await std::move(sleeping);
    // Checked after the sleep, so a 500 ms wait cancelled at 200 ms answers false.
    co_return !token.isCancelled();
}

} // namespace ombrelo
