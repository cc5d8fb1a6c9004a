#pragma once

#include <QPromise>
#include <exception>
#include <type_traits>

namespace ombrelo {

// Runs the work for the promise: its result goes into the promise, or what it threw does, and that is
// also answered for the caller to log. The caller finishes the promise.
template <typename T, typename F>
std::exception_ptr runIntoPromise(QPromise<T>& promise, F& work) {
    try {
        if constexpr (std::is_void_v<T>) {
            work();
        } else {
            promise.addResult(work());
        }
        return nullptr;
    } catch (...) {
        promise.setException(std::current_exception());
        return std::current_exception();
    }
}

} // namespace ombrelo
