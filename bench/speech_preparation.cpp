// Preparing one second of synthesized speech for the virtual microphone: joining the
// synthesizer's buffers, converting 22,050 Hz mono to 48 kHz stereo at very high quality and
// interleaving, as the virtual-microphone player's worker does per utterance.
#include "OmbreloApp/Speech/SpeechAudioBufferProcessor.h"
#include "Platform/SpeechSynthesis/ScriptedSpeechSynthesisEngine.h"

#include <benchmark/benchmark.h>

using namespace ombrelo;

static void BM_PrepareOneSecondOfSpeech(benchmark::State& state) {
    // eSpeak NG hands over about 60 ms per buffer.
    SpeechAudioPreparationRequest request;
    for (int i = 0; i < 17; ++i) request.buffers.push_back(ScriptedSpeechSynthesisEngine::tone(22050, 1297).pcm);
    request.outputFormat = {48000, 2, AudioSampleFormat::float32, false};
    const auto token = CancellationToken::none();
    for (auto _ : state) {
        auto prepared = SpeechAudioPreparationWorker::prepare(request, token);
        benchmark::DoNotOptimize(prepared.samples.data());
    }
    state.counters["speech_seconds_per_second"] =
        benchmark::Counter(double(state.iterations()) * 17 * 1297 / 22050, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrepareOneSecondOfSpeech)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
