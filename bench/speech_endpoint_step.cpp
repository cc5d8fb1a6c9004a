// Level plus endpoint step for one 1024-frame stereo buffer, as every captured buffer pays it.
// The allocation counter shows the step allocates nothing.
#include "bench/support/BenchMachine.h"
#include "OmbreloCore/Speech/AudioLevelMeter.h"
#include "OmbreloCore/Speech/SpeechEndpointDetector.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::atomic<std::uint64_t> allocations{0};
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

static void BM_LevelAndEndpointStep(benchmark::State& state) {
    using namespace ombrelo;
    std::vector<float> speech(1024 * 2), quiet(1024 * 2, 0.0f);
    for (std::size_t i = 0; i < speech.size(); ++i) speech[i] = 0.3f * float(std::sin(double(i) * 0.05));
    const auto loud = PCMBufferView::interleavedFloat(speech.data(), 1024, 2, 48000);
    const auto silent = PCMBufferView::interleavedFloat(quiet.data(), 1024, 2, 48000);
    SpeechEndpointDetector detector;
    double t = 0;
    std::uint64_t i = 0;
    const std::uint64_t before = allocations.load();
    for (auto _ : state) {
        // 1 s of speech then 1 s of quiet, over and over: every transition of the detector is exercised
        const auto& buffer = (i++ / 47) % 2 ? silent : loud;
        const float rms = AudioLevelMeter::rootMeanSquarePower(buffer);
        benchmark::DoNotOptimize(detector.process(rms, t));
        t += 1024.0 / 48000.0;
    }
    state.counters["allocations"] = double(allocations.load() - before);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LevelAndEndpointStep);

OMBRELO_BENCHMARK_MAIN()
