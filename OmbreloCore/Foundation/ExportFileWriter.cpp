#include "OmbreloCore/Foundation/ExportFileWriter.h"

#include "OmbreloCore/Foundation/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrelo::ExportFileWriter {

namespace {

QByteArray exportNativePath(const QString& path) { return QFile::encodeName(path); }

void writeExportBytes(int fd, const QByteArray& bytes, const QString& path) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(QStringLiteral("write"), path, errno);
        }
        written += n;
    }
}

// What is at the path now, without following a link: nothing, or a regular file of the user's whose
// permission bits a replacement keeps. Anything else is refused.
std::optional<mode_t> replaceableMode(const QString& path) {
    struct stat st {};
    if (::lstat(exportNativePath(path).constData(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw FileError(QStringLiteral("inspect"), path, errno);
    }
    if (S_ISLNK(st.st_mode)) throw FileError(QStringLiteral("replace"), path, ELOOP);
    if (S_ISDIR(st.st_mode)) throw FileError(QStringLiteral("replace"), path, EISDIR);
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) throw FileError(QStringLiteral("replace"), path, EPERM);
    return st.st_mode & 0777;
}

// Moves the written temporary file to a path where nothing was: never over anything that appeared
// there since. File systems without the exclusive rename take a hard link; those without either
// (FAT) get the bytes written into a file created exclusively at the path.
void placeAsNewFile(const QByteArray& temp, const QString& path, const QByteArray& bytes, mode_t mode) {
    const QByteArray target = exportNativePath(path);
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS) throw FileError(QStringLiteral("create"), path, errno);
    if (::link(temp.constData(), target.constData()) == 0) {
        ::unlink(temp.constData());
        return;
    }
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) throw FileError(QStringLiteral("create"), path, errno);
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) throw FileError(QStringLiteral("create"), path, errno);
    try {
        writeExportBytes(fd, bytes, path);
        if (::fsync(fd) != 0) throw FileError(QStringLiteral("flush"), path, errno);
    } catch (...) {
        ::close(fd);
        ::unlink(target.constData()); // ours: created exclusively above
        throw;
    }
    ::close(fd);
    ::unlink(temp.constData());
}

} // namespace

void write(const QString& path, const QByteArray& bytes, Access access) {
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    const std::optional<mode_t> replaced = replaceableMode(path);
    const QString temp = folder + QStringLiteral("/.") + target.fileName() + QStringLiteral(".tmp-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray tempPath = exportNativePath(temp);
    // A new file of the user's: the kernel applies the umask and the folder's default access list.
    const mode_t newMode = access == Access::ownerOnly ? 0600 : 0666;
    const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, replaced ? 0600 : newMode);
    if (fd < 0) throw FileError(QStringLiteral("create"), path, errno);
    try {
        // The umask may only take rights away; an owner-only file is set exactly before any byte is written.
        if (access == Access::ownerOnly && ::fchmod(fd, 0600) != 0) throw FileError(QStringLiteral("protect"), path, errno);
        if (access == Access::userDefault && replaced && ::fchmod(fd, *replaced) != 0) throw FileError(QStringLiteral("protect"), path, errno);
        writeExportBytes(fd, bytes, path);
        if (::fsync(fd) != 0) throw FileError(QStringLiteral("flush"), path, errno);
        if (replaced) {
            // A rename replaces the entry itself: a link put there since is replaced, never followed.
            if (::rename(tempPath.constData(), exportNativePath(path).constData()) != 0) throw FileError(QStringLiteral("replace"), path, errno);
        } else {
            placeAsNewFile(tempPath, path, bytes, newMode);
        }
    } catch (...) {
        ::close(fd);
        ::unlink(tempPath.constData()); // not moved into place
        throw;
    }
    ::close(fd);
    AtomicFile::fsyncDirectory(folder);
}

} // namespace ombrelo::ExportFileWriter
