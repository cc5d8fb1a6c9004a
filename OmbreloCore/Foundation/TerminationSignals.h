#pragma once

#include <functional>

namespace ombrelo {

// The requests to quit that come from outside the window (SIGTERM from the session manager,
// SIGINT from a terminal, SIGHUP when that terminal or session hangs up, logind's announcement of a
// shutdown), delivered on the main thread's event loop and never inside a signal
// handler.
class TerminationSignals {
public:
    virtual ~TerminationSignals() = default;
    // Every further request calls `onRequest` with the signal's number; starting twice keeps the
    // first handler.
    virtual void start(std::function<void(int signal)> onRequest) = 0;
    // Restores the default dispositions; no call follows.
    virtual void stop() = 0;
};

} // namespace ombrelo
