#pragma once

#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/PromisedWork.h"

#include <QFuture>
#include <QPromise>
#include <exception>
#include <memory>
#include <thread>
#include <type_traits>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace ombrelo {

// Runs blocking work on a thread of its own; the awaiting coroutine resumes on its own thread.
// What the work throws is logged and rethrown to the awaiting coroutine: an exception leaving the
// thread would end the whole process.
template <typename F>
auto runDetached(F work) -> QCoro::Task<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    std::thread([promise, work = std::move(work)]() mutable {
        // Logged before the awaiting coroutine can resume.
        if (const std::exception_ptr thrown = runIntoPromise(*promise, work))
            Log::error(QStringLiteral("detached_work_failed"), {{QStringLiteral("error"), describeError(thrown)}});
        promise->finish();
    }).detach();
    if constexpr (std::is_void_v<T>) {
        co_await future;
    } else {
        co_return co_await future;
    }
}

} // namespace ombrelo
