#include "Platform/Workspace/DesktopApplications.h"
#include "Platform/Workspace/DesktopWorkspace.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <unistd.h>

namespace ombrelo {
namespace {

struct DesktopEntriesFolder {
    QTemporaryDir root;
    QString bin = root.filePath(QStringLiteral("bin"));

    DesktopEntriesFolder() {
        QDir().mkpath(bin);
        for (const char* program : {"caller", "other"}) {
            const QString path = QDir(bin).filePath(QString::fromLatin1(program));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("#!/bin/sh\n");
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    QString folder(const char* name) const { return root.filePath(QString::fromLatin1(name)); }
    void write(const char* folderName, const char* relative, const QByteArray& contents) const {
        const QString path = QDir(folder(folderName)).filePath(QString::fromLatin1(relative));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(contents);
    }
};

TEST(DesktopApplications, SplitsExecIntoArgumentsWithoutAShell) {
    struct Case {
        const char* exec;
        std::optional<QStringList> arguments;
    };
    const Case cases[] = {
        {"caller %U", QStringList{"caller"}},
        {"caller --name=%c %k", QStringList{"caller", "--name=Caller", "/apps/caller.desktop"}},
        {"caller %i", QStringList{"caller", "--icon", "phone"}},
        {"\"/opt/My App/caller\" \"a \\\"quoted\\\" word\" 100%%", QStringList{"/opt/My App/caller", "a \"quoted\" word", "100%"}},
        {"caller; rm -rf ~ $(id) `id`", QStringList{"caller;", "rm", "-rf", "~", "$(id)", "`id`"}},
        {"\"unbalanced", std::nullopt},
        {"   ", std::nullopt},
        {"%f", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopApplications::execArguments(QString::fromUtf8(c.exec), QStringLiteral("Caller"), QStringLiteral("phone"),
                                                     QStringLiteral("/apps/caller.desktop")),
                  c.arguments)
            << c.exec;
}

TEST(DesktopApplications, ReadsEntriesWithTheUsersFolderWinning) {
    DesktopEntriesFolder f;
    f.write("system", "caller.desktop", "[Desktop Entry]\nType=Application\nName=System Caller\nExec=caller %U\nIcon=phone\n");
    f.write("system", "vendor/tool.desktop", "[Desktop Entry]\nType=Application\nName=Tool\nName[de]=Werkzeug\nExec=other\n");
    f.write("system", "gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nExec=other\n");
    f.write("system", "missing.desktop", "[Desktop Entry]\nType=Application\nName=Missing\nTryExec=not-installed\nExec=other\n");
    f.write("system", "link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.com\n");
    f.write("system", "hidden.desktop", "[Desktop Entry]\nType=Application\nName=Hidden\nHidden=true\nExec=other\n");
    f.write("user", "caller.desktop", "# mine\n[Desktop Entry]\nType=Application\nName=My\\sCaller\nExec=caller --mine\n[Desktop Action new]\nExec=x\n");
    f.write("user", "gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");

    const std::vector<DesktopApplicationEntry> entries = DesktopApplications::scan({f.folder("system"), f.folder("absent"), f.folder("user")}, f.bin);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].identifier, QStringLiteral("caller"));
    EXPECT_EQ(entries[0].name, QStringLiteral("My Caller"));
    EXPECT_EQ(entries[0].command, (QStringList{"caller", "--mine"}));
    EXPECT_EQ(entries[0].executablePath, QDir(f.bin).filePath(QStringLiteral("caller")));
    EXPECT_EQ(entries[0].path, QDir(f.folder("user")).filePath(QStringLiteral("caller.desktop")));
    EXPECT_EQ(entries[1].identifier, QStringLiteral("vendor-tool"));
    EXPECT_EQ(entries[1].name, QStringLiteral("Tool"));
}

TEST(DesktopApplications, SeesThisUsersProcessesWithTheirProgramAndLauncherEntry) {
    QTemporaryDir proc;
    const QString own = proc.filePath(QStringLiteral("4321"));
    QDir().mkpath(own);
    QFile::link(QStringLiteral("/usr/bin/caller"), own + QStringLiteral("/exe"));
    QFile environment(own + QStringLiteral("/environ"));
    environment.open(QIODevice::WriteOnly);
    QByteArray variables("HOME=/home/me");
    variables.append('\0').append("GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.caller.Caller.desktop").append('\0');
    environment.write(variables);
    environment.close();
    QDir().mkpath(proc.filePath(QStringLiteral("self")));
    QDir().mkpath(proc.filePath(QStringLiteral("17")));

    std::vector<RunningApplication> processes = DesktopApplications::runningProcesses(proc.path(), ::getuid());
    std::sort(processes.begin(), processes.end(), [](const auto& a, const auto& b) { return a.processIdentifier < b.processIdentifier; });
    ASSERT_EQ(processes.size(), 2u);
    EXPECT_EQ(processes[0], (RunningApplication{17, QString(), QString()}));
    EXPECT_EQ(processes[1], (RunningApplication{4321, QStringLiteral("/usr/bin/caller"), QStringLiteral("org.caller.Caller")}));
    EXPECT_TRUE(DesktopApplications::runningProcesses(proc.path(), ::getuid() + 1).empty()) << "another user's processes are not ours";
}

TEST(DesktopWorkspace, LaunchesTheEntrysCommandAndFindsItRunning) {
    DesktopEntriesFolder f;
    QTemporaryDir out;
    const QString marker = out.filePath(QStringLiteral("started"));
    const QString script = QDir(f.bin).filePath(QStringLiteral("caller"));
    QFile file(script);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("#!/bin/sh\nprintf '%s|' \"$@\" \"$GIO_LAUNCHED_DESKTOP_FILE\" \"$QT_LINUX_ACCESSIBILITY_ALWAYS_ON\" \"$QT_ACCESSIBILITY\" "
               "\"$GTK_MODULES\" \"${NO_AT_BRIDGE-unset}\" > \"$0.out.tmp\" && mv \"$0.out.tmp\" \"$0.out\"\nexec sleep 30\n");
    file.close();
    f.write("apps", "caller.desktop", "[Desktop Entry]\nType=Application\nName=Caller\nExec=caller \"two words\" %U\n");
    DesktopWorkspace workspace({{f.folder("apps")}, f.bin, QStringLiteral("/proc"), static_cast<uint>(::getuid())});
    const std::vector<DesktopApplicationEntry> entries = workspace.installedApplications();
    ASSERT_EQ(entries.size(), 1u);
    // A desktop that keeps GTK's bridge off and loads a module of its own: the started program
    // still gets every toolkit's accessibility switched on, the desktop's module kept.
    qputenv("NO_AT_BRIDGE", "1");
    qputenv("GTK_MODULES", "canberra-gtk-module");
    const std::optional<RunningApplication> started = workspace.launchApplication(entries.front());
    qunsetenv("NO_AT_BRIDGE");
    qunsetenv("GTK_MODULES");
    ASSERT_TRUE(started);
    ASSERT_GT(started->processIdentifier, 0);
    const QString output = script + QStringLiteral(".out");
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(output); })) << "the launched program wrote nothing";
    QFile written(output);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()),
              QStringLiteral("two words|") + entries.front().path + QStringLiteral("|1|1|canberra-gtk-module:gail:atk-bridge|unset|"));
    bool seen = false;
    for (const RunningApplication& process : workspace.runningApplications())
        seen = seen || (process.processIdentifier == started->processIdentifier && process.desktopEntryIdentifier == QLatin1String("caller"));
    EXPECT_TRUE(seen);
    ::kill(started->processIdentifier, SIGTERM);

    DesktopApplicationEntry broken = entries.front();
    broken.command = {f.folder("bin/not-there")};
    EXPECT_FALSE(workspace.launchApplication(broken));
}

// Started from a folder that holds programs of the names the workspace runs (another user's shared
// folder), with a PATH that names the working folder: links go to the opener of an absolute PATH
// folder, and nothing of the start folder ever runs.
TEST(DesktopWorkspace, RunsProgramsFromThePathNeverFromTheStartFolder) {
    DesktopEntriesFolder f;
    const QString start = f.folder("shared");
    QDir().mkpath(start);
    const QString marker = f.folder("planted-ran");
    for (const char* program : {"xdg-open", "gnome-control-center", "systemsettings", "planted-only"})
        test::writeMarkingScript(QDir(start).filePath(QString::fromLatin1(program)), marker);
    const QString opened = f.folder("opened");
    test::writeScript(QDir(f.bin).filePath(QStringLiteral("xdg-open")), "printf '%s' \"$1\" > '" + QFile::encodeName(opened) + "'\n");
    f.write("apps", "planted.desktop", "[Desktop Entry]\nType=Application\nName=Planted\nExec=planted-only\n");
    const QString searchPath = QStringLiteral(".::") + f.bin;
    test::StartedFrom started(start, searchPath.toUtf8());
    DesktopWorkspace workspace({{f.folder("apps")}, searchPath, QStringLiteral("/proc"), static_cast<uint>(::getuid())});

    const QUrl link(QStringLiteral("https://example.com/notes?id=1"));
    EXPECT_TRUE(workspace.openURL(link));
    QFile written(opened);
    EXPECT_TRUE(test::waitUntil([&] {
        written.close();
        return written.open(QIODevice::ReadOnly) && written.readAll() == link.toEncoded();
    })) << "the opener on the path was not handed the link";

    const std::vector<DesktopApplicationEntry> entries = workspace.installedApplications();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries.front().executablePath.isEmpty());
    EXPECT_FALSE(workspace.launchApplication(entries.front()));
    EXPECT_FALSE(workspace.openAccessibilitySettings());
    DesktopWorkspace withoutOpener({{}, QStringLiteral(".:"), QStringLiteral("/proc"), static_cast<uint>(::getuid())});
    EXPECT_FALSE(withoutOpener.openURL(link));
    EXPECT_FALSE(DesktopWorkspace::openWithDesktopOpener(link, QStringLiteral(".")));
    EXPECT_FALSE(QFile::exists(marker)) << "a program of the start folder ran";
}

} // namespace
} // namespace ombrelo
