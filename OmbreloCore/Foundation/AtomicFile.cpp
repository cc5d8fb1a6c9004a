/*
 * Replaces files so that the target name holds either the old content or the new, and reads files
 * back, optionally with an identity that tells versions apart. write() prepares the folder, sweeps
 * leftovers, fills a locked temporary sibling and renames it over the target. The advisory lock
 * links write() with the sweep, which leaves alone a temporary file whose lock it cannot take.
 * Failures of reading and writing surface as FileError with errno, while the sweep and the folder
 * flush are best effort and raise nothing.
 */
#include "OmbreloCore/Foundation/AtomicFile.h"

#include "OmbreloCore/Foundation/Json.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ombrelo {

FileError::FileError(QString operation, const QString& path, int errnoValue)
    : AppError(QStringLiteral("dev.ombrelo.file"), errnoValue,
               QStringLiteral("Could not %1 %2: %3").arg(operation, QFileInfo(path).fileName(), QString::fromUtf8(std::strerror(errnoValue)))),
      m_path(path), m_errno(errnoValue) {}

namespace AtomicFile {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// write(2) may accept fewer bytes than asked, so the loop advances by what was taken and goes on;
// a call interrupted by a signal is simply repeated.
void writeAll(int fd, const QByteArray& bytes, const QString& path) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(QStringLiteral("write"), path, errno);
        }
        data += n;
        left -= n;
    }
}

constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr std::size_t kUuidLength = 36;

// ".<name>.tmp-<uuid>" with a non-empty name and the lower-case UUID write() puts there.
bool isTemporaryName(std::string_view name) {
    // The shortest match has 43 characters: the dot, one character of name, the 5 of the infix and
    // the 36 of the UUID.
    if (name.size() < 1 + 1 + kTemporaryInfix.size() + kUuidLength || name.front() != '.') return false;
    const std::string_view uuid = name.substr(name.size() - kUuidLength);
    if (name.substr(name.size() - kUuidLength - kTemporaryInfix.size(), kTemporaryInfix.size()) != kTemporaryInfix) return false;
    for (std::size_t i = 0; i < kUuidLength; ++i) {
        const char c = uuid[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Removes one stale temporary file: old enough, and not locked by the write that made it (a writer
// holds its lock until the rename, so a slow write is never cut short).
bool removeIfStale(int folder, const char* name, std::time_t now) {
    struct stat st {};
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    // An age of 59 seconds keeps the file, 60 lets it go; a modification time in the future gives
    // a negative age and keeps it too.
    if (now - st.st_mtime < kStaleTemporaryAgeSeconds) return false;
    // The name may have changed hands since fstatat: O_NOFOLLOW refuses a link and O_NONBLOCK
    // keeps a pipe from blocking the open.
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool removed = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat opened {};
        // The name must still be the file just inspected.
        if (::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino)
            removed = ::unlinkat(folder, name, 0) == 0;
    }
    ::close(fd);
    return removed;
}

int sweep(int folder, bool includeSubfolders, int depth, std::time_t now) {
    DIR* dir = ::fdopendir(folder); // owns the descriptor from here on
    if (!dir) {
        ::close(folder);
        return 0;
    }
    int removed = 0;
    std::vector<std::string> subfolders;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (isTemporaryName(name)) {
            removed += removeIfStale(::dirfd(dir), entry->d_name, now) ? 1 : 0;
        } else if (includeSubfolders && depth < 32 && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN)) {
            // The name is copied because the view points into the dirent, which the next readdir
            // may overwrite. DT_UNKNOWN is let in since some file systems report no type;
            // O_DIRECTORY below then rejects what is no folder.
            subfolders.emplace_back(name);
        }
    }
    for (const std::string& name : subfolders) {
        // Opening relative to the parent's descriptor keeps the walk inside the folder being read,
        // and O_NOFOLLOW stops it from leaving the tree through a link. The child descriptor
        // passes to the recursive call, which closes it.
        const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) removed += sweep(child, true, depth + 1, now);
    }
    ::closedir(dir);
    return removed;
}

// Seconds and nanoseconds join into one number: 2 s and 5 ns become 2'000'000'005.
FileIdentity identityFromStat(const struct stat& st) {
    return {static_cast<quint64>(st.st_size), static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            static_cast<quint64>(st.st_ino)};
}

} // namespace

int removeStaleTemporaryFiles(const QString& folder, bool includeSubfolders) {
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    return sweep(fd, includeSubfolders, 0, std::time(nullptr));
}

// Walks up until an existing folder is found, then creates downwards. For /a/b/c with only /a
// present, prepending yields /a/b, /a/b/c, so each parent is made before its child.
void ensurePrivateDirectory(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    QStringList missing;
    QString cursor = clean;
    while (!cursor.isEmpty() && !QFileInfo::exists(cursor)) {
        missing.prepend(cursor);
        const QString parent = QFileInfo(cursor).path();
        if (parent == cursor) break;
        cursor = parent;
    }
    for (const QString& dir : missing) {
        // EEXIST is no failure, as another process may have created the folder since the check;
        // whether the leaf really is a folder is settled below.
        if (::mkdir(native(dir).constData(), kPrivateDirectoryMode) != 0 && errno != EEXIST)
            throw FileError(QStringLiteral("create folder"), dir, errno);
    }
    struct stat st {};
    // lstat does not follow a link, so a leaf that is a link to a folder is refused with ENOTDIR.
    if (::lstat(native(clean).constData(), &st) != 0) throw FileError(QStringLiteral("inspect folder"), clean, errno);
    if (!S_ISDIR(st.st_mode)) throw FileError(QStringLiteral("use folder"), clean, ENOTDIR);
    // The mask includes the set-id and sticky bits, so 01700 also counts as different from 0700.
    if ((st.st_mode & 07777) != kPrivateDirectoryMode && ::chmod(native(clean).constData(), kPrivateDirectoryMode) != 0)
        throw FileError(QStringLiteral("protect folder"), clean, errno);
}

// A rename changes the folder, not the file, so the folder needs its own flush for the new entry
// to survive a crash.
void fsyncDirectory(const QString& path) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

FileIdentity write(const QString& path, const QByteArray& bytes, unsigned mode) {
    const QString folder = QFileInfo(path).absolutePath();
    ensurePrivateDirectory(folder);
    removeStaleTemporaryFiles(folder);
    // The temporary file sits beside the target because rename(2) cannot cross file systems.
    const QString temp = folder + QStringLiteral("/.") + QFileInfo(path).fileName() + QStringLiteral(".tmp-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
    const int fd = ::open(native(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) throw FileError(QStringLiteral("create"), path, errno);
    // Held until the rename: a sweep never takes the temporary file of a write in progress.
    ::flock(fd, LOCK_EX | LOCK_NB);
    struct stat written {};
    try {
        writeAll(fd, bytes, path);
        // The mode given to open is reduced by the process's umask; fchmod sets it exactly.
        if (::fchmod(fd, mode) != 0) throw FileError(QStringLiteral("protect"), path, errno);
        // Flushing must come before the rename, or a crash could leave the target's name on
        // incomplete data.
        if (::fsync(fd) != 0) throw FileError(QStringLiteral("flush"), path, errno);
        // Taken after the last write, so size and modification time are final; the rename keeps
        // the inode, and identityOf(path) matches until the file is changed or replaced.
        if (::fstat(fd, &written) != 0) throw FileError(QStringLiteral("inspect"), path, errno);
    } catch (...) {
        ::close(fd);
        ::unlink(native(temp).constData());
        throw;
    }
    if (::rename(native(temp).constData(), native(path).constData()) != 0) {
        // Saved first, because unlink and close may overwrite errno.
        const int err = errno;
        ::unlink(native(temp).constData());
        ::close(fd);
        throw FileError(QStringLiteral("replace"), path, err);
    }
    ::close(fd);
    fsyncDirectory(folder);
    return identityFromStat(written);
}

FileIdentity writeJson(const QString& path, const QJsonValue& value) { return write(path, Json::pretty(value)); }

// Follows symbolic links and sets no size limit, unlike readRegularIfExists. A missing parent
// folder also gives ENOENT and so std::nullopt.
std::optional<QByteArray> readIfExists(const QString& path) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw FileError(QStringLiteral("open"), path, errno);
    }
    QByteArray out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            throw FileError(QStringLiteral("read"), path, err);
        }
        if (n == 0) break;
        out.append(buffer, n);
    }
    ::close(fd);
    return out;
}

std::optional<FileContents> readRegularIfExists(const QString& path, qsizetype maxBytes) {
    // Non-blocking, so a pipe put in the file's place cannot hold the reader.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw FileError(QStringLiteral("open"), path, errno);
    }
    // Closes the descriptor on each failure after the open. The error number is passed by value,
    // so close cannot change what is reported.
    const auto fail = [&](const char* operation, int err) {
        ::close(fd);
        return FileError(QString::fromLatin1(operation), path, err);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw fail("inspect", errno);
    if (!S_ISREG(st.st_mode)) throw fail("read", EINVAL);
    if (st.st_size > maxBytes) throw fail("read", EFBIG);
    FileContents out{QByteArray(), identityFromStat(st)};
    out.bytes.reserve(static_cast<qsizetype>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw fail("read", errno);
        }
        if (n == 0) break;
        // The file may grow after fstat, so the limit is checked again for each chunk. With
        // maxBytes 100, a file of 100 bytes passes and one of 101 is refused.
        if (out.bytes.size() + n > maxBytes) throw fail("read", EFBIG);
        out.bytes.append(buffer, n);
    }
    ::close(fd);
    return out;
}

FileIdentity identityOf(const QString& path) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) throw FileError(QStringLiteral("inspect"), path, errno);
    return identityFromStat(st);
}

} // namespace AtomicFile

} // namespace ombrelo
