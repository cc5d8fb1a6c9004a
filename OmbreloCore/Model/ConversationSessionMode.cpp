/*
 * Maps the two session modes to their stored identifiers and to English interface texts, and reads
 * the identifiers back. The strings in the two wire functions must stay equal, or a written mode
 * no longer reads back.
 */
#include "OmbreloCore/Model/ConversationSessionMode.h"

namespace ombrelo {

QString toWire(ConversationSessionMode mode) {
    // Whatever is not translatedVoice takes the second branch, here and in both text functions
    // below, so a further mode would need its own case in all three.
    return mode == ConversationSessionMode::translatedVoice ? QStringLiteral("translated_voice")
                                                            : QStringLiteral("original_audio_with_transcript");
}

std::optional<ConversationSessionMode> conversationSessionModeFromWire(const QString& raw) {
    if (raw == u"translated_voice") return ConversationSessionMode::translatedVoice;
    if (raw == u"original_audio_with_transcript") return ConversationSessionMode::originalAudioWithTranscript;
    // Unknown text gives no value, which leaves the choice of a default to the caller.
    return std::nullopt;
}

QString displayName(ConversationSessionMode mode) {
    return mode == ConversationSessionMode::translatedVoice ? QStringLiteral("Translated voice") : QStringLiteral("Original audio");
}

QString detail(ConversationSessionMode mode) {
    return mode == ConversationSessionMode::translatedVoice
               ? QStringLiteral("Original audio is replaced by translated speech.")
               : QStringLiteral("Original audio stays live while transcription and any enabled translation are saved to History.");
}

} // namespace ombrelo
