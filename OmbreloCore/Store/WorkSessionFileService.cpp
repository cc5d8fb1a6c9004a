#include "OmbreloCore/Store/WorkSessionFileService.h"

#include "OmbreloCore/Foundation/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <algorithm>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ombrelo {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Removes what the descriptor's entry holds, depth first, without following links.
void removeTree(int parent, const char* name, const QString& shownPath, int depth) {
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        throw FileError(QStringLiteral("inspect"), shownPath, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        if (depth > 64) throw FileError(QStringLiteral("remove"), shownPath, ELOOP);
        const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) throw FileError(QStringLiteral("open folder"), shownPath, errno);
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            const int err = errno;
            ::close(fd);
            throw FileError(QStringLiteral("open folder"), shownPath, err);
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string n(entry->d_name);
            if (n != "." && n != "..") names.push_back(n);
        }
        try {
            for (const std::string& n : names) removeTree(::dirfd(dir), n.c_str(), shownPath + u'/' + QString::fromStdString(n), depth + 1);
        } catch (...) {
            ::closedir(dir);
            throw;
        }
        ::closedir(dir);
        if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT) throw FileError(QStringLiteral("remove"), shownPath, errno);
        return;
    }
    if (::unlinkat(parent, name, 0) != 0 && errno != ENOENT) throw FileError(QStringLiteral("remove"), shownPath, errno);
}

void collect(const QString& folder, const QString& fileName, QStringList& out, int depth) {
    if (depth > 32) return;
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir) return;
    QStringList subfolders;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue; // hidden entries, "." and ".."
        const QString name = QFile::decodeName(entry->d_name);
        const QString path = folder + u'/' + name;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat(native(path).constData(), &st) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : (S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN);
        }
        if (type == DT_DIR) subfolders.append(path);
        else if (type == DT_REG && name == fileName) out.append(path);
    }
    ::closedir(dir);
    for (const QString& sub : subfolders) collect(sub, fileName, out, depth + 1);
}

} // namespace

std::shared_ptr<WorkSessionFileService> WorkSessionFileService::standard() {
    static const auto shared = std::make_shared<WorkSessionFileService>();
    return shared;
}

bool WorkSessionFileService::exists(const QString& path) {
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

namespace {

// Stale temporaries are only ever left by a process that ended mid-write, so a folder is swept at its
// first staged write of the process, unless this process made it; the start-up sweep and the next
// process take what comes later.
class SweptFolders {
public:
    // Answers whether the folder was still to be swept.
    bool take(const QString& folder) {
        std::lock_guard guard(m_lock);
        if (m_swept.contains(folder)) return false;
        m_swept.insert(folder);
        return true;
    }
    // A folder moved whole keeps what it held (a new session's staging folder put in place).
    void moved(const QString& from, const QString& to) {
        std::lock_guard guard(m_lock);
        if (m_swept.remove(from)) m_swept.insert(to);
    }
    void forget(const QString& folder) {
        std::lock_guard guard(m_lock);
        m_swept.remove(folder);
    }

private:
    std::mutex m_lock;
    QSet<QString> m_swept;
};

SweptFolders& sweptFolders() {
    static SweptFolders folders;
    return folders;
}

} // namespace

void WorkSessionFileService::createDirectory(const QString& path) {
    // Most calls find the folder made and private already: one look answers them.
    struct stat st {};
    if (::lstat(native(path).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode) && (st.st_mode & 07777) == AtomicFile::kPrivateDirectoryMode) return;
    } else if (errno == ENOENT && ::mkdir(native(path).constData(), AtomicFile::kPrivateDirectoryMode) == 0) {
        // Made here (a new session's staging folder): nothing stale in it to sweep.
        sweptFolders().take(path);
        setPrivateDirectoryMode(path); // whatever the umask took away
        return;
    }
    AtomicFile::ensurePrivateDirectory(path);
}

void WorkSessionFileService::setPrivateDirectoryMode(const QString& path) {
    if (::chmod(native(path).constData(), AtomicFile::kPrivateDirectoryMode) != 0) throw FileError(QStringLiteral("protect folder"), path, errno);
}

void WorkSessionFileService::writeAtomically(const QString& path, const QByteArray& bytes) { AtomicFile::write(path, bytes); }

void WorkSessionFileService::writeUnsynchronized(const QString& path, const QByteArray& bytes) {
    // Named as AtomicFile names its temporaries, so a start-up sweep takes one a crash left behind.
    const QFileInfo target(path);
    const QString temp = target.path() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".tmp-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
    const int fd = ::open(native(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, AtomicFile::kPrivateFileMode);
    if (fd < 0) throw FileError(QStringLiteral("create"), path, errno);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(native(temp).constData());
            throw FileError(QStringLiteral("write"), path, err);
        }
        written += n;
    }
    ::close(fd);
    if (::rename(native(temp).constData(), native(path).constData()) != 0) {
        const int err = errno;
        ::unlink(native(temp).constData());
        throw FileError(QStringLiteral("replace"), path, err);
    }
}

StagedFile::StagedFile(QString path, QString temporaryPath, int descriptor, FileIdentity identity)
    : m_path(std::move(path)), m_temporary(std::move(temporaryPath)), m_descriptor(descriptor), m_identity(identity) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_temporary(std::move(other.m_temporary)), m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_identity(other.m_identity), m_placed(other.m_placed) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        m_temporary = std::move(other.m_temporary);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_identity = other.m_identity;
        m_placed = other.m_placed;
    }
    return *this;
}

StagedFile::~StagedFile() { release(); }

void StagedFile::release() noexcept {
    if (m_descriptor < 0) return;
    if (!m_placed) ::unlink(native(m_temporary).constData());
    ::close(m_descriptor);
    m_descriptor = -1;
}

StagedFile WorkSessionFileService::stage(const QString& path, const QByteArray& bytes) {
    const QFileInfo target(path);
    const QString folder = target.path();
    if (sweptFolders().take(folder)) AtomicFile::removeStaleTemporaryFiles(folder);
    // Named as AtomicFile names its temporaries, so a start-up sweep takes one a crash left behind.
    const QString temp = folder + QStringLiteral("/.") + target.fileName() + QStringLiteral(".tmp-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const int fd = ::open(native(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, AtomicFile::kPrivateFileMode);
    if (fd < 0) throw FileError(QStringLiteral("create"), path, errno);
    ::flock(fd, LOCK_EX | LOCK_NB); // until the rename: a sweep never takes it
    struct stat st {};
    try {
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw FileError(QStringLiteral("write"), path, n < 0 ? errno : EIO);
            written += n;
        }
        if (::fchmod(fd, AtomicFile::kPrivateFileMode) != 0) throw FileError(QStringLiteral("protect"), path, errno);
        if (::fstat(fd, &st) != 0) throw FileError(QStringLiteral("inspect"), path, errno);
    } catch (...) {
        ::unlink(native(temp).constData());
        ::close(fd);
        throw;
    }
    return StagedFile(path, temp, fd,
                      FileIdentity{static_cast<quint64>(st.st_size), static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                                   static_cast<quint64>(st.st_ino)});
}

void WorkSessionFileService::flush(const std::vector<const StagedFile*>& files, const QStringList& folders) {
    // In turn on this thread, files first: a file's wait takes most of its folders' new entries along
    // (a journal's commit; ext4 without one writes a new file's folders with it), so the folders' waits
    // after it find little left. A helper thread per wait cost more whenever the processors are busy, as
    // each hand-off waits for a time slice.
    // Every file's write is started before the first wait, so the later waits find theirs done.
    if (files.size() > 1)
        for (const StagedFile* f : files) ::sync_file_range(f->descriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
    std::optional<FileError> failure;
    for (const StagedFile* f : files) {
        if (::fdatasync(f->descriptor()) == 0 || failure) continue;
        const int err = errno;
        failure.emplace(QStringLiteral("flush"), f->path(), err);
    }
    for (const QString& folder : folders) {
        const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fsync(fd); // as in writeAtomically, a folder that cannot be flushed is no failure
        ::close(fd);
    }
    if (failure) throw *failure;
}

void WorkSessionFileService::place(StagedFile& file) {
    if (::rename(native(file.temporaryPath()).constData(), native(file.path()).constData()) != 0)
        throw FileError(QStringLiteral("replace"), file.path(), errno);
    file.setPlaced();
}

namespace {

// Reads from the descriptor until `out` holds `want` bytes or the file ends.
void readUpTo(int fd, QByteArray& out, qsizetype want, const QString& path) {
    const qsizetype had = out.size();
    out.resize(std::max(had, want));
    qsizetype got = had;
    while (got < want) {
        const ssize_t n = ::read(fd, out.data() + got, static_cast<size_t>(want - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw FileError(QStringLiteral("read"), path, err);
        }
        if (n == 0) break;
        got += n;
    }
    out.truncate(got);
}

} // namespace

QByteArray WorkSessionFileService::readPrefix(const QString& path, qsizetype maxBytes) {
    return readLeading(path, maxBytes, [](const QByteArray&) { return qsizetype(0); });
}

QByteArray WorkSessionFileService::readLeading(const QString& path, qsizetype headBytes,
                                               const std::function<qsizetype(const QByteArray&)>& lengthOf, QByteArray reuse) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) throw FileError(QStringLiteral("open"), path, errno);
    struct stat st {};
    const int statError = ::fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
    if (statError != 0) {
        ::close(fd);
        throw FileError(QStringLiteral("read"), path, statError);
    }
    // No length goes past the file's size when it was opened: one read from a damaged or hostile
    // file never sizes a buffer beyond what the file holds.
    const auto size = static_cast<qsizetype>(st.st_size);
    QByteArray out = std::move(reuse);
    out.resize(0); // keeps the memory when nothing else holds it
    readUpTo(fd, out, std::min(headBytes, size), path);
    const qsizetype length = out.size() == headBytes ? std::min(lengthOf(out), size) : 0;
    if (length > out.size()) readUpTo(fd, out, length, path);
    ::close(fd);
    return out;
}

QByteArray WorkSessionFileService::readKnownPrefix(const QString& path, qsizetype size, QByteArray reuse) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) throw FileError(QStringLiteral("open"), path, errno);
    QByteArray out = std::move(reuse);
    out.resize(0);
    readUpTo(fd, out, size, path);
    ::close(fd);
    return out;
}

std::optional<FileIdentity> WorkSessionFileService::identity(const QString& path) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw FileError(QStringLiteral("inspect"), path, errno);
    }
    return FileIdentity{static_cast<quint64>(st.st_size), static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                        static_cast<quint64>(st.st_ino)};
}

QByteArray WorkSessionFileService::read(const QString& path) {
    auto file = AtomicFile::readRegularIfExists(path, maximumReadBytes);
    if (!file) throw FileError(QStringLiteral("read"), path, ENOENT);
    return std::move(file->bytes);
}

void WorkSessionFileService::moveWithoutReplacing(const QString& from, const QString& to) {
    if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), RENAME_NOREPLACE) != 0)
        throw FileError(QStringLiteral("move"), from, errno);
    sweptFolders().moved(from, to);
}

bool WorkSessionFileService::remove(const QString& path) {
    if (!exists(path)) return false;
    sweptFolders().forget(path);
    removeTree(AT_FDCWD, native(path).constData(), path, 0);
    return true;
}

namespace {

QStringList namesIn(const QString& path, const QByteArray& nativePath, bool hiddenOnly) {
    DIR* dir = ::opendir(nativePath.constData());
    if (!dir) throw FileError(QStringLiteral("open folder"), path, errno);
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || (hiddenOnly && name[0] != '.')) continue;
        names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    return names;
}

} // namespace

QStringList WorkSessionFileService::listDirectory(const QString& path) { return namesIn(path, native(path), false); }

QStringList WorkSessionFileService::listHidden(const QString& path) { return namesIn(path, native(path), true); }

QStringList WorkSessionFileService::findFiles(const QString& root, const QString& fileName) {
    QStringList out;
    collect(root, fileName, out, 0);
    out.sort();
    return out;
}

} // namespace ombrelo
