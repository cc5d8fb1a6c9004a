#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace ombrelo::cleanup {

// A file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd >= 0; }
    int release() noexcept;
    void reset(int fd = -1) noexcept;

private:
    int m_fd = -1;
};

// The folder every absolute path of the daemon is taken under: "/" when installed, a temporary
// folder in tests. Paths are walked one component at a time from the root, and no symbolic link
// is followed anywhere on the way: a link in the middle of a path makes the call fail as if the
// entry were missing (ELOOP or ENOTDIR). Failures return -1 (or nothing) with errno set.
class Root {
public:
    // `path` must be an existing folder; "/" for the real system.
    static std::optional<Root> open(const std::string& path);

    // The path as the system sees it (for tools and messages).
    std::string systemPath(std::string_view path) const;
    // The path below the root, for a path the system reported; nothing when it lies outside.
    std::optional<std::string> pathUnderRoot(std::string_view systemPath) const;
    const std::string& prefix() const noexcept { return m_prefix; }

    // Opens a folder: `flags` is O_PATH or O_RDONLY, O_DIRECTORY and O_NOFOLLOW are added.
    UniqueFd openFolder(std::string_view path, int flags) const;
    // Opens the folder holding `path`'s last component (O_PATH), and gives that component.
    UniqueFd openParent(std::string_view path, std::string* name) const;
    // Opens a file (O_NOFOLLOW and O_CLOEXEC are added).
    UniqueFd openFile(std::string_view path, int flags, mode_t mode = 0) const;

    int lstat(std::string_view path, struct stat* info) const;
    int unlink(std::string_view path) const;
    int removeFolder(std::string_view path) const;
    // Creates the folder when it is missing; an existing one is left as it is.
    int makeFolder(std::string_view path, mode_t mode) const;

    // `path` with every symbolic link on the way resolved inside the root (an absolute target
    // starts again at the root), as a path below the root. A part that does not exist ends the
    // walk: the rest is kept as written. Nothing (errno set) for too many links or a path that
    // cannot be read.
    std::optional<std::string> resolvedPath(std::string_view path) const;

private:
    Root(std::string prefix, UniqueFd fd) : m_prefix(std::move(prefix)), m_fd(std::make_shared<UniqueFd>(std::move(fd))) {}
    std::string m_prefix; // "" for "/", else the root's real path without a trailing slash
    std::shared_ptr<UniqueFd> m_fd;
};

} // namespace ombrelo::cleanup
