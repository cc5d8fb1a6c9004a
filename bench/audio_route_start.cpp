// How long opening audio takes on a private PulseAudio server: starting a route (the bridge from a
// 48 kHz microphone to the virtual microphone's feed, both device streams) and opening the
// virtual-microphone renderer's stream, which the first phrase of a session waits for. Every
// repetition is reported; the figure is the wall time of the call. Then how long after a route's
// start its output really takes audio (it asks for more after its first fill): on a feed nobody has
// played into for a while, on a feed whose virtual-microphone stream is already open, as a
// session opens it at its start, and while a calling application records "OmbriAI Mic", as in a
// call. PulseAudio's null sink, which stands in for the feed here, renders up to two seconds ahead
// while nothing asks it for less and takes a new stream's audio only after that.
#include "bench/support/BenchMachine.h"
#include "OmbreloApp/Speech/DirectAudioDeviceRenderer.h"
#include "OmbreloAudioBridge/AudioDeviceBridge.h"
#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "support/PrivateAudioServer.h"

#include <QCoreApplication>
#include <QProcess>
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

// Argument: 1 when the virtual microphone's stream is open on the feed before the route starts; 2
// when instead a calling application records "OmbriAI Mic" (parec asking for 20 ms), as in a call.
void BM_RouteAudioFlowing(benchmark::State& state) {
    auto& audio = bench::PrivateAudioServer::shared();
    if (!audio || !audio->ok()) {
        state.SkipWithError(audio ? audio->failure.toUtf8().constData() : "no server");
        return;
    }
    PlaybackDiagnostics::setOverrideForTesting(true); // the callback counts count only with the switch on
    for (auto _ : state) {
        state.PauseTiming();
        // Long enough for the feed to fall idle again after the last repetition.
        const auto idle = Clock::now() + std::chrono::milliseconds(2500);
        test::waitUntil([&] { return Clock::now() >= idle; }, std::chrono::seconds(5));
        DirectAudioDeviceRenderer renderer(audio->hardware);
        renderer.onDrained = [](int) {};
        QProcess caller;
        if (state.range(0) == 2) {
            caller.setProcessEnvironment(audio->server.environment());
            caller.setStandardOutputFile(QProcess::nullDevice());
            caller.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("ombriai_mic"), QStringLiteral("--latency-msec=20")});
            caller.waitForStarted();
        }
        if (state.range(0) == 1) renderer.configureOutputDevice(audio->feed);
        if (state.range(0) != 0) {
            const auto opened = Clock::now() + std::chrono::milliseconds(2500);
            test::waitUntil([&] { return Clock::now() >= opened; }, std::chrono::seconds(5));
        }
        AudioDeviceBridge bridge(*audio->hardware, QStringLiteral("bench route"));
        state.ResumeTiming();
        const auto started = Clock::now();
        bridge.start({audio->microphone, QStringLiteral("USB Microphone"), QStringLiteral("usb_mic")},
                     {audio->feed, QStringLiteral("OmbriAI Mic Feed"), VirtualAudioDriver::microphoneFeedUID});
        const auto session = bridge.activeSession();
        const auto filled = session->diagnosticSnapshot().outputCallbackCount;
        test::waitUntil([&] { return session->diagnosticSnapshot().outputCallbackCount > filled; }, std::chrono::seconds(5));
        state.SetIterationTime(secondsSince(started));
        state.PauseTiming();
        bridge.stop(QStringLiteral("bench_end"));
        renderer.stop();
        caller.terminate();
        caller.waitForFinished();
        state.ResumeTiming();
    }
    PlaybackDiagnostics::setOverrideForTesting(std::nullopt);
}
BENCHMARK(BM_RouteAudioFlowing)->ArgName("feed_open")->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ombrelo::bench::runBenchmarks(argc, argv, [] { bench::PrivateAudioServer::shared() = std::make_unique<bench::PrivateAudioServer>(); });
    bench::PrivateAudioServer::shared().reset();
    return 0;
}
