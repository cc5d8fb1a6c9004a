#pragma once

#include "OmbreloCore/Foundation/TerminationSignals.h"

#include <memory>

namespace ombrelo {

// SIGTERM, SIGINT and SIGHUP through a self-pipe: the handler only writes the signal's number into a
// pipe, and a socket notifier on the main thread reads it and calls the handler there. One per
// process; the signal dispositions it replaces come back when it stops.
class SelfPipeTerminationSignals final : public TerminationSignals {
public:
    SelfPipeTerminationSignals();
    ~SelfPipeTerminationSignals() override;

    void start(std::function<void(int signal)> onRequest) override;
    void stop() override;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace ombrelo
