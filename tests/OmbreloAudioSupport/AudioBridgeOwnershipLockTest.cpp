#include "OmbreloAudioSupport/AudioBridgeOwnershipLock.h"
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/file.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ombrelo;

namespace {

unsigned modeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

} // namespace

// The application and the helper must lock one file, whatever their environments say: a missing
// system file is created at the one path, readable by every user, never replaced by a private one.
TEST(AudioBridgeOwnershipLock, WithoutASystemFileTheOneSystemPathIsCreatedForEveryone) {
    test::TemporaryRoots roots;
    AudioBridgeOwnershipLock application;
    EXPECT_EQ(application.path(), Paths::systemRoot() + QStringLiteral("/audio-bridge-owner.lock"));
    EXPECT_EQ(modeOf(application.path()), 0644u);
    EXPECT_TRUE(application.acquire(false));

    // A helper started with other data folders still meets the same file.
    const PathRoots original = Paths::roots();
    PathRoots elsewhere = original;
    elsewhere.applicationSupport = roots.path() + QStringLiteral("/other-data");
    elsewhere.runtime = roots.path() + QStringLiteral("/other-runtime");
    Paths::setRoots(elsewhere);
    AudioBridgeOwnershipLock helper;
    Paths::setRoots(original);
    EXPECT_EQ(helper.path(), application.path());
    EXPECT_FALSE(helper.acquire(false));
    EXPECT_FALSE(QFile::exists(Paths::dataRoot() + QStringLiteral("/audio-bridge-owner.lock")));
}

TEST(AudioBridgeOwnershipLock, WithoutItsFolderTheLockFailsInsteadOfFallingBack) {
    test::TemporaryRoots roots;
    ASSERT_TRUE(QDir(Paths::systemRoot()).removeRecursively());
    const auto error = test::caught<AudioBridgeOwnershipLockError>([] { AudioBridgeOwnershipLock lock; });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), AudioBridgeOwnershipLockErrorCase::openFailed);
    EXPECT_EQ(error->posixError(), ENOENT);
    EXPECT_FALSE(QFile::exists(Paths::dataRoot() + QStringLiteral("/audio-bridge-owner.lock")));
}

TEST(AudioBridgeOwnershipLock, SomethingOtherThanAFileAtThePathIsRefused) {
    test::TemporaryRoots roots;
    ASSERT_EQ(::mkfifo(QFile::encodeName(AudioBridgeOwnershipLock::systemLockPath()).constData(), 0644), 0);
    EXPECT_THROW(AudioBridgeOwnershipLock{}, AudioBridgeOwnershipLockError);
}

TEST(AudioBridgeOwnershipLock, AnExistingSystemFileIsUsedAndLeftAlone) {
    test::TemporaryRoots roots;
    const QString system = AudioBridgeOwnershipLock::systemLockPath();
    QFile file(system);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ::chmod(QFile::encodeName(system).constData(), 0644);

    AudioBridgeOwnershipLock first;
    AudioBridgeOwnershipLock second;
    EXPECT_EQ(first.path(), system);
    EXPECT_EQ(modeOf(system), 0644u);
    EXPECT_TRUE(first.acquire(false));
    EXPECT_FALSE(second.acquire(false));
}

TEST(AudioBridgeOwnershipLock, ALinkAtTheLockPathIsRefused) {
    test::TemporaryRoots roots;
    const QString target = roots.path() + QStringLiteral("/elsewhere");
    QFile(target).open(QIODevice::WriteOnly);

    // At the system path: refused, and no fallback is taken.
    ASSERT_TRUE(QFile::link(target, AudioBridgeOwnershipLock::systemLockPath()));
    try {
        AudioBridgeOwnershipLock lock;
        FAIL() << "a link was followed";
    } catch (const AudioBridgeOwnershipLockError& error) {
        EXPECT_EQ(error.kind(), AudioBridgeOwnershipLockErrorCase::openFailed);
        EXPECT_EQ(error.posixError(), ELOOP);
        EXPECT_EQ(error.message(), QStringLiteral("Unable to open the audio ownership lock. POSIX error: %1.").arg(ELOOP));
    }
    EXPECT_FALSE(QFile::exists(Paths::dataRoot() + QStringLiteral("/audio-bridge-owner.lock")));

    // At a given path.
    const QString given = roots.path() + QStringLiteral("/locks/given.lock");
    QDir().mkpath(roots.path() + QStringLiteral("/locks"));
    ASSERT_TRUE(QFile::link(target, given));
    EXPECT_THROW(AudioBridgeOwnershipLock{given}, AudioBridgeOwnershipLockError);
}

TEST(AudioBridgeOwnershipLock, AGivenFileWithAnotherModeBecomesPrivate) {
    test::TemporaryRoots roots;
    const QString given = roots.path() + QStringLiteral("/new/folder/owner.lock");
    {
        AudioBridgeOwnershipLock created{given};
    }
    EXPECT_EQ(modeOf(roots.path() + QStringLiteral("/new")), 0700u);
    ::chmod(QFile::encodeName(given).constData(), 0666);
    AudioBridgeOwnershipLock reopened{given};
    EXPECT_EQ(modeOf(given), 0600u);
}

TEST(AudioBridgeOwnershipLock, TwoHoldersExcludeEachOther) {
    test::TemporaryRoots roots;
    const QString path = roots.path() + QStringLiteral("/owner.lock");
    AudioBridgeOwnershipLock application{path};
    AudioBridgeOwnershipLock helper{path};

    helper.release(); // not held: nothing happens
    EXPECT_FALSE(helper.holdsOwnership());
    EXPECT_TRUE(application.acquire(false));
    EXPECT_TRUE(application.acquire(false)); // twice is harmless
    EXPECT_FALSE(helper.acquire(false));
    EXPECT_FALSE(helper.holdsOwnership());

    // The helper waits in the background until the application lets go.
    auto waiting = std::async(std::launch::async, [&] { return helper.acquire(true); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_TRUE(application.holdsOwnership()); // readers are not held up by the waiting acquire
    application.release();
    EXPECT_TRUE(waiting.get());
    EXPECT_TRUE(helper.holdsOwnership());
    EXPECT_FALSE(application.acquire(false));
}

TEST(AudioBridgeOwnershipLock, AnotherProcessHoldsTheLockUntilItEnds) {
    test::TemporaryRoots roots;
    const QString path = roots.path() + QStringLiteral("/owner.lock");
    AudioBridgeOwnershipLock lock{path};
    QProcess holder;
    // flock(1) holds the lock while `cat` waits for its input to close.
    holder.start(QStringLiteral("flock"), {QStringLiteral("--exclusive"), path, QStringLiteral("cat")});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(test::waitUntil([&] {
        AudioBridgeOwnershipLock probe{path};
        return !probe.acquire(false);
    }));
    EXPECT_FALSE(lock.acquire(false));
    // The kernel names the holder, so a user who is held back can be told who holds it.
    EXPECT_EQ(lock.holderProcessID(), pid_t(holder.processId()));
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished());
    EXPECT_FALSE(lock.holderProcessID().has_value());
    EXPECT_TRUE(lock.acquire(false));
    EXPECT_EQ(lock.holderProcessID(), ::getpid());
}

namespace {

// Pauses inside the unlock of release(), so another thread can act in the middle of it.
class PausingLock final : public AudioBridgeOwnershipLock {
public:
    using AudioBridgeOwnershipLock::AudioBridgeOwnershipLock;
    std::promise<void> paused;
    std::shared_future<void> proceed;

protected:
    int lockFile(int operation) override {
        if (operation == LOCK_UN && proceed.valid()) {
            paused.set_value();
            proceed.wait();
        }
        return AudioBridgeOwnershipLock::lockFile(operation);
    }
};

} // namespace

// An acquire that overlaps a release on the same object must never end with the flag claiming a
// lock that the file no longer has: that would let two processes pass audio at once.
TEST(AudioBridgeOwnershipLock, AnAcquireDuringAReleaseEndsConsistent) {
    test::TemporaryRoots roots;
    const QString path = roots.path() + QStringLiteral("/owner.lock");
    PausingLock shared{path};
    AudioBridgeOwnershipLock otherProcess{path};
    ASSERT_TRUE(shared.acquire(false));

    std::promise<void> proceed;
    shared.proceed = proceed.get_future().share();
    auto pausedSignal = shared.paused.get_future();
    auto releasing = std::async(std::launch::async, [&] { shared.release(); });
    pausedSignal.wait();
    auto acquiring = std::async(std::launch::async, [&] { return shared.acquire(false); });
    // The acquire waits for the release to finish rather than trusting a half-cleared state.
    EXPECT_EQ(acquiring.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    proceed.set_value();
    releasing.get();
    EXPECT_TRUE(acquiring.get());

    const bool fileFree = otherProcess.acquire(false);
    EXPECT_TRUE(shared.holdsOwnership());
    EXPECT_FALSE(fileFree) << "the flag says held while the file lock is free";
}
