// Preparing one second of synthesized speech for the virtual microphone: joining the
// synthesizer's buffers, converting 22,050 Hz mono to 48 kHz stereo at very high quality and
// interleaving. Beside each other: everything made afresh for every utterance (as before), and a
// worker's workspace kept from one utterance to the next, its sample arrays handed back. Then the
// same second prepared piece by piece as the virtual-microphone player does, and the time until
// its first piece is ready, and the first piece of a phrase on a workspace nothing was prepared on.
#include "bench/support/BenchMachine.h"
#include "OmbreloApp/Speech/SpeechAudioBufferProcessor.h"
#include "Platform/SpeechSynthesis/ScriptedSpeechSynthesisEngine.h"

#include <benchmark/benchmark.h>
#include <chrono>

using namespace ombrelo;

namespace {

// eSpeak NG hands over about 60 ms per buffer.
SpeechAudioPreparationRequest oneSecond() {
    SpeechAudioPreparationRequest request;
    for (int i = 0; i < 17; ++i) request.buffers.push_back(ScriptedSpeechSynthesisEngine::tone(22050, 1297).pcm);
    request.outputFormat = {48000, 2, AudioSampleFormat::float32, false};
    return request;
}

void BM_PrepareOneSecondOfSpeech(benchmark::State& state) {
    const bool reused = state.range(0) == 1;
    const SpeechAudioPreparationRequest request = oneSecond();
    const auto token = CancellationToken::none();
    SpeechAudioPreparationWorkspace workspace;
    for (auto _ : state) {
        auto prepared = SpeechAudioPreparationWorker::prepare(request, token, reused ? &workspace : nullptr);
        benchmark::DoNotOptimize(prepared.samples.data());
        if (reused) workspace.recycle(std::move(prepared.samples));
    }
    state.counters["speech_seconds_per_second"] =
        benchmark::Counter(double(state.iterations()) * 17 * 1297 / 22050, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrepareOneSecondOfSpeech)->ArgName("workspace_kept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PrepareOneSecondOfSpeechPieceByPiece(benchmark::State& state) {
    const SpeechAudioPreparationRequest request = oneSecond();
    SpeechAudioPreparationWorkspace workspace;
    double firstPiece = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < request.buffers.size(); ++i) {
            auto piece = SpeechAudioPreparationWorker::preparePiece(*request.buffers[i], request.outputFormat, i == 0, workspace);
            if (i == 0) firstPiece += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            benchmark::DoNotOptimize(piece.samples.data());
        }
        auto last = SpeechAudioPreparationWorker::finishStream(workspace);
        benchmark::DoNotOptimize(last.samples.data());
    }
    state.counters["first_piece_ms"] = firstPiece / double(state.iterations());
    state.counters["speech_seconds_per_second"] =
        benchmark::Counter(double(state.iterations()) * 17 * 1297 / 22050, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrepareOneSecondOfSpeechPieceByPiece)->Unit(benchmark::kMillisecond);

// The first piece of a session's first phrase, on a workspace nothing was prepared on yet, beside
// the first piece of a later phrase.
void BM_FirstPieceOfAPhrase(benchmark::State& state) {
    const bool fresh = state.range(0) == 1;
    const SpeechAudioPreparationRequest request = oneSecond();
    auto workspace = std::make_unique<SpeechAudioPreparationWorkspace>();
    for (auto _ : state) {
        state.PauseTiming();
        if (fresh) {
            workspace = std::make_unique<SpeechAudioPreparationWorkspace>();
        } else {
            benchmark::DoNotOptimize(SpeechAudioPreparationWorker::preparePiece(*request.buffers[0], request.outputFormat, true, *workspace));
            benchmark::DoNotOptimize(SpeechAudioPreparationWorker::finishStream(*workspace));
        }
        state.ResumeTiming();
        auto piece = SpeechAudioPreparationWorker::preparePiece(*request.buffers[0], request.outputFormat, true, *workspace);
        benchmark::DoNotOptimize(piece.samples.data());
    }
}
BENCHMARK(BM_FirstPieceOfAPhrase)->ArgName("fresh_workspace")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

OMBRELO_BENCHMARK_MAIN()
