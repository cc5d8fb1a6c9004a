/*
 * Declares the marker kinds, a list of them and their wire conversions. The order of the
 * enumerators matters, because toWire uses the value as a table position; a new kind also needs
 * its place in the list.
 */
#pragma once

#include <QString>
#include <array>
#include <optional>

namespace ombrelo {

// What kind of moment the user marked.
enum class ConversationSessionMarkerKind { important, decision, action, question, risk, note };

inline constexpr std::array<ConversationSessionMarkerKind, 6> kAllConversationSessionMarkerKinds{
    ConversationSessionMarkerKind::important, ConversationSessionMarkerKind::decision, ConversationSessionMarkerKind::action,
    ConversationSessionMarkerKind::question,  ConversationSessionMarkerKind::risk,     ConversationSessionMarkerKind::note};

QString toWire(ConversationSessionMarkerKind kind);
std::optional<ConversationSessionMarkerKind> conversationSessionMarkerKindFromWire(const QString& raw);

} // namespace ombrelo
