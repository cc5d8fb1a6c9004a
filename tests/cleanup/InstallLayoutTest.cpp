// scripts/install into a temporary root, then the daemon takes that very layout away again.
#include "CleanupFixtures.h"

#include "cleanup/CleanupPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace ombrelo::cleanup::test {
namespace {

namespace names = ombrelo::InstallNames;
using std::string;

string linkTarget(const string& path) {
    char target[PATH_MAX] = {};
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    return length > 0 ? string(target, static_cast<size_t>(length)) : string();
}

TEST(InstallLayout, InstallsAWorkingLayoutThatTheDaemonRemovesWhole) {
    InstalledRoot root(false);
    const string app = paths::applicationFolder;
    // This build is the tests' own (a sanitizer build, as a rule): allowed into a folder only.
    run(string("'") + OMBRELO_SOURCE_DIR + "/scripts/install' --build-dir '" + OMBRELO_BINARY_DIR +
        "' --no-build --any-build-type --destdir '" + root.root() + "' > '" + root.base() + "/install.log' 2>&1");

    // The application folder.
    EXPECT_EQ(modeOf(root / app + "/bin/ombriai"), 0755u);
    EXPECT_TRUE(exists(root / app + "/bin/bundle-info.json"));
    EXPECT_TRUE(exists(root / app + "/bin/ombriai-speech.so")); // the speech engines, loaded from beside the program
    EXPECT_TRUE(exists(root / app + "/bin/translations/en/Localizable.strings"));
    // Outside it: the daemon and its unit, enabled; the helper's user unit, enabled; the desktop entry.
    EXPECT_EQ(modeOf(root / names::cleanupExecutablePath), 0755u);
    const string cleanupUnit = readFile(root / names::cleanupUnitPath);
    EXPECT_NE(cleanupUnit.find(string("ExecStart=") + names::cleanupExecutablePath + "\n"), string::npos) << cleanupUnit;
    EXPECT_NE(cleanupUnit.find("Restart=on-failure\n"), string::npos);
    EXPECT_EQ(linkTarget(root / names::cleanupUnitWantsLinkPath), names::cleanupUnitPath);
    const string helperUnit = readFile(root / names::helperUnitPath);
    EXPECT_NE(helperUnit.find("ExecStart=\"" + app + "/bin/" + names::helperExecutableName + "\""), string::npos) << helperUnit;
    EXPECT_EQ(linkTarget(root / names::helperUnitWantsLinkPath), names::helperUnitPath);
    const string entry = readFile(root / names::desktopEntryPath);
    EXPECT_NE(entry.find("Exec=" + app + "/bin/ombriai\n"), string::npos) << entry;
    // The icon the entry names, in the theme's folder.
    EXPECT_NE(entry.find(string("Icon=") + names::applicationIconName + "\n"), string::npos) << entry;
    EXPECT_NE(readFile(root / names::applicationIconPath).find("<svg"), string::npos);
    EXPECT_TRUE(string(names::applicationIconPath).ends_with(string("/share/icons/hicolor/scalable/apps/") + names::applicationIconName + ".svg"));
    for (const char* picture : names::applicationIconPicturePaths) EXPECT_TRUE(exists(root / picture)) << picture;
    EXPECT_TRUE(exists(root / app + "/bin/icons/hicolor/256x256/apps/" + names::applicationIconName + ".png"));
    // The state: a shared folder with the lock every user may open, a private folder, the record;
    // the maintenance marker only while the install runs.
    EXPECT_EQ(modeOf(root / names::systemStateDirectory), 0755u);
    EXPECT_EQ(modeOf(root / names::ownershipLockPath), 0644u);
    EXPECT_EQ(modeOf(root / names::cleanupStateDirectory), 0700u);
    EXPECT_NE(readFile(root / names::installRecordPath).find("prefix=" + app + "\n"), string::npos);
    EXPECT_FALSE(exists(root / names::installerMaintenanceMarkerPath));

    // Deleting the folder takes every installed file away.
    DaemonProcess daemon(root);
    ASSERT_TRUE(daemon.waitForOutput("trace: watching")) << daemon.output();
    run("rm -rf '" + (root / app) + "'");
    ASSERT_EQ(daemon.waitForExit(), 0) << daemon.output();
    run("cd '" + root.root() + "' && find . -type f -o -type l | grep -v -e '^./etc/passwd$' -e '^./usr/bin/' > '" + root.base() +
        "/left.txt' || true");
    EXPECT_EQ(readFile(root.base() + "/left.txt"), "");
}

// Only a Release build is installed: the default (sanitizer) build and the others are refused
// before anything is written, and the escape of the tests needs a folder to install into.
TEST(InstallLayout, RefusesABuildThatIsNotRelease) {
    InstalledRoot root(false);
    const string build = root.base() + "/build";
    for (const char* type : {"Debug", "RelWithDebInfo", ""}) {
        SCOPED_TRACE(type);
        writeFile(build + "/CMakeCache.txt", string("CMAKE_BUILD_TYPE:STRING=") + type + "\n");
        const int status = std::system((string("'") + OMBRELO_SOURCE_DIR + "/scripts/install' --build-dir '" + build +
                                        "' --no-build --destdir '" + root.root() + "' > '" + root.base() + "/install.log' 2>&1")
                                           .c_str());
        EXPECT_NE(status, 0);
        const string log = readFile(root.base() + "/install.log");
        EXPECT_NE(log.find("install only a Release build"), string::npos) << log;
        EXPECT_FALSE(exists(root / names::systemStateDirectory));
    }
    const int status = std::system((string("'") + OMBRELO_SOURCE_DIR + "/scripts/install' --build-dir '" + build +
                                    "' --no-build --any-build-type > '" + root.base() + "/install.log' 2>&1")
                                       .c_str());
    EXPECT_NE(status, 0);
    EXPECT_NE(readFile(root.base() + "/install.log").find("--any-build-type"), string::npos);
}

// The daemon's unit is sandboxed: every folder it removes files from is writable to it, and
// systemd rates what is left open as low.
TEST(InstallLayout, CleanupUnitIsSandboxedAndCanStillRemoveItsFiles) {
    const string unit = readFile(string(OMBRELO_BINARY_DIR) + "/install/" + names::cleanupUnitName);
    ASSERT_FALSE(unit.empty());
    const size_t at = unit.find("\nReadWritePaths=");
    ASSERT_NE(at, string::npos) << unit;
    std::vector<string> writable;
    std::istringstream words(unit.substr(at + 16, unit.find('\n', at + 1) - at - 16));
    for (string word; words >> word;) writable.push_back(word.substr(word.front() == '-' ? 1 : 0));
    std::vector<string> removed(std::begin(paths::installedEntryFiles), std::end(paths::installedEntryFiles));
    removed.insert(removed.end(), std::begin(paths::stateFiles), std::end(paths::stateFiles));
    removed.insert(removed.end(), {paths::installRecord, paths::cleanupUnitWantsLink, paths::cleanupUnit, paths::cleanupExecutable});
    for (const auto& file : removed)
        EXPECT_TRUE(std::any_of(writable.begin(), writable.end(), [&](const string& folder) { return file.rfind(folder + "/", 0) == 0; }))
            << file;
    for (const char* setting : {"NoNewPrivileges=yes\n", "ProtectSystem=strict\n", "ProtectHome=read-only\n", "PrivateTmp=yes\n",
                                "RestrictAddressFamilies=AF_UNIX\n", "UMask=0077\n",
                                "CapabilityBoundingSet=CAP_DAC_READ_SEARCH CAP_SYS_PTRACE CAP_KILL CAP_SETUID CAP_SETGID\n"})
        EXPECT_NE(unit.find(setting), string::npos) << setting;

    if (std::system("command -v systemd-analyze > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "systemd-analyze is not installed (package systemd): the unit's rating is not checked";
    InstalledRoot root(false);
    const string copy = root.base() + "/" + names::cleanupUnitName;
    writeFile(copy, unit);
    const int status = std::system(("systemd-analyze security --offline=true --no-pager '" + copy + "' > '" + root.base() +
                                    "/rating.txt' 2>&1")
                                       .c_str());
    const string rating = readFile(root.base() + "/rating.txt");
    ASSERT_EQ(status, 0) << rating;
    const string label = "Overall exposure level for " + string(names::cleanupUnitName) + ": ";
    const size_t ratingAt = rating.find(label);
    ASSERT_NE(ratingAt, string::npos) << rating;
    const double exposure = std::stod(rating.substr(ratingAt + label.size()));
    EXPECT_LE(exposure, 2.5) << rating;
}

// The helper's user unit takes the sandbox a user service can take: system call filters everywhere,
// and a read-only file system without network or other programs' abstract sockets where the user
// manager can make namespaces; its own folders stay writable and are made before it starts (a
// missing one could not be made from inside). Nothing that keeps a user manager from starting it
// (an explicit user namespace, dropped capabilities) and nothing it uses (real-time scheduling of
// its audio threads) is there. systemd rates it so (9.8 without any, 6.2 with the filters alone).
TEST(InstallLayout, HelperUnitIsSandboxedAsAUserService) {
    const string unit = readFile(string(OMBRELO_BINARY_DIR) + "/install/" + names::helperUnitName);
    ASSERT_FALSE(unit.empty());
    const auto setting = [&](const string& key) {
        const size_t at = unit.find("\n" + key + "=");
        return at == string::npos ? std::optional<string>() : unit.substr(at + key.size() + 2, unit.find('\n', at + 1) - at - key.size() - 2);
    };
    for (const char* line : {"NoNewPrivileges=yes\n", "RestrictSUIDSGID=yes\n", "LockPersonality=yes\n", "RestrictNamespaces=yes\n",
                             "MemoryDenyWriteExecute=yes\n", "RestrictAddressFamilies=AF_UNIX\n", "SystemCallArchitectures=native\n",
                             "SystemCallFilter=@system-service\n", "SystemCallFilter=~@privileged\n", "UMask=0077\n", "ProtectSystem=strict\n",
                             "ProtectHome=read-only\n", "PrivateTmp=yes\n", "PrivateNetwork=yes\n", "PrivateMounts=yes\n",
                             "ProtectKernelTunables=yes\n", "ProtectHostname=yes\n"})
        EXPECT_NE(unit.find(string("\n") + line), string::npos) << line;
    for (const char* key : {"PrivateUsers", "CapabilityBoundingSet", "AmbientCapabilities", "PrivateDevices", "ProtectKernelModules",
                            "ProtectKernelLogs", "ProtectClock", "RestrictRealtime", "ProtectProc", "ProcSubset", "ProtectControlGroups"})
        EXPECT_FALSE(setting(key)) << key;
    EXPECT_EQ(unit.find("@resources\n"), string::npos) << "the audio threads' scheduling calls stay allowed";

    // The runtime, configuration and data folders (the program's "ombrelo" and "Ombrelo") are
    // writable, each made by the full-privilege step before the start.
    const std::optional<string> writable = setting("ReadWritePaths");
    const std::optional<string> made = setting("ExecStartPre");
    ASSERT_TRUE(writable && made) << unit;
    std::vector<string> folders;
    std::istringstream words(*writable);
    for (string word; words >> word;) folders.push_back(word.substr(word.front() == '-' ? 1 : 0));
    EXPECT_EQ(folders, (std::vector<string>{"%t/ombrelo", "%E/Ombrelo", "%h/.local/share/Ombrelo"}));
    EXPECT_EQ(made->rfind("-+/bin/mkdir -p -m 0700 ", 0), 0u) << *made;
    for (const string& folder : folders) EXPECT_NE(made->find(" " + folder), string::npos) << folder;

    if (std::system("command -v systemd-analyze > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "systemd-analyze is not installed (package systemd): the unit's rating is not checked";
    InstalledRoot root(false);
    const string runtime = root.base() + "/runtime";
    makeFolders(runtime, 0700);
    const string copy = root.base() + "/" + names::helperUnitName;
    writeFile(copy, unit);
    const int status = std::system(("XDG_RUNTIME_DIR='" + runtime + "' systemd-analyze security --user --offline=true --no-pager '" + copy +
                                    "' > '" + root.base() + "/rating.txt' 2>&1")
                                       .c_str());
    const string rating = readFile(root.base() + "/rating.txt");
    ASSERT_EQ(status, 0) << rating;
    const string label = "Overall exposure level for " + string(names::helperUnitName) + ": ";
    const size_t ratingAt = rating.find(label);
    ASSERT_NE(ratingAt, string::npos) << rating;
    EXPECT_LE(std::stod(rating.substr(ratingAt + label.size())), 5.0) << rating;
}

TEST(InstallLayout, RefusesAnotherPrefixThanTheDaemonWatches) {
    InstalledRoot root(false);
    const int status = std::system((string("DESTDIR='") + root.root() + "' cmake --install '" + OMBRELO_BINARY_DIR +
                                    "' --prefix /opt/Elsewhere > '" + root.base() + "/install.log' 2>&1")
                                       .c_str());
    EXPECT_NE(status, 0);
    EXPECT_NE(readFile(root.base() + "/install.log").find("installs into"), string::npos);
    EXPECT_FALSE(exists(root / "/opt/Elsewhere"));
}

} // namespace
} // namespace ombrelo::cleanup::test
