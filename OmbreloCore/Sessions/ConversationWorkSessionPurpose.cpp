/*
 * Translates session purposes to and from their wire strings, with the switch in toWire as the one
 * table: the reverse lookup encodes each listed purpose and compares, so a new purpose needs both
 * a case here and an entry in the array.
 */
#include "OmbreloCore/Sessions/ConversationWorkSessionPurpose.h"

namespace ombrelo {

QString toWire(ConversationWorkSessionPurpose purpose) {
    switch (purpose) {
    case ConversationWorkSessionPurpose::clientMeeting: return QStringLiteral("client_meeting");
    case ConversationWorkSessionPurpose::teamSync: return QStringLiteral("team_sync");
    case ConversationWorkSessionPurpose::sales: return QStringLiteral("sales");
    case ConversationWorkSessionPurpose::support: return QStringLiteral("support");
    case ConversationWorkSessionPurpose::interview: return QStringLiteral("interview");
    case ConversationWorkSessionPurpose::personal: return QStringLiteral("personal");
    case ConversationWorkSessionPurpose::other: return QStringLiteral("other");
    }
    // Reached just by a value outside the enumerators, such as one cast from an integer.
    return {};
}

std::optional<ConversationWorkSessionPurpose> conversationWorkSessionPurposeFromWire(const QString& raw) {
    for (auto purpose : kAllConversationWorkSessionPurposes)
        if (toWire(purpose) == raw) return purpose;
    return std::nullopt;
}

} // namespace ombrelo
