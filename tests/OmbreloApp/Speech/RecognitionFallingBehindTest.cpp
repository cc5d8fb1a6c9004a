// A machine too busy to keep up: the recogniser decodes slower than the speech comes, or the
// service's own per-buffer step stalls for a while. The service may fall behind, but it keeps the
// audio, catches up and commits every sentence, in order.
#include "ManualSpeechWorkScheduler.h"
#include "OmbreloApp/Speech/SpeechTranscriptionService.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Foundation/ManualClock.h"
#include "support/SpeechAudioFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace ombrelo;

namespace {

// A recogniser whose decoding the test drives: one decoder for all tasks, in order, which hears a
// word for every burst of sound in the audio it reads ("s1", "s2", … counted across tasks) and gives
// them as the final result once the task's audio has ended and all of it was read, after
// `endOfSentenceSeconds` more of its time (a real decoder's last search over the sentence). With
// `givesGuesses`, each new word first comes in a partial result with a guess after it ("s1 uh"), which
// the final result drops, as a real recogniser revises its latest words.
class BurstCountingEngine final : public SpeechRecognitionEngine {
public:
    bool givesGuesses = false;
    double endOfSentenceSeconds = 0;

    QStringList supportedLocales() const override { return {QStringLiteral("en-US")}; }
    std::shared_ptr<SpeechRecognizer> makeRecognizer(const QString&) override { return std::make_shared<Recognizer>(*this); }

    // Reads up to `seconds` of queued audio, task by task, delivering what is due. Test thread only.
    void decode(double seconds) {
        for (;;) {
            std::shared_ptr<Task> task;
            {
                std::lock_guard lock(m_mutex);
                while (!m_tasks.empty() && m_tasks.front()->cancelled) m_tasks.pop_front();
                if (m_tasks.empty()) return;
                task = m_tasks.front();
            }
            auto& request = *task->request;
            const double rate = request.sampleRate();
            if (rate > 0) {
                const std::size_t frames = std::min<std::size_t>(request.availableFrames(), std::size_t(std::max(0.0, seconds) * rate));
                std::vector<float> block(frames * request.channelCount());
                const std::size_t got = request.read(block.data(), frames);
                task->framesRead += got;
                hear(*task, block, got, request.channelCount());
                seconds -= double(got) / rate;
                if (givesGuesses && task->words.size() != task->guessedWords) {
                    task->guessedWords = task->words.size();
                    task->handler(SpeechRecognitionResult{task->words.join(u' ') + QStringLiteral(" uh"), false}, nullptr);
                }
            }
            if (!request.isAudioEnded() || request.availableFrames() > 0) return;
            const double work = std::clamp(endOfSentenceSeconds - task->endWork, 0.0, std::max(0.0, seconds));
            task->endWork += work;
            seconds -= work;
            if (task->endWork < endOfSentenceSeconds - 1e-9) return;
            {
                std::lock_guard lock(m_mutex);
                m_tasks.pop_front();
                if (task->cancelled) continue;
                task->finished = true; // the service cancels a task after its final result: nothing lost then
                m_finishedFrames.push_back(task->framesRead);
            }
            if (task->words.isEmpty()) task->handler(std::nullopt, std::make_exception_ptr(SpeechRecognitionError::noSpeechDetected()));
            else task->handler(SpeechRecognitionResult{task->words.join(u' '), true}, nullptr);
        }
    }
    std::size_t cancelledTasksWithWords() const {
        std::lock_guard lock(m_mutex);
        return m_cancelledWithWords;
    }
    // The frames each finished task read, in order.
    std::vector<std::size_t> finishedFrames() const {
        std::lock_guard lock(m_mutex);
        return m_finishedFrames;
    }

private:
    struct Task final : SpeechRecognitionTask {
        Task(BurstCountingEngine& engine) : engine(engine) {}
        void cancel() override {
            std::lock_guard lock(engine.m_mutex);
            if (!cancelled && !finished && !words.isEmpty()) ++engine.m_cancelledWithWords;
            cancelled = true;
        }
        BurstCountingEngine& engine;
        std::shared_ptr<SpeechAudioBufferRecognitionRequest> request;
        SpeechRecognitionResultHandler handler;
        bool cancelled = false;
        bool finished = false;
        QStringList words;
        qsizetype guessedWords = 0;
        std::size_t framesRead = 0;
        double endWork = 0;
    };
    struct Recognizer final : SpeechRecognizer {
        explicit Recognizer(BurstCountingEngine& engine) : engine(engine) {}
        QString localeIdentifier() const override { return QStringLiteral("en-US"); }
        bool isAvailable() const override { return true; }
        std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                                               SpeechRecognitionResultHandler handler) override {
            auto task = std::make_shared<Task>(engine);
            task->request = std::move(request);
            task->handler = std::move(handler);
            std::lock_guard lock(engine.m_mutex);
            engine.m_tasks.push_back(task);
            return task;
        }
        BurstCountingEngine& engine;
    };

    // A burst begins at a 10 ms window of sound after one of silence.
    void hear(Task& task, const std::vector<float>& samples, std::size_t frames, std::uint32_t channels) {
        const std::size_t window = 480;
        for (std::size_t at = 0; at < frames; at += window) {
            const std::size_t n = std::min(window, frames - at);
            double sum = 0;
            for (std::size_t i = at * channels; i < (at + n) * channels; ++i) sum += double(samples[i]) * samples[i];
            const bool loud = std::sqrt(sum / double(n * channels)) > 0.05;
            if (loud && !m_inBurst) {
                std::lock_guard lock(m_mutex);
                task.words << QStringLiteral("s%1").arg(++m_bursts);
            }
            m_inBurst = loud;
        }
    }

    mutable std::mutex m_mutex;
    std::deque<std::shared_ptr<Task>> m_tasks;
    std::size_t m_cancelledWithWords = 0;
    std::vector<std::size_t> m_finishedFrames;
    int m_bursts = 0;
    bool m_inBurst = false;
};

class RecognitionFallingBehindFixture : public ::testing::Test {
protected:
    RecognitionFallingBehindFixture() {
        clock->advance(std::chrono::seconds(100));
        microphone = hardware->addDevice({QStringLiteral("Built-in Microphone"), QStringLiteral("mic"), AudioTransportKind::builtIn,
                                          AudioStreamFormat{48000, 2, AudioSampleFormat::float32, true}, std::nullopt});
        service->onFinalTranscript = [this](const SequencedSpeechTranscriptEvent& event) {
            std::lock_guard lock(mutex);
            if (event.text) committed << *event.text;
            sequences.push_back(event.sequence);
        };
        service->onRecognitionCycleInterruptedByNewSpeech = [this](auto, const auto& event) {
            std::lock_guard lock(mutex);
            if (event && event->text) committed << *event->text;
            if (event) sequences.push_back(event->sequence);
        };
        service->start(AppLanguage::english(), AudioDeviceInfo{microphone, QStringLiteral("Built-in Microphone"), QStringLiteral("mic")},
                       SpeechRecognitionCommitPolicy::translatedVoice(false));
    }
    ~RecognitionFallingBehindFixture() override { service->stop(false); }

    static constexpr std::size_t blockFrames = 1024;
    static constexpr double blockSeconds = double(blockFrames) / 48000;

    // One device cycle at the current time; the clock then moves on by its length.
    void pump(const test::FloatAudio& audio, std::size_t at) {
        const auto n = std::min(blockFrames, audio.frames() - at);
        hardware->pumpInput(microphone, QByteArray(reinterpret_cast<const char*>(audio.samples.data() + at * 2), qsizetype(n * 8)));
    }
    void advance(double seconds) {
        scheduler->advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
    }
    void waitForDeviceInput() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (service->pendingDeviceInputFrameCount() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        ASSERT_EQ(service->pendingDeviceInputFrameCount(), 0);
    }
    // Plays audio at real time on the manual clock; the decoder reads `decodeSpeed` seconds of audio
    // for every second that passes.
    void play(const test::FloatAudio& audio, double decodeSpeed) {
        for (std::size_t at = 0; at < audio.frames(); at += blockFrames) {
            pump(audio, at);
            waitForDeviceInput();
            engine->decode(blockSeconds * decodeSpeed);
            advance(blockSeconds);
        }
    }
    static test::FloatAudio sentences(int count, double pause = 0.7) {
        test::FloatAudio audio = test::silence(0.3);
        for (int i = 0; i < count; ++i) {
            audio.append(test::tone(0.6));
            audio.append(test::silence(pause)); // an endpoint, then the next speaker's turn soon after
        }
        return audio;
    }
    // Silence at real time with the decoder at full speed until `words` have been committed (or
    // a minute of the manual clock passed).
    void catchUp(int words) {
        const auto silence = test::silence(blockSeconds);
        for (int i = 0; i < int(60 / blockSeconds) && committedWords().size() < words; ++i) play(silence, 4.0);
    }
    QStringList committedWords() {
        std::lock_guard lock(mutex);
        return committed.join(u' ').split(u' ', Qt::SkipEmptyParts);
    }
    static QStringList expectedWords(int count) {
        QStringList words;
        for (int i = 1; i <= count; ++i) words << QStringLiteral("s%1").arg(i);
        return words;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualSpeechWorkScheduler> scheduler = std::make_shared<ManualSpeechWorkScheduler>(clock);
    std::shared_ptr<BurstCountingEngine> engine = std::make_shared<BurstCountingEngine>();
    std::shared_ptr<SimulatedAudioHardware> hardware = std::make_shared<SimulatedAudioHardware>();
    AudioDeviceID microphone = 0;
    std::shared_ptr<SpeechTranscriptionService> service = std::make_shared<SpeechTranscriptionService>(
        QStringLiteral("local_to_partner"), SpeechTranscriptionService::Dependencies{engine, hardware, clock, scheduler});
    std::mutex mutex;
    QStringList committed;
    std::vector<std::uint64_t> sequences;
};

TEST_F(RecognitionFallingBehindFixture, ASlowDecoderHearsEverySentenceLateButInOrder) {
    // Decoding at a third of real time: by the last sentence the decoder is seconds behind, each
    // endpoint comes while it still has the sentence before to hear, and the next one starts soon after.
    play(sentences(4), 1.0 / 3);
    catchUp(4);
    EXPECT_EQ(committedWords(), expectedWords(4));
    EXPECT_EQ(engine->cancelledTasksWithWords(), 0u); // nothing heard was thrown away
    std::lock_guard lock(mutex);
    EXPECT_TRUE(std::is_sorted(sequences.begin(), sequences.end()));
}

// The words committed do not depend on the machine's speed: the recogniser's final words, each
// sentence on its own and in order, on a quiet machine and on busy ones. There the finals come
// later: a guess stays unrevised for longer than a stable partial's delay while the decoder is still
// reading, a sentence ends while the decoder is still behind it (it must not run on into the next
// sentence, which a real decoder would then hear differently), and a final comes only after the next
// sentence began, the decoder having read the whole sentence but not yet finished its last search.
// None of these may be committed as said in place of the final words.
struct DecoderPace {
    const char* name;
    double decodeSpeed;          // seconds of audio the decoder reads per second
    double endOfSentenceSeconds; // of the decoder's time, after the sentence's last audio
    double pauseSeconds;         // between the sentences
};

class RecognitionFallingBehindSpeeds : public RecognitionFallingBehindFixture, public ::testing::WithParamInterface<DecoderPace> {};

TEST_P(RecognitionFallingBehindSpeeds, EachSentenceIsCommittedAsOnAQuietMachine) {
    engine->givesGuesses = true;
    engine->endOfSentenceSeconds = GetParam().endOfSentenceSeconds;
    play(sentences(4, GetParam().pauseSeconds), GetParam().decodeSpeed);
    catchUp(4);
    std::lock_guard lock(mutex);
    EXPECT_EQ(committed, expectedWords(4));
    EXPECT_EQ(engine->cancelledTasksWithWords(), 0u);
    EXPECT_TRUE(std::is_sorted(sequences.begin(), sequences.end()));
}

INSTANTIATE_TEST_SUITE_P(DecoderPaces, RecognitionFallingBehindSpeeds,
                         ::testing::Values(DecoderPace{"Quiet", 4.0, 0.0, 0.7}, DecoderPace{"QuietWithEndOfSentenceSearch", 4.0, 0.25, 0.7},
                                           DecoderPace{"AThirdOfRealTime", 1.0 / 3, 0.0, 0.7},
                                           // behind during the first sentence, it has read all of it when the next
                                           // one begins, but is still searching
                                           DecoderPace{"ReadAllButStillSearchingWhenTheNextSentenceBegins", 0.8, 0.5, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecognitionFallingBehindFixture, AStalledPerBufferStepCatchesUpWithoutLosingSpeech) {
    // The service's input thread is held (descheduled on a busy machine) while two sentences and
    // their pauses come in, about three seconds: the queue keeps them, and the backlog, taken in
    // one burst, keeps its timing, so neither sentence looks like a click too short to be speech.
    std::mutex gate;
    std::condition_variable opened;
    bool held = true;
    service->onAudioLevel = [&](auto, float) {
        std::unique_lock lock(gate);
        opened.wait(lock, [&] { return !held; });
    };
    const auto audio = sentences(2);
    for (std::size_t at = 0; at < audio.frames(); at += blockFrames) {
        pump(audio, at);
        advance(blockSeconds);
    }
    {
        std::lock_guard lock(gate);
        held = false;
    }
    opened.notify_all();
    waitForDeviceInput();
    catchUp(2);
    EXPECT_EQ(committedWords(), expectedWords(2));
    EXPECT_EQ(engine->cancelledTasksWithWords(), 0u);
}

// A sentence's recogniser reads the same audio whenever the endpoint's commit runs: the sentence
// and a fixed stretch after its endpoint, on the audio's own timeline. Its words depend on that
// audio, and a decoder's next sentences on what it heard before. On a busy machine the audio after
// the endpoint can come later than the commit's time.
class EndpointAudioStage : public RecognitionFallingBehindFixture {
public:
    void TestBody() override {}

    // Plays two sentences with the clock running at `clockPace` times the audio's pace; answers the
    // frames each sentence's recogniser read.
    std::vector<std::size_t> run(double clockPace) {
        const auto audio = sentences(2);
        for (std::size_t at = 0; at < audio.frames(); at += blockFrames) {
            pump(audio, at);
            waitForDeviceInput();
            engine->decode(blockSeconds * 4);
            advance(blockSeconds * clockPace);
        }
        catchUp(2);
        EXPECT_EQ(committedWords(), expectedWords(2));
        return engine->finishedFrames();
    }
};

TEST(EndpointAudioTiming, EachSentenceReadsTheSameAudioHoweverLateTheAudioAfterItCame) {
    const std::vector<std::size_t> onTime = EndpointAudioStage().run(1);
    ASSERT_EQ(onTime.size(), 2u);
    // Up to the block in which the endpoint was heard, and a fifth of a second of 48 kHz audio more.
    for (std::size_t frames : onTime) EXPECT_EQ((frames - 9600) % 1024, 0u) << frames;
    // The clock at twice and five times the audio's pace: each endpoint's commit is due before the
    // audio after the endpoint has come.
    for (double pace : {2.0, 5.0}) EXPECT_EQ(EndpointAudioStage().run(pace), onTime) << "clock at " << pace << "x";
}

} // namespace
