/*
 * Drives the persistence coordinator through batching, retries, failure reports and shared loads,
 * against a store that writes a real file but can be told to fail or to stop. The coordinator
 * works on its own queue, so the tests park that queue, schedule work, release it and then wait
 * with flush or load before they look at the results. What reached the file is read from the
 * storage's record of writes, and what went wrong from the messages collected by the fixture.
 * State touched by both threads sits behind two mutexes, one in the storage and one in the
 * fixture.
 */
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Model/ConversationTranscriptPersistenceCoordinator.h"
#include "TranscriptFixtures.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <condition_variable>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// Compares entries by text in their order; names such as A1 and A2 mark revisions of the same id.
QStringList texts(const std::vector<ConversationTranscriptEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.originalText();
    return out;
}

// A real store over a real file that can be told to fail its next writes, to hold the queue
// inside synchronize(), and that records what reached the file.
class ScriptedStorage : public ConversationTranscriptStorage {
public:
    using ConversationTranscriptStorage::ConversationTranscriptStorage;

    void append(const std::vector<ConversationTranscriptEntry>& entries) override {
        // The scripted failure comes before the file is touched, so a failed attempt changes
        // nothing on disk. It also skips the record below, which therefore lists successful writes
        // only.
        failIfScripted();
        ConversationTranscriptStorage::append(entries);
        record(QStringLiteral("append ") + texts(entries).join(u','));
    }
    void save(const std::vector<ConversationTranscriptEntry>& entries) override {
        failIfScripted();
        ConversationTranscriptStorage::save(entries);
        record(QStringLiteral("save ") + texts(entries).join(u','));
    }
    std::vector<ConversationTranscriptEntry> load() override {
        {
            std::lock_guard lock(m_mutex);
            // Counted before the scripted failure, so a failed read counts as a read too.
            ++m_loads;
            if (m_failLoads) throw FileError(QStringLiteral("read"), fileURL(), EIO);
        }
        return ConversationTranscriptStorage::load();
    }
    // Blocks the calling queue until the test lets go. m_held is set under the lock before the
    // wait, so isHeld() turns true only once the queue has arrived here; the wait gives up the
    // mutex, which lets the test ask. With no hold set it returns at once.
    void synchronize() override {
        std::unique_lock lock(m_mutex);
        m_held = m_holdSynchronize;
        m_changed.wait(lock, [this] { return !m_holdSynchronize; });
        m_held = false;
    }

    // Sets the number of attempts that fail, not the number of batches. With three attempts to a
    // batch, 3 fails one batch and 6 fails two; 0 ends a scripted failure early. The attempt
    // counter keeps running.
    void failNextWrites(int count, int errnoValue = ENOSPC) {
        std::lock_guard lock(m_mutex);
        m_failures = count;
        m_errno = errnoValue;
    }
    void failLoads(bool fail) {
        std::lock_guard lock(m_mutex);
        m_failLoads = fail;
    }
    void holdSynchronize(bool hold) {
        {
            std::lock_guard lock(m_mutex);
            m_holdSynchronize = hold;
        }
        m_changed.notify_all();
    }
    bool isHeld() const {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    QStringList writes() const {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }
    int attempts() const {
        std::lock_guard lock(m_mutex);
        return m_attempts;
    }
    int loads() const {
        std::lock_guard lock(m_mutex);
        return m_loads;
    }

private:
    void failIfScripted() {
        std::lock_guard lock(m_mutex);
        // Counts failed and successful attempts alike, and save as well as append.
        ++m_attempts;
        if (m_failures > 0) {
            --m_failures;
            throw FileError(QStringLiteral("write"), fileURL(), m_errno);
        }
    }
    void record(const QString& write) {
        std::lock_guard lock(m_mutex);
        m_writes << write;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_failures = 0;
    int m_errno = ENOSPC;
    int m_attempts = 0;
    int m_loads = 0;
    bool m_failLoads = false;
    bool m_holdSynchronize = false;
    bool m_held = false;
    QStringList m_writes;
};

class TranscriptCoordinatorTest : public ::testing::Test {
protected:
    TranscriptCoordinatorTest() {
        // The coordinator takes ownership, so the raw pointer is only for scripting and is valid
        // as long as the coordinator lives.
        auto owned = std::make_unique<ScriptedStorage>(roots.path() + QStringLiteral("/t/transcript.jsonl"));
        storage = owned.get();
        // Stands in for the real sleep between attempts: it notes the length asked for and returns
        // at once, so retries cost the tests no time.
        coordinator = std::make_unique<ConversationTranscriptPersistenceCoordinator>(std::move(owned), [this](auto pause) {
            std::unique_lock lock(mutex);
            pauses.push_back(pause);
            // Holding the last pause keeps a failing unit mid-retry while the test schedules more.
            if (holdLastPause && pause == 300ms) {
                pausing = true;
                released.wait(lock, [this] { return !holdLastPause; });
                pausing = false;
            }
        });
        coordinator->setFailureHandler([this](const QString& message) {
            std::lock_guard lock(mutex);
            failures << message;
        });
    }

    ConversationTranscriptEntry entry(const QUuid& id, const char* text) {
        return test::transcriptEntry(id, QString::fromUtf8(text));
    }
    // Parks the queue inside a flush, so what is scheduled next waits for one drain.
    QCoro::Task<> holdQueue() {
        storage->holdSynchronize(true);
        auto parked = coordinator->flush();
        EXPECT_TRUE(test::waitUntil([this] { return storage->isHeld(); }));
        return parked;
    }
    void holdRetry() {
        std::lock_guard lock(mutex);
        holdLastPause = true;
    }
    // Call after holdRetry() and a scheduled write with at least two scripted failures; with
    // fewer, the 300 ms pause is not reached.
    void waitForHeldRetry() {
        EXPECT_TRUE(test::waitUntil([this] {
            std::lock_guard lock(mutex);
            return pausing;
        }));
    }
    void releaseRetry() {
        {
            std::lock_guard lock(mutex);
            holdLastPause = false;
        }
        released.notify_all();
    }
    QStringList reported() {
        std::lock_guard lock(mutex);
        return failures;
    }

    test::TemporaryRoots roots;
    ScriptedStorage* storage = nullptr;
    std::unique_ptr<ConversationTranscriptPersistenceCoordinator> coordinator;
    std::mutex mutex;
    std::condition_variable released;
    bool holdLastPause = false;
    bool pausing = false;
    std::vector<std::chrono::milliseconds> pauses;
    QStringList failures;
    QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
};

} // namespace

TEST_F(TranscriptCoordinatorTest, RevisionsWaitingTogetherAreWrittenOnceAsTheirNewest) {
    auto parked = holdQueue();
    coordinator->scheduleAppend(entry(a, "A1"));
    coordinator->scheduleAppend(entry(b, "B1"));
    coordinator->scheduleAppend(entry(a, "A2"));
    storage->holdSynchronize(false);
    test::run(std::move(parked));
    EXPECT_EQ(texts(coordinator->load()), (QStringList{"A2", "B1"}));
    // A keeps the place of its first scheduling but carries its newest text, and the two ids go
    // out in a single append.
    EXPECT_EQ(storage->writes(), QStringList{"append A2,B1"});
}

TEST_F(TranscriptCoordinatorTest, AppendsAfterASaveFoldIntoTheSnapshot) {
    coordinator->scheduleAppend(entry(c, "C0"));
    // The flush writes C0 before it parks, so C0 goes out by itself and C1 is the first entry to
    // wait.
    auto parked = holdQueue();
    coordinator->scheduleAppend(entry(c, "C1"));
    coordinator->scheduleSave({entry(a, "A1"), entry(b, "B1")});
    coordinator->scheduleAppend(entry(a, "A2"));
    // C is not in the saved snapshot, so C2 is added at its end, while A2 replaces A1 in place. C1
    // was scheduled before the save and is dropped, because a save states the whole history as of
    // that moment.
    coordinator->scheduleAppend(entry(c, "C2"));
    storage->holdSynchronize(false);
    test::run(std::move(parked));
    EXPECT_EQ(texts(test::run(coordinator->loadAsync())), (QStringList{"A2", "B1", "C2"}));
    EXPECT_EQ(storage->writes(), (QStringList{"append C0", "save A2,B1,C2"})) << "the save dropped C1";

    coordinator->scheduleSave({});
    EXPECT_TRUE(test::run(coordinator->loadAsync()).empty());
    // Saving an empty history removes the file instead of leaving an empty one.
    EXPECT_FALSE(QFileInfo::exists(storage->fileURL()));
}

TEST_F(TranscriptCoordinatorTest, RetriesTwiceWithGrowingPauses) {
    storage->failNextWrites(2);
    coordinator->scheduleAppend(entry(a, "A1"));
    test::run(coordinator->flush());
    // Two failures make two pauses, and the third attempt succeeds. A write that recovers this way
    // is not reported.
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{100ms, 300ms}));
    EXPECT_EQ(storage->attempts(), 3);
    EXPECT_TRUE(reported().isEmpty());
    EXPECT_EQ(texts(coordinator->load()), QStringList{"A1"});
}

TEST_F(TranscriptCoordinatorTest, APersistingFailureIsReportedOnceUntilAWriteSucceeds) {
    storage->failNextWrites(1000);
    coordinator->scheduleAppend(entry(a, "A1"));
    coordinator->load(); // the scheduled drain and the load's own drain both fail
    // Two drains with three attempts each.
    EXPECT_EQ(storage->attempts(), 6);
    ASSERT_EQ(reported().size(), 1);
    EXPECT_TRUE(reported().front().contains(QStringLiteral("No space left on device"))) << reported().front().toStdString();

    coordinator->scheduleAppend(entry(b, "B1"));
    coordinator->load();
    // Two more drains of three attempts, 6 + 6.
    EXPECT_EQ(storage->attempts(), 12);
    EXPECT_EQ(reported().size(), 1) << "the same failure again is not reported again";

    storage->failNextWrites(0);
    coordinator->scheduleAppend(entry(c, "C1"));
    EXPECT_EQ(texts(coordinator->load()), (QStringList{"A1", "B1", "C1"})) << "nothing unwritten was dropped";
    // A1 and B1 stayed pending through twelve failed attempts and now go out with C1, oldest
    // first, in one append.
    EXPECT_EQ(storage->writes(), QStringList{"append A1,B1,C1"});
    storage->failNextWrites(3);
    coordinator->scheduleAppend(entry(c, "C2"));
    // There is no load here, so the one scheduled drain uses up the three failures on the queue
    // while the test polls for the report.
    EXPECT_TRUE(test::waitUntil([this] { return reported().size() == 2; })) << "reported again after a successful write";
}

TEST_F(TranscriptCoordinatorTest, AFailedRevisionIsReplacedByItsNewerOne) {
    // Enough for one whole batch: the third attempt, made after the release, fails as well and
    // puts A1 back among the pending work, where A2 then replaces it.
    storage->failNextWrites(3);
    holdRetry();
    coordinator->scheduleAppend(entry(a, "A1"));
    waitForHeldRetry();
    coordinator->scheduleAppend(entry(b, "B1"));
    coordinator->scheduleAppend(entry(a, "A2"));
    releaseRetry();
    EXPECT_EQ(texts(coordinator->load()), (QStringList{"A2", "B1"}));
    EXPECT_EQ(storage->writes(), QStringList{"append A2,B1"}) << "failed ids go first; revision 1 of A is never written";
    EXPECT_EQ(reported().size(), 1);
}

TEST_F(TranscriptCoordinatorTest, AFailedSnapshotTakesLaterAppends) {
    storage->failNextWrites(3);
    holdRetry();
    coordinator->scheduleSave({entry(a, "A1"), entry(b, "B1")});
    waitForHeldRetry();
    coordinator->scheduleAppend(entry(b, "B2"));
    coordinator->scheduleAppend(entry(c, "C1"));
    releaseRetry();
    EXPECT_EQ(texts(coordinator->load()), (QStringList{"A1", "B2", "C1"}));
    // The failed save stays a save. The later appends are folded into its snapshot, B2 in place
    // and C1 at the end; writing them as appends would lose A1.
    EXPECT_EQ(storage->writes(), QStringList{"save A1,B2,C1"});
}

TEST_F(TranscriptCoordinatorTest, FailedWorkWaitsForTheNextCall) {
    storage->failNextWrites(3);
    coordinator->scheduleSave({entry(a, "A1")});
    // Once the report is there the batch has been given up, so the append below meets failed work
    // and not a retry in progress.
    ASSERT_TRUE(test::waitUntil([this] { return reported().size() == 1; }));
    coordinator->scheduleAppend(entry(b, "B1"));
    EXPECT_EQ(texts(coordinator->load()), (QStringList{"A1", "B1"}));
    // A single write with both entries shows that A1 was not written by itself in between.
    EXPECT_EQ(storage->writes(), QStringList{"save A1,B1"});
}

TEST_F(TranscriptCoordinatorTest, FlushReportsAFailureOnce) {
    storage->failNextWrites(6, EIO); // the scheduled drain and the flush's own drain
    coordinator->scheduleAppend(entry(a, "A1"));
    try {
        test::run(coordinator->flush());
        FAIL() << "flush should report the failed write";
    } catch (const ConversationTranscriptPersistenceError& error) {
        // The exception and the failure handler carry the same text. value(0) gives an empty
        // string if nothing was reported, so the comparison fails instead of reading past the
        // list.
        EXPECT_EQ(error.message(), reported().value(0));
        EXPECT_TRUE(error.message().contains(QStringLiteral("Input/output error")));
    }
    EXPECT_EQ(reported().size(), 1);
    EXPECT_NO_THROW(test::run(coordinator->flush())) << "the failure was consumed; A1 now writes";
    EXPECT_EQ(texts(coordinator->load()), QStringList{"A1"});
}

TEST_F(TranscriptCoordinatorTest, OverlappingLoadsShareOneRead) {
    coordinator->scheduleAppend(entry(a, "A1"));
    // The second round checks that a failed read also goes to both callers, and that the failure
    // of a shared read is not kept for later ones.
    for (bool failing : {false, true}) {
        storage->failLoads(failing);
        auto parked = holdQueue();
        // Taken while the queue is parked, so the difference below counts just the read made for
        // the two loads.
        const int before = storage->loads();
        auto first = coordinator->loadAsync();
        auto second = coordinator->loadAsync();
        storage->holdSynchronize(false);
        test::run(std::move(parked));
        if (failing) {
            EXPECT_THROW(test::run(std::move(first)), FileError);
            EXPECT_THROW(test::run(std::move(second)), FileError);
        } else {
            EXPECT_EQ(texts(test::run(std::move(first))), QStringList{"A1"});
            EXPECT_EQ(texts(test::run(std::move(second))), QStringList{"A1"});
        }
        EXPECT_EQ(storage->loads() - before, 1) << failing;
    }
}

// No flush and no load here: the coordinator's destructor has to write what is still scheduled.
// The inner block ends its life before the file is read, and the path constructor puts it on a
// plain storage without scripting.
TEST(TranscriptCoordinator, RealFileKeepsEverythingScheduledBeforeItGoes) {
    test::TemporaryRoots roots;
    const QString path = roots.path() + QStringLiteral("/history.jsonl");
    std::vector<ConversationTranscriptEntry> expected;
    {
        ConversationTranscriptPersistenceCoordinator coordinator(path);
        EXPECT_EQ(coordinator.storageQueue().label(), QStringLiteral("dev.ombrelo.transcript-persistence"));
        for (int i = 0; i < 50; ++i) {
            auto e = test::transcriptEntry(QUuid::createUuid(), QStringLiteral("n%1").arg(i));
            coordinator.scheduleAppend(e);
            expected.push_back(e);
        }
    }
    // Compares whole entries, so order and fields are checked along with the number of 50.
    EXPECT_EQ(ConversationTranscriptStorage(path).load(), expected);
}
