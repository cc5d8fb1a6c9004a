#include "CleanupFixtures.h"

#include "cleanup/CleanupPaths.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ombrelo::cleanup::test {

namespace names = ombrelo::InstallNames;

namespace {
// OMBRELO_TEST_TIME_FACTOR, as the other test programs read it: a busy machine's longer safety nets.
double cleanupTestTimeFactor() {
    const char* raw = std::getenv("OMBRELO_TEST_TIME_FACTOR");
    char* end = nullptr;
    const double value = raw && *raw ? std::strtod(raw, &end) : 1.0;
    // Unset, empty, partly numeric ("2x") and too small ("0.5") values all give 1.0, so the factor
    // can lengthen waits but not shorten them. The negated comparison also turns away NaN, which
    // "value < 1.0" would let through.
    return raw && *raw && (end == raw || *end != '\0' || !(value >= 1.0)) ? 1.0 : value;
}
} // namespace

// The condition is tested before the clock, so one that already holds returns without sleeping. It
// can run many times, but not again once it has returned true; callers that reap a process inside
// it depend on that.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit, std::source_location where) {
    static const double factor = cleanupTestTimeFactor();
    const auto scaledLimit = std::chrono::duration_cast<std::chrono::milliseconds>(limit * factor);
    const auto started = std::chrono::steady_clock::now();
    while (!condition()) {
        if (std::chrono::steady_clock::now() - started > scaledLimit) {
            // The thread may have been held up between the test above and the clock reading, so
            // the condition gets one last chance before the wait counts as failed.
            if (condition()) return true;
            std::fprintf(stderr, "%s:%u: waited %lld ms (OMBRELO_TEST_TIME_FACTOR %g) for the condition of %s; it did not hold\n",
                         where.file_name(), static_cast<unsigned>(where.line()), static_cast<long long>(scaledLimit.count()), factor,
                         where.function_name());
            return false;
        }
        // Polls a process's state or output that no event of this plain C++ program announces.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A file that is missing or cannot be opened reads as an empty string, so a log that has not been
// written yet simply looks empty.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Creates the path from the top down: "/a/b" makes "/a", then "/a/b". Folders that already exist
// are accepted and keep their mode; the umask applies to new ones.
void makeFolders(const std::string& path, mode_t mode) {
    std::string current;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        current = path.substr(0, end);
        if (::mkdir(current.c_str(), mode) != 0 && errno != EEXIST) ADD_FAILURE() << "mkdir " << current;
        start = end + 1;
    }
}

// Creates missing parent folders and replaces earlier content. The mode is set explicitly
// afterwards, because the stream creates files subject to the umask and leaves an existing file's
// mode alone.
void writeFile(const std::string& path, const std::string& content, mode_t mode) {
    makeFolders(path.substr(0, path.rfind('/')));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    ::chmod(path.c_str(), mode);
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Gives the permission bits with setuid, setgid and sticky, those of a link itself rather than of
// its target. A missing file gives 0, the same as a file with no permissions.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// The assertion leaves only this function: the test is marked failed, but the caller carries on.
// The command goes through a shell, so callers must quote paths that contain spaces.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

std::string testProcessPath() { return std::string(OMBRELO_BINARY_DIR) + "/bin/cleanup-test-process"; }

// --- InstalledRoot ------------------------------------------------------------------------------

const std::vector<std::string>& InstalledRoot::installedFiles() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> listed = {
            names::helperUnitPath, names::legacyHelperUnitPath, names::helperUnitWantsLinkPath, names::desktopEntryPath, names::applicationIconPath,
            names::installRecordPath, names::installerMaintenanceMarkerPath, names::installerAudioHelperUidsPath,
            names::installerAudioHelperDisabledUidsPath,
            names::ownershipLockPath, names::cleanupUnitPath, names::cleanupUnitWantsLinkPath, names::cleanupExecutablePath};
        listed.insert(listed.end(), std::begin(names::applicationIconPicturePaths), std::end(names::applicationIconPicturePaths));
        return listed;
    }();
    return files;
}

const std::vector<std::string>& InstalledRoot::unrelatedFiles() {
    static const std::vector<std::string> files = {"/etc/systemd/user/other.service",
                                                   "/etc/systemd/system/other.service",
                                                   "/usr/local/share/applications/other.desktop",
                                                   "/usr/local/libexec/other-tool", "/var/lib/other/state"};
    return files;
}

InstalledRoot::InstalledRoot(bool withInstall) {
    // mkdtemp writes the chosen name into this array, so it has to be writable. The destructor
    // checks for the same prefix before deleting; the two must change together.
    char pattern[] = "/tmp/ombrelo-cleanup-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) throw std::runtime_error("mkdtemp");
    m_base = made;
    m_root = m_base + "/root";
    makeFolders(m_root);

    // The application folder and what the install put outside it.
    if (withInstall) {
        writeFile(m_root + paths::applicationFolder + "/bin/ombriai", "program", 0755);
        for (const auto& file : installedFiles()) {
            // These two are links in an installation. Writing them as plain files here would make
            // the symlink calls below fail because the names are taken.
            if (file == names::helperUnitWantsLinkPath || file == names::cleanupUnitWantsLinkPath) continue;
            writeFile(m_root + file, "installed\n", file == names::cleanupExecutablePath ? 0755 : 0644);
        }
        makeFolders(m_root + "/etc/systemd/user/default.target.wants");
        makeFolders(m_root + "/etc/systemd/system/multi-user.target.wants");
        // The link targets are written as seen from inside the root, without its prefix. Followed
        // from the test process they lead outside the root, so checks on them must use lstat, as
        // exists() does.
        EXPECT_EQ(::symlink(names::helperUnitPath, (m_root + names::helperUnitWantsLinkPath).c_str()), 0);
        EXPECT_EQ(::symlink(names::cleanupUnitPath, (m_root + names::cleanupUnitWantsLinkPath).c_str()), 0);
        ::chmod((m_root + names::systemStateDirectory).c_str(), 0755);
        for (const auto& file : unrelatedFiles()) writeFile(m_root + file, "other\n");
        // The maintenance marker is written by the installer only while it works.
        ::unlink((m_root + names::installerMaintenanceMarkerPath).c_str());
    }
    writeFile(m_root + "/etc/passwd",
              "root:x:0:0:root:/root:/bin/bash\n"
              "svc:x:998:998::/home/svc:/usr/sbin/nologin\n"
              "alice:x:1000:1000:Alice:/home/alice:/bin/bash\n"
              "bob:x:1001:1001:Bob:/home/bob:/bin/bash\n"
              "carol:x:1002:1002:Carol:/srv/carol:/bin/bash\n"
              "nobody:x:65534:65534:nobody:/home/nobody:/usr/sbin/nologin\n");
    for (const char* home : {"/home/alice", "/home/bob"})
        for (const char* place : {"/Applications", "/Desktop", "/.local/opt", "/.local/share/Trash/files"})
            makeFolders(m_root + home + place);
    // Of the desktop users, alice (1000) and carol (1002) get a runtime folder and bob (1001) gets
    // none.
    for (const char* folder : {"/opt", "/usr/local", "/media/usb", "/mnt", "/srv", "/tmp", "/run/user/1000", "/run/user/1002"})
        makeFolders(m_root + folder);

    // Fake tools: each records its arguments and answers with a scripted status.
    const std::string recordCall = "{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; "
                                   "printf '\\n'; } >> '" + m_base + "/tool-calls.log'\n";
    const std::string status = "exit \"$(cat '" + m_base + "/status-$(basename \"$0\")' 2>/dev/null || echo 0)\"\n";
    writeFile(m_root + paths::systemctlTool, "#!/bin/sh\n" + recordCall + status, 0755);
    // Logs its own call, drops everything up to and including "--", and then becomes the command
    // that follows. That command runs as the test's own user, and its exit status is the one the
    // caller sees.
    writeFile(m_root + paths::setprivTool,
              "#!/bin/sh\n" + recordCall +
                  "while [ $# -gt 0 ] && [ \"$1\" != -- ]; do shift; done\nshift\nexec \"$@\"\n",
              0755);
    // Adds two lines to the log per call: the arguments, then the runtime and home folders it was
    // given, so tests can check whose session was addressed. Only "list" prints the module
    // listing.
    writeFile(m_root + paths::pactlTool,
              "#!/bin/sh\n" + recordCall + "echo \"pactl-env XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR HOME=$HOME\" >> '" + m_base +
                  "/tool-calls.log'\n" + "if [ \"$1\" = list ]; then cat '" + m_base + "/pactl-modules' 2>/dev/null; fi\n" + status,
              0755);
}

InstalledRoot::~InstalledRoot() {
    // The prefix check keeps the recursive delete from reaching anything but a folder made by the
    // constructor.
    if (!m_base.empty() && m_base.rfind("/tmp/ombrelo-cleanup-", 0) == 0) {
        std::error_code ignored; // a leftover in /tmp is no test's concern
        std::filesystem::remove_all(m_base, ignored);
    }
}

std::vector<std::string> InstalledRoot::toolCalls() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(m_base + "/tool-calls.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void InstalledRoot::setToolStatus(const std::string& tool, int status) {
    writeFile(m_base + "/status-" + tool, std::to_string(status) + "\n");
}

void InstalledRoot::setPactlModules(const std::string& listing) { writeFile(m_base + "/pactl-modules", listing); }

// The program is copied, not linked, so that the running process's executable is a file inside the
// application folder. The quotes allow names with spaces, such as "OmbriAI Audio Helper".
std::string InstalledRoot::installProgram(const std::string& name) const {
    const std::string path = m_root + paths::applicationFolder + "/" + names::programFolderName + "/" + name;
    makeFolders(path.substr(0, path.rfind('/')));
    run("cp '" + testProcessPath() + "' '" + path + "'");
    return path;
}

// --- processes ----------------------------------------------------------------------------------

namespace {

// This is the child's whole environment; nothing is inherited from the test. A timeScale of 0
// leaves the scale variable out.
std::vector<std::string> markedEnvironment(const InstalledRoot& root, double timeScale) {
    std::vector<std::string> environment = {"OMBRELO_CLEANUP_TEST_ROOT=" + root.root(), "PATH=/usr/bin:/bin",
                                            "ASAN_OPTIONS=detect_leaks=0"};
    if (timeScale > 0) environment.push_back("OMBRELO_CLEANUP_TEST_TIME_SCALE=" + std::to_string(timeScale));
    return environment;
}

// The argument and environment arrays point into the caller's strings, which only have to live
// until posix_spawn returns. The path is used as given, without a PATH search, and argv[0] may
// differ from it. An empty outputPath leaves the child on the test's own output.
pid_t spawn(const std::string& path, const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& outputPath, bool ownGroup = false) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Must come after the open: the actions run in order, and standard error copies whatever
        // standard output is at that moment.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        // Group 0 means a new group numbered like the child's pid, which is what lets
        // StandInProcess signal the group as -pid. It is in place before the program starts, so
        // whatever it launches belongs to the group too.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
    pid_t pid = -1;
    const int result = posix_spawn(&pid, path.c_str(), &actions, &attributes, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so the message is made from the result and not
    // from errno.
    if (result != 0) {
        ADD_FAILURE() << "cannot start " << path << ": " << std::strerror(result);
        return -1;
    }
    return pid;
}

} // namespace

DaemonProcess::DaemonProcess(const InstalledRoot& root, double timeScale) {
    // Counts across all roots of this test program, so a second daemon under the same root writes
    // to its own log.
    static int count = 0;
    m_outputPath = root.base() + "/daemon-" + std::to_string(++count) + ".log";
    const std::string program = std::string(OMBRELO_BINARY_DIR) + "/bin/dev.ombrelo.cleanup-testable";
    // The scale shortens the daemon's waits so the tests run quickly; a busy machine's factor gives
    // them back what the load takes (a stand-in tool that runs past the daemon's limit counts as failed).
    m_pid = spawn(program, {program}, markedEnvironment(root, timeScale * cleanupTestTimeFactor()), m_outputPath);
}

DaemonProcess::~DaemonProcess() {
    // A status of 0 or more means the child was already reaped; its pid may since belong to
    // another process and must not be signalled.
    if (m_pid > 0 && m_status < 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

int DaemonProcess::waitForExit(std::chrono::milliseconds limit) {
    // A child can be reaped only once, so the status is kept and later calls return it at once.
    if (m_status >= 0) return m_status;
    int status = 0;
    const bool ended = waitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit);
    if (!ended) return -1;
    // A death by signal is reported the way shells do: SIGKILL (9) gives 137.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_status;
}

// Searches the whole output so far, so text printed before the call counts. It does not notice the
// daemon ending; if the text never came, the full limit passes.
bool DaemonProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit) const {
    return waitUntil([&] { return output().find(text) != std::string::npos; }, limit);
}

std::string DaemonProcess::output() const { return readFile(m_outputPath); }

void DaemonProcess::terminate() { ::kill(m_pid, SIGTERM); }

StandInProcess::StandInProcess(const InstalledRoot& root, const std::string& executable, const std::string& argv0,
                               std::vector<std::string> options, Group group)
    : m_ownGroup(group == Group::own) {
    std::vector<std::string> argv = {argv0};
    argv.insert(argv.end(), options.begin(), options.end());
    m_pid = spawn(executable, argv, markedEnvironment(root, 0), "", m_ownGroup);
}

StandInProcess::~StandInProcess() {
    if (m_pid <= 0) return;
    // Done even when the process itself was already reaped, since processes it started may still
    // be running in its group.
    if (m_ownGroup) ::kill(-m_pid, SIGKILL);
    if (!m_status) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

// Never blocks. The value is the raw wait status, to be read with WIFEXITED, WTERMSIG and the
// like, and it is kept for later calls.
std::optional<int> StandInProcess::reap() {
    if (m_status) return m_status;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) m_status = status;
    return m_status;
}

// --- doubles ------------------------------------------------------------------------------------

std::optional<std::vector<pid_t>> ScriptedProcessControl::find(const std::string& name) {
    calls.push_back("find " + name);
    // Runs before the answer is looked up, so a callback can still change the answers for this
    // very call.
    if (onCall) onCall(calls.back());
    auto it = answers.find(name);
    // No script means an empty list, "nothing running". A search that could not run is a different
    // answer, nullopt, and has to be scripted.
    if (it == answers.end() || it->second.empty()) return std::vector<pid_t>{};
    auto answer = it->second.front();
    // Answers are used up until one is left. With {10} then {}, the first call finds 10 and every
    // later one finds nothing.
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return answer;
}

void ScriptedProcessControl::signal(const std::vector<pid_t>&, const std::string& name, int signal, bool,
                                    std::chrono::milliseconds) {
    // Only the name and signal are recorded, as in "signal ombriai 15"; whether the processes end
    // is decided by stillRunning.
    calls.push_back("signal " + name + " " + std::to_string(signal));
    if (onCall) onCall(calls.back());
}

std::vector<pid_t> ScriptedProcessControl::running(const std::vector<pid_t>& pids, const std::string& name) {
    calls.push_back("running " + name);
    if (onCall) onCall(calls.back());
    auto it = stillRunning.find(name);
    if (it == stillRunning.end() || it->second.empty()) return {};
    std::vector<pid_t> answer;
    // Only pids that were asked about can be reported: a scripted {11, 12} asked about {11} gives
    // {11}.
    for (const pid_t pid : it->second.front())
        if (std::find(pids.begin(), pids.end(), pid) != pids.end()) answer.push_back(pid);
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return answer;
}

int RecordingToolRunner::run(const std::vector<std::string>& argv, const std::vector<std::string>&, std::string* out) {
    calls.push_back(argv);
    // The same output goes to every command, whatever it is and whatever status it returns.
    if (out != nullptr) *out = output;
    // The command word: after "--" for a tool run through setpriv, else after the options.
    auto command = std::find(argv.begin(), argv.end(), "--");
    // With "--", two steps skip the marker and the tool's path: in {setpriv, ..., "--", pactl,
    // "list"} the word is "list". Otherwise the search starts after the tool itself, and the loop
    // below passes over options that begin with "--".
    command = command == argv.end() ? argv.begin() + 1 : command + 2;
    while (command < argv.end() && command->rfind("--", 0) == 0) ++command;
    // A command without its own entry, or a call with no command word left, falls through to the
    // general status.
    if (command < argv.end())
        if (auto it = statusByCommand.find(*command); it != statusByCommand.end()) return it->second;
    return status;
}

} // namespace ombrelo::cleanup::test
