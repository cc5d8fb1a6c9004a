#pragma once

#include "OmbreloCore/Model/AppLanguage.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"

#include <optional>

namespace ombrelo {

// The session draft's saves, as the other families request them.
class SessionDraftPersistence {
public:
    virtual ~SessionDraftPersistence() = default;
    virtual void scheduleSessionConfigurationDraftPersistence() = 0; // debounced
    virtual void persistSessionConfigurationDraft() = 0;             // at once
};

// The guarded setters of languages, mode and the two translation options.
class ConversationSetupControls {
public:
    virtual ~ConversationSetupControls() = default;
    virtual void setSourceLanguage(const AppLanguage& language) = 0;
    virtual void setTargetLanguage(const AppLanguage& language) = 0;
    virtual void setTranscriptTranslationLanguage(const std::optional<AppLanguage>& language) = 0;
    virtual void selectConversationSessionMode(ConversationSessionMode mode) = 0;
    virtual void setFastTranslationResponseEnabled(bool enabled) = 0;
    virtual void setContextualTranscriptCorrectionEnabled(bool enabled) = 0;
    // Records a chosen mode (the live mode switch calls it once the pipeline runs in it).
    virtual void commitConversationSessionModeSelection(ConversationSessionMode mode) = 0;
};

} // namespace ombrelo
