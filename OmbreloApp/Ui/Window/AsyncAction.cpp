#include "OmbreloApp/Ui/Window/AsyncAction.h"

#include "OmbreloApp/ViewModel/MainActor.h"

namespace ombrelo {

void startAsyncAction(std::function<QCoro::Task<>()> operation) {
    startTask([operation = std::move(operation)](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<> running = operation();
        co_await std::move(running);
    });
}

} // namespace ombrelo
