/*
 * Maps the intents and tones of suggested replies to and from their wire texts. The reverse
 * lookups walk the lists of all values in the header and compare with toWire, so a new enumerator
 * needs both a case here and an entry there.
 */
#include "OmbreloCore/Backend/ReplySuggestionStyle.h"

namespace ombrelo {

QString toWire(ReplySuggestionIntent intent) {
    switch (intent) {
    case ReplySuggestionIntent::answerDirectly: return QStringLiteral("answer_directly");
    case ReplySuggestionIntent::askForClarification: return QStringLiteral("ask_for_clarification");
    case ReplySuggestionIntent::confirmUnderstanding: return QStringLiteral("confirm_understanding");
    case ReplySuggestionIntent::respondDiplomatically: return QStringLiteral("respond_diplomatically");
    case ReplySuggestionIntent::buySomeTime: return QStringLiteral("buy_some_time");
    }
    return {};
}

std::optional<ReplySuggestionIntent> replySuggestionIntentFromWire(const QString& raw) {
    // "buy_some_time" matches the last intent; "buySomeTime" matches none and gives nullopt.
    for (auto intent : kAllReplySuggestionIntents)
        if (toWire(intent) == raw) return intent;
    return std::nullopt;
}

QString toWire(ReplySuggestionTone tone) {
    switch (tone) {
    case ReplySuggestionTone::professional: return QStringLiteral("professional");
    case ReplySuggestionTone::natural: return QStringLiteral("natural");
    case ReplySuggestionTone::warm: return QStringLiteral("warm");
    case ReplySuggestionTone::concise: return QStringLiteral("concise");
    case ReplySuggestionTone::confident: return QStringLiteral("confident");
    }
    // Only a value outside the enumerators gets here and yields a null string.
    return {};
}

std::optional<ReplySuggestionTone> replySuggestionToneFromWire(const QString& raw) {
    // A tone left out of the list would still be written by toWire but not read back.
    for (auto tone : kAllReplySuggestionTones)
        if (toWire(tone) == raw) return tone;
    return std::nullopt;
}

} // namespace ombrelo
