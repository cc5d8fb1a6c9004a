// Cold start of the program beside a bare Qt Widgets window (bench/support/BareQtWindow.cpp) started
// the same way in the same run: the first frame painted in its window, the moment its drawing
// settles, and its resident memory at the first frame, once its drawing settled ("idle") and once
// it used no processor time for a second ("rest": a large library's start-up work beside the window
// is over by then). Each iteration starts both once, in turn, as new processes on a private X
// server (Xvfb) with a private session bus, a private PulseAudio server with the virtual devices and
// dev-backend, as the README's run command gives them.
// Signed out, the window opens on the sign-in screen; signed in, the login token waits in a Secret
// Service (gnome-keyring) on the private bus, the first-run questions are answered, and the library
// holds 100, 1,000 or 10,000 saved sessions. Drawing is seen from outside the process (X Damage
// extension): the first frame is the first drawing into a window of the process, drawing has
// settled at the last drawing before three seconds without any; the time runs from just before the
// process is spawned. Each size starts quiet and with every allowed core kept busy.
// On two cores, program and baseline alike: OMBRELO_BENCH_CPUS=6,7 (docs/DEVELOPING.md, Build and test).
#include "bench/support/BenchMachine.h"
#include "bench/support/BusyMachine.h"
#include "bench/support/TmpfsFolder.h"
#include "support/PulseAudioServer.h"
#include "support/SavedSessionSeed.h"
#include "support/TestSupport.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloCore/Account/AuthTokenStore.h"
#include "OmbreloCore/Foundation/DefaultsStore.h"
#include "OmbreloCore/Foundation/Paths.h"
#include "OmbreloCore/Model/AppOptionStorage.h"
#include "OmbreloCore/Store/ConversationWorkSessionStorage.h"
#include "Platform/Secrets/LibsecretSecretStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

double coldStartMedian(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double coldStartMinimum(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// Kibibytes of resident memory of a process ("VmRSS" of /proc/<pid>/status).
double residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
    return 0;
}

// The processor time the process has used so far, in clock ticks (user and system).
long long processorTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')'); // the command's name may hold spaces
    if (end == std::string::npos) return -1;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoll(field);
        if (i == 15) system = std::stoll(field);
    }
    return user + system;
}

// Waits until the process has used no processor time for `quiet` (its start's work on other threads
// over too, not only its drawing), at most `limit`; false when it never rested.
bool waitForRest(pid_t pid, std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    long long last = processorTicks(pid);
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long long now = processorTicks(pid);
        if (now < 0) return false;
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= quiet) {
            return true;
        }
    }
    return false;
}

// A child process of this one with the given environment, its output discarded.
pid_t spawnProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

bool hasEnded(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// SIGTERM (the program's own quit path), then SIGKILL after the limit.
void endProgram(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (hasEnded(pid)) return;
        std::this_thread::sleep_for(5ms);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

// Watches the X server for the drawing into new windows: the first drawing into a top-level window
// of a real size, then every drawing until none comes for a while.
class DrawingWatcher {
public:
    explicit DrawingWatcher(const QString& display) {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) return;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_connection, &xcb_damage_id);
        if (!damage || !damage->present) return;
        xcb_damage_query_version_reply_t* version =
            xcb_damage_query_version_reply(m_connection, xcb_damage_query_version(m_connection, 1, 1), nullptr);
        if (!version) return;
        free(version);
        m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_ready = true;
    }
    ~DrawingWatcher() {
        if (m_drawings) std::fclose(m_drawings);
        if (m_connection) xcb_disconnect(m_connection);
    }
    bool isReady() const { return m_ready; }

    // The moment a window of at least 200 by 200 pixels first receives drawing; none when the
    // process ends first or the limit passes.
    std::optional<SteadyTime> waitForFirstFrame(pid_t process, std::chrono::milliseconds limit) {
        std::optional<SteadyTime> seen;
        watch(process, limit, [&](const xcb_damage_notify_event_t& drawn) {
            if (drawn.geometry.width >= 200 && drawn.geometry.height >= 200) seen = std::chrono::steady_clock::now();
            return !seen;
        });
        return seen;
    }

    // The moment of the last drawing into any window before `quiet` passed without one, counted
    // from `since`; none when the process ends first or drawing goes on past the limit.
    std::optional<SteadyTime> waitForSettledDrawing(pid_t process, SteadyTime since, std::chrono::milliseconds quiet,
                                                    std::chrono::milliseconds limit) {
        SteadyTime last = since;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            bool drew = false;
            const bool running = watch(process, quiet, [&](const xcb_damage_notify_event_t&) {
                last = std::chrono::steady_clock::now();
                drew = true;
                return false;
            });
            if (!running) return std::nullopt;
            if (!drew && std::chrono::steady_clock::now() - last >= quiet) return last;
        }
        return std::nullopt;
    }

    // The whole screen as an image, for a person to look at what the program showed.
    QImage screenshot() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, 0, screen->width_in_pixels, screen->height_in_pixels, ~0u),
            nullptr);
        if (!reply) return {};
        const QImage image(xcb_get_image_data(reply), screen->width_in_pixels, screen->height_in_pixels, QImage::Format_RGB32);
        QImage copy = image.copy();
        free(reply);
        return copy;
    }

    // Every drawing of a start, as "pid ms-since-spawn WxH+X+Y" lines, when OMBRELO_COLD_START_DRAWINGS
    // names a file: for finding what keeps drawing going, never for the figures.
    void startTimeline(SteadyTime started) {
        m_started = started;
        if (!m_drawings && qEnvironmentVariableIsSet("OMBRELO_COLD_START_DRAWINGS"))
            m_drawings = std::fopen(qgetenv("OMBRELO_COLD_START_DRAWINGS").constData(), "a");
        // Line by line: the run can end in a way that skips the buffer's flush.
        if (m_drawings) std::setvbuf(m_drawings, nullptr, _IOLBF, 0);
        if (m_drawings)
            std::fprintf(m_drawings, "start %.1f\n", std::chrono::duration<double, std::milli>(started.time_since_epoch()).count());
    }

    // Events of windows of an earlier run are dropped.
    void drain() {
        sync();
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) free(event);
    }

private:
    // Hands each drawing to `drawn` until it answers false or the time passes; false when the
    // process ended or the connection broke.
    template <typename OnDrawing>
    bool watch(pid_t process, std::chrono::milliseconds limit, OnDrawing&& drawn) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        const int descriptor = xcb_get_file_descriptor(m_connection);
        while (std::chrono::steady_clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const uint8_t type = event->response_type & 0x7f;
                bool goOn = true;
                if (type == XCB_CREATE_NOTIFY) {
                    const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                    // Watched from its creation on, before the program can have drawn into it; every
                    // drawn rectangle is reported, so later drawing is seen too.
                    xcb_damage_create(m_connection, xcb_generate_id(m_connection), created->window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                    xcb_flush(m_connection);
                } else if (type == m_damageEvent) {
                    const auto* damage = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                    if (m_drawings)
                        std::fprintf(m_drawings, "%d %.1f %dx%d+%d+%d\n", int(process),
                                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_started).count(),
                                     damage->area.width, damage->area.height, damage->area.x, damage->area.y);
                    goOn = drawn(*damage);
                }
                free(event);
                if (!goOn) return true;
            }
            if (xcb_connection_has_error(m_connection) || hasEnded(process)) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd waiting{descriptor, POLLIN, 0};
            poll(&waiting, 1, static_cast<int>(std::clamp<long>(left.count(), 0, 10)));
        }
        return true;
    }

    void sync() { free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection = nullptr;
    std::FILE* m_drawings = nullptr;
    SteadyTime m_started;
    xcb_window_t m_root = 0;
    uint8_t m_damageEvent = 0;
    bool m_ready = false;
};

// A helper program started with QProcess, ended with its parent; the first capture of `pattern`
// in its standard output.
QString startService(QProcess& process, const QString& program, const QStringList& arguments, const QString& pattern,
                     const QProcessEnvironment& environment) {
    process.setProcessEnvironment(environment);
    test::endsWithThisProcess(process);
    process.start(program, arguments);
    const QRegularExpression expression(pattern, QRegularExpression::MultilineOption);
    QByteArray output;
    QString found;
    test::waitUntil(
        [&] {
            output += process.readAllStandardOutput();
            const auto match = expression.match(QString::fromUtf8(output));
            if (match.hasMatch()) found = match.captured(1);
            return !found.isEmpty() || process.state() == QProcess::NotRunning;
        },
        20s);
    return found;
}

struct Figures {
    std::vector<double> firstFrameMs;
    std::vector<double> settledMs;
    std::vector<double> residentMiB;     // at the first frame
    std::vector<double> idleResidentMiB; // once drawing has settled
    std::vector<double> restResidentMiB; // once the process has used no processor time for a second
    int failures = 0;
};

constexpr auto kSettledQuiet = 3s;

// One cold start: spawn, first frame, settled drawing, resident memory, quit. A screenshot of the
// settled window goes to `screenshotPath` when one is given.
void measure(DrawingWatcher& watcher, const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
             Figures* figures, const QString& screenshotPath = {}) {
    watcher.drain();
    const SteadyTime started = std::chrono::steady_clock::now();
    watcher.startTimeline(started);
    const pid_t pid = spawnProgram(arguments, environment);
    if (pid < 0) {
        if (figures) ++figures->failures;
        return;
    }
    const std::optional<SteadyTime> painted = watcher.waitForFirstFrame(pid, 60s);
    const double resident = painted ? residentKiB(pid) / 1024.0 : 0;
    const std::optional<SteadyTime> settled = painted ? watcher.waitForSettledDrawing(pid, *painted, kSettledQuiet, 60s) : std::nullopt;
    const double idleResident = settled ? residentKiB(pid) / 1024.0 : 0;
    // OMBRELO_COLD_START_SMAPS names a file that takes the idle process's memory map (appended,
    // one per start): for finding where the memory goes, never for the figures.
    if (settled && qEnvironmentVariableIsSet("OMBRELO_COLD_START_SMAPS")) {
        std::ifstream map("/proc/" + std::to_string(pid) + "/smaps");
        std::ofstream(qgetenv("OMBRELO_COLD_START_SMAPS").constData(), std::ios::app) << "# start " << pid << '\n' << map.rdbuf();
    }
    if (settled && !screenshotPath.isEmpty()) watcher.screenshot().save(screenshotPath);
    // At rest: the start's work beside the window (a large library's indexes and checks) is over.
    const double restResident = settled && waitForRest(pid, 1s, 30s) ? residentKiB(pid) / 1024.0 : 0;
    endProgram(pid);
    if (!figures) return;
    if (!painted || !settled) {
        ++figures->failures;
        return;
    }
    const auto since = [&](SteadyTime at) { return std::chrono::duration<double, std::milli>(at - started).count(); };
    figures->firstFrameMs.push_back(since(*painted));
    figures->settledMs.push_back(since(*settled));
    figures->residentMiB.push_back(resident);
    figures->idleResidentMiB.push_back(idleResident);
    if (restResident > 0) figures->restResidentMiB.push_back(restResident);
}

// The private world both programs start in, as the README's run command gives it: X server,
// session bus, dev-backend, sound server with the virtual devices, folders of a user of their own.
class ColdStartStage {
public:
    // Empty when everything needed is there, else why the benchmark cannot run.
    QString start() {
        for (const QString& needed : {m_program, m_bare, m_binary + QStringLiteral("/bin/dev-backend")})
            if (!QFileInfo(needed).isExecutable()) return needed + QStringLiteral(" is not built");
        if (!test::PulseAudioServer::isInstalled()) return QStringLiteral("pulseaudio is not installed");
        for (const char* sub : {"home", "data", "config", "cache", "system"}) QDir(m_roots.path()).mkpath(QString::fromLatin1(sub));
        if (!m_runtime.isValid()) return QStringLiteral("no runtime folder could be made");
        QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_base.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        m_base.insert(QStringLiteral("HOME"), path("home"));
        m_base.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));

        const QString displayNumber = startService(m_xServer, QStringLiteral("Xvfb"),
                                                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                                    QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")},
                                                   QStringLiteral("^(\\d+)$"), m_base);
        m_busAddress = startService(m_bus, QStringLiteral("dbus-daemon"),
                                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")},
                                    QStringLiteral("^(unix:\\S+)$"), m_base);
        m_backendURL = startService(m_backend, m_binary + QStringLiteral("/bin/dev-backend"), {QStringLiteral("--port"), QStringLiteral("0")},
                                                QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"), m_base);
        if (displayNumber.isEmpty() || m_busAddress.isEmpty() || m_backendURL.isEmpty() || !m_sound.isRunning() ||
            !m_sound.addPhysicalSpeaker(QStringLiteral("desk_speaker"), QStringLiteral("Desk Speaker")) ||
            !m_sound.addPhysicalMicrophone(QStringLiteral("desk_mic"), QStringLiteral("Desk Microphone")) ||
            !m_sound.virtualAudio(QStringLiteral("up")))
            return QStringLiteral("the X server, the session bus, dev-backend or the sound server did not start");
        const QString display = QStringLiteral(":") + displayNumber;
        m_watcher = std::make_unique<DrawingWatcher>(display);
        if (!m_watcher->isReady()) return QStringLiteral("no X server with the Damage extension");

        put(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        put(QStringLiteral("HOME"), path("home"));
        put(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        put(QStringLiteral("XDG_DATA_HOME"), path("data"));
        put(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        put(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        put(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        put(QStringLiteral("OMBRELO_SYSTEM_ROOT"), path("system"));
        put(QStringLiteral("DISPLAY"), display);
        put(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        put(QStringLiteral("PULSE_SERVER"), m_sound.serverAddress());
        put(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        put(QStringLiteral("OMR_SERVER_BASE_URL"), m_backendURL);
        return {};
    }

    // A returning user: the login token of a dev-backend session in a Secret Service on the private
    // bus and the first-run questions answered, written with the program's own code. Empty when
    // done, else what failed.
    QString signIn() {
        const QString token = backendSessionToken();
        if (token.isEmpty()) return QStringLiteral("dev-backend gave no session");
        QProcessEnvironment keyringEnvironment = m_base;
        keyringEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        keyringEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        keyringEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        m_keyring.setProcessEnvironment(keyringEnvironment);
        test::endsWithThisProcess(m_keyring);
        // "--unlock" makes the login keyring with the password read from standard input.
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
        if (!m_keyring.waitForStarted(20000)) return QStringLiteral("gnome-keyring-daemon did not start");
        m_keyring.write("ombrelo-bench");
        m_keyring.closeWriteChannel();
        // Asked before it holds its name, the bus would start another one with no unlocked keyring.
        {
            QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("cold-start-keyring-check"));
            const bool named = test::waitUntil(
                [&] { return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")) || m_keyring.state() == QProcess::NotRunning; },
                30s);
            QDBusConnection::disconnectFromBus(QStringLiteral("cold-start-keyring-check"));
            if (!named || m_keyring.state() == QProcess::NotRunning)
                return QStringLiteral("gnome-keyring-daemon did not take its name on the bus: ") + QString::fromUtf8(m_keyring.readAllStandardError());
        }
        // libsecret finds the Secret Service on this process's session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
        const AuthTokenStore tokens(std::make_shared<LibsecretSecretStore>(), false);
        QString lastFailure;
        const bool saved = test::waitUntil(
            [&] {
                try {
                    tokens.save(token);
                    return true;
                } catch (const std::exception& error) {
                    lastFailure = describeError(error);
                    return m_keyring.state() == QProcess::NotRunning;
                }
            },
            30s);
        if (!saved || m_keyring.state() == QProcess::NotRunning)
            return QStringLiteral("the login token could not be stored: ") + lastFailure + u' ' + QString::fromUtf8(m_keyring.readAllStandardError());

        return inProgramFolders([] {
            const std::shared_ptr<DefaultsStore> defaults = DefaultsStore::standard();
            defaults->setBool(QString::fromLatin1(MainWindowState::kDidChooseInterfaceLanguageKey), true);
            defaults->setBool(QString::fromLatin1(AppOptionStorage::detailedDiagnosticsPromptKey), true);
            defaults->setBool(QString::fromLatin1(AppOptionStorage::detailedDiagnosticsKey), false);
        });
    }

    // The library holds `sessions` saved sessions and nothing else, written with the program's own code.
    QString seedLibrary(int sessions) {
        return inProgramFolders([sessions] {
            const QString folder = Paths::dataRoot() + QStringLiteral("/work-sessions");
            QDir(folder).removeRecursively();
            ConversationWorkSessionStorage store(folder);
            store.importSessions(savedSessions(sessions));
            store.settleIndex();
        });
    }

    void stop() {
        for (QProcess* service : {&m_keyring, &m_backend, &m_bus, &m_xServer}) {
            if (service->state() == QProcess::NotRunning) continue;
            service->terminate();
            if (!service->waitForFinished(5000)) service->kill();
            service->waitForFinished();
        }
    }

    DrawingWatcher& watcher() { return *m_watcher; }
    const std::vector<std::string>& environment() const { return m_environment; }
    // OMBRELO_COLD_START_WRAPPER (a program's full path and its arguments, split at spaces, e.g.
    // "/usr/bin/strace -f -tt -o /tmp/start") runs the program under a profiler: for finding where
    // the time goes, never for the figures.
    std::vector<std::string> programArguments() const {
        std::vector<std::string> arguments;
        for (const QString& part : qEnvironmentVariable("OMBRELO_COLD_START_WRAPPER").split(u' ', Qt::SkipEmptyParts))
            arguments.push_back(part.toStdString());
        arguments.push_back(m_program.toStdString());
        return arguments;
    }
    std::vector<std::string> bareArguments() const { return {m_bare.toStdString()}; }

private:
    // A session of dev-backend as its sign-in makes one: its identity provider's authorization
    // (answered at once, PKCE), the code for an ID token, the ID token for the backend's token.
    QString backendSessionToken() {
        QNetworkAccessManager network;
        const auto send = [&](QNetworkReply* reply) {
            test::waitUntil([reply] { return reply->isFinished(); });
            reply->deleteLater();
            return reply;
        };
        const QString verifier = QStringLiteral("cold-start-verifier-0123456789-0123456789-0123456789");
        const QString challenge = QString::fromLatin1(
            QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        const QString client = QStringLiteral("cold-start.apps.example");
        const QString redirect = QStringLiteral("http://127.0.0.1:9/oauth2callback");
        QUrl authorize(m_backendURL + QStringLiteral("/oauth/authorize"));
        authorize.setQuery(QUrlQuery{{QStringLiteral("response_type"), QStringLiteral("code")}, {QStringLiteral("client_id"), client},
                                     {QStringLiteral("redirect_uri"), redirect}, {QStringLiteral("scope"), QStringLiteral("openid email")},
                                     {QStringLiteral("state"), QStringLiteral("s")}, {QStringLiteral("code_challenge"), challenge},
                                     {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}});
        QNetworkRequest authorization(authorize);
        authorization.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* page = send(network.get(authorization));
        const QString code = QUrlQuery(QUrl(QString::fromUtf8(page->rawHeader("Location")))).queryItemValue(QStringLiteral("code"));
        if (code.isEmpty()) return {};
        QNetworkRequest exchange(QUrl(m_backendURL + QStringLiteral("/oauth/token")));
        exchange.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        QNetworkReply* exchanged =
            send(network.post(exchange, "grant_type=authorization_code&code=" + QUrl::toPercentEncoding(code) + "&redirect_uri=" +
                                            QUrl::toPercentEncoding(redirect) + "&client_id=" + QUrl::toPercentEncoding(client) +
                                            "&code_verifier=" + verifier.toLatin1()));
        const QString idToken = QJsonDocument::fromJson(exchanged->readAll()).object().value(QStringLiteral("id_token")).toString();
        if (idToken.isEmpty()) return {};
        QNetworkRequest login(QUrl(m_backendURL + QStringLiteral("/api/v1/auth/google")));
        login.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* session = send(network.post(
            login, QJsonDocument(QJsonObject{{QStringLiteral("id_token"), idToken}, {QStringLiteral("device_name"), QStringLiteral("bench")}}).toJson()));
        return QJsonDocument::fromJson(session->readAll()).object().value(QStringLiteral("token")).toString();
    }

    // Runs `write` with the program's folders under this stage's roots (its settings and library);
    // empty when done, else what failed.
    template <typename Write>
    QString inProgramFolders(Write write) {
        const PathRoots previous = Paths::roots();
        Paths::setRoots(PathRoots{path("data"), path("config"), m_runtime.path(), path("system"), path("cache")});
        DefaultsStore::resetShared();
        QString failure;
        try {
            write();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        DefaultsStore::resetShared();
        Paths::setRoots(previous);
        return failure;
    }

    QString path(const char* sub) const { return m_roots.path() + u'/' + QString::fromLatin1(sub); }
    void put(const QString& name, const QString& value) { m_environment.push_back((name + u'=' + value).toStdString()); }

    // Finished sessions of 40 turns each, one every eight hours back from now, so the navigator's
    // day groups fill as a year of use would.
    static std::vector<ConversationWorkSessionSnapshot> savedSessions(int count) {
        static const QStringList words = QStringLiteral(
            "budget review thursday afternoon planning deployment window customer contract renewal pricing schedule meeting "
            "agenda decision risk owner follow up report quarter forecast hiring onboarding release notes server migration "
            "invoice supplier shipment warehouse inventory marketing campaign launch feedback survey design prototype")
                                             .split(u' ');
        std::mt19937 random(20261215);
        const auto sentence = [&](int length) {
            QString text;
            while (text.size() < length) text += words[static_cast<qsizetype>(random() % words.size())] + u' ';
            return text.trimmed();
        };
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        std::vector<ConversationWorkSessionSnapshot> snapshots;
        snapshots.reserve(static_cast<std::size_t>(count));
        for (int n = 0; n < count; ++n) {
            const QString title = sentence(30);
            std::vector<test::SeededTurn> turns;
            for (int turn = 0; turn < 40; ++turn) turns.push_back({sentence(100), sentence(90)});
            snapshots.push_back(test::finishedSeededSession(title, QDateTime::fromSecsSinceEpoch(now - 3600 - qint64(n) * 8 * 3600, Qt::UTC),
                                                            turns, QStringLiteral("Anna")));
        }
        return snapshots;
    }

    const QString m_binary = QStringLiteral(OMBRELO_BINARY_DIR);
    const QString m_program = m_binary + QStringLiteral("/bin/ombriai");
    const QString m_bare = m_binary + QStringLiteral("/bench/bare_qt_window");
    QTemporaryDir m_roots;
    // A desktop session's runtime folder is a tmpfs (logind's /run/user/<uid>): the single-instance
    // socket and the keyring's live there.
    QTemporaryDir m_runtime{bench::tmpfsFolderTemplate(QStringLiteral("window_cold_start-runtime"))};
    QProcessEnvironment m_base;
    QProcess m_xServer, m_bus, m_backend, m_keyring;
    QString m_busAddress;
    QString m_backendURL;
    test::PulseAudioServer m_sound;
    std::unique_ptr<DrawingWatcher> m_watcher;
    std::vector<std::string> m_environment;
};

// Starts the program and the bare window in turn, `state`'s iterations, and prints every figure of
// both. The first start of each is not counted: it puts the files they read in the page cache.
void runColdStarts(benchmark::State& state, ColdStartStage& stage, const QString& screenshotName) {
    measure(stage.watcher(), stage.programArguments(), stage.environment(), nullptr,
            QStringLiteral(OMBRELO_BINARY_DIR "/bench/") + screenshotName);
    measure(stage.watcher(), stage.bareArguments(), stage.environment(), nullptr);

    Figures application, baseline;
    for (auto _ : state) {
        const std::size_t before = application.firstFrameMs.size();
        measure(stage.watcher(), stage.programArguments(), stage.environment(), &application);
        measure(stage.watcher(), stage.bareArguments(), stage.environment(), &baseline);
        if (application.firstFrameMs.size() > before) state.SetIterationTime(application.firstFrameMs.back() / 1000.0);
        else state.SetIterationTime(0);
    }
    const auto ratio = [](double ours, double bare) { return bare > 0 ? ours / bare : 0; };
    state.counters["ombriai_first_frame_p50_ms"] = coldStartMedian(application.firstFrameMs);
    state.counters["ombriai_first_frame_min_ms"] = coldStartMinimum(application.firstFrameMs);
    state.counters["bare_qt_first_frame_p50_ms"] = coldStartMedian(baseline.firstFrameMs);
    state.counters["bare_qt_first_frame_min_ms"] = coldStartMinimum(baseline.firstFrameMs);
    state.counters["first_frame_ratio"] = ratio(coldStartMedian(application.firstFrameMs), coldStartMedian(baseline.firstFrameMs));
    state.counters["ombriai_settled_p50_ms"] = coldStartMedian(application.settledMs);
    state.counters["bare_qt_settled_p50_ms"] = coldStartMedian(baseline.settledMs);
    state.counters["settled_ratio"] = ratio(coldStartMedian(application.settledMs), coldStartMedian(baseline.settledMs));
    state.counters["ombriai_rss_at_first_frame_p50_MiB"] = coldStartMedian(application.residentMiB);
    state.counters["bare_qt_rss_at_first_frame_p50_MiB"] = coldStartMedian(baseline.residentMiB);
    state.counters["ombriai_rss_idle_p50_MiB"] = coldStartMedian(application.idleResidentMiB);
    state.counters["bare_qt_rss_idle_p50_MiB"] = coldStartMedian(baseline.idleResidentMiB);
    state.counters["rss_idle_ratio"] = ratio(coldStartMedian(application.idleResidentMiB), coldStartMedian(baseline.idleResidentMiB));
    state.counters["ombriai_rss_rest_p50_MiB"] = coldStartMedian(application.restResidentMiB);
    state.counters["bare_qt_rss_rest_p50_MiB"] = coldStartMedian(baseline.restResidentMiB);
    state.counters["rss_rest_ratio"] = ratio(coldStartMedian(application.restResidentMiB), coldStartMedian(baseline.restResidentMiB));
    state.counters["failed_starts"] = application.failures + baseline.failures;
}

} // namespace

static void BM_WindowColdStartToFirstFrame(benchmark::State& state) {
    ColdStartStage stage;
    if (const QString failure = stage.start(); !failure.isEmpty()) {
        state.SkipWithError(qPrintable(failure));
        return;
    }
    runColdStarts(state, stage, QStringLiteral("window_cold_start_signed_out.png"));
    stage.stop();
}
BENCHMARK(BM_WindowColdStartToFirstFrame)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// A returning user with 100, 1,000 or 10,000 saved sessions: the window opens signed in on the
// library. One signed-in stage serves every size (libsecret keeps its connection to the first
// session bus, so a second stage's keyring could not take the token), ended with the application.
static void BM_WindowColdStartSignedIn(benchmark::State& state) {
    static std::unique_ptr<ColdStartStage> stage;
    static QString failure;
    if (!stage) {
        stage = std::make_unique<ColdStartStage>();
        failure = stage->start();
        if (failure.isEmpty()) failure = stage->signIn();
        qAddPostRoutine([] {
            if (stage) stage->stop();
            stage.reset();
        });
    }
    const int sessions = static_cast<int>(state.range(0));
    // The busy case of a size starts on the library its quiet case left, as a returning user's
    // does (each case's first start is not counted), instead of writing 10,000 sessions again.
    static int seededSessions = -1;
    const QString seeded = !failure.isEmpty() ? failure : sessions == seededSessions ? QString() : stage->seedLibrary(sessions);
    if (!seeded.isEmpty()) {
        state.SkipWithError(qPrintable(seeded));
        return;
    }
    seededSessions = sessions;
    // Busy: stress-ng on every core the two programs may use, for both alike.
    const bench::BusyMachine busy(state.range(1) == 1, 600);
    if (!busy.ok()) {
        state.SkipWithError(busy.failure().c_str());
        return;
    }
    runColdStarts(state, *stage, QStringLiteral("window_cold_start_signed_in_%1%2.png").arg(sessions).arg(state.range(1) ? "_busy" : ""));
}
BENCHMARK(BM_WindowColdStartSignedIn)
    ->ArgNames({"sessions", "busy"})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ombrelo::bench::runBenchmarks(argc, argv);
    return 0;
}
