#pragma once

#include <QString>
#include <QUuid>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace ombrelo {

// One committed piece of recognised speech, numbered within its recogniser lifecycle.
struct SequencedSpeechTranscriptEvent {
    QUuid traceID;
    std::int64_t lifecycleToken = 0;
    std::uint64_t sequence = 0;
    std::optional<QString> text;
    bool closesLifecycle = false;
    bool completesUtterance = false;
    bool continuesPrevious = false;

    SequencedSpeechTranscriptEvent() = default;
    SequencedSpeechTranscriptEvent(std::int64_t lifecycleToken, std::uint64_t sequence, std::optional<QString> text,
                                   bool closesLifecycle, bool completesUtterance, QUuid traceID,
                                   bool continuesPrevious)
        : traceID(traceID), lifecycleToken(lifecycleToken), sequence(sequence), text(std::move(text)),
          closesLifecycle(closesLifecycle), completesUtterance(completesUtterance),
          continuesPrevious(continuesPrevious) {}

    friend bool operator==(const SequencedSpeechTranscriptEvent&, const SequencedSpeechTranscriptEvent&) = default;
};

// Releases the events of one lifecycle strictly in sequence order; drops stale and duplicate ones,
// and whatever still waits once the closing event has gone out.
class SequencedSpeechTranscriptBuffer {
public:
    std::vector<SequencedSpeechTranscriptEvent> insert(const SequencedSpeechTranscriptEvent& event);
    bool hasPendingEvents() const noexcept { return !m_pending.empty(); }
    std::uint64_t nextExpectedSequence() const noexcept { return m_nextSequence; }

private:
    std::uint64_t m_nextSequence = 0;
    std::map<std::uint64_t, SequencedSpeechTranscriptEvent> m_pending;
};

} // namespace ombrelo
