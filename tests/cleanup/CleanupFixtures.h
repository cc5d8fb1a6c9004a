#pragma once

#include "cleanup/CleanupContext.h"

#include <chrono>
#include <functional>
#include <source_location>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ombrelo::cleanup::test {

// Runs `condition` until it holds or `limit` passes; true when it held.
// Polls until the condition holds or the limit (times OMBRELO_TEST_TIME_FACTOR) passes; a wait that
// runs out says on standard error where it was.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20),
               std::source_location where = std::source_location::current());

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644);
bool exists(const std::string& path); // lstat: links too
mode_t modeOf(const std::string& path);
void makeFolders(const std::string& path, mode_t mode = 0755);
void run(const std::string& command); // a shell command of the test itself; fails the test on error

// A temporary folder holding a root with an installed system under it: the application folder,
// the units, the desktop entry, the state, a passwd file and fake tools that record their calls.
class InstalledRoot {
public:
    // `withInstall` false: only the users, the places and the fake tools, for a real install.
    explicit InstalledRoot(bool withInstall = true);
    ~InstalledRoot();
    InstalledRoot(const InstalledRoot&) = delete;
    InstalledRoot& operator=(const InstalledRoot&) = delete;

    const std::string& root() const { return m_root; }
    std::string operator/(const std::string& path) const { return m_root + path; }
    const std::string& base() const { return m_base; }

    // What the installation put outside the application folder.
    static const std::vector<std::string>& installedFiles();
    // Files of others beside them, which must stay.
    static const std::vector<std::string>& unrelatedFiles();

    // The fake tools' calls, one line each: "tool [arg] [arg]...".
    std::vector<std::string> toolCalls() const;
    void setToolStatus(const std::string& tool, int status);
    void setPactlModules(const std::string& listing);

    // Puts the stand-in program in the application folder as its program file `name`; the path.
    std::string installProgram(const std::string& name) const;

private:
    std::string m_base;
    std::string m_root;
};

// The daemon's tests' build, started as a child process under a root.
class DaemonProcess {
public:
    explicit DaemonProcess(const InstalledRoot& root, double timeScale = 0.01);
    ~DaemonProcess();

    // Waits for the daemon to end; its exit status, or -1 when it did not end in time.
    int waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(60));
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    std::string output() const;
    void terminate();
    pid_t pid() const { return m_pid; }

private:
    std::string m_outputPath;
    pid_t m_pid = -1;
    int m_status = -1;
};

// A stand-in process for the application or the helper, started with the tests' mark so the
// tests' daemon may find it.
class StandInProcess {
public:
    // `executable` is the file to run, `argv0` the name it is started under.
    // With an own group, the process and everything it starts are killed together at the end.
    enum class Group { shared, own };
    StandInProcess(const InstalledRoot& root, const std::string& executable, const std::string& argv0,
                   std::vector<std::string> options = {}, Group group = Group::shared);
    ~StandInProcess();
    pid_t pid() const { return m_pid; }
    // Reaps the process once it has ended; its wait status, or nothing while it runs.
    std::optional<int> reap();

private:
    pid_t m_pid = -1;
    bool m_ownGroup = false;
    std::optional<int> m_status;
};

std::string testProcessPath();

// In-process doubles for the daemon's services.
class CapturingLogger final : public Logger {
public:
    void log(int priority, const std::string& message) override { lines.push_back({priority, message}); }
    std::vector<std::pair<int, std::string>> lines;
};

class StaticUserDatabase final : public UserDatabase {
public:
    std::optional<std::vector<UserAccount>> accounts() override { return result; }
    std::optional<std::vector<UserAccount>> result = std::vector<UserAccount>{};
};

class ScriptedProcessControl final : public ProcessControl {
public:
    std::optional<std::vector<pid_t>> find(const std::string& name) override;
    void signal(const std::vector<pid_t>& pids, const std::string& name, int signal, bool, std::chrono::milliseconds) override;
    std::vector<pid_t> running(const std::vector<pid_t>& pids, const std::string& name) override;
    // Each name's answers, in turn; the last one repeats. Missing names find nothing.
    std::map<std::string, std::vector<std::optional<std::vector<pid_t>>>> answers;
    // Which of the signalled pids still run, by name, in turn; the last one repeats. Missing
    // names: every process has ended when it is asked.
    std::map<std::string, std::vector<std::vector<pid_t>>> stillRunning;
    std::vector<std::string> calls; // "find NAME", "signal NAME SIG", "running NAME"
    // Runs after each call is recorded (a reinstall landing while processes are stopped).
    std::function<void(const std::string& call)> onCall;
};

class RecordingToolRunner final : public ToolRunner {
public:
    int run(const std::vector<std::string>& argv, const std::vector<std::string>&, std::string* output) override;
    std::vector<std::vector<std::string>> calls;
    std::string output;
    int status = 0;
    // Statuses by the tool's first argument after setpriv's ("list", "unload-module", "stop").
    std::map<std::string, int> statusByCommand;
};

class FixedTiming final : public Timing {
public:
    explicit FixedTiming(std::time_t now) : m_now(now) {}
    void sleep(std::chrono::milliseconds, bool) override {}
    std::time_t now() const override { return m_now; }
    std::time_t m_now;
};

} // namespace ombrelo::cleanup::test
