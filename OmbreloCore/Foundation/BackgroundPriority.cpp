#include "OmbreloCore/Foundation/BackgroundPriority.h"

#include <linux/ioprio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ombrelo {

void lowerCurrentThreadPriority() {
    // Best effort: a thread that stays where it was still does its work.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    ::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, ::gettid(), IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, IOPRIO_BE_NR - 1));
}

} // namespace ombrelo
