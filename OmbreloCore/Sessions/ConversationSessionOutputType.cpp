/*
 * Converts output types to and from their wire names. The switch in toWire holds the names, and
 * reading tries each type of kAllConversationSessionOutputTypes through it, so a type missing from
 * that array could be written but not read back.
 */
#include "OmbreloCore/Sessions/ConversationSessionOutputType.h"

namespace ombrelo {

QString toWire(ConversationSessionOutputType type) {
    switch (type) {
    case ConversationSessionOutputType::conciseSummary: return QStringLiteral("concise_summary");
    case ConversationSessionOutputType::meetingNotes: return QStringLiteral("meeting_notes");
    case ConversationSessionOutputType::decisionsAndActions: return QStringLiteral("decisions_and_actions");
    case ConversationSessionOutputType::followUpEmail: return QStringLiteral("follow_up_email");
    case ConversationSessionOutputType::crmNotes: return QStringLiteral("crm_notes");
    case ConversationSessionOutputType::technicalHandoff: return QStringLiteral("technical_handoff");
    case ConversationSessionOutputType::custom: return QStringLiteral("custom");
    }
    // Reached only by a value outside the enumeration, which gives a null string.
    return {};
}

std::optional<ConversationSessionOutputType> conversationSessionOutputTypeFromWire(const QString& raw) {
    for (auto type : kAllConversationSessionOutputTypes)
        if (toWire(type) == raw) return type;
    return std::nullopt;
}

} // namespace ombrelo
