// scripts/setup's choice of sound server, run against stand-ins for dpkg-query, apt-get,
// systemctl and cmake that answer as the machine in each case would and note what they were asked.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

// The strings reach the shell scripts through the environment and are split there on spaces by an
// unquoted expansion. An empty string gives no words, so the loops over it do nothing.
struct SetupMachine {
    QString installed; // packages dpkg-query reports installed, space-separated
    QString removes;   // what apt-get's simulation would remove, space-separated
    // True sets OMBRELO_SETUP_BOTH_SOUND_SERVERS to 1; false takes the variable out of the
    // environment instead of setting it to 0.
    bool bothServers = false;
};

struct SetupOutcome {
    // Stays -1 when the script timed out or was ended by a signal, so it cannot pass for an exit
    // status of 0 or 1.
    int exitCode = -1;
    QString errors;
    QStringList calls; // "apt-get …", "systemctl …", "cmake …" in order
};

void writeStandIn(const QString& folder, const QString& name, const QByteArray& body) {
    QFile file(folder + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    // Closed before anything runs it: Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    // Without the execute bit, the search along PATH would pass over this file and go on to the
    // machine's own tool of that name.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Writes the fake tools, runs scripts/setup with them first on PATH, and gathers its exit code,
// its error text and the log the tools appended to.
SetupOutcome runSetup(const test::TemporaryRoots& roots, const SetupMachine& machine) {
    const QString bin = roots.path() + QStringLiteral("/setup-bin");
    QDir().mkpath(bin);
    const QString log = roots.path() + QStringLiteral("/setup-calls");
    // The tools append with >>, and one TemporaryRoots may serve several runs, so an old log would
    // mix earlier calls into this outcome.
    QFile::remove(log);
    // Drops the first two arguments and takes the rest as package names. With "pulseaudio"
    // installed, asking for pipewire and pulseaudio prints one line, for pulseaudio. The final
    // exit 0 hides the failed comparison a loop may end on.
    writeStandIn(bin, QStringLiteral("dpkg-query"),
                 "shift 2; for p in \"$@\"; do for i in $SETUP_INSTALLED; do [ \"$p\" = \"$i\" ] && "
                 "printf '%s\\tinstall ok installed\\n' \"$p\"; done; done; exit 0\n");
    // Notes the call first, then prints one "Remv" line per name if the first argument is -s.
    // Nothing checks that those names are installed.
    writeStandIn(bin, QStringLiteral("apt-get"),
                 "echo \"apt-get $*\" >>\"$SETUP_LOG\"\n"
                 "if [ \"$1\" = -s ]; then for p in $SETUP_REMOVES; do echo \"Remv $p [1.0]\"; done; fi\n");
    writeStandIn(bin, QStringLiteral("systemctl"), "echo \"systemctl $*\" >>\"$SETUP_LOG\"\n");
    writeStandIn(bin, QStringLiteral("cmake"), "echo \"cmake $*\" >>\"$SETUP_LOG\"\n");
    // Replaces itself with the command it was given, found on the same PATH, so a call made
    // through sudo is logged as plain "apt-get …" or "systemctl …".
    writeStandIn(bin, QStringLiteral("sudo"), "exec \"$@\"\n");

    QProcess setup;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The folder of fake tools comes first and hides the real ones; the system folders stay for
    // the shell and ordinary utilities.
    env.insert(QStringLiteral("PATH"), bin + QStringLiteral(":/usr/bin:/bin"));
    env.insert(QStringLiteral("SETUP_INSTALLED"), machine.installed);
    env.insert(QStringLiteral("SETUP_REMOVES"), machine.removes);
    env.insert(QStringLiteral("SETUP_LOG"), log);
    env.insert(QStringLiteral("BUILD_DIR"), roots.path() + QStringLiteral("/build"));
    // The environment starts as a copy of the test process's own, so a value set there would leak
    // into the cases that want one server.
    env.remove(QStringLiteral("OMBRELO_SETUP_BOTH_SOUND_SERVERS"));
    if (machine.bothServers) env.insert(QStringLiteral("OMBRELO_SETUP_BOTH_SOUND_SERVERS"), QStringLiteral("1"));
    setup.setProcessEnvironment(env);
    setup.start(test::sourcePath(QStringLiteral("scripts/setup")), {});
    SetupOutcome outcome;
    // A generous limit: the script runs a few dozen stand-ins, and a loaded machine starts each slowly.
    if (!setup.waitForFinished(test::scaledMs(std::chrono::minutes(5)))) {
        // The second wait lets the killed process end before QProcess is destroyed. The outcome
        // goes back with its defaults: -1, no errors and no calls.
        setup.kill();
        setup.waitForFinished();
        return outcome;
    }
    // exitCode() means nothing after a crash, hence the -1.
    outcome.exitCode = setup.exitStatus() == QProcess::NormalExit ? setup.exitCode() : -1;
    outcome.errors = QString::fromUtf8(setup.readAllStandardError());
    QFile calls(log);
    // If no logging tool ran there is no file, and the list stays empty.
    if (calls.open(QIODevice::ReadOnly)) outcome.calls = QString::fromUtf8(calls.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return outcome;
}

// The packages of the real install call (not the simulation), or none.
QStringList installedBy(const SetupOutcome& outcome) {
    // The simulation is logged as "apt-get -s install …", which this prefix does not match. The
    // first matching line decides.
    for (const QString& call : outcome.calls)
        if (call.startsWith(QStringLiteral("apt-get install ")))
            return call.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(6); // apt-get install -y -q --no-install-recommends …
    return {};
}

QStringList callsStartingWith(const SetupOutcome& outcome, const QString& prefix) {
    QStringList found;
    for (const QString& call : outcome.calls)
        if (call.startsWith(prefix)) found << call;
    return found;
}

} // namespace

TEST(SoundServerSetup, KeepsTheMachinesServerAndInstallsOneOnlyWhereThereIsNone) {
    struct Case {
        const char* machine;
        SetupMachine given;
        // Both lists are partial: a package named in neither may be installed without failing the
        // case.
        QStringList mustInstall;
        QStringList mustNotInstall;
        QString disabledUnit; // a unit the run disables for every user, or none
    };
    const QString pipewireDesktop = QStringLiteral("pipewire pipewire-pulse pipewire-alsa pipewire-audio wireplumber gnome-core");
    const std::vector<Case> cases{
        {"a GNOME desktop on PipeWire", {pipewireDesktop, {}, false}, {}, {QStringLiteral("pulseaudio")}, {}},
        {"a desktop on PulseAudio", {QStringLiteral("pulseaudio"), {}, false}, {}, {QStringLiteral("pipewire-pulse"), QStringLiteral("wireplumber")}, {}},
        {"PipeWire without its session manager", {QStringLiteral("pipewire pipewire-pulse"), {}, false}, {QStringLiteral("wireplumber")},
         {QStringLiteral("pulseaudio")}, {}},
        {"no sound server", {{}, {}, false}, {QStringLiteral("pulseaudio")},
         {QStringLiteral("pipewire"), QStringLiteral("pipewire-pulse"), QStringLiteral("wireplumber")}, {}},
        {"CI: both, PipeWire only for the tests", {QStringLiteral("pulseaudio"), {}, true},
         {QStringLiteral("pipewire"), QStringLiteral("pipewire-pulse"), QStringLiteral("wireplumber")}, {}, QStringLiteral("pipewire-pulse.socket")},
        {"CI on a fresh machine: both, PipeWire only for the tests", {{}, {}, true},
         {QStringLiteral("pipewire-pulse"), QStringLiteral("pulseaudio")}, {}, QStringLiteral("pipewire-pulse.socket")},
    };
    test::TemporaryRoots roots;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        const SetupOutcome outcome = runSetup(roots, c.given);
        // Ends the whole test, so the cases after a failed run are not tried.
        ASSERT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
        // Empty also when apt-get install was never called; the count below then expects no
        // simulation either, and otherwise exactly one.
        const QStringList installed = installedBy(outcome);
        for (const QString& p : c.mustInstall) EXPECT_TRUE(installed.contains(p)) << p.toStdString();
        for (const QString& p : c.mustNotInstall) EXPECT_FALSE(installed.contains(p)) << p.toStdString();
        // Every install was simulated first.
        EXPECT_EQ(callsStartingWith(outcome, QStringLiteral("apt-get -s install")).size(), installed.isEmpty() ? 0 : 1);
        const QStringList disabled = callsStartingWith(outcome, QStringLiteral("systemctl --global disable"));
        // Without a named unit, a single global disable of any unit fails the case.
        if (c.disabledUnit.isEmpty()) {
            EXPECT_TRUE(disabled.isEmpty()) << disabled.join(QLatin1Char('\n')).toStdString();
        } else {
            // Must be an ASSERT, since the next line reads the first element.
            ASSERT_EQ(disabled.size(), 1);
            EXPECT_TRUE(disabled[0].contains(c.disabledUnit)) << disabled[0].toStdString();
        }
        // Shows that the run got as far as the build after settling the sound server.
        EXPECT_FALSE(callsStartingWith(outcome, QStringLiteral("cmake --build")).isEmpty());
    }
}

// A simulated install that would remove anything stops the run before apt-get installs or the
// build starts, and says what would have gone.
TEST(SoundServerSetup, StopsBeforeAnInstallThatWouldRemoveAPackage) {
    test::TemporaryRoots roots;
    // Asking for both servers where only PipeWire is installed leaves something to install, so the
    // run reaches the simulation that reports three removals.
    const SetupOutcome outcome =
        runSetup(roots, {QStringLiteral("pipewire pipewire-pulse pipewire-alsa wireplumber"), QStringLiteral("pipewire-alsa pipewire-audio gnome-core"), true});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(callsStartingWith(outcome, QStringLiteral("apt-get -s install")).size(), 1);
    EXPECT_TRUE(installedBy(outcome).isEmpty());
    // The bare prefix covers configuring as well as "cmake --build".
    EXPECT_TRUE(callsStartingWith(outcome, QStringLiteral("cmake")).isEmpty());
    EXPECT_TRUE(outcome.errors.contains(QStringLiteral("would remove: pipewire-alsa pipewire-audio gnome-core"))) << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains(QStringLiteral("nothing was installed"))) << outcome.errors.toStdString();
}
