#pragma once

#include "cleanup/CleanupContext.h"

#include <compare>
#include <cstdint>
#include <sys/stat.h>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace ombrelo::cleanup {

// A file's identity: device and inode, with its size and modification time, so that an inode
// number the file system gives to a new file after the program's was freed is not taken for it.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    friend auto operator<=>(const FileStamp&, const FileStamp&) = default;
};
FileStamp fileStampOf(const struct stat& info);

// What /proc/<pid>/exe tells of a process. An executable that could not be read (for a reason
// other than the process being gone or having none) is unknown, and a search that meets one
// cannot say "none running".
struct ProcessExecutable {
    enum class State { known, none, unknown };
    State state = State::none;
    std::string path;     // as the system reports it, " (deleted)" taken off
    bool deleted = false; // the file was removed after the process started it
    // The file itself, read through the link: the same for every process that runs that file,
    // whatever its path reads and whether or not it is deleted.
    std::optional<FileStamp> identity;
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
// A program file is known by its path in the application folder and by its identity: the file's
// device and inode, remembered from the file while it is installed and from every process found
// by its path. So a process that runs the very file by another path (a file opened before it was
// deleted and started again through the descriptor, a link elsewhere) is found too.
class ProcProcessControl final : public ProcessControl {
public:
    // `applicationFolder` is read at each search (it lives as long as this object). `programs`
    // are the program files whose identities are remembered now, while they are installed.
    // `accepts` limits the processes looked at (the tests' own); by default every process.
    ProcProcessControl(const Root& root, const std::string& applicationFolder, std::vector<std::string> programs = {},
                       std::string proc = "/proc", std::function<bool(pid_t)> accepts = {});

    std::optional<std::vector<pid_t>> find(const std::string& name) override;
    void signal(const std::vector<pid_t>& pids, const std::string& name, int signal, bool waitForExit,
                std::chrono::milliseconds limit) override;
    std::vector<pid_t> running(const std::vector<pid_t>& pids, const std::string& name) override;

private:
    void rememberProgramFile(const std::string& name);
    bool isProgram(const ProcessExecutable& executable, const std::string& name);
    bool runs(pid_t pid, const std::string& name);

    const Root& m_root;
    const std::string& m_applicationFolder;
    std::string m_proc;
    std::function<bool(pid_t)> m_accepts;
    std::map<std::string, std::set<FileStamp>> m_identities; // by program name
};

} // namespace ombrelo::cleanup
