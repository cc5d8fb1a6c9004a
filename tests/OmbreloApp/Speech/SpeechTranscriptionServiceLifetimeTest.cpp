// A transcription service goes away on its owner's thread, whichever of its callbacks is running on
// another thread when the owner lets go of it.
#include "ManualSpeechWorkScheduler.h"
#include "OmbreloApp/Speech/SpeechTranscriptionService.h"
#include "Platform/Audio/PulseAudioHardware.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Speech/ScriptedSpeechRecognitionEngine.h"
#include "support/PulseAudioServer.h"
#include "support/SpeechAudioFixtures.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace ombrelo;
using Step = ScriptedSpeechRecognitionEngine::Step;

namespace {

const AppLanguage lifetimeEnglish = AppLanguage::english();

// Records the thread each recogniser is released on. A service lets its recogniser go only when
// it stops or is destroyed, so this is the thread a service that was never stopped went away on.
class ReleaseRecordingEngine final : public SpeechRecognitionEngine {
public:
    explicit ReleaseRecordingEngine(std::shared_ptr<SpeechRecognitionEngine> inner) : m_inner(std::move(inner)) {}

    QStringList supportedLocales() const override { return m_inner->supportedLocales(); }
    // A null recogniser is passed on as null and not wrapped, so the service gets the inner
    // engine's answer and no release is recorded for it.
    std::shared_ptr<SpeechRecognizer> makeRecognizer(const QString& localeIdentifier) override {
        auto inner = m_inner->makeRecognizer(localeIdentifier);
        return inner ? std::make_shared<Recognizer>(std::move(inner), m_released) : nullptr;
    }
    std::vector<std::thread::id> releasedOn() const {
        std::lock_guard lock(m_released->mutex);
        return m_released->threads;
    }

private:
    // Shared by the engine and its recognisers, so a recogniser that outlives the engine still has
    // somewhere to record its release.
    struct Released {
        mutable std::mutex mutex;
        std::vector<std::thread::id> threads;
    };
    class Recognizer final : public SpeechRecognizer {
    public:
        Recognizer(std::shared_ptr<SpeechRecognizer> inner, std::shared_ptr<Released> released)
            : m_inner(std::move(inner)), m_released(std::move(released)) {}
        // Runs on whichever thread drops the last reference to the wrapper, which is the thread
        // the tests ask about. The entry is added before the inner recogniser is let go, since
        // members are destroyed after this body.
        ~Recognizer() override {
            std::lock_guard lock(m_released->mutex);
            m_released->threads.push_back(std::this_thread::get_id());
        }
        QString localeIdentifier() const override { return m_inner->localeIdentifier(); }
        bool isAvailable() const override { return m_inner->isAvailable(); }
        std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                                               SpeechRecognitionResultHandler handler) override {
            // The inner recogniser gets no reference to this wrapper, so a task it has started
            // does not by that alone keep the wrapper alive and delay the record.
            return m_inner->recognitionTask(std::move(request), std::move(handler));
        }

    private:
        std::shared_ptr<SpeechRecognizer> m_inner;
        std::shared_ptr<Released> m_released;
    };

    std::shared_ptr<SpeechRecognitionEngine> m_inner;
    std::shared_ptr<Released> m_released = std::make_shared<Released>();
};

// Keeps the first callback that calls it on its own thread until the owner has let go of the
// service (at most a reference the callback's own machinery took is left); false when the owner
// never did.
class CallbackHold {
public:
    explicit CallbackHold(std::weak_ptr<SpeechTranscriptionService> service) : m_service(std::move(service)) {}

    void hold() {
        // Only the first caller is held; later callbacks, such as further level reports, return at
        // once.
        if (m_inside.exchange(true)) return;
        // Gives up after ten seconds of real time, so an owner that keeps its reference makes the
        // test fail instead of hanging the callback's thread for good.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool released = true;
        // With a reference taken by the callback's machinery the count is 2 while the test still
        // holds the service and 1 after its reset, which ends the loop.
        while (m_service.use_count() > 1) {
            if (std::chrono::steady_clock::now() > deadline) {
                released = false;
                break;
            }
            std::this_thread::yield();
        }
        // Stored before m_done, so a test that has seen isDone() reads the settled answer and not
        // the initial false.
        m_ownerLetGo = released;
        m_done = true;
    }
    bool isInside() const { return m_inside.load(); }
    bool isDone() const { return m_done.load(); }
    bool ownerLetGo() const { return m_ownerLetGo.load(); }

private:
    // Weak, because a shared pointer here would itself be counted in use_count() and the loop
    // could only end by running out of time.
    std::weak_ptr<SpeechTranscriptionService> m_service;
    std::atomic<bool> m_inside{false}, m_done{false}, m_ownerLetGo{false};
};

// Builds what a service needs and keeps its own references to engine and hardware, so a test can
// still question both after the service is gone. The member initialisers run in declaration order,
// before the constructor body: the clock has to come before the scheduler and the scripted engine
// before the recording one that wraps it.
struct LifetimeFixture {
    LifetimeFixture() {
        clock->advance(std::chrono::seconds(100));
        microphone = hardware->addDevice({QStringLiteral("Built-in Microphone"), QStringLiteral("mic"), AudioTransportKind::builtIn,
                                          AudioStreamFormat{48000, 2, AudioSampleFormat::float32, true}, std::nullopt});
        hardware->setDefaultDevice(AudioScope::input, microphone);
    }

    // The fixture keeps no reference to the service it makes. The caller's pointer is the only
    // owner, which the count in CallbackHold relies on. Without an argument the service gets the
    // simulated hardware.
    std::shared_ptr<SpeechTranscriptionService> makeService(std::shared_ptr<AudioHardware> audio = nullptr) {
        return std::make_shared<SpeechTranscriptionService>(
            QStringLiteral("local_to_partner"),
            SpeechTranscriptionService::Dependencies{engine, audio ? audio : hardware, clock, scheduler});
    }
    AudioDeviceInfo microphoneInfo() const { return {microphone, QStringLiteral("Built-in Microphone"), QStringLiteral("mic")}; }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualSpeechWorkScheduler> scheduler = std::make_shared<ManualSpeechWorkScheduler>(clock);
    std::shared_ptr<ScriptedSpeechRecognitionEngine> scripted = std::make_shared<ScriptedSpeechRecognitionEngine>();
    std::shared_ptr<ReleaseRecordingEngine> engine = std::make_shared<ReleaseRecordingEngine>(scripted);
    std::shared_ptr<SimulatedAudioHardware> hardware = std::make_shared<SimulatedAudioHardware>();
    AudioDeviceID microphone = kUnknownAudioDevice;
};

// Pushes everything at one reading of the manual clock, which is not moved between blocks. The
// last block may be shorter than 1024 frames.
void appendInBlocks(SpeechTranscriptionService& service, const test::FloatAudio& audio, SpeechTranscriptionService::Token token) {
    for (std::size_t at = 0; at < audio.frames(); at += 1024) {
        const auto n = std::uint32_t(std::min<std::size_t>(1024, audio.frames() - at));
        service.appendExternalAudio(
            PCMBufferView::interleavedFloat(audio.samples.data() + at * audio.channels, n, audio.channels, audio.sampleRate), token);
    }
}

// The array copies the samples, so the result stays valid when the audio was a temporary.
QByteArray bytesOf(const test::FloatAudio& audio) {
    return QByteArray(reinterpret_cast<const char*>(audio.samples.data()), qsizetype(audio.samples.size() * sizeof(float)));
}

} // namespace

TEST(SpeechTranscriptionServiceLifetime, ReleasedWhileItsResultHandlerRunsItGoesAwayOnTheOwnersThread) {
    LifetimeFixture f;
    f.scripted->enqueueScript({Step::final(0.1, QStringLiteral("hello there"))});
    auto service = f.makeService();
    CallbackHold hold(service);
    service->onFinalTranscript = [&hold](const SequencedSpeechTranscriptEvent&) { hold.hold(); }; // on the recogniser's thread
    const auto token = service->startExternalAudio(lifetimeEnglish);
    appendInBlocks(*service, test::tone(0.5), token);
    // The reset below has to happen while the handler is running; done earlier, it would release
    // an idle service and the case under test would not arise.
    ASSERT_TRUE(test::waitUntil([&] { return hold.isInside(); }));

    // Drops the test's own reference, which is what lets the held callback return.
    service.reset();
    // Waits for the handler as well as the release, since the handler refers to the local hold.
    // One start made one recogniser, so exactly one entry is due, and front() below needs it to be
    // there.
    ASSERT_TRUE(test::waitUntil([&] { return hold.isDone() && f.engine->releasedOn().size() == 1; }));
    EXPECT_TRUE(hold.ownerLetGo());
    EXPECT_EQ(f.engine->releasedOn().front(), std::this_thread::get_id());
}

TEST(SpeechTranscriptionServiceLifetime, ReleasedWhileADeviceCallbackRunsItGoesAwayOnTheOwnersThread) {
    LifetimeFixture f;
    auto service = f.makeService();
    CallbackHold hold(service);
    service->onAudioLevel = [&hold](auto, float) { hold.hold(); };
    service->start(lifetimeEnglish, f.microphoneInfo());
    // Pumped from a separate thread so that this one stays free to release the service however
    // long the pump takes. The 0.02 s of tone go in as a single cycle of 960 frames.
    std::thread device([&] { f.hardware->pumpInput(f.microphone, bytesOf(test::tone(0.02))); });
    ASSERT_TRUE(test::waitUntil([&] { return hold.isInside(); }));

    service.reset();
    // Joined only after the reset: the held callback waits for this thread to let go, so joining
    // first could leave the two waiting on each other until the hold gives up.
    device.join();
    ASSERT_TRUE(test::waitUntil([&] { return hold.isDone() && f.engine->releasedOn().size() == 1; }));
    EXPECT_TRUE(hold.ownerLetGo());
    EXPECT_EQ(f.engine->releasedOn().front(), std::this_thread::get_id());
    // The test made no call to stop, so the device callback must have been removed by the release
    // of the service alone.
    EXPECT_EQ(f.hardware->ioProcCount(f.microphone), 0);
}

// On PulseAudio the device callbacks run on the client's one loop thread, where stopping a stream
// (as a destructor running there would) aborts the process.
TEST(SpeechTranscriptionServiceLifetime, ReleasedWhileAPulseAudioCallbackRunsItGoesAwayOnTheOwnersThread) {
    if (!test::PulseAudioServer::isInstalled()) GTEST_SKIP() << "pulseaudio is not installed (scripts/setup installs it)";
    // Declared before the hardware and the service, so it is destroyed after them and still runs
    // while they shut down.
    test::PulseAudioServer server;
    ASSERT_TRUE(server.isRunning()) << server.failure().toStdString();
    ASSERT_TRUE(server.addPhysicalMicrophone(QStringLiteral("desk_mic"), QStringLiteral("Desk Microphone"), 48000, 2));
    auto hardware = std::make_shared<PulseAudioHardware>(server.serverAddress());
    ASSERT_TRUE(hardware->isConnected());
    std::optional<AudioDeviceID> mic;
    // The new microphone may not be known to the client at once, so the lookup is repeated until
    // it yields an id. Once this passes, mic holds a value and can be dereferenced below.
    ASSERT_TRUE(test::waitUntil([&] {
        mic = hardware->translateUIDToDevice(QStringLiteral("desk_mic"), kSoundServerObject);
        return mic.has_value();
    }));

    LifetimeFixture f;
    // Replaces the fixture's simulated hardware; its clock, scheduler and recording engine are
    // still used.
    auto service = f.makeService(hardware);
    CallbackHold hold(service);
    service->onAudioLevel = [&hold](auto, float) { hold.hold(); }; // the idle microphone delivers silence
    service->start(lifetimeEnglish, AudioDeviceInfo{*mic, QStringLiteral("Desk Microphone"), QStringLiteral("desk_mic")});
    ASSERT_TRUE(test::waitUntil([&] { return hold.isInside(); }));

    service.reset();
    ASSERT_TRUE(test::waitUntil([&] { return hold.isDone() && f.engine->releasedOn().size() == 1; }));
    EXPECT_TRUE(hold.ownerLetGo());
    EXPECT_EQ(f.engine->releasedOn().front(), std::this_thread::get_id());
}
