#pragma once

#include "ViewModelFakes.h"

#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "Platform/Audio/ScriptedOutputEngine.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Foundation/JsonFileDefaultsStore.h"
#include "Platform/Foundation/ManualClock.h"
#include "Platform/Speech/ScriptedSpeechRecognitionEngine.h"
#include "Platform/SpeechSynthesis/ScriptedSpeechSynthesisEngine.h"
#include "support/TestSupport.h"
#include "OmbreloCore/Foundation/WorkerPool.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <mutex>

namespace ombrelo::test {

// Runs the main thread's event loop until nothing posted is left to run.
inline void runUntilIdle() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int turn = 0; turn < 100000; ++turn) {
        QCoreApplication::sendPostedEvents();
        const bool handled = dispatcher->processEvents(QEventLoop::AllEvents);
        if (!handled && MainActor::queuedWorkCount() == 0) return;
    }
}

inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A view model on fakes under a temporary data folder, with a manual clock.
class ViewModelHarness {
public:
    ViewModelHarness() {
        platform.dataFolder = roots.path() + QStringLiteral("/data/Ombrelo");
        platform.clock = clock;
        platform.userDefaults = defaults;
        platform.bundleInfo = BundleInfo(QJsonObject{{QStringLiteral("OMRVirtualAudioBackend"), QStringLiteral("installed-devices")},
                                                     {QStringLiteral("OMRVersion"), QStringLiteral("1.2.3")}});
        platform.audioHardware = std::make_shared<SimulatedAudioHardware>();
        platform.outputEngine = std::make_shared<ScriptedOutputEngine>();
        platform.speechSynthesis = std::make_shared<ScriptedSpeechSynthesisEngine>();
        platform.speechRecognition = recognition;
        platform.speechScheduler = ThreadSpeechWorkScheduler::shared();
        platform.errorReporter = errors;
        platform.workSessionStore = store;
        platform.supportedLanguages = [this] {
            std::lock_guard lock(catalogueMutex);
            return catalogue;
        };
        setCatalogue({AppLanguage::english(), AppLanguage::vietnamese(), AppLanguage(QStringLiteral("fr-FR"))});
    }

    ~ViewModelHarness() {
        viewModel.reset();
        // A catalogue still being read uses this harness.
        ombrelo::workerPool().waitForDone();
        runUntilIdle();
        ombrelo::workerPool().waitForDone();
        // Sleeping tasks wake, find the view model gone and end; a badge count may wait days for a
        // due date, so the clock moves until nobody sleeps on it.
        clock->advance(std::chrono::hours(1));
        runUntilIdle();
        for (int round = 0; round < 10 && clock->sleeperCount() > 0; ++round) {
            clock->advance(std::chrono::hours(24 * 400));
            runUntilIdle();
        }
    }

    void setCatalogue(std::vector<AppLanguage> languages) {
        std::lock_guard lock(catalogueMutex);
        catalogue = std::move(languages);
    }

    // Builds the view model; the start-up loads stay pending until the loop runs.
    TranslatorViewModel& build() {
        NeighbourFamilyFactories families;
        families.engine = [this](ViewModelContext&) { return engine; };
        families.routing = [this](ViewModelContext& context) { return routing = std::make_shared<RecordingRouting>(context); };
        families.outcome = [this](ViewModelContext&) { return outcome; };
        families.review = [this](ViewModelContext& context) {
            review->state = &context.state;
            return review;
        };
        families.library = [](ViewModelContext& context) { return std::make_shared<InstantLibrary>(context); };
        viewModel = std::make_unique<TranslatorViewModel>(ViewModelServices::make(platform), families);
        return *viewModel;
    }

    // Builds the view model with its own saved-session library and session families, over the
    // scripted store, or over the real session store on the temporary data folder.
    TranslatorViewModel& buildWithSessionFamilies(bool realStore = false) {
        if (viewModel) {
            viewModel.reset();
            runUntilIdle();
        }
        store->root = platform.dataFolder + QStringLiteral("/work-sessions");
        platform.workSessionStore = realStore ? nullptr : store;
        NeighbourFamilyFactories families;
        families.engine = [this](ViewModelContext&) { return engine; };
        families.routing = [this](ViewModelContext& context) { return routing = std::make_shared<RecordingRouting>(context); };
        families.outcome = [this](ViewModelContext&) { return outcome; };
        families.review = [this](ViewModelContext& context) {
            review->state = &context.state;
            return review;
        };
        viewModel = std::make_unique<TranslatorViewModel>(ViewModelServices::make(platform), families);
        return *viewModel;
    }
    TranslatorViewModel& launchWithSessionFamilies(bool realStore = false) {
        buildWithSessionFamilies(realStore);
        settleLibrary();
        return *viewModel;
    }
    // Settles a view model with its own library, which lists its sessions first and reads their work
    // items after: both are over when this returns.
    void settleLibrary() {
        settle();
        EXPECT_TRUE(waitUntil([this] { return !state().review.isWorkItemIndexLoading(); }));
        runUntilIdle();
    }

    // Builds the view model and lets its start-up loads finish.
    TranslatorViewModel& launch() {
        build();
        settle();
        return *viewModel;
    }

    void settle() {
        EXPECT_TRUE(waitUntil([this] {
            return !state().setup.isLanguageCatalogLoading() && !state().library.isConversationSessionArchiveLoading();
        }));
        runUntilIdle();
    }

    // Moves the clock with the loop drained before and after, so sleepers start and wake.
    void advance(std::chrono::milliseconds by) {
        runUntilIdle();
        clock->advance(by);
        runUntilIdle();
    }

    ViewModelState& state() { return viewModel->state(); }
    std::optional<QString> storedString(const char* key) const { return defaults->string(QString::fromLatin1(key)); }
    QString draftFile() const { return platform.dataFolder + QStringLiteral("/work-session-draft.json"); }
    QString profilesFile() const { return platform.dataFolder + QStringLiteral("/conversation-profiles.json"); }

    // Writes a profile library holding the given profile as the active one.
    void storeProfiles(std::vector<ConversationProfile> profiles) {
        ConversationProfileLibrary library;
        library.activeProfileID = profiles.front().id;
        library.profiles = std::move(profiles);
        ConversationProfileStorage(profilesFile()).save(library);
    }

    static ConversationProfile profile(const QString& name, AppLanguage source, AppLanguage target,
                                       std::optional<AppLanguage> transcript = std::nullopt,
                                       ConversationSessionMode mode = ConversationSessionMode::translatedVoice) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000, Qt::UTC);
        return ConversationProfile(QUuid::createUuid(), name, std::move(source), std::move(target), std::move(transcript), mode,
                                   QString(), false, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {},
                                   at, at, at);
    }

    TemporaryRoots roots;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<InMemoryDefaultsStore> defaults = std::make_shared<InMemoryDefaultsStore>();
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    std::shared_ptr<ScriptedSpeechRecognitionEngine> recognition = std::make_shared<ScriptedSpeechRecognitionEngine>();
    std::shared_ptr<RecordingRouting> routing;
    std::shared_ptr<CountingOutcome> outcome = std::make_shared<CountingOutcome>();
    std::shared_ptr<CountingReview> review = std::make_shared<CountingReview>();
    std::shared_ptr<RecordingErrorReporter> errors = std::make_shared<RecordingErrorReporter>();
    std::shared_ptr<RecordingWorkSessionStore> store = std::make_shared<RecordingWorkSessionStore>();
    ViewModelPlatform platform;
    std::mutex catalogueMutex;
    std::vector<AppLanguage> catalogue;
    std::unique_ptr<TranslatorViewModel> viewModel;
};

} // namespace ombrelo::test
