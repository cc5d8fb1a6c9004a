#include "cleanup/StateFiles.h"

#include "cleanup/CleanupPaths.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrelo::cleanup::StateFiles {

namespace {

// The first line of a state file (at most kMaxLine bytes), cut at CR or LF.
std::optional<std::string> readFirstLine(const Root& root, const char* path) {
    UniqueFd fd = root.openFile(path, O_RDONLY);
    if (!fd.valid()) return std::nullopt;
    char buffer[kMaxLine + 1] = {};
    size_t used = 0;
    while (used < kMaxLine) {
        const ssize_t got = ::read(fd.get(), buffer + used, kMaxLine - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        used += static_cast<size_t>(got);
        if (std::memchr(buffer, '\n', used) != nullptr) break;
    }
    if (used == 0) return std::nullopt;
    buffer[std::strcspn(buffer, "\r\n")] = '\0';
    return std::string(buffer);
}

// The state folder, made when missing and brought to 0700; nothing when it is not a folder of
// this user (a link, a file, someone else's).
UniqueFd openStateFolder(const Root& root) {
    if (root.makeFolder(paths::systemStateFolder, 0755) != 0) return UniqueFd();
    if (root.makeFolder(paths::cleanupStateFolder, 0700) != 0) return UniqueFd();
    UniqueFd folder = root.openFolder(paths::cleanupStateFolder, O_RDONLY);
    if (!folder.valid()) return folder;
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return UniqueFd();
    if ((info.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) return UniqueFd();
    return folder;
}

// Replaces the file with one line: a temporary file beside it, synced, then renamed over it.
bool writeLine(const Root& root, const char* path, const std::string& line) {
    UniqueFd folder = openStateFolder(root);
    if (!folder.valid()) return false;
    const char* name = std::strrchr(path, '/') + 1;
    const std::string temporary = std::string(".") + name + ".tmp";
    UniqueFd fd(::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return false;
    bool ok = ::fchmod(fd.get(), 0600) == 0;
    size_t written = 0;
    while (ok && written < line.size()) {
        const ssize_t n = ::write(fd.get(), line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else written += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd.get()) == 0;
    fd.reset();
    if (ok) ok = ::renameat(folder.get(), temporary.c_str(), folder.get(), name) == 0;
    if (!ok) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return false;
    }
    ::fsync(folder.get());
    return true;
}

} // namespace

AppIdentity readIdentity(const Root& root) {
    const auto line = readFirstLine(root, paths::identityFile);
    AppIdentity identity;
    if (!line) return identity;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line->c_str(), "%llu %llu", &device, &inode) != 2) return identity;
    identity.device = device;
    identity.inode = inode;
    identity.isValid = true;
    return identity;
}

bool writeIdentity(const Root& root, std::uint64_t device, std::uint64_t inode) {
    char line[64];
    std::snprintf(line, sizeof line, "%llu %llu\n", static_cast<unsigned long long>(device),
                  static_cast<unsigned long long>(inode));
    return writeLine(root, paths::identityFile, line);
}

std::optional<std::string> readAppPath(const Root& root) { return readFirstLine(root, paths::pathFile); }

void writeAppPathState(const Root& root, std::string_view path) {
    if (path.empty() || path.front() != '/' || path.size() > kMaxLine) return;
    if (path.find_first_of("\r\n") != std::string_view::npos) return;
    if (const auto recorded = readAppPath(root); recorded && *recorded == path) return;
    writeLine(root, paths::pathFile, std::string(path) + "\n");
}

} // namespace ombrelo::cleanup::StateFiles
