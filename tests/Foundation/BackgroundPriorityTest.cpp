#include "OmbreloCore/Foundation/BackgroundPriority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

using namespace ombrelo;

// The lowered thread stands ten nice steps below where it stood and in the lowest best-effort disk
// class, as the kernel reports them back; the thread that started it keeps its own.
TEST(BackgroundPriority, LowersOnlyTheCallingThreadForProcessorAndDisk) {
    const auto niceOf = [] {
        errno = 0;
        return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    };
    const auto diskPriorityOf = [] { return static_cast<int>(::syscall(SYS_ioprio_get, 1 /* a thread */, ::gettid())); };
    const int callerNice = niceOf();
    const int callerDisk = diskPriorityOf();
    int before = 0;
    int after = 0;
    int disk = 0;
    std::thread([&] {
        before = niceOf();
        lowerCurrentThreadPriority();
        after = niceOf();
        disk = diskPriorityOf();
    }).join();
    EXPECT_EQ(after, std::min(before + 10, 19));
    constexpr int bestEffortLowest = (2 << 13) | 7;
    EXPECT_EQ(disk, bestEffortLowest);
    EXPECT_EQ(niceOf(), callerNice);
    EXPECT_EQ(diskPriorityOf(), callerDisk);
}
