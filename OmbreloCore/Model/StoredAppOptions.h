#pragma once

#include "OmbreloCore/Model/AppLanguage.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"

#include <QString>
#include <array>
#include <optional>

namespace ombrelo {

// The side of the screen for the floating captions panel.
enum class ConversationOverlayPosition { left, right };

inline constexpr std::array<ConversationOverlayPosition, 2> kAllConversationOverlayPositions{ConversationOverlayPosition::left,
                                                                                             ConversationOverlayPosition::right};

QString toWire(ConversationOverlayPosition position);
std::optional<ConversationOverlayPosition> conversationOverlayPositionFromWire(const QString& raw);

// The user's standing choices as one value. A default-constructed value holds the defaults.
struct StoredAppOptions {
    AppLanguage sourceLanguage = AppLanguage::vietnamese();
    AppLanguage targetLanguage = AppLanguage::english();
    std::optional<AppLanguage> transcriptTranslationLanguage;
    std::optional<QString> physicalInputDeviceUID;
    std::optional<QString> physicalOutputDeviceUID;
    bool isOutgoingMuted = false;
    bool isFastTranslationResponseEnabled = false;
    bool isContextualTranscriptCorrectionEnabled = true;
    bool isConversationHistoryEnabled = true; // retired: always true
    bool isConversationOverlayEnabled = false;
    ConversationOverlayPosition conversationOverlayPosition = ConversationOverlayPosition::right;
    bool isReplySuggestionsEnabled = false;
    bool isDetailedDiagnosticsEnabled = false;
    bool hasAnsweredDetailedDiagnosticsPrompt = false;
    QString conversationContextNote;
    ConversationSessionMode conversationSessionMode = ConversationSessionMode::translatedVoice;

    StoredAppOptions() = default;
    // Applies the invariants: the transcript language only for same-language setups and unlike
    // them, history always on, the note trimmed and cut to the word limit.
    StoredAppOptions(AppLanguage sourceLanguage, AppLanguage targetLanguage, std::optional<AppLanguage> transcriptTranslationLanguage,
                     std::optional<QString> physicalInputDeviceUID, std::optional<QString> physicalOutputDeviceUID, bool isOutgoingMuted,
                     bool isFastTranslationResponseEnabled, bool isContextualTranscriptCorrectionEnabled,
                     bool isConversationHistoryEnabled, bool isConversationOverlayEnabled,
                     ConversationOverlayPosition conversationOverlayPosition, bool isReplySuggestionsEnabled,
                     bool isDetailedDiagnosticsEnabled, bool hasAnsweredDetailedDiagnosticsPrompt, QString conversationContextNote,
                     ConversationSessionMode conversationSessionMode);

    friend bool operator==(const StoredAppOptions&, const StoredAppOptions&) = default;
};

} // namespace ombrelo
