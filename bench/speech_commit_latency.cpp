// Commit latency in streaming mode: the time from the last loud buffer of a phrase to its
// committed event, with the scripted recogniser, real time and the real commit scheduler. The
// design figure is about 0.55 s (0.35 s of silence, then the 0.2 s endpoint delay).
#include "bench/support/BenchMachine.h"
#include "OmbreloApp/Speech/SpeechTranscriptionService.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Speech/ScriptedSpeechRecognitionEngine.h"
#include "tests/support/SpeechAudioFixtures.h"

#include <QByteArray>
#include <atomic>
#include <benchmark/benchmark.h>
#include <thread>

// Plays a phrase in real time through a simulated microphone and reports the manual time from its
// last loud buffer to the final transcript. The benchmark thread acts as the device: it pumps
// 1024-frame buffers on a fixed schedule, while the service's callback stamps the commit into an
// atomic that both the pump loop and the wait after it poll. Each iteration queues a script and
// clears that stamp before it starts the service, and stops the service once the latency is taken.
static void BM_StreamingCommitLatency(benchmark::State& state) {
    using namespace ombrelo;
    using Step = ScriptedSpeechRecognitionEngine::Step;
    using clock = std::chrono::steady_clock;
    auto engine = std::make_shared<ScriptedSpeechRecognitionEngine>();
    auto hardware = std::make_shared<SimulatedAudioHardware>();
    const auto microphone = hardware->addDevice({QStringLiteral("Mic"), QStringLiteral("mic"), AudioTransportKind::builtIn,
                                                 AudioStreamFormat{48000, 2, AudioSampleFormat::float32, true}, std::nullopt});
    auto service = std::make_shared<SpeechTranscriptionService>(
        QStringLiteral("local_to_partner"), SpeechTranscriptionService::Dependencies{engine, hardware, nullptr, nullptr});
    // Zero means not committed yet; the callback stores a steady clock tick count here.
    std::atomic<std::int64_t> committedAt{0};
    service->onFinalTranscript = [&](const SequencedSpeechTranscriptEvent&) {
        committedAt = clock::now().time_since_epoch().count();
    };
    test::FloatAudio audio = test::tone(0.4);
    // Counted before the silence is appended, so it marks where the tone ends.
    const std::size_t loudFrames = audio.frames();
    audio.append(test::silence(1.0));
    double total = 0;
    for (auto _ : state) {
        engine->enqueueScript({Step::partial(0.38, QStringLiteral("hello there"))});
        committedAt = 0;
        const auto token = service->start(AppLanguage::english(), AudioDeviceInfo{microphone, QStringLiteral("Mic"), QStringLiteral("mic")}, SpeechRecognitionCommitPolicy::translatedVoice(true));
        (void)token;
        auto next = clock::now();
        clock::time_point lastLoud{};
        // Stops feeding as soon as the commit arrives, so the rest of the silence is usually not
        // played.
        for (std::size_t at = 0; at < audio.frames() && committedAt == 0; at += 1024) {
            std::this_thread::sleep_until(next); // a device delivers a cycle every 21.3 ms
            const auto n = std::min<std::size_t>(1024, audio.frames() - at);
            hardware->pumpInput(microphone, QByteArray(reinterpret_cast<const char*>(audio.samples.data() + at * 2),
                                                       qsizetype(n * 2 * sizeof(float))));
            // A buffer counts as loud if it starts inside the tone. With 19,200 loud frames the
            // last one starts at 18,432 and ends in 256 silent frames.
            if (at < loudFrames) lastLoud = clock::now();
            // Advances from the previous deadline, not from now, so one late wake-up does not
            // delay all later buffers.
            next += std::chrono::microseconds(std::int64_t(1024 * 1e6 / 48000));
        }
        while (committedAt == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double latency = double(committedAt.load() - lastLoud.time_since_epoch().count()) / 1e9;
        state.SetIterationTime(latency);
        total += latency;
        service->stop(false);
    }
    state.counters["latency_s"] = total / double(state.iterations());
    state.counters["design_s"] = 0.55;
}
BENCHMARK(BM_StreamingCommitLatency)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

OMBRELO_BENCHMARK_MAIN()
