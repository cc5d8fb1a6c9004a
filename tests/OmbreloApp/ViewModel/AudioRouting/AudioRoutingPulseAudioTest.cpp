// The microphone switched during a running original-audio session on a private PulseAudio
// server, with the view model, engine and audio routing wired as the program wires them: what is
// said into the new microphone reaches "OmbriAI Mic", what is said into the old one no longer does.
#include "OmbreloApp/Speech/SupportedLanguageProvider.h"
#include "OmbreloApp/ViewModel/Composition/LiveConversationComposition.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "Platform/Audio/PulseAudioHardware.h"
#include "Platform/Audio/PulseAudioOutputEngine.h"
#include "Platform/Foundation/JsonFileDefaultsStore.h"
#include "Platform/Http/QtHttpTransport.h"
#include "Platform/Speech/PocketSphinxSpeechRecognitionEngine.h"
#include "Platform/SpeechSynthesis/ESpeakSpeechSynthesisEngine.h"
#include "../LiveEngine/LiveEngineFakes.h"
#include "support/PulseAudioServer.h"
#include "support/SourceRecorder.h"
#include "support/SpeechAudioFixtures.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

const AppLanguage kUser(QStringLiteral("en-US"));

using Recorder = test::SourceRecorder;

class PulseAudioMicrophoneSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PulseAudioServer::isInstalled()) GTEST_SKIP() << "pulseaudio is not installed (scripts/setup installs it)";
        server = std::make_unique<test::PulseAudioServer>();
        ASSERT_TRUE(server->isRunning()) << server->failure().toStdString();
        ASSERT_TRUE(server->virtualAudio(QStringLiteral("up")));
        ASSERT_TRUE(server->addPhysicalMicrophone(QStringLiteral("desk_mic"), QStringLiteral("Desk Microphone")));
        ASSERT_TRUE(server->addPhysicalMicrophone(QStringLiteral("headset_mic"), QStringLiteral("Headset Microphone")));
        ASSERT_TRUE(server->addPhysicalSpeaker(QStringLiteral("desk_speaker"), QStringLiteral("Desk Speaker")));
        ASSERT_TRUE(server->pactl({QStringLiteral("set-default-source"), QStringLiteral("desk_mic")}));
        ASSERT_TRUE(server->pactl({QStringLiteral("set-default-sink"), QStringLiteral("desk_speaker")}));
        speech = test::renderSpeechWav(QStringLiteral("the quarterly numbers look good to me"), speechFolder.path());
        ASSERT_TRUE(speech) << "espeak-ng is needed (scripts/setup installs it)";

        hardware = std::make_shared<PulseAudioHardware>(server->serverAddress());
        ASSERT_TRUE(hardware->isConnected());
        SupportedLanguageProvider::setEngines(ESpeakSpeechSynthesisEngine::shared(), PocketSphinxSpeechRecognitionEngine::shared());
        auto devices = std::make_shared<VirtualAudioDeviceManager>(hardware);

        const QString dataFolder = roots.path() + QStringLiteral("/data/Ombrelo");
        const QDateTime at = QDateTime::currentDateTimeUtc();
        ConversationProfileStorage(dataFolder + QStringLiteral("/conversation-profiles.json"))
            .save(ConversationProfileLibrary{ConversationProfileLibrary::currentSchemaVersion, ConversationProfile::defaultProfileID(),
                                             {ConversationProfile(ConversationProfile::defaultProfileID(), QStringLiteral("General"), kUser,
                                                                  kUser, std::nullopt, ConversationSessionMode::originalAudioWithTranscript,
                                                                  QString(), false, true, std::nullopt, std::nullopt, std::nullopt,
                                                                  std::nullopt, std::nullopt, {}, at, at, at)}});

        ViewModelPlatform platform;
        platform.dataFolder = dataFolder;
        platform.userDefaults = std::make_shared<InMemoryDefaultsStore>();
        platform.bundleInfo = BundleInfo(QJsonObject{{QStringLiteral("OMRVirtualAudioBackend"), QStringLiteral("none")}});
        platform.environment.insert(QStringLiteral("OMR_SERVER_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
        platform.audioHardware = hardware;
        platform.outputEngine = std::make_shared<PulseAudioOutputEngine>(hardware, server->serverAddress());
        platform.speechSynthesis = ESpeakSpeechSynthesisEngine::shared();
        platform.speechRecognition = PocketSphinxSpeechRecognitionEngine::shared();
        platform.speechScheduler = ThreadSpeechWorkScheduler::shared();
        platform.audioDeviceQueries = std::make_shared<AudioDeviceQueryService>(devices);
        platform.supportedLanguages = [] { return std::vector<AppLanguage>{kUser}; };

        // Sessions are written through the view model's own store, as in the program.
        ViewModelServices services = ViewModelServices::make(platform);
        composition = std::make_unique<LiveConversationComposition>(LiveConversationComposition::Inputs{
            std::make_shared<QtHttpTransport>(), std::make_shared<CoordinatorSessionStore>(services.workSessionPersistence),
            platform.audioDeviceQueries, devices, nullptr, test::signedIn("dev-session-routing")});
        NeighbourFamilyFactories families;
        composition->install(families);
        viewModel = std::make_unique<TranslatorViewModel>(std::move(services), families);
        composition->bind(*viewModel);
        ASSERT_TRUE(test::waitUntil([&] {
            return !state().setup.isLanguageCatalogLoading() && !state().library.isConversationSessionArchiveLoading();
        }, 30s));
    }

    void TearDown() override {
        if (viewModel && state().live.isRunning()) run([this] { return composition->engine()->toggle(); });
        viewModel.reset();
        composition.reset();
        test::waitUntil([] { return MainActor::queuedWorkCount() == 0; });
    }

    ViewModelState& state() { return viewModel->state(); }
    void run(std::function<QCoro::Task<>()> body) {
        const auto task = startTask([body](CancellationToken) { return body(); });
        ASSERT_TRUE(test::waitUntil([&] { return task->isFinished(); }, 60s));
    }
    std::optional<AudioDeviceID> microphone(const QString& name) {
        for (const AudioDeviceInfo& device : state().routing.physicalInputDevices())
            if (device.name == name) return device.id;
        return std::nullopt;
    }
    // Plays the sentence into a microphone and answers how much of it "OmbriAI Mic" carried. A busy
    // machine starves real-time audio and drops pieces of it, so the sentence is played again (up to
    // `plays` times) until enough came through; a wrong route carries none however often it plays.
    double heardOnVirtualMicrophone(const QString& microphoneFeed, int plays = 3) {
        Recorder virtualMicrophone(*server, QStringLiteral("ombriai_mic"));
        EXPECT_TRUE(virtualMicrophone.started());
        test::waitUntil([&] { return virtualMicrophone.recordedSeconds() > 0.2; }, 5s);
        virtualMicrophone.clear();
        for (int play = 0; play < plays && virtualMicrophone.audibleSeconds() <= 0.8; ++play) {
            EXPECT_TRUE(server->run(QStringLiteral("paplay"), {QStringLiteral("-d"), microphoneFeed, *speech}, 30000));
            // What is still in flight arrives within a moment of the player's end.
            test::waitUntil([&] { return virtualMicrophone.audibleSeconds() > 0.8; }, 3s);
        }
        return virtualMicrophone.audibleSeconds();
    }

    test::TemporaryRoots roots;
    QTemporaryDir speechFolder;
    std::optional<QString> speech;
    std::unique_ptr<test::PulseAudioServer> server;
    std::shared_ptr<PulseAudioHardware> hardware;
    std::unique_ptr<LiveConversationComposition> composition;
    std::unique_ptr<TranslatorViewModel> viewModel;
};

} // namespace

TEST_F(PulseAudioMicrophoneSwitchTest, AudioKeepsReachingTheVirtualMicrophoneFromTheNewMicrophone) {
    run([this] { return composition->engine()->toggle(); });
    ASSERT_TRUE(state().live.isRunning()) << state().status.statusMessage().toStdString();
    ASSERT_EQ(state().live.activeSessionMode, ConversationSessionMode::originalAudioWithTranscript);
    ASSERT_EQ(state().routing.physicalInputDevice->name, QStringLiteral("Desk Microphone"));
    EXPECT_GT(heardOnVirtualMicrophone(QStringLiteral("desk_mic.feed")), 0.8);

    const std::optional<AudioDeviceID> headset = microphone(QStringLiteral("Headset Microphone"));
    ASSERT_TRUE(headset);
    viewModel->routing().selectPhysicalInputDevice(*headset);
    EXPECT_EQ(state().status.statusMessage(), QStringLiteral("Using Headset Microphone as the physical microphone."));
    EXPECT_TRUE(state().live.isRunning());
    EXPECT_EQ(state().routing.physicalInputDevice->name, QStringLiteral("Headset Microphone"));

    // The session goes on: the new microphone is heard, the old one is not driven any more.
    EXPECT_GT(heardOnVirtualMicrophone(QStringLiteral("headset_mic.feed")), 0.8);
    EXPECT_LT(heardOnVirtualMicrophone(QStringLiteral("desk_mic.feed"), 1), 0.1);
    // Transcription follows the microphone: the local recogniser runs again on the routed copy.
    EXPECT_TRUE(test::waitUntil([&] { return state().live.localSpeechToken.has_value(); }, 10s));

    run([this] { return composition->engine()->toggle(); });
    EXPECT_FALSE(state().live.isRunning());
    EXPECT_FALSE(viewModel->services().passThroughService->isRunning());
}
