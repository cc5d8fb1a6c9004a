/*
 * Runs work on the Qt application object's event loop and wraps coroutines in handles whose end
 * can be awaited. startTask posts the body, runTask awaits it with the handle's token, and the
 * handle is finished whether the body returned, was cancelled or threw. sleepUnlessCancelled races
 * a clock's sleep against a token.
 */
#include "OmbreloApp/ViewModel/MainActor.h"

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

namespace {
std::atomic<int> g_queuedWork{0};

// The shared pointer keeps the body alive in this frame: a coroutine lambda reads its captures
// from the lambda object, so destroying that during a suspension would leave them dangling.
QCoro::Task<> runTask(std::shared_ptr<TaskHandle> handle, std::shared_ptr<std::function<QCoro::Task<>(CancellationToken)>> body,
                      std::function<void(TaskHandle&)> finish) {
    try {
        co_await (*body)(handle->token());
    } catch (const CancellationError&) {
    } catch (...) {
        Log::error(QStringLiteral("main_task_failed"), {{QStringLiteral("error"), describeError(std::current_exception())}});
    }
    finish(*handle);
}
} // namespace

void MainActor::post(std::function<void()> work) {
    ++g_queuedWork;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [work = std::move(work)] {
            // Counted down before the work runs, so work that reads the count does not find itself
            // in it.
            --g_queuedWork;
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
    co_await QFuture<void>(m_completion);
}

void TaskHandle::finish() {
    if (!m_completion.isFinished()) m_promise->finish();
}

std::shared_ptr<TaskHandle> startTask(std::function<QCoro::Task<>(CancellationToken)> body) {
    auto handle = std::make_shared<TaskHandle>();
    auto shared = std::make_shared<std::function<QCoro::Task<>(CancellationToken)>>(std::move(body));
    // Always posted, so the caller's turn ends before the body starts when both share the thread.
    MainActor::post([handle, shared] { runTask(handle, shared, [](TaskHandle& h) { h.finish(); }); });
    return handle;
}

QCoro::Task<bool> sleepUnlessCancelled(std::shared_ptr<Clock> clock, std::chrono::milliseconds duration, CancellationToken token) {
    if (token.isCancelled()) co_return false;
    struct Race {
        QPromise<void> promise;
        std::atomic<bool> done{false};
        void end() {
            // The sleep and the cancellation can both arrive; the exchange lets only the first
            // finish the promise.
            if (!done.exchange(true)) promise.finish();
        }
    };
    auto race = std::make_shared<Race>();
    race->promise.start();
    QFuture<void> ended = race->promise.future();
    // The sleep runs on by itself when cancelled first; it only ends a race that is already over.
    [](std::shared_ptr<Clock> c, std::chrono::milliseconds d, std::shared_ptr<Race> r) -> QCoro::Task<> {
        co_await c->sleep(d);
        r->end();
    }(clock, duration, race);
    const CancellationRegistration registration = token.onCancelled([race] { race->end(); });
    co_await ended;
    // The token decides, not the race's winner: a cancellation arriving just as the sleep ends
    // still gives false.
    co_return !token.isCancelled();
}

} // namespace ombrelo
