#include "cleanup/CleanupDaemon.h"

#include "cleanup/CleanupPaths.h"
#include "cleanup/PresenceCheck.h"
#include "cleanup/RemovalSteps.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace ombrelo::cleanup {

namespace {

constexpr std::chrono::milliseconds kWatchTimeout{300'000};
constexpr uint32_t kWatchedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

std::string watchedFolder() {
    const std::string_view application(paths::applicationFolder);
    const size_t slash = application.rfind('/');
    return slash == 0 ? std::string("/") : std::string(application.substr(0, slash));
}

void drain(int fd) {
    alignas(inotify_event) char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

int runDaemon(CleanupContext& context) {
    PresenceCheck presence(context);
    RemovalSteps removal(context);

    if (presence.shouldCleanupAfterDebounce()) return removal.removeOwnedComponents() ? 0 : 1;

    UniqueFd notify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!notify.valid()) return 1;
    // The folder itself must be reachable without a link; the watch then follows it by inode.
    UniqueFd folder = context.root.openFolder(watchedFolder(), O_PATH);
    if (!folder.valid()) return 1;
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", folder.get());
    if (::inotify_add_watch(notify.get(), procPath, kWatchedChanges | IN_ONLYDIR) < 0) return 1;
    context.note("watching");

    const auto timeout = context.timing.scaled(kWatchTimeout);
    for (;;) {
        if (context.shouldExit) return 0;
        pollfd item{notify.get(), POLLIN, 0};
        const timespec span{static_cast<time_t>(timeout.count() / 1000), static_cast<long>(timeout.count() % 1000) * 1'000'000};
        const int ready = ::ppoll(&item, 1, &span, &waitSignalMask());
        if (ready < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (ready > 0) drain(notify.get());
        if (!presence.shouldCleanupAfterDebounce()) continue;
        return removal.removeOwnedComponents() ? 0 : 1;
    }
}

} // namespace ombrelo::cleanup
