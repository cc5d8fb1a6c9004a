#include "cleanup/CleanupContext.h"

#include "cleanup/CleanupPaths.h"

#include <cerrno>
#include <poll.h>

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
    return account.uid >= paths::firstUserId && account.uid != paths::nobodyUserId &&
           account.home.rfind(paths::userHomeParent, 0) == 0;
}

} // namespace ombrelo::cleanup
