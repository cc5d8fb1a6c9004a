/*
 * Holds the fixed table of calling applications offered for audio setup, together with the text
 * form of their setup strategies. The table is built on the first call of CallingAppCatalog::all
 * and does not change afterwards, so find can hand out pointers into it. callingAppEntry fills
 * what the entries have in common; the few that need more, such as a Linux path, a web alternative
 * or the device-menu strategy, are completed as named variables before they join the list. No
 * entry sets linuxSettingsShortcut.
 */
#include "OmbreloCore/CallingApps/CallingAppCatalog.h"

namespace ombrelo {

// There is no default case, so a compiler that checks enum switches can point out a strategy added
// without its text. The texts must stay equal to those in callingAppSetupStrategyFromWire, or a
// strategy would not survive the round trip.
QString toWire(CallingAppSetupStrategy strategy) {
    switch (strategy) {
    case CallingAppSetupStrategy::preferences: return QStringLiteral("preferences");
    case CallingAppSetupStrategy::deviceMenus: return QStringLiteral("deviceMenus");
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    // callingAppSetupStrategyFromWire turns the null string given here into nullopt.
    return {};
}

// The comparison is exact, including case and spaces: "Preferences" gives nullopt, as does an
// empty string. The choice of a fallback is left to the caller.
std::optional<CallingAppSetupStrategy> callingAppSetupStrategyFromWire(const QString& raw) {
    if (raw == QLatin1String("preferences")) return CallingAppSetupStrategy::preferences;
    if (raw == QLatin1String("deviceMenus")) return CallingAppSetupStrategy::deviceMenus;
    return std::nullopt;
}

namespace {

// Leaves the other fields at their defaults: the preferences strategy, no device menus, no web
// setup, no Linux path. The lists are taken by value and moved on, so temporaries at the call
// sites are not copied. For desktopSettingsPath, nullopt and an empty list both make
// supportsDesktopAudioSetup false, yet two definitions differing only in that do not compare
// equal.
CallingAppDefinition callingAppEntry(const char* id, const char* name, QStringList bundleIdentifiers, QStringList applicationNames,
                                     QStringList settingsSectionNames, std::optional<QStringList> desktopSettingsPath) {
    CallingAppDefinition definition;
    definition.id = QString::fromUtf8(id);
    definition.name = QString::fromUtf8(name);
    definition.bundleIdentifiers = std::move(bundleIdentifiers);
    definition.applicationNames = std::move(applicationNames);
    definition.settingsSectionNames = std::move(settingsSectionNames);
    definition.desktopSettingsPath = std::move(desktopSettingsPath);
    return definition;
}

// The order of the push_back calls is the order of the list, so a new application goes where it
// should be shown. Its id must be unique, since find stops at the first match.
std::vector<CallingAppDefinition> buildCallingAppCatalog() {
    using L = QStringList;
    std::vector<CallingAppDefinition> apps;
    // One slot for each entry below, so the vector is filled without reallocating. The number is
    // no limit: further entries would only make the vector grow, and no pointer into it has been
    // handed out yet.
    apps.reserve(41);

    // The section names are empty because the devices are picked from menus, not on a settings
    // page. The one-step path still counts as desktop setup and is what guidancePath returns.
    CallingAppDefinition facetime = callingAppEntry("facetime", "FaceTime", L{"com.apple.FaceTime"}, L{"FaceTime"}, L{}, L{"Video"});
    // callingAppEntry leaves the preferences strategy in place, so this one is set by hand, along
    // with the menus it picks from. Both must happen before the push_back, which moves the
    // contents out of the variable.
    facetime.setupStrategy = CallingAppSetupStrategy::deviceMenus;
    facetime.deviceMenuNames = L{"Video", "Audio"};
    apps.push_back(std::move(facetime));

    // Identifiers and application names are alternatives for recognising one application, while
    // the last argument is a sequence of steps. Without a Linux path guidancePath falls back to
    // it, here Profile menu, then Settings, then Audio.
    apps.push_back(callingAppEntry("zoom", "Zoom Workplace", L{"us.zoom.xos"}, L{"Zoom Workplace", "zoom.us"}, L{"Audio"},
                                   L{"Profile menu", "Settings", "Audio"}));
    apps.push_back(callingAppEntry("microsoft-teams", "Microsoft Teams", L{"com.microsoft.teams2", "com.microsoft.teams"},
                                   L{"Microsoft Teams", "Microsoft Teams classic"}, L{"Devices", "Audio"},
                                   L{"Settings and more", "Settings", "Devices"}));
    // CallingAppTitleKey::of keeps "audio & video" and "audio and video" apart, so a comparison by
    // that key needs both spellings. sectionKey reduces either one to "audio video".
    apps.push_back(callingAppEntry("slack", "Slack", L{"com.tinyspeck.slackmacgap"}, L{"Slack"}, L{"Audio & video", "Audio and video"},
                                   L{"Profile menu", "Preferences", "Audio & video"}));
    apps.push_back(callingAppEntry("discord", "Discord", L{"com.hnc.Discord", "com.hnc.DiscordCanary", "com.hnc.DiscordPTB"},
                                   L{"Discord", "Discord Canary", "Discord PTB"}, L{"Voice & Video", "Voice and Video"},
                                   L{"User Settings", "Voice & Video"}));

    // With nullopt here and no Linux path, supportsDesktopAudioSetup is false and guidancePath
    // returns an empty list. The steps for this application are in webAudioSetup instead.
    CallingAppDefinition whatsapp = callingAppEntry("whatsapp", "WhatsApp", L{"net.whatsapp.WhatsApp"}, L{"WhatsApp"},
                                                    L{"Video & Voice", "Voice & Video", "Audio & Video", "Calls"}, std::nullopt);
    // The values are matched to the struct's fields by position. The name and the address are both
    // QString, so swapping those two fields in the header would still compile and silently
    // exchange them here.
    whatsapp.webAudioSetup = CallingAppWebAudioSetup{
        QStringLiteral("WhatsApp Web"),
        QStringLiteral("https://web.whatsapp.com/"),
        L{"Google Chrome", "Chromium", "Microsoft Edge", "Brave"},
        L{"During a call", "More or Settings", "Audio"},
        QStringLiteral("WhatsApp Web calling is still rolling out. If no call button appears, check Settings > Help and Feedback "
                       "for the Join the Beta option.")};
    apps.push_back(std::move(whatsapp));

    // Telegram Desktop 4.6 (Debian 12): no menu bar; the main menu at the top left opens Settings,
    // whose "Speakers and Camera" page holds the call devices.
    CallingAppDefinition telegram = callingAppEntry("telegram", "Telegram", L{"ru.keepcoder.Telegram", "org.telegram.desktop"},
                                                    L{"Telegram", "Telegram Desktop"}, L{"Calls", "Advanced", "Audio"},
                                                    L{"Settings", "Advanced", "Call Settings"});
    // guidancePath now returns this list instead of the desktop one. The desktop path must stay
    // all the same: supportsDesktopAudioSetup looks only at desktopSettingsPath and would answer
    // false for an entry that had just a Linux path.
    telegram.linuxSettingsPath = L{"Main menu (top left)", "Settings", "Speakers and Camera"};
    apps.push_back(std::move(telegram));
    apps.push_back(callingAppEntry("signal", "Signal", L{"org.whispersystems.signal-desktop"}, L{"Signal"}, L{"Calls", "Audio"}, L{"Settings", "Calls"}));
    apps.push_back(callingAppEntry("webex", "Cisco Webex", L{"Cisco-Systems.Spark", "com.cisco.webexmeetingsapp", "com.webex.meetingmanager"},
                                   L{"Webex", "Webex Meetings", "Cisco Webex Meetings"}, L{"Audio", "Devices"}, L{"Preferences", "Audio"}));
    apps.push_back(callingAppEntry("ringcentral", "RingCentral", L{"com.ringcentral.glip", "com.ringcentral.RingCentral"}, L{"RingCentral"},
                                   L{"Audio", "Video & Audio"}, L{"Settings", "Audio"}));
    apps.push_back(callingAppEntry("goto", "GoTo", L{"com.logmein.GoTo", "com.goto.GoTo"}, L{"GoTo", "GoTo Meeting"}, L{"Audio", "Devices"},
                                   L{"Preferences", "Audio"}));
    apps.push_back(callingAppEntry("dialpad", "Dialpad", L{"com.dialpad.Dialpad", "com.dialpad.desktop"}, L{"Dialpad"}, L{"Audio", "Calling"},
                                   L{"Preferences", "Calling", "Audio Devices"}));
    apps.push_back(callingAppEntry("eight-by-eight", "8x8 Work", L{"com.8x8.VirtualOfficeDesktop", "com.8x8.work"}, L{"8x8 Work", "8x8 Virtual Office"},
                                   L{"Audio & Video", "Audio and Video", "Devices"}, L{"Settings", "Audio & Video"}));
    apps.push_back(callingAppEntry("avaya-workplace", "Avaya Workplace", L{"com.avaya.Avaya-Equinox", "com.avaya.workplace"},
                                   L{"Avaya Workplace", "Avaya Equinox"}, L{"Audio", "Devices"}, L{"Preferences", "Audio"}));
    apps.push_back(callingAppEntry("vonage-business", "Vonage Business Communications", L{"com.vonage.vbc", "com.vonage.business"},
                                   L{"Vonage Business", "Vonage Business Communications"}, L{"Audio", "Calling"}, L{"Settings", "Audio"}));
    // The two identifiers differ only in letter case, so even a case-sensitive match finds either
    // form.
    apps.push_back(callingAppEntry("nextiva-one", "NextivaONE", L{"com.nextiva.nextivaone", "com.nextiva.NextivaONE"}, L{"NextivaONE", "Nextiva"},
                                   L{"Audio", "Calling"}, L{"Settings", "Calling", "Audio"}));
    apps.push_back(callingAppEntry("mitel-connect", "Mitel Connect", L{"com.mitel.connect", "com.shoretel.connect"},
                                   L{"Mitel Connect", "ShoreTel Connect"}, L{"Audio", "Softphone"}, L{"Preferences", "Softphone", "Audio"}));
    apps.push_back(callingAppEntry("viber", "Viber", L{"com.viber.osx"}, L{"Viber"}, L{"Audio & Video", "Calls"}, L{"Preferences", "Audio & Video"}));
    apps.push_back(callingAppEntry("line", "LINE", L{"jp.naver.line.mac"}, L{"LINE"}, L{"Calls", "Audio"}, L{"Settings", "Calls"}));
    apps.push_back(callingAppEntry("wechat", "WeChat", L{"com.tencent.xinWeChat", "com.tencent.WeChat"}, L{"WeChat"}, L{"Calls", "Audio & Video"},
                                   L{"Settings", "Calls"}));
    apps.push_back(callingAppEntry("kakaotalk", "KakaoTalk", L{"com.kakao.KakaoTalkMac"}, L{"KakaoTalk"}, L{"Calls", "Audio"}, L{"Settings", "Calls"}));
    // Title keys do not bring singular and plural together: "call" and "calls" are different keys,
    // so each form needs its own element.
    apps.push_back(callingAppEntry("zalo", "Zalo", L{"com.vng.zalo"}, L{"Zalo"}, L{"Calls", "Call", "Audio & Video", "Audio", "Devices"},
                                   L{"Settings", "Call", "Audio"}));
    apps.push_back(callingAppEntry("voov-meeting", "VooV Meeting", L{"com.tencent.meeting", "com.tencent.voov"}, L{"VooV Meeting", "Tencent Meeting"},
                                   L{"Audio", "Devices"}, L{"Settings", "Audio"}));
    // One entry can cover an application that appears under several names. Only the id leads to it
    // in the catalogue: find("lark") succeeds, while find("feishu") returns null.
    apps.push_back(callingAppEntry("lark", "Lark", L{"com.bytedance.Lark", "com.larksuite.Lark"}, L{"Lark", "Feishu"},
                                   L{"Audio & Video", "Meetings", "Devices"}, L{"Settings", "Meetings", "Audio & Video"}));
    apps.push_back(callingAppEntry("dingtalk", "DingTalk", L{"com.alibaba.DingTalkMac", "com.alibaba.DingTalk"}, L{"DingTalk"},
                                   L{"Audio & Video", "Meetings", "Devices"}, L{"Settings", "Meetings", "Audio & Video"}));
    apps.push_back(callingAppEntry("element", "Element", L{"im.riot.app", "io.element.Element"}, L{"Element"}, L{"Voice & Video", "Audio"},
                                   L{"Settings", "Voice & Video"}));
    apps.push_back(callingAppEntry("wire", "Wire", L{"com.wearezeta.zclient-mac", "com.wire.desktop"}, L{"Wire"}, L{"Audio & Video", "Calls"},
                                   L{"Preferences", "Audio & Video"}));
    apps.push_back(callingAppEntry("mattermost", "Mattermost", L{"com.mattermost.desktop"}, L{"Mattermost"}, L{"Calls", "Audio"},
                                   L{"Settings", "Calls", "Audio"}));
    // The title key keeps punctuation, and applicationNameKey strips nothing but a trailing
    // ".app", so "rocket.chat" and "rocket chat" remain two keys.
    apps.push_back(callingAppEntry("rocket-chat", "Rocket.Chat", L{"chat.rocket", "com.electron.rocket.chat"}, L{"Rocket.Chat", "Rocket Chat"},
                                   L{"Voice & Video", "Calls", "Audio"}, L{"Settings", "Voice & Video"}));
    apps.push_back(callingAppEntry("zoho-cliq", "Zoho Cliq", L{"com.zoho.Cliq", "com.zohocorp.Cliq"}, L{"Zoho Cliq", "Cliq"},
                                   L{"Audio & Video", "Calls"}, L{"Settings", "Audio & Video"}));
    CallingAppDefinition mumble = callingAppEntry("mumble", "Mumble", L{"net.sourceforge.mumble.Mumble", "info.mumble.Mumble"}, L{"Mumble"},
                                                  L{"Audio Input", "Audio Output", "Audio"}, L{"Configure", "Audio Wizard"});
    // Mumble 1.3 (Debian 12): its settings window opens from the Configure menu and lists its
    // pages, Audio Input first, then Audio Output. It has no settings shortcut.
    mumble.linuxSettingsPath = L{"Configure", "Settings...", "Audio Input"};
    apps.push_back(std::move(mumble));
    // The last step names two pages at once and has the section key "capture playback", which
    // equals neither page's own key. The section names therefore list Capture and Playback
    // separately.
    apps.push_back(callingAppEntry("teamspeak", "TeamSpeak", L{"com.teamspeak.TeamSpeak", "com.teamspeak.TeamSpeak3"},
                                   L{"TeamSpeak", "TeamSpeak 3 Client"}, L{"Capture", "Playback", "Audio"}, L{"Tools", "Options", "Capture and Playback"}));
    apps.push_back(callingAppEntry("bria", "Bria", L{"com.counterpath.bria", "com.aline.voice.brialike"}, L{"Bria", "Bria Solo", "Bria Teams"},
                                   L{"Devices", "Audio"}, L{"Preferences", "Devices"}));
    // Linphone 4.4 (Debian 12's linphone-desktop): a window without a menu bar; its menu button at
    // the top right opens Preferences, whose Audio tab holds the devices.
    CallingAppDefinition linphone = callingAppEntry("linphone", "Linphone", L{"org.linphone.Linphone"}, L{"Linphone"}, L{"Audio", "Devices"},
                                                    L{"Preferences", "Audio"});
    linphone.linuxSettingsPath = L{"Menu button (top right)", "Preferences", "Audio"};
    apps.push_back(std::move(linphone));
    // Jami (Debian 12): the settings button at the top of the conversation list, then Audio and video.
    CallingAppDefinition jami = callingAppEntry("jami", "Jami", L{"cx.ring.Ring", "net.jami.Jami"}, L{"Jami"}, L{"Audio", "Media"},
                                                L{"Settings", "Media", "Audio"});
    // The two paths are never merged: these two steps replace all three desktop steps in
    // guidancePath.
    jami.linuxSettingsPath = L{"Settings button (top left)", "Audio and video"};
    apps.push_back(std::move(jami));
    apps.push_back(callingAppEntry("session", "Session", L{"network.loki.messenger-desktop", "network.session.Session"}, L{"Session"},
                                   L{"Voice & Video", "Calls", "Audio"}, L{"Settings", "Voice & Video"}));
    apps.push_back(callingAppEntry("messenger", "Messenger", L{"com.facebook.archon", "com.facebook.Messenger"}, L{"Messenger"},
                                   L{"Audio & Video", "Calls"}, L{"Settings", "Audio & Video"}));
    apps.push_back(callingAppEntry("guilded", "Guilded", L{"com.guilded.Guilded", "com.electron.guilded"}, L{"Guilded"}, L{"Voice & Video", "Audio"},
                                   L{"User Settings", "Voice & Video"}));
    apps.push_back(callingAppEntry("vk-messenger", "VK Messenger", L{"com.vk.messenger", "com.vkontakte.VKMessenger"}, L{"VK Messenger"},
                                   L{"Calls", "Audio & Video"}, L{"Settings", "Calls"}));
    apps.push_back(callingAppEntry("botim", "BOTIM", L{"im.botim.mac", "com.botim.desktop"}, L{"BOTIM"}, L{"Calls", "Audio & Video"}, L{"Settings", "Calls"}));
    apps.push_back(callingAppEntry("imo", "imo", L{"com.imo.desktop", "im.imo.mac"}, L{"imo", "imo Desktop"}, L{"Calls", "Audio & Video"},
                                   L{"Settings", "Calls"}));
    return apps;
}

} // namespace

// The function-local static makes the first call build the table while concurrent callers wait for
// it to finish. Later calls return the same vector, so the reference stays valid until static
// objects are destroyed at exit.
const std::vector<CallingAppDefinition>& CallingAppCatalog::all() {
    static const std::vector<CallingAppDefinition> catalogue = buildCallingAppCatalog();
    return catalogue;
}

// A linear scan, cheap enough for a list this short. The id is compared exactly, so "Zoom" does
// not find "zoom". The pointer refers to the shared table: the caller must not delete it and must
// check it for null.
const CallingAppDefinition* CallingAppCatalog::find(const QString& id) {
    for (const CallingAppDefinition& definition : all())
        if (definition.id == id) return &definition;
    return nullptr;
}

} // namespace ombrelo
