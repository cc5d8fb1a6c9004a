// One output-ring cycle of the pass-through: append and render 512 frames of stereo float.
#include "bench/support/BenchMachine.h"
#include "OmbreloAudioBridge/AudioBufferQueue.h"

#include <benchmark/benchmark.h>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::atomic<uint64_t> allocations{0};
}

// Replaces the allocator for the whole program, so allocations on any thread count, the default
// array form's too, since it calls this one. A size of 0 asks for one byte because malloc may
// return null for 0, which would be taken for a failure.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace ombrelo;

void BM_RingAppendRender512StereoFloat(benchmark::State& state) {
    constexpr int frames = 512;
    constexpr int bytesPerFrame = 8;
    const bool diagnostics = state.range(0) != 0;
    AudioBufferQueue queue(1, 8820 * bytesPerFrame, bytesPerFrame, diagnostics); // a 44.1 kHz ring of 200 ms
    std::vector<float> in(frames * 2, 0.25f);
    std::vector<float> out(frames * 2);
    AudioBuffer inBuffer{2, frames * bytesPerFrame, in.data()};
    AudioBuffer outBuffer{2, frames * bytesPerFrame, out.data()};
    AudioBufferList inList{&inBuffer, 1};
    AudioBufferList outList{&outBuffer, 1};
    // Read after the queue and the vectors are built, so their allocations stay out of the
    // per-cycle figure.
    const uint64_t before = allocations.load();
    for (auto _ : state) {
        // Both lists hold 4096 bytes, so a cycle asks for as much as it puts in; appending alone
        // would pass the ring's 70560 bytes on the 18th cycle.
        queue.append(inList);
        queue.render(outList);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["allocs_per_cycle"] = double(allocations.load() - before) / double(state.iterations());
    state.counters["cycles_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(diagnostics ? "counters on" : "counters off");
}
BENCHMARK(BM_RingAppendRender512StereoFloat)->Arg(0)->Arg(1);

} // namespace

OMBRELO_BENCHMARK_MAIN()
