/*
 * Runs the calling-app setup and its accessibility backend against real programs on a private X
 * desktop. A test starts the fixture application, waits for its "ready" line, calls the
 * configurator or the backend, and then reads the lines the application printed, so effects are
 * checked in the driven program and not just in the returned result. Later tests add rivals: a
 * keyboard grabber, a window that takes the focus, and programs carrying the same name. The tests
 * share one backend for the process and are skipped unless the stage's environment variable is set
 * to 1.
 */
#include "OmbreloApp/CallingApps/CallingAppAccessibilityConfigurator.h"
#include "Platform/Accessibility/AtSpiAccessibilityAutomation.h"
#include "Platform/Workspace/DesktopApplications.h"
#include "Platform/Workspace/DesktopWorkspace.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <QFile>
#include <atomic>
#include <csignal>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace ombrelo {
namespace {

// The fixture calling application on the stage's X server, accessible over the stage's bus.
class FixtureCallingAppProcess {
public:
    explicit FixtureCallingAppProcess(const QStringList& arguments = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child would otherwise inherit the suite's own platform setting, which is offscreen,
        // and never show a window on the X server. The two variables after it make Qt expose its
        // accessibility tree without waiting for an assistive tool to ask for it.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        // Keeps the child's error output out of standard output, so warnings cannot get mixed into
        // the lines the tests look for.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(OMBRELO_FIXTURE_CALLING_APP), arguments);
    }
    // Asks politely first and kills after five seconds. The last wait collects the ended process
    // before QProcess is destroyed, and returns at once if it has already finished.
    ~FixtureCallingAppProcess() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(5000);
    }
    qint32 processIdentifier() const { return static_cast<qint32>(m_process.processId()); }

    // Waits until the application printed the line (each line it printed is kept).
    bool waitForLine(const QString& line, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        QElapsedTimer timer;
        timer.start();
        // Lines read earlier are searched first, so a line that was printed before this call
        // counts immediately and tests may ask for lines in any order.
        while (!m_lines.contains(line)) {
            // The limit is stretched by the test scale factor. An application that is no longer
            // running ends the wait early instead of using up the whole limit.
            if (timer.elapsed() > test::scaled(limit).count() || m_process.state() == QProcess::NotRunning) return false;
            // Waiting in slices of 100 ms lets the loop look at the limit and the process state
            // again when nothing is printed. Incomplete lines stay in QProcess's buffer until
            // their newline arrives.
            m_process.waitForReadyRead(100);
            while (m_process.canReadLine()) m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        }
        return true;
    }
    // Does not wait: it returns the lines kept so far plus complete ones already buffered. A check
    // that a line is absent therefore means little until a waitForLine() or a similar wait has let
    // the application get that far.
    QStringList lines() {
        while (m_process.canReadLine()) m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        return m_lines;
    }

private:
    QProcess m_process;
    QStringList m_lines;
};

class AtSpiConfigurator : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so without the stage no fixture is
        // started and the backend is never created.
        if (qEnvironmentVariable("OMBRELO_ACCESSIBILITY_STAGE") != QLatin1String("1"))
            GTEST_SKIP() << "needs the private desktop of tests/Platform/Accessibility/accessibility-stage";
    }

    static std::shared_ptr<AtSpiAccessibilityAutomation>& automation() {
        // libatspi keeps its state for the process: one backend for every test of this suite.
        static std::shared_ptr<AtSpiAccessibilityAutomation> shared = std::make_shared<AtSpiAccessibilityAutomation>();
        return shared;
    }

    // Builds a new configurator for each call on top of the shared backend. The wait function
    // really sleeps, because the application under test needs real time to open its menus and
    // dialogs.
    CallingAppConfigurationResult configure(const FixtureCallingAppProcess& app, const CallingAppDefinition& definition) {
        CallingAppAccessibilityConfigurator configurator(automation(), [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); });
        return configurator.configure(app.processIdentifier(), definition, QStringLiteral("OmbriAI Mic"), QStringLiteral("OmbriAI Speaker"));
    }
};

// The common base for the tests, which add the setup strategy, menu names, section names or
// shortcut they need. A test that starts the fixture under another name and looks it up by this
// definition has to change both name and applicationNames.
CallingAppDefinition fixtureDefinition() {
    CallingAppDefinition definition;
    definition.id = QStringLiteral("fixture-call");
    definition.name = QStringLiteral("Fixture Call");
    definition.applicationNames = {QStringLiteral("Fixture Call")};
    return definition;
}

TEST_F(AtSpiConfigurator, TrustIsTheAccessibilityBussStatus) {
    automation()->requestTrust();
    EXPECT_TRUE(automation()->isProcessTrusted());
}

TEST_F(AtSpiConfigurator, PicksBothDevicesFromTheApplicationsMenus) {
    FixtureCallingAppProcess app;
    ASSERT_TRUE(app.waitForLine(QStringLiteral("ready")));
    CallingAppDefinition definition = fixtureDefinition();
    // With this strategy the devices are picked straight from the named menus and the result is
    // "configured"; the tests that give section names instead end with "settings opened".
    definition.setupStrategy = CallingAppSetupStrategy::deviceMenus;
    definition.deviceMenuNames = {QStringLiteral("Video"), QStringLiteral("Audio")};
    EXPECT_EQ(configure(app, definition), CallingAppConfigurationResult::configured());
    EXPECT_TRUE(app.waitForLine(QStringLiteral("microphone=OmbriAI Mic"))) << app.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(app.waitForLine(QStringLiteral("speaker=OmbriAI Speaker"))) << app.lines().join(QLatin1Char('\n')).toStdString();
    // The wanted name is a prefix of this one, so a loose match could pick the wrong microphone.
    // The list is compared by whole lines, so "OmbriAI Mic" itself does not trip the check.
    EXPECT_FALSE(app.lines().contains(QStringLiteral("microphone=OmbriAI Mic 2")));
}

TEST_F(AtSpiConfigurator, OpensTheModalSettingsOfALinuxMenuBarAtTheirAudioSection) {
    // Edit > "Preferences…" runs a modal dialog, so its action answers only once the dialog closes:
    // the setup goes on in the dialog and leaves it open.
    FixtureCallingAppProcess app;
    ASSERT_TRUE(app.waitForLine(QStringLiteral("ready")));
    CallingAppDefinition definition = fixtureDefinition();
    // The application reports this section as "Audio & Video", so the match has to treat "and" and
    // "&" as equal.
    definition.settingsSectionNames = {QStringLiteral("Audio and Video")};
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(configure(app, definition), CallingAppConfigurationResult::settingsOpened());
    EXPECT_TRUE(app.waitForLine(QStringLiteral("settings=shown"))) << app.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(app.waitForLine(QStringLiteral("section=Audio & Video"))) << app.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(app.lines().contains(QStringLiteral("settings=closed"))) << "the dialog the setup opened stays open";
    // The definition names no shortcut, so the dialog must have been reached through the menu.
    EXPECT_FALSE(app.lines().contains(QStringLiteral("shortcut=settings")));
}

TEST_F(AtSpiConfigurator, SendsTheSettingsShortcutOnlyWhereTheCatalogueKnowsIt) {
    FixtureCallingAppProcess app({QStringLiteral("--layout"), QStringLiteral("app-menu")});
    ASSERT_TRUE(app.waitForLine(QStringLiteral("ready")));
    CallingAppDefinition definition = fixtureDefinition();
    definition.settingsSectionNames = {QStringLiteral("Audio and Video")};
    // The shortcut is sent because the definition carries it. The test of the "Media" section uses
    // the same layout without one and gets to the settings through the menu item.
    definition.linuxSettingsShortcut = CallingAppSettingsShortcut::controlComma;
    EXPECT_EQ(configure(app, definition), CallingAppConfigurationResult::settingsOpened());
    EXPECT_TRUE(app.waitForLine(QStringLiteral("shortcut=settings"))) << app.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(app.waitForLine(QStringLiteral("section=Audio & Video"))) << app.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(AtSpiConfigurator, FailsQuicklyWhereNoMenuHoldsTheSettings) {
    FixtureCallingAppProcess bare({QStringLiteral("--app-name"), QStringLiteral("Bare Call"), QStringLiteral("--no-settings")});
    ASSERT_TRUE(bare.waitForLine(QStringLiteral("ready")));
    CallingAppDefinition bareDefinition = fixtureDefinition();
    bareDefinition.name = QStringLiteral("Bare Call");
    bareDefinition.applicationNames = {QStringLiteral("Bare Call")};
    bareDefinition.settingsSectionNames = {QStringLiteral("Audio")};
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(configure(bare, bareDefinition), CallingAppConfigurationResult::manualSetupRequired());
    // Covers the whole configure() call, including finding the application, and is a fixed five
    // seconds that the test scale factor does not stretch.
    EXPECT_LT(timer.elapsed(), 5000) << "a search that finds nothing ends in seconds";
    EXPECT_FALSE(bare.lines().contains(QStringLiteral("settings=shown")));
}

TEST_F(AtSpiConfigurator, ReachesAGenericSectionThroughTheSettingsItemOfTheApplicationMenu) {
    FixtureCallingAppProcess app({QStringLiteral("--layout"), QStringLiteral("app-menu")});
    ASSERT_TRUE(app.waitForLine(QStringLiteral("ready")));
    CallingAppDefinition definition = fixtureDefinition();
    definition.settingsSectionNames = {QStringLiteral("Media")};
    EXPECT_EQ(configure(app, definition), CallingAppConfigurationResult::settingsOpened());
    EXPECT_TRUE(app.waitForLine(QStringLiteral("settings=shown"))) << app.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(app.waitForLine(QStringLiteral("section=Media"))) << app.lines().join(QLatin1Char('\n')).toStdString();
}

// Another program that grabs the keyboard again and again, as a key logger or a game would, and
// counts the key presses it receives.
class KeyboardGrabber {
public:
    // The thread starts while the object is being constructed, so grabbing begins at once, on an X
    // connection that belongs to the thread.
    KeyboardGrabber() : m_thread([this] { run(); }) {}
    // The flag is looked at once per round, so the join returns after the current round of a few
    // milliseconds, with the keyboard released and the connection closed.
    ~KeyboardGrabber() {
        m_stop = true;
        m_thread.join();
    }
    int received() const { return m_received; }
    int grabs() const { return m_grabs; }

private:
    // Each round takes the keyboard, holds it for about 3 ms while counting key presses, releases
    // it and pauses for 2 ms. The pauses give the application's window the keyboard back, so
    // presses sent meanwhile meet both states.
    void run() {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        while (!m_stop) {
            // Waiting for the reply makes the outcome of the grab known before it is counted. The
            // server can refuse, for example while another client holds the keyboard, and the
            // reply is null on a connection error; neither counts as a grab.
            auto* grab = xcb_grab_keyboard_reply(
                connection, xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
            const bool held = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
            std::free(grab);
            if (held) ++m_grabs;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
            while (std::chrono::steady_clock::now() < until) {
                while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                    // The top bit of the type marks events made by another client with SendEvent.
                    // Masking it off counts such presses as well as ordinary ones.
                    if ((event->response_type & 0x7f) == XCB_KEY_PRESS) ++m_received;
                    std::free(event);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
            // xcb only queues the release. Without the flush the server could keep the grab
            // through the pause, and the application would not get its turn.
            xcb_flush(connection);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        xcb_disconnect(connection);
    }
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_received{0};
    std::atomic<int> m_grabs{0};
    // Declared last because members are initialised in order of declaration: the flag and the
    // counters must exist before the thread begins to use them.
    std::thread m_thread;
};

TEST_F(AtSpiConfigurator, KeyPressesNeverLandInAProgramThatGrabsTheKeyboard) {
    FixtureCallingAppProcess app({QStringLiteral("--report-keys")});
    ASSERT_TRUE(app.waitForLine(QStringLiteral("ready")));
    int sent = 0;
    {
        KeyboardGrabber grabber;
        // postKeyPress() returns whether the press was sent, so the sum is the number of presses
        // the application must report later. Presses refused during a grab add nothing.
        for (int press = 0; press < 300; ++press) sent += automation()->postKeyPress(AccessibilityKeyPress::returnKey, app.processIdentifier());
        // Without a single successful grab, a received count of zero would prove nothing.
        ASSERT_GT(grabber.grabs(), 0);
        EXPECT_EQ(grabber.received(), 0) << "a press reported sent reached the grabbing program";
    }
    EXPECT_GT(sent, 0) << "between the grabs the application's window has the keyboard";
    // Every press reported sent reached the application.
    test::waitUntil([&] { return app.lines().count(QStringLiteral("key=Return")) >= sent; }, std::chrono::seconds(20));
    // Equality catches both directions: a press reported sent but lost, and one delivered although
    // it was reported as not sent.
    EXPECT_EQ(app.lines().count(QStringLiteral("key=Return")), sent);

    // Another program's window has the focus: nothing is sent.
    FixtureCallingAppProcess other({QStringLiteral("--report-keys"), QStringLiteral("--app-name"), QStringLiteral("Focus Thief")});
    ASSERT_TRUE(other.waitForLine(QStringLiteral("ready")));
    // The second program's window may get the focus only some time after "ready" is printed, so
    // presses to the first are tried until one is refused. The expectation after it repeats the
    // attempt and gives the verdict.
    test::waitUntil([&] { return !automation()->postKeyPress(AccessibilityKeyPress::escape, app.processIdentifier()); }, std::chrono::seconds(20));
    EXPECT_FALSE(automation()->postKeyPress(AccessibilityKeyPress::escape, app.processIdentifier()));
    EXPECT_TRUE(automation()->postKeyPress(AccessibilityKeyPress::escape, other.processIdentifier()));
}

// What the setup starts (the page's "Open App", the restart) is reachable over the accessibility
// bus: the desktop entry started with the workspace's own environment, as a user's program is.
TEST_F(AtSpiConfigurator, ReachesAnApplicationTheWorkspaceStarted) {
    QTemporaryDir folder;
    QFile entry(folder.filePath(QStringLiteral("applications/started-call.desktop")));
    // QFile does not create missing directories, so the folder must exist before the entry is
    // opened for writing.
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("applications"))));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Started Call\nExec=" OMBRELO_FIXTURE_CALLING_APP " --app-name \"Started Call\"\n");
    // Closing writes the buffered text to disk; the workspace reads the entry from there.
    entry.close();
    // The temporary folder is the sole place given for desktop entries, which is why exactly one
    // application is expected below.
    DesktopWorkspace workspace(DesktopWorkspace::Locations{{folder.path()}, qEnvironmentVariable("PATH"), QStringLiteral("/proc"),
                                                           static_cast<uint>(::getuid()), qEnvironmentVariable("DISPLAY")});
    const std::vector<DesktopApplicationEntry> installed = workspace.installedApplications();
    ASSERT_EQ(installed.size(), 1u);
    // The suite runs offscreen; a program started on this desktop draws on its X server.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "xcb");
    const std::optional<RunningApplication> started = workspace.launchApplication(installed.front());
    // Put back right after the launch and before the next assertion, which could leave the test
    // early and let the changed platform leak into later tests.
    qputenv("QT_QPA_PLATFORM", platform);
    ASSERT_TRUE(started);
    const AccessibilityElement found = automation()->applicationElement(started->processIdentifier, {QStringLiteral("Started Call")}, {});
    ::kill(started->processIdentifier, SIGTERM);
    EXPECT_FALSE(found.isNull()) << "the started program never appeared on the accessibility bus";
}

// A launcher that is not itself on the accessibility bus starts the application; another program
// carries the application's name. The application is the launcher's child, never the namesake,
// even where every namesake would count as the application's.
TEST_F(AtSpiConfigurator, FindsTheApplicationThroughWhatWasStartedNeverByAName) {
    // Accepts every process, so this filter cannot be what turns the namesake down. The choice has
    // to come from the process tree.
    const auto anyProcess = [](qint32) { return true; };
    // Started without its device menu, which makes the two programs distinguishable: finding
    // "Audio" below proves that the launcher's child was returned.
    FixtureCallingAppProcess namesake({QStringLiteral("--app-name"), QStringLiteral("Wrapped Call"), QStringLiteral("--no-device-menu")});
    ASSERT_TRUE(namesake.waitForLine(QStringLiteral("ready")));
    QProcess launcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    launcher.setProcessEnvironment(environment);
    // The shell receives the program's path as $0. The trailing "true" keeps the shell from
    // replacing itself with the program as its last command, so the application stays a child with
    // its own process id.
    launcher.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("\"$0\" --app-name 'Wrapped Call'; true"), QStringLiteral(OMBRELO_FIXTURE_CALLING_APP)});
    ASSERT_TRUE(launcher.waitForStarted());
    const qint32 launcherPid = static_cast<qint32>(launcher.processId());

    const AccessibilityElement found = automation()->applicationElement(launcherPid, {QStringLiteral("Wrapped Call")}, anyProcess);
    ASSERT_FALSE(found.isNull());
    CallingAppAccessibilityElementQueries queries(*automation());
    QStringList menus;
    for (const AccessibilityElement& item : queries.descendants(found, QSet<QString>{QStringLiteral("menu bar item")}, 300))
        menus << queries.menuTitle(item);
    EXPECT_TRUE(menus.contains(QStringLiteral("Audio"))) << "the launcher's child (with its device menu), not the namesake: "
                                                         << menus.join(QLatin1Char(',')).toStdString();

    // A process whose tree holds no application: two namesakes, so none is taken.
    FixtureCallingAppProcess second({QStringLiteral("--app-name"), QStringLiteral("Wrapped Call"), QStringLiteral("--no-device-menu")});
    ASSERT_TRUE(second.waitForLine(QStringLiteral("ready")));
    QProcess idle;
    idle.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(idle.waitForStarted());
    // The kernel lists the direct children of a thread here, separated by spaces; the main thread
    // has the same id as the process. Ending the child lets the shell finish and leaves just the
    // two namesakes under this name.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(launcherPid));
    if (children.open(QIODevice::ReadOnly))
        for (const QByteArray& child : children.readAll().split(' '))
            if (child.trimmed().toInt() > 0) ::kill(child.trimmed().toInt(), SIGTERM);
    launcher.waitForFinished(test::scaledMs(std::chrono::seconds(10)));
    EXPECT_TRUE(automation()->applicationElement(static_cast<qint32>(idle.processId()), {QStringLiteral("Wrapped Call")}, anyProcess).isNull());
    idle.kill();
    idle.waitForFinished(5000);
}

// The app's own process is not on the accessibility bus (started without it), and a lone program
// carries the catalogue app's name: it gets no pick, since its process neither runs the app's
// program nor was started under its entry. The same program confirmed as the app's is driven.
TEST_F(AtSpiConfigurator, ConfiguresAnApplicationFoundByItsNameOnlyWhenItsProcessIsTheApps) {
    FixtureCallingAppProcess namesake;
    ASSERT_TRUE(namesake.waitForLine(QStringLiteral("ready")));
    QProcess unreachable;
    // Stands in for an application whose process is alive but has no presence on the accessibility
    // bus.
    unreachable.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(unreachable.waitForStarted());
    const qint32 appProcess = static_cast<qint32>(unreachable.processId());
    DesktopWorkspace workspace(DesktopWorkspace::Locations{{}, qEnvironmentVariable("PATH"), QStringLiteral("/proc"), static_cast<uint>(::getuid())});
    CallingAppDefinition definition = fixtureDefinition();
    definition.setupStrategy = CallingAppSetupStrategy::deviceMenus;
    definition.deviceMenuNames = {QStringLiteral("Video"), QStringLiteral("Audio")};
    CallingAppAccessibilityConfigurator configurator(automation(), [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); });
    // Runs the setup for the same process each time and changes only which program counts as the
    // application's. The check looks a process id up among the workspace's running applications
    // and compares that one with the entry; an id that is not listed is turned down.
    const auto configureAs = [&](const QString& program) {
        DesktopApplicationEntry entry;
        entry.identifier = QStringLiteral("dev.example.FixtureCall");
        entry.executablePath = program;
        const auto isApplicationProcess = [&, entry](qint32 process) {
            for (const RunningApplication& running : workspace.runningApplications())
                if (running.processIdentifier == process) return running.comesFrom(entry);
            return false;
        };
        return configurator.configure(appProcess, definition, QStringLiteral("OmbriAI Mic"), QStringLiteral("OmbriAI Speaker"), isApplicationProcess);
    };

    // The namesake runs the fixture program, not /bin/sleep, so it does not come from this entry
    // and must be left alone. This half has to run first: the namesake's lines are kept, and picks
    // from a successful setup would spoil the check for their absence.
    EXPECT_EQ(configureAs(QStringLiteral("/bin/sleep")), CallingAppConfigurationResult::applicationUnreachable());
    const QStringList lines = namesake.lines();
    EXPECT_FALSE(lines.contains(QStringLiteral("microphone=OmbriAI Mic")) || lines.contains(QStringLiteral("speaker=OmbriAI Speaker")))
        << lines.join(QLatin1Char('\n')).toStdString();

    // Now the entry names the program that the namesake really runs, so the same window found by
    // the same name is accepted and receives both picks.
    EXPECT_EQ(configureAs(QStringLiteral(OMBRELO_FIXTURE_CALLING_APP)), CallingAppConfigurationResult::configured());
    EXPECT_TRUE(namesake.waitForLine(QStringLiteral("microphone=OmbriAI Mic"))) << namesake.lines().join(QLatin1Char('\n')).toStdString();
    unreachable.kill();
    unreachable.waitForFinished(5000);
}

} // namespace
} // namespace ombrelo
