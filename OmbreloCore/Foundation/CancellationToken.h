#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ombrelo {

// A shared flag that a task checks after every suspension point. Copies share the flag.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const noexcept;
    // Throws CancellationError once cancelled.
    void throwIfCancelled() const;
    // Runs now if already cancelled, else once on cancel(), on the cancelling thread.
    void onCancelled(std::function<void()> action) const;

    // A token that is never cancelled.
    static CancellationToken none();

private:
    struct State {
        std::atomic<bool> cancelled{false};
        std::mutex mutex;
        std::vector<std::function<void()>> actions;
    };
    std::shared_ptr<State> m_state;
};

} // namespace ombrelo
