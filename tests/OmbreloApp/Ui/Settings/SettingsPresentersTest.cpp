#include "OmbreloApp/Ui/Settings/SettingsPresenters.h"

#include <gtest/gtest.h>

namespace ombrelo {

TEST(SettingsPresentersTest, TheCatalogueKnowsExactlyItsNineRawValues) {
    QStringList raws;
    for (const AppSettingsSection section : kAllAppSettingsSections) {
        raws << AppSettingsSectionInfo::rawValue(section);
        EXPECT_EQ(AppSettingsSectionInfo::fromRawValue(AppSettingsSectionInfo::rawValue(section)), section);
    }
    EXPECT_EQ(raws, (QStringList{"appearance", "captions", "audio", "callingApps", "translation", "workResults", "dataTransfer", "privacy", "updates"}));
    for (const char* other : {"CallingApps", "callingapps", "calling_apps", "callingApps ", "", "audio."})
        EXPECT_EQ(AppSettingsSectionInfo::fromRawValue(QString::fromLatin1(other)), std::nullopt) << other;
    // Each page has a picture of its own, none of them the gear that opens Settings.
    QStringList symbols;
    for (const AppSettingsSection section : kAllAppSettingsSections) {
        const QString symbol = AppSettingsSectionInfo::symbol(section);
        EXPECT_FALSE(symbols.contains(symbol)) << symbol.toStdString();
        EXPECT_FALSE(symbol.startsWith(QStringLiteral("applications-system"))) << symbol.toStdString();
        symbols << symbol;
    }
    EXPECT_EQ(AppSettingsSectionInfo::title(AppSettingsSection::audio), QStringLiteral("Audio"));
    EXPECT_EQ(AppSettingsSectionInfo::subtitle(AppSettingsSection::audio), QStringLiteral("Choose the physical microphone and speaker used by OmbriAI."));
    for (const AppSettingsSection section : kAllAppSettingsSections) {
        const bool card = section == AppSettingsSection::translation || section == AppSettingsSection::privacy || section == AppSettingsSection::updates;
        EXPECT_EQ(AppSettingsSectionInfo::isCard(section), card);
        EXPECT_EQ(AppSettingsSectionInfo::isScrolled(section), section != AppSettingsSection::callingApps);
    }
}

TEST(SettingsPresentersTest, DeviceMenus) {
    const AudioDeviceInfo desk{7, QStringLiteral("Desk microphone"), QStringLiteral("desk")};
    const AudioDeviceInfo headset{9, QStringLiteral("Headset"), QStringLiteral("headset")};
    const AudioDeviceInfo renamedDesk{7, QStringLiteral("Another name"), QStringLiteral("other")};
    struct Case {
        const char* what;
        std::vector<AudioDeviceInfo> devices;
        std::optional<AudioDeviceInfo> defaultDevice;
        std::optional<std::uint32_t> selection;
        bool busy;
        AudioDeviceMenuView expected;
    } cases[] = {
        {"no device", {}, std::nullopt, std::nullopt, false,
         {{{QStringLiteral("Use system default (unavailable)"), std::nullopt, false}, {QStringLiteral("No physical device available"), 0u, false}}, 0, false}},
        {"default listed and followed", {desk, headset}, desk, std::nullopt, false,
         {{{QStringLiteral("Use system default (Desk microphone)"), std::nullopt, true}, {QStringLiteral("Desk microphone"), 7u, true}, {QStringLiteral("Headset"), 9u, true}},
          0, true}},
        {"default missing from the list stays chosen but disabled", {headset}, desk, std::nullopt, false,
         {{{QStringLiteral("Use system default (Desk microphone)"), std::nullopt, false}, {QStringLiteral("Headset"), 9u, true}}, 0, true}},
        {"unplugged selection shows no row", {headset}, headset, 7u, false,
         {{{QStringLiteral("Use system default (Headset)"), std::nullopt, true}, {QStringLiteral("Headset"), 9u, true}}, std::nullopt, true}},
        {"busy", {desk}, renamedDesk, 7u, true,
         {{{QStringLiteral("Use system default (Another name)"), std::nullopt, true}, {QStringLiteral("Desk microphone"), 7u, true}}, 1, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(AudioSettingsPresenter::deviceMenu(c.devices, c.defaultDevice, c.selection, c.busy), c.expected) << c.what;
}

// Every output made by software (a virtual machine, a remote desktop, the dummy output): the
// speaker picker's face says so instead of a system default that looks chosen.
TEST(SettingsPresentersTest, APickerWithNoPhysicalDeviceSaysSoOnItsFace) {
    const AudioDeviceInfo dummy{5, QStringLiteral("Dummy Output"), QStringLiteral("auto_null")};
    const AudioDeviceInfo desk{7, QStringLiteral("Desk speakers"), QStringLiteral("desk")};
    const AudioDeviceMenuView speaker = AudioSettingsPresenter::deviceMenu(AudioScope::output, {}, dummy, std::nullopt, false);
    EXPECT_EQ(speaker, (AudioDeviceMenuView{{{QStringLiteral("No physical speaker found"), std::nullopt, false}}, 0, false}));
    const AudioDeviceMenuView microphone = AudioSettingsPresenter::deviceMenu(AudioScope::input, {}, std::nullopt, std::nullopt, false);
    EXPECT_EQ(microphone.rows.front().text, QStringLiteral("No physical microphone found"));
    EXPECT_EQ(microphone.chosenRow, 0);
    // With a device listed the picker is the usual one.
    EXPECT_EQ(AudioSettingsPresenter::deviceMenu(AudioScope::output, {desk}, desk, std::nullopt, false),
              AudioSettingsPresenter::deviceMenu({desk}, desk, std::nullopt, false));
}

TEST(SettingsPresentersTest, TranslationUpdatesAndDataTransferPages) {
    EXPECT_EQ(fastResponsesView(false, false), (FastResponsesView{true, QStringLiteral("Choose whether Translated Voice waits for final sentences."), false}));
    EXPECT_EQ(fastResponsesView(true, false), (FastResponsesView{false, QStringLiteral("Wait until the current session or operation finishes."), true}));
    EXPECT_EQ(fastResponsesView(false, true), (FastResponsesView{false, QStringLiteral("Wait until the current session or operation finishes."), false}));

    const UpdateSettingsView unconfigured = updateSettingsView(false, true, true);
    EXPECT_FALSE(unconfigured.switchEnabled);
    EXPECT_FALSE(unconfigured.switchOn);
    EXPECT_FALSE(unconfigured.checkNowEnabled);
    EXPECT_TRUE(unconfigured.description.contains(QStringLiteral("not configured")));
    EXPECT_EQ(updateSettingsView(true, true, false), (UpdateSettingsView{true, true, QStringLiteral("OmbriAI checks the configured update feed in the background."), false}));

    const DataTransferPageView off = dataTransferPageView(true, false);
    EXPECT_EQ(off.exportButton.title, QStringLiteral("Export settings and profiles"));
    EXPECT_EQ(off.sessionNote, QStringLiteral("Session data is optional and off by default."));
    EXPECT_FALSE(off.showsSessionDataRow);
    EXPECT_FALSE(off.showsLockNote);
    const DataTransferPageView on = dataTransferPageView(true, true);
    EXPECT_EQ(on.exportButton.title, QStringLiteral("Export settings, profiles, and sessions"));
    EXPECT_TRUE(on.showsSessionDataRow);
    EXPECT_TRUE(on.sessionNoteIsWarning);
    EXPECT_EQ(on.sessionNoteSymbol, QStringLiteral("warning-shield-filled"));
    const DataTransferPageView locked = dataTransferPageView(false, true);
    EXPECT_FALSE(locked.controlsEnabled);
    EXPECT_FALSE(locked.exportButton.isEnabled);
    EXPECT_FALSE(locked.importButton.isEnabled);
    EXPECT_TRUE(locked.showsLockNote);
}

TEST(SettingsPresentersTest, OnlyHttpsOrLoopbackPicturesAreFetched) {
    struct Case {
        const char* url;
        bool fetchable;
    } cases[] = {
        {"https://pictures.example.com/a.png", true},
        {"http://127.0.0.1:8080/a.png", true},
        {"http://localhost/a.png", true},
        {"http://[::1]/a.png", true},
        {"http://pictures.example.com/a.png", false},
        {"file:///etc/passwd", false},
        {"qrc:/icons/a.png", false},
        {"data:image/png;base64,AAAA", false},
        {"https:///nohost.png", false},
        {"https://user:secret@pictures.example.com/a.png", false},
        {"ftp://pictures.example.com/a.png", false},
    };
    for (const Case& c : cases) EXPECT_EQ(AccountAvatar::isFetchable(QUrl(QString::fromLatin1(c.url))), c.fetchable) << c.url;
    EXPECT_FALSE(AccountAvatar::isFetchable(std::nullopt));
}

TEST(SettingsPresentersTest, SitePagesAppendOnePathComponent) {
    EXPECT_EQ(sitePageURL(QUrl(QStringLiteral("https://api.ombriai.app")), QStringLiteral("profile")), QUrl(QStringLiteral("https://api.ombriai.app/profile")));
    EXPECT_EQ(sitePageURL(QUrl(QStringLiteral("http://127.0.0.1:9000/base/")), QStringLiteral("privacy")),
              QUrl(QStringLiteral("http://127.0.0.1:9000/base/privacy")));
    EXPECT_EQ(sitePageURL(std::nullopt, QStringLiteral("privacy")), std::nullopt);
}

} // namespace ombrelo
