#pragma once

#include "cleanup/CleanupPaths.h"
#include "cleanup/Root.h"

#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ombrelo::cleanup {

// The system log, opened by main under the daemon's name.
class Logger {
public:
    virtual ~Logger() = default;
    virtual void log(int priority, const std::string& message) = 0;
};

struct UserAccount {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    std::string home;
};

class UserDatabase {
public:
    virtual ~UserDatabase() = default;
    // Every account, in database order; nothing when the database could not be read through.
    virtual std::optional<std::vector<UserAccount>> accounts() = 0;
};

// Finds the application's processes and signals them. A process is known by the file it runs,
// never by a name it gives itself: any user can start a process under any name.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    // Every process whose executable is the application's program file `name`: in the
    // application folder (that file deleted too), or in the recorded folder moved elsewhere.
    // Nothing when the search could not run through: that is never "none running".
    virtual std::optional<std::vector<pid_t>> find(const std::string& name) = 0;
    // Sends `signal` to each process that still runs that file. With `waitForExit`, waits (at
    // most `limit`) until those processes have ended.
    virtual void signal(const std::vector<pid_t>& pids, const std::string& name, int signal, bool waitForExit,
                        std::chrono::milliseconds limit) = 0;
    // Those of `pids` that still run that file (a pid taken by another program since is not).
    virtual std::vector<pid_t> running(const std::vector<pid_t>& pids, const std::string& name) = 0;
};

// Runs one of the daemon's tools and waits for it.
class ToolRunner {
public:
    virtual ~ToolRunner() = default;
    // The tool's exit status (0 is success), 256 + the signal's number when a signal ended it, or
    // the error number negated when it could not be started, waited for or finished in time.
    // `output`, when given, receives what it wrote on standard output.
    virtual int run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                    std::string* output = nullptr) = 0;
};

// What a status of ToolRunner::run means, for the log: "exited with status 3", "was ended by
// signal 9 (Killed)", "could not run: No such file or directory".
std::string describeToolStatus(int status);

// Waits and the wall clock. Every wait is multiplied by `scale` (1 when installed).
class Timing {
public:
    explicit Timing(double scale = 1.0) : m_scale(scale) {}
    virtual ~Timing() = default;

    std::chrono::milliseconds scaled(std::chrono::milliseconds duration) const;
    // Sleeps; with `interruptible`, a termination signal ends the sleep early. Termination
    // signals are blocked outside these sleeps (see blockTerminationSignals), so none is lost
    // between a check of the exit flag and the sleep that follows it.
    virtual void sleep(std::chrono::milliseconds duration, bool interruptible);
    virtual std::time_t now() const { return std::time(nullptr); }

private:
    double m_scale;
};

// SIGTERM and SIGINT: blocked outside the daemon's waits, delivered inside them.
void blockTerminationSignals();
const sigset_t& waitSignalMask();

struct CleanupContext {
    const Root& root;
    Logger& log;
    UserDatabase& users;
    ProcessControl& processes;
    ToolRunner& tools;
    Timing& timing;
    const volatile std::sig_atomic_t& shouldExit;
    // What the checks decided, for the tests' eyes only; empty when installed.
    std::function<void(const std::string&)> trace;
    // The application folder as the daemon reaches it: the folders above it resolved once
    // (see resolveApplicationFolder), the folder itself as named.
    std::string applicationFolder = paths::applicationFolder;

    void note(const std::string& text) const {
        if (trace) trace(text);
    }
};

// The accounts whose folders and sessions the daemon looks after.
bool isDesktopUser(const UserAccount& account);

// The folder holding `path` ("/" for a top-level one).
std::string parentFolder(std::string_view path);

// The application folder with the folders above it resolved: they are root's, and on image-based
// systems one of them is a link ("/opt" to "var/opt"). The folder itself and what is below it
// are never followed through a link. Logs and gives the folder as named when that fails.
std::string resolveApplicationFolder(const Root& root, Logger& log, std::string_view folder = paths::applicationFolder);

} // namespace ombrelo::cleanup
