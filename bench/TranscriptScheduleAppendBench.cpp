// What a burst of 10,000 scheduleAppend calls costs the caller (the main thread), while the
// coordinator's queue writes behind it.
// On two cores, program and baseline alike: OMBRELO_BENCH_CPUS=6,7 (docs/DEVELOPING.md, Build and test).
#include "bench/support/BenchMachine.h"
#include "OmbreloCore/Model/ConversationTranscriptPersistenceCoordinator.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ombrelo;

namespace {

constexpr int kBurst = 10'000;

// revisionsPerEntry 1: every call a new utterance; 10: each utterance revised ten times in a row.
std::vector<ConversationTranscriptEntry> burst(int revisionsPerEntry) {
    std::vector<ConversationTranscriptEntry> entries;
    entries.reserve(kBurst);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'714'555'800'000, Qt::UTC);
    QUuid id;
    for (int n = 0; n < kBurst; ++n) {
        if (n % revisionsPerEntry == 0) id = QUuid::createUuid();
        const QDateTime at = start.addMSecs(n * 2500LL);
        entries.emplace_back(id, ConversationParticipant::partner, std::nullopt, at, at.addMSecs(1800), AppLanguage::english(),
                             QStringLiteral("Could we move the review to Thursday afternoon, %1?").arg(n), std::nullopt,
                             std::nullopt, AppLanguage::vietnamese(), QStringLiteral("Chúng ta có thể dời buổi xem xét sang chiều thứ Năm không?"),
                             ConversationTranscriptTranslationStatus::completed, true);
    }
    return entries;
}

void BM_ScheduleAppendBurst(benchmark::State& state) {
    const auto entries = burst(static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("transcript.jsonl"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        auto coordinator = std::make_unique<ConversationTranscriptPersistenceCoordinator>(path);
        state.ResumeTiming();
        for (const auto& entry : entries) coordinator->scheduleAppend(entry);
        state.PauseTiming();
        coordinator.reset(); // waits for the queue to write everything
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBurst);
    // Seconds of the caller's time per call (printed with an SI prefix: 150n is 150 ns).
    state.counters["per_call"] =
        benchmark::Counter(kBurst, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ScheduleAppendBurst)->ArgName("revisions_per_entry")->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

OMBRELO_BENCHMARK_MAIN()
