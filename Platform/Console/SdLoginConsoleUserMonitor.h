#pragma once

#include "OmbreloAudioSupport/ConsoleUserMonitor.h"

#include <memory>
#include <optional>
#include <sys/types.h>

namespace ombrelo {

// The console user through logind (sd-login). A process that belongs to a login session (the
// application, started from the desktop) asks for that session's Active state. One that belongs
// to none (the helper, a user service) asks for the user's state: "active" when one of the user's
// sessions is in front; "online" (logged in, but another user's session is in front),
// "lingering" and "closing" are not. Without logind (not booted with systemd, a container, CI),
// for a user logind does not track ("offline"), or when the state cannot be read, the state is
// unknown and counts as active.
// Changes come from an sd-login monitor on its own thread.
class SdLoginConsoleUserMonitor final : public ConsoleUserMonitor {
public:
    explicit SdLoginConsoleUserMonitor(uid_t user);
    SdLoginConsoleUserMonitor();
    ~SdLoginConsoleUserMonitor() override;

    bool isConsoleSessionActive() const override;
    void start(std::function<void()> onChange) override;
    void stop() override;

    // The rule on a state text; absent text means unknown.
    static bool isActiveState(const char* state);
    // The rule on both answers: the own session's Active state when there is one, else the user's.
    static bool isActive(std::optional<bool> ownSessionActive, const char* userState);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace ombrelo
