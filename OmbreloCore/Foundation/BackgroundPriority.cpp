#include "OmbreloCore/Foundation/BackgroundPriority.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ombrelo {

namespace {

// The kernel's I/O priority values, part of its stable interface. <linux/ioprio.h> is left out:
// Debian 12's kernel headers from 6.1.195 on declare a function there whose parameter is named
// `class`, which no C++ compiler reads.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioBestEffortLowest = 7;

} // namespace

void lowerCurrentThreadPriority() {
    // Ten steps below where the thread stands (a program started with nice keeps its distance), at
    // most the lowest. Best effort: a thread that stays where it was still does its work.
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    ::setpriority(PRIO_PROCESS, thread, std::min(errno == 0 ? current + 10 : 10, 19));
    ::syscall(SYS_ioprio_set, kIoprioWhoProcess, ::gettid(), (kIoprioClassBestEffort << kIoprioClassShift) | kIoprioBestEffortLowest);
}

} // namespace ombrelo
