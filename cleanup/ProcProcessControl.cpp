#include "cleanup/ProcProcessControl.h"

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
        if (value > INT_MAX) return std::nullopt;
    }
    return static_cast<pid_t>(value);
}

} // namespace

std::string baseName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

ProcessNames readProcessNames(const std::string& proc, pid_t pid) {
    ProcessNames names;
    const std::string folder = proc + "/" + std::to_string(pid);

    char target[PATH_MAX + 1] = {};
    const ssize_t length = ::readlink((folder + "/exe").c_str(), target, PATH_MAX);
    if (length > 0) {
        std::string_view path(target, static_cast<size_t>(length));
        // The program file was removed (the application folder is gone): the name stays.
        if (path.size() > kDeletedSuffix.size() && path.substr(path.size() - kDeletedSuffix.size()) == kDeletedSuffix)
            path.remove_suffix(kDeletedSuffix.size());
        names.executableState = ProcessNames::State::known;
        names.executable = baseName(path);
    } else if (length < 0 && processGone(errno)) {
        names.executableState = ProcessNames::State::none; // a kernel thread, a zombie, or gone
    } else {
        names.executableState = ProcessNames::State::unknown;
    }

    const int fd = ::open((folder + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (processGone(errno)) names.gone = true;
        else names.argumentState = ProcessNames::State::unknown;
        return names;
    }
    char buffer[PATH_MAX + 1] = {};
    size_t used = 0;
    bool failed = false;
    while (used < PATH_MAX) {
        const ssize_t got = ::read(fd, buffer + used, PATH_MAX - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failed = !processGone(errno);
            names.gone = !failed;
            break;
        }
        if (got == 0 || std::memchr(buffer + used, '\0', static_cast<size_t>(got)) != nullptr) {
            used += static_cast<size_t>(got);
            break;
        }
        used += static_cast<size_t>(got);
    }
    ::close(fd);
    if (failed) {
        names.argumentState = ProcessNames::State::unknown;
    } else if (used > 0 && buffer[0] != '\0') {
        names.argumentState = ProcessNames::State::known;
        names.argument = baseName(std::string_view(buffer, ::strnlen(buffer, used)));
    }
    return names;
}

ProcProcessControl::ProcProcessControl(std::string proc, std::function<bool(pid_t)> accepts)
    : m_proc(std::move(proc)), m_accepts(std::move(accepts)) {}

std::optional<std::vector<pid_t>> ProcProcessControl::find(const std::string& name) {
    DIR* directory = ::opendir(m_proc.c_str());
    if (directory == nullptr) return std::nullopt;
    std::vector<pid_t> found;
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
        if (!pid || *pid == self) continue;
        if (m_accepts && !m_accepts(*pid)) continue;
        const ProcessNames names = readProcessNames(m_proc, *pid);
        if (names.gone) continue;
        const bool matches = (names.executableState == ProcessNames::State::known && names.executable == name) ||
                             (names.argumentState == ProcessNames::State::known && names.argument == name);
        if (matches) found.push_back(*pid);
        else if (names.executableState == ProcessNames::State::unknown || names.argumentState == ProcessNames::State::unknown)
            undecided = true;
    }
    ::closedir(directory);
    if (undecided) return std::nullopt;
    return found;
}

bool ProcProcessControl::carriesName(pid_t pid, const std::string& name) const {
    const ProcessNames names = readProcessNames(m_proc, pid);
    return !names.gone && ((names.executableState == ProcessNames::State::known && names.executable == name) ||
                           (names.argumentState == ProcessNames::State::known && names.argument == name));
}

void ProcProcessControl::signal(const std::vector<pid_t>& pids, const std::string& name, int signal, bool waitForExit,
                                std::chrono::milliseconds limit) {
    std::vector<UniqueFd> signalled;
    for (const pid_t pid : pids) {
        UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        if (!pidfd.valid()) continue; // ended already
        // The pidfd now pins the process; check that the pid was not reused before it was taken.
        if (!carriesName(pid, name)) continue;
        if (::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0) == 0) signalled.push_back(std::move(pidfd));
    }
    if (!waitForExit) return;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (auto& pidfd : signalled) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            pollfd item{pidfd.get(), POLLIN, 0};
            const int ready = ::poll(&item, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            break; // readable: the process has ended
        }
    }
}

} // namespace ombrelo::cleanup
