#pragma once

#include <QString>
#include <optional>

namespace ombrelo {

// Where a work session stands: running (or running when last written), ended normally, or ended without a stop.
enum class ConversationWorkSessionStatus { active, completed, interrupted };

QString toWire(ConversationWorkSessionStatus status);
std::optional<ConversationWorkSessionStatus> conversationWorkSessionStatusFromWire(const QString& raw); // exact match only

// How much of the conversation the saved transcript covers.
enum class ConversationTranscriptCoverage { full, partial, none };

QString toWire(ConversationTranscriptCoverage coverage);
std::optional<ConversationTranscriptCoverage> conversationTranscriptCoverageFromWire(const QString& raw); // exact match only

} // namespace ombrelo
