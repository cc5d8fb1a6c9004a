#include "OmbreloApp/Ui/Controls/PrimarySessionActionPresenter.h"

#include "OmbreloApp/Account/AIServiceAccessText.h"
#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Controls/SessionControlsPresenter.h"
#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <algorithm>

namespace ombrelo {

PrimarySessionActionInput PrimarySessionActionInput::read(TranslatorViewModel& viewModel, const AuthenticationManager& account) {
    const ViewModelState& state = viewModel.state();
    PrimarySessionActionInput input;
    input.isRunning = state.live.isRunning();
    input.isBusy = state.routing.isBusy();
    input.isConversationProfileSwitching = state.profiles.isConversationProfileSwitching();
    input.isConversationSessionArchiveLoading = state.library.isConversationSessionArchiveLoading();
    input.isLanguageCatalogLoading = state.setup.isLanguageCatalogLoading();
    input.conversationSessionMode = state.setup.conversationSessionMode();
    input.hasSelectedConversationSession = state.library.selectedConversationSession().has_value();
    // Where no speech language was found, nothing can start, whatever the pickers keep.
    if (!state.setup.hasNoSpeechLanguages) input.supportedLanguages = state.setup.supportedLanguages();
    input.sourceLanguage = state.setup.sourceLanguage();
    input.targetLanguage = state.setup.targetLanguage();
    input.transcriptTranslationLanguage = state.setup.transcriptTranslationLanguage();
    input.requiresServerTranslation = viewModel.setup().requiresServerTranslation();
    if (const SessionLibrary* library = viewModel.sessionLibrary()) {
        input.canResumeSelectedConversationSession = library->canResumeSelectedConversationSession();
        input.selectedConversationSessionNeedsReplacementProfile = library->selectedConversationSessionNeedsReplacementProfile();
    }
    input.supportsCurrentConversationSessionMode = viewModel.setup().supportsConversationSessionMode(input.conversationSessionMode);
    input.hasSignedInUser = account.user().has_value();
    input.isServerUnderMaintenance = account.isServerUnderMaintenance();
    input.aiAccess = account.aiAccess();
    return input;
}

namespace PrimarySessionActionPresenter {

namespace {

bool primaryActionLockIs(const PrimarySessionActionInput& input, AIServiceAccess::Status status) {
    return input.aiAccess && input.aiAccess->status == status;
}

bool primaryActionSupports(const PrimarySessionActionInput& input, const AppLanguage& language) {
    return std::find(input.supportedLanguages.begin(), input.supportedLanguages.end(), language) != input.supportedLanguages.end();
}

} // namespace

bool isReviewingSavedConversationSession(const PrimarySessionActionInput& input) {
    return !input.isRunning && input.hasSelectedConversationSession;
}

bool isAIAccessLocked(const PrimarySessionActionInput& input) { return input.aiAccess && input.aiAccess->isRestricted(); }

std::optional<AppLanguage> unheardLanguage(const PrimarySessionActionInput& input) {
    if (!primaryActionSupports(input, input.sourceLanguage)) return input.sourceLanguage;
    if (!primaryActionSupports(input, input.targetLanguage)) return input.targetLanguage;
    if (input.transcriptTranslationLanguage && !primaryActionSupports(input, *input.transcriptTranslationLanguage))
        return input.transcriptTranslationLanguage;
    return std::nullopt;
}

bool selectedLanguagesCanStart(const PrimarySessionActionInput& input) {
    if (unheardLanguage(input)) return false;
    if (input.transcriptTranslationLanguage && *input.transcriptTranslationLanguage == input.sourceLanguage) return false;
    return input.supportsCurrentConversationSessionMode;
}

QString title(const PrimarySessionActionInput& input, const InterfaceLanguageManager& language) {
    const bool reviewing = isReviewingSavedConversationSession(input);
    const char* text = [&] {
        if (input.isRunning) return "Stop";
        if (input.isConversationProfileSwitching) return "Switching\u2026";
        if (input.isServerUnderMaintenance) return "Maintenance";
        if (primaryActionLockIs(input, AIServiceAccess::Status::permanentlyLocked)) return "Access suspended";
        if (primaryActionLockIs(input, AIServiceAccess::Status::temporarilyLocked)) return "Paused";
        if (input.isBusy) return "Preparing\u2026";
        if (reviewing && input.selectedConversationSessionNeedsReplacementProfile) return "Choose Profile";
        if (reviewing) return "Continue";
        if (input.conversationSessionMode == ConversationSessionMode::translatedVoice) return "Start translation";
        return "Start transcript";
    }();
    return language.localized(QString::fromUtf8(text));
}

QString symbol(const PrimarySessionActionInput& input) {
    if (input.isRunning) return QStringLiteral("media-playback-stop");
    if (input.isServerUnderMaintenance) return QStringLiteral("preferences-system");
    if (isAIAccessLocked(input)) return QStringLiteral("changes-prevent");
    if (input.isBusy) return QStringLiteral("hourglass");
    if (!isReviewingSavedConversationSession(input)) return QStringLiteral("media-playback-start");
    if (input.selectedConversationSessionNeedsReplacementProfile) return QStringLiteral("avatar-warning");
    return QStringLiteral("play-circle-filled");
}

bool isDisabled(const PrimarySessionActionInput& input) {
    if (isReviewingSavedConversationSession(input)) {
        if (!input.canResumeSelectedConversationSession) return true;
        if (input.isConversationProfileSwitching) return true;
        if (input.isLanguageCatalogLoading) return true;
        if (!input.hasSignedInUser) return true;
        if (input.isServerUnderMaintenance) return true;
        if (isAIAccessLocked(input)) return true;
        return !selectedLanguagesCanStart(input);
    }
    if (input.isBusy) return true;
    if (input.isConversationProfileSwitching) return true;
    // A running session can always be stopped: the view model's toggle refuses only while busy or
    // switching profiles, so a library or catalogue load and a lost sign-in never hold Stop back.
    if (input.isRunning) return false;
    if (input.isConversationSessionArchiveLoading) return true;
    if (input.isLanguageCatalogLoading) return true;
    if (!input.hasSignedInUser) return true;
    if (input.isServerUnderMaintenance) return true;
    if (isAIAccessLocked(input)) return true;
    return !selectedLanguagesCanStart(input);
}

std::optional<QString> blockingMessage(const PrimarySessionActionInput& input, const InterfaceLanguageManager& language) {
    if (input.isRunning) return std::nullopt;
    if (input.isServerUnderMaintenance)
        return language.localized(
            QStringLiteral("Conversation sessions will be available again after system maintenance is complete."));
    if (isAIAccessLocked(input)) return AIServiceAccessText::userFacingMessage(*input.aiAccess);
    if (input.isBusy && input.requiresServerTranslation)
        return language.localized(QStringLiteral("Preparing audio and translation services."));
    if (input.isBusy) return language.localized(QStringLiteral("Preparing audio and transcription services."));
    if (input.isLanguageCatalogLoading) return language.localized(QStringLiteral("Loading supported languages."));
    if (const std::optional<AppLanguage> unheard = unheardLanguage(input))
        return language.localizedFormat(
            QStringLiteral("%@ cannot be heard on this computer. Install its speech recognition model, or choose another language."),
            {SessionControlsPresenter::languageDisplayName(*unheard, language)});
    if (!selectedLanguagesCanStart(input))
        return language.localized(QStringLiteral("The selected language configuration is not currently available."));
    return std::nullopt;
}

QString modeDescription(ConversationSessionMode mode, const InterfaceLanguageManager& language) {
    return language.localized(mode == ConversationSessionMode::translatedVoice
                                  ? QStringLiteral("Original audio is replaced by translated speech.")
                                  : QStringLiteral("Original audio stays live while transcription and any enabled translation are "
                                                   "saved to History."));
}

QString hint(const PrimarySessionActionInput& input, const InterfaceLanguageManager& language) {
    const bool reviewing = isReviewingSavedConversationSession(input);
    if (input.isRunning && input.conversationSessionMode == ConversationSessionMode::translatedVoice)
        return QStringLiteral("Translated voice is active.");
    if (input.isRunning && input.requiresServerTranslation)
        return QStringLiteral("Original audio is live while bilingual History is recorded.");
    if (input.isRunning) return QStringLiteral("Original audio is live while transcription is saved locally.");
    if (reviewing && input.selectedConversationSessionNeedsReplacementProfile)
        return QStringLiteral("The original Profile was deleted. Choose an available Profile to continue; saved Session data stays "
                              "unchanged.");
    if (reviewing && (input.isServerUnderMaintenance || isAIAccessLocked(input) || input.isBusy || input.isLanguageCatalogLoading ||
                      !selectedLanguagesCanStart(input)))
        return blockingMessage(input, language).value_or(QString());
    if (reviewing) return language.localized(QStringLiteral("Continue from this session"));
    if (std::optional<QString> blocking = blockingMessage(input, language)) return *blocking;
    return modeDescription(input.conversationSessionMode, language);
}

PrimarySessionActionView present(const PrimarySessionActionInput& input, const InterfaceLanguageManager& language) {
    return PrimarySessionActionView{title(input, language), symbol(input), !isDisabled(input), hint(input, language), input.isRunning};
}

Press press(const PrimarySessionActionInput& input) {
    return isReviewingSavedConversationSession(input) && input.selectedConversationSessionNeedsReplacementProfile
               ? Press::openReplacementProfilePicker
               : Press::toggle;
}

} // namespace PrimarySessionActionPresenter

} // namespace ombrelo
