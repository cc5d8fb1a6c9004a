// Saving one session's 25 work items while the shared cache holds an inbox index of 100,000 rows (the
// rows are swapped in by a sort of the session's rows and a linear merge), beside the same save with
// nothing cached, which is the document and shard writes alone.
// On two cores, program and baseline alike: OMBRELO_BENCH_CPUS=6,7 (docs/DEVELOPING.md, Build and test).
#include "bench/support/BenchMachine.h"
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/WorkItems/ConversationWorkItemStorage.h"
#include "OmbreloCore/WorkItems/WorkItemIndexRules.h"
#include "bench/support/WorkItemBenchSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ombrelo;
using ombrelo::bench::id;
using ombrelo::bench::kStart;

namespace {

constexpr int kCachedRows = 100'000;
constexpr int kItems = 25;


ConversationSessionRecord sessionRecord(int n) {
    ConversationSessionRecord r;
    r.id = id(1, n);
    r.profileID = id(2, n % 20);
    r.profileNameSnapshot = QStringLiteral("Profile");
    r.title = QStringLiteral("Session %1").arg(n);
    r.participantLabel = QStringLiteral("Anna");
    r.startedAt = r.createdAt = r.updatedAt = kStart;
    return r;
}

WorkItem workItem(const ConversationSessionRecord& r, int n, int round) {
    WorkItem w;
    w.id = id(3, n);
    w.sessionID = r.id;
    w.title = QStringLiteral("Send the revised budget %1").arg(n);
    w.ownerKind = WorkItemOwnerKind::me;
    w.reviewState = n % 4 == 0 ? WorkItemReviewState::needsReview : WorkItemReviewState::confirmed;
    w.duePrecision = WorkItemDuePrecision::dateTime;
    w.dueAt = kStart.addSecs((n * 7919) % 100'000);
    w.createdAt = kStart;
    w.updatedAt = kStart.addSecs(round);
    return w;
}

// 4,000 other sessions of 25 rows, in index order.
std::vector<WorkItemIndexEntry> cachedRows() {
    std::vector<WorkItemIndexEntry> rows;
    rows.reserve(kCachedRows);
    for (int i = 0; i < kCachedRows; ++i) rows.emplace_back(workItem(sessionRecord(100 + i / kItems), 1'000 + i, 0), sessionRecord(100 + i / kItems));
    return WorkItemIndexRules::sortedIndex(std::move(rows));
}

void save(benchmark::State& state, bool withCache) {
    QTemporaryDir dir(bench::scratchTemplate());
    ConversationWorkItemStorage store(dir.path() + QStringLiteral("/work-sessions"));
    const ConversationSessionRecord record = sessionRecord(1);
    if (withCache) {
        auto rows = cachedRows();
        auto counts = WorkItemIndexRules::openItemCounts(rows);
        std::lock_guard guard(store.projectionCache().lock);
        store.projectionCache().index = std::move(rows);
        store.projectionCache().openItemCounts = std::move(counts);
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<WorkItem> items;
        ++round;
        for (int i = 0; i < kItems; ++i) items.push_back(workItem(record, i, round));
        state.ResumeTiming();
        store.saveWorkItems(items, record);
    }
    std::lock_guard guard(store.projectionCache().lock);
    state.counters["cached_rows"] = store.projectionCache().index ? double(store.projectionCache().index->size()) : 0;
}

void BM_SaveIntoCacheOf100kRows(benchmark::State& state) { save(state, true); }
void BM_SaveWithNothingCached(benchmark::State& state) { save(state, false); }

} // namespace

BENCHMARK(BM_SaveIntoCacheOf100kRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWithNothingCached)->Unit(benchmark::kMillisecond);
OMBRELO_BENCHMARK_MAIN()
