#pragma once

#include "OmbreloApp/ViewModel/CoreFamilyInterfaces.h"
#include "OmbreloApp/ViewModel/ViewModelContext.h"

#include <QString>
#include <optional>
#include <vector>

namespace ombrelo {

// The conversation's languages and their catalogue, the conversation mode with same-language
// conversation, and the conversation options. Main thread.
class ConversationSetup final : public ConversationSetupControls {
public:
    explicit ConversationSetup(ViewModelContext& context) : m_context(context) {}

    // Languages.
    void setSourceLanguage(const AppLanguage& language) override;
    void setTargetLanguage(const AppLanguage& language) override;
    void setMonolingualLanguage(const AppLanguage& language);
    void setTranscriptTranslationLanguage(const std::optional<AppLanguage>& language) override;
    std::vector<AppLanguage> availableTranscriptTranslationLanguages() const;
    bool requiresServerTranslation() const;
    // Loads the catalogue once, off the main thread, and reconciles the languages with it.
    void loadSupportedLanguages();
    // Reconciles a catalogue that arrived while a conversation ran, once none runs.
    void reconcileDeferredLanguageCatalog();

    // Mode and same-language conversation.
    void selectConversationSessionMode(ConversationSessionMode mode) override;
    bool supportsConversationSessionMode(ConversationSessionMode mode) const;
    void commitConversationSessionModeSelection(ConversationSessionMode mode) override;
    void setMonolingualConversationEnabled(bool enabled);

    // Options.
    void setConversationOverlayEnabled(bool enabled);
    void setConversationOverlayPosition(ConversationOverlayPosition position);
    void setReplySuggestionsEnabled(bool enabled);
    void setFastTranslationResponseEnabled(bool enabled) override;
    void setContextualTranscriptCorrectionEnabled(bool enabled) override;
    void normalizeAndSaveConversationContextNote();

    // The profile as the program publishes it before the user changes anything: its languages as
    // the speech catalogue allows them and the same-language rule that follows from them.
    static ConversationProfile profileWithinCatalogue(ConversationProfile profile, const std::vector<AppLanguage>& catalogue);

    static constexpr const char* kEmptyCatalogueNotice =
        "No speech languages were found on this computer. Your language choices are kept.";

private:
    void applyLanguageConfiguration(const AppLanguage& source, const AppLanguage& partner,
                                    const std::optional<AppLanguage>& transcriptTranslation, bool reconfigureAudioIfNeeded,
                                    const QString& reason);
    bool refusesLanguageEdit() const;
    bool conversationIsActive() const;
    void startBackgroundIdleAudioConfiguration(const QString& reason);
    void applyLanguageCatalog(std::vector<AppLanguage> catalogue);
    void reconcileLanguagesWithCatalog();

    ViewModelContext& m_context;
};

} // namespace ombrelo
