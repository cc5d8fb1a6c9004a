#pragma once

#include "OmbreloAudioSupport/VirtualAudioDriver.h"

#include <vector>

namespace ombrelo {

// The tests' driver backend: keeps each activation open until the test reports on it.
class ScriptedVirtualAudioDriver final : public VirtualAudioDriverBackend {
public:
    struct Request {
        ProgressHandler onProgress;
        CompletionHandler onComplete;
    };

    void activate(ProgressHandler onProgress, CompletionHandler onComplete) override {
        if (m_immediate) {
            onComplete(*m_immediate);
            ++m_started;
            return;
        }
        m_requests.push_back({std::move(onProgress), std::move(onComplete)});
        ++m_started;
    }

    // Every later activation completes at once with `outcome`.
    void completeImmediately(Outcome outcome) { m_immediate = std::move(outcome); }

    int startedCount() const noexcept { return m_started; }
    std::vector<Request>& requests() noexcept { return m_requests; }
    void progress(std::size_t request, VirtualAudioDriverActivationProgress event) { m_requests.at(request).onProgress(event); }
    void complete(std::size_t request, const Outcome& outcome) { m_requests.at(request).onComplete(outcome); }

private:
    std::vector<Request> m_requests;
    std::optional<Outcome> m_immediate;
    int m_started = 0;
};

} // namespace ombrelo
