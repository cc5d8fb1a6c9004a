// scripts/virtual-audio as a user runs it: against a private sound server, and with none.
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

struct ScriptRun {
    int exitCode = -1;
    QString output;
    QString errors;
};

ScriptRun runScript(const QProcessEnvironment& environment, const QString& command) {
    QProcess script;
    script.setProcessEnvironment(environment);
    script.start(test::sourcePath(QStringLiteral("scripts/virtual-audio")), {command});
    ScriptRun run;
    if (!script.waitForFinished(test::scaledMs(std::chrono::seconds(20)))) {
        script.kill();
        script.waitForFinished();
        return run;
    }
    run.exitCode = script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
    run.output = QString::fromUtf8(script.readAllStandardOutput());
    run.errors = QString::fromUtf8(script.readAllStandardError());
    return run;
}

} // namespace

// Without a sound server every command says that plainly, and how to start one.
TEST(VirtualAudioScript, SaysSoWhenNoSoundServerRuns) {
    test::TemporaryRoots roots;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + roots.path() + QStringLiteral("/no-server"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), roots.path());
    environment.insert(QStringLiteral("OMBRELO_RUNTIME_ROOT"), roots.path() + QStringLiteral("/ombrelo"));
    for (const QString& command : {QStringLiteral("up"), QStringLiteral("down"), QStringLiteral("status")}) {
        SCOPED_TRACE(command.toStdString());
        const ScriptRun run = runScript(environment, command);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.startsWith(QStringLiteral("No sound server is running for this user"))) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QStringLiteral("pipewire-pulse"))) << run.errors.toStdString();
        EXPECT_TRUE(run.output.isEmpty());
    }
}

// "status" names the devices as calling applications show them.
TEST(PulseAudioVirtualAudioScript, StatusNamesTheDevicesAsCallingApplicationsShowThem) {
    if (!test::PulseAudioServer::isInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
    test::TemporaryRoots roots;
    test::PulseAudioServer server;
    ASSERT_TRUE(server.isRunning()) << server.failure().toStdString();
    QProcessEnvironment environment = server.environment();
    environment.insert(QStringLiteral("OMBRELO_RUNTIME_ROOT"), roots.path() + QStringLiteral("/ombrelo"));

    const ScriptRun before = runScript(environment, QStringLiteral("status"));
    EXPECT_EQ(before.exitCode, 1);
    EXPECT_TRUE(before.output.startsWith(QStringLiteral("OmbriAI Mic (source ombriai_mic): missing\n"
                                                        "OmbriAI Speaker (sink ombriai_speaker): missing\n")))
        << before.output.toStdString();

    ASSERT_EQ(runScript(environment, QStringLiteral("up")).exitCode, 0);
    const ScriptRun after = runScript(environment, QStringLiteral("status"));
    EXPECT_EQ(after.exitCode, 0) << after.errors.toStdString();
    EXPECT_EQ(after.output, QStringLiteral("OmbriAI Mic (source ombriai_mic): present\n"
                                           "OmbriAI Speaker (sink ombriai_speaker): present\n"
                                           "OmbriAI Mic Feed (sink dev.ombrenu.hal.mic.feed): present\n"
                                           "OmbriAI Speaker Tap (source dev.ombrenu.hal.speaker.tap): present\n"
                                           "served by OmbriAI: no\n"));
}
