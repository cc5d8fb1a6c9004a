/*
 * Plays a tone through the output engine on a test sound server with two sinks, desk and dock, and
 * checks what the engine reports back. The fixture builds the server first, because both the
 * hardware and the engine are given its address, and the engine also takes the shared hardware
 * object. Each test picks a sink by translating its UID to an id, then calls setCurrentDevice,
 * connect and start in that order. Handlers report through atomic counters that the tests poll.
 */
#include "Platform/Audio/PulseAudioOutputEngine.h"

#include "Platform/Audio/PulseAudioHardware.h"
#include "support/MixerMove.h"
#include "support/PulseAudioServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

class PulseAudioOutputEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PulseAudioServer::isInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
        server = std::make_unique<test::PulseAudioServer>();
        ASSERT_TRUE(server->isRunning()) << server->failure().toStdString();
        ASSERT_TRUE(server->addPhysicalSpeaker(QStringLiteral("desk"), QStringLiteral("Desk")));
        ASSERT_TRUE(server->addPhysicalSpeaker(QStringLiteral("dock"), QStringLiteral("Dock"), QStringLiteral("float32le"), 48000, 1));
        hardware = std::make_shared<PulseAudioHardware>(server->serverAddress());
        // Waits until the hardware can translate the dock's UID; until then id() gives
        // kUnknownAudioDevice.
        ASSERT_TRUE(test::waitUntil([&] { return id(QStringLiteral("dock")) != kUnknownAudioDevice; }));
        engine = std::make_unique<PulseAudioOutputEngine>(hardware, server->serverAddress());
        ASSERT_TRUE(engine->isConnectedToServer());
    }
    AudioDeviceID id(const QString& uid) const {
        return hardware->translateUIDToDevice(uid, kSoundServerObject).value_or(kUnknownAudioDevice);
    }

    // Members are destroyed in reverse order, so the engine goes first and the server outlives
    // both of its clients.
    test::TemporaryRoots roots;
    std::unique_ptr<test::PulseAudioServer> server;
    std::shared_ptr<PulseAudioHardware> hardware;
    std::unique_ptr<PulseAudioOutputEngine> engine;
};

// A square wave: 25 frames up and 25 down make a 50-frame period, 441 Hz at 22050 Hz, so 4410
// frames last 0.2 seconds.
std::shared_ptr<const PCMBuffer> tone(std::uint32_t frames) {
    auto buffer = PCMBuffer::make({22050, 1, AudioSampleFormat::float32, false}, frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t i = 0; i < frames; ++i) buffer->data<float>()[i] = (i % 50 < 25) ? 0.3f : -0.3f;
    return buffer;
}

} // namespace

TEST_F(PulseAudioOutputEngineTest, PlaysABufferReportsItRenderedAndCountsItsFrames) {
    ASSERT_EQ(engine->setCurrentDevice(id(QStringLiteral("desk"))), 0);
    engine->connect({22050, 1, AudioSampleFormat::float32, false});
    engine->start();
    ASSERT_TRUE(engine->isRunning());
    EXPECT_EQ(engine->currentDevice().value, id(QStringLiteral("desk")));
    std::atomic<int> rendered{0};
    // Other completion types may arrive too, so they are filtered out and the count can be
    // compared with exactly 1.
    engine->scheduleBuffer(tone(4410), [&](OutputCompletionType type) {
        if (type == OutputCompletionType::dataRendered) ++rendered;
    });
    engine->play();
    ASSERT_TRUE(test::waitUntil([&] { return rendered.load() == 1; }));
    // The position may lag the end by up to 1024 frames, so 3386 is enough. A missing time counts
    // as 0 and fails.
    EXPECT_GE(engine->playerSampleTime().value_or(0), 4410 - 1024);
    EXPECT_GE(engine->outputPresentationLatency(), 0.0);
    engine->stopPlayer();
    EXPECT_FALSE(engine->playerSampleTime());
    EXPECT_EQ(engine->setCurrentDevice(12345), AudioHardwareStatus::badDevice);
}

TEST_F(PulseAudioOutputEngineTest, AStreamMovedByTheServerReadsBackElsewhereAndIsAConfigurationChange) {
    std::atomic<int> changes{0};
    engine->setConfigurationChangeHandler([&] { ++changes; });
    ASSERT_EQ(engine->setCurrentDevice(id(QStringLiteral("desk"))), 0);
    engine->connect({22050, 1, AudioSampleFormat::float32, false});
    engine->start();
    const auto inputs = server->pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    ASSERT_TRUE(inputs && !inputs->isEmpty());
    // In the short listing the fields are separated by tabs and the stream's index comes first, so
    // this is the index of the first stream listed.
    const QString index = inputs->split(u'\t').first().trimmed();
    // PipeWire may also report a move when it first links the stream, and a move made by the server
    // reaches the stream a moment later: the change that counts is the one after which the stream
    // reads back on the dock.
    const bool movedToTheDock = test::moveSinkInputAsAMixer(*server, index.toUInt(), QStringLiteral("dock"), [&] {
        return changes.load() > 0 && engine->currentDevice().value == id(QStringLiteral("dock"));
    });
    ASSERT_TRUE(movedToTheDock) << changes.load();
    // Setting the device again puts it back, and reads back at once.
    ASSERT_EQ(engine->setCurrentDevice(id(QStringLiteral("desk"))), 0);
    EXPECT_EQ(engine->currentDevice().value, id(QStringLiteral("desk")));
}
