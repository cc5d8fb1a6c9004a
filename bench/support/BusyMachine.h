#pragma once

// A machine kept busy for a benchmark's "busy" case: stress-ng with one CPU worker per core the
// benchmark may use (all of them, or those OMBRELO_BENCH_CPUS or taskset gave it, which stress-ng
// inherits), for at most `limitSeconds` (stress-ng's own time-out, so a benchmark that dies leaves
// nothing spinning), ended when the object goes. Without stress-ng (scripts/setup installs it) it says so and does
// nothing, so the figure beside it is plainly a quiet one.
#include "bench/support/BenchMachine.h"

#include <algorithm>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ombrelo::bench {

class BusyMachine {
public:
    explicit BusyMachine(bool busy, int limitSeconds = 120) {
        if (!busy) return;
        const std::string cpus = std::to_string(std::max(1, allowedCoreCount()));
        const std::string timeout = std::to_string(limitSeconds) + "s";
        const char* argv[] = {"stress-ng", "--cpu", cpus.c_str(), "--timeout", timeout.c_str(), "--quiet", nullptr};
        if (posix_spawnp(&m_pid, "stress-ng", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
            m_pid = -1;
            m_failure = "stress-ng is not installed (scripts/setup installs it)";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // its workers are up
    }
    ~BusyMachine() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM); // stress-ng ends its workers
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

    bool ok() const { return m_failure.empty(); }
    const std::string& failure() const { return m_failure; }

private:
    pid_t m_pid = -1;
    std::string m_failure;
};

} // namespace ombrelo::bench
