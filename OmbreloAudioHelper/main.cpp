// The background audio helper: the composition root. Started by its systemd user unit, it keeps
// original audio flowing through the virtual devices while the application is closed, and shows the
// user's work reminders when they come due (the session's reminder deliverer); started by itself with
// "--sound-server-readiness-probe", it only tests the sound server and exits; with "--reminders-only"
// (a copy run from its build folder, which has no unit) it shows the reminders alone.
#include "OmbreloAudioHelper/AudioReadinessProbe.h"
#include "OmbreloAudioHelper/BackgroundAudioHelperController.h"
#include "OmbreloAudioHelper/BackgroundAudioHelperRuntime.h"
#include "OmbreloAudioHelper/BackgroundAudioHelperService.h"
#include "OmbreloAudioSupport/BackgroundAudioHelperIPC.h"
#include "OmbreloCore/Foundation/ChildSpawnAttributes.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "Platform/Audio/PulseAudioHardware.h"
#include "Platform/Console/SdLoginConsoleUserMonitor.h"
#include "Platform/Foundation/FoundationBackends.h"
#include "Platform/Foundation/JournalLog.h"
#include "Platform/HelperChannel/UnixSocketHelperChannel.h"
#include "Platform/Notifications/FreedesktopNotificationCenter.h"
#include "common/InstallNames.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <systemd/sd-login.h>
#include <unistd.h>

extern char** environ;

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

// True when we run as the helper's own unit of the user's service manager (as at every login), not
// started by hand or by a test inside some other unit.
bool runsAsHelperUnit() {
    char* unit = nullptr;
    if (sd_pid_get_user_unit(0, &unit) < 0 || !unit) return false;
    const bool ours = std::strcmp(unit, InstallNames::helperUnitName) == 0;
    std::free(unit);
    return ours;
}

// Starts the application so that it outlives us: in a session of its own, with the signals we block
// unblocked. Run as the helper's unit, it is started as a unit of its own (with the environment the
// desktop gave the service manager, its display included), so stopping this helper's unit does not
// stop the application with it. The child is reaped when it ends.
void startDetached(const QString& program) {
    std::vector<QByteArray> arguments;
    if (runsAsHelperUnit()) {
        for (const char* word : {"/usr/bin/systemd-run", "--user", "--quiet", "--collect", "--"}) arguments.emplace_back(word);
    }
    arguments.push_back(QFile::encodeName(program));
    std::vector<char*> argv;
    for (QByteArray& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const ChildSpawnAttributes attributes(ChildSpawnAttributes::Session::own);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, attributes.get(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        Log::warning(QStringLiteral("reminder_application_start_failed"), {{QStringLiteral("program"), program}, {QStringLiteral("errno"), spawned}});
        return;
    }
    Log::event(QStringLiteral("reminder_application_started"), {{QStringLiteral("program"), program}});
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return; // reaped by init once we are gone
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    auto* notifier = new QSocketNotifier(pidfd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, pidfd] {
        siginfo_t info{};
        if (::waitid(idtype_t(3 /* P_PIDFD */), id_t(pidfd), &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0) return;
        notifier->setEnabled(false);
        notifier->deleteLater();
        ::close(pidfd);
    });
}

// The reminders of this user: shown when due, whether or not the application runs, and handed to
// the application (the one in our own folder) when the user opens one.
std::unique_ptr<FreedesktopNotificationCenter> makeReminderDeliverer(const std::optional<BackgroundAudioHelperRuntime::EnclosingApplication>& application,
                                                                     const std::optional<QString>& openWith = std::nullopt) {
    FreedesktopNotificationCenter::Options options;
    options.storeFile = Paths::dataRoot() + QStringLiteral("/local-notifications.json");
    options.sessionBus = QDBusConnection::sessionBus();
    options.systemBus = QDBusConnection::systemBus();
    options.role = FreedesktopNotificationCenter::Role::deliverer;
    options.applicationIcon = FreedesktopNotificationCenter::iconFor(QCoreApplication::applicationDirPath(),
                                                                     QString::fromLatin1(InstallNames::applicationIconName));
    std::optional<QString> program = openWith;
    if (!program && application)
        program = application->folder + QLatin1Char('/') + QLatin1String(InstallNames::applicationExecutableName);
    if (program) options.openApplication = [program = *program] { startDetached(program); };
    return std::make_unique<FreedesktopNotificationCenter>(std::move(options));
}

void unblockTermination() {
    sigset_t termination;
    sigemptyset(&termination);
    sigaddset(&termination, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &termination, nullptr);
}

// The reminders alone, for a copy without a unit of its own (its build folder's scripts/run): one
// deliverer per user, so it leaves when another already shows them; it lives as long as the
// session's bus, which ends with the user's login.
int runRemindersOnly(QCoreApplication& app, const BackgroundAudioHelperRuntime::RemindersOnlyInvocation& invocation) {
    unblockTermination();
    const auto reminders = makeReminderDeliverer(BackgroundAudioHelperRuntime::enclosingApplication(), invocation.openWith);
    if (!reminders->holdsDeliveryLock()) {
        Log::event(QStringLiteral("reminder_deliverer_already_runs"), {}, Log::Priority::notice);
        return 0;
    }
    Log::event(QStringLiteral("reminder_deliverer_started"), {{QStringLiteral("open_with"), invocation.openWith.value_or(QString())}},
               Log::Priority::notice);
    QTimer sessionWatch;
    QObject::connect(&sessionWatch, &QTimer::timeout, &app, [] {
        if (QDBusConnection::sessionBus().isConnected()) return;
        Log::event(QStringLiteral("reminder_deliverer_session_ended"), {}, Log::Priority::notice);
        QCoreApplication::exit(0);
    });
    sessionWatch.start(std::chrono::seconds(30));
    return app.exec();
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

    std::optional<BackgroundAudioHelperRuntime::RemindersOnlyInvocation> remindersOnly;
    try {
        remindersOnly = BackgroundAudioHelperRuntime::remindersOnlyInvocation(arguments);
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    if (remindersOnly) return runRemindersOnly(app, *remindersOnly);

    const auto application = BackgroundAudioHelperRuntime::enclosingApplication();
    const std::unique_ptr<FreedesktopNotificationCenter> reminders = makeReminderDeliverer(application);
    if (!BackgroundAudioHelperRuntime::helperIsEnabledForPackagedApp(application)) {
        Log::event(QStringLiteral("helper_disabled_for_packaged_backend"), {}, Log::Priority::notice);
        // The reminders alone; SIGTERM ends the process as usual.
        unblockTermination();
        return app.exec();
    }
    BackgroundAudioHelperRuntime::configureBridgeDebugLoggingEnvironment();

    const auto executable = BackgroundAudioHelperRuntime::currentExecutablePath();
    BackgroundAudioHelperController::Dependencies dependencies;
    dependencies.hardware = std::make_shared<PulseAudioHardware>();
    dependencies.console = std::make_shared<SdLoginConsoleUserMonitor>();
    dependencies.notifications = NotificationBus::distributed();
    dependencies.sharedDefaults = DefaultsStore::suite(QString::fromUtf8(BackgroundAudioHelperIPC::sharedDefaultsSuiteName));
    dependencies.readinessCheck = [executable](std::chrono::milliseconds timeout) { return AudioReadinessProbe::check(executable, timeout); };
    const auto timings = BackgroundAudioHelperRuntime::readinessTimings(application);
    dependencies.readinessProbeLimit = timings.probeLimit;
    dependencies.readinessFirstRetryDelaySeconds = int(timings.firstRetryDelay.count());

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
