/*
 * Drives CallingAppSetupModel through finding installed apps, selecting one, opening a web
 * version, asking for accessibility access, configuring audio and restarting an app. Most tests
 * follow one path: build a harness, add desktop entries and processes to a recording workspace,
 * call refresh() so the model sees them, run an operation, then read the model's status and the
 * calls that the fakes recorded. Accessibility is a scripted tree of menus, so what an app exposes
 * is set item by item. One test uses the real desktop workspace with a live child process instead.
 * Two things are shared by the whole process and outlive a single model: the accessibility prompt
 * session, which the harness resets, and the accessibility executor, which two tests block on
 * purpose and must release.
 */
#include "OmbreloApp/CallingApps/CallingAppSetupModel.h"
#include "OmbreloCore/Foundation/SerialExecutor.h"
#include "Platform/Accessibility/ScriptedAccessibilityAutomation.h"
#include "Platform/Workspace/DesktopWorkspace.h"
#include "Platform/Workspace/RecordingWorkspace.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>
#include <unistd.h>

namespace ombrelo {
namespace {

using Kind = CallingAppSetupStatus::Kind;

// Sleeps of the model end at once: its one wait is not what these tests look at.
class InstantSetupClock final : public Clock {
public:
    // Both readings are real time; only the waiting is cut out, so a sleep of any length leaves
    // these clocks almost where they were.
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::chrono::nanoseconds monotonicNow() const override { return std::chrono::steady_clock::now().time_since_epoch(); }
    // Neither overload suspends, and the second ignores its token, so a cancelled sleep also ends
    // here as a normal return.
    QCoro::Task<> sleep(std::chrono::milliseconds) override { co_return; }
    QCoro::Task<> sleep(std::chrono::milliseconds, CancellationToken) override { co_return; }
};

// Wraps a setup that a test starts but does not wait for. The task is taken by value so that this
// coroutine's frame owns it, while done is a plain pointer and must outlive the coroutine.
// OwnerGone counts as an ordinary end, since the model may be destroyed while its setup is
// suspended; any other exception leaves done false, and the waiting test then fails.
QCoro::Task<> awaitSetupAndMark(QCoro::Task<> task, bool* done) {
    try {
        co_await std::move(task);
    } catch (const OwnerGone&) {
    }
    *done = true;
}

// Holds one model with its fakes. The model is the last member, so it is destroyed first, while
// everything its dependencies refer to still exists.
struct SetupModelHarness {
    QTemporaryDir folder;
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    std::shared_ptr<ScriptedAccessibilityAutomation> accessibility = std::make_shared<ScriptedAccessibilityAutomation>();
    // Receives the waits that the model asks for through the callback below. That callback
    // captures this, so the sleeper must be declared before the model and the harness must stay at
    // one address.
    VirtualAccessibilitySleeper sleeper;
    // Held by pointer so that the constructor can reset the prompt session first, and so that a
    // test can destroy the model in the middle of a setup.
    std::unique_ptr<CallingAppSetupModel> model;

    SetupModelHarness() {
        // Whether access was already asked for is kept outside the model. Without a reset here and
        // in the destructor, one test's prompt would suppress the prompt that another test
        // expects.
        CallingAppAccessibilityPromptSession::resetForTesting();
        model = std::make_unique<CallingAppSetupModel>(CallingAppSetupModel::Dependencies{
            workspace, accessibility, std::make_shared<InstantSetupClock>(), [this](std::chrono::milliseconds wait) { sleeper.sleep(wait); }});
    }
    ~SetupModelHarness() { CallingAppAccessibilityPromptSession::resetForTesting(); }

    // Adds an entry to the workspace only; the model does not know of it until refresh(). With no
    // executable given, the identifier becomes the program's name: "mumble" gets /usr/bin/mumble,
    // the path a fake process must carry to count as that app running.
    DesktopApplicationEntry install(const QString& identifier, const QString& name, const QString& executable = {}) {
        DesktopApplicationEntry entry;
        entry.identifier = identifier;
        entry.name = name;
        entry.path = folder.filePath(identifier + QStringLiteral(".desktop"));
        // Opening for writing is enough to create an empty file. It has to exist because a match
        // by identifier also depends on the entry file being there, as the Signal case below
        // shows.
        QFile file(entry.path);
        file.open(QIODevice::WriteOnly);
        entry.executablePath = executable.isEmpty() ? QStringLiteral("/usr/bin/") + identifier : executable;
        entry.command = {entry.executablePath};
        workspace->installed.push_back(entry);
        return entry;
    }

    // Keeps the model's own order, so comparing this list checks the order as well as the
    // contents.
    QStringList installedIDs() const {
        QStringList ids;
        for (const InstalledCallingApp& app : model->installedApps()) ids << app.id();
        return ids;
    }

    // Returns once the setup has ended, so a test can read the final status at once. A test that
    // must act while the setup is still going cannot use it.
    void runSetup() { test::run(model->setUpSelectedAppAudio(QStringLiteral("OmbriAI Mic"), QStringLiteral("OmbriAI Speaker"))); }
};

// Entries are added as telegram, zoom, slack, notes, signal but come out as zoom, slack, telegram,
// signal: the order does not follow installation, and the uncatalogued notes entry is dropped.
TEST(CallingAppSetupModel, FindsCataloguedApplicationsInCatalogueOrder) {
    SetupModelHarness h;
    h.model->refresh();
    EXPECT_TRUE(h.model->installedApps().empty());
    EXPECT_EQ(h.model->selectedAppID(), std::nullopt);
    EXPECT_EQ(h.model->status(), std::nullopt);

    h.install(QStringLiteral("org.telegram.desktop"), QStringLiteral("Some Telegram"));  // by identifier
    h.install(QStringLiteral("zoom"), QStringLiteral(" ZOOM Workplace "));               // by name, folded
    h.install(QStringLiteral("slack"), QStringLiteral("Unrelated"));                     // by the entry's identifier as a name
    h.install(QStringLiteral("notes"), QStringLiteral("Notes"));
    // Signal could match by identifier or by name. Removing its file rules out the first, so its
    // presence in the result proves the second.
    DesktopApplicationEntry gone = h.install(QStringLiteral("org.whispersystems.signal-desktop"), QStringLiteral("Signal"));
    QFile::remove(gone.path);  // an identifier whose entry file is gone falls through to the names
    h.model->refresh();
    EXPECT_EQ(h.installedIDs(), (QStringList{"zoom", "slack", "telegram", "signal"}));
    // Nothing was selected before, so the refresh picks the first app in the list.
    EXPECT_EQ(h.model->selectedAppID(), QStringLiteral("zoom"));
    // Index 2 is telegram. The name shown is the one from the installed entry, not one from the
    // catalogue.
    EXPECT_EQ(h.model->installedApps()[2].application.name, QStringLiteral("Some Telegram"));
}

// Running means a process runs the entry's program: the launcher's entry in a process's environment
// is inherited by whatever the application starts (a shell, `sleep`), so it alone is not the app.
TEST(CallingAppSetupModel, TheUsersOwnEntryWinsAndRunningIsSeenByTheProgram) {
    SetupModelHarness h;
    // Both Discord entries match by name, with case ignored, and collapse into one app. The one
    // kept is the second, whose program lies under the home folder.
    h.install(QStringLiteral("system-discord"), QStringLiteral("Discord"), QStringLiteral("/opt/discord/Discord"));
    h.install(QStringLiteral("user-discord"), QStringLiteral("discord"), QStringLiteral("/home/me/discord/Discord"));
    h.install(QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram"));
    // Process 10 runs the program of the Discord entry that was kept. Process 11 runs sleep and
    // only carries Telegram's entry identifier, so Telegram must still read as not running.
    h.workspace->running = {{10, QStringLiteral("/home/me/discord/Discord"), {}},
                            {11, QStringLiteral("/usr/bin/sleep"), QStringLiteral("org.telegram.desktop")}};
    h.model->refresh();
    ASSERT_EQ(h.installedIDs(), (QStringList{"discord", "telegram"}));
    EXPECT_EQ(h.model->installedApps()[0].application.identifier, QStringLiteral("user-discord"));
    EXPECT_TRUE(h.model->installedApps()[0].isRunning);
    EXPECT_FALSE(h.model->installedApps()[1].isRunning) << "only a child carrying Telegram's entry runs";
    // Process 12 runs /usr/bin/org.telegram.desktop, the path that install() derived from the
    // identifier, and that match is what turns isRunning true.
    h.workspace->running.push_back({12, QStringLiteral("/usr/bin/org.telegram.desktop"), QStringLiteral("org.telegram.desktop")});
    h.model->refresh();
    EXPECT_TRUE(h.model->installedApps()[1].isRunning);
}

TEST(CallingAppSetupModel, KeepsOrMovesTheSelectionOnRefresh) {
    SetupModelHarness h;
    h.install(QStringLiteral("zoom"), QStringLiteral("Zoom Workplace"));
    h.install(QStringLiteral("slack"), QStringLiteral("Slack"));
    h.model->refresh();
    h.model->selectApp(QStringLiteral("slack"));
    // The web setup is used here only to give the model some status, so that the steps below can
    // show when a status is kept and when it is cleared.
    h.model->openWebAudioSetup({QStringLiteral("Web"), QStringLiteral("https://example.com/"), {}, {}, std::nullopt});
    ASSERT_TRUE(h.model->status());
    h.model->refresh();
    EXPECT_EQ(h.model->selectedAppID(), QStringLiteral("slack"));
    EXPECT_TRUE(h.model->status()) << "still installed: selection and status stay";
    h.model->selectApp(QStringLiteral("slack"));
    EXPECT_TRUE(h.model->status()) << "selecting the selected app keeps the status";

    // Removes slack, the last entry installed. The selection cannot stay on an app that is gone,
    // so it moves to zoom, and the status that belonged to slack goes with it.
    h.workspace->installed.pop_back();
    h.model->refresh();
    EXPECT_EQ(h.model->selectedAppID(), QStringLiteral("zoom"));
    EXPECT_EQ(h.model->status(), std::nullopt);
}

// An address is opened only with an https scheme, whatever its letter case. Plain http and an
// address without a scheme are refused as invalid. A good address that the desktop fails to open
// is a failure too, but its text repeats the address so that the user can open it by hand.
TEST(CallingAppSetupModel, OpensTheWebSetupOnlyOverHttps) {
    SetupModelHarness h;
    struct Case {
        const char* address;
        // The answer the recording workspace gives when it is asked to open an address.
        bool opensURLs;
        std::optional<QString> detail;
        Kind kind;
    };
    const Case cases[] = {
        {"HTTPS://web.example.com/", true, QStringLiteral("Follow the web setup steps shown here to choose the OmbriAI devices."), Kind::success},
        {"http://web.example.com/", true, QStringLiteral("The saved web address is invalid."), Kind::failure},
        {"web.example.com", true, QStringLiteral("The saved web address is invalid."), Kind::failure},
        {"https://web.example.com/", false, QStringLiteral("Open https://web.example.com/ in a supported browser."), Kind::failure},
    };
    for (const Case& c : cases) {
        h.workspace->opensURLs = c.opensURLs;
        h.model->openWebAudioSetup({QStringLiteral("Example Web"), QString::fromUtf8(c.address), {}, {}, std::nullopt});
        ASSERT_TRUE(h.model->status());
        EXPECT_EQ(h.model->status()->kind, c.kind) << c.address;
        EXPECT_EQ(h.model->status()->detail, c.detail) << c.address;
        if (c.kind == Kind::success) {
            EXPECT_EQ(h.model->status()->title, QStringLiteral("Example Web opened"));
        }
    }
    // Attempts are recorded even when they fail: the first and last cases reach the workspace,
    // making 2, and the two invalid addresses are turned away before it.
    EXPECT_EQ(h.workspace->openedURLs.size(), 2);
}

TEST(CallingAppSetupModel, AutomaticSetupOfAWebOnlyAppOpensTheWebVersionWithoutAccessibility) {
    SetupModelHarness h;
    // Access is withheld on purpose. WhatsApp is set up through its web version, which needs no
    // control of another program's menus, so the count of trust requests must stay at 0.
    h.accessibility->trusted = false;
    h.install(QStringLiteral("net.whatsapp.WhatsApp"), QStringLiteral("WhatsApp"));
    h.model->refresh();
    h.runSetup();
    EXPECT_EQ(h.accessibility->trustRequests(), 0);
    ASSERT_EQ(h.workspace->openedURLs.size(), 1);
    EXPECT_EQ(h.workspace->openedURLs.front().host(), QStringLiteral("web.whatsapp.com"));
    EXPECT_EQ(h.model->status()->title, QStringLiteral("WhatsApp Web opened"));
    EXPECT_FALSE(h.model->isConfiguring());
}

// Follows the permission status from its first appearance to granted access: no status before the
// first request, one request however often setup is pressed, a restart hint after a return without
// access, and a success status once access is there.
TEST(CallingAppSetupModel, AsksForAccessibilityOncePerLaunch) {
    SetupModelHarness h;
    h.accessibility->trusted = false;
    h.install(QStringLiteral("zoom"), QStringLiteral("Zoom Workplace"));
    h.install(QStringLiteral("com.apple.FaceTime"), QStringLiteral("FaceTime"));
    h.model->refresh();
    h.model->selectApp(QStringLiteral("zoom"));
    h.model->refreshAccessibilityAccess(false);
    EXPECT_EQ(h.model->status(), std::nullopt) << "never asked: nothing to say yet";

    h.runSetup();
    EXPECT_EQ(h.accessibility->trustRequests(), 1);
    ASSERT_TRUE(h.model->status());
    EXPECT_EQ(h.model->status()->title, QStringLiteral("Allow Accessibility access"));
    EXPECT_TRUE(h.model->status()->offersAccessibilitySettings);
    EXPECT_TRUE(h.model->status()->detail.contains(QStringLiteral("open the calling app's audio settings")));
    // Setup stops at the missing permission before it touches the app, so nothing is started that
    // could not then be configured.
    EXPECT_TRUE(h.workspace->launches.empty());

    h.runSetup();
    EXPECT_EQ(h.accessibility->trustRequests(), 1) << "the prompt is asked for once per launch";

    // Another selection while untrusted: cleared, then the permission status again with its phrase.
    h.model->selectApp(QStringLiteral("facetime"));
    ASSERT_TRUE(h.model->status());
    EXPECT_TRUE(h.model->status()->detail.contains(QStringLiteral("select audio devices in the calling app")));

    h.model->openAccessibilitySettings();
    EXPECT_EQ(h.workspace->accessibilitySettingsOpenings, 1);
    // The settings were opened just before and access is still missing on return, which is what
    // turns the status into the restart hint.
    h.model->refreshAccessibilityAccess(true);
    EXPECT_EQ(h.model->status()->title, QStringLiteral("Restart OmbriAI to apply access"));

    h.accessibility->trusted = true;
    h.model->refreshAccessibilityAccess(true);
    EXPECT_EQ(h.model->status()->title, QStringLiteral("Accessibility access is ready"));
    EXPECT_EQ(h.model->status()->kind, Kind::success);
    h.model->refreshAccessibilityAccess(true);
    EXPECT_EQ(h.model->status()->title, QStringLiteral("Accessibility access is ready")) << "any other status stays";
}

// A desktop whose accessibility settings cannot be opened: the page says what to do by hand, and
// coming back is not taken as a return from settings that never opened.
TEST(CallingAppSetupModel, AccessibilitySettingsThatDoNotOpenShowTheStepsByHand) {
    SetupModelHarness h;
    h.install(QStringLiteral("zoom"), QStringLiteral("Zoom Workplace"));
    h.accessibility->trusted = false;
    h.model->refresh();
    h.runSetup();
    ASSERT_TRUE(h.model->status());
    ASSERT_TRUE(h.model->status()->offersAccessibilitySettings);

    h.workspace->opensAccessibilitySettings = false;
    h.model->openAccessibilitySettings();
    // The counter records attempts, so it reads 1 although the settings did not open.
    EXPECT_EQ(h.workspace->accessibilitySettingsOpenings, 1);
    ASSERT_TRUE(h.model->status());
    EXPECT_EQ(h.model->status()->kind, Kind::attention);
    EXPECT_EQ(h.model->status()->title, QStringLiteral("Open accessibility settings manually"));
    EXPECT_TRUE(h.model->status()->detail.contains(QStringLiteral("turn on assistive technologies")));
    EXPECT_FALSE(h.model->status()->offersAccessibilitySettings) << "the button did nothing: it is not offered again";

    // Returning to the program while untrusted: still the steps by hand, no "Restart OmbriAI".
    h.model->refreshAccessibilityAccess(true);
    EXPECT_EQ(h.model->status()->title, QStringLiteral("Open accessibility settings manually"));
    // Granting access must be noticed from the manual steps as well, not only from the status that
    // offers the settings button.
    h.accessibility->trusted = true;
    h.model->refreshAccessibilityAccess(true);
    EXPECT_EQ(h.model->status()->title, QStringLiteral("Accessibility access is ready")) << "turned on by hand";
}

TEST(CallingAppSetupModel, AutomaticSetupActivatesOrLaunchesThenReportsTheConfiguratorsResult) {
    // FaceTime is not running at first, so the first setup has to launch it and the second has to
    // find it and activate it. Between the two runs only one menu item is added, which moves the
    // result from partly done to complete.
    SetupModelHarness h;
    h.install(QStringLiteral("com.apple.FaceTime"), QStringLiteral("FaceTime"));
    h.model->refresh();
    // The launched process has a menu with only the speaker in it.
    ScriptedAccessibilityAutomation::ElementPointer app = h.accessibility->addApplication(4242, QStringLiteral("FaceTime"));
    // The tree runs from application to menu bar to the Video menu to the device item. The
    // application is registered under 4242, the process that a launch yields here, as the
    // activation in the second run confirms.
    ScriptedAccessibilityAutomation::ElementPointer bar = h.accessibility->add(app, QStringLiteral("menu bar"));
    ScriptedAccessibilityAutomation::ElementPointer video = h.accessibility->add(bar, QStringLiteral("menu bar item"), QStringLiteral("Video"));
    h.accessibility->add(video, QStringLiteral("menu item"), QStringLiteral("OmbriAI Speaker"));

    std::vector<bool> configuring;
    // After the setup isConfiguring() is false again, so the value is sampled at each change
    // signal; this is how the test proves that it was true in between.
    QObject::connect(h.model.get(), &CallingAppSetupModel::changed, [&] { configuring.push_back(h.model->isConfiguring()); });
    h.runSetup();
    ASSERT_EQ(h.workspace->launches.size(), 1u);
    ASSERT_TRUE(h.model->status());
    EXPECT_EQ(h.model->status()->kind, Kind::attention);
    EXPECT_EQ(h.model->status()->title, QStringLiteral("Setup partially completed"));
    EXPECT_EQ(h.model->status()->detail,
              QStringLiteral("The speaker was configured, but FaceTime did not expose OmbriAI Mic. Choose it manually in the app's audio controls."));
    EXPECT_FALSE(h.model->isConfiguring());
    EXPECT_TRUE(std::find(configuring.begin(), configuring.end(), true) != configuring.end());
    EXPECT_TRUE(h.model->installedApps().front().isRunning) << "refreshed after the setup";

    // Running now: activated, not launched again; the microphone appears too.
    h.accessibility->add(video, QStringLiteral("menu item"), QStringLiteral("OmbriAI Mic"));
    h.runSetup();
    EXPECT_EQ(h.workspace->launches.size(), 1u);
    EXPECT_EQ(h.workspace->activations, std::vector<qint32>{4242});
    EXPECT_EQ(h.model->status()->title, QStringLiteral("Audio configured"));
    EXPECT_EQ(h.model->status()->detail, QStringLiteral("FaceTime now uses OmbriAI Mic and OmbriAI Speaker."));
}

// An application already running without accessibility cannot be reached: the page offers to
// restart it, which asks it to quit and starts it again; one started by the setup itself and still
// unreachable gets the manual steps.
TEST(CallingAppSetupModel, OffersToRestartARunningAppThatIsNotOnTheAccessibilityBus) {
    SetupModelHarness h;
    h.install(QStringLiteral("mumble"), QStringLiteral("Mumble"));
    // The process runs Mumble's program, but no application was added to the accessibility tree,
    // so the model can see that it runs and cannot reach it.
    h.workspace->running.push_back(RunningApplication{88, QStringLiteral("/usr/bin/mumble"), QString()});
    h.model->refresh();
    h.runSetup();
    ASSERT_TRUE(h.model->status());
    EXPECT_EQ(h.model->status()->title, QStringLiteral("Restart Mumble for automatic setup"));
    EXPECT_TRUE(h.model->status()->offersRestart);
    // An app that cannot be reached must get no key presses, since they could land in some other
    // window.
    EXPECT_TRUE(h.accessibility->keyPresses().empty());

    // It quits when asked: started again from its entry.
    test::run(h.model->restartSelectedApp());
    // The process is asked to quit first and the entry is launched afterwards, so one termination
    // and one launch are expected.
    EXPECT_EQ(h.workspace->terminations, std::vector<qint32>{88});
    ASSERT_EQ(h.workspace->launches.size(), 1u);
    EXPECT_EQ(h.workspace->launches.front().identifier, QStringLiteral("mumble"));
    EXPECT_EQ(h.model->status()->title, QStringLiteral("Mumble restarted"));
    EXPECT_FALSE(h.model->isConfiguring());

    // Started by the setup and still unreachable: nothing to restart, the manual steps.
    SetupModelHarness launched;
    // No process is listed here, so the setup starts Mumble itself. A restart would bring nothing
    // new, and the status points to the manual steps instead.
    launched.install(QStringLiteral("mumble"), QStringLiteral("Mumble"));
    launched.model->refresh();
    launched.runSetup();
    ASSERT_TRUE(launched.model->status());
    EXPECT_EQ(launched.model->status()->title, QStringLiteral("Open audio settings manually"));
    EXPECT_FALSE(launched.model->status()->offersRestart);

    // One that does not quit (it asks its user, or is in a call) is left running, never killed.
    SetupModelHarness stubborn;
    stubborn.install(QStringLiteral("mumble"), QStringLiteral("Mumble"));
    stubborn.workspace->running.push_back(RunningApplication{89, QStringLiteral("/usr/bin/mumble"), QString()});
    // The request to quit is recorded but the process stays in the list. The model must give up
    // without a launch, or a second copy would run beside the first.
    stubborn.workspace->terminatedProcessesEnd = false;
    stubborn.model->refresh();
    test::run(stubborn.model->restartSelectedApp());
    EXPECT_EQ(stubborn.workspace->terminations, std::vector<qint32>{89});
    EXPECT_TRUE(stubborn.workspace->launches.empty());
    EXPECT_EQ(stubborn.model->status()->title, QStringLiteral("Mumble did not quit"));

    // Two copies run (this user's other session): no restart is offered, none is asked to quit.
    SetupModelHarness twice;
    twice.install(QStringLiteral("mumble"), QStringLiteral("Mumble"));
    // Processes 90 and 91 run the same program, so nothing tells which of them the user means.
    twice.workspace->running.push_back(RunningApplication{90, QStringLiteral("/usr/bin/mumble"), QString()});
    twice.workspace->running.push_back(RunningApplication{91, QStringLiteral("/usr/bin/mumble"), QString()});
    twice.model->refresh();
    twice.runSetup();
    ASSERT_TRUE(twice.model->status());
    EXPECT_EQ(twice.model->status()->title, QStringLiteral("Open audio settings manually"));
    EXPECT_FALSE(twice.model->status()->offersRestart);
    // Called although the status offers no restart: the operation itself has to refuse, not just
    // the page.
    test::run(twice.model->restartSelectedApp());
    EXPECT_TRUE(twice.workspace->terminations.empty());
}

// A real child that inherited Mumble's launcher entry (`sleep`, as a program Mumble started) on the
// real desktop: it is not taken for Mumble, and "Restart" never asks it to quit.
TEST(CallingAppSetupModel, ARestartNeverStopsAProgramThatOnlyInheritedTheAppsEntry) {
    QTemporaryDir folder;
    const QString apps = folder.filePath(QStringLiteral("applications"));
    const QString bin = folder.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(apps) && QDir().mkpath(bin));
    // Gives Exec=mumble a program to resolve to in the temporary folder. It exits at once, so the
    // launch at the end leaves no process behind.
    test::writeScript(bin + QStringLiteral("/mumble"), "exit 0\n");
    const QString entry = apps + QStringLiteral("/info.mumble.Mumble.desktop");
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Mumble\nExec=mumble\n");
    // Closing flushes the text to disk, which must happen before the workspace reads the entry.
    file.close();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // GIO sets this variable for an application it launches, and child processes inherit it.
    // Setting it on sleep imitates a program that Mumble started.
    environment.insert(QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE"), entry);
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    // Entries come from the temporary folder only, so applications installed on the machine cannot
    // appear and exactly one app is expected below. Processes are the real ones from /proc.
    auto workspace =
        std::make_shared<DesktopWorkspace>(DesktopWorkspace::Locations{{apps}, bin, QStringLiteral("/proc"), static_cast<uint>(::getuid())});
    // Makes sure that the workspace really sees the entry on the child. Without this the later
    // checks could pass just because the inherited entry was never noticed.
    ASSERT_TRUE(test::waitUntil([&] {
        for (const RunningApplication& process : workspace->runningApplications())
            if (process.processIdentifier == child.processId()) return process.desktopEntryIdentifier == QLatin1String("info.mumble.Mumble");
        return false;
    })) << "the child does not carry the entry";

    CallingAppSetupModel model(CallingAppSetupModel::Dependencies{workspace, std::make_shared<ScriptedAccessibilityAutomation>(),
                                                                  std::make_shared<InstantSetupClock>(), [](std::chrono::milliseconds) {}});
    model.refresh();
    ASSERT_EQ(model.installedApps().size(), 1u);
    EXPECT_FALSE(model.installedApps().front().isRunning);
    // No process runs Mumble's program, so there is nothing to stop and the restart goes straight
    // to launching the entry.
    test::run(model.restartSelectedApp());
    ASSERT_TRUE(model.status());
    EXPECT_EQ(model.status()->title, QStringLiteral("Mumble restarted")) << "started from its entry, nothing asked to quit";
    // The effect of a signal may take a moment to show, so the child is watched for half a second
    // instead of being checked once.
    EXPECT_TRUE(test::staysFalseFor([&] { return child.state() != QProcess::Running; }, std::chrono::milliseconds(500))) << "the child was stopped";
    // Ends the 60-second sleep now that the test is done with it.
    child.kill();
    child.waitForFinished();
}

// Where the app's own process shows nothing on the accessibility bus, an application carrying its
// name is driven only when its process is the app's: one running its program, or one started under
// its entry. A lone program that merely carries the name gets no pick.
TEST(CallingAppSetupModel, AnApplicationFoundByItsNameAloneIsDrivenOnlyWhenItsProcessIsTheApps) {
    // Each case changes only what process 5000 is; the app's own process and the menus stay the
    // same, so any difference in the result comes from that process.
    struct Case {
        const char* what;
        RunningApplication namesake;
        bool driven;
    };
    const QString program = QStringLiteral("/opt/facetime/facetime-bin");
    const Case cases[] = {
        {"a lone program", {5000, QStringLiteral("/usr/bin/impostor"), {}}, false},
        {"another copy of the program", {5000, program, {}}, true},
        {"a program started under the entry", {5000, QStringLiteral("/opt/facetime/facetime-helper"), QStringLiteral("com.apple.FaceTime")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupModelHarness h;
        h.install(QStringLiteral("com.apple.FaceTime"), QStringLiteral("FaceTime"), program);
        // Process 4000 is the app's but has nothing in the accessibility tree. The menus below
        // belong to 5000, which can be found only through the name FaceTime.
        h.workspace->running = {{4000, program, {}}, c.namesake};
        ScriptedAccessibilityAutomation::ElementPointer app = h.accessibility->addApplication(5000, QStringLiteral("FaceTime"));
        ScriptedAccessibilityAutomation::ElementPointer bar = h.accessibility->add(app, QStringLiteral("menu bar"));
        ScriptedAccessibilityAutomation::ElementPointer video = h.accessibility->add(bar, QStringLiteral("menu bar item"), QStringLiteral("Video"));
        h.accessibility->add(video, QStringLiteral("menu item"), QStringLiteral("OmbriAI Mic"));
        h.accessibility->add(video, QStringLiteral("menu item"), QStringLiteral("OmbriAI Speaker"));
        h.model->refresh();
        h.runSetup();
        // The process brought forward is 4000 in all three cases, even where 5000 runs the same
        // program.
        EXPECT_EQ(h.workspace->activations, std::vector<qint32>{4000});
        ASSERT_TRUE(h.model->status());
        // Compares two truth values, so the case that must not be driven does not depend on which
        // other title it gets.
        EXPECT_EQ(h.model->status()->title == QStringLiteral("Audio configured"), c.driven) << h.model->status()->title.toStdString();
        // The title alone would not show a stray pick. For the lone program the list of actions
        // must be empty, meaning that none of its menu items was touched.
        EXPECT_EQ(h.accessibility->actions().empty(), !c.driven);
    }
}

TEST(CallingAppSetupModel, ARunningAppTheDesktopCannotRaiseIsStillDrivenThroughItsMenus) {
    SetupModelHarness h;
    h.install(QStringLiteral("com.apple.FaceTime"), QStringLiteral("FaceTime"), QStringLiteral("/opt/facetime/facetime-bin"));
    h.workspace->running.push_back(RunningApplication{77, QStringLiteral("/opt/facetime/facetime-bin"), QString()});
    // The attempt to raise the app is still recorded but fails. It must lead neither to a second
    // launch nor to an early end of the setup.
    h.workspace->activatesApplications = false;
    h.model->refresh();
    ScriptedAccessibilityAutomation::ElementPointer app = h.accessibility->addApplication(77, QStringLiteral("FaceTime"));
    ScriptedAccessibilityAutomation::ElementPointer bar = h.accessibility->add(app, QStringLiteral("menu bar"));
    ScriptedAccessibilityAutomation::ElementPointer video = h.accessibility->add(bar, QStringLiteral("menu bar item"), QStringLiteral("Video"));
    h.accessibility->add(video, QStringLiteral("menu item"), QStringLiteral("OmbriAI Mic"));
    h.accessibility->add(video, QStringLiteral("menu item"), QStringLiteral("OmbriAI Speaker"));

    // Capturing starts after the refresh, so the lines checked below come from the setup.
    test::LogCapture log;
    h.runSetup();
    EXPECT_TRUE(h.workspace->launches.empty());
    EXPECT_EQ(h.workspace->activations, std::vector<qint32>{77});
    // A sandboxed build's windows are found by its entry's name or its program's.
    ASSERT_EQ(h.workspace->activationWindowClasses.size(), 1u);
    // The second name is the file name of /opt/facetime/facetime-bin, without its folder.
    EXPECT_EQ(h.workspace->activationWindowClasses.front(), (QStringList{QStringLiteral("com.apple.FaceTime"), QStringLiteral("facetime-bin")}));
    EXPECT_TRUE(log.contains(QStringLiteral("event=calling_app_not_activated app=facetime"))) << log.lines().join(u'\n').toStdString();
    ASSERT_TRUE(h.model->status());
    EXPECT_EQ(h.model->status()->title, QStringLiteral("Audio configured"));
}

TEST(CallingAppSetupModel, AStartThatFailsIsReportedAndASecondPressWhileRunningDoesNothing) {
    SetupModelHarness h;
    h.install(QStringLiteral("zoom"), QStringLiteral("Zoom Workplace"));
    h.model->refresh();
    // A launch now yields no process identifier, which the model has to treat as a failed start.
    h.workspace->launchedProcessIdentifier.reset();
    h.runSetup();
    EXPECT_EQ(h.model->status()->kind, Kind::failure);
    EXPECT_EQ(h.model->status()->title, QStringLiteral("Setup could not start"));
    EXPECT_EQ(h.model->status()->detail, QStringLiteral("The calling app did not finish launching. Open it manually and try again."));
    // The same failed launch gets another title when the user asked for manual setup.
    test::run(h.model->openSelectedAppForManualSetup());
    EXPECT_EQ(h.model->status()->title, QStringLiteral("App could not be opened"));
    EXPECT_FALSE(h.model->isConfiguring());

    h.workspace->launchedProcessIdentifier = 9;
    test::run(h.model->openSelectedAppForManualSetup());
    EXPECT_EQ(h.model->status()->title, QStringLiteral("Zoom Workplace opened"));
    EXPECT_EQ(h.model->status()->detail, QStringLiteral("Follow the manual audio steps shown here to choose the OmbriAI devices."));

    // The configurator is held on its worker: a second press meanwhile changes nothing.
    std::promise<void> release;
    // Shared so that the posted lambda can hold its own copy. If an assertion ends the test early,
    // destroying the promise also makes the future ready, so the worker is not left waiting.
    std::shared_future<void> released = release.get_future().share();
    // The executor runs its work one item at a time, so whatever the setup posts there waits
    // behind this item, and the setup stays in its configuring state for as long as the test
    // needs.
    callingAppAccessibilityExecutor().post([released] { released.wait(); });
    bool firstDone = false;
    // Started without waiting for it: running it to its end here would hang, because the release
    // comes later on this same thread.
    QCoro::Task<> watcher = awaitSetupAndMark(h.model->setUpSelectedAppAudio(QStringLiteral("OmbriAI Mic"), QStringLiteral("OmbriAI Speaker")), &firstDone);
    ASSERT_TRUE(test::waitUntil([&] { return h.model->isConfiguring(); }));
    // Taken once the first setup is known to be under way, so any increase could only come from
    // the two calls below, which must return without acting.
    const std::size_t activations = h.workspace->activations.size();
    test::run(h.model->setUpSelectedAppAudio(QStringLiteral("OmbriAI Mic"), QStringLiteral("OmbriAI Speaker")));
    test::run(h.model->openSelectedAppForManualSetup());
    EXPECT_EQ(h.workspace->activations.size(), activations);
    // Has to come before the wait for firstDone, which cannot become true while the worker is
    // blocked.
    release.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return firstDone; }));
    // The first setup still reaches its own result after the ignored calls. No accessible
    // application was scripted for Zoom, so that result is the manual steps.
    EXPECT_EQ(h.model->status()->title, QStringLiteral("Open audio settings manually"));
    EXPECT_FALSE(h.model->isConfiguring());
}

TEST(CallingAppSetupModel, GoingAwayDuringASetupTouchesNothing) {
    SetupModelHarness h;
    h.install(QStringLiteral("zoom"), QStringLiteral("Zoom Workplace"));
    h.model->refresh();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    callingAppAccessibilityExecutor().post([released] { released.wait(); });
    // Declared before the task because the wrapper writes to it through a pointer.
    bool ended = false;
    QCoro::Task<> running = awaitSetupAndMark(h.model->setUpSelectedAppAudio(QStringLiteral("OmbriAI Mic"), QStringLiteral("OmbriAI Speaker")), &ended);
    ASSERT_TRUE(test::waitUntil([&] { return h.model->isConfiguring(); }));
    // The model goes while its setup is suspended behind the blocked worker, and only then is the
    // worker released. In the other order the setup could finish first, and the case would not be
    // tested.
    h.model.reset();
    release.set_value();
    // The setup must still come to an end after its owner is gone, either normally or through
    // OwnerGone, and not stay suspended for good.
    EXPECT_TRUE(test::waitUntil([&] { return ended; }));
}

} // namespace
} // namespace ombrelo
