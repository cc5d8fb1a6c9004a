#pragma once

#include "OmbreloCore/Foundation/AtomicFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace ombrelo {

// The file work of the session store, one call per step, so that every step can fail on its own.
// The plain object does the real work on the local file system; tests derive from it to fail or
// watch a step. Failures are FileError (errno kept).
class WorkSessionFileService {
public:
    virtual ~WorkSessionFileService() = default;

    static std::shared_ptr<WorkSessionFileService> standard();

    // Anything at the path (a link is not followed).
    virtual bool exists(const QString& path);
    // The folder and its missing parents, each created with mode 0700; an existing folder is fine.
    virtual void createDirectory(const QString& path);
    virtual void setPrivateDirectoryMode(const QString& path); // 0700
    // Temporary sibling, fsync, rename over the target, fsync of the folder; mode 0600.
    virtual void writeAtomically(const QString& path, const QByteArray& bytes);
    // Temporary sibling, rename over the target; nothing is flushed to the device. For files derived
    // from others, whose reader checks them and rebuilds what a crash left short.
    virtual void writeUnsynchronized(const QString& path, const QByteArray& bytes);
    // The whole file; FileError (ENOENT when missing).
    virtual QByteArray read(const QString& path);
    // At most the first maxBytes of the file; FileError (ENOENT when missing).
    virtual QByteArray readPrefix(const QString& path, qsizetype maxBytes);
    // The first headBytes of the file, then on to the length `lengthOf` answers from them (no further
    // when it answers less), in one opening; FileError (ENOENT when missing).
    virtual QByteArray readLeading(const QString& path, qsizetype headBytes, const std::function<qsizetype(const QByteArray&)>& lengthOf);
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
    // Every regular file of that name under the folder, descending into folders whose names do not
    // begin with a dot; branches that cannot be read are passed over. Sorted by path.
    virtual QStringList findFiles(const QString& root, const QString& fileName);
};

} // namespace ombrelo
