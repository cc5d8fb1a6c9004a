#pragma once

#include <QString>
#include <optional>

namespace ombrelo {

// How far the generation of a saved output got.
enum class ConversationSessionArtifactStatus { pending, completed, failed };

QString toWire(ConversationSessionArtifactStatus status);
std::optional<ConversationSessionArtifactStatus> conversationSessionArtifactStatusFromWire(const QString& raw);

} // namespace ombrelo
