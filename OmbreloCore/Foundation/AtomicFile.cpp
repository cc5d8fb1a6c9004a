#include "OmbreloCore/Foundation/AtomicFile.h"

#include "OmbreloCore/Foundation/Json.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrelo {

FileError::FileError(QString operation, const QString& path, int errnoValue)
    : AppError(QStringLiteral("dev.ombrelo.file"), errnoValue,
               QStringLiteral("Could not %1 %2: %3").arg(operation, QFileInfo(path).fileName(), QString::fromUtf8(std::strerror(errnoValue)))),
      m_path(path), m_errno(errnoValue) {}

namespace AtomicFile {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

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

FileIdentity identityFromStat(const struct stat& st) {
    return {static_cast<quint64>(st.st_size), static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            static_cast<quint64>(st.st_ino)};
}

} // namespace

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
        if (::mkdir(native(dir).constData(), kPrivateDirectoryMode) != 0 && errno != EEXIST)
            throw FileError(QStringLiteral("create folder"), dir, errno);
    }
    struct stat st {};
    if (::lstat(native(clean).constData(), &st) != 0) throw FileError(QStringLiteral("inspect folder"), clean, errno);
    if (!S_ISDIR(st.st_mode)) throw FileError(QStringLiteral("use folder"), clean, ENOTDIR);
    if ((st.st_mode & 07777) != kPrivateDirectoryMode && ::chmod(native(clean).constData(), kPrivateDirectoryMode) != 0)
        throw FileError(QStringLiteral("protect folder"), clean, errno);
}

void fsyncDirectory(const QString& path) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

FileIdentity write(const QString& path, const QByteArray& bytes, unsigned mode) {
    const QString folder = QFileInfo(path).absolutePath();
    ensurePrivateDirectory(folder);
    const QString temp = folder + QStringLiteral("/.") + QFileInfo(path).fileName() + QStringLiteral(".tmp-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
    const int fd = ::open(native(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) throw FileError(QStringLiteral("create"), path, errno);
    struct stat written {};
    try {
        writeAll(fd, bytes, path);
        if (::fchmod(fd, mode) != 0) throw FileError(QStringLiteral("protect"), path, errno);
        if (::fsync(fd) != 0) throw FileError(QStringLiteral("flush"), path, errno);
        if (::fstat(fd, &written) != 0) throw FileError(QStringLiteral("inspect"), path, errno);
    } catch (...) {
        ::close(fd);
        ::unlink(native(temp).constData());
        throw;
    }
    ::close(fd);
    if (::rename(native(temp).constData(), native(path).constData()) != 0) {
        const int err = errno;
        ::unlink(native(temp).constData());
        throw FileError(QStringLiteral("replace"), path, err);
    }
    fsyncDirectory(folder);
    return identityFromStat(written);
}

FileIdentity writeJson(const QString& path, const QJsonValue& value) { return write(path, Json::pretty(value)); }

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
