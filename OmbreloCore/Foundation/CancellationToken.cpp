#include "OmbreloCore/Foundation/CancellationToken.h"

#include "OmbreloCore/Foundation/AppError.h"

namespace ombrelo {

CancellationToken::CancellationToken() : m_state(std::make_shared<State>()) {}

CancellationToken CancellationToken::none() { return CancellationToken(); }

void CancellationToken::cancel() const {
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled.exchange(true)) return;
        actions.swap(m_state->actions);
    }
    for (auto& action : actions) action();
}

bool CancellationToken::isCancelled() const noexcept { return m_state->cancelled.load(); }

void CancellationToken::throwIfCancelled() const {
    if (isCancelled()) throw CancellationError();
}

void CancellationToken::onCancelled(std::function<void()> action) const {
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled.load()) {
            m_state->actions.push_back(std::move(action));
            return;
        }
    }
    action();
}

} // namespace ombrelo
