#pragma once

#include <QUuid>

namespace ombrelo {

// A request to bring one transcript entry into view. Every request has a new id, so two requests
// for the same entry differ.
struct ConversationTranscriptSearchJump {
    QUuid id;
    QUuid entryID;

    static ConversationTranscriptSearchJump to(const QUuid& entryID) { return {QUuid::createUuid(), entryID}; }
    friend bool operator==(const ConversationTranscriptSearchJump&, const ConversationTranscriptSearchJump&) = default;
};

} // namespace ombrelo
