/*
 * Decides whether a missing application folder was removed or only moved, replaced or held back by
 * the installer. While the folder is in place, its path and its device and inode are recorded and
 * a descriptor is kept on it. Once it is missing, a waiting period comes first, then the clues are
 * tried from cheapest to dearest: the descriptor's present path, the recorded path, and a search
 * of fixed places for the recorded identity. A search that could not look everywhere keeps the
 * application.
 */
#include "cleanup/PresenceCheck.h"

#include "cleanup/CleanupPaths.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace ombrelo::cleanup {

namespace {

constexpr int kDebouncePasses = 30;
constexpr std::chrono::milliseconds kDebouncePass{1000};
constexpr double kMarkerMaximumAge = 1800;
constexpr double kMarkerMaximumFutureSkew = 300;
constexpr size_t kMaxEntryPath = 4095;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Device and inode are compared together, because an inode number is unique only within one file
// system.
bool sameIdentity(const struct stat& info, const AppIdentity& identity) {
    return static_cast<std::uint64_t>(info.st_dev) == identity.device && static_cast<std::uint64_t>(info.st_ino) == identity.inode;
}

// Errors that mean "there is nothing to look at here" rather than "could not look".
bool meansAbsent(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EINVAL; }

} // namespace

// Parts match anywhere in the path, prefixes only at its start: "/home/a/.Trash-1000/x" is refused
// by a part, "/mnt/x" by a prefix. A relative path is refused at once.
bool isAcceptableApplicationPlace(std::string_view path) {
    if (!startsWith(path, "/")) return false;
    for (const char* part : paths::excludedPathParts)
        if (path.find(part) != std::string_view::npos) return false;
    for (const char* prefix : paths::excludedPathPrefixes)
        if (startsWith(path, prefix)) return false;
    return true;
}

bool PresenceCheck::isAcceptablePlace(std::string_view path) const {
    // The folder the application was installed in counts, wherever its links lead ("/var/opt").
    return parentFolder(path) == parentFolder(m_context.applicationFolder) || isAcceptableApplicationPlace(path);
}

bool PresenceCheck::applicationIsPresent() const {
    struct stat info {};
    return m_context.root.lstat(m_context.applicationFolder, &info) == 0 && S_ISDIR(info.st_mode);
}

// Does nothing while the folder is missing, so the last identity survives for the search. The path
// is written on every call, the identity only when none valid is stored or the folder is a
// different one, as after a reinstall.
void PresenceCheck::rememberCanonicalAppIdentity() {
    struct stat info {};
    if (m_context.root.lstat(m_context.applicationFolder, &info) != 0 || !S_ISDIR(info.st_mode)) return;
    const AppIdentity recorded = StateFiles::readIdentity(m_context.root);
    StateFiles::writeAppPathState(m_context.root, m_context.applicationFolder);
    if (recorded.isValid && sameIdentity(info, recorded)) return;
    StateFiles::writeIdentity(m_context.root, info.st_dev, info.st_ino);
}

// A missing folder leaves the old descriptor alone, since that is what follows a move. It is
// replaced only when another folder stands at the installed path, and only after the new one has
// opened.
void PresenceCheck::refreshTrackedApplicationDescriptor() {
    struct stat canonical {};
    if (m_context.root.lstat(m_context.applicationFolder, &canonical) != 0 || !S_ISDIR(canonical.st_mode)) return;
    if (m_tracked.valid()) {
        struct stat tracked {};
        if (::fstat(m_tracked.get(), &tracked) == 0 && tracked.st_dev == canonical.st_dev && tracked.st_ino == canonical.st_ino)
            return;
    }
    UniqueFd opened = m_context.root.openFolder(m_context.applicationFolder, O_PATH);
    if (opened.valid()) m_tracked = std::move(opened);
}

std::optional<std::string> PresenceCheck::trackedPath() const {
    if (!m_tracked.valid()) return std::nullopt;
    struct stat info {};
    // A deleted folder has no links left; its descriptor's path is only a reminder.
    if (::fstat(m_tracked.get(), &info) != 0 || info.st_nlink == 0) return std::nullopt;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", m_tracked.get());
    char target[StateFiles::kMaxLine + 1] = {};
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    // A result that fills the buffer may have been cut short, and a cut path could name another
    // folder, so it is treated as no answer.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target - 1) return std::nullopt;
    return m_context.root.pathUnderRoot(std::string_view(target, static_cast<size_t>(length)));
}

// A marker holds the removal back only for a limited time, so one left behind cannot block it for
// good. This call also deletes a marker outside the limits.
bool PresenceCheck::markerIsActive() {
    struct stat info {};
    if (m_context.root.lstat(paths::maintenanceMarker, &info) != 0) return false;
    const std::time_t now = m_context.timing.now();
    // Without a clock the age cannot be judged, so the marker is taken as active.
    if (now == static_cast<std::time_t>(-1)) return true;
    const double age = std::difftime(now, info.st_mtime);
    // A marker aged 1800 s still counts and one aged 1801 s does not. A time up to 300 s in the
    // future is accepted as clock difference; 301 s ahead is not.
    if ((age >= 0 && age <= kMarkerMaximumAge) || (age >= -kMarkerMaximumFutureSkew && age < 0)) return true;
    m_context.log.log(LOG_NOTICE, "removing stale or invalid future-dated installer maintenance marker");
    // If the stale marker cannot be deleted it still reports active, which keeps the application.
    return m_context.root.unlink(paths::maintenanceMarker) != 0;
}

bool PresenceCheck::pathIsRelocatedApplication(std::string_view path, const AppIdentity& identity) const {
    if (!identity.isValid || !isAcceptablePlace(path)) return false;
    struct stat info {};
    if (m_context.root.lstat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    return sameIdentity(info, identity);
}

// Looks only at the folder's direct entries. A folder that is absent counts as searched; one that
// could not be opened or read to its end gives undecided, unless a match was found.
PresenceCheck::Search PresenceCheck::directoryContainsIdentity(std::string_view folder, const AppIdentity& identity) const {
    if (!identity.isValid) return Search::notFound;
    UniqueFd fd = m_context.root.openFolder(folder, O_RDONLY);
    if (!fd.valid()) return meansAbsent(errno) ? Search::notFound : Search::undecided;
    DIR* directory = ::fdopendir(fd.get());
    if (directory == nullptr) return Search::undecided;
    // The directory stream now owns the descriptor and closedir closes it, so the wrapper must let
    // go or it would be closed twice.
    fd.release();
    Search result = Search::notFound;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            if (errno != 0) result = Search::undecided;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        std::string path(folder);
        if (path.size() > 1) path += '/';
        path += entry->d_name;
        if (path.size() > kMaxEntryPath || !isAcceptablePlace(path)) continue;
        struct stat info {};
        if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished since it was listed cannot be the folder. Any other failure
            // marks the result undecided, but the loop goes on, as a later entry may still match.
            if (errno != ENOENT) result = Search::undecided; // cannot rule this entry out
            continue;
        }
        if (S_ISDIR(info.st_mode) && sameIdentity(info, identity)) {
            result = Search::found;
            break;
        }
    }
    ::closedir(directory);
    return result;
}

PresenceCheck::Search PresenceCheck::searchFixedPlaces(const AppIdentity& identity) {
    bool undecided = false;
    std::vector<std::string> folders;
    folders.emplace_back(parentFolder(m_context.applicationFolder));
    // Avoids searching the same folder twice: for "/opt/OmbriAI" the list starts with "/opt", so
    // only "/usr/local" is added.
    for (const char* folder : paths::systemSearchFolders)
        if (folders.front() != folder) folders.emplace_back(folder);
    for (const auto& folder : folders) {
        const Search search = directoryContainsIdentity(folder, identity);
        if (search == Search::found) return search;
        // Remembers the doubt without stopping, because a match in a later place settles the
        // question anyway.
        undecided = undecided || search == Search::undecided;
    }
    const auto accounts = m_context.users.accounts();
    // Without the account list the users' folders cannot be ruled out, so the answer must not be
    // "not found".
    if (!accounts) return Search::undecided;
    for (const auto& account : *accounts) {
        if (!isDesktopUser(account)) continue;
        for (const char* place : paths::userSearchFolders) {
            const std::string folder = account.home + place;
            if (folder.size() > StateFiles::kMaxLine) continue;
            const Search search = directoryContainsIdentity(folder, identity);
            if (search == Search::found) return search;
            undecided = undecided || search == Search::undecided;
        }
    }
    return undecided ? Search::undecided : Search::notFound;
}

// The order matters: identity and descriptor are refreshed while the folder may still be there,
// since both are needed once it is gone. True is returned only after the whole waiting period and
// when no clue leads to the folder.
bool PresenceCheck::shouldCleanupAfterDebounce() {
    rememberCanonicalAppIdentity();
    refreshTrackedApplicationDescriptor();
    if (applicationIsPresent()) {
        m_context.note("check kept: present");
        return false;
    }
    if (markerIsActive()) {
        m_context.note("check kept: maintenance");
        return false;
    }

    // Thirty passes of 1000 ms, nominally 30 s, bridge the gap when an update takes the folder
    // away and puts a new one back. One sighting of the folder or an active marker ends the wait.
    for (int pass = 0; pass < kDebouncePasses; ++pass) {
        if (m_context.shouldExit) break;
        m_context.timing.sleep(kDebouncePass, true);
        if (applicationIsPresent()) {
            m_context.note("check kept: returned");
            return false;
        }
        if (markerIsActive()) {
            m_context.note("check kept: maintenance");
            return false;
        }
    }
    // A termination request during the wait must not be read as a finished wait, so nothing is
    // removed.
    if (m_context.shouldExit) return false;
    if (markerIsActive()) {
        m_context.note("check kept: maintenance");
        return false;
    }

    refreshTrackedApplicationDescriptor();
    if (applicationIsPresent()) {
        rememberCanonicalAppIdentity();
        m_context.note("check kept: returned");
        return false;
    }

    if (const auto path = trackedPath()) {
        // Stored before it is judged, so the recorded path read below is already the newest one
        // known.
        StateFiles::writeAppPathState(m_context.root, *path);
        if (pathIsRelocatedApplication(*path, StateFiles::readIdentity(m_context.root))) {
            m_context.note("check kept: followed to " + *path);
            return false;
        }
    }

    if (const auto recorded = StateFiles::readAppPath(m_context.root)) {
        if (pathIsRelocatedApplication(*recorded, StateFiles::readIdentity(m_context.root))) {
            m_context.note("check kept: recorded path " + *recorded);
            return false;
        }
    }

    const AppIdentity identity = StateFiles::readIdentity(m_context.root);
    // With no recorded identity a moved folder could not be recognised anywhere, so a search has
    // no use and the missing folder alone decides.
    if (!identity.isValid) {
        m_context.note("check gone: no identity");
        return true;
    }
    switch (searchFixedPlaces(identity)) {
    case Search::found:
        m_context.note("check kept: found by search");
        return false;
    case Search::undecided:
        // Nothing is removed on a guess: the next event or time-out checks again.
        m_context.note("check undecided: search could not run");
        return false;
    case Search::notFound:
        break;
    }
    m_context.note("check gone");
    return true;
}

} // namespace ombrelo::cleanup
