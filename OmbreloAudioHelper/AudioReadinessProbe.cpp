#include "OmbreloAudioHelper/AudioReadinessProbe.h"

#include "OmbreloAudioSupport/SupervisedChildProcess.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace ombrelo {

QCoro::Task<bool> AudioReadinessProbe::check(std::optional<QString> executable, std::chrono::milliseconds timeout, QStringList arguments) {
    if (!executable) co_return false;
    auto child = SupervisedChildProcess::start(*executable, arguments);
    if (!child) co_return false;
    if (auto ended = co_await child->waitForExit(timeout)) co_return ended->succeeded();
    // Not ready. Ask the child to end now and kill it a second later if it still runs; the
    // caller has its answer at once. The pidfd keeps both signals on this child.
    child->terminate();
    [](std::shared_ptr<SupervisedChildProcess> child) -> QCoro::Task<> {
        if (!co_await child->waitForExit(std::chrono::seconds(1))) {
            child->kill();
            co_await child->waitForExit(std::chrono::seconds(5));
        }
    }(child);
    co_return false;
}

int AudioReadinessProbe::runChildProbe(const std::function<bool()>& probe, std::chrono::milliseconds deadline) {
    const pid_t parent = ::getppid();
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    // The watchdog ends the process without clean-up: the main thread may be stuck in the
    // sound server's client library.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            if (wake.wait_for(lock, std::chrono::seconds(1), [&] { return done; })) return;
            const pid_t now = ::getppid();
            if (now != parent || now == 1 || std::chrono::steady_clock::now() >= end) ::_exit(1);
        }
    });
    const bool ready = probe();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    wake.notify_all();
    watchdog.join();
    return ready ? 0 : 1;
}

} // namespace ombrelo
