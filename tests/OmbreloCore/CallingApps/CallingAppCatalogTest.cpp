#include "OmbreloCore/CallingApps/CallingAppCatalog.h"
#include "OmbreloCore/CallingApps/CallingAppPolicies.h"

#include <QSet>
#include <QUrl>
#include <gtest/gtest.h>

namespace ombrelo {
namespace {

TEST(CallingAppCatalog, HoldsFortyOneDistinctEntriesInListOrder) {
    const std::vector<CallingAppDefinition>& all = CallingAppCatalog::all();
    ASSERT_EQ(all.size(), 41u);
    QSet<QString> ids;
    for (const CallingAppDefinition& definition : all) {
        EXPECT_TRUE(definition.id == definition.id.toLower()) << definition.id.toStdString();
        ids.insert(definition.id);
        EXPECT_FALSE(definition.name.isEmpty());
        EXPECT_FALSE(definition.bundleIdentifiers.isEmpty()) << definition.id.toStdString();
        EXPECT_FALSE(definition.applicationNames.isEmpty()) << definition.id.toStdString();
    }
    EXPECT_EQ(ids.size(), 41);
    EXPECT_EQ(all[0].id, QStringLiteral("facetime"));
    EXPECT_EQ(all[5].id, QStringLiteral("whatsapp"));
    EXPECT_EQ(all[40].id, QStringLiteral("imo"));
    EXPECT_EQ(&CallingAppCatalog::all(), &all) << "built once";
}

TEST(CallingAppCatalog, OnlyFaceTimePicksDevicesAndOnlyWhatsAppLacksADesktopPath) {
    for (const CallingAppDefinition& definition : CallingAppCatalog::all()) {
        const bool isFaceTime = definition.id == QLatin1String("facetime");
        const bool isWhatsApp = definition.id == QLatin1String("whatsapp");
        EXPECT_EQ(definition.setupStrategy == CallingAppSetupStrategy::deviceMenus, isFaceTime) << definition.id.toStdString();
        EXPECT_EQ(!definition.deviceMenuNames.isEmpty(), isFaceTime) << definition.id.toStdString();
        EXPECT_EQ(definition.settingsSectionNames.isEmpty(), isFaceTime) << definition.id.toStdString();
        EXPECT_EQ(definition.supportsDesktopAudioSetup(), !isWhatsApp) << definition.id.toStdString();
        EXPECT_EQ(definition.webAudioSetup.has_value(), isWhatsApp) << definition.id.toStdString();
    }
    const CallingAppDefinition* facetime = CallingAppCatalog::find(QStringLiteral("facetime"));
    ASSERT_TRUE(facetime);
    EXPECT_EQ(facetime->deviceMenuNames, (QStringList{"Video", "Audio"}));
    EXPECT_EQ(facetime->desktopSettingsPath, QStringList{"Video"});

    const CallingAppDefinition* whatsapp = CallingAppCatalog::find(QStringLiteral("whatsapp"));
    ASSERT_TRUE(whatsapp && whatsapp->webAudioSetup);
    const CallingAppWebAudioSetup& web = *whatsapp->webAudioSetup;
    EXPECT_EQ(web.name, QStringLiteral("WhatsApp Web"));
    const QUrl url(web.urlString);
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_FALSE(url.host().isEmpty());
    EXPECT_EQ(web.recommendedBrowsers, (QStringList{"Google Chrome", "Chromium", "Microsoft Edge", "Brave"}));
    EXPECT_EQ(web.settingsPath, (QStringList{"During a call", "More or Settings", "Audio"}));
    ASSERT_TRUE(web.availabilityNote);
    EXPECT_TRUE(web.availabilityNote->startsWith(QStringLiteral("WhatsApp Web calling is still rolling out.")));
    EXPECT_EQ(CallingAppCatalog::find(QStringLiteral("zoom"))->desktopSettingsPath, (QStringList{"Profile menu", "Settings", "Audio"}));
    EXPECT_EQ(CallingAppCatalog::find(QStringLiteral("nope")), nullptr);
}

TEST(CallingAppCatalog, StrategyWireTextsAreExact) {
    EXPECT_EQ(callingAppSetupStrategyFromWire(QStringLiteral("deviceMenus")), CallingAppSetupStrategy::deviceMenus);
    EXPECT_EQ(callingAppSetupStrategyFromWire(QStringLiteral("preferences")), CallingAppSetupStrategy::preferences);
    for (const char* other : {"Preferences", "devicemenus", "", " preferences"})
        EXPECT_EQ(callingAppSetupStrategyFromWire(QString::fromUtf8(other)), std::nullopt) << other;
    for (CallingAppSetupStrategy strategy : {CallingAppSetupStrategy::preferences, CallingAppSetupStrategy::deviceMenus})
        EXPECT_EQ(callingAppSetupStrategyFromWire(toWire(strategy)), strategy);
}

TEST(CallingAppMenuSelectionPolicy, AllowsTitlesByTheirKey) {
    struct Case {
        const char* title;
        QStringList permitted;
        bool allowed;
    };
    const Case cases[] = {
        {"  Video\n", {"Video", "Audio"}, true},
        {"VIDEO", {"Video"}, true},
        {"Vidéo", {"Video"}, true},
        {"   ", {"", "  "}, false},
        {"Video", {}, false},
        {"Audio & Video", {"Audio and Video"}, false}, // an ampersand is not the word and
        {"Audio  Video", {"Audio Video"}, false},      // inner spaces count
        {"Settings…", {"Settings..."}, true},          // one ellipsis character reads as three full stops
        {"Settings", {"Settings..."}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallingAppMenuSelectionPolicy::allows(QString::fromUtf8(c.title), c.permitted), c.allowed) << c.title;
}

TEST(CallingAppMenuSelectionPolicy, ConfirmsOnlyTheFocusedTarget) {
    EXPECT_FALSE(CallingAppMenuSelectionPolicy::shouldConfirmSelection(std::nullopt, QStringLiteral("Audio")));
    EXPECT_FALSE(CallingAppMenuSelectionPolicy::shouldConfirmSelection(QString(), QString()));
    EXPECT_FALSE(CallingAppMenuSelectionPolicy::shouldConfirmSelection(QStringLiteral("  "), QStringLiteral(" ")));
    EXPECT_TRUE(CallingAppMenuSelectionPolicy::shouldConfirmSelection(QStringLiteral("AUDIO "), QStringLiteral("Audio")));
    EXPECT_FALSE(CallingAppMenuSelectionPolicy::shouldConfirmSelection(QStringLiteral("OmbriAI Mic 2"), QStringLiteral("OmbriAI Mic")));
}

TEST(CallingAppAccessibilityPromptPolicy, PromptsOnlyWhenUntrustedAndNotYetAsked) {
    EXPECT_TRUE(CallingAppAccessibilityPromptPolicy::shouldRequestSystemPrompt(false, false));
    EXPECT_FALSE(CallingAppAccessibilityPromptPolicy::shouldRequestSystemPrompt(false, true));
    EXPECT_FALSE(CallingAppAccessibilityPromptPolicy::shouldRequestSystemPrompt(true, false));
    EXPECT_FALSE(CallingAppAccessibilityPromptPolicy::shouldRequestSystemPrompt(true, true));
}

TEST(CallingAppTitleKey, SectionAndApplicationNameKeys) {
    struct Case {
        const char* text;
        const char* sectionKey;
    };
    const Case cases[] = {
        {"Audio & Video", "audio video"}, {"Audio and Video", "audio video"}, {" Vidéo/Audio ", "video audio"},
        {"VOICE & VIDEO", "voice video"}, {"Andy and me", "andy me"},         {"&/-", ""},
        {"Audio Video Settings", "audio video settings"},
    };
    for (const Case& c : cases) EXPECT_EQ(CallingAppTitleKey::sectionKey(QString::fromUtf8(c.text)), QString::fromUtf8(c.sectionKey)) << c.text;
    EXPECT_EQ(CallingAppTitleKey::applicationNameKey(QStringLiteral(" Zoom.APP")), CallingAppTitleKey::applicationNameKey(QStringLiteral("zoom")));
    EXPECT_EQ(CallingAppTitleKey::applicationNameKey(QStringLiteral("Zoom Workplace.app")), QStringLiteral("zoom workplace"));
    EXPECT_EQ(CallingAppTitleKey::applicationNameKey(QStringLiteral(" Télégram ")), QStringLiteral("telegram"));
}

} // namespace
} // namespace ombrelo
