#include "OmbreloCore/WorkItems/ConversationWorkItemPersistenceCoordinator.h"
#include "OmbreloCore/WorkItems/WorkItemIndexRules.h"
#include "OmbreloCore/WorkItems/WorkItemIndexShard.h"
#include "OmbreloCore/WorkItems/WorkItemStorageError.h"
#include "WorkItemStorageFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <atomic>
#include <poll.h>
#include <random>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace ombrelo;
using namespace ombrelo::test::workitems;

namespace {

// Tells when some thread has finished reading a file of a folder (inotify: closed without writing).
class ReadWatch {
public:
    explicit ReadWatch(const QString& folder) : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CLOSE_NOWRITE);
    }
    ~ReadWatch() { ::close(m_fd); }

    bool waitForRead(const QString& name, int timeoutMs = 10'000) {
        QElapsedTimer timer;
        timer.start();
        alignas(inotify_event) char buffer[4096];
        while (timer.elapsed() < timeoutMs) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && QString::fromUtf8(event->name) == name) return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

private:
    int m_fd;
};

std::vector<WorkItem> retitled(std::vector<WorkItem> items, const QString& prefix) {
    for (std::size_t i = 0; i < items.size(); ++i) items[i].title = prefix + QString::number(i);
    return items;
}

} // namespace

// A rebuild reads a session's document, then a save through another store replaces it before the rebuild
// writes the shard. The shard must never carry the newer document's signature over the older rows, or
// those rows would be trusted from then on, across restarts.
TEST_F(WorkItemStorageTest, ShardIsNeverSignedWithANewerDocumentThanItsRows) {
    ConversationWorkItemStorage saver(root());
    ConversationWorkItemStorage loader(root());
    const auto r = session(1);
    writeMetadata(r);
    const auto items = itemsOf(r, 3);
    saver.saveWorkItems(retitled(items, QStringLiteral("Old ")), r);
    QFile::remove(file(r, QStringLiteral("work-items-index-shard.json")));
    forgetCache(saver);

    ReadWatch watch(folder(r));
    std::vector<WorkItemIndexEntry> loaded;
    {
        std::unique_lock hold(saver.rootLock()); // the loader may read, but not write its shard yet
        std::thread loading([&] { loaded = loader.loadIndex(); });
        const bool read = watch.waitForRead(QStringLiteral("work-items.json"));
        if (read) saver.saveWorkItems(retitled(items, QStringLiteral("New ")), r);
        hold.unlock();
        loading.join();
        ASSERT_TRUE(read);
    }
    for (const auto& title : titles(loaded)) EXPECT_TRUE(title.startsWith(QStringLiteral("New "))) << title.toStdString();

    const QJsonObject shard = readJson(file(r, QStringLiteral("work-items-index-shard.json")));
    const auto signature = SourceFileSignature::fromJson(shard.value(QStringLiteral("source_signature")));
    EXPECT_EQ(signature, SourceFileSignature::of(AtomicFile::identityOf(file(r, QStringLiteral("work-items.json")))));
    for (const auto& row : shard.value(QStringLiteral("items")).toArray())
        EXPECT_TRUE(row.toObject().value(QStringLiteral("title")).toString().startsWith(QStringLiteral("New ")));
    forgetCache(saver);
    for (const auto& title : titles(ConversationWorkItemStorage(root()).loadIndex())) EXPECT_TRUE(title.startsWith(QStringLiteral("New ")));
}

// The document is what counts: a shard that cannot be written is a later cache miss, not a failed save.
TEST_F(WorkItemStorageTest, ShardWriteFailureLeavesTheSaveStanding) {
    ConversationWorkItemStorage store(root());
    const auto r = seeded(store, 1, 1);
    ASSERT_EQ(store.loadIndex().size(), 1u);
    const QString shard = file(r, QStringLiteral("work-items-index-shard.json"));
    QFile::remove(shard);
    QDir().mkpath(shard); // a folder where the shard goes: its replacement fails
    EXPECT_NO_THROW(store.saveWorkItems(itemsOf(r, 2), r));
    EXPECT_EQ(store.loadWorkItems(r.profileID, r.id).size(), 2u);
    EXPECT_EQ(store.loadIndex().size(), 2u);
    forgetCache(store);
    EXPECT_EQ(store.loadIndex().size(), 2u); // rebuilt from the document

    // A document that cannot be written fails the save and leaves the cache as it was.
    const QString reviews = file(r, QStringLiteral("outcome-reviews.json"));
    QDir().mkpath(reviews);
    EXPECT_TRUE(test::caught<FileError>([&] { store.saveWorkItems(itemsOf(r, 2), r); store.saveReviews({reviewOf(r, 1, 1)}, r); }));
    EXPECT_TRUE(store.loadPendingReviewIndex().empty());
}

// Two store objects on two threads, one saving and removing, one loading and rebuilding: the shared cache
// ends equal to what the files say.
TEST_F(WorkItemStorageTest, TwoStoresOnTwoThreadsKeepOneCache) {
    ConversationWorkItemStorage writer(root());
    ConversationWorkItemStorage reader(root());
    std::vector<ConversationSessionRecord> sessions;
    for (int n = 1; n <= 5; ++n) {
        sessions.push_back(session(n));
        writeMetadata(sessions.back());
    }
    std::atomic<bool> done{false};
    std::atomic<int> readerFailures{0};
    std::thread reading([&] {
        int round = 0;
        while (!done) {
            try {
                if (++round % 7 == 0) {
                    reader.rebuildIndex();
                    reader.rebuildPendingReviewIndex();
                } else {
                    reader.loadIndex();
                    reader.loadPendingReviewIndex();
                    reader.openItemCountsBySession();
                }
            } catch (const std::exception&) {
                ++readerFailures;
            }
        }
    });
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        const auto& s = sessions[random() % sessions.size()];
        if (round % 10 == 9) writer.removeSession(s.id); // then saved again below, so the files still count
        auto items = itemsOf(s, static_cast<int>(random() % 6));
        for (auto& w : items) w.updatedAt = at(round);
        writer.saveWorkItems(items, s);
        writer.saveReviews(random() % 2 ? std::vector{reviewOf(s, 10 * (s.id.data4[7]) + 1, s.id.data4[7])} : std::vector<OutcomeReviewRecord>{}, s);
    }
    done = true;
    reading.join();
    EXPECT_EQ(readerFailures, 0);

    const auto cached = writer.loadIndex();
    const auto cachedPending = writer.loadPendingReviewIndex();
    const auto counts = writer.openItemCountsBySession();
    ConversationWorkItemStorage fresh(root());
    const auto rebuilt = fresh.rebuildIndex();
    EXPECT_EQ(cached, rebuilt);
    EXPECT_EQ(cachedPending, fresh.rebuildPendingReviewIndex());
    for (auto it = counts.begin(); it != counts.end(); ++it) EXPECT_EQ(it.value(), WorkItemIndexRules::openItemCounts(rebuilt).value(it.key(), 0));
}

TEST_F(WorkItemStorageTest, CoordinatorRunsCallsInOrderAndPassesErrorsOn) {
    ConversationWorkItemPersistenceCoordinator coordinator(root());
    EXPECT_TRUE(test::run(coordinator.loadIndex()).empty()); // no folder yet
    EXPECT_TRUE(test::run(coordinator.loadPendingReviewIndex()).empty());

    const auto r = session(1);
    writeMetadata(r);
    // Submitted together, run in submission order: the load sees the save.
    auto saving = coordinator.saveWorkItems(itemsOf(r, 2), r);
    auto counting = coordinator.openItemCount(r.id);
    test::run(std::move(saving));
    EXPECT_EQ(test::run(std::move(counting)), 2);
    EXPECT_EQ(test::run(coordinator.loadWorkItems(r.profileID, r.id)).size(), 2u);

    AtomicFile::writeJson(file(r, QStringLiteral("outcome-reviews.json")),
                          QJsonObject{{QStringLiteral("schema_version"), 7}, {QStringLiteral("reviews"), QJsonArray()}});
    EXPECT_EQ(test::caught<WorkItemStorageError>([&] { test::run(coordinator.loadReviews(r.profileID, r.id)); })->version(), 7);
    test::run(coordinator.saveReviews({reviewOf(r, 1, 1)}, r));
    EXPECT_EQ(test::run(coordinator.loadPendingReviewIndex()).size(), 1u);
    test::run(coordinator.removeSession(r.id));
    EXPECT_TRUE(test::run(coordinator.loadPendingReviewIndex()).empty());
    EXPECT_EQ(test::run(coordinator.rebuildIndex()).size(), 2u);
    EXPECT_EQ(test::run(coordinator.rebuildPendingReviewIndex()).size(), 1u);
}

namespace {

// The nice value of each of this process's threads named `name`, from /proc.
QList<int> niceOfThreadsNamed(const QByteArray& name) {
    QList<int> values;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name) continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // Field 19 is the nice value; the command name in field 2 may hold spaces, so count after its ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        values.append(fields.value(16).toInt());
    }
    return values;
}

} // namespace

// The start's index builds read every session's documents on this queue while the window builds its
// first screens: on a two-core machine it must leave the processor to the window's thread first.
TEST_F(WorkItemStorageTest, CoordinatorQueueRunsBelowTheCallersPriority) {
    ConversationWorkItemPersistenceCoordinator coordinator(root());
    (void)test::run(coordinator.loadIndex());
    const QByteArray label = QByteArray(ConversationWorkItemPersistenceCoordinator::kQueueLabel).right(15);
    const QList<int> queue = niceOfThreadsNamed(label);
    ASSERT_EQ(queue.size(), 1) << label.constData();
    EXPECT_EQ(queue.first(), std::min(getpriority(PRIO_PROCESS, 0) + 10, 19));
}
