// The virtual microphone's device callback at 48 kHz and 256 frames: zero-fill, copy one cycle
// of an utterance under the lock, advance. Reports the median and the 99.9th percentile.
#include "bench/support/BenchMachine.h"
#include "OmbreloApp/Speech/DirectAudioDeviceRenderer.h"
#include "Platform/Audio/SimulatedAudioHardware.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace ombrelo;

static void BM_RendererCallback(benchmark::State& state) {
    auto hardware = std::make_shared<SimulatedAudioHardware>();
    const auto driver = hardware->installVirtualDriver({48000, 2, AudioSampleFormat::float32, true});
    DirectAudioDeviceRenderer renderer(hardware);
    renderer.onDrained = [](int) {};
    renderer.configureOutputDevice(driver.microphoneFeed);
    constexpr std::uint32_t kFrames = 256;
    std::vector<float> device(kFrames * 2);
    // One interleaved stereo cycle: 256 frames times 2 channels is 512 floats, or 2048 bytes.
    AudioBuffer buffer{2, std::uint32_t(device.size() * sizeof(float)), device.data()};
    AudioBufferList list{&buffer, 1};
    const std::vector<float> utterance(48000 * 2 * 4, 0.25f); // 4 s of speech
    std::vector<double> nanos;
    // Room for 1,048,576 samples, well above the 200,000 iterations, so recording a time never
    // reallocates.
    nanos.reserve(1 << 20);
    int generation = 0;
    for (auto _ : state) {
        // The zero-frame test catches the first iteration, when nothing has been submitted for
        // generation 0. Later refills come when the utterance has drained: 192,000 frames last 750
        // cycles of 256.
        if (renderer.progress(generation).isDrained || renderer.progress(generation).totalFrames == 0) {
            state.PauseTiming();
            renderer.resetSpeech();
            renderer.submit(utterance);
            // The generation is raised here, so the next progress check asks about the utterance
            // just submitted.
            renderer.markFinalBufferReceived(++generation);
            state.ResumeTiming();
        }
        // Timed separately around render alone, since percentiles need each call's duration and
        // the library gives only an average.
        const auto start = std::chrono::steady_clock::now();
        renderer.render(list);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(device.data());
        if (nanos.size() < nanos.capacity()) nanos.push_back(std::chrono::duration<double, std::nano>(end - start).count());
    }
    std::sort(nanos.begin(), nanos.end());
    if (!nanos.empty()) {
        // Percentiles are read by position, which needs the sorted order: with 200,000 samples,
        // index 100,000 and index 199,800.
        state.counters["p50_ns"] = nanos[nanos.size() / 2];
        state.counters["p99.9_ns"] = nanos[std::min(nanos.size() - 1, nanos.size() * 999 / 1000)];
    }
}
BENCHMARK(BM_RendererCallback)->Iterations(200000);

OMBRELO_BENCHMARK_MAIN()
