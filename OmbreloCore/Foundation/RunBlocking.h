#pragma once

#include <QEventLoop>
#include <exception>
#include <optional>
#include <type_traits>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// Runs a coroutine to its end on a nested event loop and rethrows what it threw.
// (QCoro::waitFor never returns when the coroutine throws.) For entry points and tests only.
template <typename T>
T runBlocking(QCoro::Task<T>&& task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto runner = [&](QCoro::Task<T> inner) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await inner;
            } else {
                result.emplace(co_await inner);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner(std::move(task));
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

} // namespace ombrelo
