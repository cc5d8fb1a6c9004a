/*
 * Runs the configurator of calling applications against a scripted accessibility tree, and tests
 * its element queries on such a tree directly. A scripted application supplies menus, focus and
 * settings windows whose handlers change the tree when the configurator presses, picks or sends
 * keys. Each test builds that tree, runs one setup and compares the result with the recorded
 * actions, key presses and waits. Sleeping goes through a virtual sleeper, so time is recorded and
 * can trigger later events without real delays.
 */
#include "OmbreloApp/CallingApps/CallingAppAccessibilityConfigurator.h"
#include "Platform/Accessibility/ScriptedAccessibilityAutomation.h"

#include <gtest/gtest.h>

namespace ombrelo {
namespace {

using Element = ScriptedAccessibilityAutomation::ElementPointer;
using Key = AccessibilityKeyPress;
using std::chrono::milliseconds;

constexpr qint32 kCallPid = 777;

// A calling application: a menu bar whose items open menus (the menu gets the focus), items that
// close their menu when picked, and a settings window reached through the application menu.
struct ScriptedCallingApp {
    // The members below are initialised in the order they are declared, and each builds on an
    // earlier one: the application needs the automation, the window and menu bar need the
    // application. Moving one up would use an empty pointer.
    std::shared_ptr<ScriptedAccessibilityAutomation> automation = std::make_shared<ScriptedAccessibilityAutomation>();
    VirtualAccessibilitySleeper sleeper;
    Element app = automation->addApplication(kCallPid, QStringLiteral("Caller"));
    Element window = automation->add(app, QStringLiteral("frame"), QStringLiteral("Caller"));
    Element menuBar = automation->add(app, QStringLiteral("menu bar"));

    ScriptedCallingApp() {
        // Escape closes an open menu.
        std::weak_ptr<ScriptedAccessibilityAutomation> weak = automation;
        ScriptedAccessibilityAutomation::Element* application = app.get();
        automation->onKeyPress = [weak, application](ScriptedAccessibilityAutomation::KeyPressRecord press) {
            // Return clears the focus just as Escape does, since confirming an item closes its
            // menu too. Losing the focus is what stands for a closed menu throughout these tests;
            // the menu elements remain in the tree.
            if (press.key == Key::escape || press.key == Key::returnKey) application->focused.reset();
        };
    }

    // A menu-bar item whose menu lists the items; picking an item closes the menu unless `staysOpen`.
    Element menu(const QString& title, const QStringList& items, bool staysOpen = false) {
        Element bar = automation->add(menuBar, QStringLiteral("menu bar item"), title);
        Element popup = automation->add(bar, QStringLiteral("popup menu"));
        ScriptedAccessibilityAutomation::Element* application = app.get();
        std::weak_ptr<ScriptedAccessibilityAutomation::Element> popupWeak = popup;
        // Pressing the bar item opens its menu simply by giving it the focus. The handler holds
        // the popup weakly because the bar item that stores the handler also owns the popup
        // through its children.
        bar->onAction = [application, popupWeak] { application->focused = popupWeak; };
        for (const QString& title : items) {
            Element item = automation->add(popup, QStringLiteral("menu item"), title);
            // With staysOpen the items get no handler, so after a pick the focus remains on the
            // popup until a key press or a test's own handler changes it.
            if (!staysOpen) item->onAction = [application] { application->focused.reset(); };
        }
        return bar;
    }

    CallingAppConfigurationResult run(const CallingAppDefinition& definition, const QString& microphone = QStringLiteral("OmbriAI Mic"),
                                      const QString& speaker = QStringLiteral("OmbriAI Speaker")) {
        // Each run gets a new configurator, while the tree, the recorded actions and the virtual
        // time carry over, so a second run on the same application starts from what the first one
        // left.
        CallingAppAccessibilityConfigurator configurator(automation, [this](milliseconds wait) { sleeper.sleep(wait); });
        return configurator.configure(kCallPid, definition, microphone, speaker);
    }

    std::vector<QString> picks() const {
        std::vector<QString> found;
        // Picks of menu items and presses of other elements are recorded with different prefixes,
        // which is how the tests tell a chosen device from an opened menu. The five characters cut
        // off are "pick ".
        for (const QString& action : automation->actions())
            if (action.startsWith(QLatin1String("pick "))) found.push_back(action.mid(5));
        return found;
    }
    std::vector<Key> keys() const {
        std::vector<Key> found;
        for (const auto& press : automation->keyPresses()) {
            // Checked on each recorded press, so that a key sent to another process fails
            // whichever test asks for the keys.
            EXPECT_EQ(press.processIdentifier, kCallPid);
            found.push_back(press.key);
        }
        return found;
    }
};

CallingAppDefinition deviceMenusApp() {
    CallingAppDefinition definition;
    definition.id = QStringLiteral("caller");
    definition.name = QStringLiteral("Caller");
    definition.applicationNames = {QStringLiteral("Caller")};
    definition.setupStrategy = CallingAppSetupStrategy::deviceMenus;
    definition.deviceMenuNames = {QStringLiteral("Video"), QStringLiteral("Audio")};
    return definition;
}

// The application name here is "Caller Desktop" and not the accessible name "Caller".
// ScriptedSettingsApp gives its application menu the same title, so that menu is found by the
// catalogue's name.
CallingAppDefinition preferencesApp(QStringList sections) {
    CallingAppDefinition definition;
    definition.id = QStringLiteral("caller");
    definition.name = QStringLiteral("Caller");
    definition.applicationNames = {QStringLiteral("Caller Desktop")};
    definition.settingsSectionNames = std::move(sections);
    return definition;
}

// The File menu holds the exact microphone title but is not among deviceMenuNames, so it must stay
// untouched. In the Video menu "OmbriAI Mic 2" must not match, while " ombriai mic " does: titles
// are compared whole, without regard to case or outer spaces.
TEST(CallingAppAccessibilityConfigurator, PicksBothDevicesFromPermittedMenus) {
    ScriptedCallingApp caller;
    caller.menu(QStringLiteral("File"), {QStringLiteral("OmbriAI Mic")});
    caller.menu(QStringLiteral("Video"), {QStringLiteral("FaceTime HD Camera"), QStringLiteral("OmbriAI Mic 2"), QStringLiteral(" ombriai mic "),
                                         QStringLiteral("OmbriAI Speaker")});

    EXPECT_EQ(caller.run(deviceMenusApp()), CallingAppConfigurationResult::configured());
    EXPECT_EQ(caller.picks(), (std::vector<QString>{" ombriai mic ", "OmbriAI Speaker"})) << "the exact title key, in a permitted menu only";
    EXPECT_EQ(caller.keys(), std::vector<Key>{Key::escape});
    // Pins both the number and the order of the waits: one of 150 ms and five of 250 ms, 1400 ms
    // of virtual time for two successful picks.
    EXPECT_EQ(caller.sleeper.waits(), (std::vector<milliseconds>{milliseconds(150), milliseconds(250), milliseconds(250), milliseconds(250),
                                                                 milliseconds(250), milliseconds(250)}));
}

TEST(CallingAppAccessibilityConfigurator, ReportsWhichDeviceCouldNotBePicked) {
    ScriptedCallingApp speakerOnly;
    speakerOnly.menu(QStringLiteral("Video"), {QStringLiteral("OmbriAI Speaker")});
    // The arguments are microphone first, speaker second, so this reads as the microphone missing
    // and the speaker picked. One failed device does not stop the search for the other.
    EXPECT_EQ(speakerOnly.run(deviceMenusApp()), CallingAppConfigurationResult::partiallyConfigured(false, true));

    ScriptedCallingApp neither;
    neither.menu(QStringLiteral("Video"), {QStringLiteral("Camera")});
    neither.menu(QStringLiteral("Audio"), {QStringLiteral("Built-in")});
    EXPECT_EQ(neither.run(deviceMenusApp()), CallingAppConfigurationResult::manualSetupRequired());
    // Both walks ran over both menus, each closed with Escape after eight scans of its items.
    int presses = 0;
    for (const QString& action : neither.automation->actions()) presses += action.startsWith(QLatin1String("press "));
    // Two devices searched through two menus make four presses. The keys below number five because
    // one Escape is sent before the first menu is opened.
    EXPECT_EQ(presses, 4);
    EXPECT_EQ(neither.keys(), (std::vector<Key>{Key::escape, Key::escape, Key::escape, Key::escape, Key::escape}));
}

TEST(CallingAppAccessibilityConfigurator, ConfirmsAPickThatLeftItsMenuOpenOnlyWhenTheTargetHasTheFocus) {
    // The focused item is the device: Return confirms it.
    ScriptedCallingApp focusedTarget;
    Element bar = focusedTarget.menu(QStringLiteral("Audio"), {QStringLiteral("OmbriAI Mic"), QStringLiteral("OmbriAI Speaker")}, true);
    ScriptedAccessibilityAutomation::Element* application = focusedTarget.app.get();
    for (const Element& item : bar->children.front()->children) {
        std::weak_ptr<ScriptedAccessibilityAutomation::Element> self = item;
        // Replaces the missing action of a menu that stays open: a pick moves the focus to the
        // item itself. The handler holds the item weakly, since the item stores the handler and
        // would otherwise keep itself alive.
        item->onAction = [application, self] { application->focused = self; };
    }
    EXPECT_EQ(focusedTarget.run(deviceMenusApp()), CallingAppConfigurationResult::configured());
    // The first Escape precedes the menus, and each pick is then confirmed by one Return. That
    // Return clears the focus, so the menu counts as closed before the second device is looked
    // for.
    EXPECT_EQ(focusedTarget.keys(), (std::vector<Key>{Key::escape, Key::returnKey, Key::returnKey}));

    // Another item keeps the focus: no Return, the menu is closed with Escape and the pick does not count.
    ScriptedCallingApp otherFocused;
    Element other = otherFocused.menu(QStringLiteral("Audio"), {QStringLiteral("Built-in"), QStringLiteral("OmbriAI Mic")}, true);
    ScriptedAccessibilityAutomation::Element* otherApplication = otherFocused.app.get();
    std::weak_ptr<ScriptedAccessibilityAutomation::Element> builtIn = other->children.front()->children.front();
    // Picking the microphone leaves the focus on "Built-in". A Return at this point would choose
    // the wrong device, which is why none may be sent.
    other->children.front()->children.back()->onAction = [otherApplication, builtIn] { otherApplication->focused = builtIn; };
    // The menu has no speaker item either, so neither device counts and the result is not a
    // partial one.
    EXPECT_EQ(otherFocused.run(deviceMenusApp()), CallingAppConfigurationResult::manualSetupRequired());
    for (Key key : otherFocused.keys()) EXPECT_NE(key, Key::returnKey);
}

// A settings window that opens through the application menu's settings item (or the shortcut)
// and holds sections as tabs.
struct ScriptedSettingsApp : ScriptedCallingApp {
    Element settings;
    bool shortcutOpens = false;

    explicit ScriptedSettingsApp(const QStringList& sections, const QString& appMenu = QStringLiteral("Caller Desktop"),
                                 const QString& settingsItem = QString::fromUtf8("Settings\u2026")) {
        Element bar = menu(appMenu, {QStringLiteral("About"), settingsItem});
        Element item = bar->children.front()->children.back();
        ScriptedAccessibilityAutomation::Element* application = app.get();
        ScriptedAccessibilityAutomation* tree = automation.get();
        Element parent = window;
        std::vector<QString> names(sections.begin(), sections.end());
        const auto open = [tree, parent, names, this] {
            // The settings window is built once and stays in the tree, so the menu item and the
            // shortcut can both ask for it without a second dialog appearing. It also gives tests
            // that run twice one window to extend.
            if (settings) return;
            settings = tree->add(parent, QStringLiteral("dialog"), QStringLiteral("Settings"));
            Element tabs = tree->add(settings, QStringLiteral("page tab list"));
            for (const QString& name : names) tree->add(tabs, QStringLiteral("page tab"), name);
        };
        item->onAction = [application, open] {
            application->focused.reset();
            open();
        };
        // The base class's handler is kept and called first. Without it Escape and Return would no
        // longer clear the focus, and opened menus would seem to stay open.
        std::function<void(KeyPressRecord)> previous = automation->onKeyPress;
        automation->onKeyPress = [previous, open, this](KeyPressRecord press) {
            previous(press);
            if (press.key == Key::settingsShortcut && shortcutOpens) open();
        };
    }
    using KeyPressRecord = ScriptedAccessibilityAutomation::KeyPressRecord;
};

TEST(CallingAppAccessibilityConfigurator, ClicksASpecificSectionRightAfterAShortcutTheCatalogueKnows) {
    ScriptedSettingsApp caller({QStringLiteral("General"), QStringLiteral("Audio and Video")});
    caller.shortcutOpens = true;
    // Neither spelling equals the tab's "Audio and Video" letter for letter, but the match ignores
    // case. The lone settings shortcut in the keys also shows that no Escape is sent ahead of it.
    CallingAppDefinition definition = preferencesApp({QStringLiteral("Audio & video"), QStringLiteral("Audio and video")});
    definition.linuxSettingsShortcut = CallingAppSettingsShortcut::controlComma;
    EXPECT_EQ(caller.run(definition), CallingAppConfigurationResult::settingsOpened());
    EXPECT_EQ(caller.keys(), std::vector<Key>{Key::settingsShortcut});
    const std::vector<QString> actions = caller.automation->actions();
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.back(), QStringLiteral("press Audio and Video"));
    for (const QString& action : actions) EXPECT_FALSE(action.contains(QLatin1String("Caller Desktop"))) << "the application menu stays shut";
}

TEST(CallingAppAccessibilityConfigurator, ReachesGenericSectionsOnlyThroughTheApplicationMenu) {
    // "Settings…" with the one ellipsis character is the settings item, as is "Preferences...".
    for (const QString& item : {QString::fromUtf8("Settings\u2026"), QStringLiteral("Preferences...")}) {
        ScriptedSettingsApp caller({QStringLiteral("General"), QStringLiteral("Audio")}, QStringLiteral("Caller Desktop"), item);
        caller.shortcutOpens = true; // opened by the shortcut, but a generic name is not clicked there
        EXPECT_EQ(caller.run(preferencesApp({QStringLiteral("Audio")})), CallingAppConfigurationResult::settingsOpened()) << item.toStdString();
        const std::vector<QString> actions = caller.automation->actions();
        // The first two actions are compared by index and the press on the section by the last
        // position, so other actions may lie between them.
        ASSERT_GE(actions.size(), 2u);
        EXPECT_EQ(actions.front(), QStringLiteral("press Caller Desktop")) << "nothing is clicked before the application menu";
        EXPECT_EQ(actions[1], QStringLiteral("pick ") + item);
        EXPECT_EQ(actions.back(), QStringLiteral("press Audio"));
    }
}

TEST(CallingAppAccessibilityConfigurator, ClimbsToAnAncestorWhenASectionCannotBePressed) {
    ScriptedSettingsApp caller({QStringLiteral("General")});
    caller.shortcutOpens = true;
    // This run finds no matching section and its result is not checked. It is needed because
    // caller.settings is empty until the window has been opened, and the row below is added to it.
    caller.run(preferencesApp({QStringLiteral("Voice & Video")})); // opens the window
    Element row = caller.automation->add(caller.settings, QStringLiteral("list item"));
    Element cell = caller.automation->add(row, QStringLiteral("table cell"));
    Element label = caller.automation->add(cell, QStringLiteral("label"), QStringLiteral("Voice and Video settings"));
    // Label and cell refuse the press, so the configurator moves up to the row, which accepts.
    // Failed presses are recorded too: the list ends with the label's title and two entries with
    // an empty title, one for the cell and one for the row. The label also shows that "&" matches
    // "and" and that further words may follow the section name.
    label->pressFails = true;
    cell->pressFails = true;
    EXPECT_EQ(caller.run(preferencesApp({QStringLiteral("Voice & Video")})), CallingAppConfigurationResult::settingsOpened());
    const std::vector<QString> actions = caller.automation->actions();
    ASSERT_GE(actions.size(), 3u);
    EXPECT_EQ(std::vector<QString>(actions.end() - 3, actions.end()),
              (std::vector<QString>{"press Voice and Video settings", "press ", "press "}));
}

TEST(CallingAppAccessibilityConfigurator, GivesUpWithoutASettingsSection) {
    ScriptedSettingsApp caller({QStringLiteral("General")});
    EXPECT_EQ(caller.run(preferencesApp({QStringLiteral("Audio")})), CallingAppConfigurationResult::manualSetupRequired());
    // The section search ran four times with three waits between them.
    int sectionWaits = 0;
    // Only waits of exactly 150 ms are counted; the comparison adds one for each match. Three
    // waits lie between four searches, so there is none after the last failure.
    for (milliseconds wait : caller.sleeper.waits()) sectionWaits += wait == milliseconds(150);
    EXPECT_EQ(sectionWaits, 3);

    // The section exists here but cannot be reached: the menu carries another application's name
    // and its item is no settings title, so the window stays unopened.
    ScriptedSettingsApp noMenu({QStringLiteral("Audio")}, QStringLiteral("Somebody Else"), QStringLiteral("Print..."));
    EXPECT_EQ(noMenu.run(preferencesApp({QStringLiteral("Audio")})), CallingAppConfigurationResult::manualSetupRequired());
}

TEST(CallingAppAccessibilityConfigurator, SwitchesManualAccessibilityOnForTheRunOnly) {
    struct Case {
        std::optional<AccessibilityValue> before;
        bool writable;
        std::vector<std::pair<QString, AccessibilityValue>> writes;
        bool waitsForIt;
    };
    const QString attribute = QStringLiteral("manual accessibility");
    // Already on: nothing is written. Off or unreadable but writable: it is switched on, then
    // written back as false, also where there was no value before. Not writable: the single failed
    // attempt is recorded, with no restoring write and no wait. Only a successful change therefore
    // leads to the 250 ms wait at the start and to the second write at the end.
    const std::vector<Case> cases{
        {AccessibilityValue{true}, true, {}, false},
        {AccessibilityValue{false}, true, {{attribute, AccessibilityValue{true}}, {attribute, AccessibilityValue{false}}}, true},
        {std::nullopt, true, {{attribute, AccessibilityValue{true}}, {attribute, AccessibilityValue{false}}}, true},
        {std::nullopt, false, {{attribute, AccessibilityValue{true}}}, false},
    };
    for (const Case& c : cases) {
        ScriptedSettingsApp caller({QStringLiteral("Audio & Video")});
        caller.shortcutOpens = true;
        caller.app->manualAccessibility = c.before;
        caller.app->manualAccessibilityWritable = c.writable;
        EXPECT_EQ(caller.run(preferencesApp({QStringLiteral("Audio & Video")})), CallingAppConfigurationResult::settingsOpened());
        EXPECT_EQ(caller.automation->writes(), c.writes);
        ASSERT_FALSE(caller.sleeper.waits().empty());
        EXPECT_EQ(caller.sleeper.waits().front() == milliseconds(250), c.waitsForIt);
    }
}

// The settings of a Linux application: its item in any top-level menu, under any of the titles
// Linux applications give it, and no shortcut sent that the catalogue does not know.
TEST(CallingAppAccessibilityConfigurator, FindsTheSettingsItemInAnyMenuOfALinuxMenuBar) {
    struct Case {
        QString menu;
        QString item;
        std::optional<QStringList> linuxPath;
    };
    // The first two rows pair an ordinary menu with a usual settings title, the third finds
    // "Configure..." in a menu named "Settings". The last title is given by linuxSettingsPath,
    // which lists menu, item and section in that order.
    const std::vector<Case> cases{
        {QStringLiteral("Edit"), QString::fromUtf8("Preferences\u2026"), std::nullopt},
        {QStringLiteral("Tools"), QStringLiteral("Settings..."), std::nullopt},
        {QStringLiteral("Settings"), QStringLiteral("Configure..."), std::nullopt},
        {QStringLiteral("Call"), QStringLiteral("Audio and call options"), QStringList{"Call", "Audio and call options", "Audio"}},
    };
    for (const Case& c : cases) {
        ScriptedCallingApp caller;
        caller.menu(QStringLiteral("File"), {QStringLiteral("New call"), QStringLiteral("Quit")});
        Element bar = caller.menu(c.menu, {QStringLiteral("Copy"), c.item});
        caller.menu(QStringLiteral("Help"), {QStringLiteral("About")});
        Element window = caller.window;
        ScriptedAccessibilityAutomation* tree = caller.automation.get();
        ScriptedAccessibilityAutomation::Element* application = caller.app.get();
        // The last item is the settings entry; its action closes the menu and opens a dialog that
        // holds the section. The "Copy" item keeps the plain action from menu().
        bar->children.front()->children.back()->onAction = [tree, window, application] {
            application->focused.reset();
            Element dialog = tree->add(window, QStringLiteral("dialog"), QStringLiteral("Preferences"));
            tree->add(tree->add(dialog, QStringLiteral("page tab list")), QStringLiteral("page tab"), QStringLiteral("Audio"));
        };
        CallingAppDefinition definition = preferencesApp({QStringLiteral("Audio")});
        definition.linuxSettingsPath = c.linuxPath;
        EXPECT_EQ(caller.run(definition), CallingAppConfigurationResult::settingsOpened()) << c.item.toStdString();
        // Three actions are the whole run. The File and Help menus are absent from the list, so
        // their items are read from the tree without opening them.
        EXPECT_EQ(caller.automation->actions(), (std::vector<QString>{QStringLiteral("press ") + c.menu, QStringLiteral("pick ") + c.item,
                                                                      QStringLiteral("press Audio")}))
            << "only the menu that holds the item is opened";
        EXPECT_TRUE(caller.keys().empty()) << "no shortcut guessed, no Escape";
    }
}

TEST(CallingAppAccessibilityConfigurator, TriesTheCataloguesKnownMenuFirst) {
    // Both menus offer "Settings..." and both lead to an "Audio" section, so the result alone
    // would not show which one was used. Only the recorded actions tell the menu from
    // linuxSettingsPath apart from the application's own.
    ScriptedSettingsApp caller({QStringLiteral("Audio")}, QStringLiteral("Caller Desktop"), QStringLiteral("Settings..."));
    Element known = caller.menu(QStringLiteral("Configure"), {QStringLiteral("Audio Wizard..."), QStringLiteral("Settings...")});
    Element window = caller.window;
    ScriptedAccessibilityAutomation* tree = caller.automation.get();
    ScriptedAccessibilityAutomation::Element* application = caller.app.get();
    known->children.front()->children.back()->onAction = [tree, window, application] {
        application->focused.reset();
        tree->add(tree->add(window, QStringLiteral("dialog"), QStringLiteral("Configuration")), QStringLiteral("list item"), QStringLiteral("Audio"));
    };
    CallingAppDefinition definition = preferencesApp({QStringLiteral("Audio")});
    definition.linuxSettingsPath = QStringList{"Configure", "Settings...", "Audio"};
    EXPECT_EQ(caller.run(definition), CallingAppConfigurationResult::settingsOpened());
    const std::vector<QString> actions = caller.automation->actions();
    ASSERT_GE(actions.size(), 2u);
    EXPECT_EQ(actions, (std::vector<QString>{"press Configure", "pick Settings...", "press Audio"}))
        << "the application's own menu is never opened";
}

TEST(CallingAppAccessibilityConfigurator, FailsWithinMomentsWhenNoMenuHoldsTheSettings) {
    for (const bool hasMenus : {true, false}) {
        ScriptedCallingApp caller;
        if (hasMenus) {
            // The "Audio" menu bears the name of the wanted section and its item begins with the
            // same word, yet neither is a settings item. The second round has an empty menu bar
            // and must end the same way.
            caller.menu(QStringLiteral("Server"), {QStringLiteral("Connect..."), QStringLiteral("Quit")});
            caller.menu(QStringLiteral("Audio"), {QStringLiteral("Audio Statistics...")});
        }
        EXPECT_EQ(caller.run(preferencesApp({QStringLiteral("Audio")})), CallingAppConfigurationResult::manualSetupRequired());
        EXPECT_TRUE(caller.automation->actions().empty()) << "no menu opened, nothing pressed";
        EXPECT_TRUE(caller.keys().empty());
        // Virtual time: the sum of the waits asked for has to stay below one second, so a long
        // retry loop would show up here.
        EXPECT_LT(caller.sleeper.now(), milliseconds(1000));
    }
}

// Mumble's "Settings..." answers only once the dialog it opened closes: the dialog is the answer,
// and the setup goes on inside it without a key press that would close it.
TEST(CallingAppAccessibilityConfigurator, GoesOnInTheModalDialogAnUnansweredActionOpened) {
    for (const milliseconds dialogAfter : {milliseconds(0), milliseconds(900)}) {
        ScriptedCallingApp caller;
        caller.menu(QStringLiteral("Self"), {QStringLiteral("Audio Statistics...")});
        // The menu stays open after the pick, because the action has not returned while the dialog
        // is up. The configurator thus faces a focused menu and a pick without an answer, and has
        // to notice the new dialog instead.
        Element configure = caller.menu(QStringLiteral("Configure"), {QStringLiteral("Settings..."), QStringLiteral("Audio Wizard...")}, true);
        Element item = configure->children.front()->children.front();
        item->answersLate = true;
        ScriptedAccessibilityAutomation* tree = caller.automation.get();
        Element app = caller.app;
        VirtualAccessibilitySleeper* sleeper = &caller.sleeper;
        const auto openDialog = [tree, app] {
            Element dialog = tree->add(app, QStringLiteral("dialog"), QStringLiteral("Mumble Configuration"));
            Element pages = tree->add(dialog, QStringLiteral("list"));
            tree->add(pages, QStringLiteral("list item"), QStringLiteral("Audio Input"));
            tree->add(pages, QStringLiteral("list item"), QStringLiteral("Audio Output"));
        };
        item->onAction = [openDialog, sleeper, dialogAfter] {
            // With zero delay the dialog appears during the pick itself. Otherwise it is scheduled
            // 900 ms later in virtual time, so it comes up only if the configurator keeps waiting
            // after the unanswered action.
            if (dialogAfter == milliseconds(0)) openDialog();
            else sleeper->at(sleeper->now() + dialogAfter, openDialog);
        };
        CallingAppDefinition definition = preferencesApp({QStringLiteral("Audio Input"), QStringLiteral("Audio Output"), QStringLiteral("Audio")});
        definition.linuxSettingsPath = QStringList{"Configure", "Settings...", "Audio Input"};
        EXPECT_EQ(caller.run(definition), CallingAppConfigurationResult::settingsOpened());
        // All three section names are wanted, but the first one that exists is pressed and the run
        // ends there, without a press on "Audio Output".
        EXPECT_EQ(caller.automation->actions(),
                  (std::vector<QString>{"press Configure", "pick Settings...", "press Audio Input"}));
        EXPECT_TRUE(caller.keys().empty()) << "no Escape into the dialog the setup opened";
    }

    // No dialog came: the pick counts as failed and the open menu alone is closed.
    ScriptedCallingApp silent;
    // The item gets no action, so nothing opens and the pick stays unanswered. The one Escape is
    // for the Configure menu, which still has the focus.
    Element configure = silent.menu(QStringLiteral("Configure"), {QStringLiteral("Settings...")}, true);
    configure->children.front()->children.front()->answersLate = true;
    EXPECT_EQ(silent.run(preferencesApp({QStringLiteral("Audio")})), CallingAppConfigurationResult::manualSetupRequired());
    EXPECT_EQ(silent.keys(), std::vector<Key>{Key::escape});
}

TEST(CallingAppAccessibilityConfigurator, SendsNoEscapeWhileAWindowItOpenedShows) {
    // A device pick that opened a window (a confirmation) and left its menu open: the menu is not
    // closed with a key that would reach the window instead.
    ScriptedCallingApp caller;
    Element bar = caller.menu(QStringLiteral("Audio"), {QStringLiteral("OmbriAI Mic"), QStringLiteral("OmbriAI Speaker")}, true);
    ScriptedAccessibilityAutomation* tree = caller.automation.get();
    Element app = caller.app;
    // The pick adds a dialog to the application and leaves the focus on the popup. An Escape meant
    // for the menu would then reach the dialog and dismiss the question.
    bar->children.front()->children.front()->onAction = [tree, app] { tree->add(app, QStringLiteral("dialog"), QStringLiteral("Use this microphone?")); };
    // The result is ignored on purpose, as the keys alone carry the rule under test.
    caller.run(deviceMenusApp());
    EXPECT_EQ(caller.keys(), std::vector<Key>{Key::escape}) << "only the Escape before anything was opened";
}

TEST(CallingAppAccessibilityElementQueries, SearchesBreadthFirstWithinItsLimits) {
    ScriptedAccessibilityAutomation tree;
    Element app = tree.addApplication(1, QStringLiteral("App"));
    CallingAppAccessibilityElementQueries queries(tree);
    const AccessibilityElement root = tree.applicationElement(1, {}, {});
    EXPECT_TRUE(queries.descendants(root, std::nullopt, 1).empty()) << "a limit of one visits only the root";

    Element a = tree.add(app, QStringLiteral("panel"), QStringLiteral("a"));
    Element b = tree.add(app, QStringLiteral("panel"), QStringLiteral("b"));
    Element shared = tree.add(a, QStringLiteral("push button"), QStringLiteral("shared"));
    // The button now hangs below both panels, so the search meets it twice and has to return it
    // once, at the place where "a" first leads to it. Both panels come ahead of it because a whole
    // level is finished before the next.
    tree.link(b, shared);
    Element hidden = tree.add(b, QStringLiteral("label"), QStringLiteral("unreadable"));
    hidden->unreadable = true;
    // The root is visited but not returned, so the four elements below it are all that is listed.
    // The unreadable label stays in the result with an empty title instead of being dropped or
    // ending the search.
    std::vector<QString> titles;
    for (const AccessibilityElement& element : queries.descendants(root, std::nullopt, 100)) titles.push_back(queries.menuTitle(element));
    EXPECT_EQ(titles, (std::vector<QString>{"a", "b", "shared", ""})) << "each element once, in the order first reached";
    EXPECT_EQ(queries.descendants(root, QSet<QString>{QString()}, 100).size(), 1u) << "an unreadable role is the empty role";
    EXPECT_EQ(queries.descendants(root, QSet<QString>{QStringLiteral("panel")}, 100).size(), 2u);
    // The limit counts visits and not results: root, "a" and "b" use up the three, which leaves
    // two elements to return.
    EXPECT_EQ(queries.descendants(root, std::nullopt, 3).size(), 2u) << "three distinct elements visited, the root among them";

    // A chain 20 levels deep: elements at depth 16 are visited, their children are not.
    Element chain = app;
    // The titles are the depths, with the application at depth 0. The limit of 1000 lies far above
    // the number of elements, so only the depth rule can stop the search, and the last title shows
    // where it did.
    for (int depth = 1; depth <= 20; ++depth) chain = tree.add(chain, QStringLiteral("filler"), QString::number(depth));
    QStringList depths;
    for (const AccessibilityElement& element : queries.descendants(root, QSet<QString>{QStringLiteral("filler")}, 1000))
        depths << queries.menuTitle(element);
    EXPECT_EQ(depths.size(), 16);
    EXPECT_EQ(depths.last(), QStringLiteral("16"));
}

TEST(CallingAppAccessibilityElementQueries, ReadsTextsAndTheFocusedMenu) {
    ScriptedAccessibilityAutomation tree;
    Element app = tree.addApplication(1, QStringLiteral("App"));
    CallingAppAccessibilityElementQueries queries(tree);
    const AccessibilityElement root = tree.applicationElement(1, {}, {});
    Element tab = tree.add(app, QStringLiteral("page tab"), QStringLiteral("Audio"));
    tab->description = QStringLiteral("Audio settings");
    tab->identifier = QStringLiteral("audio-tab");
    const AccessibilityElement tabElement = queries.descendants(root, std::nullopt, 10).front();
    // Title, description and identifier are joined with single spaces. The value has not been set
    // yet and takes no place at all.
    EXPECT_EQ(queries.elementText(tabElement), QStringLiteral("Audio Audio settings audio-tab"));
    tab->value = QString();
    // The visible text runs title, value, description and leaves the identifier out. A value that
    // is present but empty still gets its separators, hence the two spaces; the element read here
    // was fetched before the value was set, so texts are read anew on each call.
    EXPECT_EQ(queries.visibleElementText(tabElement), QStringLiteral("Audio  Audio settings")) << "an empty value keeps its place";

    Element menu = tree.add(app, QStringLiteral("popup menu"));
    Element item = tree.add(menu, QStringLiteral("menu item"));
    // Menu and item exist but nothing has the focus, and being in the tree is not enough.
    EXPECT_EQ(queries.focusedMenuItemTitle(root), std::nullopt);
    tree.setFocused(app, menu);
    EXPECT_EQ(queries.focusedMenuItemTitle(root), std::nullopt) << "a focused menu has no item title";
    EXPECT_TRUE(queries.focusedMenuElement(root));
    tree.setFocused(app, item);
    // An empty text and no result mean different things: the first says that a menu item has the
    // focus but bears no name, the second that no menu item is focused.
    EXPECT_EQ(queries.focusedMenuItemTitle(root), QString()) << "an item without title or value gives the empty text";
    tree.setFocused(app, tab);
    // The focus is now on a tab outside the menu, so the popup still in the tree must not be taken
    // for an open one.
    EXPECT_FALSE(queries.focusedMenuElement(root));
}

} // namespace
} // namespace ombrelo
