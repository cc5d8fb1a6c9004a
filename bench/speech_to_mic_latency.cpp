// From speak() to the first audible frame on "OmbriAI Mic": synthesis with eSpeak NG, preparation,
// the renderer and a private PulseAudio server with the virtual devices (recorded with parec).
// Each iteration starts once the microphone has been silent for a while, and every iteration is
// reported. Where the service can open the virtual microphone's stream ahead, it is opened as a
// session's start opens it, a little before the first phrase; otherwise the first phrase opens
// it. Beside it, the same phrase synthesised alone: when its first buffer and its end came, and
// where its first audible sample lies.
#include "bench/support/BenchMachine.h"
#include "OmbreloApp/Speech/TextToSpeechService.h"
#include "Platform/Audio/PulseAudioOutputEngine.h"
#include "Platform/SpeechSynthesis/ESpeakSpeechSynthesisEngine.h"
#include "support/PrivateAudioServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <benchmark/benchmark.h>

#include <cmath>
#include <condition_variable>
#include <mutex>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

const QString kPhrase = QStringLiteral("Hello there.");
constexpr float kAudible = 1000.0f / 32768.0f;

struct Synthesis {
    double firstBufferMs = -1, wholeMs = -1, firstAudibleAtMs = -1;
};

// The phrase synthesised on its own, timed from write().
Synthesis synthesiseAlone(SpeechSynthesisEngine& engine, const SpeechUtterance& utterance) {
    auto synthesizer = engine.makeSynthesizer();
    std::mutex mutex;
    std::condition_variable ended;
    Synthesis result;
    bool done = false;
    double framesBefore = 0;
    QElapsedTimer timer;
    timer.start();
    synthesizer->write(utterance, [&](SynthesizedSpeechBuffer buffer) {
        std::lock_guard lock(mutex);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!buffer.pcm || buffer.pcm->frameLength() == 0) {
            result.wholeMs = ms;
            done = true;
            ended.notify_all();
            return;
        }
        if (result.firstBufferMs < 0) result.firstBufferMs = ms;
        const float* samples = buffer.pcm->data<float>();
        for (std::uint32_t i = 0; i < buffer.pcm->frameLength() && result.firstAudibleAtMs < 0; ++i)
            if (std::fabs(samples[i]) > kAudible) result.firstAudibleAtMs = 1000.0 * (framesBefore + i) / buffer.pcm->format().sampleRate;
        framesBefore += buffer.pcm->frameLength();
    });
    std::unique_lock lock(mutex);
    ended.wait_for(lock, 20s, [&] { return done; });
    return result;
}

// The session's start; the same source builds against a service without the step.
template <typename Service>
void openAhead(Service& service, AudioDeviceID feed) {
    if constexpr (requires { service.prepareVirtualMicrophoneOutput(AudioDeviceInfo{}); }) {
        service.prepareVirtualMicrophoneOutput({feed, {}, {}});
        // Translation comes seconds after a session starts; the feed settles meanwhile.
        const auto settled = std::chrono::steady_clock::now() + 2500ms;
        test::waitUntil([&] { return std::chrono::steady_clock::now() >= settled; }, 5s);
    }
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_SpeakToFirstAudibleFrameOnMic(benchmark::State& state) {
    auto& audio = bench::PrivateAudioServer::shared();
    if (!audio || !audio->ok()) {
        state.SkipWithError(audio ? audio->failure.toUtf8().constData() : "no server");
        return;
    }
    auto engine = std::make_shared<PulseAudioOutputEngine>(audio->hardware, audio->server.serverAddress());
    auto synthesis = ESpeakSpeechSynthesisEngine::shared();
    const auto voice = synthesis->preferredVoice(QStringLiteral("en-US"));
    TextToSpeechService service(engine, audio->hardware, synthesis, Clock::system(), [&](const AppLanguage&) { return voice; });
    QProcess recorder;
    recorder.setProcessEnvironment(audio->server.environment());
    recorder.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("ombriai_mic"), QStringLiteral("--format=s16le"),
                                             QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                                             QStringLiteral("--latency-msec=5")});
    recorder.waitForStarted();
    openAhead(service, audio->feed);
    // Reads what the recorder has, answering whether any of it was loud.
    auto heardLoud = [&] {
        const QByteArray bytes = recorder.readAllStandardOutput();
        const auto* samples = reinterpret_cast<const int16_t*>(bytes.constData());
        for (qsizetype i = 0; i < bytes.size() / 2; ++i)
            if (std::abs(samples[i]) > 1000) return true;
        return false;
    };
    std::vector<double> total, beyondFirstBuffer, beyondWhole, firstBuffer, whole, leadingSilence, pipeline;
    int iteration = 0;
    for (auto _ : state) {
        // The previous phrase has gone: 300 ms of silence on the microphone.
        QElapsedTimer quiet;
        quiet.start();
        test::waitUntil([&] {
            if (heardLoud()) quiet.restart();
            return quiet.elapsed() >= 300;
        }, 20s);
        const Synthesis alone = synthesiseAlone(*synthesis, {kPhrase, voice, synthesis->defaultRate()});

        bool done = false;
        QElapsedTimer timer;
        timer.start();
        auto task = [](TextToSpeechService& s, AudioDeviceID device, bool& finished) -> QCoro::Task<> {
            try {
                co_await s.speak(kPhrase, AppLanguage(QStringLiteral("en-US")),
                                 TextToSpeechService::OutputRoute::virtualMicrophone({device, {}, {}}), QUuid::createUuid());
            } catch (...) {
            }
            finished = true;
        }(service, audio->feed, done);
        double heardMs = -1;
        test::waitUntil([&] {
            if (!heardLoud()) return false;
            heardMs = double(timer.nsecsElapsed()) / 1e6;
            return true;
        }, 10s);
        state.SetIterationTime(heardMs > 0 ? heardMs / 1000 : 10);
        test::waitUntil([&] { return done; }, 20s);

        ++iteration;
        state.counters["iteration_" + std::to_string(iteration) + "_ms"] = heardMs;
        total.push_back(heardMs);
        firstBuffer.push_back(alone.firstBufferMs);
        whole.push_back(alone.wholeMs);
        leadingSilence.push_back(alone.firstAudibleAtMs);
        beyondFirstBuffer.push_back(heardMs - alone.firstBufferMs);
        beyondWhole.push_back(heardMs - alone.wholeMs);
        // The phrase's own quiet start plays at real time whatever the path does.
        pipeline.push_back(heardMs - alone.firstBufferMs - alone.firstAudibleAtMs);
    }
    recorder.terminate();
    recorder.waitForFinished();
    service.stop(QStringLiteral("release_active_resources"));
    const std::vector<double> warm(total.begin() + std::min<std::ptrdiff_t>(1, std::ptrdiff_t(total.size())), total.end());
    state.counters["first_ms"] = total.empty() ? -1 : total.front();
    state.counters["warm_p50_ms"] = median(warm);
    state.counters["synthesis_first_buffer_p50_ms"] = median(firstBuffer);
    state.counters["synthesis_whole_p50_ms"] = median(whole);
    state.counters["synthesis_leading_silence_ms"] = median(leadingSilence);
    state.counters["warm_beyond_first_buffer_p50_ms"] =
        median(std::vector<double>(beyondFirstBuffer.begin() + std::min<std::ptrdiff_t>(1, std::ptrdiff_t(total.size())), beyondFirstBuffer.end()));
    state.counters["warm_beyond_whole_synthesis_p50_ms"] =
        median(std::vector<double>(beyondWhole.begin() + std::min<std::ptrdiff_t>(1, std::ptrdiff_t(total.size())), beyondWhole.end()));
    state.counters["warm_beyond_first_buffer_and_quiet_start_p50_ms"] =
        median(std::vector<double>(pipeline.begin() + std::min<std::ptrdiff_t>(1, std::ptrdiff_t(total.size())), pipeline.end()));
}
BENCHMARK(BM_SpeakToFirstAudibleFrameOnMic)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ombrelo::bench::runBenchmarks(argc, argv, [] { bench::PrivateAudioServer::shared() = std::make_unique<bench::PrivateAudioServer>(); });
    bench::PrivateAudioServer::shared().reset();
    return 0;
}
