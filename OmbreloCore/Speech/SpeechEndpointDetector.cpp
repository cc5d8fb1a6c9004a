/*
 * Turns a series of loudness readings into speech events by tracking the first and the last loud
 * buffer. The end is noticed only when a quiet buffer arrives late enough, so process() must be
 * called during silence too.
 */
#include "OmbreloCore/Speech/SpeechEndpointDetector.h"

namespace ombrelo {

std::optional<SpeechEndpointEvent> SpeechEndpointDetector::process(float rms, double at) noexcept {
    if (rms >= m_configuration.speechThreshold) { // NaN compares false and counts as quiet
        m_lastSpeechTime = at;
        if (!m_isSpeaking) {
            m_isSpeaking = true;
            m_speechStartTime = at;
            return SpeechEndpointEvent::speechStarted;
        }
        return std::nullopt;
    }
    if (m_isSpeaking && m_speechStartTime && m_lastSpeechTime &&
        at - *m_lastSpeechTime >= m_configuration.silenceDuration) {
        // Read before reset() clears both times. The trailing silence does not count: with the
        // defaults, loud at 1.0 and 1.1 s and quiet at 1.5 s gives 0.1 s, below 0.2, so the speech
        // is discarded.
        const double duration = *m_lastSpeechTime - *m_speechStartTime;
        reset();
        return duration >= m_configuration.minimumSpeechDuration ? SpeechEndpointEvent::speechEnded
                                                                 : SpeechEndpointEvent::speechDiscarded;
    }
    return std::nullopt;
}

void SpeechEndpointDetector::reset() noexcept {
    m_isSpeaking = false;
    m_speechStartTime.reset();
    m_lastSpeechTime.reset();
}

} // namespace ombrelo
