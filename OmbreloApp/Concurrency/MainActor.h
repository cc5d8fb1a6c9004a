#pragma once

#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Foundation/Clock.h"

#include <QFuture>
#include <QPromise>
#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class QObject;

namespace ombrelo {

// The main thread as the view model's one actor: work from anywhere is posted to it and runs on a
// later turn of its event loop, never inside the call that posts it.
namespace MainActor {

// With the given object as the Qt context: once it is deleted, what it has queued is dropped
// without running. The object must outlive the call. Code with an owner posts through the owner's
// guard (OwnerGuard::post), which gives the owner as the context.
void post(QObject* context, std::function<void()> work);
// Work of the process as a whole, which no object owns (a test or a benchmark driving the view model
// from outside): its context is the application, so it is dropped only when the application ends.
void postForProcess(std::function<void()> work);
// Posts queued and not yet run (tests drain the loop until this is zero).
int queuedWorkCount();

} // namespace MainActor

// The handle of an unstructured main-thread task: it can be cancelled (the task sees it after its
// next suspension) and awaited until the task has ended.
class TaskHandle {
public:
    TaskHandle();

    void cancel() const { m_token.cancel(); }
    bool isCancelled() const noexcept { return m_token.isCancelled(); }
    bool isFinished() const { return m_completion.isFinished(); }
    const CancellationToken& token() const noexcept { return m_token; }
    // Resumes once the task has ended (at once when it already has).
    QCoro::Task<> completion() const;

private:
    friend std::shared_ptr<TaskHandle> startTaskPostedBy(const std::function<void(std::function<void()>)>& post,
                                                         std::function<QCoro::Task<>(CancellationToken)> body);
    void finish();

    CancellationToken m_token;
    std::shared_ptr<QPromise<void>> m_promise;
    QFuture<void> m_completion;
};

// Starts the body on a later turn of the main thread's event loop and returns its handle at once.
// The body gets the handle's token; what it throws is logged and dropped. It is posted for the
// process (postForProcess); code with an owner starts its tasks through the owner's guard.
std::shared_ptr<TaskHandle> startTask(std::function<QCoro::Task<>(CancellationToken)> body);
// The same, with its start posted by the given function (an owner's guard posts it on the owner).
std::shared_ptr<TaskHandle> startTaskPostedBy(const std::function<void(std::function<void()>)>& post,
                                              std::function<QCoro::Task<>(CancellationToken)> body);

// Sleeps on the clock; a cancellation of the token ends the sleep early. Answers whether the
// whole time passed without a cancellation.
QCoro::Task<bool> sleepUnlessCancelled(std::shared_ptr<Clock> clock, std::chrono::milliseconds duration, CancellationToken token);

} // namespace ombrelo
