#pragma once

#include "OmbreloCore/Foundation/AppError.h"

#include <QString>
#include <atomic>
#include <mutex>
#include <optional>
#include <sys/types.h>

namespace ombrelo {

enum class AudioBridgeOwnershipLockErrorCase { openFailed, permissionsFailed };

class AudioBridgeOwnershipLockError : public TypedAppError<AudioBridgeOwnershipLockErrorCase> {
public:
    static AudioBridgeOwnershipLockError openFailed(int posixError);
    static AudioBridgeOwnershipLockError permissionsFailed(int posixError);
    static constexpr const char* kDomain = "dev.ombrelo.audio-ownership-lock";
    int posixError() const noexcept { return m_posixError; }
    QString errorDescription() const { return message(); }

private:
    AudioBridgeOwnershipLockError(AudioBridgeOwnershipLockErrorCase kase, QString message, int posixError);
    int m_posixError;
};

// Audio ownership: only the holder of an exclusive flock on one lock file runs the pass-through.
// The file is opened once; the lock is taken and given up on demand and dies with the process.
class AudioBridgeOwnershipLock {
public:
    // No path: the one system-wide file that every process of every user opens, so that the
    // application and the helper can never lock two different files. The installation provides
    // it; where its folder is ours (a development tree, tests) a missing file is created readable
    // by all. A given path is made private (0600 in 0700 folders). Throws
    // AudioBridgeOwnershipLockError, or FileError when a folder cannot be made.
    explicit AudioBridgeOwnershipLock(std::optional<QString> path = std::nullopt);
    virtual ~AudioBridgeOwnershipLock();

    AudioBridgeOwnershipLock(const AudioBridgeOwnershipLock&) = delete;
    AudioBridgeOwnershipLock& operator=(const AudioBridgeOwnershipLock&) = delete;

    // True when this object holds the lock afterwards. Blocking waits while another process
    // holds it; call it off the main thread only.
    bool acquire(bool blocking);
    void release();
    bool holdsOwnership() const noexcept { return m_isLocked.load(); }

    static QString systemLockPath(); // Paths::systemRoot()/audio-bridge-owner.lock
    const QString& path() const noexcept { return m_path; }

    // The process that holds the lock on this file, as the kernel lists it (/proc/locks): the
    // process that took it, which may have handed the open file on. Nothing when none is listed.
    std::optional<pid_t> holderProcessID() const;

protected:
    // The one place that calls flock(2); tests interpose to pause between steps.
    virtual int lockFile(int operation);

private:
    bool tryLockUnderOperationMutex(); // the non-blocking flock and the flag, as one step

    int m_fileDescriptor = -1;
    QString m_path;
    // Serialises every change of the flag with its flock call; never held while blocking.
    std::mutex m_operationMutex;
    std::atomic<bool> m_isLocked{false};
};

} // namespace ombrelo
