#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"

#include "OmbreloCore/Foundation/DataRootLock.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemPersistenceCoordinator.h"
#include "StoreFixtures.h"
#include "support/TestSupport.h"

#include <condition_variable>
#include <thread>

using namespace ombrelo;
using namespace ombrelo::test::store;

namespace {

using SharedRoot = StoreTest;

// Two stores on two roots, each committing publications on its own thread into one receipts file.
void commitPublicationsSideBySide(ConversationWorkSessionStorage& first, ConversationWorkSessionStorage& second, int rounds) {
    const auto a = record(1);
    const auto b = record(2);
    first.createSession(a);
    second.createSession(b);
    std::thread other([&] {
        try {
            for (int i = 1; i <= rounds; ++i) second.commitOutcomePublication(receipt(1000 + i, b), b.profileID);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    });
    for (int i = 1; i <= rounds; ++i) first.commitOutcomePublication(receipt(i, a), a.profileID);
    other.join();
}

} // namespace

TEST_F(SharedRoot, EveryStoreOnOneFolderSharesOneLockWhateverTheSpelling) {
    QDir().mkpath(root());
    const QString link = dir.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(root(), link));
    const auto viaLink = ConversationWorkSessionStorage(link + QStringLiteral("/./"), files);
    EXPECT_EQ(&store().workItemStorage().rootLock(), &viaLink.workItemStorage().rootLock());
    EXPECT_EQ(DataRootLock::forRoot(root()).get(), &viaLink.workItemStorage().rootLock());
}

TEST_F(SharedRoot, EditsThroughTheStoreAndTheWorkItemCoordinatorAreNeverLost) {
    const auto r = created(1);
    store().saveWorkItems({item(1, r), item(2, r)}, r);
    constexpr int rounds = 25;
    // One side confirms item 1 again and again through the session store; the other renames item 2
    // through the work-item store's read-modify-write, on another thread.
    std::thread other([&] {
        ConversationWorkItemStorage workItems(root());
        for (int i = 1; i <= rounds; ++i) {
            workItems.updateWorkItems(r, [&](std::vector<WorkItem> items) {
                for (auto& w : items)
                    if (w.id == item(2, r).id) w.title = QStringLiteral("Renamed %1").arg(i);
                return items;
            });
        }
    });
    for (int i = 1; i <= rounds; ++i) store().confirmWorkItem(item(1, r).id, r.id, r.profileID, at(i));
    other.join();
    const auto items = open()->loadWorkItems(r);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].updatedAt, at(rounds));
    EXPECT_EQ(items[1].title, QStringLiteral("Renamed %1").arg(rounds));
}

TEST_F(SharedRoot, ARebuildNeverDropsALineAnotherStoreJustAdded) {
    QDir().mkpath(root());
    constexpr int sessions = 12;
    std::atomic<bool> done{false};
    std::thread rebuilder([&] {
        auto second = open();
        while (!done) second->rebuildIndex();
    });
    for (int n = 1; n <= sessions; ++n) created(n);
    done = true;
    rebuilder.join();
    EXPECT_EQ(readJson(indexPath()).value(QStringLiteral("sessions")).toArray().size(), sessions);
}

TEST_F(SharedRoot, TwoStoresReplayingOneJournalApplyItOnce) {
    const auto r = created(1);
    store().saveWorkItems({item(1, r, 10)}, r);
    const auto published = receipt(1, r, {item(1, r).id});
    WorkItem marked = item(1, r);
    marked.publishedAt = published.createdAt;
    marked.updatedAt = published.createdAt;
    AtomicFile::writeJson(journal(QStringLiteral("publication"), r),
                          QJsonObject{{QStringLiteral("schema_version"), 1},
                                      {QStringLiteral("profile_id"), Json::uuidString(r.profileID)},
                                      {QStringLiteral("receipt"), published.toJson()},
                                      {QStringLiteral("work_items"), QJsonArray{marked.toJson()}}});
    test::LogCapture log;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { open()->loadIndex(); });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(QFileInfo::exists(journal(QStringLiteral("publication"), r)));
    EXPECT_EQ(receipts()->load().size(), 1u);
    EXPECT_EQ(store().loadWorkItems(r).at(0).publishedAt, published.createdAt);
    EXPECT_FALSE(log.contains(QStringLiteral("outcome_journal")));
}

TEST_F(SharedRoot, AWorkItemCoordinatorSaveWaitsForTheStoresReadModifyWrite) {
    const auto r = created(1);
    store().saveWorkItems({item(1, r), item(2, r)}, r);
    ConversationWorkItemPersistenceCoordinator workItems(root() + QStringLiteral("/./"));

    // The store's confirmation stops at its first read, after it took the folder's lock.
    std::mutex mutex;
    std::condition_variable wake;
    bool inside = false, released = false;
    std::atomic<bool> armed{true};
    files->beforeRead = [&](const QString& path) {
        if (!path.endsWith(QStringLiteral("metadata.json")) || !armed.exchange(false)) return;
        std::unique_lock lock(mutex);
        inside = true;
        wake.notify_all();
        wake.wait(lock, [&] { return released; });
    };
    std::thread confirming([&] { store().confirmWorkItem(item(1, r).id, r.id, r.profileID, at(5)); });
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(wake.wait_for(lock, std::chrono::seconds(20), [&] { return inside; }));
    }
    bool heldElsewhere = false;
    std::thread probe([&] {
        const auto lock = DataRootLock::forRoot(root());
        heldElsewhere = !lock->try_lock();
        if (!heldElsewhere) lock->unlock();
    });
    probe.join();
    EXPECT_TRUE(heldElsewhere);

    WorkItem renamed = item(2, r);
    renamed.title = QStringLiteral("Renamed");
    auto saving = workItems.saveWorkItems({item(1, r), renamed, item(3, r)}, r);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    wake.notify_all();
    confirming.join();
    test::run(std::move(saving));
    files->beforeRead = nullptr;

    // The coordinator's list landed after the store's write, so nothing of it was overwritten.
    const auto items = open()->loadWorkItems(r);
    ASSERT_EQ(items.size(), 3u);
    for (const auto& w : items) {
        if (w.id == item(1, r).id) {
            EXPECT_EQ(w.updatedAt, at(0));
        }
        if (w.id == item(2, r).id) {
            EXPECT_EQ(w.title, QStringLiteral("Renamed"));
        }
    }
    EXPECT_EQ(test::run(workItems.openItemCount(r.id)), 3);
}

TEST_F(SharedRoot, ReceiptStoresOnOneFileKeepEveryReceiptWhateverTheSpelling) {
    const QString folder = dir.path() + QStringLiteral("/receipts");
    QDir().mkpath(folder);
    ConversationWorkSessionStorage first(root(), files, std::make_shared<OutcomePublicationReceiptStorage>(folder + QStringLiteral("/r.json")));
    ConversationWorkSessionStorage second(dir.path() + QStringLiteral("/other-sessions"), files,
                                          std::make_shared<OutcomePublicationReceiptStorage>(folder + QStringLiteral("/../receipts/./r.json")));
    constexpr int rounds = 20;
    commitPublicationsSideBySide(first, second, rounds);
    EXPECT_EQ(OutcomePublicationReceiptStorage(folder + QStringLiteral("/r.json")).load().size(), 2u * rounds);
}

TEST_F(SharedRoot, StoresWithoutAReceiptStoreUseTheProcesssOneForTheFile) {
    const test::TemporaryRoots roots;
    const QString path = OutcomePublicationReceiptStorage::defaultFileURL();
    const QFileInfo info(path);
    const auto shared = ConversationWorkSessionStorage::sharedPublicationReceiptStorage(path);
    EXPECT_EQ(shared, ConversationWorkSessionStorage::sharedPublicationReceiptStorage(info.path() + QStringLiteral("/../") +
                                                                                     QFileInfo(info.path()).fileName() + u'/' + info.fileName()));
    EXPECT_NE(shared, ConversationWorkSessionStorage::sharedPublicationReceiptStorage(info.path() + QStringLiteral("/other.json")));

    ConversationWorkSessionStorage first(root(), files);
    ConversationWorkSessionStorage second(dir.path() + QStringLiteral("/other-sessions"), files);
    constexpr int rounds = 20;
    commitPublicationsSideBySide(first, second, rounds);
    EXPECT_EQ(shared->load().size(), 2u * rounds);
}
