#pragma once

#include <QString>
#include <array>
#include <optional>

namespace ombrelo {

// The approach a suggested reply takes.
enum class ReplySuggestionIntent { answerDirectly, askForClarification, confirmUnderstanding, respondDiplomatically, buySomeTime };

inline constexpr std::array<ReplySuggestionIntent, 5> kAllReplySuggestionIntents{
    ReplySuggestionIntent::answerDirectly, ReplySuggestionIntent::askForClarification, ReplySuggestionIntent::confirmUnderstanding,
    ReplySuggestionIntent::respondDiplomatically, ReplySuggestionIntent::buySomeTime};

QString toWire(ReplySuggestionIntent intent); // also its id
std::optional<ReplySuggestionIntent> replySuggestionIntentFromWire(const QString& raw); // exact match only

// The tone of a suggested reply.
enum class ReplySuggestionTone { professional, natural, warm, concise, confident };

inline constexpr std::array<ReplySuggestionTone, 5> kAllReplySuggestionTones{
    ReplySuggestionTone::professional, ReplySuggestionTone::natural, ReplySuggestionTone::warm, ReplySuggestionTone::concise,
    ReplySuggestionTone::confident};

QString toWire(ReplySuggestionTone tone); // also its id
std::optional<ReplySuggestionTone> replySuggestionToneFromWire(const QString& raw); // exact match only

} // namespace ombrelo
