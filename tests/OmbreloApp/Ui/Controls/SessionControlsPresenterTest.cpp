#include "../../ViewModel/ViewModelHarness.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Controls/SessionControlsPresenter.h"

#include <gtest/gtest.h>

using namespace ombrelo;
namespace P = ombrelo::SessionControlsPresenter;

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
        const P::ModeInfoView view = P::modeInfo(c.mode, c.isRunning, c.isSameLanguage, controlsEnglish());
        EXPECT_EQ(view.title, QString::fromUtf8(c.title));
        EXPECT_EQ(view.accessibleName, QStringLiteral("About %1 mode").arg(QString::fromUtf8(c.title)));
        EXPECT_FALSE(view.description.isEmpty());
        if (*c.noteStart == 0) EXPECT_TRUE(view.note.isEmpty()) << view.note.toStdString();
        else EXPECT_TRUE(view.note.startsWith(QString::fromUtf8(c.noteStart))) << view.note.toStdString();
        EXPECT_EQ(view.noteSymbol, QString::fromUtf8(c.noteSymbol));
    }
}

TEST(SessionControlsPresenterTest, TheMuteButtonAndTheLanguagesCardFollowTheirFlags) {
    EXPECT_EQ(P::mute(true, false, controlsEnglish()).title, QStringLiteral("Unmute"));
    EXPECT_EQ(P::mute(true, false, controlsEnglish()).symbol, QStringLiteral("microphone-disabled"));
    EXPECT_TRUE(P::mute(true, false, controlsEnglish()).isMutedAlert);
    // Before any session, unmuted: the plain microphone in the button's own colours, nothing that reads as muted.
    EXPECT_EQ(P::mute(false, false, controlsEnglish()).title, QStringLiteral("Mute"));
    EXPECT_EQ(P::mute(false, false, controlsEnglish()).symbol, QStringLiteral("microphone-filled"));
    EXPECT_FALSE(P::mute(false, false, controlsEnglish()).isMutedAlert);
    EXPECT_FALSE(P::mute(false, true, controlsEnglish()).isEnabled);

    P::LanguagesInput input;
    EXPECT_FALSE(P::languages(input, controlsEnglish()).isSameLanguage);
    EXPECT_TRUE(P::languages(input, controlsEnglish()).statusText.isEmpty());
    input.target = input.source;
    input.requiresServerTranslation = false;
    P::LanguagesView view = P::languages(input, controlsEnglish());
    EXPECT_TRUE(view.isSameLanguage);
    EXPECT_EQ(view.statusText, QStringLiteral("Transcription only \u00b7 No translated words used"));
    EXPECT_EQ(view.statusSymbol, QStringLiteral("quotation"));
    input.transcriptTranslation = AppLanguage::english();
    input.requiresServerTranslation = true;
    view = P::languages(input, controlsEnglish());
    EXPECT_EQ(view.statusText, QStringLiteral("History translated to ") + P::languageDisplayName(AppLanguage::english(), controlsEnglish()));
    EXPECT_EQ(view.statusSymbol, QStringLiteral("translate"));
    for (bool P::LanguagesInput::*flag : {&P::LanguagesInput::isRunning, &P::LanguagesInput::isBusy, &P::LanguagesInput::isLanguageCatalogLoading,
                                          &P::LanguagesInput::isConversationProfileSwitching}) {
        P::LanguagesInput blocked = input;
        blocked.*flag = true;
        EXPECT_TRUE(P::languages(blocked, controlsEnglish()).isDisabled);
    }
    input.isConversationProfileSwitching = true;
    EXPECT_TRUE(P::languages(input, controlsEnglish()).isScrollAreaDisabled);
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
    EXPECT_EQ(P::filteredProfiles(ten, QStringLiteral("zzz")).size(), 10u) << "ten profiles are never filtered";
    EXPECT_EQ(P::profileListHeight(10, 10), 238);
    EXPECT_EQ(P::profileListHeight(3, 3), 102);
    EXPECT_EQ(P::profileListHeight(1, 1), 34);
    EXPECT_EQ(P::profileListHeight(6, 6), 204);
    EXPECT_EQ(P::profileDropdownWidth(10), 260);
    EXPECT_EQ(P::profileDropdownPadding(10), 8);

    std::vector<ConversationProfile> eleven = namedProfiles(names << QStringLiteral("Équipe Café"));
    EXPECT_EQ(P::profileDropdownWidth(11), 340);
    EXPECT_EQ(P::profileDropdownPadding(11), 12);
    EXPECT_EQ(P::profileListHeight(11, 0), 238);
    const std::vector<ConversationProfile> matched = P::filteredProfiles(eleven, QStringLiteral("  equipe cafe "));
    ASSERT_EQ(matched.size(), 1u);
    EXPECT_EQ(matched.front().name, QStringLiteral("Équipe Café"));
    EXPECT_EQ(P::filteredProfiles(eleven, QStringLiteral("PROFILE 1")).size(), 2u) << "1 and 10, in library order";
    EXPECT_TRUE(P::filteredProfiles(eleven, QStringLiteral("nothing")).empty());
    EXPECT_EQ(P::profileCounterText(2, 11, controlsEnglish()), QStringLiteral("2 of 11"));
}

TEST(SessionControlsPresenterTest, TheSwitcherHelpSaysWhyItIsDisabled) {
    P::ProfileSwitcherInput input;
    EXPECT_EQ(P::profileSwitcher(input, controlsEnglish()).help, QStringLiteral("Switch conversation profile"));
    input.isBusy = true;
    EXPECT_EQ(P::profileSwitcher(input, controlsEnglish()).help, QStringLiteral("Stop the current session before switching profiles"));
    input.hasSelectedConversationSession = true;
    EXPECT_EQ(P::profileSwitcher(input, controlsEnglish()).help, QStringLiteral("Choose New session before switching profiles."));
    input.isRunning = true;
    EXPECT_EQ(P::profileSwitcher(input, controlsEnglish()).help, QStringLiteral("Stop the current session before switching profiles"));
    input.isConversationProfileSwitching = true;
    EXPECT_TRUE(P::profileSwitcher(input, controlsEnglish()).showsProgress);
}

TEST(SessionControlsPresenterTest, ReadinessRowsFollowMaintenanceLocksLanguagesAndAudio) {
    P::ReadinessInput input;
    EXPECT_FALSE(P::serviceAccessReadinessItem(input, controlsEnglish()).has_value());
    AIServiceAccess available;
    input.aiAccess = available;
    EXPECT_FALSE(P::serviceAccessReadinessItem(input, controlsEnglish()).has_value());

    AIServiceAccess permanent;
    permanent.status = AIServiceAccess::Status::permanentlyLocked;
    input.aiAccess = permanent;
    input.isServerUnderMaintenance = true;
    EXPECT_EQ(P::serviceAccessReadinessItem(input, controlsEnglish()),
              (P::ReadinessItem{QStringLiteral("Service"), QStringLiteral("Maintenance in progress"), P::ReadinessState::attention}));
    EXPECT_TRUE(P::showsSupportButton(input)) << "the button follows the lock alone";
    input.isServerUnderMaintenance = false;
    EXPECT_EQ(P::serviceAccessReadinessItem(input, controlsEnglish())->detail, QStringLiteral("Account access suspended"));
    AIServiceAccess temporary;
    temporary.status = AIServiceAccess::Status::temporarilyLocked;
    input.aiAccess = temporary;
    EXPECT_EQ(P::serviceAccessReadinessItem(input, controlsEnglish())->detail, QStringLiteral("Temporarily paused"));
    EXPECT_FALSE(P::showsSupportButton(input));
    temporary.lockedUntil = QStringLiteral("2030-01-02T03:04:05Z");
    input.aiAccess = temporary;
    EXPECT_TRUE(P::serviceAccessReadinessItem(input, controlsEnglish())->detail.startsWith(QStringLiteral("Paused until ")));

    const QString vietnamese = P::languageDisplayName(AppLanguage::vietnamese(), controlsEnglish());
    const QString englishName = P::languageDisplayName(AppLanguage::english(), controlsEnglish());
    struct LanguageCase {
        const char* name;
        std::function<void(P::ReadinessInput&)> arrange;
        QString detail;
        P::ReadinessState state;
    };
    const std::vector<LanguageCase> languageCases = {
        {"a pair", [](auto&) {}, vietnamese + " to " + englishName, P::ReadinessState::ready},
        {"the catalogue loads, whatever else", [](auto& i) { i.isLanguageCatalogLoading = true; i.selectedLanguagesCanStart = false; },
         "Loading catalog", P::ReadinessState::inProgress},
        {"a pair that cannot start", [](auto& i) { i.selectedLanguagesCanStart = false; }, "Selected pair is unavailable",
         P::ReadinessState::attention},
        {"a language that cannot be heard is named",
         [](auto& i) {
             i.selectedLanguagesCanStart = false;
             i.unheardLanguage = i.source;
         },
         vietnamese + " cannot be heard on this computer", P::ReadinessState::attention},
        {"one language", [](auto& i) { i.target = i.source; }, vietnamese + QStringLiteral(" \u00b7 Transcription only"),
         P::ReadinessState::ready},
        {"one language translated", [](auto& i) { i.target = i.source; i.transcriptTranslation = AppLanguage::english(); },
         vietnamese + " transcript to " + englishName, P::ReadinessState::ready},
        {"one language that cannot start", [](auto& i) { i.target = i.source; i.selectedLanguagesCanStart = false; },
         "Selected configuration is unavailable", P::ReadinessState::attention},
    };
    for (const LanguageCase& c : languageCases) {
        P::ReadinessInput in;
        c.arrange(in);
        const P::ReadinessItem item = P::languageReadinessItem(in, controlsEnglish());
        EXPECT_EQ(item.title, QStringLiteral("Languages")) << c.name;
        EXPECT_EQ(item.detail, c.detail) << c.name;
        EXPECT_EQ(item.state, c.state) << c.name;
    }

    const std::vector<LanguageCase> audioCases = {
        {"ready", [](auto&) {}, "Ready for selected mode", P::ReadinessState::ready},
        {"ready in original audio", [](auto& i) { i.mode = ConversationSessionMode::originalAudioWithTranscript; }, "Ready for selected mode",
         P::ReadinessState::ready},
        {"busy wins", [](auto& i) { i.isBusy = true; i.hasInputDevices = false; i.isRunning = true; }, "Preparing route",
         P::ReadinessState::inProgress},
        {"no speaker while running", [](auto& i) { i.hasOutputDevices = false; i.isRunning = true; }, "Check microphone and speaker",
         P::ReadinessState::attention},
        {"own devices missing", [](auto& i) { i.hasVirtualAudioDevices = false; }, "OmbriAI Mic and Speaker not found",
         P::ReadinessState::attention},
        {"physical devices first", [](auto& i) { i.hasVirtualAudioDevices = false; i.hasInputDevices = false; }, "Check microphone and speaker",
         P::ReadinessState::attention},
        {"running translated voice", [](auto& i) { i.isRunning = true; }, "Translated voice connected", P::ReadinessState::ready},
        {"running original audio",
         [](auto& i) {
             i.isRunning = true;
             i.mode = ConversationSessionMode::originalAudioWithTranscript;
         },
         "Original audio live; transcript active", P::ReadinessState::ready},
    };
    for (const LanguageCase& c : audioCases) {
        P::ReadinessInput in;
        c.arrange(in);
        const P::ReadinessItem item = P::audioReadinessItem(in, controlsEnglish());
        EXPECT_EQ(item.detail, c.detail) << c.name;
        EXPECT_EQ(item.state, c.state) << c.name;
    }
    EXPECT_EQ(P::readinessSymbol(P::ReadinessState::inProgress), QStringLiteral("clock-filled"));
}

TEST(SessionControlsPresenterTest, TheSuggestionModePickerBlocksOnlyTheWayThatIsUnsafe) {
    P::ReplySuggestionInput input;
    input.isReplySuggestionPlaybackPending = true;
    EXPECT_FALSE(P::isReplySuggestionModePickerDisabled(input)) << "on request, a pending playback does not block";
    EXPECT_TRUE(P::areReplySuggestionPreferencesDisabled(input));
    input.isReplySuggestionsEnabled = true;
    EXPECT_TRUE(P::isReplySuggestionModePickerDisabled(input));
    input.isReplySuggestionPlaybackPending = false;
    input.isServerUnderMaintenance = true;
    EXPECT_FALSE(P::isReplySuggestionModePickerDisabled(input)) << "maintenance still lets automatic be switched off";
    input.isReplySuggestionsEnabled = false;
    EXPECT_TRUE(P::isReplySuggestionModePickerDisabled(input)) << "but not back on";
    input.isServerUnderMaintenance = false;
    input.isReplySuggestionLoading = true;
    EXPECT_FALSE(P::isReplySuggestionModePickerDisabled(input));
    EXPECT_TRUE(P::areReplySuggestionPreferencesDisabled(input));
    EXPECT_EQ(P::replySuggestionModeDescription(false, controlsEnglish()),
              QStringLiteral("Use Get suggestion in History when you want help replying to an eligible partner message."));
}

} // namespace
