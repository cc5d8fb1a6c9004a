#pragma once

#include "OmbreloCore/Foundation/AppError.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace ombrelo {

// A file-system operation that failed: the operation, the path's last component and errno.
class FileError : public AppError {
public:
    FileError(QString operation, const QString& path, int errnoValue);
    int errnoValue() const noexcept { return m_errno; }
    const QString& path() const noexcept { return m_path; }

private:
    QString m_path;
    int m_errno;
};

// Which version of a file was read or written: size, modification time in nanoseconds and inode, taken
// from the open descriptor. An atomic replacement makes a new inode, so an identity never describes
// content other than what its descriptor held.
struct FileIdentity {
    quint64 byteCount = 0;
    qint64 modifiedAtNanoseconds = 0;
    quint64 fileNumber = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileContents {
    QByteArray bytes;
    FileIdentity identity;
};

namespace AtomicFile {

constexpr unsigned kPrivateFileMode = 0600;
constexpr unsigned kPrivateDirectoryMode = 0700;

// Creates the folder and any missing parents; folders it creates get mode 0700, and the
// leaf is set to 0700 even when it existed.
void ensurePrivateDirectory(const QString& path);

// Writes a temporary sibling, fsyncs it, renames it over the target and fsyncs the folder.
// The file gets mode 0600; its folder is created with mode 0700. Stale temporary files of earlier
// writes in the folder are removed first (removeStaleTemporaryFiles). Answers the written file's identity.
FileIdentity write(const QString& path, const QByteArray& bytes, unsigned mode = kPrivateFileMode);

// A write killed before its rename leaves its temporary ".<name>.tmp-<uuid>" behind. This removes
// such files from the folder (and from the folders below it when asked): only names of that exact
// form, only regular files, only those at least kStaleTemporaryAgeSeconds old that no writer holds.
// Returns how many it removed; a folder it cannot read is skipped. For start-up over a data root.
constexpr int kStaleTemporaryAgeSeconds = 60;
int removeStaleTemporaryFiles(const QString& folder, bool includeSubfolders = false);

// Pretty-printed with sorted keys, written atomically.
FileIdentity writeJson(const QString& path, const QJsonValue& value);

// Reads a whole file; std::nullopt when it does not exist, FileError on other failures.
std::optional<QByteArray> readIfExists(const QString& path);

void fsyncDirectory(const QString& path);

// A regular file read whole with the identity of the descriptor it was read from, taken before reading,
// so any later change shows as another identity. Refuses a symbolic link, anything but a regular file
// and a file larger than maxBytes (FileError); std::nullopt when it does not exist.
std::optional<FileContents> readRegularIfExists(const QString& path, qsizetype maxBytes);

// The identity of the file at the path now (no link followed); FileError when it cannot be had.
FileIdentity identityOf(const QString& path);

} // namespace AtomicFile

} // namespace ombrelo
