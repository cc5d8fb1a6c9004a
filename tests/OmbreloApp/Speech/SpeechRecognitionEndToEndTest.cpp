// A sentence spoken by eSpeak NG goes through the bridge's capture tap and the recognition service
// into PocketSphinx, one device cycle at a time.
#include "ManualSpeechWorkScheduler.h"
#include "Platform/Foundation/ManualClock.h"
#include "OmbreloApp/Speech/SpeechTranscriptionService.h"
#include "OmbreloAudioBridge/BoundedAudioCaptureTap.h"
#include "Platform/Speech/PocketSphinxSpeechRecognitionEngine.h"
#include "support/SpeechAudioFixtures.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>

using namespace ombrelo;

namespace {

// Wraps the real engine to tell when a task whose audio has ended still owes its final result,
// so the test's manual clock never runs a final-result time-out ahead of the decoder.
class AwaitingFinalProbe final : public SpeechRecognitionEngine {
public:
    explicit AwaitingFinalProbe(std::shared_ptr<SpeechRecognitionEngine> inner) : m_inner(std::move(inner)) {}

    QStringList supportedLocales() const override { return m_inner->supportedLocales(); }
    std::shared_ptr<SpeechRecognizer> makeRecognizer(const QString& locale) override {
        auto inner = m_inner->makeRecognizer(locale);
        return inner ? std::make_shared<Recognizer>(std::move(inner), m_state) : nullptr;
    }
    bool owesFinalResult() const {
        std::lock_guard lock(m_state->mutex);
        for (const auto& t : m_state->tasks) {
            if (t->request->isAudioEnded() && !t->answered && !t->cancelled) return true;
        }
        return false;
    }

private:
    struct Tracked {
        std::shared_ptr<SpeechAudioBufferRecognitionRequest> request;
        bool answered = false;
        bool cancelled = false;
    };
    struct State {
        mutable std::mutex mutex;
        std::vector<std::shared_ptr<Tracked>> tasks;
    };
    class Task final : public SpeechRecognitionTask {
    public:
        Task(std::shared_ptr<SpeechRecognitionTask> inner, std::shared_ptr<Tracked> tracked, std::shared_ptr<State> state)
            : m_inner(std::move(inner)), m_tracked(std::move(tracked)), m_state(std::move(state)) {}
        void cancel() override {
            {
                std::lock_guard lock(m_state->mutex);
                m_tracked->cancelled = true;
            }
            m_inner->cancel();
        }
        void notifyWhenListening(std::function<void()> ready) override { m_inner->notifyWhenListening(std::move(ready)); }

    private:
        std::shared_ptr<SpeechRecognitionTask> m_inner;
        std::shared_ptr<Tracked> m_tracked;
        std::shared_ptr<State> m_state;
    };
    class Recognizer final : public SpeechRecognizer {
    public:
        Recognizer(std::shared_ptr<SpeechRecognizer> inner, std::shared_ptr<State> state)
            : m_inner(std::move(inner)), m_state(std::move(state)) {}
        QString localeIdentifier() const override { return m_inner->localeIdentifier(); }
        bool isAvailable() const override { return m_inner->isAvailable(); }
        std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                                               SpeechRecognitionResultHandler handler) override {
            auto tracked = std::make_shared<Tracked>();
            tracked->request = request;
            {
                std::lock_guard lock(m_state->mutex);
                m_state->tasks.push_back(tracked);
            }
            auto state = m_state;
            auto inner = m_inner->recognitionTask(
                std::move(request), [handler, tracked, state](const std::optional<SpeechRecognitionResult>& result,
                                                              std::exception_ptr error) {
                    handler(result, error);
                    if (error || (result && result->isFinal)) {
                        std::lock_guard lock(state->mutex);
                        tracked->answered = true;
                    }
                });
            return std::make_shared<Task>(std::move(inner), std::move(tracked), m_state);
        }

    private:
        std::shared_ptr<SpeechRecognizer> m_inner;
        std::shared_ptr<State> m_state;
    };

    std::shared_ptr<SpeechRecognitionEngine> m_inner;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace

TEST(SpeechRecognitionEndToEnd, SpokenSentenceBecomesCommittedEventsInSequence) {
    QTemporaryDir folder;
    const auto wav = test::renderSpeechWav(QStringLiteral("i would like to order a large pizza"), folder.path());
    ASSERT_TRUE(wav) << "espeak-ng is needed (scripts/setup installs it)";
    const auto speech = test::readWav(*wav);
    ASSERT_TRUE(speech);
    test::FloatAudio audio = test::silence(0.5);
    audio.append(test::convert(*speech, 48000, 2));
    audio.append(test::silence(1.0));

    auto clock = std::make_shared<ManualClock>();
    auto scheduler = std::make_shared<ManualSpeechWorkScheduler>(clock);
    auto probe = std::make_shared<AwaitingFinalProbe>(std::make_shared<PocketSphinxSpeechRecognitionEngine>());
    auto service = std::make_shared<SpeechTranscriptionService>(
        QStringLiteral("partner_to_local"), SpeechTranscriptionService::Dependencies{probe, nullptr, clock, scheduler});
    std::mutex mutex;
    std::vector<SequencedSpeechTranscriptEvent> events;
    service->onFinalTranscript = [&](const SequencedSpeechTranscriptEvent& e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
    };
    service->onRecognitionCycleInterruptedByNewSpeech = [&](auto, const std::optional<SequencedSpeechTranscriptEvent>& e) {
        std::lock_guard lock(mutex);
        if (e) events.push_back(*e);
    };

    clock->advance(std::chrono::seconds(10));
    const auto token = service->startExternalAudio(AppLanguage::english());
    const AudioStreamFormat format{48000, 2, AudioSampleFormat::float32, true};
    BoundedAudioCaptureTap tap(format, QStringLiteral("dev.ombrelo.speech-capture.partner"));
    tap.setHandler([service, token](const PCMBuffer& buffer) { service->appendExternalAudio(buffer, token); });
    std::vector<float> cycle(1024 * 2);
    for (std::size_t at = 0; at < audio.frames(); at += 1024) {
        const auto n = std::uint32_t(std::min<std::size_t>(1024, audio.frames() - at));
        std::memcpy(cycle.data(), audio.samples.data() + at * 2, n * 2 * sizeof(float));
        AudioBuffer buffer{2, std::uint32_t(n * 2 * sizeof(float)), cycle.data()};
        tap.offer(AudioBufferList{&buffer, 1});
        ASSERT_TRUE(test::waitUntil([&] { return tap.pendingFrameCount() == 0 && !probe->owesFinalResult(); },
                                    std::chrono::seconds(60)))
            << "the recogniser did not take up the audio or owes its final result";
        scheduler->advance(std::chrono::microseconds(std::int64_t(n * 1e6 / 48000)));
    }
    EXPECT_EQ(tap.dropCount(), 0u);
    tap.invalidate();
    const auto closing = service->stop(true);
    ASSERT_TRUE(closing);

    std::lock_guard lock(mutex);
    ASSERT_FALSE(events.empty());
    events.push_back(*closing);
    SequencedSpeechTranscriptBuffer buffer;
    QString text;
    std::uint64_t expected = 0;
    for (const auto& e : events) {
        EXPECT_EQ(e.lifecycleToken, token);
        for (const auto& released : buffer.insert(e)) {
            EXPECT_EQ(released.sequence, expected++);
            text += QLatin1Char(' ') + released.text.value_or(QString());
        }
    }
    EXPECT_EQ(expected, events.size()); // every event released, none held back by a gap
    int known = 0;
    for (const char* word : {"like", "order", "large", "pizza"}) {
        if (text.contains(QLatin1String(word))) ++known;
    }
    EXPECT_GE(known, 3) << text.toStdString();
}
