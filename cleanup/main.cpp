// The uninstall cleanup daemon: started as root by its systemd unit, it waits until the
// application folder is really gone, then removes what the installation left outside it.
#include "cleanup/CleanupDaemon.h"
#include "cleanup/CleanupPaths.h"
#include "cleanup/ProcProcessControl.h"
#include "cleanup/SpawnToolRunner.h"
#include "cleanup/UserDatabases.h"

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <vector>
#include <syslog.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t gShouldExit = 0;

void handleSignal(int) { gShouldExit = 1; }

class SyslogLogger final : public ombrelo::cleanup::Logger {
public:
    void log(int priority, const std::string& message) override { ::syslog(priority, "%s", message.c_str()); }
};

constexpr std::chrono::milliseconds kToolLimit{120'000};

// Every program file the daemon stops, whose identities it remembers while they are installed.
std::vector<std::string> programNames() {
    std::vector<std::string> names(std::begin(ombrelo::cleanup::paths::names::applicationProcessNames),
                                   std::end(ombrelo::cleanup::paths::names::applicationProcessNames));
    names.insert(names.end(), std::begin(ombrelo::cleanup::paths::names::helperProcessNames),
                 std::end(ombrelo::cleanup::paths::names::helperProcessNames));
    return names;
}

#ifdef OMBRELO_CLEANUP_TEST_BUILD
// The tests' build works under a temporary root named by the environment, on the processes the
// tests started (they carry the same variable), with shortened waits. The installed build has
// none of this.
constexpr char kRootVariable[] = "OMBRELO_CLEANUP_TEST_ROOT";
constexpr char kScaleVariable[] = "OMBRELO_CLEANUP_TEST_TIME_SCALE";

bool startedByTheTests(pid_t pid, const std::string& marker) {
    const std::string path = "/proc/" + std::to_string(pid) + "/environ";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string environment;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && environment.size() < (1 << 20))
        environment.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    size_t start = 0;
    while (start < environment.size()) {
        size_t end = environment.find('\0', start);
        if (end == std::string::npos) end = environment.size();
        if (environment.compare(start, end - start, marker) == 0) return true;
        start = end + 1;
    }
    return false;
}
#endif

} // namespace

int main() {
    using namespace ombrelo::cleanup;

#ifdef OMBRELO_CLEANUP_TEST_BUILD
    const char* rootVariable = std::getenv(kRootVariable);
    if (rootVariable == nullptr || rootVariable[0] != '/') {
        std::fprintf(stderr, "%s must name the test root\n", kRootVariable);
        return 2;
    }
    const std::string rootPath = rootVariable;
    const char* scaleVariable = std::getenv(kScaleVariable);
    const double scale = scaleVariable != nullptr ? std::strtod(scaleVariable, nullptr) : 1.0;
    ::openlog(paths::names::cleanupDaemonName, LOG_PID | LOG_PERROR, LOG_DAEMON);
#else
    const std::string rootPath = "/";
    const double scale = 1.0;
    ::openlog(paths::names::cleanupDaemonName, LOG_PID, LOG_DAEMON);
#endif

    struct sigaction action {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    blockTerminationSignals();

    SyslogLogger logger;
    const auto root = Root::open(rootPath);
    if (!root) {
        logger.log(LOG_ERR, "cannot open " + rootPath + ": " + std::strerror(errno));
        ::closelog();
        return 1;
    }
    const std::string applicationFolder = resolveApplicationFolder(*root, logger);
    Timing timing(scale > 0 ? scale : 1.0);
    SpawnToolRunner tools(timing.scaled(kToolLimit));

#ifdef OMBRELO_CLEANUP_TEST_BUILD
    PasswdFileUserDatabase users(*root, paths::passwdFile);
    const std::string marker = std::string(kRootVariable) + "=" + rootPath;
    ProcProcessControl processes(*root, applicationFolder, programNames(), "/proc",
                                 [marker](pid_t pid) { return startedByTheTests(pid, marker); });
    auto trace = [](const std::string& text) { std::fprintf(stderr, "trace: %s\n", text.c_str()); };
#else
    SystemUserDatabase users;
    ProcProcessControl processes(*root, applicationFolder, programNames());
    std::function<void(const std::string&)> trace;
#endif

    CleanupContext context{*root, logger, users, processes, tools, timing, gShouldExit, trace, applicationFolder};
    context.note("application folder " + applicationFolder);
    const int status = runDaemon(context);
    ::closelog();
    return status;
}
