/*
 * Feeds hand-built snapshots to CallingAppSetupPresenter and checks the page view that comes back:
 * filter, rows, guidance, action buttons and status area. A test fills the harness's snapshot,
 * presents it with a selected app, changes a few fields and presents again. The snapshot lives for
 * the whole test, so a later check still sees what earlier steps set unless they reset it. App
 * entries are built from the real catalogue, so the expected names and menu paths are the
 * catalogue's own.
 */
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/CallingApps/CallingAppSetupPresenter.h"

#include "OmbreloApp/Localization/LocalizationFixture.h"

#include <gtest/gtest.h>

namespace ombrelo {
namespace {

// Looks the app up by its catalogue identifier, so names, menu paths and web setups in the tests
// are those the catalogue holds. Only the running flag is chosen by the caller.
InstalledCallingApp installedCallingApp(const char* id, bool running = false) {
    const CallingAppDefinition* definition = CallingAppCatalog::find(QString::fromUtf8(id));
    EXPECT_TRUE(definition) << id;
    InstalledCallingApp app;
    app.definition = *definition;
    app.application.identifier = QString::fromUtf8(id);
    app.application.name = definition->name;
    app.isRunning = running;
    return app;
}

// The language manager is made by the localization fixture, so the fixture must be declared before
// it. Being a struct with an open snapshot, the harness lets each test change single fields
// between two presentations.
struct PresenterHarness {
    test::LocalizationFixture localization;
    std::unique_ptr<InterfaceLanguageManager> language = localization.makeManager();
    CallingAppSetupSnapshot snapshot;

    // Starts with the audio route available, because without it the status area shows the virtual
    // audio notice. The device names end in "(virtual)" so that a step built from the snapshot can
    // be told from one built from the default names, such as "OmbriAI Mic".
    PresenterHarness() {
        snapshot.isCallingAppAudioRouteAvailable = true;
        snapshot.chatMicrophoneName = QStringLiteral("OmbriAI Mic (virtual)");
        snapshot.chatSpeakerName = QStringLiteral("OmbriAI Speaker (virtual)");
    }
    CallingAppSetupPageView present(const std::optional<QString>& selected = std::nullopt) {
        // Written on each call: present() without an argument clears a selection that an earlier
        // call made.
        snapshot.selectedAppID = selected;
        return CallingAppSetupPresenter::present(snapshot, *language);
    }
};

// Keeps the order in which the filter returns the apps, so comparing the lists checks the order as
// well as the matches.
QStringList filteredNames(const std::vector<InstalledCallingApp>& apps, const char* query) {
    QStringList names;
    for (const InstalledCallingApp& app : CallingAppSetupPresenter::filteredApps(apps, QString::fromUtf8(query))) names << app.definition.name;
    return names;
}

// A query of blanks and a line break counts as empty and keeps all three apps in their given
// order. "  zOOm " matches after trimming and without regard to case, and "gr" matches inside
// "Telegram", not just at the start of a name.
TEST(CallingAppSetupPresenter, FiltersByNameKeepingAccentsApart) {
    const std::vector<InstalledCallingApp> apps{installedCallingApp("zoom"), installedCallingApp("telegram"), installedCallingApp("signal")};
    EXPECT_EQ(filteredNames(apps, " \n "), (QStringList{"Zoom Workplace", "Telegram", "Signal"}));
    EXPECT_EQ(filteredNames(apps, "  zOOm "), QStringList{"Zoom Workplace"});
    EXPECT_EQ(filteredNames(apps, "gr"), QStringList{"Telegram"});
    EXPECT_EQ(filteredNames(apps, "sígnal"), QStringList{}) << "a plain letter does not match its accented form";
    EXPECT_EQ(filteredNames(apps, "com.apple"), QStringList{}) << "only the name is searched";
}

TEST(CallingAppSetupPresenter, ShowsTheFilterFromElevenAppsAndWhileItHoldsAQuery) {
    PresenterHarness h;
    // Ten apps are the largest list that still goes without a filter; the one added below makes
    // eleven and brings it up.
    for (int i = 0; i < 10; ++i) h.snapshot.installedApps.push_back(installedCallingApp(CallingAppCatalog::all()[i].id.toUtf8().constData()));
    EXPECT_FALSE(h.present().showsFilter);
    h.snapshot.installedApps.push_back(installedCallingApp("goto"));
    CallingAppSetupPageView view = h.present();
    EXPECT_TRUE(view.showsFilter);
    EXPECT_EQ(view.countText, QStringLiteral("11"));

    // Three apps alone would be below the threshold, so it is the query that keeps the filter
    // visible here. The count stays at 3 although no row matches.
    h.snapshot.searchQuery = QStringLiteral("nothing like it");
    h.snapshot.installedApps.resize(3);
    view = h.present();
    EXPECT_EQ(view.listContent, CallingAppSetupPageView::ListContent::noMatches);
    EXPECT_EQ(view.emptyTitle, QStringLiteral("No matching apps"));
    EXPECT_TRUE(view.showsFilter) << "a query that hides every app can still be cleared";
    EXPECT_EQ(view.countText, QStringLiteral("3")) << "the count is of installed apps, not of shown ones";

    // The query is still set. With nothing installed the list reports noApps rather than
    // noMatches, and the filter goes away, since there is nothing left to search.
    h.snapshot.installedApps.clear();
    view = h.present();
    EXPECT_EQ(view.listContent, CallingAppSetupPageView::ListContent::noApps);
    EXPECT_FALSE(view.showsFilter);
    EXPECT_EQ(view.emptyTitle, QStringLiteral("No supported calling apps installed"));
    EXPECT_FALSE(view.hasSelection);
    EXPECT_EQ(view.noSelectionText, QStringLiteral("Select an installed app"));
}

// The three apps cover the three states: FaceTime is running, Zoom is installed but idle, and
// WhatsApp has a web setup instead of a desktop one. The accessible name joins the app name with
// the state in lower case, so it carries the state without relying on colour.
TEST(CallingAppSetupPresenter, RowsSayWhatRunsWhatIsInstalledAndWhatIsWebOnly) {
    PresenterHarness h;
    h.snapshot.installedApps = {installedCallingApp("facetime", true), installedCallingApp("zoom"), installedCallingApp("whatsapp")};
    const CallingAppSetupPageView view = h.present(QStringLiteral("zoom"));
    ASSERT_EQ(view.rows.size(), 3u);
    struct Expected {
        const char* state;
        const char* color;
        const char* accessible;
        bool selected;
    };
    // In the same order as installedApps above; the loop pairs them by index.
    const Expected expected[] = {{"Running", "green", "FaceTime, running", false},
                                 {"Installed", "secondary", "Zoom Workplace, installed", true},
                                 {"Web setup available", "orange", "WhatsApp, web setup available", false}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(view.rows[i].stateText, QString::fromUtf8(expected[i].state));
        EXPECT_EQ(view.rows[i].stateColor, QString::fromUtf8(expected[i].color));
        EXPECT_EQ(view.rows[i].accessibleName, QString::fromUtf8(expected[i].accessible));
        EXPECT_EQ(view.rows[i].isSelected, expected[i].selected);
        EXPECT_TRUE(view.rows[i].isEnabled);
    }
    // While a setup is being carried out, neither another row nor a refresh can be chosen, so the
    // app being configured cannot change underneath it.
    h.snapshot.isConfiguring = true;
    for (const CallingAppRowView& row : h.present(QStringLiteral("zoom")).rows) EXPECT_FALSE(row.isEnabled);
    EXPECT_FALSE(h.present(QStringLiteral("zoom")).refresh.isEnabled);

    // A selected row that the filter hides keeps the detail on its app.
    h.snapshot.isConfiguring = false;
    h.snapshot.searchQuery = QStringLiteral("face");
    const CallingAppSetupPageView filtered = h.present(QStringLiteral("zoom"));
    EXPECT_EQ(filtered.rows.size(), 1u);
    EXPECT_EQ(filtered.appName, QStringLiteral("Zoom Workplace"));
}

// Each of the three apps takes a different path: FaceTime can be configured automatically, Zoom
// has its audio settings opened, and WhatsApp is set up in a browser. The device names in the
// steps come from the harness's snapshot.
TEST(CallingAppSetupPresenter, GuidanceForDesktopFaceTimeAndWebSetups) {
    PresenterHarness h;
    h.snapshot.installedApps = {installedCallingApp("facetime"), installedCallingApp("zoom"), installedCallingApp("whatsapp")};

    const CallingAppSetupPageView facetime = h.present(QStringLiteral("facetime"));
    EXPECT_EQ(facetime.guidance.title, QStringLiteral("Manual setup for FaceTime"));
    EXPECT_EQ(facetime.guidance.titleSymbol, QStringLiteral("input-mouse"));
    ASSERT_TRUE(facetime.guidance.symbolNote);
    EXPECT_EQ(facetime.guidance.symbolNote->text, QStringLiteral("Automatic setup is also available for FaceTime."));
    EXPECT_EQ(facetime.guidance.steps, (QStringList{"Open FaceTime using the button below.", "Go to Video.",
                                                    "Set Microphone or Input to OmbriAI Mic (virtual).",
                                                    "Set Speaker or Output to OmbriAI Speaker (virtual)."}));
    // The order of the actions matters to the checks: index 0 opens the app for manual setup,
    // index 1 is the automatic action and the default button. The size is asserted first so that
    // indexing stays in range.
    ASSERT_EQ(facetime.actions.size(), 2u);
    EXPECT_EQ(facetime.actions[0].button.title, QStringLiteral("Open App"));
    EXPECT_EQ(facetime.actions[0].button.accessibleName, QStringLiteral("Open FaceTime for manual setup"));
    EXPECT_EQ(facetime.actions[1].button.title, QStringLiteral("Configure FaceTime"));
    EXPECT_EQ(facetime.actions[1].button.symbol, QStringLiteral("check-circle"));
    EXPECT_EQ(facetime.actions[1].button.toolTip, QStringLiteral("Requires Accessibility access to select FaceTime audio devices"));
    EXPECT_TRUE(facetime.actions[1].isDefault);

    // Zoom uses the same two places, but its second action opens the audio settings, with another
    // title and symbol. No symbol note offers automatic setup as it did for FaceTime.
    const CallingAppSetupPageView zoom = h.present(QStringLiteral("zoom"));
    EXPECT_FALSE(zoom.guidance.symbolNote);
    EXPECT_TRUE(zoom.guidance.notes.isEmpty());
    EXPECT_EQ(zoom.guidance.steps.at(1), QStringLiteral("Go to Profile menu > Settings > Audio."));
    EXPECT_EQ(zoom.actions[1].button.title, QStringLiteral("Open Audio Settings"));
    EXPECT_EQ(zoom.actions[1].button.symbol, QStringLiteral("applications-system"));
    EXPECT_EQ(zoom.badges.front().text, QStringLiteral("Installed on this computer"));
    EXPECT_EQ(zoom.accessNote, QStringLiteral("Manual setup works without assistive technologies turned on."));

    // A web setup has a single action, since there is no desktop app to open or configure, and
    // five steps where FaceTime has four.
    const CallingAppSetupPageView web = h.present(QStringLiteral("whatsapp"));
    EXPECT_TRUE(web.guidance.isWeb);
    EXPECT_EQ(web.guidance.title, QStringLiteral("Set up WhatsApp Web"));
    EXPECT_EQ(web.guidance.titleColor, QStringLiteral("orange"));
    ASSERT_EQ(web.guidance.notes.size(), 3);
    EXPECT_EQ(web.guidance.notes[1], QStringLiteral("Recommended: Google Chrome, Chromium, Microsoft Edge, Brave."));
    ASSERT_TRUE(web.guidance.symbolNote);
    EXPECT_EQ(web.guidance.symbolNote->symbol, QStringLiteral("info-filled"));
    ASSERT_EQ(web.guidance.steps.size(), 5);
    EXPECT_EQ(web.guidance.steps[2], QStringLiteral("Go to During a call > More or Settings > Audio."));
    ASSERT_EQ(web.actions.size(), 1u);
    EXPECT_EQ(web.actions[0].kind, CallingAppActionView::Kind::openWebSetup);
    EXPECT_EQ(web.actions[0].button.title, QStringLiteral("Open WhatsApp Web"));
    EXPECT_EQ(web.badges.size(), 2u);
    EXPECT_EQ(web.badges[1].text, QStringLiteral("WhatsApp Web supported"));
    EXPECT_EQ(web.accessNote, QStringLiteral("Opening WhatsApp Web works without assistive technologies turned on."));

    // A web setup with neither browsers nor a note shows only the first note.
    h.snapshot.installedApps[2].definition.webAudioSetup->recommendedBrowsers.clear();
    // WhatsApp is at index 2 because of the order in which this test filled the list. Both
    // optional parts are emptied together: the notes fall from three to one and the symbol note
    // disappears. The check shows their joint effect, not which part feeds which line.
    h.snapshot.installedApps[2].definition.webAudioSetup->availabilityNote.reset();
    const CallingAppSetupPageView bare = h.present(QStringLiteral("whatsapp"));
    EXPECT_EQ(bare.guidance.notes.size(), 1);
    EXPECT_FALSE(bare.guidance.symbolNote);
}

// First the action buttons are checked against three flags, then the status area: the notice for
// missing virtual devices, each kind of status, no status, and the restart button.
TEST(CallingAppSetupPresenter, ActionsAndStatusFollowBusyRouteAndConfiguring) {
    PresenterHarness h;
    h.snapshot.installedApps = {installedCallingApp("zoom")};
    struct Case {
        bool configuring, busy, route;
        bool openEnabled, automaticEnabled;
    };
    // Opening the app depends on configuring alone: it stays enabled when busy and without the
    // route. The automatic action needs all three to be right, so each of the last three rows
    // breaks one condition and turns it off.
    const Case cases[] = {{false, false, true, true, true},
                          {true, false, true, false, false},
                          {false, true, true, true, false},
                          {false, false, false, true, false}};
    for (const Case& c : cases) {
        h.snapshot.isConfiguring = c.configuring;
        h.snapshot.isBusy = c.busy;
        h.snapshot.isCallingAppAudioRouteAvailable = c.route;
        const CallingAppSetupPageView view = h.present(QStringLiteral("zoom"));
        EXPECT_EQ(view.actions[0].button.isEnabled, c.openEnabled);
        EXPECT_EQ(view.actions[1].button.isEnabled, c.automaticEnabled);
        // Progress follows configuring, not busy: the third row is busy and disables the button
        // without showing progress.
        EXPECT_EQ(view.actions[1].button.showsProgress, c.configuring);
        if (c.configuring) {
            EXPECT_EQ(view.actions[1].button.title, QStringLiteral("Working..."));
        }
    }

    // Without the virtual devices the notice replaces any status, with the default device names.
    h.snapshot = {};
    // The reset also emptied the app list, the route flag and the device names. Zoom has to be put
    // back to be selectable, while the names stay unset so that the defaults appear.
    h.snapshot.installedApps = {installedCallingApp("zoom")};
    h.snapshot.status = CallingAppSetupStatus{CallingAppSetupStatus::Kind::success, QStringLiteral("Done"), QStringLiteral("All set"), false};
    CallingAppSetupPageView view = h.present(QStringLiteral("zoom"));
    EXPECT_EQ(view.statusArea.content, CallingAppStatusAreaView::Content::virtualAudioUnavailable);
    EXPECT_EQ(view.statusArea.title, QStringLiteral("Virtual audio is not ready"));
    ASSERT_TRUE(view.statusArea.button);
    EXPECT_EQ(view.statusArea.button->title, QStringLiteral("Reload"));
    EXPECT_EQ(view.microphoneName, QStringLiteral("OmbriAI Mic"));
    EXPECT_EQ(view.speakerName, QStringLiteral("OmbriAI Speaker"));
    EXPECT_EQ(view.guidance.steps.at(2), QStringLiteral("Set Microphone or Input to OmbriAI Mic."));
    // Being busy leaves the notice in place and only disables its Reload button.
    h.snapshot.isBusy = true;
    EXPECT_FALSE(h.present(QStringLiteral("zoom")).statusArea.button->isEnabled);

    // The snapshot carries over, so both flags are set back first. Without the route, the notice
    // would hide every status in the table below.
    h.snapshot.isBusy = false;
    h.snapshot.isCallingAppAudioRouteAvailable = true;
    struct StatusCase {
        CallingAppSetupStatus::Kind kind;
        bool offersSettings;
        const char* symbol;
        const char* color;
    };
    // Progress has an empty symbol. Only the attention row offers settings, so it is the one row
    // where the Open Settings button must exist; the others must have no button at all.
    const StatusCase statuses[] = {{CallingAppSetupStatus::Kind::progress, false, "", "accent"},
                                   {CallingAppSetupStatus::Kind::success, false, "emblem-default", "green"},
                                   {CallingAppSetupStatus::Kind::attention, true, "dialog-warning", "orange"},
                                   {CallingAppSetupStatus::Kind::failure, false, "close-circle-filled", "red"}};
    for (const StatusCase& c : statuses) {
        h.snapshot.status = CallingAppSetupStatus{c.kind, QStringLiteral("T"), QStringLiteral("D"), c.offersSettings};
        view = h.present(QStringLiteral("zoom"));
        EXPECT_EQ(view.statusArea.content, CallingAppStatusAreaView::Content::status);
        EXPECT_EQ(view.statusArea.symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(view.statusArea.color, QString::fromUtf8(c.color));
        EXPECT_EQ(view.statusArea.button.has_value(), c.offersSettings);
        if (c.offersSettings) {
            EXPECT_EQ(view.statusArea.button->title, QStringLiteral("Open Settings"));
        }
    }
    h.snapshot.status.reset();
    EXPECT_EQ(h.present(QStringLiteral("zoom")).statusArea.content, CallingAppStatusAreaView::Content::none);

    // An app to restart: the button names it, and waits while a conversation (a call) runs here.
    CallingAppSetupStatus restart{CallingAppSetupStatus::Kind::attention, QStringLiteral("T"), QStringLiteral("D"), false};
    // Settings are not offered here, so the button that appears can only come from this flag.
    restart.offersRestart = true;
    h.snapshot.status = restart;
    // The button is present in both rounds; a running conversation only disables it.
    for (const bool conversation : {false, true}) {
        h.snapshot.isConversationRunning = conversation;
        view = h.present(QStringLiteral("zoom"));
        ASSERT_TRUE(view.statusArea.button);
        EXPECT_TRUE(view.statusArea.buttonRestartsApp);
        EXPECT_EQ(view.statusArea.button->title, QStringLiteral("Restart Zoom Workplace"));
        EXPECT_EQ(view.statusArea.button->isEnabled, !conversation);
    }
}

TEST(CallingAppSetupPresenter, GuidanceNamesTheLinuxMenuPathOfTheAppsDebianShips) {
    PresenterHarness h;
    h.snapshot.installedApps = {installedCallingApp("telegram"), installedCallingApp("mumble"), installedCallingApp("linphone"),
                                installedCallingApp("jami")};
    // Listed in another order than installedApps, which shows that the guidance follows the
    // selected identifier and not the position.
    const std::pair<const char*, const char*> paths[] = {
        {"mumble", "Go to Configure > Settings... > Audio Input."},
        {"telegram", "Go to Main menu (top left) > Settings > Speakers and Camera."},
        {"linphone", "Go to Menu button (top right) > Preferences > Audio."},
        {"jami", "Go to Settings button (top left) > Audio and video."},
    };
    // Step 1 is the second step, after the one that opens the app. The identifier is added to the
    // failure message, as all four share this one line.
    for (const auto& [id, step] : paths) EXPECT_EQ(h.present(QString::fromUtf8(id)).guidance.steps.at(1), QString::fromUtf8(step)) << id;
}

} // namespace
} // namespace ombrelo
