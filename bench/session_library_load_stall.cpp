// The start-up library load of 10,000 saved sessions: the longest time the main thread's event loop
// goes without a turn while the load runs, against the baseline of reading the same index on the
// main thread itself. A frame is about 16.7 ms. A third run loads through the real session store
// and work-item store from an "index.json" of 10,000 rows in a temporary folder.
// On two cores, program and baseline alike: OMBRELO_BENCH_CPUS=6,7 (docs/DEVELOPING.md, Build and test).
#include "bench/support/BenchMachine.h"
#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "OmbreloCore/Store/ConversationSessionSearchService.h"
#include "OmbreloCore/Store/ConversationWorkSessionPersistenceCoordinator.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemPersistenceCoordinator.h"
#include "OmbreloCore/Foundation/WorkerPool.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <algorithm>
#include <benchmark/benchmark.h>

#include <qcoro/qcorofuture.h>

using namespace ombrelo;

namespace {

constexpr int kSessions = 10'000;

// What the store's queue does for the index: decode and order every row.
std::vector<ConversationSessionIndexEntry> readIndex() {
    std::vector<ConversationSessionIndexEntry> rows;
    rows.reserve(kSessions);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (int i = 0; i < kSessions; ++i) {
        ConversationSessionIndexEntry row;
        row.sessionID = QUuid::createUuid();
        row.profileID = QUuid::createUuid();
        row.profileNameSnapshot = QStringLiteral("Profile %1").arg(i % 20);
        row.title = QStringLiteral("Weekly planning with the partner team %1").arg(i);
        row.startedAt = start.addSecs(i * 37 % 86'400);
        row.participantLabel = QStringLiteral("Anna");
        row.status = ConversationWorkSessionStatus::completed;
        rows.push_back(ConversationSessionIndexEntry::fromJson(row.toJson()));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ConversationSessionIndexEntry& a, const ConversationSessionIndexEntry& b) {
        return ConversationSessionList::precedesInLibraryOrder(a.startedAt, a.sessionID, b.startedAt, b.sessionID);
    });
    return rows;
}

class IndexStore final : public SessionLibraryStore {
public:
    explicit IndexStore(bool onMainThread) : m_onMainThread(onMainThread) {}
    QCoro::Task<> recoverInterruptedSessions() override { co_return; }
    QCoro::Task<> migrateLegacyProfileHistoryIfNeeded(ConversationProfile) override { co_return; }
    QCoro::Task<std::vector<ConversationSessionIndexEntry>> loadIndex() override {
        if (m_onMainThread) co_return readIndex();
        auto promise = std::make_shared<QPromise<std::vector<ConversationSessionIndexEntry>>>();
        promise->start();
        QFuture<std::vector<ConversationSessionIndexEntry>> reading = promise->future();
        ombrelo::workerPool().start([promise] {
            promise->addResult(readIndex());
            promise->finish();
        });
        co_return co_await reading;
    }
    // The list and its counts come from the same rows here.
    QCoro::Task<ConversationSessionList> loadListedIndex() override { co_return co_await loadIndex(); }
    QCoro::Task<std::vector<WorkItemIndexEntry>> loadWorkItemIndex() override { co_return {}; }
    QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loadPendingReviewIndex() override { co_return {}; }
    QCoro::Task<ConversationSessionRecord> renameSession(QUuid, QUuid, QString, QDateTime) override { co_return {}; }
    QCoro::Task<> deleteSession(QUuid, QUuid) override { co_return; }
    QCoro::Task<ConversationWorkSessionSnapshot> loadSession(QUuid) override { throw std::logic_error("not loaded here"); }

private:
    bool m_onMainThread;
};

// A store folder whose "index.json" lists kSessions sessions.
const QString& realStoreRoot() {
    static QTemporaryDir folder;
    static const QString root = [] {
        // Nothing of the store reaches the user's own folders.
        const QString base = folder.path();
        Paths::setRoots(PathRoots{base + QStringLiteral("/data"), base + QStringLiteral("/config"), base + QStringLiteral("/run"),
                                  base + QStringLiteral("/system"), base + QStringLiteral("/cache")});
        const QString path = base + QStringLiteral("/work-sessions");
        QJsonArray rows;
        for (const ConversationSessionIndexEntry& row : readIndex()) rows.append(row.toJson());
        AtomicFile::ensurePrivateDirectory(path);
        (void)AtomicFile::writeJson(path + QStringLiteral("/index.json"),
                                    QJsonObject{{QStringLiteral("schema_version"), 1}, {QStringLiteral("sessions"), rows}});
        return path;
    }();
    return root;
}

std::shared_ptr<SessionLibraryStore> makeStore(int kind) {
    if (kind < 2) return std::make_shared<IndexStore>(kind == 1);
    const QString root = realStoreRoot();
    auto persistence = std::make_shared<ConversationWorkSessionPersistenceCoordinator>(root);
    auto sessions = std::make_shared<CoordinatorWorkSessionStore>(persistence, std::make_shared<ConversationSessionSearchService>(root));
    return std::make_shared<CoordinatorFamilyStore>(sessions, persistence, std::make_shared<ConversationWorkItemPersistenceCoordinator>(root));
}

// Runs one load and answers the longest gap between two turns of the event loop, in ms.
// Kinds: 0 the index read off the main thread, 1 on it (the baseline), 2 the real stores.
double longestStall(int kind) {
    ViewModelState state;
    ViewModelServices services;
    FamilyLinks links;
    OwnerLifetime owner;
    ViewModelContext context{state, services, links, owner.guard()};
    SessionLibrary library(context, makeStore(kind));
    int observed = 0;
    state.objectWillChange.subscribe([&observed] { ++observed; });

    QElapsedTimer clock;
    clock.start();
    library.startConversationSessionArchiveLoad();
    qint64 last = clock.nsecsElapsed(), longest = 0;
    while (state.library.isConversationSessionArchiveLoading()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    }
    if (state.library.conversationSessions().size() != kSessions) std::abort();
    return double(longest) / 1e6;
}

void run(benchmark::State& state, int kind) {
    if (kind == 2) (void)realStoreRoot();
    double worst = 0;
    for (auto _ : state) worst = std::max(worst, longestStall(kind));
    state.counters["longest_main_thread_stall_ms"] = worst;
    state.counters["frame_ms"] = 1000.0 / 60.0;
}

void BM_LibraryLoad10kSessions(benchmark::State& state) { run(state, 0); }
void BM_LibraryLoad10kSessionsFromTheRealStore(benchmark::State& state) { run(state, 2); }
void BM_Baseline_IndexReadOnMainThread(benchmark::State& state) { run(state, 1); }

} // namespace

BENCHMARK(BM_LibraryLoad10kSessions)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LibraryLoad10kSessionsFromTheRealStore)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Baseline_IndexReadOnMainThread)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ombrelo::bench::runBenchmarks(argc, argv);
    return 0;
}
