// Cold start of the program to the first frame painted in its window, and its resident memory at
// that moment, beside a bare Qt Widgets window (bench/support/BareQtWindow.cpp) started the same
// way in the same run. Each iteration starts both once, in turn, as new processes on a private X
// server (Xvfb) with a private session bus, a private PulseAudio server with the virtual devices
// and dev-backend, as the README's run command gives them. The first frame is the first drawing
// into a window of the process (X Damage extension), seen from outside the process; the time
// runs from just before the process is spawned.
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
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

// Watches the X server for the first drawing into a new top-level window of a real size.
class FirstFrameWatcher {
public:
    explicit FirstFrameWatcher(const QString& display) {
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
    ~FirstFrameWatcher() {
        if (m_connection) xcb_disconnect(m_connection);
    }
    bool isReady() const { return m_ready; }

    // The moment a window of at least 200 by 200 pixels first receives drawing; none when the
    // process ends first or the limit passes.
    std::optional<SteadyTime> wait(pid_t process, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        const int descriptor = xcb_get_file_descriptor(m_connection);
        while (std::chrono::steady_clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const uint8_t type = event->response_type & 0x7f;
                std::optional<SteadyTime> seen;
                if (type == XCB_CREATE_NOTIFY) {
                    const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                    // Watched from its creation on, before the program can have drawn into it.
                    xcb_damage_create(m_connection, xcb_generate_id(m_connection), created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                    xcb_flush(m_connection);
                } else if (type == m_damageEvent) {
                    const auto* drawn = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                    if (drawn->geometry.width >= 200 && drawn->geometry.height >= 200) seen = std::chrono::steady_clock::now();
                }
                free(event);
                if (seen) return seen;
            }
            if (xcb_connection_has_error(m_connection) || hasEnded(process)) return std::nullopt;
            pollfd waiting{descriptor, POLLIN, 0};
            poll(&waiting, 1, 10);
        }
        return std::nullopt;
    }

    // Events of windows of an earlier run are dropped.
    void drain() {
        xcb_aux_sync();
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) free(event);
    }

private:
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection = nullptr;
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
    std::vector<double> residentMiB;
    int failures = 0;
};

// One cold start: spawn, first frame, resident memory, quit.
void measure(FirstFrameWatcher& watcher, const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
             Figures* figures) {
    watcher.drain();
    const SteadyTime started = std::chrono::steady_clock::now();
    const pid_t pid = spawnProgram(arguments, environment);
    if (pid < 0) {
        if (figures) ++figures->failures;
        return;
    }
    const std::optional<SteadyTime> painted = watcher.wait(pid, 60s);
    const double resident = painted ? residentKiB(pid) / 1024.0 : 0;
    endProgram(pid);
    if (!figures) return;
    if (!painted) {
        ++figures->failures;
        return;
    }
    figures->firstFrameMs.push_back(std::chrono::duration<double, std::milli>(*painted - started).count());
    figures->residentMiB.push_back(resident);
}

} // namespace

static void BM_WindowColdStartToFirstFrame(benchmark::State& state) {
    const QString binary = QStringLiteral(OMBRELO_BINARY_DIR);
    const QString program = binary + QStringLiteral("/bin/ombriai");
    const QString bare = binary + QStringLiteral("/bench/bare_qt_window");
    for (const QString& needed : {program, bare, binary + QStringLiteral("/bin/dev-backend")}) {
        if (!QFileInfo(needed).isExecutable()) {
            state.SkipWithError(qPrintable(needed + QStringLiteral(" is not built")));
            return;
        }
    }
    if (!test::PulseAudioServer::isInstalled()) {
        state.SkipWithError("pulseaudio is not installed");
        return;
    }

    test::TemporaryRoots roots;
    const QString home = roots.path() + QStringLiteral("/home");
    for (const char* sub : {"home", "data", "config", "cache", "runtime", "system"}) QDir(roots.path()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(roots.path() + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment base;
    base.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    base.insert(QStringLiteral("HOME"), home);
    base.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));

    QProcess xServer, bus, backend;
    const QString displayNumber = startService(xServer, QStringLiteral("Xvfb"),
                                               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")},
                                               QStringLiteral("^(\\d+)$"), base);
    const QString busAddress = startService(bus, QStringLiteral("dbus-daemon"),
                                            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")},
                                            QStringLiteral("^(unix:\\S+)$"), base);
    const QString backendURL = startService(backend, binary + QStringLiteral("/bin/dev-backend"), {QStringLiteral("--port"), QStringLiteral("0")},
                                            QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"), base);
    test::PulseAudioServer sound;
    if (displayNumber.isEmpty() || busAddress.isEmpty() || backendURL.isEmpty() || !sound.isRunning() ||
        !sound.addPhysicalSpeaker(QStringLiteral("desk_speaker"), QStringLiteral("Desk Speaker")) ||
        !sound.addPhysicalMicrophone(QStringLiteral("desk_mic"), QStringLiteral("Desk Microphone")) || !sound.virtualAudio(QStringLiteral("up"))) {
        state.SkipWithError("the X server, the session bus, dev-backend or the sound server did not start");
        return;
    }
    const QString display = QStringLiteral(":") + displayNumber;
    FirstFrameWatcher watcher(display);
    if (!watcher.isReady()) {
        state.SkipWithError("no X server with the Damage extension");
        return;
    }

    std::vector<std::string> environment;
    const auto put = [&](const QString& name, const QString& value) { environment.push_back((name + u'=' + value).toStdString()); };
    put(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    put(QStringLiteral("HOME"), home);
    put(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    put(QStringLiteral("XDG_DATA_HOME"), roots.path() + QStringLiteral("/data"));
    put(QStringLiteral("XDG_CONFIG_HOME"), roots.path() + QStringLiteral("/config"));
    put(QStringLiteral("XDG_CACHE_HOME"), roots.path() + QStringLiteral("/cache"));
    put(QStringLiteral("XDG_RUNTIME_DIR"), roots.path() + QStringLiteral("/runtime"));
    put(QStringLiteral("OMBRELO_SYSTEM_ROOT"), roots.path() + QStringLiteral("/system"));
    put(QStringLiteral("DISPLAY"), display);
    put(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    put(QStringLiteral("PULSE_SERVER"), sound.serverAddress());
    put(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    put(QStringLiteral("OMR_SERVER_BASE_URL"), backendURL);
    const std::vector<std::string> programArguments{program.toStdString()};
    const std::vector<std::string> bareArguments{bare.toStdString()};

    // One start of each first: the files they read are in the page cache for every measured start.
    measure(watcher, programArguments, environment, nullptr);
    measure(watcher, bareArguments, environment, nullptr);

    Figures application, baseline;
    for (auto _ : state) {
        const std::size_t before = application.firstFrameMs.size();
        measure(watcher, programArguments, environment, &application);
        measure(watcher, bareArguments, environment, &baseline);
        if (application.firstFrameMs.size() > before) state.SetIterationTime(application.firstFrameMs.back() / 1000.0);
        else state.SetIterationTime(0);
    }
    state.counters["ombriai_first_frame_p50_ms"] = coldStartMedian(application.firstFrameMs);
    state.counters["ombriai_first_frame_min_ms"] = coldStartMinimum(application.firstFrameMs);
    state.counters["bare_qt_first_frame_p50_ms"] = coldStartMedian(baseline.firstFrameMs);
    state.counters["bare_qt_first_frame_min_ms"] = coldStartMinimum(baseline.firstFrameMs);
    state.counters["ombriai_rss_at_first_frame_p50_MiB"] = coldStartMedian(application.residentMiB);
    state.counters["bare_qt_rss_at_first_frame_p50_MiB"] = coldStartMedian(baseline.residentMiB);
    state.counters["failed_starts"] = application.failures + baseline.failures;
    for (QProcess* service : {&backend, &bus, &xServer}) {
        service->terminate();
        if (!service->waitForFinished(5000)) service->kill();
        service->waitForFinished();
    }
}
BENCHMARK(BM_WindowColdStartToFirstFrame)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
