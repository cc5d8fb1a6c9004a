#include "OmbreloCore/Sessions/ConversationWorkSessionPurpose.h"

#include "OmbreloCore/Foundation/EnumWire.h"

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
    return {};
}

std::optional<ConversationWorkSessionPurpose> conversationWorkSessionPurposeFromWire(const QString& raw) {
    return enumFromWire(kAllConversationWorkSessionPurposes, raw);
}

} // namespace ombrelo
