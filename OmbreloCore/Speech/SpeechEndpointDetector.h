#pragma once

#include <cstdint>
#include <optional>

namespace ombrelo {

struct SpeechEndpointConfiguration {
    float speechThreshold = 0.008f;      // linear RMS, full scale = 1.0
    double silenceDuration = 0.35;       // seconds of quiet after the last loud buffer
    double minimumSpeechDuration = 0.2;  // first to last loud buffer

    friend bool operator==(const SpeechEndpointConfiguration&, const SpeechEndpointConfiguration&) = default;
};

enum class SpeechEndpointEvent { speechStarted, speechEnded, speechDiscarded };

// Start and end of speech from buffer levels. The caller passes the time (seconds on a clock that
// does not run backwards); no clock, no allocation.
class SpeechEndpointDetector {
public:
    explicit SpeechEndpointDetector(SpeechEndpointConfiguration configuration = {}) : m_configuration(configuration) {}

    const SpeechEndpointConfiguration& configuration() const noexcept { return m_configuration; }
    bool isSpeechActive() const noexcept { return m_isSpeaking; }
    std::optional<SpeechEndpointEvent> process(float rms, double at) noexcept;
    void reset() noexcept;

private:
    SpeechEndpointConfiguration m_configuration;
    bool m_isSpeaking = false;
    std::optional<double> m_speechStartTime;
    std::optional<double> m_lastSpeechTime;
};

// Tokens for delayed commits: only the latest schedule that was neither cancelled nor consumed wins.
struct SpeechEndpointCommitState {
    std::optional<std::int64_t> pendingToken;
    std::int64_t nextToken = 0;

    std::int64_t schedule() noexcept {
        ++nextToken;
        pendingToken = nextToken;
        return nextToken;
    }
    void cancel() noexcept { pendingToken.reset(); }
    bool consume(std::int64_t token) noexcept {
        if (!pendingToken || *pendingToken != token) return false;
        pendingToken.reset();
        return true;
    }
    void reset() noexcept {
        pendingToken.reset();
        nextToken = 0;
    }

    friend bool operator==(const SpeechEndpointCommitState&, const SpeechEndpointCommitState&) = default;
};

} // namespace ombrelo
