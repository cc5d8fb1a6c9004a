// Appending a receipt to a receipt file at its caps: 5000 receipts, and a file a receipt away from
// 8 MiB (so the append must give up the oldest). Baseline: writing the same file atomically once.
// "Cold" is the first append of a process (the file is read once); the others follow it, as a
// session's publications do, each keeping the file at its cap.
// On two cores, program and baseline alike: OMBRELO_BENCH_CPUS=6,7 (docs/DEVELOPING.md, Build and test).
#include "bench/support/BenchMachine.h"
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Outcomes/OutcomePublicationReceiptStorage.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ombrelo;

namespace {

QUuid id(int n) { return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }
const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL, Qt::UTC);

OutcomePublicationReceipt receipt(int n, int workItems) {
    QSet<QUuid> items;
    for (int i = 0; i < workItems; ++i) items.insert(id(10'000'000 + n * 1000 + i));
    return OutcomePublicationReceipt(2, id(n), id(3), id(1), OutcomePublicationDestination::markdown, OutcomePublicationStatus::completed,
                                     std::nullopt, items, kStart.addSecs(n));
}

QByteArray document(const QJsonArray& receipts) { return Json::pretty(QJsonObject{{"schema_version", 2}, {"receipts", receipts}}); }

// The file bytes of as many receipts as fit under both caps; receipts of one shape encode to one
// size, each adding that size and a separator.
QByteArray fullFile(int workItemsEach) {
    const qint64 base = document(QJsonArray()).size();
    const qint64 each = document(QJsonArray{receipt(0, workItemsEach).toJson()}).size() - base + 1;
    const qint64 fitting = std::min<qint64>((OutcomePublicationReceiptStorage::maximumFileByteCount - base + 1) / each,
                                            OutcomePublicationReceiptStorage::maximumReceiptCount);
    QJsonArray array;
    for (int n = 0; n < fitting; ++n) array.append(receipt(n, workItemsEach).toJson());
    return document(array);
}

void appendTo(benchmark::State& state, int workItemsEach) {
    const QByteArray file = fullFile(workItemsEach);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/outcome-publication-receipts.json");
    const OutcomePublicationReceiptStorage storage(path);
    int n = 1'000'000;
    for (auto _ : state) {
        state.PauseTiming();
        AtomicFile::write(path, file);
        state.ResumeTiming();
        benchmark::DoNotOptimize(storage.append(receipt(n++, workItemsEach)).size());
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
}

void appendWarm(benchmark::State& state, int workItemsEach) {
    const QByteArray file = fullFile(workItemsEach);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/outcome-publication-receipts.json");
    const OutcomePublicationReceiptStorage storage(path);
    AtomicFile::write(path, file);
    int n = 1'000'000;
    storage.append(receipt(n++, workItemsEach));
    for (auto _ : state) benchmark::DoNotOptimize(storage.append(receipt(n++, workItemsEach)).size());
    state.counters["file_bytes"] = static_cast<double>(file.size());
}

void baselineWrite(benchmark::State& state, int workItemsEach) {
    const QByteArray file = fullFile(workItemsEach);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/outcome-publication-receipts.json");
    for (auto _ : state) AtomicFile::write(path, file);
    state.counters["file_bytes"] = static_cast<double>(file.size());
}

void BM_Baseline_AtomicWrite_CountCap(benchmark::State& state) { baselineWrite(state, 0); }
void BM_AppendCold_CountCap(benchmark::State& state) { appendTo(state, 0); }
void BM_Append_CountCap(benchmark::State& state) { appendWarm(state, 0); }
void BM_Baseline_AtomicWrite_ByteCap(benchmark::State& state) { baselineWrite(state, 1000); }
void BM_AppendCold_ByteCap(benchmark::State& state) { appendTo(state, 1000); }
void BM_Append_ByteCap(benchmark::State& state) { appendWarm(state, 1000); }

} // namespace

BENCHMARK(BM_Baseline_AtomicWrite_CountCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append_CountCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendCold_CountCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_AtomicWrite_ByteCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append_ByteCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendCold_ByteCap)->Unit(benchmark::kMillisecond);
OMBRELO_BENCHMARK_MAIN()
