// scripts/install into a temporary root, then the daemon takes that very layout away again.
#include "CleanupFixtures.h"

#include "cleanup/CleanupPaths.h"

#include <gtest/gtest.h>

#include <climits>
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
    run(string("'") + OMBRELO_SOURCE_DIR + "/scripts/install' --build-dir '" + OMBRELO_BINARY_DIR + "' --no-build --destdir '" +
        root.root() + "' > '" + root.base() + "/install.log' 2>&1");

    // The application folder.
    EXPECT_EQ(modeOf(root / app + "/bin/ombriai"), 0755u);
    EXPECT_TRUE(exists(root / app + "/bin/bundle-info.json"));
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
    EXPECT_NE(readFile(root / names::desktopEntryPath).find("Exec=" + app + "/bin/ombriai\n"), string::npos);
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
