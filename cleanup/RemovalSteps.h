#pragma once

#include "cleanup/CleanupContext.h"

#include <string>

namespace ombrelo::cleanup {

// Takes away what the installation keeps outside the application folder, in a fixed order. The
// first step that fails logs one error and ends the sequence. Every step is safe to repeat.
class RemovalSteps {
public:
    explicit RemovalSteps(CleanupContext& context) : m_context(context) {}

    // True when every step succeeded.
    bool removeOwnedComponents();

    // True when no process of that name is left. A search that could not run is a failure.
    bool stopNamedProcess(const std::string& name);
    // The users with a running session, in database order; nothing when the database could not be read.
    std::optional<std::vector<UserAccount>> loggedInUsers();
    void stopHelperUnits(const UserAccount& user);
    void removeVirtualAudio(const UserAccount& user);
    // True when the daemon's unit and program are both gone; otherwise `error` holds the last errno.
    bool removeCleanupServiceFiles(int* error);

private:
    bool present(const char* path) const;
    bool fail(const char* message);

    CleanupContext& m_context;
};

// Module ids in `pactl list short modules` output whose arguments hold `argument` as a whole word.
std::vector<std::string> pactlModulesWithArgument(const std::string& listing, const std::string& argument);

} // namespace ombrelo::cleanup
