#include "OmbreloAudioSupport/AudioBridgeOwnershipLock.h"

#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "common/InstallNames.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ombrelo {

namespace {

// Creates the missing folders of `path` with mode 0700; existing ones are left as they are.
void makeFolders(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = path.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral(".");
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST) continue;
        throw FileError(QStringLiteral("create folder"), current, errno);
    }
}

} // namespace

AudioBridgeOwnershipLockError::AudioBridgeOwnershipLockError(AudioBridgeOwnershipLockErrorCase kase, QString message, int posixError)
    : TypedAppError(kase, QString::fromUtf8(kDomain), int(kase) + 1, std::move(message)), m_posixError(posixError) {}

AudioBridgeOwnershipLockError AudioBridgeOwnershipLockError::openFailed(int posixError) {
    return {AudioBridgeOwnershipLockErrorCase::openFailed,
            QStringLiteral("Unable to open the audio ownership lock. POSIX error: %1.").arg(posixError), posixError};
}

AudioBridgeOwnershipLockError AudioBridgeOwnershipLockError::permissionsFailed(int posixError) {
    return {AudioBridgeOwnershipLockErrorCase::permissionsFailed,
            QStringLiteral("Unable to secure the audio ownership lock. POSIX error: %1.").arg(posixError), posixError};
}

QString AudioBridgeOwnershipLock::systemLockPath() {
    return Paths::systemRoot() + QLatin1Char('/') + QLatin1String(InstallNames::ownershipLockFileName);
}

namespace {

// Only a regular file is locked: a FIFO or a device at the path would block or mislead.
void requireRegularFile(int& descriptor) {
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) return;
    ::close(descriptor);
    descriptor = -1;
    throw AudioBridgeOwnershipLockError::openFailed(EINVAL);
}

} // namespace

AudioBridgeOwnershipLock::AudioBridgeOwnershipLock(std::optional<QString> path) {
    if (!path) {
        // Never a fallback: a second file would let two processes drive the audio at once.
        m_path = systemLockPath();
        const QByteArray native = QFile::encodeName(m_path);
        for (int attempt = 0; attempt < 2; ++attempt) {
            m_fileDescriptor = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (m_fileDescriptor >= 0) break;
            if (errno != ENOENT) throw AudioBridgeOwnershipLockError::openFailed(errno);
            // Missing: create it where we may. flock needs only read access, so every user opens it.
            m_fileDescriptor = ::open(native.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (m_fileDescriptor >= 0) {
                if (::fchmod(m_fileDescriptor, 0644) != 0) {
                    const int error = errno;
                    ::close(m_fileDescriptor);
                    m_fileDescriptor = -1;
                    throw AudioBridgeOwnershipLockError::permissionsFailed(error);
                }
                break;
            }
            if (errno != EEXIST) throw AudioBridgeOwnershipLockError::openFailed(errno);
            // Another process created it between our two opens: open theirs.
        }
        if (m_fileDescriptor < 0) throw AudioBridgeOwnershipLockError::openFailed(ENOENT);
        requireRegularFile(m_fileDescriptor);
        return;
    }
    m_path = *path;
    makeFolders(QFileInfo(m_path).path());
    const QByteArray native = QFile::encodeName(m_path);
    m_fileDescriptor = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (m_fileDescriptor < 0) throw AudioBridgeOwnershipLockError::openFailed(errno);
    requireRegularFile(m_fileDescriptor);
    if (::fchmod(m_fileDescriptor, 0600) != 0) {
        const int error = errno;
        ::close(m_fileDescriptor);
        m_fileDescriptor = -1;
        throw AudioBridgeOwnershipLockError::permissionsFailed(error);
    }
}

AudioBridgeOwnershipLock::~AudioBridgeOwnershipLock() {
    std::lock_guard operation(m_operationMutex);
    if (m_isLocked) ::flock(m_fileDescriptor, LOCK_UN);
    m_isLocked = false;
    if (m_fileDescriptor >= 0) ::close(m_fileDescriptor);
}

std::optional<pid_t> AudioBridgeOwnershipLock::holderProcessID() const {
    struct stat info {};
    if (m_fileDescriptor < 0 || ::fstat(m_fileDescriptor, &info) != 0) return std::nullopt;
    // A line per lock: "1: FLOCK  ADVISORY  WRITE 4242 08:02:131090 0 EOF"; the file is
    // "major:minor:inode", the device numbers in hexadecimal; waiters' lines carry "->". On a
    // layered file system the kernel names the lower file's device, so the inode alone decides
    // when no line has both.
    const QByteArray device = QByteArray::number(::major(info.st_dev), 16).rightJustified(2, '0') + ':' +
                              QByteArray::number(::minor(info.st_dev), 16).rightJustified(2, '0');
    const QByteArray inode = QByteArray::number(quint64(info.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) return std::nullopt;
    std::optional<pid_t> sameInode;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK" || fields[3] != "WRITE") continue;
        const QList<QByteArray> file = fields[5].split(':');
        if (file.size() != 3 || file[2] != inode) continue;
        bool ok = false;
        const long pid = fields[4].toLong(&ok);
        if (!ok || pid <= 0) continue;
        if (file[0] + ':' + file[1] == device) return pid_t(pid);
        if (!sameInode) sameInode = pid_t(pid);
    }
    return sameInode;
}

int AudioBridgeOwnershipLock::lockFile(int operation) { return ::flock(m_fileDescriptor, operation); }

bool AudioBridgeOwnershipLock::tryLockUnderOperationMutex() {
    if (m_isLocked) return true; // taking it twice is harmless
    if (lockFile(LOCK_EX | LOCK_NB) != 0) return false;
    m_isLocked = true;
    return true;
}

bool AudioBridgeOwnershipLock::acquire(bool blocking) {
    {
        std::lock_guard operation(m_operationMutex);
        if (tryLockUnderOperationMutex()) return true;
    }
    if (!blocking) return false;
    for (;;) {
        // Wait without the operation mutex, so releases and readers never wait on us.
        if (lockFile(LOCK_EX) != 0) return false; // interrupted
        // A release on another thread may have undone what the wait got: confirm, as one step.
        std::lock_guard operation(m_operationMutex);
        if (tryLockUnderOperationMutex()) return true;
    }
}

void AudioBridgeOwnershipLock::release() {
    std::lock_guard operation(m_operationMutex);
    if (!m_isLocked) return;
    // Unlock before the flag clears: no acquire can see "free" while the file is still locked
    // and then keep a flag for a lock that this unlock gives away.
    lockFile(LOCK_UN);
    m_isLocked = false;
}

} // namespace ombrelo
