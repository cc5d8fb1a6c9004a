// From speak() to the first audible frame on "OmbriAI Mic": synthesis with eSpeak NG, preparation,
// the renderer and a private PulseAudio server with the virtual devices (recorded with parec).
#include "OmbreloApp/Speech/TextToSpeechService.h"
#include "Platform/Audio/PulseAudioHardware.h"
#include "Platform/Audio/PulseAudioOutputEngine.h"
#include "Platform/SpeechSynthesis/ESpeakSpeechSynthesisEngine.h"
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <benchmark/benchmark.h>

#include <cmath>

using namespace ombrelo;
using namespace std::chrono_literals;

static void BM_SpeakToFirstAudibleFrameOnMic(benchmark::State& state) {
    if (!test::PulseAudioServer::isInstalled()) {
        state.SkipWithError("pulseaudio is not installed");
        return;
    }
    test::TemporaryRoots roots;
    test::PulseAudioServer server;
    if (!server.isRunning() || !server.virtualAudio(QStringLiteral("up"))) {
        state.SkipWithError("the private server did not start");
        return;
    }
    auto hardware = std::make_shared<PulseAudioHardware>(server.serverAddress());
    auto engine = std::make_shared<PulseAudioOutputEngine>(hardware, server.serverAddress());
    auto synthesis = ESpeakSpeechSynthesisEngine::shared();
    TextToSpeechService service(engine, hardware, synthesis, Clock::system(),
                                     [&](const AppLanguage& l) { return synthesis->preferredVoice(l.localeIdentifier()); });
    std::optional<AudioObjectID> feed;
    test::waitUntil([&] {
        return (feed = hardware->translateUIDToDevice(VirtualAudioDriver::microphoneFeedUID, kAudioObjectSystemObject)).has_value();
    });
    if (!feed) {
        state.SkipWithError("no feed device");
        return;
    }
    QProcess recorder;
    recorder.setProcessEnvironment(server.environment());
    recorder.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("ombriai_mic"), QStringLiteral("--format=s16le"),
                                             QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                                             QStringLiteral("--latency-msec=5")});
    recorder.waitForStarted();
    for (auto _ : state) {
        recorder.readAllStandardOutput();
        bool done = false;
        QElapsedTimer timer;
        timer.start();
        auto task = [](TextToSpeechService& s, AudioObjectID device, bool& finished) -> QCoro::Task<> {
            try {
                co_await s.speak(QStringLiteral("Hello there."), AppLanguage(QStringLiteral("en-US")),
                                 TextToSpeechService::OutputRoute::virtualMicrophone({device, {}, {}}), QUuid::createUuid());
            } catch (...) {
            }
            finished = true;
        }(service, *feed, done);
        double heardMs = -1;
        test::waitUntil([&] {
            const QByteArray bytes = recorder.readAllStandardOutput();
            const auto* samples = reinterpret_cast<const int16_t*>(bytes.constData());
            for (qsizetype i = 0; i < bytes.size() / 2; ++i) {
                if (std::abs(samples[i]) > 1000) {
                    heardMs = double(timer.nsecsElapsed()) / 1e6;
                    return true;
                }
            }
            return false;
        }, 10s);
        state.SetIterationTime(heardMs > 0 ? heardMs / 1000 : 10);
        test::waitUntil([&] { return done; }, 20s);
    }
    recorder.terminate();
    recorder.waitForFinished();
    service.stop(QStringLiteral("release_active_resources"));
}
BENCHMARK(BM_SpeakToFirstAudibleFrameOnMic)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
