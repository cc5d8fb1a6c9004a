/*
 * Gives session purposes, output types, reply intents and reply tones their visible names in the
 * interface language. Each overload maps its enum value to an English literal by a switch, and the
 * shared InterfaceLanguageManager looks that literal up as a key. The result is computed anew on
 * each call, so a string that a caller keeps does not follow a later change of language and has to
 * be asked for again.
 */
#include "OmbreloApp/Localization/InterfaceDisplayName.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"

namespace ombrelo {

namespace {

// The English text is the key of the translation tables.
QString localizedDisplayName(const char* english) { return InterfaceLanguageManager::shared().localized(QString::fromUtf8(english)); }

} // namespace

QString interfaceDisplayName(ConversationWorkSessionPurpose purpose) {
    switch (purpose) {
    // The literal has to equal the table key character for character; if its wording changes here
    // alone, the lookup finds no entry and the English text is shown.
    case ConversationWorkSessionPurpose::clientMeeting: return localizedDisplayName("Client meeting");
    case ConversationWorkSessionPurpose::teamSync: return localizedDisplayName("Team sync");
    case ConversationWorkSessionPurpose::sales: return localizedDisplayName("Sales");
    case ConversationWorkSessionPurpose::support: return localizedDisplayName("Support");
    case ConversationWorkSessionPurpose::interview: return localizedDisplayName("Interview");
    case ConversationWorkSessionPurpose::personal: return localizedDisplayName("Personal");
    case ConversationWorkSessionPurpose::other: return localizedDisplayName("Other");
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer; the
    // caller then gets a null QString. As the switch has no default label, a compiler can warn
    // when a new enumerator lacks a case.
    return {};
}

QString interfaceDisplayName(ConversationSessionOutputType type) {
    switch (type) {
    case ConversationSessionOutputType::conciseSummary: return localizedDisplayName("Concise summary");
    case ConversationSessionOutputType::meetingNotes: return localizedDisplayName("Meeting notes");
    case ConversationSessionOutputType::decisionsAndActions: return localizedDisplayName("Decisions & action items");
    case ConversationSessionOutputType::followUpEmail: return localizedDisplayName("Follow-up email");
    case ConversationSessionOutputType::crmNotes: return localizedDisplayName("CRM notes");
    case ConversationSessionOutputType::technicalHandoff: return localizedDisplayName("Technical handoff");
    case ConversationSessionOutputType::custom: return localizedDisplayName("Custom output");
    }
    return {};
}

QString interfaceDisplayName(ReplySuggestionIntent intent) {
    switch (intent) {
    case ReplySuggestionIntent::answerDirectly: return localizedDisplayName("Answer directly");
    case ReplySuggestionIntent::askForClarification: return localizedDisplayName("Ask for clarification");
    case ReplySuggestionIntent::confirmUnderstanding: return localizedDisplayName("Confirm understanding");
    case ReplySuggestionIntent::respondDiplomatically: return localizedDisplayName("Respond diplomatically");
    case ReplySuggestionIntent::buySomeTime: return localizedDisplayName("Buy some time");
    }
    return {};
}

QString interfaceDisplayName(ReplySuggestionTone tone) {
    switch (tone) {
    case ReplySuggestionTone::professional: return localizedDisplayName("Professional");
    case ReplySuggestionTone::natural: return localizedDisplayName("Natural");
    case ReplySuggestionTone::warm: return localizedDisplayName("Warm");
    case ReplySuggestionTone::concise: return localizedDisplayName("Concise");
    case ReplySuggestionTone::confident: return localizedDisplayName("Confident");
    }
    return {};
}

} // namespace ombrelo
