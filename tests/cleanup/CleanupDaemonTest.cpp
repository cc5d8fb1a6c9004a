// The real daemon (its tests' build) as a child process under a temporary root.
#include "CleanupFixtures.h"

#include "cleanup/CleanupPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>
#include <utime.h>

namespace ombrelo::cleanup::test {
namespace {

namespace names = ombrelo::InstallNames;
using std::string;

const string kApp = paths::applicationFolder;

void expectInstalledFilesPresent(const InstalledRoot& root) {
    for (const auto& file : InstalledRoot::installedFiles()) {
        if (file == names::installerMaintenanceMarkerPath) continue;
        EXPECT_TRUE(exists(root / file)) << file;
    }
}

void expectCleanedUp(const InstalledRoot& root) {
    for (const auto& file : InstalledRoot::installedFiles()) EXPECT_FALSE(exists(root / file)) << file;
    EXPECT_FALSE(exists(root / names::cleanupStateDirectory));
    EXPECT_FALSE(exists(root / names::systemStateDirectory));
    for (const auto& file : InstalledRoot::unrelatedFiles()) EXPECT_TRUE(exists(root / file)) << file;
}

bool ignoresTermination(pid_t pid) {
    const string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigIgn:\t");
    return at != string::npos && (std::stoull(status.substr(at + 8, 16), nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
}

// The supervisor has opened the program and started it: a child of it runs with SIGTERM ignored.
bool supervisesARunningProgram(pid_t supervisor) {
    std::istringstream children(readFile("/proc/" + std::to_string(supervisor) + "/task/" + std::to_string(supervisor) + "/children"));
    pid_t child = -1;
    while (children >> child)
        if (ignoresTermination(child)) return true;
    return false;
}

void expectNoErrors(const DaemonProcess& daemon) { EXPECT_EQ(daemon.output().find("unable"), string::npos) << daemon.output(); }

TEST(CleanupDaemon, DeletedApplicationTakesEverythingOutsideItsFolder) {
    InstalledRoot root;
    root.setPactlModules("7\tmodule-null-sink\tsink_name=other\n"
                         "21\tmodule-null-sink\tsink_name=dev.ombrelo.mic-feed format=float32le\n"
                         "22\tmodule-remap-source\tmaster=dev.ombrelo.mic-feed.monitor source_name=ombriai_mic\n"
                         "23\tmodule-null-sink\tsink_name=ombriai_speaker sink_properties=x\n"
                         "24\tmodule-remap-source\tmaster=ombriai_speaker.monitor source_name=dev.ombrelo.speaker-tap\n"
                         "25\tmodule-null-sink\tsink_name=ombriai_speaker_extra\n"
                         "26\tmodule-null-sink\tsink_name=dev.ombrenu.hal.mic.feed\n" // left by an earlier version
                         "27\tmodule-null-sink\tsink_name=ombriai_mic media.class=Audio/Source/Virtual\n"); // as on PipeWire
    // Both are found by the file they run, whatever name they were started under.
    StandInProcess application(root, root.installProgram(names::applicationExecutableName), "stand-in");
    StandInProcess helper(root, root.installProgram(names::helperExecutableName), "another name");

    DaemonProcess daemon(root);
    ASSERT_TRUE(daemon.waitForOutput("trace: watching")) << daemon.output();
    // The identity is recorded in the daemon's own private folder.
    EXPECT_EQ(modeOf(root / names::cleanupStateDirectory), 0700u);
    EXPECT_EQ(modeOf(root / names::cleanupIdentityFilePath), 0600u);
    EXPECT_EQ(modeOf(root / names::cleanupPathFilePath), 0600u);
    EXPECT_EQ(readFile(root / names::cleanupPathFilePath), kApp + "\n");

    run("rm -rf '" + (root / kApp) + "'");
    ASSERT_EQ(daemon.waitForExit(), 0) << daemon.output();

    expectCleanedUp(root);
    expectNoErrors(daemon);
    ASSERT_TRUE(waitUntil([&] { return application.reap().has_value() && helper.reap().has_value(); }));
    EXPECT_EQ(WTERMSIG(*application.reap()), SIGTERM);
    EXPECT_EQ(WTERMSIG(*helper.reap()), SIGTERM);

    // Units stopped and devices unloaded for the one user with a session (alice), as that user.
    const string asAlice = "setpriv [--reuid=1000] [--regid=1000] [--init-groups] [--] [" + (root / paths::pactlTool) + "]";
    const std::vector<string> expected = {
        "systemctl [--user] [--machine=1000@.host] [stop] [dev.ombrelo.audio-helper.legacy.service]",
        "systemctl [--user] [--machine=1000@.host] [stop] [dev.ombrelo.audio-helper.service]",
        asAlice + " [list] [short] [modules]",
        "pactl [list] [short] [modules]",
        "pactl-env XDG_RUNTIME_DIR=/run/user/1000 HOME=/home/alice",
        asAlice + " [unload-module] [24]", "pactl [unload-module] [24]", "pactl-env XDG_RUNTIME_DIR=/run/user/1000 HOME=/home/alice",
        asAlice + " [unload-module] [22]", "pactl [unload-module] [22]", "pactl-env XDG_RUNTIME_DIR=/run/user/1000 HOME=/home/alice",
        asAlice + " [unload-module] [27]", "pactl [unload-module] [27]", "pactl-env XDG_RUNTIME_DIR=/run/user/1000 HOME=/home/alice",
        asAlice + " [unload-module] [23]", "pactl [unload-module] [23]", "pactl-env XDG_RUNTIME_DIR=/run/user/1000 HOME=/home/alice",
        asAlice + " [unload-module] [21]", "pactl [unload-module] [21]", "pactl-env XDG_RUNTIME_DIR=/run/user/1000 HOME=/home/alice",
        asAlice + " [unload-module] [26]", "pactl [unload-module] [26]", "pactl-env XDG_RUNTIME_DIR=/run/user/1000 HOME=/home/alice",
    };
    EXPECT_EQ(root.toolCalls(), expected);
}

// Renamed or moved on the same disk, the folder is still the application: nothing is removed,
// and the path file follows it.
TEST(CleanupDaemon, MovedOnTheSameDiskStaysInstalled) {
    for (const string destination : {"/opt/OmbriAI Renamed", "/home/alice/Applications/OmbriAI", "/srv/tools/OmbriAI"}) {
        SCOPED_TRACE(destination);
        InstalledRoot root;
        DaemonProcess daemon(root);
        ASSERT_TRUE(daemon.waitForOutput("trace: watching")) << daemon.output();

        makeFolders((root / destination).substr(0, (root / destination).rfind('/')));
        ASSERT_EQ(::rename((root / kApp).c_str(), (root / destination).c_str()), 0);
        ASSERT_TRUE(daemon.waitForOutput("trace: check kept: followed to " + destination)) << daemon.output();
        EXPECT_EQ(readFile(root / names::cleanupPathFilePath), destination + "\n");
        EXPECT_EQ(modeOf(root / names::cleanupPathFilePath), 0600u);

        daemon.terminate();
        EXPECT_EQ(daemon.waitForExit(), 0);
        expectInstalledFilesPresent(root);
        EXPECT_TRUE(root.toolCalls().empty());
        expectNoErrors(daemon);
    }
}

// In a trash folder, on removable media or in a temporary place the folder is no longer the
// installed application, even on the same disk.
TEST(CleanupDaemon, ApplicationInTheTrashOrOnRemovableMediaIsUninstalled) {
    for (const string destination : {"/home/alice/.local/share/Trash/files/OmbriAI", "/media/usb/OmbriAI", "/mnt/OmbriAI",
                                     "/tmp/OmbriAI"}) {
        SCOPED_TRACE(destination);
        InstalledRoot root;
        DaemonProcess daemon(root);
        ASSERT_TRUE(daemon.waitForOutput("trace: watching")) << daemon.output();

        ASSERT_EQ(::rename((root / kApp).c_str(), (root / destination).c_str()), 0);
        ASSERT_EQ(daemon.waitForExit(), 0) << daemon.output();
        expectCleanedUp(root);
        expectNoErrors(daemon);
        // The folder itself is the user's: never touched.
        EXPECT_TRUE(exists(root / destination + "/bin/ombriai"));
    }
}

TEST(CleanupDaemon, HelperThatIgnoresTerminationIsKilled) {
    InstalledRoot root;
    StandInProcess helper(root, root.installProgram(names::helperExecutableName), names::helperExecutableName, {"--ignore-term"});
    ASSERT_TRUE(waitUntil([&] { return ignoresTermination(helper.pid()); }));
    // The daemon waits its scaled time for the killed helper to end: long enough for a busy
    // machine to tear a sanitizer process down (0.5 s), not only for a quiet one.
    DaemonProcess daemon(root, 0.25);
    ASSERT_TRUE(daemon.waitForOutput("trace: watching")) << daemon.output();

    run("rm -rf '" + (root / kApp) + "'");
    ASSERT_EQ(daemon.waitForExit(), 0) << daemon.output();
    ASSERT_TRUE(waitUntil([&] { return helper.reap().has_value(); }));
    EXPECT_EQ(WTERMSIG(*helper.reap()), SIGKILL);
    expectCleanedUp(root);
}

// The attack on uninstall: a user opens an installed program file, and once its folder is deleted
// starts the deleted file again and again through the descriptor, under any name, ignoring
// SIGTERM. Every copy the daemon finds is the program and is stopped; copies that keep coming run
// a file that is no longer installed and do not hold the removal back.
TEST(CleanupDaemon, ACopyRestartedFromTheDeletedFileDoesNotHoldTheRemovalBack) {
    for (const string& program : {string(names::applicationExecutableName), string(names::helperExecutableName)}) {
        SCOPED_TRACE(program);
        InstalledRoot root;
        StandInProcess supervisor(root, testProcessPath(), "supervisor", {"--respawn", root.installProgram(program), "x", "--ignore-term"},
                                  StandInProcess::Group::own);
        // Before the folder goes: a slow start would find the program's file gone and never run it.
        ASSERT_TRUE(waitUntil([&] { return supervisesARunningProgram(supervisor.pid()); }));
        // Waits long enough for the supervisor to start the program again after each kill, even on
        // a busy machine.
        DaemonProcess daemon(root, 0.2);
        ASSERT_TRUE(daemon.waitForOutput("trace: watching")) << daemon.output();

        run("rm -rf '" + (root / kApp) + "'");
        ASSERT_EQ(daemon.waitForExit(), 0) << daemon.output();
        expectCleanedUp(root);
        expectNoErrors(daemon);
        EXPECT_NE(daemon.output().find("trace: stopping " + program), string::npos) << daemon.output();
        // The supervisor runs another program: it is left alone.
        EXPECT_FALSE(supervisor.reap());
    }
}

// The very program file reached by another path (a hard link made while it was installed, here
// outside the daemon's root) is the program: known by the file's identity, not by its path or name.
TEST(CleanupDaemon, TheProgramFileReachedByAnotherPathIsStopped) {
    InstalledRoot root;
    const string installed = root.installProgram(names::applicationExecutableName);
    makeFolders(root.base() + "/elsewhere");
    const string linked = root.base() + "/elsewhere/renamed";
    ASSERT_EQ(::link(installed.c_str(), linked.c_str()), 0);
    DaemonProcess daemon(root);
    ASSERT_TRUE(daemon.waitForOutput("trace: watching")) << daemon.output();
    StandInProcess application(root, linked, "anything");

    run("rm -rf '" + (root / kApp) + "'");
    ASSERT_EQ(daemon.waitForExit(), 0) << daemon.output();
    ASSERT_TRUE(waitUntil([&] { return application.reap().has_value(); }));
    EXPECT_EQ(WTERMSIG(*application.reap()), SIGTERM);
    expectCleanedUp(root);
    expectNoErrors(daemon);
}

// Any user can start a process under the program's name that ignores SIGTERM and comes back when
// killed: it is not the program, so it is neither signalled nor does it hold the removal back.
TEST(CleanupDaemon, ProcessesThatOnlyCarryTheProgramsNameAreLeftAlone) {
    InstalledRoot root;
    StandInProcess application(root, testProcessPath(), names::applicationExecutableName, {"--ignore-term"});
    StandInProcess supervisor(root, testProcessPath(), names::applicationProcessNames[1],
                              {"--respawn", testProcessPath(), names::helperExecutableName, "--ignore-term"}, StandInProcess::Group::own);
    DaemonProcess daemon(root);
    ASSERT_TRUE(daemon.waitForOutput("trace: watching")) << daemon.output();

    run("rm -rf '" + (root / kApp) + "'");
    ASSERT_EQ(daemon.waitForExit(), 0) << daemon.output();
    expectCleanedUp(root);
    expectNoErrors(daemon);
    EXPECT_EQ(daemon.output().find("trace: stopping"), string::npos) << daemon.output();
    EXPECT_FALSE(application.reap());
    EXPECT_FALSE(supervisor.reap());
}

// On image-based systems a folder above the application folder is a link ("/opt" to "var/opt"):
// the installed, running program stays installed, and is followed and removed through the link.
TEST(CleanupDaemon, LinkedFolderAboveTheApplicationFolderIsFollowed) {
    const string parent = parentFolder(kApp);
    const string moved = "/var" + parent;
    // From the link's own folder to the moved one, and the same from the root.
    string relative = "var" + parent;
    for (size_t depth = std::count(parent.begin(), parent.end(), '/'); depth > 1; --depth) relative = "../" + relative;
    for (const string& target : {relative, moved}) {
        SCOPED_TRACE(target);
        InstalledRoot root;
        root.installProgram(names::applicationExecutableName);
        makeFolders(parentFolder(root / moved));
        ASSERT_EQ(::rename((root / parent).c_str(), (root / moved).c_str()), 0);
        ASSERT_EQ(::symlink(target.c_str(), (root / parent).c_str()), 0);
        const string resolved = "/var" + kApp;
        StandInProcess application(root, root / resolved + "/bin/" + names::applicationExecutableName, "stand-in");
        DaemonProcess daemon(root);
        ASSERT_TRUE(daemon.waitForOutput("trace: application folder " + resolved + "\n")) << daemon.output();
        ASSERT_TRUE(daemon.waitForOutput("trace: watching")) << daemon.output();
        EXPECT_NE(daemon.output().find("trace: check kept: present"), string::npos) << daemon.output();
        EXPECT_EQ(readFile(root / names::cleanupPathFilePath), resolved + "\n");

        // Renamed beside itself: followed. Then back, and deleted.
        ASSERT_EQ(::rename((root / resolved).c_str(), (root / resolved + " Renamed").c_str()), 0);
        ASSERT_TRUE(daemon.waitForOutput("trace: check kept: followed to " + resolved + " Renamed")) << daemon.output();
        ASSERT_EQ(::rename((root / resolved + " Renamed").c_str(), (root / resolved).c_str()), 0);
        expectInstalledFilesPresent(root);
        EXPECT_FALSE(application.reap());

        run("rm -rf '" + (root / resolved) + "'");
        ASSERT_EQ(daemon.waitForExit(), 0) << daemon.output();
        expectCleanedUp(root);
        expectNoErrors(daemon);
        ASSERT_TRUE(waitUntil([&] { return application.reap().has_value(); }));
        EXPECT_EQ(WTERMSIG(*application.reap()), SIGTERM);
    }
}

// A reinstall that lands while the removal waits for a process to end keeps everything: the
// removal stops before its next step and the daemon watches again.
TEST(CleanupDaemon, ReinstallWhileAProcessIsStoppedKeepsTheInstallation) {
    InstalledRoot root;
    StandInProcess application(root, root.installProgram(names::applicationExecutableName), "stand-in", {"--ignore-term"});
    ASSERT_TRUE(waitUntil([&] { return ignoresTermination(application.pid()); }));
    // Long enough between SIGTERM and SIGKILL (5 s) for the reinstall to land on a busy machine.
    DaemonProcess daemon(root, 0.5);
    ASSERT_TRUE(daemon.waitForOutput("trace: watching")) << daemon.output();

    run("rm -rf '" + (root / kApp) + "'");
    ASSERT_TRUE(daemon.waitForOutput("trace: stopping ombriai", std::chrono::seconds(60))) << daemon.output();
    writeFile(root / kApp + "/bin/ombriai", "program", 0755);
    ASSERT_TRUE(daemon.waitForOutput("trace: removal stopped: installed before stopping the helper units", std::chrono::seconds(30)))
        << daemon.output();
    ASSERT_TRUE(waitUntil([&] { return daemon.output().rfind("trace: watching") > daemon.output().find("removal stopped"); }))
        << daemon.output();
    expectInstalledFilesPresent(root);
    EXPECT_TRUE(root.toolCalls().empty());
    daemon.terminate();
    EXPECT_EQ(daemon.waitForExit(), 0);
    expectInstalledFilesPresent(root);
}

// Every way the daemon gives up says why in the log.
TEST(CleanupDaemon, FailuresAreLoggedWithTheirCause) {
    InstalledRoot root;
    // The folder to watch cannot be opened (a link that leads round in a circle), while the
    // installer's marker holds the removal back.
    const string parent = parentFolder(kApp);
    run("rm -rf '" + (root / parent) + "'");
    ASSERT_EQ(::symlink(parent.substr(parent.rfind('/') + 1).c_str(), (root / parent).c_str()), 0);
    writeFile(root / names::installerMaintenanceMarkerPath, "");
    DaemonProcess daemon(root);
    ASSERT_EQ(daemon.waitForExit(), 1) << daemon.output();
    EXPECT_NE(daemon.output().find("cannot resolve the folders above " + kApp + ": Too many levels of symbolic links"), string::npos)
        << daemon.output();
    EXPECT_NE(daemon.output().find("cannot open " + parent + " to watch it: Not a directory"), string::npos)
        << daemon.output();
    expectInstalledFilesPresent(root);
}

// A search that could not look everywhere decides nothing; the next event checks again.
TEST(CleanupDaemon, SearchThatCannotRunRemovesNothingUntilItCan) {
    InstalledRoot root;
    DaemonProcess daemon(root);
    ASSERT_TRUE(daemon.waitForOutput("trace: watching")) << daemon.output();

    // The user database cannot be read: the users' folders cannot be searched.
    run("mv '" + (root / "/etc/passwd") + "' '" + root.base() + "/passwd' && mkdir '" + (root / "/etc/passwd") + "'");
    run("rm -rf '" + (root / kApp) + "'");
    ASSERT_TRUE(daemon.waitForOutput("trace: check undecided")) << daemon.output();
    expectInstalledFilesPresent(root);
    EXPECT_TRUE(root.toolCalls().empty());

    run("rmdir '" + (root / "/etc/passwd") + "' && mv '" + root.base() + "/passwd' '" + (root / "/etc/passwd") + "'");
    writeFile(root / "/opt/touch", "");
    ASSERT_EQ(daemon.waitForExit(), 0) << daemon.output();
    expectCleanedUp(root);
}

// Moved while the daemon was not running: the search of the fixed places finds it by identity.
// A copy (another inode) does not count.
TEST(CleanupDaemon, SearchFindsTheFolderByIdentityNotByName) {
    InstalledRoot root;
    {
        DaemonProcess first(root);
        ASSERT_TRUE(first.waitForOutput("trace: watching")) << first.output();
        first.terminate();
        ASSERT_EQ(first.waitForExit(), 0);
    }
    ASSERT_EQ(::rename((root / kApp).c_str(), (root / "/home/alice/Desktop/Renamed").c_str()), 0);
    DaemonProcess second(root);
    ASSERT_TRUE(second.waitForOutput("trace: check kept: found by search")) << second.output();
    second.terminate();
    ASSERT_EQ(second.waitForExit(), 0);
    expectInstalledFilesPresent(root);

    // Now moved out of every searched place, with a copy left in one of them.
    ASSERT_EQ(::rename((root / "/home/alice/Desktop/Renamed").c_str(), (root / "/srv/OmbriAI").c_str()), 0);
    run("cp -a '" + (root / "/srv/OmbriAI") + "' '" + (root / "/home/bob/Applications/OmbriAI") + "'");
    DaemonProcess third(root);
    ASSERT_EQ(third.waitForExit(), 0) << third.output();
    expectCleanedUp(root);
}

TEST(CleanupDaemon, NoRecordedIdentityAndNoFolderIsUninstalled) {
    InstalledRoot root;
    run("rm -rf '" + (root / kApp) + "'");
    DaemonProcess daemon(root);
    ASSERT_EQ(daemon.waitForExit(), 0) << daemon.output();
    EXPECT_NE(daemon.output().find("trace: check gone: no identity"), string::npos);
    expectCleanedUp(root);
}

TEST(CleanupDaemon, FreshMaintenanceMarkerHoldsTheRemovalBackAndAStaleOneIsRemoved) {
    InstalledRoot root;
    writeFile(root / names::installerMaintenanceMarkerPath, "");
    DaemonProcess daemon(root);
    ASSERT_TRUE(daemon.waitForOutput("trace: watching")) << daemon.output();

    run("rm -rf '" + (root / kApp) + "'");
    ASSERT_TRUE(daemon.waitForOutput("trace: check kept: maintenance")) << daemon.output();
    expectInstalledFilesPresent(root);

    const utimbuf old{std::time(nullptr) - 4000, std::time(nullptr) - 4000};
    ASSERT_EQ(::utime((root / names::installerMaintenanceMarkerPath).c_str(), &old), 0);
    writeFile(root / "/opt/touch", "");
    ASSERT_EQ(daemon.waitForExit(), 0) << daemon.output();
    EXPECT_NE(daemon.output().find("removing stale or invalid future-dated installer maintenance marker"), string::npos);
    expectCleanedUp(root);
}

TEST(CleanupDaemon, OwnFilesThatCannotBeRemovedFailWithTheReason) {
    InstalledRoot root;
    run("rm -f '" + (root / names::cleanupUnitPath) + "' && mkdir -p '" + (root / names::cleanupUnitPath) + "/keep'");
    run("rm -rf '" + (root / kApp) + "'");
    DaemonProcess daemon(root);
    ASSERT_EQ(daemon.waitForExit(), 1) << daemon.output();
    EXPECT_NE(daemon.output().find("unable to remove cleanup service files: Is a directory"), string::npos) << daemon.output();
    // The program is never removed before its unit.
    EXPECT_TRUE(exists(root / names::cleanupExecutablePath));
    EXPECT_FALSE(exists(root / names::helperUnitPath));
}

TEST(CleanupDaemon, TerminationWhileWatchingLeavesEverything) {
    InstalledRoot root;
    DaemonProcess daemon(root);
    ASSERT_TRUE(daemon.waitForOutput("trace: watching")) << daemon.output();
    daemon.terminate();
    EXPECT_EQ(daemon.waitForExit(), 0);
    expectInstalledFilesPresent(root);
    EXPECT_TRUE(exists(root / kApp));
}

} // namespace
} // namespace ombrelo::cleanup::test
