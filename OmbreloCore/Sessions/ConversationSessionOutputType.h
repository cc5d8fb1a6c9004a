#pragma once

#include <QString>
#include <array>
#include <optional>

namespace ombrelo {

// The kind of output asked for or saved for a session; custom is made from the user's own instructions.
enum class ConversationSessionOutputType { conciseSummary, meetingNotes, decisionsAndActions, followUpEmail, crmNotes, technicalHandoff, custom };

inline constexpr std::array<ConversationSessionOutputType, 7> kAllConversationSessionOutputTypes{
    ConversationSessionOutputType::conciseSummary, ConversationSessionOutputType::meetingNotes,
    ConversationSessionOutputType::decisionsAndActions, ConversationSessionOutputType::followUpEmail,
    ConversationSessionOutputType::crmNotes, ConversationSessionOutputType::technicalHandoff,
    ConversationSessionOutputType::custom};

QString toWire(ConversationSessionOutputType type); // also its id
// Exact match: no trimming, no other letter case, no aliases.
std::optional<ConversationSessionOutputType> conversationSessionOutputTypeFromWire(const QString& raw);

} // namespace ombrelo
