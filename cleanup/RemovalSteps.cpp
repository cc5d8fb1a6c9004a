#include "cleanup/RemovalSteps.h"

#include "cleanup/CleanupPaths.h"

#include <cerrno>
#include <cstring>
#include <syslog.h>

namespace ombrelo::cleanup {

namespace {

constexpr int kTermPolls = 50;
constexpr std::chrono::milliseconds kTermPoll{200};
constexpr std::chrono::milliseconds kKillWait{2000};
constexpr int kServiceFileAttempts = 60;
constexpr std::chrono::milliseconds kServiceFileRetry{1000};

// Module ids from `pactl list short modules` whose arguments hold `argument` as a whole word.
std::vector<std::string> modulesWithArgument(const std::string& listing, const std::string& argument) {
    std::vector<std::string> ids;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        const std::string line = listing.substr(start, end - start);
        start = end + 1;
        const size_t firstTab = line.find('\t');
        if (firstTab == std::string::npos || firstTab == 0 || firstTab > 10) continue;
        const std::string id = line.substr(0, firstTab);
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        const size_t secondTab = line.find('\t', firstTab + 1);
        if (secondTab == std::string::npos) continue;
        size_t argumentsEnd = line.find('\t', secondTab + 1);
        if (argumentsEnd == std::string::npos) argumentsEnd = line.size();
        const std::string arguments = line.substr(secondTab + 1, argumentsEnd - secondTab - 1);
        for (size_t at = arguments.find(argument); at != std::string::npos; at = arguments.find(argument, at + 1)) {
            const bool startsWord = at == 0 || arguments[at - 1] == ' ';
            const size_t after = at + argument.size();
            const bool endsWord = after == arguments.size() || arguments[after] == ' ';
            if (startsWord && endsWord) {
                ids.push_back(id);
                break;
            }
        }
    }
    return ids;
}

std::vector<std::string> toolEnvironment() { return {paths::toolSearchPath, "LANG=C.UTF-8"}; }

constexpr int kSystemctlUnitNotLoaded = 5;

template <size_t N>
std::vector<std::string> nameList(const char* const (&names)[N]) {
    return std::vector<std::string>(std::begin(names), std::end(names));
}

} // namespace

std::vector<std::string> pactlModulesWithArgument(const std::string& listing, const std::string& argument) {
    return modulesWithArgument(listing, argument);
}

bool RemovalSteps::present(const char* path) const {
    struct stat info {};
    return m_context.root.lstat(path, &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

RemovalSteps::Outcome RemovalSteps::fail(const char* message) {
    m_context.log.log(LOG_ERR, message);
    return Outcome::failed;
}

bool RemovalSteps::installedAgain(const char* step) {
    if (!m_stillGone || m_stillGone()) return false;
    m_context.log.log(LOG_NOTICE, std::string("the application is installed again; cleanup stops before ") + step);
    m_context.note(std::string("removal stopped: installed before ") + step);
    return true;
}

bool RemovalSteps::stopNamedProcess(const std::string& name) {
    const auto found = m_context.processes.find(name);
    if (!found) return false;
    if (found->empty()) return true;
    // The processes found now must end. One started later from the same file (its folder deleted,
    // the file opened before that) is found by the next search and stopped in its turn; what keeps
    // being started again cannot hold the removal back (see stopPrograms).
    m_context.note("stopping " + name);
    m_context.processes.signal(*found, name, SIGTERM, false, {});
    std::vector<pid_t> left = *found;
    for (int poll = 0; poll < kTermPolls; ++poll) {
        if (m_context.shouldExit) break;
        left = m_context.processes.running(left, name);
        if (left.empty()) return true;
        m_context.timing.sleep(kTermPoll, true);
    }
    left = m_context.processes.running(left, name);
    if (left.empty()) return true;
    m_context.processes.signal(left, name, SIGKILL, true, m_context.timing.scaled(kKillWait));
    left = m_context.processes.running(left, name);
    if (left.empty()) return true;
    m_context.note("survived: " + name);
    return false;
}

bool RemovalSteps::stopPrograms(const std::vector<std::string>& names) {
    std::vector<std::string> again;
    for (int round = 0; round < 2; ++round) {
        bool stopped = true;
        for (const auto& name : names) stopped = stopNamedProcess(name) && stopped;
        if (!stopped) return false;
        // A process started meanwhile (between a fork and its exec) is found now and stopped in
        // the next round.
        again.clear();
        for (const auto& name : names) {
            const auto found = m_context.processes.find(name);
            if (!found) return false;
            if (!found->empty()) again.push_back(name);
        }
        if (again.empty()) return true;
    }
    // Started yet again after the second round: a copy that something keeps starting from the
    // file it holds open. Every process that ran the program has ended; these run a file that is
    // no longer installed, as a copy a user made would, and do not hold the removal back.
    for (const auto& name : again) {
        m_context.log.log(LOG_NOTICE, "copies of " + name + " keep being started from a file that is no longer installed; cleanup goes on");
        m_context.note("started again: " + name);
    }
    return true;
}

std::optional<std::vector<UserAccount>> RemovalSteps::loggedInUsers() {
    auto accounts = m_context.users.accounts();
    if (!accounts) return std::nullopt;
    std::vector<UserAccount> users;
    for (auto& account : *accounts) {
        if (!isDesktopUser(account)) continue;
        struct stat info {};
        const std::string runtime = std::string(paths::userRuntimeParent) + "/" + std::to_string(account.uid);
        if (m_context.root.lstat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) users.push_back(std::move(account));
    }
    return users;
}

void RemovalSteps::stopHelperUnits(const UserAccount& user) {
    const std::string machine = "--machine=" + std::to_string(user.uid) + "@.host";
    for (const char* unit : paths::helperUnits) {
        // A unit that is not loaded is no failure.
        const int status = m_context.tools.run({m_context.root.systemPath(paths::systemctlTool), "--user", machine, "stop", unit},
                                               toolEnvironment());
        if (status != 0 && status != kSystemctlUnitNotLoaded)
            m_context.log.log(LOG_WARNING, "unable to stop " + std::string(unit) + " of " + user.name + ": systemctl " +
                                               describeToolStatus(status));
    }
}

void RemovalSteps::removeVirtualAudio(const UserAccount& user) {
    // The devices live in the user's own sound server: talk to it as that user.
    const std::vector<std::string> asUser = {m_context.root.systemPath(paths::setprivTool),
                                             "--reuid=" + std::to_string(user.uid),
                                             "--regid=" + std::to_string(user.gid),
                                             "--init-groups",
                                             "--",
                                             m_context.root.systemPath(paths::pactlTool)};
    std::vector<std::string> environment = toolEnvironment();
    environment.push_back("XDG_RUNTIME_DIR=" + std::string(paths::userRuntimeParent) + "/" + std::to_string(user.uid));
    environment.push_back("HOME=" + user.home);
    environment.push_back("USER=" + user.name);
    environment.push_back("LOGNAME=" + user.name);

    auto command = [&](std::initializer_list<std::string> arguments) {
        std::vector<std::string> argv = asUser;
        argv.insert(argv.end(), arguments);
        return argv;
    };
    // A user whose sound server does not answer has no devices to remove; each failure is logged
    // and the sequence goes on.
    std::string listing;
    if (const int status = m_context.tools.run(command({"list", "short", "modules"}), environment, &listing); status != 0) {
        m_context.log.log(LOG_WARNING, "unable to list the sound server modules of " + user.name + ": pactl " + describeToolStatus(status));
        return;
    }
    for (const char* argument : paths::virtualAudioModuleArguments)
        for (const auto& id : modulesWithArgument(listing, argument))
            if (const int status = m_context.tools.run(command({"unload-module", id}), environment); status != 0)
                m_context.log.log(LOG_WARNING, "unable to unload virtual audio module " + id + " (" + argument + ") of " + user.name +
                                                   ": pactl " + describeToolStatus(status));
}

bool RemovalSteps::removeCleanupServiceFiles(int* error) {
    // Removes `path` when it is there; false (with `error` set) when it stays.
    auto removed = [&](const char* path) {
        if (!present(path)) return true;
        if (m_context.root.unlink(path) != 0 && errno != ENOENT) {
            *error = errno;
            return false;
        }
        if (!present(path)) return true;
        *error = EEXIST;
        return false;
    };
    for (int attempt = 0; attempt < kServiceFileAttempts; ++attempt) {
        if (installedAgain("the cleanup service files")) {
            *error = EEXIST;
            return false;
        }
        // The program goes only after its unit, so a unit never points at a missing program.
        if (removed(paths::cleanupUnitWantsLink) && removed(paths::cleanupUnit) && removed(paths::cleanupExecutable))
            return true;
        m_context.timing.sleep(kServiceFileRetry, false);
    }
    return false;
}

RemovalSteps::Outcome RemovalSteps::removeOwnedComponents() {
    if (installedAgain("stopping the application")) return Outcome::installedAgain;
    if (!stopPrograms(nameList(paths::names::applicationProcessNames)))
        return fail("unable to stop the main application before cleanup");

    // The helper's units in every running session; a unit that is not loaded is no failure.
    if (installedAgain("stopping the helper units")) return Outcome::installedAgain;
    const auto users = loggedInUsers();
    if (!users) m_context.log.log(LOG_WARNING, "unable to read the user database: the helper units are not stopped");
    if (users)
        for (const auto& user : *users) stopHelperUnits(user);

    if (installedAgain("stopping the helpers")) return Outcome::installedAgain;
    if (!stopPrograms(nameList(paths::names::helperProcessNames)))
        return fail("unable to stop every background audio helper before cleanup");

    if (installedAgain("removing the units and the desktop entry")) return Outcome::installedAgain;
    for (const char* path : paths::installedEntryFiles) m_context.root.unlink(path);
    for (const char* path : paths::installedEntryFiles)
        if (present(path)) return fail("unable to remove the helper units and the desktop entry");

    // The virtual devices live only in the running sound servers; a server that is not there
    // has none.
    if (installedAgain("removing the virtual audio devices")) return Outcome::installedAgain;
    if (users)
        for (const auto& user : *users) removeVirtualAudio(user);

    if (installedAgain("forgetting the install record")) return Outcome::installedAgain;
    if (m_context.root.unlink(paths::installRecord) != 0 && present(paths::installRecord))
        return fail("unable to forget the installer receipt");

    if (installedAgain("removing the installer state")) return Outcome::installedAgain;
    for (const char* path : paths::stateFiles) m_context.root.unlink(path);
    for (const char* folder : paths::stateFolders) m_context.root.removeFolder(folder);
    for (const char* path : paths::stateFiles)
        if (present(path)) return fail("unable to remove installer state");

    int error = 0;
    if (!removeCleanupServiceFiles(&error)) {
        if (m_stillGone && !m_stillGone()) return Outcome::installedAgain;
        char message[256];
        std::snprintf(message, sizeof message, "unable to remove cleanup service files: %s", std::strerror(error));
        m_context.log.log(LOG_ERR, message);
        return Outcome::failed;
    }
    return Outcome::removed;
}

} // namespace ombrelo::cleanup
