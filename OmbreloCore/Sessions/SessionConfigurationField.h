#pragma once

#include <QString>
#include <array>
#include <optional>

namespace ombrelo {

// The twelve settings a session draft may override; the raw value is also the JSON key under "overrides".
enum class SessionConfigurationField {
    sourceLocale,
    targetLocale,
    transcriptTranslationLocale,
    sessionMode,
    fastTranslationResponseEnabled,
    contextualTranscriptCorrectionEnabled,
    purpose,
    outputType,
    replySuggestionIntent,
    replySuggestionTone,
    sessionContextAppendix,
    generationTiming,
};

inline constexpr std::array<SessionConfigurationField, 12> kAllSessionConfigurationFields{
    SessionConfigurationField::sourceLocale,
    SessionConfigurationField::targetLocale,
    SessionConfigurationField::transcriptTranslationLocale,
    SessionConfigurationField::sessionMode,
    SessionConfigurationField::fastTranslationResponseEnabled,
    SessionConfigurationField::contextualTranscriptCorrectionEnabled,
    SessionConfigurationField::purpose,
    SessionConfigurationField::outputType,
    SessionConfigurationField::replySuggestionIntent,
    SessionConfigurationField::replySuggestionTone,
    SessionConfigurationField::sessionContextAppendix,
    SessionConfigurationField::generationTiming,
};

QString toWire(SessionConfigurationField field); // also its id
std::optional<SessionConfigurationField> sessionConfigurationFieldFromWire(const QString& raw); // exact match only

} // namespace ombrelo
