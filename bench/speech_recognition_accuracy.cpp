// Recognition of recorded human speech, from pocketsphinx-testdata: the five "cards" recordings
// (with their transcriptions) and goforward.raw ("go forward ten meters"), each fed as a 48 kHz
// stereo device delivers it, made from the 16 kHz recording by libsoxr's one-shot resampler
// (converter:0) or by the program's own converter at its highest setting (converter:1). Word error
// rates of the PocketSphinx engine alone and of the full transcription service fed at real time
// (one session per recording, after half a second of the device's silence, and one session with
// 1 s pauses between them), and how long after the end of the speech in the recording a cycle's
// final result comes. Each is run on a quiet machine and on a busy one (busy:1, stress-ng with one
// CPU worker per core), so the service's figures stand beside the engine's from the same run, the
// same load and the same audio. The first sentence is also recognised with the model loaded by the
// session's start on a busy machine. Every part starts from a new engine, as a freshly started
// program has.
#include "bench/support/BenchMachine.h"
#include "OmbreloApp/Speech/SpeechTranscriptionService.h"
#include "OmbreloAudioSupport/AudioConverter.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Speech/PocketSphinxSpeechRecognitionEngine.h"
#include "support/BusyMachine.h"
#include "tests/support/SpeechAudioFixtures.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using namespace ombrelo;

namespace {

using Clock = std::chrono::steady_clock;
const QString kData = QStringLiteral("/usr/share/pocketsphinx/test/data/");

struct Recording {
    QString name;
    test::FloatAudio audio; // 48 kHz stereo
    QStringList words;
};

QStringList wordsOf(const QString& text) {
    return text.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

test::FloatAudio rawMono16k(const QString& path) {
    QFile file(path);
    test::FloatAudio audio{{}, 16000, 1};
    if (!file.open(QIODevice::ReadOnly)) return audio;
    const QByteArray bytes = file.readAll();
    const auto* samples = reinterpret_cast<const int16_t*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size() / 2; ++i) audio.samples.push_back(float(samples[i]) / 32768.0f);
    return audio;
}

// The recording at 48 kHz stereo: libsoxr's one-shot resampler, or the program's converter.
test::FloatAudio asDevice(const test::FloatAudio& audio, bool throughConverter) {
    if (!throughConverter) return test::convert(audio, 48000, 2);
    const AudioStreamFormat recorded{audio.sampleRate, audio.channels, AudioSampleFormat::float32, true};
    const auto converter = AudioConverter::make(recorded, {48000, 2, AudioSampleFormat::float32, true}, AudioConverter::Quality::veryHigh);
    auto buffer = PCMBuffer::make(recorded, std::uint32_t(audio.frames()));
    if (!converter || !buffer) return {};
    std::copy(audio.samples.begin(), audio.samples.end(), buffer->data<float>());
    buffer->setFrameLength(std::uint32_t(audio.frames()));
    const auto converted = converter->convertWhole(*buffer);
    test::FloatAudio out{{}, 48000, 2};
    if (converted) out.samples.assign(converted->data<float>(), converted->data<float>() + std::size_t(converted->frameLength()) * 2);
    return out;
}

const std::vector<Recording>& recordings(bool throughConverter = false) {
    static const auto made = [](bool converted) {
        std::vector<Recording> out;
        QFile transcription(kData + QStringLiteral("cards/cards.transcription"));
        if (!transcription.open(QIODevice::ReadOnly)) return out;
        // "<s> ten of clubs  </s> (001)"
        const QRegularExpression line(QStringLiteral("^<s>(.*)</s>\\s*\\((\\w+)\\)"));
        for (const QString& text : QString::fromUtf8(transcription.readAll()).split(u'\n')) {
            const auto match = line.match(text.trimmed());
            if (!match.hasMatch()) continue;
            const auto wav = test::readWav(kData + QStringLiteral("cards/") + match.captured(2) + QStringLiteral(".wav"));
            if (!wav) continue;
            out.push_back({match.captured(2), asDevice(*wav, converted), wordsOf(match.captured(1))});
        }
        const auto forward = rawMono16k(kData + QStringLiteral("goforward.raw"));
        if (forward.frames() > 0) out.push_back({QStringLiteral("goforward"), asDevice(forward, converted), wordsOf(QStringLiteral("go forward ten meters"))});
        return out;
    };
    static const std::vector<Recording> resampled = made(false), converted = made(true);
    return throughConverter ? converted : resampled;
}

// Word-level edit distance.
int wordErrors(const QStringList& reference, const QStringList& hypothesis) {
    std::vector<int> row(std::size_t(hypothesis.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j) row[j] = int(j);
    for (qsizetype i = 1; i <= reference.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= hypothesis.size(); ++j) {
            const int above = row[std::size_t(j)];
            row[std::size_t(j)] = std::min({above + 1, row[std::size_t(j - 1)] + 1, diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// Loads the model ahead where the engine offers it, as a session's setup does; the same source
// builds against an engine that has no such step.
template <typename Engine>
void prepareAhead(Engine& engine) {
    if constexpr (requires { engine.prepare(QString()); }) {
        engine.prepare(QStringLiteral("en-US"));
        std::this_thread::sleep_for(std::chrono::seconds(3)); // the time a user takes to begin speaking
    }
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Stamps when a cycle's audio ended and when its final result came, around the real engine.
class TimedEngine final : public SpeechRecognitionEngine {
public:
    struct Cycle {
        std::shared_ptr<SpeechAudioBufferRecognitionRequest> request;
        std::optional<Clock::time_point> ended, final;
    };

    explicit TimedEngine(std::shared_ptr<SpeechRecognitionEngine> inner) : m_inner(std::move(inner)) {
        m_watcher = std::thread([this] {
            while (!m_stopping) {
                {
                    std::lock_guard lock(m_mutex);
                    for (auto& cycle : m_cycles)
                        if (!cycle->ended && cycle->request->isAudioEnded()) cycle->ended = Clock::now();
                }
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    ~TimedEngine() override {
        m_stopping = true;
        m_watcher.join();
    }

    QStringList supportedLocales() const override { return m_inner->supportedLocales(); }
    std::shared_ptr<SpeechRecognizer> makeRecognizer(const QString& locale) override;
    void prepare(const QString& locale) override { m_inner->prepare(locale); }

    // When each cycle's final result came, in the order the cycles began.
    std::vector<Clock::time_point> finalTimes() {
        std::lock_guard lock(m_mutex);
        std::vector<Clock::time_point> out;
        for (const auto& cycle : m_cycles)
            if (cycle->final) out.push_back(*cycle->final);
        return out;
    }

    // The cycle begun last has its final result: a recogniser that decodes in order is done with
    // everything before it too.
    bool lastCycleFinished() {
        std::lock_guard lock(m_mutex);
        return !m_cycles.empty() && m_cycles.back()->final.has_value();
    }

    void forget() {
        std::lock_guard lock(m_mutex);
        m_cycles.clear();
    }
    std::shared_ptr<Cycle> begin(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request) {
        auto cycle = std::make_shared<Cycle>();
        cycle->request = std::move(request);
        std::lock_guard lock(m_mutex);
        m_cycles.push_back(cycle);
        return cycle;
    }
    void finished(const std::shared_ptr<Cycle>& cycle) {
        const auto now = Clock::now();
        std::lock_guard lock(m_mutex);
        if (!cycle->ended && cycle->request->isAudioEnded()) cycle->ended = now;
        if (!cycle->final) cycle->final = now;
    }

private:
    std::shared_ptr<SpeechRecognitionEngine> m_inner;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Cycle>> m_cycles;
    std::atomic<bool> m_stopping{false};
    std::thread m_watcher;
};

class TimedRecognizer final : public SpeechRecognizer {
public:
    TimedRecognizer(TimedEngine& engine, std::shared_ptr<SpeechRecognizer> inner) : m_engine(engine), m_inner(std::move(inner)) {}
    QString localeIdentifier() const override { return m_inner->localeIdentifier(); }
    bool isAvailable() const override { return m_inner->isAvailable(); }
    std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                                           SpeechRecognitionResultHandler handler) override {
        auto cycle = m_engine.begin(request);
        return m_inner->recognitionTask(request, [this, cycle, handler](const std::optional<SpeechRecognitionResult>& result, std::exception_ptr error) {
            if ((result && result->isFinal) || error) m_engine.finished(cycle);
            handler(result, error);
        });
    }

private:
    TimedEngine& m_engine;
    std::shared_ptr<SpeechRecognizer> m_inner;
};

std::shared_ptr<SpeechRecognizer> TimedEngine::makeRecognizer(const QString& locale) {
    auto inner = m_inner->makeRecognizer(locale);
    return inner ? std::make_shared<TimedRecognizer>(*this, std::move(inner)) : nullptr;
}

void BM_EngineAlone(benchmark::State& state) {
    if (recordings().empty()) {
        state.SkipWithError("pocketsphinx-testdata is not installed (scripts/setup installs it)");
        return;
    }
    for (auto _ : state) {
        bench::BusyMachine busy(state.range(0) == 1, 300);
        if (!busy.ok()) {
            state.SkipWithError(busy.failure().c_str());
            return;
        }
        auto engine = std::make_shared<PocketSphinxSpeechRecognitionEngine>();
        prepareAhead(*engine);
        auto recognizer = engine->makeRecognizer(QStringLiteral("en-US"));
        int errors = 0, words = 0;
        std::vector<double> delays;
        for (const auto& recording : recordings(state.range(1) == 1)) {
            std::mutex mutex;
            std::condition_variable done;
            std::optional<QString> text;
            std::optional<Clock::time_point> finalAt;
            auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>(true, QStringList{}, std::size_t(1) << 21);
            auto task = recognizer->recognitionTask(request, [&](const std::optional<SpeechRecognitionResult>& result, std::exception_ptr error) {
                if (!error && !(result && result->isFinal)) return;
                std::lock_guard lock(mutex);
                text = result ? result->bestTranscription : QString();
                finalAt = Clock::now();
                done.notify_all();
            });
            const auto& audio = recording.audio;
            for (std::size_t at = 0; at < audio.frames(); at += 1024) {
                const auto n = std::uint32_t(std::min<std::size_t>(1024, audio.frames() - at));
                request->append(PCMBufferView::interleavedFloat(audio.samples.data() + at * 2, n, 2, 48000));
            }
            // The decoder keeps up with the audio before it ends, as at real time.
            std::this_thread::sleep_for(std::chrono::duration<double>(audio.seconds()));
            const auto ended = Clock::now();
            request->endAudio();
            std::unique_lock lock(mutex);
            done.wait_for(lock, std::chrono::seconds(30), [&] { return text.has_value(); });
            const QStringList heard = wordsOf(text.value_or(QString()));
            errors += wordErrors(recording.words, heard);
            words += int(recording.words.size());
            if (finalAt) delays.push_back(std::chrono::duration<double, std::milli>(*finalAt - ended).count());
            state.SetLabel(heard.join(u' ').toStdString());
        }
        state.counters["wer_percent"] = 100.0 * errors / std::max(words, 1);
        state.counters["final_delay_first_ms"] = delays.empty() ? -1 : delays.front();
        state.counters["final_delay_p50_ms"] = median(delays);
        state.counters["final_delay_max_ms"] = delays.empty() ? -1 : *std::max_element(delays.begin(), delays.end());
    }
}
BENCHMARK(BM_EngineAlone)->ArgNames({"busy", "converter"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Iterations(1)->Unit(benchmark::kSecond);

// Feeds audio to a device at real time, 1024 frames a cycle, as the microphone would.
class RealTimeFeed {
public:
    RealTimeFeed(SimulatedAudioHardware& hardware, AudioDeviceID device) : m_hardware(hardware), m_device(device), m_next(Clock::now()) {}
    // Plays the recording and answers when the last of its speech went to the device.
    Clock::time_point playSpeech(const test::FloatAudio& audio) {
        const Clock::time_point start = m_next;
        play(audio);
        return start + std::chrono::microseconds(std::int64_t(speechEndSeconds(audio) * 1e6));
    }
    // The end of the last 10 ms window loud enough to be speech (the endpoint detector's level).
    static double speechEndSeconds(const test::FloatAudio& audio) {
        const std::size_t window = 480;
        double end = 0;
        for (std::size_t at = 0; at < audio.frames(); at += window) {
            const std::size_t n = std::min(window, audio.frames() - at);
            double sum = 0;
            for (std::size_t i = 0; i < n * audio.channels; ++i) sum += double(audio.samples[at * audio.channels + i]) * audio.samples[at * audio.channels + i];
            if (std::sqrt(sum / double(n * audio.channels)) >= 0.008) end = double(at + n) / 48000;
        }
        return end;
    }
    void play(const test::FloatAudio& audio) {
        for (std::size_t at = 0; at < audio.frames(); at += 1024) {
            std::this_thread::sleep_until(m_next);
            const auto n = std::min<std::size_t>(1024, audio.frames() - at);
            m_hardware.pumpInput(m_device, QByteArray(reinterpret_cast<const char*>(audio.samples.data() + at * 2), qsizetype(n * 2 * sizeof(float))));
            m_next += std::chrono::microseconds(std::int64_t(double(n) * 1e6 / 48000));
        }
    }
    // Silence until `done` holds or `limit` seconds have passed.
    template <typename Done>
    void silenceUntil(Done done, double limit) {
        const test::FloatAudio cycle = test::silence(1024.0 / 48000);
        for (double played = 0; played < limit && !done(); played += cycle.seconds()) play(cycle);
    }

private:
    SimulatedAudioHardware& m_hardware;
    AudioDeviceID m_device;
    Clock::time_point m_next;
};

struct ServiceRun {
    std::shared_ptr<TimedEngine> engine = std::make_shared<TimedEngine>(std::make_shared<PocketSphinxSpeechRecognitionEngine>());
    std::shared_ptr<SimulatedAudioHardware> hardware = std::make_shared<SimulatedAudioHardware>();
    AudioDeviceID microphone = hardware->addDevice({QStringLiteral("Mic"), QStringLiteral("mic"), AudioTransportKind::builtIn,
                                                    AudioStreamFormat{48000, 2, AudioSampleFormat::float32, true}, std::nullopt});
    std::shared_ptr<SpeechTranscriptionService> service = std::make_shared<SpeechTranscriptionService>(
        QStringLiteral("local_to_partner"), SpeechTranscriptionService::Dependencies{engine, hardware, nullptr, nullptr});
    std::mutex mutex;
    // In the order of the service's sequence, as the program delivers them (a sentence whose final
    // result comes after the next one began keeps its place).
    std::map<std::uint64_t, QString> committed;
    std::atomic<int> finals{0};

    ServiceRun() {
        service->onFinalTranscript = [this](const SequencedSpeechTranscriptEvent& event) {
            std::lock_guard lock(mutex);
            if (event.text) committed[event.sequence] = *event.text;
            ++finals;
        };
        // The program commits what these carry too (new speech cut a cycle short, or its recogniser failed).
        const auto carried = [this](SpeechTranscriptionService::Token, const std::optional<SequencedSpeechTranscriptEvent>& event) {
            std::lock_guard lock(mutex);
            if (event && event->text) committed[event->sequence] = *event->text;
        };
        service->onRecognitionCycleInterruptedByNewSpeech = carried;
        service->onRecognitionCycleFailedWhileSpeechActive = carried;
    }
    void start() {
        service->start(AppLanguage::english(), AudioDeviceInfo{microphone, QStringLiteral("Mic"), QStringLiteral("mic")},
                       SpeechRecognitionCommitPolicy::translatedVoice(false));
    }
    void stop() {
        if (auto closing = service->stop(true); closing && closing->text) {
            std::lock_guard lock(mutex);
            committed[closing->sequence] = *closing->text;
        }
    }
    QStringList take() {
        std::lock_guard lock(mutex);
        QStringList words;
        for (const auto& [sequence, text] : committed) words << wordsOf(text);
        committed.clear();
        return words;
    }
};

// Delays from the end of each sentence's speech to the first final result after it.
std::vector<double> speechEndDelays(const std::vector<Clock::time_point>& speechEnds, const std::vector<Clock::time_point>& finals) {
    std::vector<double> out;
    for (const auto& end : speechEnds) {
        const auto next = std::find_if(finals.begin(), finals.end(), [&](const auto& f) { return f >= end; });
        if (next != finals.end()) out.push_back(std::chrono::duration<double, std::milli>(*next - end).count());
    }
    return out;
}

void report(benchmark::State& state, int errors, int words, const std::vector<double>& delays, const std::vector<double>& firstDelays) {
    state.counters["wer_percent"] = 100.0 * errors / std::max(words, 1);
    state.counters["speech_end_to_final_first_ms"] = firstDelays.empty() ? -1 : firstDelays.front();
    state.counters["speech_end_to_final_session_first_p50_ms"] = median(firstDelays);
    state.counters["speech_end_to_final_p50_ms"] = median(delays);
    state.counters["speech_end_to_final_max_ms"] = delays.empty() ? -1 : *std::max_element(delays.begin(), delays.end());
    state.counters["sentences_with_final"] = double(delays.size());
}

void BM_ServiceSessionPerRecording(benchmark::State& state) {
    if (recordings().empty()) {
        state.SkipWithError("pocketsphinx-testdata is not installed (scripts/setup installs it)");
        return;
    }
    for (auto _ : state) {
        bench::BusyMachine busy(state.range(1) == 1, 300);
        if (!busy.ok()) {
            state.SkipWithError(busy.failure().c_str());
            return;
        }
        ServiceRun run;
        if (state.range(0) == 1) prepareAhead(*run.engine);
        int errors = 0, words = 0;
        std::vector<double> delays, firstDelays;
        QStringList heardAll;
        for (const auto& recording : recordings(state.range(2) == 1)) {
            run.engine->forget();
            RealTimeFeed feed(*run.hardware, run.microphone);
            run.start();
            const int before = run.finals;
            feed.play(test::silence(0.5));
            const auto speechEnd = feed.playSpeech(recording.audio);
            feed.silenceUntil([&] { return run.finals > before; }, 4.0);
            run.stop();
            const QStringList heard = run.take();
            errors += wordErrors(recording.words, heard);
            words += int(recording.words.size());
            heardAll << heard.join(u' ');
            const auto sentenceDelays = speechEndDelays({speechEnd}, run.engine->finalTimes());
            if (!sentenceDelays.empty()) firstDelays.push_back(sentenceDelays.front());
            delays.insert(delays.end(), sentenceDelays.begin(), sentenceDelays.end());
        }
        report(state, errors, words, delays, firstDelays);
        state.SetLabel(heardAll.join(QStringLiteral(" | ")).toStdString());
    }
}
// Arguments: prepared 1 when the engine loads its model ahead (a few seconds before the first
// session), 0 when the first session's start loads it; converter as for the engine alone.
BENCHMARK(BM_ServiceSessionPerRecording)
    ->ArgNames({"prepared", "busy", "converter"})
    ->Args({1, 0, 0})
    ->Args({0, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_ServiceOneSessionWithPauses(benchmark::State& state) {
    if (recordings().empty()) {
        state.SkipWithError("pocketsphinx-testdata is not installed (scripts/setup installs it)");
        return;
    }
    for (auto _ : state) {
        bench::BusyMachine busy(state.range(0) == 1, 300);
        if (!busy.ok()) {
            state.SkipWithError(busy.failure().c_str());
            return;
        }
        ServiceRun run;
        prepareAhead(*run.engine);
        RealTimeFeed feed(*run.hardware, run.microphone);
        QStringList reference;
        for (const auto& recording : recordings()) reference << recording.words;
        run.start();
        feed.play(test::silence(0.5));
        std::vector<Clock::time_point> speechEnds;
        for (const auto& recording : recordings()) {
            speechEnds.push_back(feed.playSpeech(recording.audio));
            feed.play(test::silence(1.0));
        }
        // Everything said is heard, late on a busy machine: the service commits once it caught up
        // (a sentence's final may come after the next one began, so any final after the last speech
        // is not enough).
        feed.silenceUntil(
            [&] {
                const auto finals = run.engine->finalTimes();
                return run.engine->lastCycleFinished() &&
                       std::any_of(finals.begin(), finals.end(), [&](const auto& f) { return f >= speechEnds.back(); });
            },
            30.0);
        run.stop();
        const QStringList heard = run.take();
        const auto delays = speechEndDelays(speechEnds, run.engine->finalTimes());
        report(state, wordErrors(reference, heard), int(reference.size()), delays,
               delays.empty() ? std::vector<double>{} : std::vector<double>{delays.front()});
        state.SetLabel(heard.join(u' ').toStdString());
    }
}
BENCHMARK(BM_ServiceOneSessionWithPauses)->ArgName("busy")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// The first sentence of a session whose start loads the model, with every core kept busy (stress-ng,
// for at most 20 s whatever happens here; the final result is awaited at most 8 s after the speech):
// the sentence must be recognised (its audio waits for the decoder), and how long after its speech
// ended the final result came. Beside it, the same sentence with the model loaded ahead on the same
// busy machine.
void BM_FirstSentenceOnBusyMachine(benchmark::State& state) {
    if (recordings().empty()) {
        state.SkipWithError("pocketsphinx-testdata is not installed (scripts/setup installs it)");
        return;
    }
    const bool preparedAhead = state.range(0) == 1;
    for (auto _ : state) {
        std::optional<bench::BusyMachine> busy(std::in_place, true, 20);
        if (!busy->ok()) {
            state.SkipWithError(busy->failure().c_str());
            return;
        }
        ServiceRun run;
        if (preparedAhead) prepareAhead(*run.engine);
        const auto& recording = recordings().front();
        RealTimeFeed feed(*run.hardware, run.microphone);
        const auto started = Clock::now();
        run.start();
        feed.play(test::silence(0.3));
        const auto speechEnd = feed.playSpeech(recording.audio);
        feed.silenceUntil([&] { return run.finals > 0; }, 8.0);
        busy.reset();
        run.stop();
        const QStringList heard = run.take();
        const auto delays = speechEndDelays({speechEnd}, run.engine->finalTimes());
        state.counters["recognised_words"] = double(heard.size());
        state.counters["reference_words"] = double(recording.words.size());
        state.counters["wer_percent"] = 100.0 * wordErrors(recording.words, heard) / std::max<int>(1, int(recording.words.size()));
        state.counters["speech_end_to_final_ms"] = delays.empty() ? -1 : delays.front();
        state.counters["start_to_speech_end_ms"] = std::chrono::duration<double, std::milli>(speechEnd - started).count();
        state.SetLabel(heard.join(u' ').toStdString());
    }
}
BENCHMARK(BM_FirstSentenceOnBusyMachine)->ArgName("prepared")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

OMBRELO_BENCHMARK_MAIN()
