#include "../../ViewModel/ViewModelHarness.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Controls/SessionControlsPresenter.h"

#include <gtest/gtest.h>

using namespace ombrelo;
namespace Controls = ombrelo::SessionControlsPresenter;

namespace {

const InterfaceLanguageManager& controlsEnglish() { return InterfaceLanguageManager::shared(); }

// The picker's own hint and enabled states are the workspace's `presentModePicker` (tested there).
TEST(SessionControlsPresenterTest, TheModeInformationNamesTheModeAndAddsTheSameLanguageOrLiveSwitchNote) {
    struct Case {
        const char* name;
        ConversationSessionMode mode;
        bool isRunning;
        bool isSameLanguage;
        const char* title;
        const char* noteStart; // "" for none
        const char* noteSymbol;
    };
    const Case cases[] = {
        {"idle", ConversationSessionMode::translatedVoice, false, false, "Translated voice", "", ""},
        {"same language", ConversationSessionMode::originalAudioWithTranscript, false, true, "Original audio", "Same-language sessions",
         "microphone-sensitivity-medium"},
        {"same language while running", ConversationSessionMode::originalAudioWithTranscript, true, true, "Original audio",
         "Same-language sessions", "microphone-sensitivity-medium"},
        {"running", ConversationSessionMode::translatedVoice, true, false, "Translated voice", "You can switch modes",
         "emblem-synchronizing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Controls::ModeInfoView view = Controls::modeInfo(c.mode, c.isRunning, c.isSameLanguage, controlsEnglish());
        EXPECT_EQ(view.title, QString::fromUtf8(c.title));
        EXPECT_EQ(view.accessibleName, QStringLiteral("About %1 mode").arg(QString::fromUtf8(c.title)));
        EXPECT_FALSE(view.description.isEmpty());
        if (*c.noteStart == 0) EXPECT_TRUE(view.note.isEmpty()) << view.note.toStdString();
        else EXPECT_TRUE(view.note.startsWith(QString::fromUtf8(c.noteStart))) << view.note.toStdString();
        EXPECT_EQ(view.noteSymbol, QString::fromUtf8(c.noteSymbol));
    }
}

TEST(SessionControlsPresenterTest, TheMuteButtonAndTheLanguagesCardFollowTheirFlags) {
    EXPECT_EQ(Controls::mute(true, false, controlsEnglish()).title, QStringLiteral("Unmute"));
    EXPECT_EQ(Controls::mute(true, false, controlsEnglish()).symbol, QStringLiteral("microphone-disabled"));
    EXPECT_TRUE(Controls::mute(true, false, controlsEnglish()).isMutedAlert);
    // Before any session, unmuted: the plain microphone in the button's own colours, nothing that reads as muted.
    EXPECT_EQ(Controls::mute(false, false, controlsEnglish()).title, QStringLiteral("Mute"));
    EXPECT_EQ(Controls::mute(false, false, controlsEnglish()).symbol, QStringLiteral("microphone-filled"));
    EXPECT_FALSE(Controls::mute(false, false, controlsEnglish()).isMutedAlert);
    EXPECT_FALSE(Controls::mute(false, true, controlsEnglish()).isEnabled);

    Controls::LanguagesInput input;
    EXPECT_FALSE(Controls::languages(input, controlsEnglish()).isSameLanguage);
    EXPECT_TRUE(Controls::languages(input, controlsEnglish()).statusText.isEmpty());
    input.target = input.source;
    input.requiresServerTranslation = false;
    Controls::LanguagesView view = Controls::languages(input, controlsEnglish());
    EXPECT_TRUE(view.isSameLanguage);
    EXPECT_EQ(view.statusText, QStringLiteral("Transcription only \u00b7 No translated words used"));
    EXPECT_EQ(view.statusSymbol, QStringLiteral("quotation"));
    input.transcriptTranslation = AppLanguage::english();
    input.requiresServerTranslation = true;
    view = Controls::languages(input, controlsEnglish());
    EXPECT_EQ(view.statusText, QStringLiteral("History translated to ") + Controls::languageDisplayName(AppLanguage::english(), controlsEnglish()));
    EXPECT_EQ(view.statusSymbol, QStringLiteral("translate"));
    for (bool Controls::LanguagesInput::*flag : {&Controls::LanguagesInput::isRunning, &Controls::LanguagesInput::isBusy, &Controls::LanguagesInput::isLanguageCatalogLoading,
                                          &Controls::LanguagesInput::isConversationProfileSwitching}) {
        Controls::LanguagesInput blocked = input;
        blocked.*flag = true;
        EXPECT_TRUE(Controls::languages(blocked, controlsEnglish()).isDisabled);
    }
    input.isConversationProfileSwitching = true;
    EXPECT_TRUE(Controls::languages(input, controlsEnglish()).isScrollAreaDisabled);
}

std::vector<ConversationProfile> namedProfiles(const QStringList& names) {
    std::vector<ConversationProfile> profiles;
    for (const QString& name : names) {
        profiles.push_back(test::ViewModelHarness::profile(name, AppLanguage::english(), AppLanguage::vietnamese()));
    }
    return profiles;
}

TEST(SessionControlsPresenterTest, TheProfileDropdownFiltersOnlyLargeListsAndSizesItsList) {
    QStringList names;
    for (int i = 1; i <= 10; ++i) names << QStringLiteral("Profile %1").arg(i);
    std::vector<ConversationProfile> ten = namedProfiles(names);
    EXPECT_EQ(Controls::filteredProfiles(ten, QStringLiteral("zzz")).size(), 10u) << "ten profiles are never filtered";
    EXPECT_EQ(Controls::profileListHeight(10, 10), 238);
    EXPECT_EQ(Controls::profileListHeight(3, 3), 102);
    EXPECT_EQ(Controls::profileListHeight(1, 1), 34);
    EXPECT_EQ(Controls::profileListHeight(6, 6), 204);
    EXPECT_EQ(Controls::profileDropdownWidth(10), 260);
    EXPECT_EQ(Controls::profileDropdownPadding(10), 8);

    std::vector<ConversationProfile> eleven = namedProfiles(names << QStringLiteral("Équipe Café"));
    EXPECT_EQ(Controls::profileDropdownWidth(11), 340);
    EXPECT_EQ(Controls::profileDropdownPadding(11), 12);
    EXPECT_EQ(Controls::profileListHeight(11, 0), 238);
    const std::vector<ConversationProfile> matched = Controls::filteredProfiles(eleven, QStringLiteral("  equipe cafe "));
    ASSERT_EQ(matched.size(), 1u);
    EXPECT_EQ(matched.front().name, QStringLiteral("Équipe Café"));
    EXPECT_EQ(Controls::filteredProfiles(eleven, QStringLiteral("PROFILE 1")).size(), 2u) << "1 and 10, in library order";
    EXPECT_TRUE(Controls::filteredProfiles(eleven, QStringLiteral("nothing")).empty());
    EXPECT_EQ(Controls::profileCounterText(2, 11, controlsEnglish()), QStringLiteral("2 of 11"));
}

TEST(SessionControlsPresenterTest, TheSwitcherHelpSaysWhyItIsDisabled) {
    Controls::ProfileSwitcherInput input;
    EXPECT_EQ(Controls::profileSwitcher(input, controlsEnglish()).help, QStringLiteral("Switch conversation profile"));
    input.isBusy = true;
    EXPECT_EQ(Controls::profileSwitcher(input, controlsEnglish()).help, QStringLiteral("Stop the current session before switching profiles"));
    input.hasSelectedConversationSession = true;
    EXPECT_EQ(Controls::profileSwitcher(input, controlsEnglish()).help, QStringLiteral("Choose New session before switching profiles."));
    input.isRunning = true;
    EXPECT_EQ(Controls::profileSwitcher(input, controlsEnglish()).help, QStringLiteral("Stop the current session before switching profiles"));
    input.isConversationProfileSwitching = true;
    EXPECT_TRUE(Controls::profileSwitcher(input, controlsEnglish()).showsProgress);
}

TEST(SessionControlsPresenterTest, ReadinessRowsFollowMaintenanceLocksLanguagesAndAudio) {
    Controls::ReadinessInput input;
    EXPECT_FALSE(Controls::serviceAccessReadinessItem(input, controlsEnglish()).has_value());
    AIServiceAccess available;
    input.aiAccess = available;
    EXPECT_FALSE(Controls::serviceAccessReadinessItem(input, controlsEnglish()).has_value());

    AIServiceAccess permanent;
    permanent.status = AIServiceAccess::Status::permanentlyLocked;
    input.aiAccess = permanent;
    input.isServerUnderMaintenance = true;
    EXPECT_EQ(Controls::serviceAccessReadinessItem(input, controlsEnglish()),
              (Controls::ReadinessItem{QStringLiteral("Service"), QStringLiteral("Maintenance in progress"), Controls::ReadinessState::attention}));
    EXPECT_TRUE(Controls::showsSupportButton(input)) << "the button follows the lock alone";
    input.isServerUnderMaintenance = false;
    EXPECT_EQ(Controls::serviceAccessReadinessItem(input, controlsEnglish())->detail, QStringLiteral("Account access suspended"));
    AIServiceAccess temporary;
    temporary.status = AIServiceAccess::Status::temporarilyLocked;
    input.aiAccess = temporary;
    EXPECT_EQ(Controls::serviceAccessReadinessItem(input, controlsEnglish())->detail, QStringLiteral("Temporarily paused"));
    EXPECT_FALSE(Controls::showsSupportButton(input));
    temporary.lockedUntil = QStringLiteral("2030-01-02T03:04:05Z");
    input.aiAccess = temporary;
    EXPECT_TRUE(Controls::serviceAccessReadinessItem(input, controlsEnglish())->detail.startsWith(QStringLiteral("Paused until ")));

    const QString vietnamese = Controls::languageDisplayName(AppLanguage::vietnamese(), controlsEnglish());
    const QString englishName = Controls::languageDisplayName(AppLanguage::english(), controlsEnglish());
    struct LanguageCase {
        const char* name;
        std::function<void(Controls::ReadinessInput&)> arrange;
        QString detail;
        Controls::ReadinessState state;
    };
    const std::vector<LanguageCase> languageCases = {
        {"a pair", [](auto&) {}, vietnamese + " to " + englishName, Controls::ReadinessState::ready},
        {"the catalogue loads, whatever else", [](auto& i) { i.isLanguageCatalogLoading = true; i.selectedLanguagesCanStart = false; },
         "Loading catalog", Controls::ReadinessState::inProgress},
        {"a pair that cannot start", [](auto& i) { i.selectedLanguagesCanStart = false; }, "Selected pair is unavailable",
         Controls::ReadinessState::attention},
        {"a language that cannot be heard is named",
         [](auto& i) {
             i.selectedLanguagesCanStart = false;
             i.unheardLanguage = i.source;
         },
         vietnamese + " cannot be heard on this computer", Controls::ReadinessState::attention},
        {"one language", [](auto& i) { i.target = i.source; }, vietnamese + QStringLiteral(" \u00b7 Transcription only"),
         Controls::ReadinessState::ready},
        {"one language translated", [](auto& i) { i.target = i.source; i.transcriptTranslation = AppLanguage::english(); },
         vietnamese + " transcript to " + englishName, Controls::ReadinessState::ready},
        {"one language that cannot start", [](auto& i) { i.target = i.source; i.selectedLanguagesCanStart = false; },
         "Selected configuration is unavailable", Controls::ReadinessState::attention},
    };
    for (const LanguageCase& c : languageCases) {
        Controls::ReadinessInput in;
        c.arrange(in);
        const Controls::ReadinessItem item = Controls::languageReadinessItem(in, controlsEnglish());
        EXPECT_EQ(item.title, QStringLiteral("Languages")) << c.name;
        EXPECT_EQ(item.detail, c.detail) << c.name;
        EXPECT_EQ(item.state, c.state) << c.name;
    }

    const std::vector<LanguageCase> audioCases = {
        {"ready", [](auto&) {}, "Ready for selected mode", Controls::ReadinessState::ready},
        {"ready in original audio", [](auto& i) { i.mode = ConversationSessionMode::originalAudioWithTranscript; }, "Ready for selected mode",
         Controls::ReadinessState::ready},
        {"busy wins", [](auto& i) { i.isBusy = true; i.hasInputDevices = false; i.isRunning = true; }, "Preparing route",
         Controls::ReadinessState::inProgress},
        {"no speaker while running", [](auto& i) { i.hasOutputDevices = false; i.isRunning = true; }, "Check microphone and speaker",
         Controls::ReadinessState::attention},
        {"own devices missing", [](auto& i) { i.hasVirtualAudioDevices = false; }, "OmbriAI Mic and Speaker not found",
         Controls::ReadinessState::attention},
        {"physical devices first", [](auto& i) { i.hasVirtualAudioDevices = false; i.hasInputDevices = false; }, "Check microphone and speaker",
         Controls::ReadinessState::attention},
        {"running translated voice", [](auto& i) { i.isRunning = true; }, "Translated voice connected", Controls::ReadinessState::ready},
        {"running original audio",
         [](auto& i) {
             i.isRunning = true;
             i.mode = ConversationSessionMode::originalAudioWithTranscript;
         },
         "Original audio live; transcript active", Controls::ReadinessState::ready},
    };
    for (const LanguageCase& c : audioCases) {
        Controls::ReadinessInput in;
        c.arrange(in);
        const Controls::ReadinessItem item = Controls::audioReadinessItem(in, controlsEnglish());
        EXPECT_EQ(item.detail, c.detail) << c.name;
        EXPECT_EQ(item.state, c.state) << c.name;
    }
    EXPECT_EQ(Controls::readinessSymbol(Controls::ReadinessState::inProgress), QStringLiteral("clock-filled"));
}

TEST(SessionControlsPresenterTest, TheSuggestionModePickerBlocksOnlyTheWayThatIsUnsafe) {
    Controls::ReplySuggestionInput input;
    input.isReplySuggestionPlaybackPending = true;
    EXPECT_FALSE(Controls::isReplySuggestionModePickerDisabled(input)) << "on request, a pending playback does not block";
    EXPECT_TRUE(Controls::areReplySuggestionPreferencesDisabled(input));
    input.isReplySuggestionsEnabled = true;
    EXPECT_TRUE(Controls::isReplySuggestionModePickerDisabled(input));
    input.isReplySuggestionPlaybackPending = false;
    input.isServerUnderMaintenance = true;
    EXPECT_FALSE(Controls::isReplySuggestionModePickerDisabled(input)) << "maintenance still lets automatic be switched off";
    input.isReplySuggestionsEnabled = false;
    EXPECT_TRUE(Controls::isReplySuggestionModePickerDisabled(input)) << "but not back on";
    input.isServerUnderMaintenance = false;
    input.isReplySuggestionLoading = true;
    EXPECT_FALSE(Controls::isReplySuggestionModePickerDisabled(input));
    EXPECT_TRUE(Controls::areReplySuggestionPreferencesDisabled(input));
    EXPECT_EQ(Controls::replySuggestionModeDescription(false, controlsEnglish()),
              QStringLiteral("Use Get suggestion in History when you want help replying to an eligible partner message."));
}

} // namespace
