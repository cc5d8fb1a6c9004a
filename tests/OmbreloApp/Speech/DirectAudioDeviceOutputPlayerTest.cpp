/*
 * Follows a speech from the speak call to its outcome, with scripted synthesis, a simulated
 * virtual driver and a manual clock. A typical test queues a script, starts the speech, waits
 * until the player is waiting for the drain, then pumps the feed and moves the clock. Pumping and
 * time are independent of each other, so a test can empty the renderer too early or never. Many
 * tests end by counting the callbacks on the feed, which tells whether the stream was kept for the
 * next phrase or torn down.
 */
#include "Platform/Foundation/ManualClock.h"
#include "OmbreloApp/Speech/DirectAudioDeviceOutputPlayer.h"

#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "SpeechOutputFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// The player is built from the hardware, the synthesis and the clock, and the feed from the
// driver, so those members have to stay declared ahead of them.
struct DirectAudioDeviceOutputPlayerTest : ::testing::Test {
    std::shared_ptr<SimulatedAudioHardware> hardware = std::make_shared<SimulatedAudioHardware>();
    SimulatedAudioHardware::VirtualDriver driver = hardware->installVirtualDriver({48000, 2, AudioSampleFormat::float32, true});
    std::shared_ptr<ScriptedSpeechSynthesisEngine> synthesis = std::make_shared<ScriptedSpeechSynthesisEngine>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    DirectAudioDeviceOutputPlayer player{hardware, synthesis, clock};
    AudioDeviceInfo feed{driver.microphoneFeed, QStringLiteral("OmbriAI Mic Feed"), VirtualAudioDriver::microphoneFeedUID};

    // Runs before the members are destroyed, so whatever still sleeps on the clock is dealt with
    // while the player and the clock exist.
    void TearDown() override { test::drainSleepers(*clock); }

    // Starts the speech and returns at once with an outcome that the tests poll.
    std::shared_ptr<test::SpeakOutcome> speak(const QString& text = QStringLiteral("hello")) {
        return test::launch(player.speak({text, std::nullopt, 0.5f}, feed, QUuid::createUuid()));
    }
    // Pumps the feed until the renderer has nothing left.
    void renderAll() {
        // The limit ends the loop even if the drain never comes: 200 rounds of 512 frames are
        // 102400 frames, a little over two seconds at 48000 Hz. Longer scripts would need more
        // rounds.
        for (int i = 0; i < 200 && !player.renderer().progress(player.synthesisGeneration()).isDrained; ++i) {
            hardware->pumpOutput(driver.microphoneFeed, 512);
        }
    }
    // The whole utterance reached the renderer.
    bool submitted() { return player.isWaitingForDrain(); }
};

} // namespace

// The script is 11025 frames at 22050 Hz, thus 0.5 s. The clock moves 200 ms, then all the audio
// is pulled out at once, which leaves 500 - 200 = 300 ms to wait before the speech may finish.
TEST_F(DirectAudioDeviceOutputPlayerTest, AnEarlyDrainWaitsOutTheUtterancesDuration) {
    test::LogCapture log;
    // Forces the diagnostics on, since the test reads the player's events from the log.
    PlaybackDiagnostics::setOverrideForTesting(true);
    synthesis->enqueueScript(test::toneScript(11025)); // 0.5 s
    auto outcome = speak();
    ASSERT_TRUE(test::waitUntil([&] { return submitted(); }));
    // Time moves only after the submission, and before the pumping, so that the blocked drain sees
    // exactly 200 ms gone.
    clock->advance(200ms);
    renderAll();
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("event=virtual_early_drain_blocked")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("remaining_ms=300")));
    EXPECT_FALSE(outcome->done);
    clock->advance(300ms);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->error);
    EXPECT_TRUE(log.contains(QStringLiteral("reason=natural")));
    // Finishing keeps the callback running for the next phrase.
    EXPECT_TRUE(hardware->isRunning(driver.microphoneFeed, AudioScope::output));
    PlaybackDiagnostics::setOverrideForTesting(std::nullopt);
}

TEST_F(DirectAudioDeviceOutputPlayerTest, ASecondSpeakIsRefusedAndTheFirstStillFinishes) {
    synthesis->enqueueScript(test::toneScript(2205));
    auto first = speak();
    // Made while the first speech is still under way. Only one script is queued, and it belongs to
    // the first.
    auto second = speak();
    ASSERT_TRUE(test::waitUntil([&] { return second->done; }));
    EXPECT_EQ(second->outputError(), SpeechOutputErrorCase::speechAlreadyInProgress);
    ASSERT_TRUE(test::waitUntil([&] { return submitted(); }));
    renderAll();
    // One second is well beyond the 0.1 s that 2205 frames last.
    clock->advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return first->done; }));
    EXPECT_FALSE(first->error);
}

// The empty buffer marks the end of synthesis. As no sound came before it, the speech fails and
// the callback opened for it is removed.
TEST_F(DirectAudioDeviceOutputPlayerTest, OnlyTheEndMarkerFailsWithNoAudioAndTearsTheCallbackDown) {
    synthesis->enqueueScript({ScriptedSpeechSynthesisEngine::emptyBuffer()});
    auto outcome = speak();
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->isNoAudio());
    EXPECT_EQ(hardware->ioProcCount(driver.microphoneFeed), 0);
}

TEST_F(DirectAudioDeviceOutputPlayerTest, NonPCMAudioIsAnUnexpectedBuffer) {
    synthesis->enqueueScript({ScriptedSpeechSynthesisEngine::nonPCMBuffer()});
    auto outcome = speak();
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->outputError(), SpeechOutputErrorCase::unexpectedBuffer);
    // The speech ends there, but unlike a failure the feed stays configured for the next phrase.
    EXPECT_EQ(player.currentDeviceID(), driver.microphoneFeed);
    EXPECT_EQ(hardware->ioProcCount(driver.microphoneFeed), 1);
}

// Holding the buffers keeps the speech in synthesis, so the stop arrives before any sound has been
// handed over. The outcome carries no error, because a stop is not a failure.
TEST_F(DirectAudioDeviceOutputPlayerTest, AStopDuringSynthesisReturnsNormallyAndLateBuffersAreIgnored) {
    synthesis->setHoldsBuffers(true);
    synthesis->enqueueScript(test::toneScript(2205));
    auto outcome = speak();
    QCoreApplication::processEvents();
    player.stop(QStringLiteral("outgoing_muted"));
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->error);
    synthesis->release();
    // Gives the late buffers their chance to arrive; without this turn of the event loop the zero
    // below would prove little.
    QCoreApplication::processEvents();
    EXPECT_EQ(player.renderer().progress(player.synthesisGeneration()).totalFrames, 0);
    EXPECT_EQ(hardware->ioProcCount(driver.microphoneFeed), 0);
}

// Nothing pumps the feed here, so the renderer keeps its samples although the utterance's 0.5 s go
// by. The two steps close in on the limit: 5.4 s is still below 5.5 s, and 5.6 s is above it.
TEST_F(DirectAudioDeviceOutputPlayerTest, TheWatchdogFailsASpeechThatNeverDrains) {
    synthesis->enqueueScript(test::toneScript(11025));
    auto outcome = speak();
    ASSERT_TRUE(test::waitUntil([&] { return submitted(); }));
    clock->advance(5400ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(outcome->done);
    clock->advance(200ms); // 5.5 s after submission
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->outputError(), SpeechOutputErrorCase::playbackCompletionTimedOut);
    EXPECT_EQ(hardware->ioProcCount(driver.microphoneFeed), 0);
}

TEST_F(DirectAudioDeviceOutputPlayerTest, AnUnusableFeedFailsBeforeSynthesis) {
    hardware->failNext(SimulatedAudioHardware::Operation::createDeviceCallback, driver.microphoneFeed, -66);
    auto outcome = speak();
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->outputError(), SpeechOutputErrorCase::audioDeviceOperationFailed);
    // No text was written, which shows that the feed is opened before the synthesiser gets to
    // work.
    EXPECT_TRUE(synthesis->writtenTexts().isEmpty());
    EXPECT_FALSE(player.currentDeviceID());
}

TEST_F(DirectAudioDeviceOutputPlayerTest, APreparedFeedRunsSilentlyAndTheFirstPhraseUsesItsStream) {
    player.prepareOutputDevice(feed);
    EXPECT_TRUE(hardware->isRunning(driver.microphoneFeed, AudioScope::output));
    const QByteArray silence = hardware->pumpOutputInterleaved(driver.microphoneFeed, 256);
    // A float32 zero has all its bits clear, so silence can be compared with a run of zero bytes.
    EXPECT_EQ(silence, QByteArray(silence.size(), '\0'));
    // The phrase finds the stream open: making another would fail here.
    hardware->failNext(SimulatedAudioHardware::Operation::createDeviceCallback, driver.microphoneFeed, -66);
    synthesis->enqueueScript(test::toneScript(2205));
    auto outcome = speak();
    ASSERT_TRUE(test::waitUntil([&] { return submitted(); }));
    renderAll();
    clock->advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->error);
    // Still one callback: the one made when the feed was prepared.
    EXPECT_EQ(hardware->ioProcCount(driver.microphoneFeed), 1);
}

// At 22050 Hz the 4410 frames last 0.2 s, which makes 0.2 × 48000 = 9600 frames at the feed's
// rate. Buffers are let go step by step to look at the player between the first piece and the end.
TEST_F(DirectAudioDeviceOutputPlayerTest, TheFirstPiecesPlayWhileTheRestIsStillBeingSynthesised) {
    synthesis->setHoldsBuffers(true);
    synthesis->enqueueScript(test::toneScript(4410)); // two pieces of 0.1 s, then the end
    auto outcome = speak();
    synthesis->release(1);
    ASSERT_TRUE(test::waitUntil([&] { return player.renderer().progress(player.synthesisGeneration()).totalFrames > 0; }));
    EXPECT_FALSE(submitted()) << "the end of synthesis has not come yet";
    const QByteArray cycle = hardware->pumpOutputInterleaved(driver.microphoneFeed, 2048);
    EXPECT_NE(cycle, QByteArray(cycle.size(), '\0')) << "the first piece is already heard";
    synthesis->release();
    ASSERT_TRUE(test::waitUntil([&] { return submitted(); }));
    // Nothing lost at the seams: 0.2 s at the feed's rate, give or take the resampler's rounding.
    EXPECT_NEAR(double(player.renderer().progress(player.synthesisGeneration()).totalFrames), 9600.0, 4.0);
    renderAll();
    clock->advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->error);
}

// The pieces are both 0.1 s long, but the second comes at 16000 Hz after a first at 22050 Hz, and
// it is refused as an unsupported format.
TEST_F(DirectAudioDeviceOutputPlayerTest, APieceThatCannotBePreparedFailsTheSpeechAndSilencesWhatWasHandedOn) {
    synthesis->setHoldsBuffers(true);
    synthesis->enqueueScript({ScriptedSpeechSynthesisEngine::tone(22050, 2205), ScriptedSpeechSynthesisEngine::tone(16000, 1600),
                              ScriptedSpeechSynthesisEngine::emptyBuffer()});
    auto outcome = speak();
    synthesis->release(1);
    // The first piece has to be in the renderer before the bad one is let go, or the zero total at
    // the end would not show that anything was dropped.
    ASSERT_TRUE(test::waitUntil([&] { return player.renderer().progress(player.synthesisGeneration()).totalFrames > 0; }));
    synthesis->release();
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->error);
    const auto failure = outcome->errorAs<SpeechAudioBufferProcessingError>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), SpeechAudioBufferProcessingErrorCase::unsupportedFormat);
    EXPECT_EQ(player.renderer().progress(player.synthesisGeneration()).totalFrames, 0);
    // The feed stays open for the next phrase.
    EXPECT_EQ(hardware->ioProcCount(driver.microphoneFeed), 1);
}
