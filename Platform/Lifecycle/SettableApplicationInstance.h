#pragma once

#include "OmbreloCore/Foundation/ApplicationInstance.h"

namespace ombrelo {

// The single-instance claim for tests: its answer is set, and `requestActivation` plays a later
// start asking for the window.
class SettableApplicationInstance final : public ApplicationInstance {
public:
    explicit SettableApplicationInstance(Claim answer = Claim::primary) : m_answer(answer) {}

    Claim claim() override {
        ++claims;
        return m_answer;
    }
    void setActivationHandler(std::function<void()> handler) override { m_handler = std::move(handler); }
    void requestActivation() {
        if (m_handler) m_handler();
    }

    int claims = 0;

private:
    Claim m_answer;
    std::function<void()> m_handler;
};

} // namespace ombrelo
