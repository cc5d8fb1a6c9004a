/*
 * Holds early events in a map until the gap before them is filled, then releases the whole run at
 * once.
 */
#include "OmbreloCore/Speech/SequencedSpeechTranscriptEvent.h"

namespace ombrelo {

std::vector<SequencedSpeechTranscriptEvent> SequencedSpeechTranscriptBuffer::insert(
    const SequencedSpeechTranscriptEvent& event) {
    if (event.sequence < m_nextSequence) return {};
    if (m_pending.contains(event.sequence)) return {}; // the first arrival stays
    m_pending.emplace(event.sequence, event);

    std::vector<SequencedSpeechTranscriptEvent> released;
    // If 1 and 2 are waiting, the arrival of 0 releases all three.
    for (auto it = m_pending.find(m_nextSequence); it != m_pending.end(); it = m_pending.find(m_nextSequence)) {
        released.push_back(std::move(it->second));
        m_pending.erase(it);
        ++m_nextSequence;
        if (released.back().closesLifecycle) {
            // The expected number is not reset, so a lifecycle numbered from 0 again needs a new
            // buffer.
            m_pending.clear();
            break;
        }
    }
    return released;
}

} // namespace ombrelo
