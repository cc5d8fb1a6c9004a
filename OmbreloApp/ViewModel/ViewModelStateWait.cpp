/*
 * Suspends a coroutine until a condition on the state holds. After a first direct check, change
 * announcements post looks at the condition, and the look that finds it true finishes the promise
 * being awaited.
 */
#include "OmbreloApp/ViewModel/ViewModelStateWait.h"

#include <QPromise>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

QCoro::Task<> untilStateHolds(OwnerGuard guard, ViewModelState& state, std::function<bool()> holds) {
    if (holds()) co_return;
    auto reached = std::make_shared<QPromise<void>>();
    reached->start();
    auto lookPosted = std::make_shared<bool>(false);
    const int subscription = state.objectWillChange.subscribe([guard, holds, reached, lookPosted] {
        // Three changes before the posted look runs cause one look, not three.
        if (*lookPosted) return;
        *lookPosted = true;
        guard.post([holds, reached, lookPosted] {
            *lookPosted = false;
            // A look posted earlier can still run after the promise is finished, so that is tested
            // first.
            if (!reached->future().isFinished() && holds()) reached->finish();
        });
    });
    const QFuture<void> holding = reached->future();
    co_await guard(holding); // OwnerGone leaves the subscription to the state that goes with the owner
    state.objectWillChange.unsubscribe(subscription);
}

} // namespace ombrelo
