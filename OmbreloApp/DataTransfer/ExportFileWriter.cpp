/*
 * Puts the bytes into a hidden file beside the target and swaps it in with a rename, so a reader
 * of the target path sees either the old content or the complete new one.
 */
#include "OmbreloApp/DataTransfer/ExportFileWriter.h"

#include "OmbreloCore/Foundation/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrelo::ExportFileWriter {

namespace {

QByteArray exportNativePath(const QString& path) { return QFile::encodeName(path); }

void writeEverything(int fd, const QByteArray& bytes, const QString& path) {
    qsizetype written = 0;
    // write may accept fewer bytes than asked, so the loop goes on from what was taken: 10 bytes
    // with 4 accepted leaves 6 for the next call.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(QStringLiteral("write"), path, errno);
        }
        written += n;
    }
}

} // namespace

void writePrivately(const QString& path, const QByteArray& bytes) {
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    // The sibling sits in the target's folder because rename cannot cross file systems.
    const QString temp = folder + QStringLiteral("/.") + target.fileName() + QStringLiteral(".tmp-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray tempPath = exportNativePath(temp);
    const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw FileError(QStringLiteral("create"), path, errno);
    try {
        // The umask may only take rights away; set the mode exactly before any byte is written.
        if (::fchmod(fd, 0600) != 0) throw FileError(QStringLiteral("protect"), path, errno);
        writeEverything(fd, bytes, path);
        // The data must reach the disk before the rename, or a crash could leave the new name on
        // incomplete content.
        if (::fsync(fd) != 0) throw FileError(QStringLiteral("flush"), path, errno);
        if (::rename(tempPath.constData(), exportNativePath(path).constData()) != 0) throw FileError(QStringLiteral("replace"), path, errno);
    } catch (...) {
        ::close(fd);
        ::unlink(tempPath.constData());
        // The error took its errno when it was built, before close and unlink could change it.
        throw;
    }
    ::close(fd);
    AtomicFile::fsyncDirectory(folder);
}

} // namespace ombrelo::ExportFileWriter
