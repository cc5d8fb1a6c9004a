#pragma once

// The view model, the live engine and the audio routing wired as the program wires them, on a
// private sound server with the virtual devices and a desk microphone and speaker as the defaults.
// A test's SetUp calls startServer, adds what it needs (devices, speech, a backend), then wire.

#include "OmbreloApp/Speech/SupportedLanguageProvider.h"
#include "OmbreloApp/ViewModel/Composition/LiveConversationComposition.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "Platform/Audio/PulseAudioHardware.h"
#include "Platform/Audio/PulseAudioOutputEngine.h"
#include "Platform/Foundation/JsonFileDefaultsStore.h"
#include "Platform/Http/QtHttpTransport.h"
#include "Platform/SpeechSynthesis/ESpeakSpeechSynthesisEngine.h"
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace ombrelo::test {

class PulseAudioLiveFixture : public ::testing::Test {
protected:
    struct Wiring {
        ConversationProfile profile;
        std::vector<AppLanguage> languages;
        std::shared_ptr<SpeechRecognitionEngine> recognition;
        std::shared_ptr<LiveAccount> account;
        QString backendURL = QStringLiteral("http://127.0.0.1:9"); // nothing answers there
    };

    // Skips the test where no sound server is installed.
    void startServer() {
        if (!PulseAudioServer::isInstalled()) GTEST_SKIP() << "pulseaudio is not installed (scripts/setup installs it)";
        server = std::make_unique<PulseAudioServer>();
        ASSERT_TRUE(server->isRunning()) << server->failure().toStdString();
        ASSERT_TRUE(server->virtualAudio(QStringLiteral("up")));
        ASSERT_TRUE(server->addPhysicalMicrophone(QStringLiteral("desk_mic"), QStringLiteral("Desk Microphone")));
        ASSERT_TRUE(server->addPhysicalSpeaker(QStringLiteral("desk_speaker"), QStringLiteral("Desk Speaker")));
        ASSERT_TRUE(server->pactl({QStringLiteral("set-default-source"), QStringLiteral("desk_mic")}));
        ASSERT_TRUE(server->pactl({QStringLiteral("set-default-sink"), QStringLiteral("desk_speaker")}));
    }

    // Builds the view model with the one profile saved, and waits for its first loads.
    void wire(const Wiring& wiring) {
        hardware = std::make_shared<PulseAudioHardware>(server->serverAddress());
        ASSERT_TRUE(hardware->isConnected());
        // Voices are chosen from the process's engines, as in the program.
        SupportedLanguageProvider::setEngines(ESpeakSpeechSynthesisEngine::shared(), wiring.recognition);
        auto devices = std::make_shared<VirtualAudioDeviceManager>(hardware);

        const QString dataFolder = roots.path() + QStringLiteral("/data/Ombrelo");
        ConversationProfileStorage(dataFolder + QStringLiteral("/conversation-profiles.json"))
            .save(ConversationProfileLibrary{ConversationProfileLibrary::currentSchemaVersion, wiring.profile.id, {wiring.profile}});

        ViewModelPlatform platform;
        platform.dataFolder = dataFolder;
        platform.userDefaults = std::make_shared<InMemoryDefaultsStore>();
        platform.bundleInfo = BundleInfo(QJsonObject{{QStringLiteral("OMRVirtualAudioBackend"), QStringLiteral("none")}});
        platform.environment.insert(QStringLiteral("OMR_SERVER_BASE_URL"), wiring.backendURL);
        platform.audioHardware = hardware;
        platform.outputEngine = std::make_shared<PulseAudioOutputEngine>(hardware, server->serverAddress());
        platform.speechSynthesis = ESpeakSpeechSynthesisEngine::shared();
        platform.speechRecognition = wiring.recognition;
        platform.speechScheduler = ThreadSpeechWorkScheduler::shared();
        platform.audioDeviceQueries = std::make_shared<AudioDeviceQueryService>(devices);
        platform.supportedLanguages = [languages = wiring.languages] { return languages; };

        // The engine writes through the view model's own session store, as in the program.
        ViewModelServices services = ViewModelServices::make(platform);
        sessions = services.workSessionPersistence;
        composition = std::make_unique<LiveConversationComposition>(LiveConversationComposition::Inputs{
            std::make_shared<QtHttpTransport>(), services.workSessionStore, platform.audioDeviceQueries, devices, nullptr, wiring.account});
        NeighbourFamilyFactories families;
        composition->install(families);
        viewModel = std::make_unique<TranslatorViewModel>(std::move(services), families);
        composition->bind(*viewModel);
        ASSERT_TRUE(test::waitUntil([&] {
            return !state().setup.isLanguageCatalogLoading() && !state().library.isConversationSessionArchiveLoading();
        }, std::chrono::seconds(60)));
    }

    void TearDown() override {
        if (viewModel && state().live.isRunning()) toggle();
        viewModel.reset();
        composition.reset();
        test::waitUntil([] { return MainActor::queuedWorkCount() == 0; });
    }

    ViewModelState& state() { return viewModel->state(); }

    void run(std::function<QCoro::Task<>()> body) {
        const auto task = startTask([body](CancellationToken) { return body(); });
        ASSERT_TRUE(test::waitUntil([&] { return task->isFinished(); }, std::chrono::seconds(60)));
    }
    // Starts or stops the conversation, as the window's button does.
    void toggle() {
        run([engine = composition->engine()] { return engine->toggle(); });
    }

    TemporaryRoots roots;
    QTemporaryDir speechFolder;
    std::unique_ptr<PulseAudioServer> server;
    std::shared_ptr<PulseAudioHardware> hardware;
    std::shared_ptr<ConversationWorkSessionPersistenceCoordinator> sessions;
    std::unique_ptr<LiveConversationComposition> composition;
    std::unique_ptr<TranslatorViewModel> viewModel;
};

} // namespace ombrelo::test
