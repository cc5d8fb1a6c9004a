// The application's composition root: it alone chooses the Linux backends. For now the program
// builds the view model on the real services, waits for its start-up loads, prints what it shows
// (one "name<TAB>value" line each) and quits through the view model's quit sequence.
#include "OmbreloApp/Account/AppErrorReporter.h"
#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Speech/AudioDeviceQueryService.h"
#include "OmbreloApp/Speech/SupportedLanguageProvider.h"
#include "OmbreloApp/ViewModel/LiveEngine/LiveConversationComposition.h"
#include "OmbreloApp/ViewModel/MainActor.h"
#include "OmbreloApp/ViewModel/Review/LocalWorkReminderScheduler.h"
#include "OmbreloApp/ViewModel/TranslatorViewModel.h"
#include "OmbreloCore/Backend/ServerConfiguration.h"
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "OmbreloCore/Foundation/RunBlocking.h"
#include "Platform/Audio/PulseAudioHardware.h"
#include "Platform/Audio/PulseAudioOutputEngine.h"
#include "Platform/Audio/PulseAudioVirtualAudioDriver.h"
#include "Platform/Foundation/FoundationBackends.h"
#include "Platform/Foundation/JournalLog.h"
#include "Platform/HelperChannel/UnixSocketHelperChannel.h"
#include "Platform/ServiceManager/SystemctlServiceManager.h"
#include "Platform/Http/QtHttpTransport.h"
#include "Platform/Notifications/FreedesktopNotificationCenter.h"
#include "Platform/Workspace/DesktopWorkspace.h"
#include "Platform/Oidc/LoopbackOidcClient.h"
#include "Platform/Secrets/LibsecretSecretStore.h"
#include "Platform/Speech/PocketSphinxSpeechRecognitionEngine.h"
#include "Platform/SpeechSynthesis/ESpeakSpeechSynthesisEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QStringList>
#include <cstdio>

using namespace ombrelo;

namespace {

QHash<QString, QString> processEnvironment() {
    QHash<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys()) environment.insert(name, system.value(name));
    return environment;
}

void print(const QString& name, const QString& value) { std::printf("%s\t%s\n", qPrintable(name), qPrintable(value)); }

QString colorName(StatusColor color) {
    switch (color) {
    case StatusColor::secondary: return QStringLiteral("secondary");
    case StatusColor::blue: return QStringLiteral("blue");
    case StatusColor::green: return QStringLiteral("green");
    case StatusColor::orange: return QStringLiteral("orange");
    case StatusColor::red: return QStringLiteral("red");
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    FoundationBackends::install();
    JournalLog::install();
    // Writes that a crash cut short leave temporary files behind; nothing can be writing them now.
    AtomicFile::removeStaleTemporaryFiles(Paths::dataRoot(), true);

    // The account: the backend session in the desktop's Secret Service, sign-in in the browser,
    // and the error reporter with a transport of its own. Gone before the application object.
    {
        auto transport = std::make_shared<QtHttpTransport>();
        AuthenticationManager::replaceShared(std::make_unique<AuthenticationManager>(AuthenticationManager::Dependencies{
            transport, AuthTokenStore(std::make_shared<LibsecretSecretStore>()), std::make_shared<LoopbackOidcClient>(transport)}));
        AppErrorReporter::replaceShared(std::make_unique<AppErrorReporter>(
            AppErrorReporter::Dependencies{std::make_shared<AppErrorReportDeliveryQueue>(std::make_shared<QtHttpTransport>())}));
    }
    struct AccountScope {
        ~AccountScope() {
            AppErrorReporter::replaceShared(nullptr);
            AuthenticationManager::replaceShared(nullptr);
        }
    } accountScope;

    auto hardware = std::make_shared<PulseAudioHardware>();
    // The process's one device-query service: the view model's.
    auto deviceManager = std::make_shared<VirtualAudioDeviceManager>(hardware);
    auto deviceQueries = std::make_shared<AudioDeviceQueryService>(deviceManager);
    auto recognition = PocketSphinxSpeechRecognitionEngine::shared();
    auto synthesis = ESpeakSpeechSynthesisEngine::shared();
    SupportedLanguageProvider::setEngines(synthesis, recognition);

    // The backend client is made when a session starts, on this configuration and transport.
    auto transport = std::make_shared<QtHttpTransport>();
    QString server;
    try {
        server = ServerConfiguration::fromProcess().baseURL().toString();
    } catch (const std::exception& error) {
        server = QStringLiteral("unusable: ") + describeError(error);
    }

    ViewModelPlatform platform;
    platform.dataFolder = Paths::dataRoot();
    platform.userDefaults = DefaultsStore::standard();
    platform.notificationBus = NotificationBus::distributed();
    platform.bundleInfo = BundleInfo::main();
    platform.environment = processEnvironment();
    platform.audioHardware = hardware;
    platform.outputEngine = std::make_shared<PulseAudioOutputEngine>(hardware);
    platform.speechSynthesis = synthesis;
    platform.speechRecognition = recognition;
    platform.speechScheduler = ThreadSpeechWorkScheduler::shared();
    platform.audioDeviceQueries = deviceQueries;
    platform.supportedLanguages = [] { return SupportedLanguageProvider::supportedLanguages(); };
    // Local reminders wait in the data folder and go to the desktop's notification server when due;
    // logind's wake-up re-arms their timer.
    FreedesktopNotificationCenter::Options notifications;
    notifications.storeFile = Paths::dataRoot() + QStringLiteral("/local-notifications.json");
    notifications.systemBus = QDBusConnection::systemBus();
    platform.notificationCenter = std::make_shared<FreedesktopNotificationCenter>(std::move(notifications));
    platform.workspace = std::make_shared<DesktopWorkspace>();
    platform.savePanel = std::make_shared<FileDialogSavePanel>();

    // The one client of the background audio helper: its socket, the user's systemd units, the
    // ownership lock of this installation.
    BackgroundAudioHelperClient::Dependencies helperLink;
    helperLink.connector = std::make_shared<UnixSocketHelperConnector>();
    helperLink.agents = std::make_shared<SystemctlAgentRegistry>();
    helperLink.launchControl = std::make_shared<SystemctlLaunchControl>();
    helperLink.bundleInfo = platform.bundleInfo;
    auto helperClient = std::make_shared<BackgroundAudioHelperClient>(BackgroundAudioHelperClient::installedDefaults(std::move(helperLink)));
    BackgroundAudioHelperClient::setShared(helperClient);
    struct HelperClientScope {
        ~HelperClientScope() { BackgroundAudioHelperClient::setShared(nullptr); }
    } helperClientScope;
    // Making the virtual devices means loading them into the user's sound server.
    auto driverActivator = std::make_shared<VirtualAudioDriverActivator>(std::make_shared<PulseAudioVirtualAudioDriver>(),
                                                                         VirtualAudioDriverConfiguration::fromBundle(platform.bundleInfo));

    // The view model's services: the session store, its search and the saved-session library on
    // the data folder; the live conversation writes its sessions through that one store.
    ViewModelServices services = ViewModelServices::make(platform);

    // The live conversation and its audio routing on the real services.
    LiveConversationComposition::Inputs liveInputs;
    liveInputs.transport = transport;
    liveInputs.store = std::make_shared<CoordinatorSessionStore>(services.workSessionPersistence);
    liveInputs.deviceQueries = deviceQueries;
    liveInputs.deviceManager = deviceManager;
    liveInputs.ratingPrompt = std::make_shared<ReviewPromptWordCounter>(DefaultsStore::standard(), QUuid::createUuid().toString(QUuid::WithoutBraces));
    liveInputs.helperClient = helperClient;
    liveInputs.driverActivator = driverActivator;
    LiveConversationComposition live(std::move(liveInputs));
    NeighbourFamilyFactories families;
    live.install(families);
    TranslatorViewModel viewModel(std::move(services), families);
    live.bind(viewModel);
    // A reminder the user opens asks the view model to show its work item.
    platform.notificationCenter->setResponseHandler([&viewModel](const LocalNotificationRequest& request) {
        if (const auto navigation = LocalWorkReminderScheduler::navigation(request)) viewModel.lifecycle().receiveLocalReminderNavigation(*navigation);
    });
    const ViewModelState& state = viewModel.state();
    // What the status line says once the view model is built, before the start-up loads and the
    // helper link replace it.
    const QString launchStatus = state.status.statusMessage();
    const StatusColor launchStatusColor = state.status.statusColor();

    QElapsedTimer waited;
    waited.start();
    while ((state.setup.isLanguageCatalogLoading() || state.library.isConversationSessionArchiveLoading()) && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    QStringList catalogue;
    for (const AppLanguage& language : state.setup.supportedLanguages()) catalogue << language.localeIdentifier();
    print(QStringLiteral("status"), launchStatus);
    print(QStringLiteral("status_color"), colorName(launchStatusColor));
    print(QStringLiteral("profile"), viewModel.activeConversationProfile() ? viewModel.activeConversationProfile()->name : QString());
    print(QStringLiteral("source_language"), state.setup.sourceLanguage().localeIdentifier());
    print(QStringLiteral("target_language"), state.setup.targetLanguage().localeIdentifier());
    print(QStringLiteral("conversation_mode"), toWire(state.setup.conversationSessionMode()));
    print(QStringLiteral("languages"), catalogue.join(u' '));
    print(QStringLiteral("audio_backend"), toWire(viewModel.services().runtimeConfiguration.backend));
    // The main window's first appearance loads the devices.
    viewModel.state().routing.didInitializeAudio = true;
    runBlocking(viewModel.routing().loadInitialAudioDevices());
    print(QStringLiteral("devices_status"), state.status.statusMessage());
    print(QStringLiteral("microphone"), state.routing.physicalInputDevice ? state.routing.physicalInputDevice->name : QString());
    print(QStringLiteral("speaker"), state.routing.physicalOutputDevice ? state.routing.physicalOutputDevice->name : QString());
    print(QStringLiteral("calling_app_route"), viewModel.routing().isCallingAppAudioRouteAvailable() ? QStringLiteral("available")
                                                                                                   : QStringLiteral("unavailable"));
    print(QStringLiteral("server"), server);
    std::fflush(stdout);

    runBlocking(viewModel.lifecycle().prepareForTerminationAndHandoff());
    viewModel.lifecycle().prepareForTermination();
    // Let the tasks that the quit cancelled see it and end.
    for (int turn = 0; turn < 10 && (turn < 2 || MainActor::queuedWorkCount() > 0); ++turn) QCoreApplication::processEvents();
    return 0;
}
