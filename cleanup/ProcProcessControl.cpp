/*
 * Finds the application's processes through /proc and signals them without hitting a stranger. A
 * process belongs to a program if its executable has a remembered file stamp or lies at the
 * program's path; a match by path adds its stamp, so later tests recognise the same file under
 * other paths. Searching, signalling and the check for survivors all go through this one test.
 * Stamps are collected at construction and at each search, while the files may still be on disk.
 */
#include "cleanup/ProcProcessControl.h"

#include "cleanup/StateFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ombrelo::cleanup {

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

bool processGone(int error) { return error == ENOENT || error == ESRCH; }

// A pid from a /proc entry name, digits only.
std::optional<pid_t> pidFromName(const char* name) {
    if (*name == '\0') return std::nullopt;
    long long value = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        value = value * 10 + (*c - '0');
        // Checked after each digit, so the wider type cannot overflow however long the name is:
        // 2147483647 passes, 2147483648 does not.
        if (value > INT_MAX) return std::nullopt;
    }
    return static_cast<pid_t>(value);
}

} // namespace

FileStamp fileStampOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

// "/opt/OmbriAI/bin/x" gives "x"; text without a slash comes back whole, and text ending in a
// slash gives an empty name.
std::string baseName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

ProcessExecutable readProcessExecutable(const std::string& proc, pid_t pid) {
    ProcessExecutable executable;
    char target[PATH_MAX + 1] = {};
    const std::string link = proc + "/" + std::to_string(pid) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), target, PATH_MAX);
    if (length > 0) {
        std::string_view path(target, static_cast<size_t>(length));
        // The kernel appends this suffix to the link text of a deleted executable. It is cut off
        // so that the path still compares equal to the installed one, and the fact is kept in the
        // flag.
        if (path.size() > kDeletedSuffix.size() && path.substr(path.size() - kDeletedSuffix.size()) == kDeletedSuffix) {
            path.remove_suffix(kDeletedSuffix.size());
            executable.deleted = true;
        }
        executable.state = ProcessExecutable::State::known;
        executable.path = std::string(path);
        // Through the link: the file the process runs, even deleted or out of this root's sight.
        struct stat info {};
        // If this fails the process stays known by its path, merely without an identity.
        if (::stat(link.c_str(), &info) == 0) executable.identity = fileStampOf(info);
    } else if (length < 0 && processGone(errno)) {
        executable.state = ProcessExecutable::State::none; // a kernel thread, a zombie, or gone
    } else {
        // Reached, for instance, when permission is refused. It is kept apart from "none" because
        // the process might be the program.
        executable.state = ProcessExecutable::State::unknown;
    }
    return executable;
}

// Takes the path apart from its end: "/opt/OmbriAI/bin/x" must end in the name, then in the
// program folder, and what is left is the candidate folder. The cheap text tests come first, so
// the state file is read only for a folder elsewhere.
bool isApplicationProgram(const Root& root, std::string_view applicationFolder, const ProcessExecutable& executable,
                          std::string_view name) {
    if (executable.state != ProcessExecutable::State::known) return false;
    const auto path = root.pathUnderRoot(executable.path);
    if (!path || baseName(*path) != name) return false;
    const std::string programs = parentFolder(*path);
    if (baseName(programs) != paths::names::programFolderName) return false;
    const std::string folder = parentFolder(programs);
    if (folder == applicationFolder) return true;
    // Elsewhere only the very folder counts, moved: a user can make a file of any name and
    // delete it, but not a folder with the recorded identity.
    if (executable.deleted) return false;
    const AppIdentity identity = StateFiles::readIdentity(root);
    struct stat info {};
    return identity.isValid && root.lstat(folder, &info) == 0 && S_ISDIR(info.st_mode) &&
           static_cast<std::uint64_t>(info.st_dev) == identity.device && static_cast<std::uint64_t>(info.st_ino) == identity.inode;
}

ProcProcessControl::ProcProcessControl(const Root& root, const std::string& applicationFolder, std::vector<std::string> programs,
                                       std::string proc, std::function<bool(pid_t)> accepts)
    : m_root(root), m_applicationFolder(applicationFolder), m_proc(std::move(proc)), m_accepts(std::move(accepts)) {
    // Done at construction, because after the files are deleted their stamps can no longer be read
    // from the application folder.
    for (const auto& name : programs) rememberProgramFile(name);
}

// Adds to the set and never clears it, so processes still running a replaced file stay
// recognisable after an update. A missing file or a link changes nothing.
void ProcProcessControl::rememberProgramFile(const std::string& name) {
    struct stat info {};
    const std::string path = m_applicationFolder + "/" + paths::names::programFolderName + "/" + name;
    if (m_root.lstat(path, &info) == 0 && S_ISREG(info.st_mode))
        m_identities[name].insert(fileStampOf(info));
}

bool ProcProcessControl::isProgram(const ProcessExecutable& executable, const std::string& name) {
    if (executable.state != ProcessExecutable::State::known) return false;
    // The stamp is tried first because it also holds for a path that says nothing, such as a link
    // elsewhere.
    if (executable.identity) {
        const auto known = m_identities.find(name);
        if (known != m_identities.end() && known->second.count(*executable.identity) != 0) return true;
    }
    if (!isApplicationProgram(m_root, m_applicationFolder, executable, name)) return false;
    // Found by its path: every other process that runs this very file is the program too.
    if (executable.identity) m_identities[name].insert(*executable.identity);
    return true;
}

// Gives no value, instead of a partial list, when /proc could not be read fully or an executable
// stayed unknown; an empty list therefore means that none was seen running.
std::optional<std::vector<pid_t>> ProcProcessControl::find(const std::string& name) {
    rememberProgramFile(name);
    DIR* directory = ::opendir(m_proc.c_str());
    if (directory == nullptr) return std::nullopt;
    std::vector<std::pair<pid_t, ProcessExecutable>> processes;
    bool undecided = false;
    const pid_t self = ::getpid();
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            if (errno != 0) undecided = true;
            break;
        }
        const auto pid = pidFromName(entry->d_name);
        // Skips entries that are not processes, and the daemon itself, which must not end up among
        // those to be signalled.
        if (!pid || *pid == self) continue;
        if (m_accepts && !m_accepts(*pid)) continue;
        ProcessExecutable executable = readProcessExecutable(m_proc, *pid);
        if (executable.state == ProcessExecutable::State::unknown) undecided = true;
        else if (executable.state == ProcessExecutable::State::known) processes.emplace_back(*pid, std::move(executable));
    }
    ::closedir(directory);
    if (undecided) return std::nullopt;
    // Those found by path first, so that their file's identity finds the others whatever the order.
    std::vector<pid_t> found;
    std::vector<bool> taken(processes.size(), false);
    // Suppose pid 100 runs the file through another path and pid 200 by the installed one. This
    // pass takes 200 and learns its stamp; the next pass then recognises 100, which a single pass
    // would have missed.
    for (size_t i = 0; i < processes.size(); ++i)
        if (isApplicationProgram(m_root, m_applicationFolder, processes[i].second, name)) taken[i] = isProgram(processes[i].second, name);
    for (size_t i = 0; i < processes.size(); ++i)
        if (taken[i] || isProgram(processes[i].second, name)) found.push_back(processes[i].first);
    return found;
}

bool ProcProcessControl::runs(pid_t pid, const std::string& name) { return isProgram(readProcessExecutable(m_proc, pid), name); }

// Narrows an earlier list to the processes still alive and still running the program; a pid that
// now belongs to something else drops out.
std::vector<pid_t> ProcProcessControl::running(const std::vector<pid_t>& pids, const std::string& name) {
    std::vector<pid_t> left;
    for (const pid_t pid : pids) {
        UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        if (!pidfd.valid()) continue; // ended (and reaped)
        pollfd item{pidfd.get(), POLLIN, 0};
        // A pidfd becomes readable when its process ends. The zero time-out makes this a mere test
        // that does not wait.
        if (::poll(&item, 1, 0) == 1) continue; // ended, not yet reaped
        if (runs(pid, name)) left.push_back(pid);
    }
    return left;
}

// The pidfd is opened before the executable is checked, and the signal goes through the pidfd. In
// the opposite order the pid could pass to another process between check and signal.
void ProcProcessControl::signal(const std::vector<pid_t>& pids, const std::string& name, int signal, bool waitForExit,
                                std::chrono::milliseconds limit) {
    std::vector<UniqueFd> signalled;
    for (const pid_t pid : pids) {
        UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        if (!pidfd.valid()) continue; // ended already
        // The pidfd now pins the process; check that the pid was not reused before it was taken.
        if (!runs(pid, name)) continue;
        // Only processes that really got the signal are kept for the wait below.
        if (::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0) == 0) signalled.push_back(std::move(pidfd));
    }
    if (!waitForExit) return;
    // One deadline serves the whole list: with a limit of 5000 ms, if the first process takes 3000
    // ms the others share the remaining 2000 ms. Returning does not prove that all have ended; the
    // caller can ask for those still running.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (auto& pidfd : signalled) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            pollfd item{pidfd.get(), POLLIN, 0};
            const int ready = ::poll(&item, 1, static_cast<int>(left.count()));
            // The time left is worked out again after an interruption, so repeated signals cannot
            // stretch the limit.
            if (ready < 0 && errno == EINTR) continue;
            break; // readable: the process has ended
        }
    }
}

} // namespace ombrelo::cleanup
