#include "OmbreloApp/Localization/InterfaceDisplayName.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"

namespace ombrelo {

namespace {

// The English text is the key of the translation tables.
QString localized(const char* english) { return InterfaceLanguageManager::shared().localized(QString::fromUtf8(english)); }

} // namespace

QString interfaceDisplayName(ConversationWorkSessionPurpose purpose) {
    switch (purpose) {
    case ConversationWorkSessionPurpose::clientMeeting: return localized("Client meeting");
    case ConversationWorkSessionPurpose::teamSync: return localized("Team sync");
    case ConversationWorkSessionPurpose::sales: return localized("Sales");
    case ConversationWorkSessionPurpose::support: return localized("Support");
    case ConversationWorkSessionPurpose::interview: return localized("Interview");
    case ConversationWorkSessionPurpose::personal: return localized("Personal");
    case ConversationWorkSessionPurpose::other: return localized("Other");
    }
    return {};
}

QString interfaceDisplayName(ConversationSessionOutputType type) {
    switch (type) {
    case ConversationSessionOutputType::conciseSummary: return localized("Concise summary");
    case ConversationSessionOutputType::meetingNotes: return localized("Meeting notes");
    case ConversationSessionOutputType::decisionsAndActions: return localized("Decisions & action items");
    case ConversationSessionOutputType::followUpEmail: return localized("Follow-up email");
    case ConversationSessionOutputType::crmNotes: return localized("CRM notes");
    case ConversationSessionOutputType::technicalHandoff: return localized("Technical handoff");
    case ConversationSessionOutputType::custom: return localized("Custom output");
    }
    return {};
}

QString interfaceDisplayName(ReplySuggestionIntent intent) {
    switch (intent) {
    case ReplySuggestionIntent::answerDirectly: return localized("Answer directly");
    case ReplySuggestionIntent::askForClarification: return localized("Ask for clarification");
    case ReplySuggestionIntent::confirmUnderstanding: return localized("Confirm understanding");
    case ReplySuggestionIntent::respondDiplomatically: return localized("Respond diplomatically");
    case ReplySuggestionIntent::buySomeTime: return localized("Buy some time");
    }
    return {};
}

QString interfaceDisplayName(ReplySuggestionTone tone) {
    switch (tone) {
    case ReplySuggestionTone::professional: return localized("Professional");
    case ReplySuggestionTone::natural: return localized("Natural");
    case ReplySuggestionTone::warm: return localized("Warm");
    case ReplySuggestionTone::concise: return localized("Concise");
    case ReplySuggestionTone::confident: return localized("Confident");
    }
    return {};
}

} // namespace ombrelo
