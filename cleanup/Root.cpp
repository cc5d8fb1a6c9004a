/*
 * Walks absolute paths one component at a time with openat, starting from a single root
 * descriptor, so a symbolic link in a folder position stops the walk instead of redirecting it.
 * openFolder does the walking, openParent uses it for all but the last component, and the file
 * calls then act on that last name relative to the parent descriptor. Under an open root,
 * resolvedPath alone follows links, by reading their text and queueing its parts. UniqueFd closes
 * each descriptor along the way.
 */
#include "cleanup/Root.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <deque>
#include <unistd.h>
#include <vector>

namespace ombrelo::cleanup {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

UniqueFd::~UniqueFd() { reset(); }

int UniqueFd::release() noexcept {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void UniqueFd::reset(int fd) noexcept {
    if (m_fd >= 0) {
        // Descriptors go out of scope while a failure is being returned, as the parent does in
        // lstat, so a failing close must not replace the errno the caller will read.
        const int saved = errno;
        ::close(m_fd);
        errno = saved;
    }
    m_fd = fd;
}

namespace {

// The components of an absolute path; nothing for a relative one, or one with "." or "..".
std::optional<std::vector<std::string>> components(std::string_view path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        // The kernel would resolve ".." itself and could climb above the root.
        if (part == "." || part == "..") return std::nullopt;
        // Doubled and trailing slashes give empty parts: "/a//b/" becomes "a", "b", and "/"
        // becomes an empty list, which openFolder takes as the root.
        if (!part.empty()) parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

// Every part of a path, "." and ".." included; empty parts dropped.
std::deque<std::string> rawParts(std::string_view path) {
    // ".." stays in the list because resolvedPath can apply it only once the links before it are
    // resolved.
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Without a limit, two links that point at each other would keep resolvedPath going for ever.
constexpr int kMaxLinks = 40;

} // namespace

std::optional<Root> Root::open(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    UniqueFd fd(::open(resolved, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::string prefix = resolved;
    // The paths added to the prefix start with a slash themselves, so "/" has to become empty to
    // avoid "//etc".
    if (prefix == "/") prefix.clear();
    return Root(std::move(prefix), std::move(fd));
}

std::string Root::systemPath(std::string_view path) const { return m_prefix + std::string(path); }

std::optional<std::string> Root::pathUnderRoot(std::string_view systemPath) const {
    if (m_prefix.empty()) return std::string(systemPath);
    // The slash check keeps out siblings that share the prefix: under "/tmp/r", "/tmp/r/etc" gives
    // "/etc", while "/tmp/root/etc" gives nothing.
    if (systemPath.size() <= m_prefix.size() || systemPath.compare(0, m_prefix.size(), m_prefix) != 0 ||
        systemPath[m_prefix.size()] != '/')
        return std::nullopt;
    return std::string(systemPath.substr(m_prefix.size()));
}

UniqueFd Root::openFolder(std::string_view path, int flags) const {
    const auto parts = components(path);
    if (!parts) {
        errno = EINVAL;
        return UniqueFd();
    }
    // A duplicate, so the walk can close its current folder at each step while the shared root
    // descriptor stays open.
    UniqueFd current(::fcntl(m_fd->get(), F_DUPFD_CLOEXEC, 0));
    if (!current.valid()) return current;
    for (size_t i = 0; i < parts->size(); ++i) {
        const bool last = i + 1 == parts->size();
        // The caller's flags count only for the last folder; O_PATH needs no read permission on
        // those before it.
        const int openFlags = (last ? flags : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        UniqueFd next(::openat(current.get(), (*parts)[i].c_str(), openFlags));
        if (!next.valid()) return next;
        current = std::move(next);
    }
    // The duplicate is an O_PATH descriptor, which cannot be read from, so the root is opened anew
    // through ".".
    if (parts->empty() && (flags & O_PATH) == 0) {
        // The root itself, opened for reading.
        return UniqueFd(::openat(m_fd->get(), ".", flags | O_DIRECTORY | O_CLOEXEC));
    }
    return current;
}

UniqueFd Root::openParent(std::string_view path, std::string* name) const {
    const size_t slash = path.rfind('/');
    // A path that ends in a slash has no last name, so "/" itself is refused here as well.
    if (path.empty() || path.front() != '/' || slash == std::string_view::npos || slash + 1 >= path.size()) {
        errno = EINVAL;
        return UniqueFd();
    }
    // openFolder checks only the part before the last slash, so the last name needs its own check.
    const std::string_view last = path.substr(slash + 1);
    if (last == "." || last == "..") {
        errno = EINVAL;
        return UniqueFd();
    }
    *name = std::string(last);
    return openFolder(slash == 0 ? std::string_view("/") : path.substr(0, slash), O_PATH);
}

UniqueFd Root::openFile(std::string_view path, int flags, mode_t mode) const {
    std::string name;
    UniqueFd parent = openParent(path, &name);
    if (!parent.valid()) return parent;
    return UniqueFd(::openat(parent.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

int Root::lstat(std::string_view path, struct stat* info) const {
    std::string name;
    UniqueFd parent = openParent(path, &name);
    if (!parent.valid()) return -1;
    // A link is described itself, so one whose target is missing still counts as there for
    // RemovalSteps::present.
    return ::fstatat(parent.get(), name.c_str(), info, AT_SYMLINK_NOFOLLOW);
}

int Root::unlink(std::string_view path) const {
    std::string name;
    UniqueFd parent = openParent(path, &name);
    if (!parent.valid()) return -1;
    return ::unlinkat(parent.get(), name.c_str(), 0);
}

int Root::removeFolder(std::string_view path) const {
    std::string name;
    UniqueFd parent = openParent(path, &name);
    if (!parent.valid()) return -1;
    // Only an empty folder goes; one that still holds something stays and the call fails.
    return ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
}

std::optional<std::string> Root::resolvedPath(std::string_view path) const {
    if (path.empty() || path.front() != '/') {
        errno = EINVAL;
        return std::nullopt;
    }
    // `pending` holds the parts still to be looked at, `done` those found not to be links. With
    // "/a/l" linking to "../b", "/a/l/c" puts "a" in `done`, queues "..", "b", "c", drops "a"
    // again and ends as "/b/c".
    std::deque<std::string> pending = rawParts(path);
    std::vector<std::string> done;
    int links = 0;
    auto joined = [&] {
        std::string out;
        for (const auto& part : done) out += "/" + part;
        for (const auto& part : pending) out += "/" + part;
        return out.empty() ? std::string("/") : out;
    };
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            // `done` is already resolved, so this reaches the real parent; at the root, ".." stays
            // at the root.
            if (!done.empty()) done.pop_back();
            continue;
        }
        std::string current;
        for (const auto& d : done) current += "/" + d;
        // Opened again from the root for each part, since ".." or an absolute link may have
        // changed `done`.
        UniqueFd folder = openFolder(current.empty() ? "/" : current, O_PATH);
        if (!folder.valid()) return std::nullopt;
        struct stat info {};
        if (::fstatat(folder.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return std::nullopt;
            done.push_back(std::move(part));
            return joined(); // missing: nothing further to resolve
        }
        if (!S_ISLNK(info.st_mode)) {
            done.push_back(std::move(part));
            continue;
        }
        if (++links > kMaxLinks) {
            errno = ELOOP;
            return std::nullopt;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(folder.get(), part.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            // An empty result sets no errno, and callers expect one with every failure.
            if (length == 0) errno = ENOENT;
            return std::nullopt;
        }
        const std::string_view text(target, static_cast<size_t>(length));
        // For a relative target `done` is already the link's own folder, because the link was
        // never added to it.
        if (text.front() == '/') done.clear();
        std::deque<std::string> targetParts = rawParts(text);
        pending.insert(pending.begin(), targetParts.begin(), targetParts.end());
    }
    return joined();
}

int Root::makeFolder(std::string_view path, mode_t mode) const {
    std::string name;
    UniqueFd parent = openParent(path, &name);
    if (!parent.valid()) return -1;
    if (::mkdirat(parent.get(), name.c_str(), mode) == 0 || errno == EEXIST) return 0;
    return -1;
}

} // namespace ombrelo::cleanup
