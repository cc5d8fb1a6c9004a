#pragma once

#include "OmbreloCore/Backend/AIServiceAccess.h"
#include "OmbreloCore/Model/AppLanguage.h"
#include "OmbreloCore/Model/ConversationProfile.h"
#include "OmbreloCore/Model/ConversationSessionMode.h"

#include <QString>
#include <optional>
#include <vector>

namespace ombrelo {

class InterfaceLanguageManager;

// The rules of the session controls column, as pure functions of what they read.
namespace SessionControlsPresenter {

// A language's name in the interface language, else its own display name.
QString languageDisplayName(const AppLanguage& language, const InterfaceLanguageManager& interfaceLanguage);

// The information symbol beside the conversation mode picker (the workspace's
// `ConversationSessionModePicker`) and its hover popover.
struct ModeInfoView {
    QString accessibleName; // "About %@ mode"
    QString title;          // the mode's name
    QString description;
    QString note;           // empty for none
    QString noteSymbol;
};
ModeInfoView modeInfo(ConversationSessionMode mode, bool isRunning, bool isSameLanguage, const InterfaceLanguageManager& language);

// The outgoing mute button.
struct MuteView {
    QString title;
    QString symbol;
    bool isMutedAlert = false; // red while muted; the button's own colours otherwise
    bool isEnabled = true;
    QString toolTip;
};
MuteView mute(bool isOutgoingMuted, bool isBusy, const InterfaceLanguageManager& language);

// The languages card.
struct LanguagesInput {
    AppLanguage source = AppLanguage::vietnamese();
    AppLanguage target = AppLanguage::english();
    std::optional<AppLanguage> transcriptTranslation;
    bool requiresServerTranslation = true;
    bool isRunning = false;
    bool isBusy = false;
    bool isLanguageCatalogLoading = false;
    bool isConversationProfileSwitching = false;
};
struct LanguagesView {
    bool isSameLanguage = false;
    bool isDisabled = false;       // the toggle and every picker
    bool isScrollAreaDisabled = false;
    QString statusText;            // same-language mode only
    QString statusSymbol;
};
LanguagesView languages(const LanguagesInput& input, const InterfaceLanguageManager& language);

// The profile switcher and its dropdown.
struct ProfileSwitcherInput {
    std::vector<ConversationProfile> profiles;
    QUuid activeProfileID;
    QString displayedProfileName;
    bool isConversationProfileSwitching = false;
    bool canSwitchConversationProfile = true;
    bool canEditConversationProfiles = true;
    bool isRunning = false;
    bool isBusy = false;
    bool hasSelectedConversationSession = false;
};
struct ProfileSwitcherView {
    QString name;
    bool showsProgress = false;
    bool isSwitcherEnabled = true;
    bool isManageEnabled = true;
    QString help;
};
inline constexpr std::size_t kLargeProfileListThreshold = 10;
inline constexpr int kProfileRowPitch = 34;
inline constexpr int kProfileListHeightCap = 238;
ProfileSwitcherView profileSwitcher(const ProfileSwitcherInput& input, const InterfaceLanguageManager& language);
bool isLargeProfileList(std::size_t profileCount);
std::vector<ConversationProfile> filteredProfiles(const std::vector<ConversationProfile>& profiles, const QString& query);
int profileListHeight(std::size_t profileCount, std::size_t filteredCount);
int profileDropdownWidth(std::size_t profileCount);
int profileDropdownPadding(std::size_t profileCount);
QString profileCounterText(std::size_t filteredCount, std::size_t totalCount, const InterfaceLanguageManager& language);

// The readiness panel.
enum class ReadinessState { ready, attention, inProgress };
struct ReadinessItem {
    QString title;
    QString detail;
    ReadinessState state = ReadinessState::ready;
    friend bool operator==(const ReadinessItem&, const ReadinessItem&) = default;
};
QString readinessSymbol(ReadinessState state);
struct ReadinessInput {
    bool isServerUnderMaintenance = false;
    std::optional<AIServiceAccess> aiAccess;
    bool isLanguageCatalogLoading = false;
    AppLanguage source = AppLanguage::vietnamese();
    AppLanguage target = AppLanguage::english();
    std::optional<AppLanguage> transcriptTranslation;
    bool selectedLanguagesCanStart = true;
    std::optional<AppLanguage> unheardLanguage; // the first chosen language the recognisers cannot hear
    bool isBusy = false;
    bool hasInputDevices = true;
    bool hasOutputDevices = true;
    bool hasVirtualAudioDevices = true; // false once a look for OmbriAI Mic and Speaker found none
    bool isRunning = false;
    ConversationSessionMode mode = ConversationSessionMode::translatedVoice;
};
std::optional<ReadinessItem> serviceAccessReadinessItem(const ReadinessInput& input, const InterfaceLanguageManager& language);
ReadinessItem languageReadinessItem(const ReadinessInput& input, const InterfaceLanguageManager& language);
ReadinessItem audioReadinessItem(const ReadinessInput& input, const InterfaceLanguageManager& language);
bool showsSupportButton(const ReadinessInput& input);

// The suggested-reply controls.
struct ReplySuggestionInput {
    bool isReplySuggestionsEnabled = false;
    bool isConversationModeSwitching = false;
    bool isReplySuggestionLoading = false;
    bool isReplySuggestionPlaybackPending = false;
    bool isServerUnderMaintenance = false;
};
bool isReplySuggestionModePickerDisabled(const ReplySuggestionInput& input);
bool areReplySuggestionPreferencesDisabled(const ReplySuggestionInput& input);
QString replySuggestionModeDescription(bool isReplySuggestionsEnabled, const InterfaceLanguageManager& language);

} // namespace SessionControlsPresenter

} // namespace ombrelo
