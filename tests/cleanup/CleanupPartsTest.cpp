// The daemon's parts in-process, with doubles for the processes, tools and users.
#include "CleanupFixtures.h"

#include "cleanup/CleanupPaths.h"
#include "cleanup/PresenceCheck.h"
#include "cleanup/ProcProcessControl.h"
#include "cleanup/RemovalSteps.h"
#include "cleanup/SpawnToolRunner.h"
#include "cleanup/StateFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <utime.h>

namespace ombrelo::cleanup::test {
namespace {

namespace names = ombrelo::InstallNames;
using std::string;

struct Parts {
    InstalledRoot installed;
    Root root = *Root::open(installed.root());
    CapturingLogger log;
    StaticUserDatabase users;
    ScriptedProcessControl processes;
    RecordingToolRunner tools;
    FixedTiming timing{std::time(nullptr)};
    volatile std::sig_atomic_t shouldExit = 0;
    CleanupContext context{root, log, users, processes, tools, timing, shouldExit, {}};
};

TEST(CleanupPlaces, TrashRemovableMediaAndTemporaryPlacesNeverCount) {
    const std::pair<const char*, bool> cases[] = {
        {"/opt/OmbriAI", true},
        {"/home/alice/Applications/OmbriAI", true},
        {"/srv/private/tmp/OmbriAI", true}, // the text is looked at as it comes
        {"/home/alice/.local/share/Trash/files/OmbriAI", false},
        {"/media/usb/.Trash-1000/files/OmbriAI", false},
        {"/home/alice/.Trash/OmbriAI", false},
        {"/media/alice/usb/OmbriAI", false},
        {"/run/media/alice/usb/OmbriAI", false},
        {"/mnt/OmbriAI", false},
        {"/tmp/OmbriAI", false},
        {"/var/tmp/OmbriAI", false},
        {"/var/opt/OmbriAI", false},
        {"opt/OmbriAI", false},
    };
    for (const auto& [path, acceptable] : cases) EXPECT_EQ(isAcceptableApplicationPlace(path), acceptable) << path;
}

TEST(CleanupStateFiles, OneLineEachPrivateAndNeverThroughALink) {
    Parts parts;
    ASSERT_TRUE(StateFiles::writeIdentity(parts.root, 18446744073709551615ull, 42));
    EXPECT_EQ(readFile(parts.installed / names::cleanupIdentityFilePath), "18446744073709551615 42\n");
    EXPECT_EQ(StateFiles::readIdentity(parts.root), (AppIdentity{18446744073709551615ull, 42, true}));
    EXPECT_EQ(modeOf(parts.installed / names::cleanupIdentityFilePath), 0600u);
    EXPECT_EQ(modeOf(parts.installed / names::cleanupStateDirectory), 0700u);

    // A folder loosened by someone is brought back to 0700.
    ::chmod((parts.installed / names::cleanupStateDirectory).c_str(), 0755);
    StateFiles::writeAppPathState(parts.root, "/opt/OmbriAI");
    EXPECT_EQ(modeOf(parts.installed / names::cleanupStateDirectory), 0700u);
    EXPECT_EQ(readFile(parts.installed / names::cleanupPathFilePath), "/opt/OmbriAI\n");

    // The same path is not written again.
    struct stat before {};
    ::stat((parts.installed / names::cleanupPathFilePath).c_str(), &before);
    StateFiles::writeAppPathState(parts.root, "/opt/OmbriAI");
    struct stat after {};
    ::stat((parts.installed / names::cleanupPathFilePath).c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // A relative path is not recorded; a line is read up to CR or LF.
    StateFiles::writeAppPathState(parts.root, "opt/OmbriAI");
    EXPECT_EQ(StateFiles::readAppPath(parts.root), "/opt/OmbriAI");
    writeFile(parts.installed / names::cleanupPathFilePath, "/srv/OmbriAI\r\nrest\n", 0600);
    EXPECT_EQ(StateFiles::readAppPath(parts.root), "/srv/OmbriAI");

    // A link at the identity file is replaced, never written through.
    writeFile(parts.installed.base() + "/target", "untouched");
    ::unlink((parts.installed / names::cleanupIdentityFilePath).c_str());
    ASSERT_EQ(::symlink((parts.installed.base() + "/target").c_str(), (parts.installed / names::cleanupIdentityFilePath).c_str()), 0);
    EXPECT_FALSE(StateFiles::readIdentity(parts.root).isValid);
    StateFiles::writeIdentity(parts.root, 1, 2);
    EXPECT_EQ(readFile(parts.installed.base() + "/target"), "untouched");

    // An identity needs both numbers.
    writeFile(parts.installed / names::cleanupIdentityFilePath, "12\n", 0600);
    EXPECT_FALSE(StateFiles::readIdentity(parts.root).isValid);
}

TEST(CleanupRoot, NoLinkIsFollowedOnTheWay) {
    Parts parts;
    // /etc/systemd/user becomes a link to a folder elsewhere holding a unit of the same name.
    run("mkdir -p '" + parts.installed.base() + "/elsewhere' && cp '" + (parts.installed / names::helperUnitPath) + "' '" +
        parts.installed.base() + "/elsewhere/' && rm -rf '" + (parts.installed / names::userUnitDirectory) + "' && ln -s '" +
        parts.installed.base() + "/elsewhere' '" + (parts.installed / names::userUnitDirectory) + "'");
    struct stat info {};
    EXPECT_NE(parts.root.lstat(names::helperUnitPath, &info), 0);
    EXPECT_NE(parts.root.unlink(names::helperUnitPath), 0);
    EXPECT_TRUE(exists(parts.installed.base() + "/elsewhere/dev.ombrelo.audio-helper.service"));
    // The link itself is an entry like any other.
    EXPECT_EQ(parts.root.lstat(names::userUnitDirectory, &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(parts.root.pathUnderRoot(parts.installed.root() + "/opt/x"), "/opt/x");
    EXPECT_EQ(parts.root.pathUnderRoot(parts.installed.root() + "x/opt"), std::nullopt);
}

TEST(CleanupRoot, ResolvedPathFollowsLinksInsideTheRoot) {
    Parts parts;
    const string base = parts.installed.root();
    makeFolders(base + "/var/opt/app");
    makeFolders(base + "/a/b");
    const std::pair<const char*, const char*> links[] = {
        {"/opt-relative", "var/opt"}, {"/opt-absolute", "/var/opt"}, {"/a/b/up", "../../var/./opt"},
        {"/a/escape", "../../../../var/opt"}, {"/chain", "opt-relative"}, {"/loop", "loop"}, {"/dangling", "nowhere/else"}};
    for (const auto& [link, target] : links) ASSERT_EQ(::symlink(target, (base + link).c_str()), 0) << link;
    const std::pair<const char*, std::optional<string>> cases[] = {
        {"/opt-relative/app", "/var/opt/app"},
        {"/opt-absolute/app", "/var/opt/app"},
        {"/a/b/up/app", "/var/opt/app"},
        {"/a/escape/app", "/var/opt/app"}, // ".." stops at the root
        {"/chain/app", "/var/opt/app"},
        {"/var/opt/missing/below", "/var/opt/missing/below"},
        {"/dangling/x", "/nowhere/else/x"},
        {"/", "/"},
        {"/loop/x", std::nullopt},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(parts.root.resolvedPath(path), expected) << path;
}

TEST(CleanupPresence, LinkAtTheApplicationPathIsNotTheApplication) {
    Parts parts;
    PresenceCheck check(parts.context);
    EXPECT_TRUE(check.applicationIsPresent());
    run("mv '" + (parts.installed / paths::applicationFolder) + "' '" + (parts.installed / "/srv/OmbriAI") + "' && ln -s /srv/OmbriAI '" +
        (parts.installed / paths::applicationFolder) + "'");
    EXPECT_FALSE(check.applicationIsPresent());
}

TEST(CleanupPresence, MaintenanceMarkerAges) {
    const std::time_t now = 2'000'000'000;
    struct Case {
        long age;
        bool active;
        bool removed;
    };
    const Case cases[] = {{0, true, false},      {1800, true, false},  {1801, false, true},
                          {-300, true, false},   {-301, false, true},  {100000, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        Parts parts;
        parts.timing.m_now = now;
        const string marker = parts.installed / names::installerMaintenanceMarkerPath;
        writeFile(marker, "");
        const utimbuf times{now - c.age, now - c.age};
        ::utime(marker.c_str(), &times);
        PresenceCheck check(parts.context);
        EXPECT_EQ(check.markerIsActive(), c.active);
        EXPECT_EQ(!exists(marker), c.removed);
        if (c.removed) {
            ASSERT_EQ(parts.log.lines.size(), 1u);
            EXPECT_EQ(parts.log.lines[0], std::make_pair(LOG_NOTICE, string("removing stale or invalid future-dated installer maintenance marker")));
        }
    }
    // A stale marker that cannot be removed keeps holding back.
    Parts parts;
    parts.timing.m_now = now;
    makeFolders(parts.installed / names::installerMaintenanceMarkerPath + "/keep");
    const utimbuf times{now - 5000, now - 5000};
    ::utime((parts.installed / names::installerMaintenanceMarkerPath).c_str(), &times);
    PresenceCheck check(parts.context);
    EXPECT_TRUE(check.markerIsActive());
}

TEST(CleanupPresence, SearchMatchesByDeviceAndInodeOnly) {
    Parts parts;
    PresenceCheck check(parts.context);
    check.rememberCanonicalAppIdentity();
    const AppIdentity identity = StateFiles::readIdentity(parts.root);
    ASSERT_TRUE(identity.isValid);
    parts.users.result = std::vector<UserAccount>{{1000, 1000, "alice", "/home/alice"}, {65534, 65534, "nobody", "/home/bob"},
                                                  {1002, 1002, "carol", "/srv/carol"}};

    string current = parts.installed / paths::applicationFolder;
    auto moveTo = [&](const string& place) {
        const string target = parts.installed / place;
        makeFolders(target.substr(0, target.rfind('/')));
        ASSERT_EQ(::rename(current.c_str(), target.c_str()), 0) << place;
        current = target;
    };
    moveTo("/home/alice/.local/opt/Any Name");
    EXPECT_EQ(check.searchFixedPlaces(identity), PresenceCheck::Search::found);
    moveTo("/usr/local/OmbriAI");
    EXPECT_EQ(check.searchFixedPlaces(identity), PresenceCheck::Search::found);

    // Only desktop users' folders are searched, and one level deep only.
    for (const char* place : {"/home/bob/Applications/OmbriAI", "/srv/carol/Desktop/OmbriAI", "/home/alice/Desktop/deeper/OmbriAI",
                              "/home/alice/.local/share/Trash/files/OmbriAI"}) {
        moveTo(place);
        EXPECT_EQ(check.searchFixedPlaces(identity), PresenceCheck::Search::notFound) << place;
    }
    // A copy in a searched place does not count.
    run("cp -a '" + current + "' '" + (parts.installed / paths::applicationFolder) + "'");
    EXPECT_EQ(check.searchFixedPlaces(identity), PresenceCheck::Search::notFound);

    // A user database that cannot be read leaves the search undecided.
    parts.users.result = std::nullopt;
    EXPECT_EQ(check.searchFixedPlaces(identity), PresenceCheck::Search::undecided);
}

TEST(CleanupProcesses, ProgramsAreKnownByTheFileTheyRunNeverByTheirName) {
    // A made-up /proc, each process with the executable it runs.
    Parts parts;
    const string proc = parts.installed.base() + "/proc";
    const string system = parts.installed.root();
    const string app = system + paths::applicationFolder + "/bin/";
    // The recorded identity of the application folder, which is then moved.
    PresenceCheck(parts.context).rememberCanonicalAppIdentity();
    makeFolders(system + "/srv");
    ASSERT_EQ(::rename((system + paths::applicationFolder).c_str(), (system + "/srv/Moved").c_str()), 0);
    run("cp -a '" + system + "/srv/Moved' '" + system + "/srv/Copy'");
    // Above any process number the kernel hands out (at most 4,194,304): the search passes over its
    // own process, and a number the test itself ran under would drop out of the answers.
    constexpr pid_t p = 4'200'000;
    const std::pair<pid_t, string> processes[] = {
        {p + 100, app + "ombriai (deleted)"},                    // the installed file, deleted
        {p + 101, app + "OmbriAI Audio Helper (deleted)"},
        {p + 102, system + "/srv/Moved/bin/ombriai"},            // the same folder, moved
        {p + 103, system + "/srv/Copy/bin/ombriai"},             // a copy: another folder
        {p + 104, system + "/home/alice/bin/ombriai (deleted)"}, // a user's file of that name
        {p + 105, system + "/srv/Moved/ombriai"},                // not in the programs' folder
        {p + 106, "/usr/bin/ombriai"},                           // outside the root
    };
    for (const auto& [pid, exe] : processes) {
        makeFolders(proc + "/" + std::to_string(pid));
        ASSERT_EQ(::symlink(exe.c_str(), (proc + "/" + std::to_string(pid) + "/exe").c_str()), 0);
    }
    makeFolders(proc + "/" + std::to_string(p + 300)); // ended, or a kernel thread: nothing to read
    makeFolders(proc + "/self");

    ProcProcessControl control(parts.root, parts.context.applicationFolder, {}, proc);
    auto found = control.find("ombriai");
    ASSERT_TRUE(found);
    std::sort(found->begin(), found->end());
    EXPECT_EQ(*found, (std::vector<pid_t>{p + 100, p + 102}));
    EXPECT_EQ(control.find("OmbriAI Audio Helper"), std::vector<pid_t>{p + 101});
    EXPECT_EQ(control.find("OmbreloAudioHelper"), std::vector<pid_t>{});

    // A process whose executable cannot be read cannot be ruled out: the search could not run.
    makeFolders(proc + "/" + std::to_string(p + 500) + "/exe");
    EXPECT_EQ(control.find("OmbreloAudioHelper"), std::nullopt);
    // Nor can one without /proc.
    EXPECT_EQ(ProcProcessControl(parts.root, parts.context.applicationFolder, {}, parts.installed.base() + "/no-proc").find("ombriai"),
              std::nullopt);
}

TEST(CleanupProcesses, FindsAndEndsARealProcess) {
    Parts parts;
    StandInProcess helper(parts.installed, parts.installed.installProgram("OmbriAI Audio Helper"), "any name");
    StandInProcess other(parts.installed, testProcessPath(), "OmbriAI Audio Helper");
    ProcProcessControl control(parts.root, parts.context.applicationFolder, {}, "/proc",
                               [&](pid_t pid) { return pid == helper.pid() || pid == other.pid(); });
    ASSERT_TRUE(waitUntil([&] { return control.find("OmbriAI Audio Helper") == std::vector<pid_t>{helper.pid()}; }));
    EXPECT_EQ(control.find("cleanup-test-process"), std::vector<pid_t>{});
    // A pid that no longer runs that file is left alone.
    control.signal({helper.pid()}, "ombriai", SIGKILL, false, {});
    control.signal({other.pid()}, "OmbriAI Audio Helper", SIGKILL, false, {});
    EXPECT_FALSE(helper.reap());
    EXPECT_FALSE(other.reap());
    // Deleted, it is still the program.
    run("rm -rf '" + (parts.installed / paths::applicationFolder) + "'");
    ASSERT_EQ(control.find("OmbriAI Audio Helper"), std::vector<pid_t>{helper.pid()});
    control.signal({helper.pid()}, "OmbriAI Audio Helper", SIGTERM, true, std::chrono::seconds(10));
    ASSERT_TRUE(waitUntil([&] { return helper.reap().has_value(); }));
    EXPECT_EQ(WTERMSIG(*helper.reap()), SIGTERM);
}

// A process search that could not run is never "nothing running": the step fails and nothing
// is removed.
TEST(CleanupSteps, ProcessSearchThatCannotRunFailsTheStepBeforeAnythingIsRemoved) {
    for (const char* name : {"ombriai", "OmbriAI Audio Helper"}) {
        SCOPED_TRACE(name);
        Parts parts;
        parts.processes.answers[name] = {std::nullopt};
        RemovalSteps steps(parts.context);
        EXPECT_EQ(steps.removeOwnedComponents(), RemovalSteps::Outcome::failed);
        ASSERT_EQ(parts.log.lines.size(), 1u);
        EXPECT_EQ(parts.log.lines[0].first, LOG_ERR);
        EXPECT_EQ(parts.log.lines[0].second, string(name) == "ombriai" ? "unable to stop the main application before cleanup"
                                                                      : "unable to stop every background audio helper before cleanup");
        for (const auto& file : InstalledRoot::installedFiles()) {
            if (file == names::installerMaintenanceMarkerPath) continue;
            EXPECT_TRUE(exists(parts.installed / file)) << file;
        }
    }
}

TEST(CleanupSteps, StoppingGivesTermThenKillAndChecksTheNamesInOrder) {
    Parts parts;
    // The application's first name ends after SIGTERM, its second needs SIGKILL; a helper name
    // that nobody carries is looked for once per round.
    parts.processes.answers["ombriai"] = {std::vector<pid_t>{10}, std::vector<pid_t>{}};
    parts.processes.answers["OmbriAI"] = {std::vector<pid_t>{11}, std::vector<pid_t>{}};
    std::vector<std::vector<pid_t>> stubborn(51, std::vector<pid_t>{11});
    stubborn.push_back(std::vector<pid_t>{});
    parts.processes.stillRunning["OmbriAI"] = stubborn;
    RemovalSteps steps(parts.context);
    EXPECT_EQ(steps.removeOwnedComponents(), RemovalSteps::Outcome::removed);
    EXPECT_TRUE(parts.log.lines.empty());
    const auto& calls = parts.processes.calls;
    EXPECT_EQ(std::vector<string>(calls.begin(), calls.begin() + 4),
              (std::vector<string>{"find ombriai", "signal ombriai 15", "running ombriai", "find OmbriAI"}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "signal OmbriAI 9"), 1);
    // Each name once in the round and once in the search after it.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "find OmbreloAudioHelper"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "find Ombrelo"), 2);
    EXPECT_FALSE(exists(parts.installed / names::installRecordPath));

    // A process that outlives SIGKILL fails the step before anything is removed.
    Parts survivor;
    survivor.processes.answers["OmbriAI Audio Helper"] = {std::vector<pid_t>{12}};
    survivor.processes.stillRunning["OmbriAI Audio Helper"] = {std::vector<pid_t>{12}};
    RemovalSteps failing(survivor.context);
    EXPECT_EQ(failing.removeOwnedComponents(), RemovalSteps::Outcome::failed);
    ASSERT_EQ(survivor.log.lines.size(), 1u);
    EXPECT_EQ(survivor.log.lines[0].second, "unable to stop every background audio helper before cleanup");
    EXPECT_TRUE(exists(survivor.installed / names::installRecordPath));
}

// A process that appears while the others are stopped (a respawn between fork and exec) is found
// by the search after the round and stopped in a second one. One that keeps being started after
// that (from a file held open after its folder was deleted) is logged and holds nothing back:
// every process that ran the program has ended.
TEST(CleanupSteps, ASearchAfterTheRoundFindsWhatCameMeanwhile) {
    Parts parts;
    // Nothing in the round, then one found by the search after it, stopped in the second round.
    parts.processes.answers["ombriai"] = {std::vector<pid_t>{}, std::vector<pid_t>{20}, std::vector<pid_t>{20}, std::vector<pid_t>{}};
    RemovalSteps steps(parts.context);
    EXPECT_TRUE(steps.stopPrograms({"ombriai", "OmbriAI"}));
    EXPECT_EQ(std::count(parts.processes.calls.begin(), parts.processes.calls.end(), "signal ombriai 15"), 1);
    EXPECT_TRUE(parts.log.lines.empty());

    Parts again;
    again.processes.answers["OmbriAI"] = {std::vector<pid_t>{}, std::vector<pid_t>{21}, std::vector<pid_t>{21}, std::vector<pid_t>{22}};
    RemovalSteps respawned(again.context);
    EXPECT_TRUE(respawned.stopPrograms({"ombriai", "OmbriAI"}));
    EXPECT_EQ(std::count(again.processes.calls.begin(), again.processes.calls.end(), "signal OmbriAI 15"), 1);
    ASSERT_EQ(again.log.lines.size(), 1u);
    EXPECT_EQ(again.log.lines[0].first, LOG_NOTICE);
    EXPECT_NE(again.log.lines[0].second.find("copies of OmbriAI keep being started"), string::npos);
}

// A reinstall (the folder back, or the installer's marker) that lands during any step stops the
// removal before the next one: nothing more is taken away.
TEST(CleanupSteps, AReinstallDuringTheStepsStopsThemBeforeTheNext) {
    struct Case {
        const char* landsAt; // the process call after which it lands
        bool withMarker;
        const char* stoppedBefore;
    };
    const Case cases[] = {
        {"signal ombriai 15", false, "stopping the helper units"},
        {"signal ombriai 15", true, "stopping the helper units"},
        {"signal OmbriAI Audio Helper 15", false, "removing the units and the desktop entry"},
        {"signal OmbriAI Audio Helper 15", true, "removing the units and the desktop entry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(string(c.landsAt) + (c.withMarker ? " marker" : " folder"));
        Parts parts;
        parts.users.result = std::vector<UserAccount>{{1000, 1000, "alice", "/home/alice"}};
        parts.processes.answers["ombriai"] = {std::vector<pid_t>{10}, std::vector<pid_t>{}};
        parts.processes.answers["OmbriAI Audio Helper"] = {std::vector<pid_t>{11}, std::vector<pid_t>{}};
        run("rm -rf '" + (parts.installed / paths::applicationFolder) + "'");
        PresenceCheck presence(parts.context);
        parts.processes.onCall = [&](const string& call) {
            if (call != c.landsAt) return;
            if (c.withMarker) writeFile(parts.installed / names::installerMaintenanceMarkerPath, "");
            else makeFolders(parts.installed / paths::applicationFolder);
        };
        RemovalSteps steps(parts.context, [&] { return !presence.applicationIsPresent() && !presence.markerIsActive(); });
        EXPECT_EQ(steps.removeOwnedComponents(), RemovalSteps::Outcome::installedAgain);
        ASSERT_EQ(parts.log.lines.size(), 1u);
        EXPECT_EQ(parts.log.lines[0], std::make_pair(LOG_NOTICE, "the application is installed again; cleanup stops before " +
                                                                     string(c.stoppedBefore)));
        for (const auto& file : InstalledRoot::installedFiles()) {
            if (file == names::installerMaintenanceMarkerPath) continue;
            EXPECT_TRUE(exists(parts.installed / file)) << file;
        }
        for (const auto& call : parts.tools.calls) EXPECT_EQ(call.back().find("unload"), string::npos);
    }
}

// Every tool that fails is logged with how it failed, and the sequence goes on.
TEST(CleanupSteps, ToolFailuresAreLoggedWithTheirCause) {
    Parts parts;
    parts.users.result = std::vector<UserAccount>{{1000, 1000, "alice", "/home/alice"}};
    parts.tools.output = "21\tmodule-null-sink\tsink_name=dev.ombrenu.hal.mic.feed\n"
                         "22\tmodule-remap-source\tmaster=dev.ombrenu.hal.mic.feed.monitor source_name=ombriai_mic\n";
    parts.tools.statusByCommand = {{"unload-module", 1}, {"stop", 256 + SIGKILL}};
    RemovalSteps steps(parts.context);
    EXPECT_EQ(steps.removeOwnedComponents(), RemovalSteps::Outcome::removed);
    std::vector<std::pair<int, string>> expected = {
        {LOG_WARNING, "unable to stop dev.ombrelo.audio-helper.legacy.service of alice: systemctl was ended by signal 9 (Killed)"},
        {LOG_WARNING, "unable to stop dev.ombrelo.audio-helper.service of alice: systemctl was ended by signal 9 (Killed)"},
        {LOG_WARNING, "unable to unload virtual audio module 22 (source_name=ombriai_mic) of alice: pactl exited with status 1"},
        {LOG_WARNING, "unable to unload virtual audio module 21 (sink_name=dev.ombrenu.hal.mic.feed) of alice: pactl exited with status 1"}};
    EXPECT_EQ(parts.log.lines, expected);

    // A sound server that cannot be asked, and a unit that is not loaded (no failure).
    Parts unreachable;
    unreachable.users.result = parts.users.result;
    unreachable.tools.statusByCommand = {{"list", -ECONNREFUSED}, {"stop", 5}};
    RemovalSteps second(unreachable.context);
    EXPECT_EQ(second.removeOwnedComponents(), RemovalSteps::Outcome::removed);
    expected = {{LOG_WARNING, "unable to list the sound server modules of alice: pactl could not run: Connection refused"}};
    EXPECT_EQ(unreachable.log.lines, expected);
}

TEST(CleanupSteps, OtherFilesKeepTheStateFolderAndAFailedUnlinkFailsTheStep) {
    Parts parts;
    writeFile(parts.installed / "/var/lib/ombrelo/someone-else", "x");
    RemovalSteps first(parts.context);
    EXPECT_EQ(first.removeOwnedComponents(), RemovalSteps::Outcome::removed);
    EXPECT_TRUE(exists(parts.installed / "/var/lib/ombrelo/someone-else"));

    Parts blocked;
    ::unlink((blocked.installed / names::installerAudioHelperUidsPath).c_str());
    makeFolders(blocked.installed / names::installerAudioHelperUidsPath + "/keep");
    RemovalSteps second(blocked.context);
    EXPECT_EQ(second.removeOwnedComponents(), RemovalSteps::Outcome::failed);
    ASSERT_EQ(blocked.log.lines.size(), 1u);
    EXPECT_EQ(blocked.log.lines[0].second, "unable to remove installer state");
    EXPECT_TRUE(exists(blocked.installed / names::cleanupUnitPath));
    EXPECT_FALSE(exists(blocked.installed / names::installRecordPath));
}

TEST(CleanupSteps, VirtualAudioModulesMatchWholeArguments) {
    const string listing = "3\tmodule-null-sink\tsink_name=ombriai_speaker_extra\n"
                           "4\tmodule-null-sink\tsink_name=ombriai_speaker\n"
                           "5\tmodule-remap-source\tmaster=ombriai_speaker.monitor source_name=x sink_name=ombriai_speaker\t\n"
                           "x6\tmodule-null-sink\tsink_name=ombriai_speaker\n"
                           "7\tmodule-null-sink\tdescription=sink_name=ombriai_speaker\n";
    EXPECT_EQ(pactlModulesWithArgument(listing, "sink_name=ombriai_speaker"), (std::vector<string>{"4", "5"}));
}

TEST(CleanupTools, StatusOutputAndLimits) {
    SpawnToolRunner runner(std::chrono::seconds(30));
    const std::vector<string> env = {"PATH=/usr/bin:/bin"};
    string output;
    EXPECT_EQ(runner.run({"/bin/sh", "-c", "echo one; echo two; exit 3"}, env, &output), 3);
    EXPECT_EQ(output, "one\ntwo\n");
    EXPECT_EQ(runner.run({"/bin/sh", "-c", "kill -KILL $$"}, env), 256 + SIGKILL);
    EXPECT_EQ(runner.run({"/nonexistent/tool"}, env), -ENOENT);
    // Arguments reach the tool as they are, never through a shell.
    output.clear();
    EXPECT_EQ(runner.run({"/bin/echo", "a; rm -rf /", "$HOME"}, env, &output), 0);
    EXPECT_EQ(output, "a; rm -rf / $HOME\n");

    SpawnToolRunner hasty(std::chrono::milliseconds(200));
    EXPECT_EQ(hasty.run({"/bin/sleep", "30"}, env), -ETIMEDOUT);

    const std::pair<int, const char*> statuses[] = {{3, "exited with status 3"},
                                                    {256 + SIGKILL, "was ended by signal 9 (Killed)"},
                                                    {-ENOENT, "could not run: No such file or directory"}};
    for (const auto& [status, text] : statuses) EXPECT_EQ(describeToolStatus(status), text);
}

} // namespace
} // namespace ombrelo::cleanup::test
