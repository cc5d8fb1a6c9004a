#pragma once

#include <QString>
#include <array>
#include <optional>

namespace ombrelo {

// The two sides of a conversation: the user (local) and the person on the other side of the call.
enum class ConversationParticipant { local, partner };

inline constexpr std::array<ConversationParticipant, 2> kAllConversationParticipants{ConversationParticipant::local,
                                                                                    ConversationParticipant::partner};

QString toWire(ConversationParticipant participant);
std::optional<ConversationParticipant> conversationParticipantFromWire(const QString& raw);
QString displayName(ConversationParticipant participant); // English

} // namespace ombrelo
