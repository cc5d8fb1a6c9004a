#pragma once

#include "OmbreloCore/Foundation/TerminationSignals.h"

namespace ombrelo {

// Termination requests for tests: `deliver` hands one to the handler, as the main loop would.
class ManualTerminationSignals final : public TerminationSignals {
public:
    void start(std::function<void(int signal)> onRequest) override {
        if (!m_onRequest) m_onRequest = std::move(onRequest);
    }
    void stop() override { m_onRequest = nullptr; }

    void deliver(int signal) {
        if (m_onRequest) m_onRequest(signal);
    }
    bool isStarted() const { return bool(m_onRequest); }

private:
    std::function<void(int)> m_onRequest;
};

} // namespace ombrelo
