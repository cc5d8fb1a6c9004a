#pragma once

#include "OmbreloCore/Foundation/AtomicFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrelo {

// A file written to a temporary sibling of its target, neither flushed nor in place yet (see
// WorkSessionFileService::stage). Its temporary goes when it is dropped before being placed.
class StagedFile {
public:
    StagedFile() = default;
    StagedFile(QString path, QString temporaryPath, int descriptor, FileIdentity identity);
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    const QString& path() const noexcept { return m_path; }
    const QString& temporaryPath() const noexcept { return m_temporary; }
    int descriptor() const noexcept { return m_descriptor; }
    // What the target is once the file is placed (a rename keeps size, time and file number).
    const FileIdentity& identity() const noexcept { return m_identity; }
    bool isPlaced() const noexcept { return m_placed; }
    void setPlaced() noexcept { m_placed = true; }

private:
    void release() noexcept;
    QString m_path;
    QString m_temporary;
    int m_descriptor = -1;
    FileIdentity m_identity;
    bool m_placed = false;
};

// The file work of the session store, one call per step, so that every step can fail on its own.
// The plain object does the real work on the local file system; tests derive from it to fail or
// watch a step. Failures are FileError (errno kept).
class WorkSessionFileService {
public:
    virtual ~WorkSessionFileService() = default;

    static std::shared_ptr<WorkSessionFileService> standard();

    // Anything at the path (a link is not followed).
    virtual bool exists(const QString& path);
    // The folder and its missing parents, each created with mode 0700; an existing folder is fine and
    // is given mode 0700.
    virtual void createDirectory(const QString& path);
    virtual void setPrivateDirectoryMode(const QString& path); // 0700
    // Temporary sibling, fsync, rename over the target, fsync of the folder; mode 0600.
    virtual void writeAtomically(const QString& path, const QByteArray& bytes);
    // Temporary sibling, rename over the target; nothing is flushed to the device. For files derived
    // from others, whose reader checks them and rebuilds what a crash left short.
    virtual void writeUnsynchronized(const QString& path, const QByteArray& bytes);
    // writeAtomically cut into its steps, so that the files of one change are flushed together: every
    // file is staged, one flush takes all of them (and the folders asked for) to the device, each is
    // placed over its target, and one more flush takes the folders of the targets.
    // A temporary sibling (mode 0600) with the bytes, held against the start-up sweep; nothing flushed.
    virtual StagedFile stage(const QString& path, const QByteArray& bytes);
    // The staged files' contents and the folders' entries on the device, waited for in turn on the
    // calling thread, the files first. A file that cannot be flushed throws (FileError) once every wait
    // is done; a folder, as in writeAtomically, does not.
    virtual void flush(const std::vector<const StagedFile*>& files, const QStringList& folders);
    // Renames the staged file over its target.
    virtual void place(StagedFile& file);
    // The whole of a regular file (no link followed, a pipe never waited on), its size looked at
    // before reading; FileError (ENOENT when missing, EINVAL when not a regular file, EFBIG when
    // larger than maximumReadBytes, far beyond any file the store writes).
    static constexpr qsizetype maximumReadBytes = 256 * 1024 * 1024;
    virtual QByteArray read(const QString& path);
    // At most the first maxBytes of a regular file (no link followed); FileError (ENOENT when missing,
    // EINVAL when not a regular file).
    virtual QByteArray readPrefix(const QString& path, qsizetype maxBytes);
    // The first headBytes of a regular file, then on to the length `lengthOf` answers from them (no
    // further when it answers less), in one opening; neither goes past the size the file had when
    // opened, so a length read from the file never sizes a buffer beyond what it holds. FileError as
    // readPrefix. `reuse` lends its memory when nothing else shares it (a caller reading many files).
    virtual QByteArray readLeading(const QString& path, qsizetype headBytes, const std::function<qsizetype(const QByteArray&)>& lengthOf,
                                   QByteArray reuse = {});
    // The first `size` bytes (fewer when the file is shorter) of a file read before with nothing in its
    // folder changed since, so its kind and size are known: one opening and one read, without asking for
    // them again. FileError as readPrefix (a folder or a file that cannot be read).
    virtual QByteArray readKnownPrefix(const QString& path, qsizetype size, QByteArray reuse = {});
    // Size, modification time and file number of what is at the path (no link followed); none when
    // nothing is there, FileError on other failures.
    virtual std::optional<FileIdentity> identity(const QString& path);
    // A rename that refuses to replace anything at the target (EEXIST).
    virtual void moveWithoutReplacing(const QString& from, const QString& to);
    // A file, or a folder with everything in it; nothing at the path is not an error. Answers
    // whether something was there.
    virtual bool remove(const QString& path);
    // The names in one folder, without "." and ".."; FileError when it cannot be opened.
    virtual QStringList listDirectory(const QString& path);
    // Only the names that begin with a dot: a folder of every saved session holds thousands of others.
    virtual QStringList listHidden(const QString& path);
    // Every regular file of that name under the folder, descending into folders whose names do not
    // begin with a dot; branches that cannot be read are passed over. Sorted by path.
    virtual QStringList findFiles(const QString& root, const QString& fileName);
};

} // namespace ombrelo
