#pragma once

#include "cleanup/CleanupContext.h"

#include <functional>
#include <string>

namespace ombrelo::cleanup {

// Takes away what the installation keeps outside the application folder, in a fixed order. The
// first step that fails logs one error and ends the sequence. Every step is safe to repeat.
class RemovalSteps {
public:
    enum class Outcome { removed, failed, installedAgain };

    // `stillGone` is asked right before each step: a reinstall (the folder back, or the
    // installer's marker) may land while an earlier step waits for a process to end.
    explicit RemovalSteps(CleanupContext& context, std::function<bool()> stillGone = {})
        : m_context(context), m_stillGone(std::move(stillGone)) {}

    Outcome removeOwnedComponents();

    // True when every process that ran that program file when it was called has ended (SIGTERM,
    // then SIGKILL). A search that could not run is a failure.
    bool stopNamedProcess(const std::string& name);
    // Stops every one of `names` in turn, twice (the second round stops what started meanwhile,
    // between a fork and its exec). False only when a process it stopped survived or a search
    // failed: a copy started yet again is logged and does not hold the removal back.
    bool stopPrograms(const std::vector<std::string>& names);
    // The users with a running session, in database order; nothing when the database could not be read.
    std::optional<std::vector<UserAccount>> loggedInUsers();
    void stopHelperUnits(const UserAccount& user);
    void removeVirtualAudio(const UserAccount& user);
    // True when the daemon's unit and program are both gone; otherwise `error` holds the last errno.
    bool removeCleanupServiceFiles(int* error);

private:
    bool present(const char* path) const;
    Outcome fail(const char* message);
    bool installedAgain(const char* step);

    CleanupContext& m_context;
    std::function<bool()> m_stillGone;
};

// Module ids in `pactl list short modules` output whose arguments hold `argument` as a whole word.
std::vector<std::string> pactlModulesWithArgument(const std::string& listing, const std::string& argument);

} // namespace ombrelo::cleanup
