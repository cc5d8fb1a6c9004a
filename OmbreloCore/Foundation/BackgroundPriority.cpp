#include "OmbreloCore/Foundation/BackgroundPriority.h"

#include <algorithm>
#include <cerrno>
#include <linux/ioprio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ombrelo {

void lowerCurrentThreadPriority() {
    // Ten steps below where the thread stands (a program started with nice keeps its distance), at
    // most the lowest. Best effort: a thread that stays where it was still does its work.
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    ::setpriority(PRIO_PROCESS, thread, std::min(errno == 0 ? current + 10 : 10, 19));
    ::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, ::gettid(), IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, IOPRIO_BE_NR - 1));
}

} // namespace ombrelo
