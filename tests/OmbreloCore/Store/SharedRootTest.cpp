#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"

#include "OmbreloCore/Foundation/DataRootLock.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemPersistenceCoordinator.h"
#include "StoreFixtures.h"
#include "support/TestSupport.h"

#include <thread>

using namespace ombrelo;
using namespace ombrelo::test::store;

namespace {

using SharedRoot = StoreTest;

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
