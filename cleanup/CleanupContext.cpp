/*
 * Confines termination signals to the daemon's waits, runs those waits, and answers small
 * questions about accounts, tool results and folders. blockTerminationSignals saves the mask that
 * Timing::sleep later gives to ppoll through waitSignalMask. If it was not called first, the mask
 * in force at the first wait is used.
 */
#include "cleanup/CleanupContext.h"

#include "cleanup/CleanupPaths.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <syslog.h>

namespace ombrelo::cleanup {

namespace {
sigset_t gWaitMask;
bool gWaitMaskSet = false;
} // namespace

void blockTerminationSignals() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    // The mask from before the block is saved, then cleared of both signals, so they get through
    // during a wait even if the process started with them blocked.
    sigprocmask(SIG_BLOCK, &block, &gWaitMask);
    sigdelset(&gWaitMask, SIGTERM);
    sigdelset(&gWaitMask, SIGINT);
    gWaitMaskSet = true;
}

const sigset_t& waitSignalMask() {
    if (!gWaitMaskSet) {
        sigprocmask(SIG_SETMASK, nullptr, &gWaitMask);
        gWaitMaskSet = true;
    }
    return gWaitMask;
}

std::chrono::milliseconds Timing::scaled(std::chrono::milliseconds duration) const {
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(duration.count()) * m_scale));
}

void Timing::sleep(std::chrono::milliseconds duration, bool interruptible) {
    using Clock = std::chrono::steady_clock;
    // A fixed deadline lets a sleep that is not interruptible go on after a signal with only the
    // time left.
    const auto deadline = Clock::now() + scaled(duration);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (left.count() <= 0) return;
        timespec span{static_cast<time_t>(left.count() / 1'000'000'000), static_cast<long>(left.count() % 1'000'000'000)};
        const int result = ::ppoll(nullptr, 0, &span, &waitSignalMask());
        if (result < 0 && errno == EINTR && interruptible) return;
    }
}

bool isDesktopUser(const UserAccount& account) {
    // The last test accepts only a home that begins with the parent path.
    return account.uid >= paths::firstUserId && account.uid != paths::nobodyUserId &&
           account.home.rfind(paths::userHomeParent, 0) == 0;
}

std::string describeToolStatus(int status) {
    if (status < 0) return std::string("could not run: ") + std::strerror(-status);
    if (status >= 256) return "was ended by signal " + std::to_string(status - 256) + " (" + ::strsignal(status - 256) + ")";
    return "exited with status " + std::to_string(status);
}

std::string parentFolder(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string resolveApplicationFolder(const Root& root, Logger& log, std::string_view folder) {
    const size_t slash = folder.rfind('/');
    const std::string_view name = folder.substr(slash + 1);
    const auto parent = root.resolvedPath(parentFolder(folder));
    if (!parent) {
        log.log(LOG_WARNING, "cannot resolve the folders above " + std::string(folder) + ": " + std::strerror(errno));
        return std::string(folder);
    }
    // A parent of "/" becomes empty to avoid a double slash. With "/opt" resolved to "/var/opt",
    // "/opt/app" gives "/var/opt/app".
    return (*parent == "/" ? std::string() : *parent) + "/" + std::string(name);
}

} // namespace ombrelo::cleanup
