#pragma once

#include "cleanup/CleanupContext.h"

#include <functional>
#include <string>

namespace ombrelo::cleanup {

// What /proc/<pid>/exe tells of a process. An executable that could not be read (for a reason
// other than the process being gone or having none) is unknown, and a search that meets one
// cannot say "none running".
struct ProcessExecutable {
    enum class State { known, none, unknown };
    State state = State::none;
    std::string path;     // as the system reports it, " (deleted)" taken off
    bool deleted = false; // the file was removed after the process started it
};

std::string baseName(std::string_view path);
// Reads the executable of process `pid` under `proc` (normally "/proc").
ProcessExecutable readProcessExecutable(const std::string& proc, pid_t pid);

// Whether `executable` is the application's program file `name`: "<folder>/bin/<name>" where
// <folder> is the application folder, or a folder elsewhere with the recorded identity (moved).
// A deleted file counts only at the application folder's own path, where no user can put one.
bool isApplicationProgram(const Root& root, std::string_view applicationFolder, const ProcessExecutable& executable,
                          std::string_view name);

// Finds the application's processes by scanning /proc and signals them through a pidfd, after
// checking that the process behind the pidfd still runs that file (a reused pid is never signalled).
class ProcProcessControl final : public ProcessControl {
public:
    // `applicationFolder` is read at each search (it lives as long as this object). `accepts`
    // limits the processes looked at (the tests' own); by default every process.
    ProcProcessControl(const Root& root, const std::string& applicationFolder, std::string proc = "/proc",
                       std::function<bool(pid_t)> accepts = {});

    std::optional<std::vector<pid_t>> find(const std::string& name) override;
    void signal(const std::vector<pid_t>& pids, const std::string& name, int signal, bool waitForExit,
                std::chrono::milliseconds limit) override;

private:
    bool runs(pid_t pid, const std::string& name) const;

    const Root& m_root;
    const std::string& m_applicationFolder;
    std::string m_proc;
    std::function<bool(pid_t)> m_accepts;
};

} // namespace ombrelo::cleanup
