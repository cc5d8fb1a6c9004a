#pragma once

#include "OmbreloCore/Backend/AIServiceAccess.h"
#include "OmbreloCore/Model/AppLanguage.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"

#include <QString>
#include <optional>
#include <vector>

namespace ombrelo {

class AuthenticationManager;
class InterfaceLanguageManager;
class TranslatorViewModel;

// What the primary session action reads of the view model and the account, at one moment.
struct PrimarySessionActionInput {
    bool isRunning = false;
    bool isBusy = false;
    bool isConversationProfileSwitching = false;
    bool isConversationSessionArchiveLoading = false;
    bool isLanguageCatalogLoading = false;
    ConversationSessionMode conversationSessionMode = ConversationSessionMode::translatedVoice;
    bool hasSelectedConversationSession = false;
    std::vector<AppLanguage> supportedLanguages;
    AppLanguage sourceLanguage = AppLanguage::vietnamese();
    AppLanguage targetLanguage = AppLanguage::english();
    std::optional<AppLanguage> transcriptTranslationLanguage;
    bool requiresServerTranslation = true;
    bool canResumeSelectedConversationSession = false;
    bool selectedConversationSessionNeedsReplacementProfile = false;
    bool supportsCurrentConversationSessionMode = true;
    bool hasSignedInUser = true;
    bool isServerUnderMaintenance = false;
    std::optional<AIServiceAccess> aiAccess;

    static PrimarySessionActionInput read(TranslatorViewModel& viewModel, const AuthenticationManager& account);
};

// What both copies of the primary action show.
struct PrimarySessionActionView {
    QString title;
    QString symbol;
    bool isEnabled = true;
    QString hint;
    bool isRunning = false; // tinted red while running, the accent colour otherwise

    friend bool operator==(const PrimarySessionActionView&, const PrimarySessionActionView&) = default;
};

// The rules of the one button that starts, stops or continues a session. Pure functions of a snapshot.
namespace PrimarySessionActionPresenter {

enum class Press { openReplacementProfilePicker, toggle };

bool isReviewingSavedConversationSession(const PrimarySessionActionInput& input);
bool isAIAccessLocked(const PrimarySessionActionInput& input);
bool selectedLanguagesCanStart(const PrimarySessionActionInput& input);
// The first of the chosen languages that the recognisers cannot hear.
std::optional<AppLanguage> unheardLanguage(const PrimarySessionActionInput& input);

QString title(const PrimarySessionActionInput& input, const InterfaceLanguageManager& language);
QString symbol(const PrimarySessionActionInput& input);
bool isDisabled(const PrimarySessionActionInput& input);
std::optional<QString> blockingMessage(const PrimarySessionActionInput& input, const InterfaceLanguageManager& language);
QString hint(const PrimarySessionActionInput& input, const InterfaceLanguageManager& language);
// The description of a conversation mode, as the mode picker and the action's hint show it.
QString modeDescription(ConversationSessionMode mode, const InterfaceLanguageManager& language);

PrimarySessionActionView present(const PrimarySessionActionInput& input, const InterfaceLanguageManager& language);
// What a press does: the replacement-profile picker for a saved session whose profile is gone,
// else the view model's toggle.
Press press(const PrimarySessionActionInput& input);

} // namespace PrimarySessionActionPresenter

} // namespace ombrelo
