#pragma once

#include "OmbreloCore/Model/StoredAppOptions.h"

#include <QJsonValue>
#include <memory>
#include <optional>

namespace ombrelo {

class DefaultsStore;
class NotificationBus;

// Reads the options from the user defaults and writes each one under its own key at once.
// Writing one of the helper's idle-configuration options announces the change.
class AppOptionStorage {
public:
    // The application's standard defaults; announces on the distributed bus.
    AppOptionStorage();
    // The given defaults; never announces.
    explicit AppOptionStorage(std::shared_ptr<DefaultsStore> userDefaults);
    // The given defaults, announcing on the given bus.
    AppOptionStorage(std::shared_ptr<DefaultsStore> userDefaults, std::shared_ptr<NotificationBus> bus);

    static constexpr char sourceLanguageKey[] = "Ombrelo.options.sourceLanguage";
    static constexpr char targetLanguageKey[] = "Ombrelo.options.targetLanguage";
    static constexpr char transcriptTranslationLanguageKey[] = "Ombrelo.options.transcriptTranslationLanguage";
    static constexpr char fastTranslationResponseKey[] = "Ombrelo.options.isFastTranslationResponseEnabled";
    static constexpr char contextualTranscriptCorrectionKey[] = "Ombrelo.options.isContextualTranscriptCorrectionEnabled";
    static constexpr char conversationHistoryKey[] = "Ombrelo.options.isConversationHistoryEnabled";
    static constexpr char conversationOverlayEnabledKey[] = "Ombrelo.options.isConversationOverlayEnabled";
    static constexpr char conversationOverlayPositionKey[] = "Ombrelo.options.conversationOverlayPosition";
    static constexpr char replySuggestionsKey[] = "Ombrelo.options.isReplySuggestionsEnabled";
    static constexpr char detailedDiagnosticsKey[] = "Ombrelo.options.isDetailedDiagnosticsEnabled";
    static constexpr char detailedDiagnosticsPromptKey[] = "Ombrelo.options.hasAnsweredDetailedDiagnosticsPrompt";
    static constexpr char conversationContextNoteKey[] = "Ombrelo.options.conversationContextNote";
    static constexpr char conversationSessionModeKey[] = "Ombrelo.options.conversationSessionMode";

    const std::shared_ptr<DefaultsStore>& userDefaults() const noexcept { return m_defaults; }
    bool notifiesBackgroundAudioHelper() const noexcept { return m_bus != nullptr; }

    // Never fails: unreadable values fall back to their defaults. Removes the retired history key.
    StoredAppOptions load() const;

    void saveSourceLanguage(const AppLanguage& language);
    void saveTargetLanguage(const AppLanguage& language);
    void saveTranscriptTranslationLanguage(const std::optional<AppLanguage>& language);
    void savePhysicalInputDeviceUID(const std::optional<QString>& uid);
    void savePhysicalOutputDeviceUID(const std::optional<QString>& uid);
    void saveOutgoingMuted(bool muted);
    void saveFastTranslationResponseEnabled(bool enabled);
    void saveContextualTranscriptCorrectionEnabled(bool enabled);
    void saveConversationHistoryEnabled(bool ignored); // retired: only removes a stored value
    void saveConversationOverlayEnabled(bool enabled);
    void saveConversationOverlayPosition(ConversationOverlayPosition position);
    void saveReplySuggestionsEnabled(bool enabled);
    void saveDetailedDiagnosticsEnabled(bool enabled);
    void saveDetailedDiagnosticsPromptAnswered(bool answered);
    void saveConversationContextNote(const QString& note);
    void saveConversationSessionMode(ConversationSessionMode mode);

private:
    void setOrRemove(const char* key, const std::optional<QString>& value);
    void announce();
    // Stores (or, with none, removes) one of the helper's keys and announces it when it changed.
    void storeIdleConfiguration(const char* key, const std::optional<QJsonValue>& value);

    std::shared_ptr<DefaultsStore> m_defaults;
    std::shared_ptr<NotificationBus> m_bus;
};

} // namespace ombrelo
