/*
 * Runs the daemon's life: one check at the start, which may already lead to the removal, then an
 * inotify watch on the folder above the application folder. Events and the time-out only wake the
 * loop; the decision comes from the presence check, which looks at the file system afresh each
 * time. A removal that ends or fails gives the exit status, while one stopped by a reinstall
 * returns to waiting.
 */
#include "cleanup/CleanupDaemon.h"

#include "cleanup/CleanupPaths.h"
#include "cleanup/PresenceCheck.h"
#include "cleanup/RemovalSteps.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <syslog.h>
#include <unistd.h>

namespace ombrelo::cleanup {

namespace {

constexpr std::chrono::milliseconds kWatchTimeout{300'000};
constexpr uint32_t kWatchedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// Ends when the non-blocking descriptor has nothing more to read. The events' contents are
// dropped, so a burst of changes costs one check instead of one for each event.
void drain(int fd) {
    alignas(inotify_event) char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

// Logs why the daemon gives up and gives its exit status.
int failed(CleanupContext& context, const std::string& what, int error) {
    context.log.log(LOG_ERR, what + ": " + std::strerror(error));
    return 1;
}

} // namespace

int runDaemon(CleanupContext& context) {
    PresenceCheck presence(context);
    // The removal gets its own live test for the application or an active marker. It holds the
    // presence check by reference, so that object is declared first and outlives it.
    RemovalSteps removal(context, [&presence] { return !presence.applicationIsPresent() && !presence.markerIsActive(); });
    // The removal's outcome as the exit status; nothing when it stopped for a reinstall and the
    // watch goes on.
    auto remove = [&]() -> std::optional<int> {
        switch (removal.removeOwnedComponents()) {
        case RemovalSteps::Outcome::removed: return 0;
        case RemovalSteps::Outcome::failed: return 1;
        case RemovalSteps::Outcome::installedAgain: return std::nullopt;
        }
        return 1;
    };

    if (presence.shouldCleanupAfterDebounce())
        if (const auto status = remove()) return *status;

    const std::string watched = parentFolder(context.applicationFolder);
    UniqueFd notify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!notify.valid()) return failed(context, "cannot watch for changes", errno);
    // The folder itself must be reachable without a link; the watch then follows it by inode.
    UniqueFd folder = context.root.openFolder(watched, O_PATH);
    if (!folder.valid()) return failed(context, "cannot open " + watched + " to watch it", errno);
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", folder.get());
    if (::inotify_add_watch(notify.get(), procPath, kWatchedChanges | IN_ONLYDIR) < 0)
        return failed(context, "cannot watch " + watched, errno);
    context.note("watching");

    const auto timeout = context.timing.scaled(kWatchTimeout);
    for (;;) {
        if (context.shouldExit) return 0;
        pollfd item{notify.get(), POLLIN, 0};
        // Splits milliseconds into seconds and nanoseconds: 300000 gives 300 s and 0 ns, 1500
        // would give 1 s and 500000000 ns.
        const timespec span{static_cast<time_t>(timeout.count() / 1000), static_cast<long>(timeout.count() % 1000) * 1'000'000};
        const int ready = ::ppoll(&item, 1, &span, &waitSignalMask());
        if (ready < 0) {
            // A signal ends the wait early; going round again tests the exit flag before the next
            // wait.
            if (errno == EINTR) continue;
            return failed(context, "cannot wait for changes of " + watched, errno);
        }
        if (ready > 0) drain(notify.get());
        if (!presence.shouldCleanupAfterDebounce()) continue;
        if (const auto status = remove()) return *status;
        context.note("watching");
    }
}

} // namespace ombrelo::cleanup
