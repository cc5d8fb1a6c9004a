#pragma once

#include "cleanup/CleanupContext.h"

#include <functional>
#include <string>

namespace ombrelo::cleanup {

// What /proc/<pid> tells of a process's names. A name that could not be read (for a reason other
// than the process being gone or having none) is unknown, and a search that meets one cannot say
// "none running".
struct ProcessNames {
    enum class State { known, none, unknown };
    State executableState = State::none;
    std::string executable; // base name of /proc/<pid>/exe, " (deleted)" taken off
    State argumentState = State::none;
    std::string argument; // base name of argv[0]
    bool gone = false;    // the process ended while it was read
};

std::string baseName(std::string_view path);
// Reads the names of process `pid` under `proc` (normally "/proc").
ProcessNames readProcessNames(const std::string& proc, pid_t pid);

// Finds processes by scanning /proc and signals them through a pidfd, after checking that the
// process behind the pidfd still carries the name (so a reused pid is never signalled).
class ProcProcessControl final : public ProcessControl {
public:
    // `accepts` limits the processes looked at (the tests' own); by default every process.
    explicit ProcProcessControl(std::string proc = "/proc", std::function<bool(pid_t)> accepts = {});

    std::optional<std::vector<pid_t>> find(const std::string& name) override;
    void signal(const std::vector<pid_t>& pids, const std::string& name, int signal, bool waitForExit,
                std::chrono::milliseconds limit) override;

private:
    bool carriesName(pid_t pid, const std::string& name) const;

    std::string m_proc;
    std::function<bool(pid_t)> m_accepts;
};

} // namespace ombrelo::cleanup
