/*
 * Builds one value of user options from loose arguments and bends some of them to rules on the way
 * in. The constructor normalizes the transcript language, bounds the context note and forces
 * history on; the other arguments are stored as given. Fields assigned after construction skip
 * these rules. Two small functions convert the overlay side to and from its text form.
 */
#include "OmbreloCore/Model/StoredAppOptions.h"

#include "OmbreloCore/Model/ConversationContext.h"
#include "OmbreloCore/Model/ConversationLanguagePolicy.h"

namespace ombrelo {

// Mirror of conversationOverlayPositionFromWire: a third position added to the enum would be
// written as "right" until it gets its own branch here.
QString toWire(ConversationOverlayPosition position) {
    return position == ConversationOverlayPosition::left ? QStringLiteral("left") : QStringLiteral("right");
}

// The match is exact and case-sensitive: "Left" gives nullopt, and the choice of a fallback is
// left to the caller.
std::optional<ConversationOverlayPosition> conversationOverlayPositionFromWire(const QString& raw) {
    if (raw == u"left") return ConversationOverlayPosition::left;
    if (raw == u"right") return ConversationOverlayPosition::right;
    return std::nullopt;
}

// The language rule reads the members sourceLanguage and targetLanguage, not the parameters, which
// have been moved from by then. Members are initialized in their order of declaration, so both
// languages must stay declared before transcriptTranslationLanguage.
StoredAppOptions::StoredAppOptions(AppLanguage sourceLanguage_, AppLanguage targetLanguage_,
                                   std::optional<AppLanguage> transcriptTranslationLanguage_,
                                   std::optional<QString> physicalInputDeviceUID_, std::optional<QString> physicalOutputDeviceUID_,
                                   bool isOutgoingMuted_, bool isFastTranslationResponseEnabled_,
                                   bool isContextualTranscriptCorrectionEnabled_, bool /*isConversationHistoryEnabled: retired*/,
                                   bool isConversationOverlayEnabled_, ConversationOverlayPosition conversationOverlayPosition_,
                                   bool isReplySuggestionsEnabled_, bool isDetailedDiagnosticsEnabled_,
                                   bool hasAnsweredDetailedDiagnosticsPrompt_, QString conversationContextNote_,
                                   ConversationSessionMode conversationSessionMode_)
    : sourceLanguage(std::move(sourceLanguage_)),
      targetLanguage(std::move(targetLanguage_)),
      transcriptTranslationLanguage(
          ConversationLanguagePolicy::normalizedTranscriptTranslationLanguage(transcriptTranslationLanguage_, sourceLanguage, targetLanguage)),
      physicalInputDeviceUID(std::move(physicalInputDeviceUID_)),
      physicalOutputDeviceUID(std::move(physicalOutputDeviceUID_)),
      isOutgoingMuted(isOutgoingMuted_),
      isFastTranslationResponseEnabled(isFastTranslationResponseEnabled_),
      isContextualTranscriptCorrectionEnabled(isContextualTranscriptCorrectionEnabled_),
      isConversationHistoryEnabled(true),
      isConversationOverlayEnabled(isConversationOverlayEnabled_),
      conversationOverlayPosition(conversationOverlayPosition_),
      isReplySuggestionsEnabled(isReplySuggestionsEnabled_),
      isDetailedDiagnosticsEnabled(isDetailedDiagnosticsEnabled_),
      hasAnsweredDetailedDiagnosticsPrompt(hasAnsweredDetailedDiagnosticsPrompt_),
      conversationContextNote(ConversationContext::boundedUserContext(conversationContextNote_, ConversationContext::userContextWordLimit)),
      conversationSessionMode(conversationSessionMode_) {}

} // namespace ombrelo
