#pragma once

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

// Finds processes by name and signals them.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    // Every process whose executable's base name or whose argv[0]'s base name is `name`.
    // Nothing when the search could not run through: that is never "none running".
    virtual std::optional<std::vector<pid_t>> find(const std::string& name) = 0;
    // Sends `signal` to each process that still carries `name`. With `waitForExit`, waits (at
    // most `limit`) until those processes have ended.
    virtual void signal(const std::vector<pid_t>& pids, const std::string& name, int signal, bool waitForExit,
                        std::chrono::milliseconds limit) = 0;
};

// Runs one of the daemon's tools and waits for it.
class ToolRunner {
public:
    virtual ~ToolRunner() = default;
    // The tool's exit status (0 is success), 1 when a signal ended it, or the error number when
    // it could not be started, waited for or finished in time. `output`, when given, receives
    // what it wrote on standard output.
    virtual int run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                    std::string* output = nullptr) = 0;
};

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

    void note(const std::string& text) const {
        if (trace) trace(text);
    }
};

// The accounts whose folders and sessions the daemon looks after.
bool isDesktopUser(const UserAccount& account);

} // namespace ombrelo::cleanup
