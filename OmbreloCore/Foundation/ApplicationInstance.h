#pragma once

#include <functional>

namespace ombrelo {

// One running copy of the application per user. The first start claims it and keeps it for its
// life; a later start asks the running copy to bring its window to the front and ends.
class ApplicationInstance {
public:
    enum class Claim {
        primary,                // this process is the one copy
        handedToRunning,        // another copy runs and was asked to show its window
        runningButUnresponsive, // another copy holds the claim but did not answer
    };

    virtual ~ApplicationInstance() = default;
    // Once, before any window exists.
    virtual Claim claim() = 0;
    // After a primary claim: runs on the main thread whenever a later start asks for the window.
    virtual void setActivationHandler(std::function<void()> handler) = 0;
};

} // namespace ombrelo
