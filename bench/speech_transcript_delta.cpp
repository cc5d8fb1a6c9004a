// The uncommitted remainder of a streaming transcript, on every partial result. The committed
// text differs from the transcript in one early word, so the exact and word prefixes fail and the
// quadratic alignment runs (the worst case).
#include "bench/support/BenchMachine.h"
#include "OmbreloCore/Speech/StreamingTranscriptDelta.h"

#include <QStringList>
#include <benchmark/benchmark.h>

static void BM_UncommittedText(benchmark::State& state) {
    const int words = int(state.range(0));
    QStringList transcript, committed;
    for (int i = 0; i < words; ++i) transcript << QStringLiteral("word%1").arg(i);
    committed = transcript.mid(0, words * 3 / 4);
    committed[1] = QStringLiteral("revised");
    const QString t = transcript.join(QLatin1Char(' ')), c = committed.join(QLatin1Char(' '));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ombrelo::StreamingTranscriptDelta::uncommittedText(t, c));
    }
}
BENCHMARK(BM_UncommittedText)->Arg(20)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

OMBRELO_BENCHMARK_MAIN()
