#pragma once

#include <QString>
#include <array>
#include <optional>

namespace ombrelo {

// What a work session is for.
enum class ConversationWorkSessionPurpose { clientMeeting, teamSync, sales, support, interview, personal, other };

inline constexpr std::array<ConversationWorkSessionPurpose, 7> kAllConversationWorkSessionPurposes{
    ConversationWorkSessionPurpose::clientMeeting, ConversationWorkSessionPurpose::teamSync, ConversationWorkSessionPurpose::sales,
    ConversationWorkSessionPurpose::support,       ConversationWorkSessionPurpose::interview, ConversationWorkSessionPurpose::personal,
    ConversationWorkSessionPurpose::other};

QString toWire(ConversationWorkSessionPurpose purpose); // also its id
// Exact match: no trimming, no other letter case, no aliases.
std::optional<ConversationWorkSessionPurpose> conversationWorkSessionPurposeFromWire(const QString& raw);

} // namespace ombrelo
