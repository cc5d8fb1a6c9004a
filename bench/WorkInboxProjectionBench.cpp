// The work inbox projection over 100,000 work-item rows and 2,000 pending reviews of 500 sessions in 5 time
// zones, with an empty query and a folded one ("cafe" finding "Café"). The same over twice the rows runs
// beside it (argument 2), so the growth shows.
// On two cores, program and baseline alike: OMBRELO_BENCH_CPUS=6,7 (docs/DEVELOPING.md, Build and test).
#include "bench/support/BenchMachine.h"
#include "OmbreloCore/WorkItems/WorkInboxProjection.h"
#include "bench/support/WorkItemBenchSupport.h"

#include <QTimeZone>
#include <sys/resource.h>
#include <benchmark/benchmark.h>

using namespace ombrelo;
using ombrelo::bench::id;

namespace {

constexpr int kSessions = 500;
constexpr int kItemsPerScale = 100'000;
constexpr int kPendingPerScale = 2'000;
// The rows' dates and the projection both start from this one instant, so the share of overdue or
// snoozed rows does not hang on the clock at the time of the run.
const QDateTime kNow = bench::kStart;
const QString kZones[] = {QStringLiteral("Europe/Berlin"), QStringLiteral("America/New_York"), QStringLiteral("Asia/Tokyo"),
                          QStringLiteral("Australia/Sydney"), QStringLiteral("UTC")};


struct Rows {
    std::vector<WorkItemIndexEntry> items;
    std::vector<PendingOutcomeReviewIndexEntry> pending;
};

// Builds the rows of a scale on its first call and keeps them, so repeated calls of a benchmark
// find them ready. The reference stays valid when another scale is added, since a std::map does
// not move its elements.
const Rows& rows(int scale) {
    static std::map<int, Rows> made;
    auto it = made.find(scale);
    if (it != made.end()) return it->second;
    Rows out;
    const int items = kItemsPerScale * scale;
    out.items.reserve(static_cast<std::size_t>(items));
    for (int i = 0; i < items; ++i) {
        WorkItemIndexEntry e = bench::inboxItem(i, kSessions * scale, kNow, kZones[i % 5]);
        // Both tests together pick the i that end in 1. Their offsets run from -299 hours (i = 1)
        // to +691 (i = 991), so 30 of every 100 such rows lie before kNow.
        if (i % 2 != 0 && i % 5 == 1) {
            e.duePrecision = WorkItemDuePrecision::dateTime;
            e.dueAt = kNow.addSecs((i % 1000 - 300) * 3600);
        }
        if (i % 17 == 0) e.snoozedUntil = kNow.addDays(1);
        if (i % 11 == 0) e.publishedAt = kNow.addDays(-(i % 40));
        e.updatedAt = kNow.addSecs(-i);
        out.items.push_back(std::move(e));
    }
    for (int i = 0; i < kPendingPerScale * scale; ++i) {
        PendingOutcomeReviewIndexEntry p;
        // At scale 1 review 500 comes back to session 0; at scale 2 review 1,000 does. Either way
        // a session has four reviews.
        const int s = i % (kSessions * scale);
        p.reviewID = id(4, i);
        p.outcomeID = id(5, i);
        p.sessionID = id(2, s);
        p.profileID = id(3, s % 40);
        p.profileNameSnapshot = QStringLiteral("Profile %1").arg(s % 40);
        // Of 2,000 reviews, 40 get the title with capitals and an accent, which a plain comparison
        // with "cafe" would miss.
        p.sessionTitle = i % 50 == 0 ? QStringLiteral("CAFÉ planning %1").arg(s) : QStringLiteral("Weekly sync %1").arg(s);
        p.participantLabel = QStringLiteral("Participant %1").arg(s % 250);
        p.purpose = kAllConversationWorkSessionPurposes[static_cast<std::size_t>(s % 7)];
        p.unresolvedItemCount = i % 9;
        p.updatedAt = kNow.addSecs(-i);
        out.pending.push_back(std::move(p));
    }
    return made.emplace(scale, std::move(out)).first->second;
}

long minorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void project(benchmark::State& state, WorkInboxScope scope, const QString& query) {
    const Rows& r = rows(static_cast<int>(state.range(0)));
    const QTimeZone zone("Europe/Berlin");
    std::size_t visible = 0;
    // Read once the rows exist, so the page faults of building them stay out of the counter.
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
        const auto p = WorkInboxProjection::build(r.items, r.pending, scope, {}, query, kNow, zone);
        visible = p.visibleItemPositions.size() + p.visiblePendingReviewPositions.size();
        benchmark::DoNotOptimize(p);
    }
    state.counters["page_faults"] = benchmark::Counter(double(minorFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
    state.counters["rows"] = double(r.items.size() + r.pending.size());
    state.counters["visible"] = double(visible);
    // Holds seconds per row, the time divided by rows and iterations: 102,000 rows in 51 ms give
    // 5e-7, printed as 500n.
    state.counters["ns_per_row"] =
        benchmark::Counter(double(r.items.size() + r.pending.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_InboxAttentionEmptyQuery(benchmark::State& state) { project(state, WorkInboxScope::attention, QString()); }
void BM_InboxOpenEmptyQuery(benchmark::State& state) { project(state, WorkInboxScope::open, QString()); }
// The query goes in with its blanks and without the accent, so preparing it is part of each timed
// build.
void BM_InboxOpenFoldedQuery(benchmark::State& state) { project(state, WorkInboxScope::open, QStringLiteral("  cafe ")); }

} // namespace

// The argument is the scale: 102,000 rows, then 204,000. Linear growth doubles the time and leaves
// ns_per_row level.
BENCHMARK(BM_InboxAttentionEmptyQuery)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InboxOpenEmptyQuery)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InboxOpenFoldedQuery)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
OMBRELO_BENCHMARK_MAIN()
