// The capture tap with a speech handler twice too slow, at the device's pace: nothing is dropped
// while the backlog fits the tap's ten seconds, memory grows only by the ring's pages as they
// fill, and the input callback's time does not grow.
#include "bench/support/BenchMachine.h"
#include "OmbreloAudioBridge/BoundedAudioCaptureTap.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace ombrelo;
using Clock = std::chrono::steady_clock;

// Takes the second field of statm, a count of resident pages, and scales it by the page size in
// KiB: with 4096-byte pages, 2500 pages give 10000. A file that cannot be opened or parsed gives
// 0.
long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// With the argument 1000, audio is offered for 10 s while the handler needs 20 ms for each 10 ms
// buffer, so about 500 buffers, 5 s of sound, are still waiting at the end.
void BM_CaptureTapSlowHandler(benchmark::State& state) {
    const AudioStreamFormat format{48000, 2, AudioSampleFormat::float32, true};
    constexpr uint32_t frames = 480; // 10 ms cycles
    constexpr auto cycleTime = std::chrono::milliseconds(10);
    const int cycles = int(state.range(0));

    for (auto _ : state) {
        BoundedAudioCaptureTap tap(format, QStringLiteral("dev.ombrelo.bench.speech-capture"));
        std::atomic<int> handled{0};
        tap.setHandler([&](const PCMBuffer&) {
            std::this_thread::sleep_for(2 * cycleTime); // recognition twice too slow
            handled.fetch_add(1);
        });
        std::vector<float> data(frames * 2, 0.1f);
        AudioBuffer buffer{2, frames * format.bytesPerFrame(), data.data()};
        AudioBufferList list{&buffer, 1};

        std::vector<double> offerMicros;
        offerMicros.reserve(size_t(cycles));
        const long rssStart = residentKiB();
        long rssPeak = rssStart;
        auto next = Clock::now();
        for (int c = 0; c < cycles; ++c) {
            const auto t0 = Clock::now();
            tap.offer(list);
            offerMicros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            if (c % 50 == 0) rssPeak = std::max(rssPeak, residentKiB());
            // The deadline moves on by a fixed step from the start, not from the current time, so
            // a slow cycle shortens the sleep after it and delays do not add up.
            next += cycleTime;
            std::this_thread::sleep_until(next);
        }
        const long rssEnd = residentKiB();
        const auto mean = [&](size_t from, size_t to) {
            double s = 0;
            for (size_t i = from; i < to; ++i) s += offerMicros[i];
            return s / double(to - from);
        };
        // For 1000 cycles this sets samples 0 to 99 against 900 to 999. Fewer than 10 cycles would
        // make the span zero and both means 0/0.
        const size_t tenth = offerMicros.size() / 10;
        state.counters["cycles"] = cycles;
        state.counters["handled"] = handled.load();
        state.counters["drops"] = double(tap.dropCount());
        state.counters["offer_us_first_10pct"] = mean(0, tenth);
        state.counters["offer_us_last_10pct"] = mean(offerMicros.size() - tenth, offerMicros.size());
        state.counters["offer_us_max"] = *std::max_element(offerMicros.begin(), offerMicros.end());
        state.counters["rss_growth_KiB"] = double(rssEnd - rssStart);
        state.counters["rss_peak_growth_KiB"] = double(rssPeak - rssStart);
        // The handler refers to the counter, which is declared after the tap and so destroyed
        // before it; the tap is therefore invalidated while the counter still exists.
        tap.invalidate();
    }
}
BENCHMARK(BM_CaptureTapSlowHandler)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

OMBRELO_BENCHMARK_MAIN()
