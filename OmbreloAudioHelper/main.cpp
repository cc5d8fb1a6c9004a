// The background audio helper: the composition root. Started by its systemd user unit, it keeps
// original audio flowing through the virtual devices while the application is closed; started
// by itself with "--sound-server-readiness-probe", it only tests the sound server and exits.
#include "OmbreloAudioHelper/AudioReadinessProbe.h"
#include "OmbreloAudioHelper/BackgroundAudioHelperController.h"
#include "OmbreloAudioHelper/BackgroundAudioHelperRuntime.h"
#include "OmbreloAudioHelper/BackgroundAudioHelperService.h"
#include "OmbreloAudioSupport/BackgroundAudioHelperIPC.h"
#include "OmbreloCore/Foundation/Log.h"
#include "Platform/Audio/PulseAudioHardware.h"
#include "Platform/Console/SdLoginConsoleUserMonitor.h"
#include "Platform/Foundation/FoundationBackends.h"
#include "Platform/Foundation/JournalLog.h"
#include "Platform/HelperChannel/UnixSocketHelperChannel.h"
#include "common/InstallNames.h"

#include <QCoreApplication>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// The child's test: the sound server answers a connection and a listener comes and goes.
bool soundServerAnswers() {
    PulseAudioHardware hardware(std::nullopt, 5s);
    if (!hardware.isConnected()) return false;
    const auto listener = hardware.addListener(AudioHardwareProperty::devices, [] {});
    if (listener == 0) return false;
    hardware.removeListener(listener);
    return hardware.deviceIDs().ok();
}

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (BackgroundAudioHelperRuntime::isReadinessProbeInvocation(arguments))
        return AudioReadinessProbe::runChildProbe(soundServerAnswers);

    // Before any thread exists, so that a SIGTERM waits for the orderly shutdown.
    BackgroundAudioHelperService::blockTerminationSignal();
    QCoreApplication app(argc, argv);
    FoundationBackends::install();
    JournalLog::install();
    Log::setIdentifier(QStringLiteral("dev.ombrelo.audio-helper"));

    const auto application = BackgroundAudioHelperRuntime::enclosingApplication();
    if (!BackgroundAudioHelperRuntime::helperIsEnabledForPackagedApp(application)) {
        Log::event(QStringLiteral("helper_disabled_for_packaged_backend"), {}, Log::Priority::notice);
        return 0;
    }
    BackgroundAudioHelperRuntime::configureBridgeDebugLoggingEnvironment();

    const auto executable = BackgroundAudioHelperRuntime::currentExecutablePath();
    BackgroundAudioHelperController::Dependencies dependencies;
    dependencies.hardware = std::make_shared<PulseAudioHardware>();
    dependencies.console = std::make_shared<SdLoginConsoleUserMonitor>();
    dependencies.notifications = NotificationBus::distributed();
    dependencies.sharedDefaults = DefaultsStore::suite(QString::fromUtf8(BackgroundAudioHelperIPC::sharedDefaultsSuiteName));
    dependencies.readinessCheck = [executable](std::chrono::milliseconds timeout) { return AudioReadinessProbe::check(executable, timeout); };

    std::unique_ptr<BackgroundAudioHelperController> controller;
    try {
        controller = std::make_unique<BackgroundAudioHelperController>(std::move(dependencies));
    } catch (const std::exception& error) {
        Log::error(QStringLiteral("helper_start_failed"), {{QStringLiteral("error"), describeError(error)}});
        return 1;
    }

    BackgroundAudioHelperService::Configuration configuration;
    configuration.onTerminated = [] { QCoreApplication::exit(0); };
    // Queued: the service may find the channel unusable before the event loop runs.
    configuration.onChannelUnavailable = [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    };
    BackgroundAudioHelperService service(*controller, std::make_shared<UnixSocketHelperListener>(), std::move(configuration));
    service.start();
    return app.exec();
}
