/*
 * Sets a shared flag once and runs the actions registered for it. cancel(), onCancelled() and
 * reset() meet on one State under its mutex: the map holds the waiting actions, runningID the one
 * in progress. Registrations hold the State weakly and do not keep it alive.
 */
#include "OmbreloCore/Foundation/CancellationToken.h"

#include "OmbreloCore/Foundation/AppError.h"

#include <utility>

namespace ombrelo {

CancellationToken::CancellationToken() : m_state(std::make_shared<State>()) {}

CancellationToken CancellationToken::none() { return CancellationToken(); }

void CancellationToken::cancel() const {
    State& state = *m_state;
    std::unique_lock lock(state.mutex);
    // A second cancel() returns at once, even while the first is still running actions.
    if (state.cancelled.exchange(true)) return;
    // One at a time, in order of registration: a registration that ends meanwhile drops its own.
    while (!state.actions.empty()) {
        auto first = state.actions.begin();
        const std::uint64_t id = first->first;
        std::function<void()> action = std::move(first->second);
        state.actions.erase(first);
        state.runningID = id;
        state.runningThread = std::this_thread::get_id();
        // The action runs unlocked, so it may itself register or end registrations on this token
        // without deadlock.
        lock.unlock();
        try {
            action();
        } catch (...) {
            lock.lock();
            state.runningID = 0;
            lock.unlock();
            state.actionDone.notify_all();
            throw;
        }
        action = nullptr; // what the action holds is released before its registration may end
        lock.lock();
        state.runningID = 0;
        state.actionDone.notify_all();
    }
}

bool CancellationToken::isCancelled() const noexcept { return m_state->cancelled.load(); }

void CancellationToken::throwIfCancelled() const {
    if (isCancelled()) throw CancellationError();
}

CancellationRegistration CancellationToken::onCancelled(std::function<void()> action) const {
    {
        std::lock_guard lock(m_state->mutex);
        // cancel() sets the flag under the same mutex, so an action either enters the map before
        // the loop there drains it or runs here; none slips between.
        if (!m_state->cancelled.load()) {
            const std::uint64_t id = m_state->nextID++;
            m_state->actions.emplace(id, std::move(action));
            return CancellationRegistration(m_state, id);
        }
    }
    action();
    return {};
}

CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0)) {}

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept {
    if (this != &other) {
        // Ends the registration held so far, which may wait for its running action.
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void CancellationRegistration::reset() noexcept {
    const std::uint64_t id = std::exchange(m_id, 0);
    const std::shared_ptr<CancellationToken::State> state = m_state.lock();
    m_state.reset();
    if (!state || id == 0) return;
    std::function<void()> dropped;
    {
        std::unique_lock lock(state->mutex);
        if (auto it = state->actions.find(id); it != state->actions.end()) {
            dropped = std::move(it->second);
            state->actions.erase(it);
        } else if (state->runningID == id && state->runningThread != std::this_thread::get_id()) {
            // Only another thread waits: an action that ends its own registration would otherwise
            // wait for itself forever.
            state->actionDone.wait(lock, [&] { return state->runningID != id; });
        }
    }
    // The closure is destroyed outside the lock: what it holds may take other locks.
}

} // namespace ombrelo
