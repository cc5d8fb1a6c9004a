#pragma once

#include <functional>

namespace ombrelo {

// Whether this user's session owns the console (fast user switching), and when that may have
// changed. A state that cannot be learnt counts as active, so a machine without a login manager
// behaves as a single-user machine.
class ConsoleUserMonitor {
public:
    virtual ~ConsoleUserMonitor() = default;
    virtual bool isConsoleSessionActive() const = 0;
    // `onChange` runs on a thread of the monitor for every event that may be a change; it only
    // says "look again". Starting twice watches once.
    virtual void start(std::function<void()> onChange) = 0;
    // After it returns `onChange` is not running and is not called again.
    virtual void stop() = 0;
};

} // namespace ombrelo
