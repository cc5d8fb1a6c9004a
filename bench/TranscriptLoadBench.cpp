// Loading a transcript file of 100,000 lines: 10,000 utterances with 10 revisions each.
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"
#include "bench/support/ProcessMemory.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ombrelo;
using ombrelo::bench::resetPeak;
using ombrelo::bench::statusKiB;

namespace {

constexpr int kEntries = 10'000;
constexpr int kRevisions = 10;

QString writeFixture(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("transcript.jsonl"));
    ConversationTranscriptStorage storage(path);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'714'555'800'000, Qt::UTC);
    // Revisions arrive close together, as in a session: a block of utterances at a time.
    constexpr int kBlock = 100;
    for (int block = 0; block < kEntries / kBlock; ++block) {
        std::vector<QUuid> ids;
        for (int i = 0; i < kBlock; ++i) ids.push_back(QUuid::createUuid());
        std::vector<ConversationTranscriptEntry> lines;
        for (int revision = 0; revision < kRevisions; ++revision) {
            for (int i = 0; i < kBlock; ++i) {
                const int n = block * kBlock + i;
                const QDateTime at = start.addMSecs(n * 2500LL);
                lines.emplace_back(ids[static_cast<size_t>(i)], n % 2 ? ConversationParticipant::partner : ConversationParticipant::local,
                                   n % 2 ? std::optional(QStringLiteral("Speaker 2")) : std::nullopt, at, at.addMSecs(1800),
                                   AppLanguage::english(), QStringLiteral("Could we move the review to Thursday afternoon, %1?").arg(n),
                                   std::nullopt, std::nullopt, AppLanguage::vietnamese(),
                                   revision == 0 ? QString()
                                                 : QStringLiteral("Chúng ta có thể dời buổi xem xét sang chiều thứ Năm không, %1?").arg(revision),
                                   revision == 0 ? ConversationTranscriptTranslationStatus::pending
                                                 : ConversationTranscriptTranslationStatus::completed,
                                   true);
            }
        }
        storage.append(lines);
    }
    return path;
}

void BM_TranscriptLoad(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = writeFixture(dir);
    const qint64 bytes = QFileInfo(path).size();
    ConversationTranscriptStorage storage(path);
    resetPeak();
    const double rssBefore = statusKiB("VmRSS");
    std::size_t loaded = 0;
    for (auto _ : state) {
        auto entries = storage.load();
        loaded = entries.size();
        benchmark::DoNotOptimize(entries.data());
    }
    const double peak = statusKiB("VmHWM");
    if (loaded != kEntries) state.SkipWithError("wrong entry count");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["file_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["lines"] = kEntries * kRevisions;
    state.counters["peak_rss_MiB"] = peak / 1024.0;
    state.counters["peak_over_start_MiB"] = (peak - rssBefore) / 1024.0;
}

} // namespace

BENCHMARK(BM_TranscriptLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
