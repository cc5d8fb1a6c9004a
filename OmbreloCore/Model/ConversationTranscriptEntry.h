#pragma once

#include "OmbreloCore/Model/ConversationParticipant.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace ombrelo {

// One recognised utterance of the transcript.
struct ConversationTranscriptEntry {
    QUuid id;
    ConversationParticipant speaker = ConversationParticipant::local;
    QDateTime startedAt;
    QDateTime endedAt;
    QString originalText; // in its spoken language, with the user's corrections

    friend bool operator==(const ConversationTranscriptEntry&, const ConversationTranscriptEntry&) = default;
};

} // namespace ombrelo
