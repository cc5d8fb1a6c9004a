// The application's composition root: it alone chooses the Linux backends. It opens the main
// window; with "--print-state" it instead builds the view model on the real services, waits for
// its start-up loads, prints what it shows (one "name<TAB>value" line each) and quits through the
// view model's quit sequence, without a display.
#include "OmbreloApp/Account/AppErrorReporter.h"
#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"
#include "OmbreloApp/CallingApps/CallingAppSetupModel.h"
#include "OmbreloApp/Feedback/ReviewPromptTracker.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Speech/AudioDeviceQueryService.h"
#include "OmbreloApp/Speech/SupportedLanguageProvider.h"
#include "OmbreloApp/Ui/Captions/CaptionsOverlayVisibility.h"
#include "OmbreloApp/Ui/Captions/ConversationOverlayController.h"
#include "OmbreloApp/Ui/Navigator/SupportLink.h"
#include "OmbreloApp/Ui/Shell/AppDelegate.h"
#include "OmbreloApp/Ui/Shell/ApplicationHost.h"
#include "OmbreloApp/Ui/Shell/MainWindow.h"
#include "OmbreloApp/Ui/Shell/MainWindowLaunchTasks.h"
#include "OmbreloApp/Ui/Shell/SignedInFrame.h"
#include "OmbreloApp/Ui/Shell/SystemAppDelegateServices.h"
#include "OmbreloApp/Ui/Window/AfterFirstFrame.h"
#include "OmbreloApp/Ui/Window/AppBrandIcon.h"
#include "OmbreloApp/Ui/Window/CheckedScrollAreaAccessible.h"
#include "OmbreloApp/Ui/Window/InterfaceLanguageAhead.h"
#include "OmbreloApp/Ui/Window/PlainText.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/Ui/Window/WindowOperations.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Updates/AppUpdater.h"
#include "OmbreloApp/Updates/AppVersionManifestManager.h"
#include "OmbreloApp/ViewModel/Composition/LiveConversationComposition.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/Review/LocalWorkReminderScheduler.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloApp/ViewModel/ViewModelServices.h"
#include "OmbreloAudioSupport/DeferredAudioBackends.h"
#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"
#include "OmbreloCore/Backend/ServerConfiguration.h"
#include "OmbreloCore/Foundation/AtomicFile.h"
#include "OmbreloCore/Foundation/BackgroundPriority.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "OmbreloCore/Foundation/RunBlocking.h"
#include "Platform/Accessibility/AtSpiAccessibilityAutomation.h"
#include "Platform/Audio/PulseAudioHardware.h"
#include "Platform/Audio/PulseAudioOutputEngine.h"
#include "Platform/Audio/PulseAudioVirtualAudioDriver.h"
#include "Platform/Calendar/ICalendarFileStore.h"
#include "Platform/Console/SdLoginConsoleUserMonitor.h"
#include "Platform/Foundation/FoundationBackends.h"
#include "Platform/Foundation/JournalLog.h"
#include "Platform/Foundation/XdgPaths.h"
#include "Platform/HelperChannel/UnixSocketHelperChannel.h"
#include "Platform/Http/QtHttpTransport.h"
#include "Platform/Lifecycle/LocalSocketApplicationInstance.h"
#include "Platform/Lifecycle/LogindSession.h"
#include "Platform/Lifecycle/SelfPipeTerminationSignals.h"
#include "Platform/Notifications/FreedesktopNotificationCenter.h"
#include "Platform/Oidc/LoopbackOidcClient.h"
#include "Platform/Secrets/LibsecretSecretStore.h"
#include "Platform/ServiceManager/SystemctlServiceManager.h"
#include "Platform/SpeechLoader/PluginSpeechEngines.h"
#include "Platform/Workspace/DesktopColorScheme.h"
#include "Platform/Workspace/X11FullScreenWatch.h"
#include "Platform/Workspace/DesktopWorkspace.h"
#include "Platform/Workspace/X11AllDesktops.h"
#include "common/InstallNames.h"
#include "OmbreloCore/Foundation/WorkerPool.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QImageReader>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>
#include <cstring>
#include <future>
#include <malloc.h>
#include <memory>
#include <optional>

namespace {

using namespace ombrelo;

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

bool hasArgument(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], wanted) == 0) return true;
    return false;
}

// The account: the backend session in the desktop's Secret Service, sign-in in the browser, and
// the error reporter with a transport of its own. Gone before the application object.
struct AccountScope {
    AccountScope() {
        auto transport = std::make_shared<QtHttpTransport>();
        AuthenticationManager::replaceShared(std::make_unique<AuthenticationManager>(AuthenticationManager::Dependencies{
            transport, AuthTokenStore(std::make_shared<LibsecretSecretStore>()), std::make_shared<LoopbackOidcClient>(transport)}));
        AppErrorReporter::replaceShared(std::make_unique<AppErrorReporter>(
            AppErrorReporter::Dependencies{std::make_shared<AppErrorReportDeliveryQueue>(std::make_shared<QtHttpTransport>())}));
    }
    ~AccountScope() {
        AppErrorReporter::replaceShared(nullptr);
        AuthenticationManager::replaceShared(nullptr);
    }
};

struct HelperClientScope {
    ~HelperClientScope() { BackgroundAudioHelperClient::setShared(nullptr); }
};

// The view model on the real services, with the live conversation and its audio routing.
class Composition {
public:
    enum class Start { window, printState };

    explicit Composition(Start start) {
        // The process's one device-query service: the view model's.
        deviceManager = std::make_shared<VirtualAudioDeviceManager>(hardware);
        deviceQueries = std::make_shared<AudioDeviceQueryService>(deviceManager);
        SupportedLanguageProvider::setEngines(speech.synthesis(), speech.recognition());

        platform.dataFolder = Paths::dataRoot();
        platform.userDefaults = DefaultsStore::standard();
        platform.notificationBus = NotificationBus::distributed();
        platform.bundleInfo = BundleInfo::main();
        platform.environment = processEnvironment();
        platform.audioHardware = hardware;
        platform.outputEngine = outputEngine;
        platform.speechSynthesis = speech.synthesis();
        platform.speechRecognition = speech.recognition();
        platform.speechScheduler = ThreadSpeechWorkScheduler::shared();
        platform.audioDeviceQueries = deviceQueries;
        platform.supportedLanguages = [] { return SupportedLanguageProvider::supportedLanguages(); };
        platform.httpTransport = transport; // outcome requests
        // Local reminders wait in the data folder and go to the desktop's notification server when
        // due, shown by the session's deliverer (the background audio helper) or, without one, by this
        // program; logind's wake-up re-arms their timer, and the inbox badge is counted again then.
        FreedesktopNotificationCenter::Options notifications;
        notifications.storeFile = Paths::dataRoot() + QStringLiteral("/local-notifications.json");
        notifications.applicationIcon = FreedesktopNotificationCenter::iconFor(QCoreApplication::applicationDirPath(),
                                                                               QString::fromLatin1(InstallNames::applicationIconName));
        notificationCenter = std::make_shared<FreedesktopNotificationCenter>(std::move(notifications));
        platform.notificationCenter = notificationCenter;
        sleepWake = std::make_shared<LogindSleepWakeNotifier>();
        platform.sleepWake = sleepWake;
        platform.workspace = std::make_shared<DesktopWorkspace>();
        // The support page goes to the opener the window's links use (the backend's own address, so no link check).
        SupportLink::setOpener([](const QUrl& url) { DesktopWorkspace::openWithDesktopOpener(url); });
        CallingAppSetupModel::setSharedAccessibility(std::make_shared<AtSpiAccessibilityAutomation>());
        auto savePanel = std::make_shared<FileDialogSavePanel>();
        platform.savePanel = savePanel;
        // The transcript's export asks through the same dialog, for a CSV file.
        platform.chooseExportFile = [savePanel](const QString& proposedName) {
            return savePanel->chooseSaveLocation(SavePanelRequest::forFile(proposedName, QStringLiteral("csv")));
        };
        reminders = std::make_shared<LocalWorkReminderScheduler>(notificationCenter);

        // The one client of the background audio helper: its socket, the user's systemd units, the
        // ownership lock of this installation.
        BackgroundAudioHelperClient::Dependencies helperLink;
        helperLink.connector = std::make_shared<UnixSocketHelperConnector>();
        helperLink.agents = std::make_shared<SystemctlAgentRegistry>();
        helperLink.launchControl = std::make_shared<SystemctlLaunchControl>();
        helperLink.bundleInfo = platform.bundleInfo;
        helperClient = std::make_shared<BackgroundAudioHelperClient>(BackgroundAudioHelperClient::installedDefaults(std::move(helperLink)));
        BackgroundAudioHelperClient::setShared(helperClient);
        // Making the virtual devices means loading them into the user's sound server.
        auto driverActivator = std::make_shared<VirtualAudioDriverActivator>(std::make_shared<PulseAudioVirtualAudioDriver>(),
                                                                             VirtualAudioDriverConfiguration::fromBundle(platform.bundleInfo));

        // The view model's services: the session store, its search and the saved-session library on
        // the data folder; the live conversation writes its sessions through that one store.
        ViewModelServices services = ViewModelServices::make(platform);
        // The check of every saved session's search text waits for the window's first screen
        // (runMainWindow lets it go); the state printout has no screen to wait for.
        if (start == Start::window) services.workSessionPersistence->holdSearchTextCheck();

        // The rating prompt counts translated words in this launch's name, the one it compares with.
        const QString appVersion = platform.bundleInfo.shortVersion().isEmpty() ? QStringLiteral("unknown") : platform.bundleInfo.shortVersion();
        const std::shared_ptr<DefaultsStore> defaults = DefaultsStore::standard();
        LiveConversationComposition::Inputs liveInputs;
        liveInputs.transport = transport;
        liveInputs.store = services.workSessionStore;
        liveInputs.deviceQueries = deviceQueries;
        liveInputs.deviceManager = deviceManager;
        liveInputs.ratingPrompt = std::make_shared<ReviewPromptWordCounter>(
            defaults, ReviewPromptTracker::currentLaunchID(), [defaults, appVersion](qint64 words, qint64 userID) {
                ReviewPromptTracker::recordTranslatedWords(words, userID, appVersion, *defaults);
            });
        liveInputs.helperClient = helperClient;
        liveInputs.driverActivator = driverActivator;
        live = std::make_unique<LiveConversationComposition>(std::move(liveInputs));
        NeighbourFamilyFactories families;
        live->install(families);
        viewModel = std::make_unique<TranslatorViewModel>(std::move(services), families);
        live->bind(*viewModel);
    }

    ~Composition() {
        viewModel.reset();
        live.reset();
    }

    // Lets the tasks that the quit cancelled see it and end.
    static void drainQuitWork() {
        for (int turn = 0; turn < 10 && (turn < 2 || MainActor::queuedWorkCount() > 0); ++turn) QCoreApplication::processEvents();
    }

    // Connecting to the sound server waits on it: the window does not. The two connect on their own
    // threads from the start, beside the window's build, so that the first device load after the
    // first frame finds them ready; a use before that waits for them, never fails.
    void connectAudioInBackground() {
        hardware->connectInBackground();
        outputEngine->connectInBackground();
    }

    HelperClientScope helperClientScope;
    std::shared_ptr<DeferredAudioHardware> hardware =
        std::make_shared<DeferredAudioHardware>([] { return std::make_shared<PulseAudioHardware>(); });
    std::shared_ptr<DeferredOutputEngine> outputEngine =
        std::make_shared<DeferredOutputEngine>([hardware = hardware] { return std::make_shared<PulseAudioOutputEngine>(hardware); });
    std::shared_ptr<VirtualAudioDeviceManager> deviceManager;
    std::shared_ptr<AudioDeviceQueryService> deviceQueries;
    // PocketSphinx and eSpeak NG load when speech is first needed, not before the window.
    PluginSpeechEngines speech{PluginSpeechEngines::besideProgram()};
    // The backend clients are made when a session starts or an outcome is asked for, on this
    // configuration and transport.
    std::shared_ptr<QtHttpTransport> transport = std::make_shared<QtHttpTransport>();
    std::shared_ptr<BackgroundAudioHelperClient> helperClient;
    std::shared_ptr<FreedesktopNotificationCenter> notificationCenter;
    std::shared_ptr<LogindSleepWakeNotifier> sleepWake;
    std::shared_ptr<LocalWorkReminderScheduler> reminders;
    ViewModelPlatform platform;
    std::unique_ptr<LiveConversationComposition> live;
    std::unique_ptr<TranslatorViewModel> viewModel;
};

int printState() {
    // Writes that a crash cut short leave temporary files behind; nothing can be writing them now.
    AtomicFile::removeStaleTemporaryFiles(Paths::dataRoot(), true);
    AccountScope account;
    Composition composition(Composition::Start::printState);
    TranslatorViewModel& viewModel = *composition.viewModel;
    QString server;
    try {
        server = ServerConfiguration::fromProcess().baseURL().toString();
    } catch (const std::exception& error) {
        server = QStringLiteral("unusable: ") + describeError(error);
    }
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
    // What the speech engines themselves offer: an engine that could not load offers nothing.
    print(QStringLiteral("recognition_locales"), composition.platform.speechRecognition->supportedLocales().join(u' '));
    print(QStringLiteral("voices"), QString::number(composition.platform.speechSynthesis->voices().size()));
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
    print(QStringLiteral("unset_platform_hooks"), viewModel.services().unsetPlatformHooks().join(u' '));
    std::fflush(stdout);

    runBlocking(viewModel.lifecycle().prepareForTerminationAndHandoff());
    viewModel.lifecycle().prepareForTermination();
    Composition::drainQuitWork();
    return 0;
}

// One copy per user: a later start shows the running copy's window and ends.
// "--raise-running" only brings the running copy's window forward: status 3 when none runs.
// The status this start ends with; none when it is the one copy and goes on.
std::optional<int> claimSingleInstance(LocalSocketApplicationInstance& instance, bool onlyRaises) {
    switch (instance.claim()) {
    case ApplicationInstance::Claim::primary:
        if (onlyRaises) return 3;
        break;
    case ApplicationInstance::Claim::handedToRunning: return 0;
    case ApplicationInstance::Claim::runningButUnresponsive:
        std::fprintf(stderr, "OmbriAI is already running but does not answer.\n");
        return 1;
    }
    return std::nullopt;
}

// The captions follow the user to the calling application's virtual desktop. X11 and XWayland
// only: a native Wayland session gives a program no say over desktops.
void followCallingAppDesktops(ConversationOverlayController& overlay) {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        overlay.setDesktopPlacement([](QWidget& panel) { X11AllDesktops::place(static_cast<quint32>(panel.winId())); });
}

// Over a full-screen call too: window managers keep a full-screen window above all they manage.
std::unique_ptr<X11FullScreenWatch> coverFullScreenCalls(ConversationOverlayController& overlay) {
    std::unique_ptr<X11FullScreenWatch> fullScreenWatch;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        fullScreenWatch = std::make_unique<X11FullScreenWatch>();
        QObject::connect(fullScreenWatch.get(), &X11FullScreenWatch::fullScreenChanged, &overlay,
                         [&overlay](bool shown) { overlay.setCoversFullScreenWindows(shown); });
        QObject::connect(fullScreenWatch.get(), &X11FullScreenWatch::restacked, &overlay, [&overlay] { overlay.raiseAboveFullScreenWindows(); });
        overlay.setCoversFullScreenWindows(fullScreenWatch->showsFullScreenWindow());
    }
    return fullScreenWatch;
}

// The calendars on this computer: iCalendar files in "calendars" of the user's data folder, and
// the desktop's local calendar (Evolution's, which GNOME Calendar shows).
std::shared_ptr<CalendarStore> makeLocalCalendarStore() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return std::make_shared<ICalendarFileStore>(
        QStringList{data + QStringLiteral("/calendars"), data + QStringLiteral("/evolution/calendar/system/calendar.ics")});
}

AppVersionManifestManager::Dependencies versionManifestParts(const Composition& composition) {
    AppVersionManifestManager::Dependencies manifestParts;
    manifestParts.transport = composition.transport;
    manifestParts.environment = &processEnvironment;
    manifestParts.bundleInfo = [] { return BundleInfo::main().values(); };
    manifestParts.markServerMaintenance = [] {
        if (AuthenticationManager* manager = AuthenticationManager::sharedIfInstalled()) manager->markServerMaintenance();
    };
    return manifestParts;
}

// What the window's run uses of the start before it; all of it outlives the run.
struct WindowStart {
    Composition& composition;
    TranslatorViewModel& viewModel;
    InterfaceLanguageManager& interfaceLanguage;
    ConversationOverlayController& overlay;
    MainWindowContext& context;
    AppVersionManifestManager& versionManifest;
    LogindTerminationSignals& sessionEnd;
    LocalSocketApplicationInstance& instance;
    // The desktop's light or dark wish, read on a worker while the start goes on.
    std::shared_future<DesktopColorScheme> colorScheme;
};

// The delegate quits and activates through the application host, once there is one.
AppDelegate::Dependencies appDelegateParts(const WindowStart& start, ApplicationHost*& host) {
    AppDelegate::Dependencies delegateParts;
    delegateParts.console = std::make_shared<SdLoginConsoleUserMonitor>();
    delegateParts.services = std::make_shared<SystemAppDelegateServices>(&start.viewModel, start.composition.reminders);
    delegateParts.overlay = &start.overlay;
    delegateParts.interfaceLanguage = &start.interfaceLanguage;
    delegateParts.replyToTerminate = [&host] {
        if (host) host->replyToTerminate();
    };
    delegateParts.activateApplication = [&host] {
        if (host) host->activate();
    };
    return delegateParts;
}

MainWindowLaunchTasks::Parts launchTaskParts(const WindowStart& start) {
    MainWindowLaunchTasks::Parts launchParts;
    launchParts.updater = start.context.updater.get();
    launchParts.manifest = &start.versionManifest;
    launchParts.workspace = start.composition.platform.workspace;
    std::shared_ptr<LocalWorkReminderScheduler> reminders = start.composition.reminders;
    launchParts.scheduledReminderWorkItemIDs = [reminders]() -> QCoro::Task<std::optional<QSet<QUuid>>> {
        QCoro::Task<QSet<QUuid>> reading = reminders->scheduledWorkItemIDs();
        co_return co_await std::move(reading);
    };
    std::shared_ptr<LiveConversationEngine> engine = start.composition.live->engine();
    launchParts.prepareForSignedOutState = [engine] { engine->prepareForSignedOutState(); };
    launchParts.appShortVersion = BundleInfo::main().shortVersion();
    return launchParts;
}

// The start's reading of every saved session's folder (the inbox's indexes, the check of the search
// texts, the sweep of interrupted writes) waits until the window has drawn the screen the user first
// sees: the frame with the library, or the sign-in screen once no saved sign-in holds. On a two-core
// machine it otherwise took the processor from that drawing. A window that never draws lets it go
// after a limit.
void afterFirstScreen(MainWindow& window, AuthenticationManager& account, std::function<void()> work) {
    constexpr std::chrono::milliseconds limit{2000};
    auto* watch = new QObject(&window);
    const auto run = [watch, pending = std::make_shared<std::function<void()>>(std::move(work))] {
        if (!*pending) return;
        std::exchange(*pending, {})();
        watch->deleteLater();
    };
    QObject::connect(&window, &MainWindow::frameFirstShown, watch, [&window, run] { afterFirstFrame(*window.signedInFrame(), run); });
    QObject::connect(&account, &AuthenticationManager::isBusyChanged, watch, [&account, run] {
        if (!account.isBusy() && !account.user()) run();
    });
    QTimer::singleShot(limit, watch, run);
}

// The brand pictures for the window and the task bar are read on a worker after the first frame
// (decoded on the window's thread they held back the signed-in frame) and set once the first screen
// has drawn.
void setWindowIconAfterFirstScreen(MainWindow& window, AuthenticationManager& account) {
    struct Pending {
        std::optional<QList<QImage>> pictures;
        bool screenDrawn = false;
        void apply() {
            if (!pictures || !screenDrawn) return;
            QGuiApplication::setWindowIcon(AppBrandAssets::windowIcon(*pictures));
            pictures.reset();
        }
    };
    auto pending = std::make_shared<Pending>();
    afterFirstFrame(window, [&window, pending] {
        auto* reading = new QFutureWatcher<QList<QImage>>(&window);
        QObject::connect(reading, &QFutureWatcherBase::finished, reading, [reading, pending] {
            pending->pictures = reading->result();
            pending->apply();
            reading->deleteLater();
        });
        reading->setFuture(QtConcurrent::run(&workerPool(), [] { return AppBrandAssets::windowIconPictures(); }));
    });
    // Their conversion and their trip to the X server took the window's thread between the sign-in
    // screen and the signed-in frame.
    afterFirstScreen(window, account, [pending] {
        pending->screenDrawn = true;
        pending->apply();
    });
}

// Writes that a crash cut short leave temporary files behind. Walking every session folder for them
// waits for the window: a sweep takes only files a minute old that no write holds locked, and every
// write sweeps its own folder first, so it may run beside the stores. Its thread of its own lies
// below the window's.
void sweepInterruptedWrites(MainWindow& window, AuthenticationManager& account) {
    afterFirstScreen(window, account, [] {
        static QThreadPool sweeping; // waited for at exit, like the global pool
        sweeping.start([] {
            lowerCurrentThreadPriority();
            AtomicFile::removeStaleTemporaryFiles(Paths::dataRoot(), true);
        });
    });
}

// The window, its application host and launch tasks, from the first frame to the end of the event loop.
int runMainWindow(const WindowStart& start) {
    TranslatorViewModel& viewModel = start.viewModel;
    Composition& composition = start.composition;
    ApplicationHost* host = nullptr;
    // The full-screen watch opens a connection of its own to the X server and reads its windows: it
    // waits for the first screen (after the sign-in screen's first frame it held the signed-in
    // frame back by 1 to 3 ms); no conversation runs before.
    std::unique_ptr<X11FullScreenWatch> fullScreenWatch;
    AppDelegate delegate(appDelegateParts(start, host));
    // A notification the user opens on the desktop reaches the delegate as the platform's response.
    composition.notificationCenter->setResponseHandler([&delegate](const LocalNotificationRequest& request) {
        delegate.didReceiveNotificationResponse(SystemAppDelegateServices::notificationOf(request), QStringLiteral("default"));
    });
    // The start's loads (the saved sessions' index and work items, the language catalogue) free
    // most of what they allocated, but glibc keeps freed heap in the process: once they are over
    // and the window has drawn, it goes back to the system.
    bool hasPainted = false;
    bool hasTrimmedStartHeap = false;
    ViewModelChangeWatcher startHeapRelease(viewModel, nullptr, nullptr, [&viewModel, &hasPainted, &hasTrimmedStartHeap] {
        const ViewModelState& state = viewModel.state();
        if (hasTrimmedStartHeap || !hasPainted || state.library.isConversationSessionArchiveLoading() ||
            state.review.isWorkItemIndexLoading() || state.setup.isLanguageCatalogLoading())
            return;
        hasTrimmedStartHeap = true;
        workerPool().start([] { malloc_trim(0); });
    }, nullptr);
    // Qt's icon loader is not thread-safe: the themes' reading ends before the first widget.
    SymbolIcons::awaitThemeRead();
    WindowColors::followDesktopColorScheme(start.colorScheme.get() == DesktopColorScheme::preferDark);
    MainWindow window(start.context);
    ApplicationHost::Parts parts;
    parts.delegate = &delegate;
    parts.window = &window;
    parts.viewModel = &viewModel;
    parts.account = &AuthenticationManager::shared();
    parts.overlay = &start.overlay;
    parts.terminationSignals = &start.sessionEnd;
    parts.instance = &start.instance;
    ApplicationHost application(parts);
    host = &application;
    auto* launchTasks = new MainWindowLaunchTasks(start.context, window, launchTaskParts(start));
    setWindowIconAfterFirstScreen(window, AuthenticationManager::shared());
    afterFirstScreen(window, AuthenticationManager::shared(), [&fullScreenWatch, &overlay = start.overlay] { fullScreenWatch = coverFullScreenCalls(overlay); });
    // The desktop's light or dark wish while the program runs, as its settings portal announces it.
    // Watched once the first screen has drawn: the watch connects Qt's own session bus connection,
    // which took the window's thread 3 to 16 ms on two busy cores; the portal is asked again then.
    std::unique_ptr<DesktopColorSchemeWatcher> colorSchemeWatch;
    afterFirstScreen(window, AuthenticationManager::shared(), [&colorSchemeWatch, &window] {
        colorSchemeWatch = std::make_unique<DesktopColorSchemeWatcher>(QDBusConnection::sessionBus());
        QObject::connect(colorSchemeWatch.get(), &DesktopColorSchemeWatcher::changed, &window, [](DesktopColorScheme scheme) {
            WindowColors::followDesktopColorScheme(scheme == DesktopColorScheme::preferDark);
        });
        colorSchemeWatch->askAgain();
    });
    afterFirstFrame(window, [&hasPainted, &startHeapRelease] {
        hasPainted = true;
        startHeapRelease.schedule();
    });
    viewModel.library().holdInboxLoad();
    afterFirstScreen(window, AuthenticationManager::shared(), [&viewModel] {
        viewModel.library().releaseInboxLoad();
        viewModel.services().workSessionPersistence->releaseSearchTextCheck();
    });
    sweepInterruptedWrites(window, AuthenticationManager::shared());
    // The symbols' pictures the start took from the last one are checked once the start's work is over.
    afterFirstScreen(window, AuthenticationManager::shared(), [&window] {
        QTimer::singleShot(std::chrono::seconds(1), &window, [] { SymbolIcons::settleStartPictures(); });
    });
    // logind's shutdown and wake-up: its bus is connected once the window has drawn (before the first
    // frame, connecting took 10 ms of this thread on two busy cores, even with no bus there to find);
    // nothing unsaved exists before.
    afterFirstScreen(window, AuthenticationManager::shared(), [&start] {
        const QDBusConnection systemBus = QDBusConnection::systemBus();
        start.sessionEnd.attachSystemBus(systemBus);
        start.composition.sleepWake->attachSystemBus(systemBus);
        start.composition.notificationCenter->attachSystemBus(systemBus);
        start.composition.notificationCenter->attachSessionBus();
    });
    application.launch();
    launchTasks->start();
    // A running conversation is unsaved state: a shutdown waits for the quit sequence to write it.
    LogindTerminationSignals& sessionEnd = start.sessionEnd;
    ViewModelChangeWatcher shutdownHold(viewModel, nullptr, nullptr, [&viewModel, &sessionEnd] {
        sessionEnd.setHoldsShutdown(viewModel.state().live.isRunning() || viewModel.state().lifecycle.isTerminating);
    }, nullptr);
    CaptionsOverlayVisibility captionsVisibility(viewModel, AuthenticationManager::shared(), start.interfaceLanguage, start.overlay);
    captionsVisibility.setVersionManifest(&start.versionManifest);
    captionsVisibility.evaluate();
    QObject::connect(&window, &MainWindow::appeared, &captionsVisibility, &CaptionsOverlayVisibility::reapply);
    const int status = QCoreApplication::exec();
    host = nullptr;
    composition.notificationCenter->setResponseHandler({});
    return status;
}

int runWindow(const std::shared_future<DesktopColorScheme>& colorScheme, bool onlyRaises) {
    LocalSocketApplicationInstance instance;
    if (const std::optional<int> ended = claimSingleInstance(instance, onlyRaises)) return *ended;
    prepareInterfaceLanguageAhead(InterfaceLanguageManager::shared());
    // Caught until the very end: a SIGTERM while the stores finish writing changes nothing. logind's
    // announcement of a shutdown quits the same way.
    SelfPipeTerminationSignals terminationSignals;
    LogindTerminationSignals sessionEnd(terminationSignals);
    AccountScope account;
    // The window restores a saved sign-in when it first shows; the token is read while it is built.
    AuthenticationManager::shared().readSavedTokenAhead();
    Composition composition(Composition::Start::window);
    composition.connectAudioInBackground();
    TranslatorViewModel& viewModel = *composition.viewModel;
    InterfaceLanguageManager& interfaceLanguage = InterfaceLanguageManager::shared();
    ConversationOverlayController& overlay = ConversationOverlayController::shared();
    followCallingAppDesktops(overlay);

    WindowOperations operations = WindowOperations::forViewModel(viewModel);
    MainWindowState windowState(*DefaultsStore::standard());
    MainWindowContext context{viewModel, AuthenticationManager::shared(), interfaceLanguage, windowState, operations, Clock::system(),
                              DefaultsStore::standard()};
    context.makeCalendarStore = makeLocalCalendarStore;
    // Updates: this build carries no software-update framework, so the updater reads itself
    // unconfigured and the window relies on the backend's version manifest.
    context.updater = std::make_shared<AppUpdater>(BundleInfo::main(), AppUpdater::UpdaterFactory{});
    AppVersionManifestManager versionManifest(versionManifestParts(composition));

    const int status =
        runMainWindow({composition, viewModel, interfaceLanguage, overlay, context, versionManifest, sessionEnd, instance, colorScheme});
    overlay.hide();
    Composition::drainQuitWork();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // glibc gives each allocating thread an arena of its own, up to eight per core; the window's
    // dozens of mostly idle queue and pool threads then each keep freed memory of their own. Four
    // arenas serve them all.
    mallopt(M_ARENA_MAX, 4);
    // Each large block freed raises glibc's own threshold for mapping blocks apart to its size, and
    // lets every arena keep twice that free on top, never returned: the start's index file and its
    // listing left some 7 MiB of freed memory resident at 10,000 saved sessions. Fixed thresholds
    // (glibc's defaults) turn that off.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    const bool printsState = hasArgument(argc, argv, "--print-state");
    // A start that only brings the running copy forward builds no window: the reads ahead for one
    // would only hold its end. It talks to the running copy over a local socket, never the session
    // bus: with no bus to name, libdbus forks a launcher for one, and in the sanitizer build the
    // forked child could wait forever on a lock another thread held, and `scripts/run` with it.
    const bool onlyRaises = hasArgument(argc, argv, "--raise-running");
    const bool readsAhead = !printsState && !onlyRaises;
    // A thread's first regular-expression match registers the cleanup of its matching stack under the
    // loader's lock, which the workers started below hold for milliseconds while they open GIO,
    // libsecret and libpulse: the window's thread matches once now, while no library is being opened.
    (void)QRegularExpression(QStringLiteral("^$")).match(QString());
    // The desktop's light or dark wish, read meanwhile on a worker: the window's thread needs it
    // only before it builds its first widget.
    const std::shared_future<ombrelo::DesktopColorScheme> colorScheme =
        readsAhead ? ombrelo::DesktopColorSchemeReader::readAhead() : std::shared_future<ombrelo::DesktopColorScheme>();
    // The saved sessions' list, read meanwhile on a worker: the application object takes the window's
    // thread alone for its first 10 to 20 ms, and the signed-in frame waits for the list. The list is
    // kept in the cache folder between starts, so a start reads the index file only after a change.
    if (!printsState) ombrelo::XdgPaths::install();
    if (readsAhead) {
        const QString cache = ombrelo::Paths::cacheRoot();
        ombrelo::ConversationWorkSessionStorage::readIndexAhead(ombrelo::ViewModelDataPaths{ombrelo::Paths::dataRoot()}.workSessionsFolder(),
                                                               cache.isEmpty() ? QString() : cache + QStringLiteral("/session-listing"));
    }
    std::shared_future<void> drawingResources;
    std::shared_future<void> sessionBus;
    std::unique_ptr<QCoreApplication> app = printsState ? std::make_unique<QCoreApplication>(argc, argv)
                                                        : std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ombriai"));
    if (!printsState) {
        QGuiApplication::setApplicationDisplayName(QStringLiteral("OmbriAI"));
        // The desktop entry's id, so a desktop (and a native Wayland window) matches the window
        // to its launcher. The brand icon for the window and the task bar follows the first frame.
        QGuiApplication::setDesktopFileName(QString::fromUtf8(ombrelo::InstallNames::applicationBundleIdentifier));
        ombrelo::installCheckedScrollAreaAccessibility();
        ombrelo::installPlainToolTips();
    }
    if (readsAhead) {
        // Qt's icon loader lists its engine plug-ins under the lock all of Qt's plug-in loaders share:
        // set up before the workers below start, it does not wait while one of them lists and opens
        // the image-format plug-ins (2 to 3 ms of the window's thread in most starts on two cores).
        ombrelo::SymbolIcons::installIconTheme();
        ombrelo::AppBrandAssets::readPicturesAhead({ombrelo::AppBrandIcon::kSignInSide, ombrelo::AppBrandIcon::kNavigatorSide});
        // On a worker: the desktop's fonts are listed (fontconfig's configuration and caches), and Qt's
        // image-format plug-ins are loaded, all of which Qt loads for the first picture it reads: the
        // window's first text waits for that list, and its menu bar's first picture for those plug-ins
        // (4 and 1 ms of its thread here, more on a desktop with more plug-ins).
        drawingResources = std::async(std::launch::async, [] {
            (void)QFontDatabase::families();
            QBuffer none;
            (void)QImageReader(&none, "png").canRead();
        }).share();
        // Qt's session bus connection: the accessibility bridge makes it with the window's first
        // widget, and the menu bar asks through it whether the desktop shows menus itself. Both
        // block the window's thread; connected here on a worker, they find it ready.
        sessionBus = std::async(std::launch::async, [] { (void)QDBusConnection::sessionBus(); }).share();
    }
    ombrelo::FoundationBackends::install();
    ombrelo::JournalLog::install();
    // The last start's symbols, whose lookups spare this one the reading of the icon themes; without
    // them the themes are read on a worker meanwhile.
    if (readsAhead && !ombrelo::Paths::cacheRoot().isEmpty())
        ombrelo::SymbolIcons::readStartPicturesAhead(ombrelo::Paths::cacheRoot() + QStringLiteral("/symbol-pictures"));
    else if (readsAhead)
        ombrelo::SymbolIcons::readThemeAhead();
    // A build folder (bin/ beside CMake's cache) has no package to reinstall.
    ombrelo::TranslationRoutingError::setRunsFromBuildFolder(
        QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/../CMakeCache.txt")));
    const int status = printsState ? printState() : runWindow(colorScheme, onlyRaises);
    // The start's workers end while the application object still lives: a second start, which only
    // raises the running window, ends before either is done.
    ombrelo::SymbolIcons::awaitThemeRead();
    if (colorScheme.valid()) colorScheme.wait();
    if (drawingResources.valid()) drawingResources.wait();
    if (sessionBus.valid()) sessionBus.wait();
    return status;
}
