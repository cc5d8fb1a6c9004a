#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace ombrelo {

enum class ConversationSessionMode { translatedVoice, originalAudioWithTranscript };

inline constexpr std::array<ConversationSessionMode, 2> kAllConversationSessionModes{
    ConversationSessionMode::translatedVoice, ConversationSessionMode::originalAudioWithTranscript};

QString toWire(ConversationSessionMode mode); // also the mode's id
std::optional<ConversationSessionMode> conversationSessionModeFromWire(const QString& raw); // exact match only
QString displayName(ConversationSessionMode mode); // English
QString detail(ConversationSessionMode mode);      // English

constexpr bool usesTranslatedVoicePlayback(ConversationSessionMode mode) { return mode == ConversationSessionMode::translatedVoice; }
constexpr bool usesOriginalAudioPassThrough(ConversationSessionMode mode) {
    return mode == ConversationSessionMode::originalAudioWithTranscript;
}
constexpr bool requiresConversationHistory(ConversationSessionMode mode) {
    return mode == ConversationSessionMode::originalAudioWithTranscript;
}

namespace ConversationSessionModeTransitionPolicy {
// A queued translation is spoken only under the mode and revision it was made for: every
// switch raises the revision, so nothing queued before a switch plays after it.
constexpr bool shouldPlayTranslatedVoice(ConversationSessionMode jobMode, std::uint64_t jobRevision,
                                         ConversationSessionMode activeMode, std::uint64_t activeRevision) {
    return jobMode == ConversationSessionMode::translatedVoice && activeMode == ConversationSessionMode::translatedVoice &&
           jobRevision == activeRevision;
}
} // namespace ConversationSessionModeTransitionPolicy

} // namespace ombrelo
