#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace ombrelo {

class CancellationRegistration;

// A shared flag that a task checks after every suspension point. Copies share the flag.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const noexcept;
    // Throws CancellationError once cancelled.
    void throwIfCancelled() const;
    // Runs now if already cancelled, else once on cancel(), on the cancelling thread, unless the
    // returned registration has ended first. Keep it for as long as the action is wanted: a token
    // that outlives many requests then holds no action of a finished one.
    [[nodiscard]] CancellationRegistration onCancelled(std::function<void()> action) const;

    // A token that is never cancelled.
    static CancellationToken none();

private:
    friend class CancellationRegistration;
    struct State {
        std::atomic<bool> cancelled{false};
        std::mutex mutex;
        std::condition_variable actionDone;
        std::uint64_t nextID = 1;
        std::map<std::uint64_t, std::function<void()>> actions; // in order of registration
        std::uint64_t runningID = 0; // the action cancel() is running now, 0 for none
        std::thread::id runningThread;
    };
    std::shared_ptr<State> m_state;
};

// Ends a registration of CancellationToken::onCancelled when it goes out of scope. If the action is
// running on another thread at that moment, ending waits for it, so the action may use what the
// owner of the registration owns.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    ~CancellationRegistration() { reset(); }
    CancellationRegistration(CancellationRegistration&& other) noexcept;
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;

    // Ends it now: the action no longer runs on a later cancel().
    void reset() noexcept;

private:
    friend class CancellationToken;
    CancellationRegistration(std::weak_ptr<CancellationToken::State> state, std::uint64_t id)
        : m_state(std::move(state)), m_id(id) {}
    std::weak_ptr<CancellationToken::State> m_state;
    std::uint64_t m_id = 0;
};

} // namespace ombrelo
