/*
 * Tests the single-instance claim and the delivery of termination signals with real sockets, file
 * locks and signals. Several copies of the program are played inside one process: RunningCopy
 * serves the first on its own thread while the test's thread makes later claims on the same
 * folder. The signal test raises signals in the test process itself and expects them back as
 * ordinary calls from the event loop, with the earlier handling in place again afterwards.
 */
#include "Platform/Lifecycle/LocalSocketApplicationInstance.h"
#include "Platform/Lifecycle/SelfPipeTerminationSignals.h"
#include "support/TestSupport.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// The running copy on a thread of its own, as another process would serve it.
class RunningCopy {
public:
    explicit RunningCopy(const QString& folder) {
        // Calls invoked through context run on this thread, so the instance is created there and
        // its events are served by that thread's loop, even while the test's thread is blocked in
        // a claim.
        context.moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            &context,
            [this, folder] {
                instance = std::make_unique<LocalSocketApplicationInstance>(folder);
                claim = instance->claim();
                instance->setActivationHandler([this] { ++activations; });
                // Set last: the atomic store makes claim and instance visible to the waiting
                // thread, which may then read claim without a lock.
                ready = true;
            },
            Qt::QueuedConnection);
        EXPECT_TRUE(test::waitUntil([this] { return ready.load(); }));
    }
    ~RunningCopy() { stop(); }
    void stop() {
        // Makes a second call harmless, as when the destructor follows an explicit stop(). A
        // blocking call to a thread whose loop has ended would not return.
        if (!thread.isRunning()) return;
        // The instance must be destroyed on the thread it lives on, and before quit() ends the
        // loop that runs this call.
        QMetaObject::invokeMethod(&context, [this] { instance.reset(); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    QThread thread;
    QObject context;
    std::unique_ptr<LocalSocketApplicationInstance> instance;
    std::atomic<bool> ready{false};
    std::atomic<int> activations{0};
    // Starts as something other than primary, so a claim that did not run cannot pass for a
    // successful one.
    ApplicationInstance::Claim claim = ApplicationInstance::Claim::runningButUnresponsive;

    RunningCopy(const RunningCopy&) = delete;
};

} // namespace

TEST(LocalSocketApplicationInstance, ALaterStartAsksTheRunningCopyForItsWindowAndEnds) {
    QTemporaryDir folder;
    RunningCopy running(folder.path() + QStringLiteral("/runtime"));
    EXPECT_EQ(running.claim, ApplicationInstance::Claim::primary);
    // The folder did not exist before the claim, so these are the permissions the claim gave it.
    EXPECT_EQ(QFileInfo(folder.path() + QStringLiteral("/runtime")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    LocalSocketApplicationInstance later(folder.path() + QStringLiteral("/runtime"));
    EXPECT_EQ(later.claim(), ApplicationInstance::Claim::handedToRunning);
    // The handler runs on the other thread, possibly after claim() has returned here, hence the
    // wait.
    EXPECT_TRUE(test::waitUntil([&] { return running.activations == 1; }));
    LocalSocketApplicationInstance third(folder.path() + QStringLiteral("/runtime"));
    EXPECT_EQ(third.claim(), ApplicationInstance::Claim::handedToRunning);
    EXPECT_TRUE(test::waitUntil([&] { return running.activations == 2; }));

    // Once the running copy is gone, its lock goes with it and the socket file it left is replaced.
    running.stop();
    LocalSocketApplicationInstance next(folder.path() + QStringLiteral("/runtime"));
    EXPECT_EQ(next.claim(), ApplicationInstance::Claim::primary);
}

TEST(LocalSocketApplicationInstance, AHolderThatDoesNotAnswerIsReportedAndAStaleSocketIsNoClaim) {
    QTemporaryDir folder;
    {   // A socket file without a lock holder: a copy that died. This start is the one copy.
        QLocalServer dead;
        ASSERT_TRUE(dead.listen(folder.path() + QStringLiteral("/ombriai.instance")));
        // The server object is still listening during this claim, so the result shows that the
        // lock decides and not a socket that can be reached.
        LocalSocketApplicationInstance start(folder.path());
        EXPECT_EQ(start.claim(), ApplicationInstance::Claim::primary);
    }
    // A lock holder that never listens: the later start gives up after its time limit.
    const QByteArray lockPath = QFile::encodeName(folder.path() + QStringLiteral("/ombriai.instance.lock"));
    const int held = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // An flock() lock belongs to the open file description, so it conflicts with another open of
    // the same file even within one process. LOCK_NB makes a conflict fail at once instead of
    // hanging the test.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    QFile::remove(folder.path() + QStringLiteral("/ombriai.instance"));
    LocalSocketApplicationInstance later(folder.path(), 300ms);
    EXPECT_EQ(later.claim(), ApplicationInstance::Claim::runningButUnresponsive);
    ::close(held);
}

TEST(SelfPipeTerminationSignals, SignalsArriveOnTheMainLoopOneCallEachAndStopRestoresTheDefault) {
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    std::vector<int> received;
    {
        SelfPipeTerminationSignals signals_;
        signals_.start([&](int signal) { received.push_back(signal); });
        SelfPipeTerminationSignals second;
        // Signal handlers belong to the whole process, so a second start is refused while the
        // first is active.
        EXPECT_THROW(second.start([](int) {}), std::logic_error);
        ::raise(SIGTERM);
        ::raise(SIGINT);
        ::raise(SIGHUP); // the terminal or session hung up
        ::raise(SIGTERM);
        // raise() returns after the handler has run, so an empty list here means the handler left
        // the call to the event loop.
        EXPECT_TRUE(received.empty()); // never inside the handler
        EXPECT_TRUE(test::waitUntil([&] { return received.size() == 4; }));
        // Order is kept and the two SIGTERMs stay separate: four raises, four calls.
        EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT, SIGHUP, SIGTERM}));
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    // The destructor at the end of the block is what put the handler back; there is no explicit
    // stop.
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    struct sigaction hangUp {};
    ::sigaction(SIGHUP, nullptr, &hangUp);
    EXPECT_EQ(hangUp.sa_handler, SIG_DFL);
}
