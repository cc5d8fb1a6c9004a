// How long opening audio takes on a private PulseAudio server: starting a route (the bridge from a
// 48 kHz microphone to the virtual microphone's feed, both device streams) and opening the
// virtual-microphone renderer's stream, which the first phrase of a session waits for. Every
// repetition is reported; the figure is the wall time of the call.
#include "OmbreloApp/Speech/DirectAudioDeviceRenderer.h"
#include "OmbreloAudioBridge/AudioDeviceBridge.h"
#include "support/PrivateAudioServer.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace ombrelo;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_RouteStart(benchmark::State& state) {
    auto& audio = bench::PrivateAudioServer::shared();
    if (!audio || !audio->ok()) {
        state.SkipWithError(audio ? audio->failure.toUtf8().constData() : "no server");
        return;
    }
    AudioDeviceBridge bridge(*audio->hardware, QStringLiteral("bench route"));
    for (auto _ : state) {
        const auto started = Clock::now();
        bridge.start({audio->microphone, QStringLiteral("USB Microphone"), QStringLiteral("usb_mic")},
                     {audio->feed, QStringLiteral("OmbriAI Mic Feed"), VirtualAudioDriver::microphoneFeedUID});
        state.SetIterationTime(secondsSince(started));
        state.PauseTiming();
        bridge.stop(QStringLiteral("bench_end"));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RouteStart)->UseManualTime()->Iterations(1)->Repetitions(6)->Unit(benchmark::kMillisecond);

void BM_VirtualMicrophoneOpen(benchmark::State& state) {
    auto& audio = bench::PrivateAudioServer::shared();
    if (!audio || !audio->ok()) {
        state.SkipWithError(audio ? audio->failure.toUtf8().constData() : "no server");
        return;
    }
    DirectAudioDeviceRenderer renderer(audio->hardware);
    renderer.onDrained = [](int) {};
    for (auto _ : state) {
        const auto started = Clock::now();
        renderer.configureOutputDevice(audio->feed);
        state.SetIterationTime(secondsSince(started));
        state.PauseTiming();
        renderer.stop();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VirtualMicrophoneOpen)->UseManualTime()->Iterations(1)->Repetitions(6)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::PrivateAudioServer::shared() = std::make_unique<bench::PrivateAudioServer>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::PrivateAudioServer::shared().reset();
    return 0;
}
