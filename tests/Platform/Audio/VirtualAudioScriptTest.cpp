// scripts/virtual-audio as a user runs it: against a private sound server, and with none.
#include "EarlierVirtualDevices.h"
#include "support/PulseAudioServer.h"
#include "support/SourceRecorder.h"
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

// A private sound server and runtime folder for the script.
struct ScriptWorld {
    test::TemporaryRoots roots;
    test::PulseAudioServer server;
    QProcessEnvironment environment() const {
        QProcessEnvironment environment = server.environment();
        environment.insert(QStringLiteral("OMBRELO_RUNTIME_ROOT"), roots.path() + QStringLiteral("/ombrelo"));
        return environment;
    }
};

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
    ScriptWorld world;
    ASSERT_TRUE(world.server.isRunning()) << world.server.failure().toStdString();
    const QProcessEnvironment environment = world.environment();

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
                                           "OmbriAI Mic Feed (sink dev.ombrelo.mic-feed): present\n"
                                           "OmbriAI Speaker Tap (source dev.ombrelo.speaker-tap): present\n"
                                           "served by OmbriAI: no\n"));
}

// Devices an earlier version made (the feed and the tap under the other platform's names) are
// replaced by "up": the microphone that hangs on the old feed is made again on the new one under
// its own name, and a calling application recording from it is moved back onto it. "down" removes
// whatever is left of either version.
TEST(PulseAudioVirtualAudioScript, DevicesOfAnEarlierVersionAreReplacedAndTheMicrophoneKeepsItsRecorder) {
    if (!test::PulseAudioServer::isInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
    ScriptWorld world;
    ASSERT_TRUE(world.server.isRunning()) << world.server.failure().toStdString();
    const test::PulseAudioServer& server = world.server;
    const QProcessEnvironment environment = world.environment();
    ASSERT_TRUE(test::loadEarlierVersionDevices(server));
    // Something else to fall back on while the microphone is made again, as a desktop has.
    ASSERT_TRUE(server.addPhysicalMicrophone(QStringLiteral("desk_mic"), QStringLiteral("Desk Microphone")));
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-source"), QStringLiteral("desk_mic")}));

    test::SourceRecorder callingApp(server, QStringLiteral("ombriai_mic"));
    ASSERT_TRUE(callingApp.started());
    ASSERT_TRUE(test::waitUntil([&] { return test::recordingStreamsOn(server, QStringLiteral("ombriai_mic")) == 1; }));

    const ScriptRun up = runScript(environment, QStringLiteral("up"));
    ASSERT_EQ(up.exitCode, 0) << up.errors.toStdString();
    EXPECT_TRUE(up.errors.isEmpty()) << up.errors.toStdString();
    const auto names = [&](const char* kind) { return test::pactlColumn(server, QString::fromLatin1(kind), 1); };
    const QStringList sinks = names("sinks"), sources = names("sources");
    EXPECT_TRUE(sinks.contains(QStringLiteral("dev.ombrelo.mic-feed"))) << sinks.join(u' ').toStdString();
    EXPECT_TRUE(sinks.contains(QStringLiteral("ombriai_speaker")));
    EXPECT_TRUE(sources.contains(QStringLiteral("ombriai_mic")));
    EXPECT_TRUE(sources.contains(QStringLiteral("dev.ombrelo.speaker-tap"))) << sources.join(u' ').toStdString();
    for (const QString& name : sinks + sources) EXPECT_FALSE(name.startsWith(QStringLiteral("dev.ombrenu."))) << name.toStdString();
    const QString modules = server.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}).value_or(QString());
    EXPECT_TRUE(modules.contains(test::microphoneModuleArguments())) << modules.toStdString();
    EXPECT_EQ(test::recordingStreamsOn(server, QStringLiteral("ombriai_mic")), 1);

    // Leftovers of the earlier version go with "down" as well.
    ASSERT_TRUE(server.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=dev.ombrenu.hal.mic.feed")}));
    ASSERT_EQ(runScript(environment, QStringLiteral("down")).exitCode, 0);
    for (const QString& name : names("sinks") + names("sources"))
        EXPECT_FALSE(name.startsWith(QStringLiteral("dev.ombre")) || name.startsWith(QStringLiteral("ombriai_"))) << name.toStdString();
}
