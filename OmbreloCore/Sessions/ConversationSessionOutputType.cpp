#include "OmbreloCore/Sessions/ConversationSessionOutputType.h"

#include "OmbreloCore/Foundation/EnumWire.h"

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
    return {};
}

std::optional<ConversationSessionOutputType> conversationSessionOutputTypeFromWire(const QString& raw) {
    return enumFromWire(kAllConversationSessionOutputTypes, raw);
}

} // namespace ombrelo
