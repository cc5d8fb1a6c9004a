#pragma once

#include <QFuture>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace ombrelo {

// A worker's result handed on once its future is done, moved out rather than copied: awaiting a
// QFuture<T> copies its result, a whole library's listing on the window's thread. The work's exception
// is thrown here. The task owns its future, so no queued work refers to the frame of a caller that
// went away.
template <typename T>
QCoro::Task<T> awaitedResult(QFuture<T> future) {
    if constexpr (std::is_void_v<T>) {
        co_await future;
    } else {
        co_await QFuture<void>(future);
        co_return future.takeResult();
    }
}

} // namespace ombrelo
