/*
 * Asks logind whether the user is in front, and calls back from a thread of its own when logind
 * reports a change. isConsoleSessionActive gathers the answers and leaves the verdict to the two
 * static rules, which work on plain values. start launches one thread that sleeps on the login
 * monitor and an eventfd; stop writes to that eventfd and joins. The callback carries no state, so
 * its receiver has to ask again.
 */
#include "Platform/Console/SdLoginConsoleUserMonitor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>
#include <thread>
#include <unistd.h>

namespace ombrelo {

struct SdLoginConsoleUserMonitor::Impl {
    uid_t user;
    std::mutex mutex; // start and stop
    std::thread thread;
    // The eventfd that ends the thread's wait; -1 while no thread runs.
    int wake = -1;
};

SdLoginConsoleUserMonitor::SdLoginConsoleUserMonitor(uid_t user) : d(std::make_unique<Impl>()) { d->user = user; }
SdLoginConsoleUserMonitor::SdLoginConsoleUserMonitor() : SdLoginConsoleUserMonitor(::getuid()) {}
SdLoginConsoleUserMonitor::~SdLoginConsoleUserMonitor() { stop(); }

bool SdLoginConsoleUserMonitor::isActiveState(const char* state) {
    // "offline" is what logind answers for a user it does not track at all: unknown, not absent.
    if (!state || std::strcmp(state, "offline") == 0) return true;
    return std::strcmp(state, "active") == 0;
}

bool SdLoginConsoleUserMonitor::isActive(std::optional<bool> ownSessionActive, const char* userState) {
    if (ownSessionActive) return *ownSessionActive;
    return isActiveState(userState);
}

bool SdLoginConsoleUserMonitor::isConsoleSessionActive() const {
    // Without systemd as the init system there is no logind to ask (containers, CI).
    if (sd_booted() <= 0 || ::access("/run/systemd/users", F_OK) != 0) return true;
    std::optional<bool> ownSessionActive;
    char* session = nullptr;
    // Only this process's own session, and only when it is this user's.
    if (d->user == ::getuid() && sd_pid_get_session(0, &session) >= 0 && session) {
        const int active = sd_session_is_active(session);
        // A negative answer is an error, not "inactive": the optional stays empty and the user's
        // state decides.
        if (active >= 0) ownSessionActive = active > 0;
    }
    std::free(session);
    char* state = nullptr;
    if (!ownSessionActive && sd_uid_get_state(d->user, &state) < 0) return true;
    const bool active = isActive(ownSessionActive, state);
    std::free(state);
    return active;
}

void SdLoginConsoleUserMonitor::start(std::function<void()> onChange) {
    std::lock_guard lock(d->mutex);
    if (d->thread.joinable()) return;
    sd_login_monitor* monitor = nullptr;
    if (sd_login_monitor_new("uid", &monitor) < 0 || !monitor) return; // no logind: nothing will change
    d->wake = ::eventfd(0, EFD_CLOEXEC);
    if (d->wake < 0) {
        sd_login_monitor_unref(monitor);
        return;
    }
    // The thread owns the monitor from here and releases it when its loop ends. It holds its own
    // copies of the descriptor and the callback, so it never touches the mutex-guarded fields.
    d->thread = std::thread([monitor, wake = d->wake, onChange = std::move(onChange)] {
        for (;;) {
            pollfd fds[2] = {{sd_login_monitor_get_fd(monitor), short(sd_login_monitor_get_events(monitor)), 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // Checked before the monitor, so a stop wins over a change that arrives at the same
            // moment.
            if (fds[1].revents) break;
            // Clears the pending events; without this the next poll would return at once.
            sd_login_monitor_flush(monitor);
            if (onChange) onChange();
        }
        sd_login_monitor_unref(monitor);
    });
}

// Waits for a running callback to end while holding the mutex, so the callback must not call start
// or stop itself.
void SdLoginConsoleUserMonitor::stop() {
    std::lock_guard lock(d->mutex);
    if (!d->thread.joinable()) return;
    const std::uint64_t one = 1;
    (void)!::write(d->wake, &one, sizeof one);
    d->thread.join();
    ::close(d->wake);
    d->wake = -1;
}

} // namespace ombrelo
