// 60 s of 48 kHz stereo through a bridge that converts to 44.1 kHz mono, on the simulated
// hardware: CPU time per second of audio, drops, and the delay the bridge adds. The route as it
// runs, and beside it the same session with the linear-phase filter it used before.
#include "bench/support/BenchMachine.h"
#include "OmbreloAudioBridge/AudioDeviceBridge.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "Platform/Audio/SimulatedAudioHardware.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>

namespace {

using namespace ombrelo;

// CPU time summed over all threads of the process, so time spent waiting is not counted. Only the
// difference between two calls means anything.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The route as AudioDeviceBridge runs it, or its session wired the same way by hand with
// another converter.
struct Route {
    // Stays null when the session is wired by hand; the destructor tests it to decide who has to
    // tear the callbacks down.
    std::unique_ptr<AudioDeviceBridge> bridge;
    std::shared_ptr<AudioBridgeSession> session;
    AudioHardware* hardware = nullptr;
    AudioDeviceID input = 0, output = 0;
    // Set only in the hand-wired case. With a bridge they stay 0 and are not used.
    AudioDeviceCallbackID inputProc = 0, outputProc = 0;

    // in and out are read only on the linear-phase path, so they must match the formats the two
    // devices were added with, or the two variants would not measure the same conversion.
    Route(SimulatedAudioHardware& simulated, AudioDeviceID mic, AudioDeviceID spk, const AudioStreamFormat& in,
          const AudioStreamFormat& out, bool linearPhase)
        : hardware(&simulated), input(mic), output(spk) {
        if (!linearPhase) {
            bridge = std::make_unique<AudioDeviceBridge>(simulated, QStringLiteral("bench bypass"));
            bridge->start({mic, QStringLiteral("Mic"), QStringLiteral("mic")}, {spk, QStringLiteral("Out"), QStringLiteral("out")});
            // Read after start(), so both paths leave a session whose counters the benchmark can
            // read.
            session = bridge->activeSession();
            return;
        }
        session = std::make_shared<AudioBridgeSession>(in, out, QStringLiteral("dev.ombrelo.bench"), true, [](const auto& a, const auto& b) {
            return AudioConverter::make(a, b, AudioConverter::Quality::high, AudioConverter::Phase::linear);
        });
        // Each callback captures its own shared_ptr copy, which keeps the session alive for as
        // long as the callback exists.
        outputProc = *simulated.createDeviceCallback(spk, AudioScope::output, [s = session](AudioBufferList& list) { s->handleOutputCycle(list); }).value;
        inputProc = *simulated.createDeviceCallback(mic, AudioScope::input, [s = session](AudioBufferList& list) { s->handleInputCycle(list); }).value;
        simulated.startDeviceCallback(spk, outputProc);
        simulated.startDeviceCallback(mic, inputProc);
    }
    ~Route() {
        if (bridge) {
            bridge->stop(QStringLiteral("bench_end"));
            return;
        }
        // Both callbacks are stopped before either is destroyed.
        hardware->stopDeviceCallback(input, inputProc);
        hardware->stopDeviceCallback(output, outputProc);
        hardware->destroyDeviceCallback(input, inputProc);
        hardware->destroyDeviceCallback(output, outputProc);
    }
};

// Argument: 1 for the linear-phase filter, 0 for the route as it runs.
void BM_ConvertingBridge60s(benchmark::State& state) {
    PlaybackDiagnostics::setOverrideForTesting(true); // the drop counters count only with the switch on
    const AudioStreamFormat in{48000, 2, AudioSampleFormat::float32, true};
    const AudioStreamFormat out{44100, 1, AudioSampleFormat::float32, true};
    constexpr int seconds = 60;
    // 480 / 48000 and 441 / 44100 are both exactly 10 ms, so input and output advance at the same
    // rate and the queue does not drift because of the cycle sizes.
    constexpr uint32_t inFrames = 480;  // 10 ms cycles
    constexpr uint32_t outFrames = 441;
    constexpr int cycles = seconds * 100;
    constexpr int markerCycle = 3000;   // an impulse at 30 s

    for (auto _ : state) {
        // Declared before route, so it is destroyed after it: the Route destructor still calls
        // into the hardware.
        SimulatedAudioHardware hardware;
        const AudioDeviceID mic = hardware.addDevice({QStringLiteral("Mic"), QStringLiteral("mic"), AudioTransportKind::usb, in, std::nullopt});
        const AudioDeviceID spk = hardware.addDevice({QStringLiteral("Out"), QStringLiteral("out"), AudioTransportKind::usb, std::nullopt, out});
        Route route(hardware, mic, spk, in, out, state.range(0) == 1);
        auto session = route.session;

        // Left uninitialized because the loop below writes all 960 floats (480 frames of 2
        // channels) before each pump.
        QByteArray cycle(int(inFrames * in.bytesPerFrame()), Qt::Uninitialized);
        auto* samples = reinterpret_cast<float*>(cycle.data());
        // Runs on across cycles so the tone has no jump at cycle borders that could be mistaken
        // for the click.
        uint64_t phase = 0;
        int64_t outputFrame = 0;
        int64_t markerOutputFrame = -1;
        float markerPeak = 0.0f;
        const double cpuStart = cpuSeconds();
        for (int c = 0; c < cycles; ++c) {
            for (uint32_t f = 0; f < inFrames; ++f, ++phase) {
                // Quiet tone, with a full-scale click at one instant to find again at the output.
                const float v = (c == markerCycle && f == 0) ? 1.0f : float(0.05 * std::sin(2 * M_PI * 300 * double(phase) / 48000));
                samples[2 * f] = samples[2 * f + 1] = v;
            }
            // One input cycle, then one output cycle, with no waiting between them: the 60 s of
            // audio run as fast as the CPU allows.
            hardware.pumpInput(mic, cycle);
            const QByteArray rendered = hardware.pumpOutputInterleaved(spk, outFrames);
            const auto* o = reinterpret_cast<const float*>(rendered.constData());
            if (c >= markerCycle) {
                for (uint32_t f = 0; f < outFrames; ++f) {
                    // The 0.3 floor lies well above the 0.05 tone. The filter spreads the click
                    // over several frames, so the largest magnitude marks its position; on a tie
                    // the earlier frame stays.
                    if (std::fabs(o[f]) > markerPeak && std::fabs(o[f]) > 0.3f) {
                        markerPeak = std::fabs(o[f]);
                        markerOutputFrame = outputFrame + f;
                    }
                }
            }
            outputFrame += outFrames;
        }
        // Includes generating the tone and searching for the click, a cost both variants share,
        // but not the setup of the route.
        const double cpu = cpuSeconds() - cpuStart;
        const auto snapshot = session->diagnosticSnapshot();

        const double markerInputSeconds = markerCycle * 0.01;
        state.counters["cpu_ms_per_audio_s"] = cpu * 1000.0 / seconds;
        state.counters["conversion_drops"] = double(snapshot.conversionDropCount);
        state.counters["conversion_failures"] = double(snapshot.conversionFailureCount);
        state.counters["overflow_bytes"] = double(snapshot.overflowByteCount);
        state.counters["underflow_bytes"] = double(snapshot.underflowByteCount);
        // Output position minus input position. The click goes in at 30 s, so finding it at frame
        // 1323441 gives 30.01 s, a delay of 10 ms. -1 means no sample passed the floor.
        state.counters["added_delay_ms"] = markerOutputFrame < 0 ? -1.0 : (double(markerOutputFrame) / 44100.0 - markerInputSeconds) * 1000.0;
        state.counters["queued_frames_at_end"] = double(snapshot.queuedFrameCount);
    }
    PlaybackDiagnostics::setOverrideForTesting(std::nullopt);
}
// One iteration per variant, since each already covers 6000 cycles and the counters are assigned,
// not accumulated.
BENCHMARK(BM_ConvertingBridge60s)->ArgName("linear_phase")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

OMBRELO_BENCHMARK_MAIN()
