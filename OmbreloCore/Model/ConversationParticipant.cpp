/*
 * Maps the two conversation sides to their wire strings and back, and to display labels; reading
 * is exact and case-sensitive, so "Local" or an empty string gives no value.
 */
#include "OmbreloCore/Model/ConversationParticipant.h"

namespace ombrelo {

QString toWire(ConversationParticipant participant) {
    return participant == ConversationParticipant::local ? QStringLiteral("local") : QStringLiteral("partner");
}

std::optional<ConversationParticipant> conversationParticipantFromWire(const QString& raw) {
    if (raw == u"local") return ConversationParticipant::local;
    if (raw == u"partner") return ConversationParticipant::partner;
    return std::nullopt;
}

QString displayName(ConversationParticipant participant) {
    return participant == ConversationParticipant::local ? QStringLiteral("Local speaker") : QStringLiteral("Partner speaker");
}

} // namespace ombrelo
