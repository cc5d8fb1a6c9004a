#pragma once

#include <QString>
#include <array>
#include <optional>

namespace ombrelo {

// Where a work session stands: running (or running when last written), ended normally, or ended without a stop.
enum class ConversationWorkSessionStatus { active, completed, interrupted };

inline constexpr std::array<ConversationWorkSessionStatus, 3> kAllConversationWorkSessionStatuses{
    ConversationWorkSessionStatus::active, ConversationWorkSessionStatus::completed, ConversationWorkSessionStatus::interrupted};

QString toWire(ConversationWorkSessionStatus status);
std::optional<ConversationWorkSessionStatus> conversationWorkSessionStatusFromWire(const QString& raw); // exact match only

// How much of the conversation the saved transcript covers.
enum class ConversationTranscriptCoverage { full, partial, none };

inline constexpr std::array<ConversationTranscriptCoverage, 3> kAllConversationTranscriptCoverages{
    ConversationTranscriptCoverage::full, ConversationTranscriptCoverage::partial, ConversationTranscriptCoverage::none};

QString toWire(ConversationTranscriptCoverage coverage);
std::optional<ConversationTranscriptCoverage> conversationTranscriptCoverageFromWire(const QString& raw); // exact match only

} // namespace ombrelo
