/*
 * Tests the coordinator that runs session store calls on a queue of its own and hands their
 * results back as tasks. Each test starts calls from the test thread, waits for them with
 * test::run, then checks the store, the recorded file steps or the returned records. Tests that
 * depend on what is waiting in the queue first block it with occupyQueue(), queue or call more
 * while it stands still, then call release() and only afterwards wait for the blocked call.
 */
#include "OmbreloCore/Store/ConversationWorkSessionPersistenceCoordinator.h"

#include "Platform/Foundation/ManualClock.h"
#include "StoreFixtures.h"
#include "support/TestSupport.h"

#include <condition_variable>
#include <thread>

using namespace ombrelo;
using namespace ombrelo::test::store;

namespace {

class WorkSessionPersistenceCoordinator : public StoreTest {
public:
    // Shared with the coordinator, so a test that advances it changes the time the coordinator
    // reads.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(at(5000));
    std::unique_ptr<ConversationWorkSessionPersistenceCoordinator> coordinator =
        std::make_unique<ConversationWorkSessionPersistenceCoordinator>(root(), files, receipts(), clock);

    // Holds the queue inside the next store operation's first file change until release().
    QCoro::Task<> occupyQueue() {
        files->beforeChange = [this](const QString&, const QString&) {
            std::unique_lock lock(m_mutex);
            m_busy = true;
            m_wake.notify_all();
            m_wake.wait(lock, [&] { return m_released; });
        };
        auto call = coordinator->createSession(record(99, uuid(901)));
        std::unique_lock lock(m_mutex);
        // Returning only once the hook has been entered guarantees that whatever the test queues
        // next waits behind session 99. The time limit turns a hook that is never reached into a
        // failed expectation instead of a hang.
        EXPECT_TRUE(m_wake.wait_for(lock, std::chrono::seconds(20), [&] { return m_busy; }));
        return call;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
    }

private:
    // Guards both flags: the hook sets m_busy and the test thread sets m_released.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_busy = false, m_released = false;
};

} // namespace

TEST_F(WorkSessionPersistenceCoordinator, CallsRunInOrderOnTheQueueAndNeverOverlap) {
    std::set<std::thread::id> threads;
    std::mutex mutex;
    files->beforeChange = [&](const QString&, const QString&) {
        std::lock_guard guard(mutex);
        threads.insert(std::this_thread::get_id());
    };
    test::run(coordinator->createSession(record(1)));
    auto renamed = test::run(coordinator->renameSession(profileA(), uuid(1), QStringLiteral("After"), at(9)));
    EXPECT_EQ(test::run(coordinator->loadSession(uuid(1), std::nullopt)).record, renamed);

    // All eight creations are started before any is waited for, so overlapping runs would have the
    // chance to show up as a second thread id. With session 1 the index then holds nine.
    std::vector<QCoro::Task<>> calls;
    for (int n = 2; n <= 9; ++n) calls.push_back(coordinator->createSession(record(n)));
    for (auto& call : calls) test::run(std::move(call));
    EXPECT_EQ(test::run(coordinator->loadIndex()).size(), 9u);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

// An update or a rename leaves its session's search text to the queue: one write behind what is queued
// by then, which the changes queued meanwhile share.
TEST_F(WorkSessionPersistenceCoordinator, ChangesQueuedTogetherShareOneSearchTextWrite) {
    test::run(coordinator->createSession(record(1)));
    auto r = record(1);
    auto held = occupyQueue();
    std::vector<QCoro::Task<>> updates;
    for (int n = 1; n <= 3; ++n) {
        r.objective = QStringLiteral("Wombat %1").arg(n);
        // Each update carries the fixture's title and a new objective. The rename is queued last,
        // so the final text should hold "Wombat 3" together with "Kangaroo".
        updates.push_back(coordinator->updateSession(r));
    }
    auto renaming = coordinator->renameSession(profileA(), uuid(1), QStringLiteral("Kangaroo"), at(9));
    // Clears the steps logged while session 1 was created, so the count below covers only the
    // queued changes.
    files->resetCounts();
    release();
    test::run(std::move(held));
    for (auto& update : updates) test::run(std::move(update));
    test::run(std::move(renaming));
    test::run(coordinator->loadIndex()); // behind the write
    EXPECT_EQ(files->steps().filter(QStringLiteral("writeUnsynchronized ") + SessionSearchText::fileName).size(), 1);
    // Only the session that held the queue, which has nothing but its record, has no text yet.
    EXPECT_EQ(store().staleSearchTexts(), (std::vector<std::pair<QUuid, QUuid>>{{uuid(901), uuid(99)}}));
    for (const char* query : {"kangaroo", "wombat 3"}) EXPECT_EQ(store().searchSessions(QString::fromLatin1(query), 10, 8).matchedSessionCount, 1) << query;
}

TEST_F(WorkSessionPersistenceCoordinator, StoreErrorsArriveUnchangedAndTheNextCallRuns) {
    // Nothing has been created yet, so the load fails inside the store. The creation after it
    // shows that a failed call doesn't stop the queue.
    const auto error = test::caught<ConversationWorkSessionStorageError>([&] { test::run(coordinator->loadSession(uuid(1), std::nullopt)); });
    EXPECT_EQ(error, ConversationWorkSessionStorageError::of(ConversationWorkSessionStorageError::Case::sessionNotFound));
    EXPECT_NO_THROW(test::run(coordinator->createSession(record(1))));
}

TEST_F(WorkSessionPersistenceCoordinator, TheTranscriptPathAnswersWhileTheQueueIsBusy) {
    auto busy = occupyQueue();
    const QUuid upper(QStringLiteral("{ABCDEF00-0000-4000-8000-00000000000A}"));
    // Called before release(): if the path needed the queue, this line would wait forever. The
    // expected folders are lower case and without braces, although the id was given in upper case.
    EXPECT_EQ(coordinator->transcriptFileURL(upper, upper),
              root() + QStringLiteral("/abcdef00-0000-4000-8000-00000000000a/abcdef00-0000-4000-8000-00000000000a/transcript.jsonl"));
    release();
    test::run(std::move(busy));
}

TEST_F(WorkSessionPersistenceCoordinator, RecoveryTakesTheTimeWhenTheQueueReachesIt) {
    auto running = record(1);
    // Recovery closes sessions left active, so the record is stored as active and without an end
    // time.
    running.status = ConversationWorkSessionStatus::active;
    running.endedAt.reset();
    test::run(coordinator->createSession(running));
    auto busy = occupyQueue();
    auto call = coordinator->recoverInterruptedSessions();
    // The call is queued at 5000 but can run only after release(), when the clock shows 5010. A
    // time taken at the call would leave 5000 in updatedAt and endedAt.
    clock->advance(std::chrono::seconds(10));
    release();
    test::run(std::move(busy));
    test::run(std::move(call));
    const auto closed = test::run(coordinator->loadRecord(profileA(), running.id));
    EXPECT_EQ(closed.status, ConversationWorkSessionStatus::interrupted);
    EXPECT_EQ(closed.updatedAt, at(5010));
    EXPECT_EQ(closed.endedAt, at(5010));
}

TEST_F(WorkSessionPersistenceCoordinator, MigrationTakesTheProfilesLanguagesAndDropsTheRecord) {
    test::TemporaryRoots roots;
    ConversationProfile profile;
    profile.id = profileA();
    profile.name = QStringLiteral("Sales");
    profile.sourceLanguage = AppLanguage(QStringLiteral("fr-FR"));
    profile.targetLanguage = AppLanguage::english();
    // Writes the old history straight to the profile's own transcript file, where the migration
    // has to find it.
    ConversationTranscriptStorage(ConversationTranscriptStorage::profileFileURL(profile.id)).save({entry(1, QStringLiteral("bonjour"))});
    test::run(coordinator->migrateLegacyProfileHistoryIfNeeded(profile));
    const auto sessions = test::run(coordinator->loadAllSessions());
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].record.sourceLocale, QStringLiteral("fr-FR"));
    // The profile's target language is English, yet the migrated session claims no transcript
    // translation.
    EXPECT_FALSE(sessions[0].record.transcriptTranslationLocale);
    EXPECT_EQ(sessions[0].transcript.size(), 1u);
}
