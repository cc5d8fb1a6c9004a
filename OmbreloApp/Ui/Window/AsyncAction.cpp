/*
 * Hands a button's operation to its owner's guard as a task that awaits it and does not use the
 * cancellation token.
 */
#include "OmbreloApp/Ui/Window/AsyncAction.h"

#include "OmbreloApp/Concurrency/OwnerGuard.h"

namespace ombrelo {

void startAsyncAction(const OwnerGuard& owner, std::function<QCoro::Task<>()> operation) {
    owner.startTask([operation = std::move(operation)](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<> running = operation();
        co_await std::move(running);
    });
}

} // namespace ombrelo
