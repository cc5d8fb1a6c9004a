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
constexpr std::chrono::milliseconds kKillSettle{2000};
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

} // namespace

std::vector<std::string> pactlModulesWithArgument(const std::string& listing, const std::string& argument) {
    return modulesWithArgument(listing, argument);
}

bool RemovalSteps::present(const char* path) const {
    struct stat info {};
    return m_context.root.lstat(path, &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool RemovalSteps::fail(const char* message) {
    m_context.log.log(LOG_ERR, message);
    return false;
}

bool RemovalSteps::stopNamedProcess(const std::string& name) {
    auto found = m_context.processes.find(name);
    if (!found) return false;
    if (found->empty()) return true;
    m_context.processes.signal(*found, name, SIGTERM, false, {});
    for (int poll = 0; poll < kTermPolls; ++poll) {
        if (m_context.shouldExit) break;
        found = m_context.processes.find(name);
        if (!found) return false;
        if (found->empty()) return true;
        m_context.timing.sleep(kTermPoll, true);
    }
    found = m_context.processes.find(name);
    if (!found) return false;
    if (found->empty()) return true;
    // The killed processes are given a moment to end, and whatever would start them again a
    // moment to do so: a process of that name still (or again) there then has survived.
    m_context.processes.signal(*found, name, SIGKILL, true, m_context.timing.scaled(kKillWait));
    m_context.timing.sleep(kKillSettle, false);
    found = m_context.processes.find(name);
    return found && found->empty();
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
        m_context.tools.run({m_context.root.systemPath(paths::systemctlTool), "--user", machine, "stop", unit},
                            toolEnvironment());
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
    std::string listing;
    if (m_context.tools.run(command({"list", "short", "modules"}), environment, &listing) != 0) return;
    for (const char* argument : paths::virtualAudioModuleArguments)
        for (const auto& id : modulesWithArgument(listing, argument))
            m_context.tools.run(command({"unload-module", id}), environment);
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
        // The program goes only after its unit, so a unit never points at a missing program.
        if (removed(paths::cleanupUnitWantsLink) && removed(paths::cleanupUnit) && removed(paths::cleanupExecutable))
            return true;
        m_context.timing.sleep(kServiceFileRetry, false);
    }
    return false;
}

bool RemovalSteps::removeOwnedComponents() {
    // The application, each name only once the one before it is gone.
    for (const char* name : paths::names::applicationProcessNames)
        if (!stopNamedProcess(name)) return fail("unable to stop the main application before cleanup");

    // The helper's units in every running session; a unit that is not loaded is no failure.
    const auto users = loggedInUsers();
    if (users)
        for (const auto& user : *users) stopHelperUnits(user);

    bool helpersStopped = true;
    for (const char* name : paths::names::helperProcessNames) helpersStopped = stopNamedProcess(name) && helpersStopped;
    if (!helpersStopped) return fail("unable to stop every background audio helper before cleanup");

    for (const char* path : paths::installedEntryFiles) m_context.root.unlink(path);
    for (const char* path : paths::installedEntryFiles)
        if (present(path)) return fail("unable to remove all HAL driver paths");

    // The virtual devices live only in the running sound servers; a server that is not there
    // has none.
    if (users)
        for (const auto& user : *users) removeVirtualAudio(user);

    if (m_context.root.unlink(paths::installRecord) != 0 && present(paths::installRecord))
        return fail("unable to forget the installer receipt");

    for (const char* path : paths::stateFiles) m_context.root.unlink(path);
    for (const char* folder : paths::stateFolders) m_context.root.removeFolder(folder);
    for (const char* path : paths::stateFiles)
        if (present(path)) return fail("unable to remove installer state");

    int error = 0;
    if (!removeCleanupServiceFiles(&error)) {
        char message[256];
        std::snprintf(message, sizeof message, "unable to remove cleanup service files: %s", std::strerror(error));
        m_context.log.log(LOG_ERR, message);
        return false;
    }
    return true;
}

} // namespace ombrelo::cleanup
