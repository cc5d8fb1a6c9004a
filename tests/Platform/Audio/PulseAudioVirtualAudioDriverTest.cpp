/*
 * Sets up the virtual audio devices on a test sound server and compares the result with what the
 * setup script loads. Each test brings the server to a starting state, runs the driver through
 * ensure(), ensureDevices or an activator, and then reads back the loaded modules as a set of text
 * lines. Equal sets mean the same modules with the same arguments. Where sound matters, a tone is
 * played into the feed sink and must be heard on the microphone source.
 */
#include "EarlierVirtualDevices.h"
#include "OmbreloAudioSupport/VirtualAudioAvailabilityFile.h"
#include "OmbreloAudioSupport/VirtualAudioDeviceManager.h"
#include "Platform/Audio/PulseAudioHardware.h"
#include "Platform/Audio/PulseAudioVirtualAudioDriver.h"
#include "support/PulseAudioServer.h"
#include "support/SourceRecorder.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

class PulseAudioVirtualAudioDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PulseAudioServer::isInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
        server = std::make_unique<test::PulseAudioServer>();
        ASSERT_TRUE(server->isRunning()) << server->failure().toStdString();
    }

    // The modules loaded through the PulseAudio protocol as "name args" lines (PipeWire lists its
    // own modules too, named "libpipewire-module-...").
    QSet<QString> modules() const {
        // A set ignores load order, and the module index is left out of the line, so modules
        // loaded again under new indexes still compare equal. Identical lines count once.
        QSet<QString> lines;
        const auto output = server->pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
        // If pactl gives no output, the result is an empty set.
        for (const QString& line : output.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            // The fields are index, name and arguments; the size check comes first so that
            // fields[1] and fields[2] are in range. The native protocol module serves client
            // connections and is not one of the devices.
            if (fields.size() >= 3 && fields[1] != QLatin1String("module-native-protocol-unix") &&
                !fields[1].startsWith(QLatin1String("libpipewire-")))
                lines.insert(fields[1] + QLatin1Char(' ') + fields[2].trimmed());
        }
        return lines;
    }

    VirtualAudioDriverBackend::Outcome ensure() const {
        return PulseAudioVirtualAudioDriver::ensureDevices(server->serverAddress(), 5s);
    }

    // Whether a recording of "OmbriAI Mic" hears a tone played into its feed.
    bool microphoneHearsTheFeed() const {
        QTemporaryDir dir;
        QFile tone(dir.filePath(QStringLiteral("tone.raw")));
        if (!tone.open(QIODevice::WriteOnly) || tone.write(test::toneSamples(2)) < 0) return false;
        // Closing flushes the buffered samples, so pacat, a separate process, reads the whole
        // tone.
        tone.close();
        test::SourceRecorder recording(*server, QStringLiteral("ombriai_mic"));
        // Played only once the recording flows, so none of the tone goes before it.
        if (!recording.started() || !test::waitUntil([&] { return recording.recordedSeconds() > 0.2; }, 10s)) return false;
        // The result of pacat is not looked at here: if playback fails, nothing audible is
        // recorded and the wait below ends in false after 10 seconds.
        server->run(QStringLiteral("pacat"), test::toneArguments(QStringLiteral("dev.ombrelo.mic-feed"), tone.fileName()));
        return test::waitUntil([&] { return recording.audibleSeconds() > 0.5; }, 10s);
    }

    // The outcome holds either a result or an error. An error is added to the test log with its
    // text and does not stop the function, so the caller's ASSERT_TRUE is what ends the test. A
    // result other than completed gives false without a message.
    static bool completed(const VirtualAudioDriverBackend::Outcome& outcome) {
        const auto* result = std::get_if<VirtualAudioDriverActivationResult>(&outcome);
        if (!result) ADD_FAILURE() << std::get<VirtualAudioDriverActivationError>(outcome).what();
        return result && *result == VirtualAudioDriverActivationResult::completed;
    }

    test::TemporaryRoots roots;
    std::unique_ptr<test::PulseAudioServer> server;
};

} // namespace

TEST_F(PulseAudioVirtualAudioDriverTest, MakesTheSameDevicesAsTheScriptAndOnlyOnce) {
    // Starts from true, so the false read back further down has to come from ensure().
    ASSERT_TRUE(VirtualAudioAvailabilityFile::write(true));
    ASSERT_TRUE(completed(ensure()));
    const QSet<QString> made = modules();
    EXPECT_EQ(made.size(), 4);
    EXPECT_FALSE(VirtualAudioAvailabilityFile::read()) << "fresh devices are served by nobody";

    // The route set the application looks for is there, with the script's descriptions.
    auto hardware = std::make_shared<PulseAudioHardware>(server->serverAddress());
    ASSERT_TRUE(hardware->isConnected());
    VirtualAudioDeviceManager manager(hardware);
    const auto routes = manager.appOwnedVirtualAudioRouteSet();
    ASSERT_TRUE(routes);
    // Named plainly on either server (PipeWire keeps a backslash that PulseAudio would drop).
    EXPECT_EQ(routes->chatMicrophoneDevice().name, QStringLiteral("OmbriAI Mic"));
    EXPECT_EQ(routes->chatSpeakerDevice().name, QStringLiteral("OmbriAI Speaker"));
    EXPECT_EQ(routes->microphoneDevice().name, QStringLiteral("OmbriAI Mic Feed"));
    EXPECT_EQ(routes->speakerDevice().name, QStringLiteral("OmbriAI Speaker Tap"));
    EXPECT_TRUE(microphoneHearsTheFeed());

    // Running again changes nothing.
    ASSERT_TRUE(completed(ensure()));
    EXPECT_EQ(modules(), made);

    // The script, from nothing, loads exactly the same modules with the same arguments.
    ASSERT_TRUE(server->virtualAudio(QStringLiteral("down")));
    // Must be empty before the script runs; otherwise modules left over from the driver could make
    // the next comparison pass.
    ASSERT_TRUE(modules().isEmpty());
    ASSERT_TRUE(server->virtualAudio(QStringLiteral("up")));
    EXPECT_EQ(modules(), made);
    EXPECT_TRUE(microphoneHearsTheFeed());
    // And what the script made is left alone.
    ASSERT_TRUE(completed(ensure()));
    EXPECT_EQ(modules(), made);
}

TEST_F(PulseAudioVirtualAudioDriverTest, CompletesWhatIsMissing) {
    ASSERT_TRUE(server->virtualAudio(QStringLiteral("up")));
    const QSet<QString> full = modules();
    // Only the feed sink is left, made as the script makes it.
    ASSERT_TRUE(server->virtualAudio(QStringLiteral("down")));
    // Written to match the script's own arguments character for character, quotes included: the
    // final comparison is on text, so a different spelling of the same sink would fail. The single
    // quotes keep the description, which has spaces, inside one module argument.
    ASSERT_TRUE(server->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                               QStringLiteral("sink_name=dev.ombrelo.mic-feed"), QStringLiteral("format=float32le"),
                               QStringLiteral("sink_properties='device.description=\"OmbriAI Mic Feed\"'")}));
    ASSERT_EQ(modules().size(), 1);
    ASSERT_TRUE(completed(ensure()));
    // One module was there already, so this holds only if the driver kept it and added just the
    // others.
    EXPECT_EQ(modules(), full);
}

// The devices of an earlier version are replaced as the script replaces them: the feed and the tap
// under today's names, "OmbriAI Mic" made again on the new feed with its recorder moved back.
TEST_F(PulseAudioVirtualAudioDriverTest, ReplacesTheDevicesOfAnEarlierVersionAndKeepsTheMicrophonesRecorder) {
    ASSERT_TRUE(test::loadEarlierVersionDevices(*server));
    ASSERT_TRUE(server->addPhysicalMicrophone(QStringLiteral("desk_mic"), QStringLiteral("Desk Microphone")));
    // With another source as the default, a recorder that loses its microphone has somewhere else
    // to go. Finding it on ombriai_mic at the end then shows that it was brought back.
    ASSERT_TRUE(server->pactl({QStringLiteral("set-default-source"), QStringLiteral("desk_mic")}));
    test::SourceRecorder callingApp(*server, QStringLiteral("ombriai_mic"));
    ASSERT_TRUE(callingApp.started());
    // The recorder has to be attached before the devices are replaced, or there would be no stream
    // to move.
    ASSERT_TRUE(test::waitUntil([&] { return test::recordingStreamsOn(*server, QStringLiteral("ombriai_mic")) == 1; }));

    ASSERT_TRUE(completed(ensure()));
    const QSet<QString> loaded = modules();
    for (const PulseAudioVirtualAudioDriver::DeviceSpec& device : PulseAudioVirtualAudioDriver::devices())
        EXPECT_TRUE(std::any_of(loaded.begin(), loaded.end(), [&](const QString& line) { return line.contains(device.name); }))
            << device.name.toStdString();
    // Each line carries the arguments too, so this also catches a module that has a new name but
    // still refers to an old sink.
    for (const QString& line : loaded) EXPECT_FALSE(line.contains(QStringLiteral("dev.ombrenu."))) << line.toStdString();
    EXPECT_TRUE(std::any_of(loaded.begin(), loaded.end(), [](const QString& line) { return line.contains(test::microphoneModuleArguments()); }))
        << QStringList(loaded.values()).join(u'\n').toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return test::recordingStreamsOn(*server, QStringLiteral("ombriai_mic")) == 1; }))
        << "the calling app's recorder is not on OmbriAI Mic";
}

TEST_F(PulseAudioVirtualAudioDriverTest, MissingSoundServerIsAnActivationFailure) {
    server->stop();
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = PulseAudioVirtualAudioDriver::ensureDevices(server->serverAddress(), 2s);
    // The call is given 2 seconds; the wider bound allows for a slow machine but still fails a
    // call that runs far past its limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    const auto* error = std::get_if<VirtualAudioDriverActivationError>(&outcome);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 1002);
    EXPECT_TRUE(error->errorDescription().startsWith(QStringLiteral("The sound server could not activate OmbriAI Virtual Audio: ")));
    // The description carries the general message, while the source error keeps the cause.
    EXPECT_TRUE(error->sourceError().message().contains(QStringLiteral("No sound server could be reached")));
}

TEST_F(PulseAudioVirtualAudioDriverTest, ActivatorReportsOnTheMainThreadAndJoinsCallers) {
    VirtualAudioDriverActivator activator(std::make_shared<PulseAudioVirtualAudioDriver>(server->serverAddress()), {});
    auto first = activator.activate();
    // Asked for before the first result is awaited. Both callers must get completed, and the
    // module count below must still be 4, not 8.
    auto second = activator.activate();
    EXPECT_EQ(test::run(std::move(first)), VirtualAudioDriverActivationResult::completed);
    EXPECT_EQ(test::run(std::move(second)), VirtualAudioDriverActivationResult::completed);
    EXPECT_EQ(modules().size(), 4);

    server->stop();
    VirtualAudioDriverActivator unreachable(std::make_shared<PulseAudioVirtualAudioDriver>(server->serverAddress(), 1s), {});
    // Through the activator a failure arrives as a thrown exception, whereas ensureDevices returns
    // it as a value.
    EXPECT_TRUE(test::caught<VirtualAudioDriverActivationError>([&] { test::run(unreachable.activate()); }));
}
