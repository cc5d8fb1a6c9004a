// Real-time factor of the PocketSphinx recogniser on a spoken sentence (48 kHz stereo in, as a
// capture device delivers it): decoding time divided by the audio's duration.
#include "bench/support/BenchMachine.h"
#include "Platform/Speech/PocketSphinxSpeechRecognitionEngine.h"
#include "tests/support/SpeechAudioFixtures.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <condition_variable>
#include <mutex>

// Times the recogniser from creating a task to its final result, feeding the sentence as fast as
// the request takes it. A first untimed utterance goes through the same recogniser object as the
// timed ones, which is what lets its warm-up carry over. Every utterance has its own request, and
// the benchmark thread blocks on a condition variable until the result callback reports the end.
static void BM_PocketSphinxRealTimeFactor(benchmark::State& state) {
    using namespace ombrelo;
    QTemporaryDir folder;
    const auto wav = test::renderSpeechWav(QStringLiteral("i would like to order a large pizza"), folder.path());
    // Returns before the timing loop, so a machine that cannot render the sentence reports a skip
    // and no figures.
    if (!wav) {
        state.SkipWithError("espeak-ng is not installed");
        return;
    }
    const auto speech = test::readWav(*wav);
    test::FloatAudio audio = test::convert(*speech, 48000, 2);
    PocketSphinxSpeechRecognitionEngine engine;
    auto recognizer = engine.makeRecognizer(QStringLiteral("en-US"));
    // One utterance first: the model loads and the channel normalisation settles outside the timing.
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>(true, QStringList{}, std::size_t(1) << 21);
        auto task = recognizer->recognitionTask(request, [&](const std::optional<SpeechRecognitionResult>& result, std::exception_ptr error) {
            // Partial results are ignored. An error ends the wait just as a final result does,
            // otherwise the benchmark would block for good.
            if (error || (result && result->isFinal)) {
                std::lock_guard lock(mutex);
                finished = true;
                // Notified with the mutex held, so the waiter cannot return and destroy these
                // stack objects while the callback still uses them.
                done.notify_all();
            }
        });
        request->append(PCMBufferView::interleavedFloat(audio.samples.data(), std::uint32_t(audio.frames()), 2, 48000));
        request->endAudio();
        std::unique_lock lock(mutex);
        // The predicate also covers a result that arrives before the wait begins.
        done.wait(lock, [&] { return finished; });
    }
    double decoded = 0, seconds = 0;
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>(true, QStringList{}, std::size_t(1) << 21);
        const auto started = std::chrono::steady_clock::now();
        auto task = recognizer->recognitionTask(request, [&](const std::optional<SpeechRecognitionResult>& result, std::exception_ptr error) {
            if (error || (result && result->isFinal)) {
                std::lock_guard lock(mutex);
                finished = true;
                done.notify_all();
            }
        });
        // No sleep between buffers: pacing them like a device would measure the audio's length
        // instead of the decoding.
        for (std::size_t at = 0; at < audio.frames(); at += 1024) {
            const auto n = std::uint32_t(std::min<std::size_t>(1024, audio.frames() - at));
            request->append(PCMBufferView::interleavedFloat(audio.samples.data() + at * 2, n, 2, 48000));
        }
        request->endAudio();
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(elapsed);
        decoded += elapsed;
        seconds += audio.seconds();
    }
    // Total time over total audio, so below 1 is faster than real time: five runs of 0.5 s on a
    // 2.5 s sentence give 2.5 / 12.5 = 0.2.
    state.counters["real_time_factor"] = decoded / seconds;
    state.counters["audio_s"] = audio.seconds();
}
BENCHMARK(BM_PocketSphinxRealTimeFactor)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

OMBRELO_BENCHMARK_MAIN()
