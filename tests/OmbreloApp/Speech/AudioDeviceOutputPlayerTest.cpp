/*
 * Drives the output player without sound hardware or real waiting: a scripted engine stands for
 * the device, a scripted synthesiser supplies tones and a manual clock moves time. A phrase is
 * launched, its buffer is awaited in the engine, and then the test reports it rendered, moves the
 * timeline or changes the device before advancing the clock. Completion is judged from the
 * rendered report, the elapsed time, the engine's sample time and the device it reads back. The
 * tests share the fixture's log to tell which of these paths the player took.
 */
#include "Platform/Foundation/ManualClock.h"
#include "OmbreloApp/Speech/AudioDeviceOutputPlayer.h"

#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "Platform/Audio/ScriptedOutputEngine.h"
#include "SpeechOutputFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

constexpr AudioDeviceID kSpeaker = 10;
constexpr AudioDeviceID kHeadphones = 11;
// Never requested as a target; the engine reports it to imitate an output that was moved away.
constexpr AudioDeviceID kElsewhere = 20;

struct AudioDeviceOutputPlayerTest : ::testing::Test {
    std::shared_ptr<ScriptedOutputEngine> engine = std::make_shared<ScriptedOutputEngine>();
    std::shared_ptr<ScriptedSpeechSynthesisEngine> synthesis = std::make_shared<ScriptedSpeechSynthesisEngine>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Built from the three members above, so it must stay declared after them.
    AudioDeviceOutputPlayer player{engine, synthesis, clock};
    test::LogCapture log;

    // Many tests read the player's diagnostic events from the log, so diagnostics are forced on
    // here and the override is lifted again in TearDown.
    void SetUp() override { PlaybackDiagnostics::setOverrideForTesting(true); }
    void TearDown() override {
        // Drained while the player and the clock still exist, so that no wait on the manual clock
        // is left pending when the fixture goes.
        test::drainSleepers(*clock);
        PlaybackDiagnostics::setOverrideForTesting(std::nullopt);
    }

    // The tones run at 22050 frames a second, so the default phrase lasts 1 s. Its script is
    // queued before the launch because the synthesis takes its audio from there.
    std::shared_ptr<test::SpeakOutcome> speak(AudioDeviceID device = kSpeaker, std::uint32_t frames = 22050) {
        synthesis->enqueueScript(test::toneScript(frames));
        return test::launch(player.speak({QStringLiteral("hello"), std::nullopt, 0.5f}, {device, QStringLiteral("Speaker"), {}},
                                         QUuid::createUuid()));
    }
    // A held completion means the buffer has reached the engine. Firing or advancing before that
    // would act on a phrase that is not playing yet.
    bool scheduled() { return test::waitUntil([&] { return engine->heldCompletionCount() > 0; }); }
    void advance(std::chrono::milliseconds by) {
        clock->advance(by);
        // A waiter woken by the clock may queue further events, so the loop is turned several
        // times to let such chains finish.
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }
    // The node reports the buffer rendered, and the report reaches the player now.
    void fire() {
        engine->fireCompletions();
        advance(0ms);
    }
    // Plays one utterance to its natural end.
    void playThrough(AudioDeviceID device = kSpeaker) {
        auto outcome = speak(device);
        ASSERT_TRUE(scheduled());
        fire();
        // The 2 s cover the phrase's 1 s and the default latency of 0.25 s.
        advance(2s);
        ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
        ASSERT_FALSE(outcome->error) << describeError(outcome->error).toStdString();
    }
};

} // namespace

TEST_F(AudioDeviceOutputPlayerTest, ARenderedReportWaitsForDurationAndLatencyAndTheNextPhraseReusesTheGraph) {
    auto outcome = speak();
    ASSERT_TRUE(scheduled());
    EXPECT_EQ(engine->count(QStringLiteral("connect")), 1);
    EXPECT_EQ(engine->count(QStringLiteral("start")), 1);
    EXPECT_TRUE(engine->isPlaying());
    advance(500ms);
    fire();
    advance(600ms); // 1.1 s: before 1 s + 0.25 s default latency
    EXPECT_FALSE(outcome->done);
    // Now at 1.3 s, past the 1.25 s that the phrase and the latency need together.
    advance(200ms);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->error);
    // The report itself ended the phrase; no fallback was needed.
    EXPECT_FALSE(log.contains(QStringLiteral("local_completion_fallback_accepted")));
    // The engine is left running between phrases, which is what lets the next one skip the start.
    EXPECT_TRUE(engine->isRunning());

    // The counts below then cover the second phrase alone.
    engine->clearCalls();
    auto next = speak();
    ASSERT_TRUE(scheduled());
    EXPECT_TRUE(log.contains(QStringLiteral("event=local_route_reused")));
    EXPECT_EQ(engine->count(QStringLiteral("start")), 0);
    player.stop(QStringLiteral("release_active_resources"));
    ASSERT_TRUE(test::waitUntil([&] { return next->done; }));
    // A deliberate stop ends the phrase as a normal finish, not as a failure, but the device is
    // forgotten.
    EXPECT_FALSE(next->error);
    EXPECT_FALSE(player.currentDeviceID());
}

// The output moved to another sink while the player was idle: the next phrase puts it back
// and plays, instead of failing every phrase until a stop.
TEST_F(AudioDeviceOutputPlayerTest, AnOutputMovedBehindAnIdlePlayerIsReappliedOnce) {
    playThrough();
    // Without the sticky flag, setting the device again brings the report back in line, so a
    // single reapply is enough.
    engine->setReportedDevice(kElsewhere);
    engine->clearCalls();
    auto outcome = speak();
    ASSERT_TRUE(scheduled());
    EXPECT_EQ(engine->count(QStringLiteral("setDevice 10")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("event=local_route_reapplied")));
    fire();
    advance(2s);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->error);
}

TEST_F(AudioDeviceOutputPlayerTest, AnOutputThatStaysElsewhereIsRefusedWithoutPlayingAndRecoversLater) {
    playThrough();
    // Sticky keeps the report elsewhere even after the device is set again, so the reapply cannot
    // succeed.
    engine->setReportedDevice(kElsewhere, /*sticky=*/true);
    engine->clearCalls();
    auto refused = speak();
    ASSERT_TRUE(test::waitUntil([&] { return refused->done; }));
    auto mismatch = refused->errorAs<AudioDeviceRoutingError>();
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->kind(), AudioDeviceRoutingErrorCase::outputRouteMismatch);
    EXPECT_EQ(mismatch->expected(), kSpeaker);
    EXPECT_EQ(mismatch->actual(), kElsewhere);
    EXPECT_EQ(engine->count(QStringLiteral("schedule")), 0);
    // The one text is from playThrough: the route is checked before synthesis, so a refused phrase
    // costs none.
    EXPECT_TRUE(synthesis->writtenTexts().size() == 1);

    // Once the engine reports its real device again, the next phrase plays without a stop or a
    // reset in between.
    engine->setReportedDevice(std::nullopt);
    playThrough();
}

TEST_F(AudioDeviceOutputPlayerTest, FailedRouteChangesRestoreOrForgetTheDevice) {
    // No previous device and a read-back elsewhere: nothing is kept.
    engine->setReportedDevice(kElsewhere, true);
    auto first = speak();
    ASSERT_TRUE(test::waitUntil([&] { return first->done; }));
    EXPECT_TRUE(first->errorAs<AudioDeviceRoutingError>());
    EXPECT_FALSE(player.currentDeviceID());
    EXPECT_TRUE(log.contains(QStringLiteral("event=local_route_change_failed ")));
    engine->setReportedDevice(std::nullopt);

    // A target that cannot be applied keeps the previous device.
    playThrough(kSpeaker);
    engine->failSetting(kHeadphones, -10851);
    // Here the engine refuses the setting outright, so the earlier route was never lost and the
    // error is a plain routing one.
    EXPECT_THROW(player.routeOutputDevice(kHeadphones, QStringLiteral("live_switch")), AudioDeviceRoutingError);
    EXPECT_EQ(player.currentDeviceID(), kSpeaker);

    // Applied but read back elsewhere, and the previous one cannot be restored either.
    engine->clearSettingFailures();
    engine->setReportedDevice(kElsewhere, true);
    try {
        player.routeOutputDevice(kHeadphones, QStringLiteral("live_switch"));
        FAIL();
    } catch (const SpeechOutputError& e) {
        EXPECT_EQ(e.kind(), SpeechOutputErrorCase::outputDeviceSwitchRollbackFailed);
        // The message carries both failures: the switch to 11 that read back 20, and the return to
        // 10 that read back 20 as well.
        EXPECT_TRUE(e.errorDescription().contains(QStringLiteral("device 20 instead of the requested virtual device 11")));
        EXPECT_TRUE(e.errorDescription().contains(QStringLiteral("device 20 instead of the requested virtual device 10")));
    }
    // Neither device could be confirmed, so the player claims none and stops the engine rather
    // than play somewhere unknown.
    EXPECT_FALSE(player.currentDeviceID());
    EXPECT_FALSE(engine->isRunning());
}

TEST_F(AudioDeviceOutputPlayerTest, ASwitchDuringPlaybackMovesTheUnplayedRestSteppingBackByTheLatency) {
    engine->setLatency(0.1);
    auto outcome = speak(kSpeaker, 66150); // 3 s
    ASSERT_TRUE(scheduled());
    // Sample time and clock both move by 1 s, so the two measures of progress agree.
    engine->advanceSampleTime(22050);
    advance(1s);
    player.routeOutputDevice(kHeadphones, QStringLiteral("live_switch"));
    EXPECT_EQ(player.currentDeviceID(), kHeadphones);
    EXPECT_EQ(engine->appliedDevice(), kHeadphones);
    ASSERT_EQ(engine->scheduled().size(), 1u);
    // One second is 22050 frames, and 0.1 s of latency is 2205 frames rendered but perhaps not yet
    // heard. Playback resumes at 22050 - 2205 = 19845, leaving 46305 frames, so a little may be
    // repeated but nothing is lost.
    EXPECT_EQ(engine->scheduled().front().buffer->frameLength(), 66150u - 19845u);
    EXPECT_TRUE(log.contains(QStringLiteral("resume_frame=19845")));
    fire();
    // The remaining 46305 frames last 2.1 s, so 3 s also cover the latency.
    advance(3s);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->error);
}

TEST_F(AudioDeviceOutputPlayerTest, ThreeInterruptionsAreRecoveredAndTheFourthFails) {
    auto outcome = speak();
    ASSERT_TRUE(scheduled());
    // A configuration change that finds the engine stopped uses up one attempt and restarts it,
    // while the phrase stays open. The attempts add up over the phrase.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        engine->simulateEngineStopped();
        engine->fireConfigurationChange();
        ASSERT_TRUE(test::waitUntil([&] { return player.configurationRecoveryAttemptCount() == attempt; }));
        EXPECT_TRUE(engine->isRunning());
        EXPECT_FALSE(outcome->done);
    }
    engine->fireConfigurationChange(); // running and playing: nothing to do
    QCoreApplication::processEvents();
    EXPECT_EQ(player.configurationRecoveryAttemptCount(), 3);
    // With three attempts spent, the same interruption now ends the phrase.
    engine->simulateEngineStopped();
    engine->fireConfigurationChange();
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->outputError(), SpeechOutputErrorCase::playbackInterrupted);
}

TEST_F(AudioDeviceOutputPlayerTest, TheGateFailsASpeechWhoseOutputWasSwitchedAway) {
    auto outcome = speak();
    ASSERT_TRUE(scheduled());
    // The output moves after scheduling, so a check made only at the start would miss it. Although
    // the report arrives and the time is up, the read-back at completion turns the finish into an
    // error.
    engine->setReportedDevice(kElsewhere);
    fire();
    advance(2s);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    auto error = outcome->errorAs<AudioDeviceRoutingError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), AudioDeviceRoutingErrorCase::outputRouteMismatch);
    EXPECT_TRUE(log.contains(QStringLiteral("event=local_completion_route_mismatch")));
}

TEST_F(AudioDeviceOutputPlayerTest, WithoutReportOrTimelineTheWatchdogAcceptsTheSafeDeadline) {
    // Without a sample time the player cannot see progress, and this test never fires the report
    // either, so elapsed time is all that is left.
    engine->setSampleTime(std::nullopt);
    auto outcome = speak();
    ASSERT_TRUE(scheduled());
    // The expected end at 1.25 s has passed, yet lacking evidence the player notes it and keeps
    // waiting instead of claiming success.
    advance(1300ms);
    EXPECT_TRUE(log.contains(QStringLiteral("event=local_completion_evidence_missing")));
    EXPECT_FALSE(outcome->done);
    // At 6.3 s in all, the later deadline has passed and the phrase is accepted as played.
    advance(5000ms);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->error);
    EXPECT_TRUE(log.contains(QStringLiteral("trigger=watchdog")));
    EXPECT_TRUE(log.contains(QStringLiteral("safe_deadline_complete=true")));
}

TEST_F(AudioDeviceOutputPlayerTest, AnAdvancedTimelineCompletesWithoutAReport) {
    auto outcome = speak(kSpeaker, 22050);
    ASSERT_TRUE(scheduled());
    // The timeline stops at 21026 of 22050 frames, and the player still counts that as complete:
    // the last 1024 frames are within its tolerance.
    engine->advanceSampleTime(22050 - 1024);
    advance(1300ms);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->error);
    EXPECT_TRUE(log.contains(QStringLiteral("timeline_complete=true")));
}

TEST_F(AudioDeviceOutputPlayerTest, SynthesisFailuresTearTheGraphDown) {
    // The synthesis delivers nothing but an empty buffer, which must surface as missing audio and
    // not as a silent success.
    synthesis->enqueueScript({ScriptedSpeechSynthesisEngine::emptyBuffer()});
    auto outcome = test::launch(player.speak({QStringLiteral("x"), std::nullopt, 0.5f}, {kSpeaker, {}, {}}, QUuid::createUuid()));
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->isNoAudio());
    EXPECT_FALSE(player.currentDeviceID());

    auto running = speak();
    // A phrase started during another is refused, not queued, and the refusal leaves the running
    // one to be ended by the stop below.
    auto second = speak();
    ASSERT_TRUE(test::waitUntil([&] { return second->done; }));
    EXPECT_EQ(second->outputError(), SpeechOutputErrorCase::speechAlreadyInProgress);
    player.stop(QStringLiteral("conversation_mode_switch"));
    ASSERT_TRUE(test::waitUntil([&] { return running->done; }));
    EXPECT_FALSE(running->error);
}

TEST_F(AudioDeviceOutputPlayerTest, NonPCMAudioFailsTheSpeechAndTearsTheGraphDown) {
    synthesis->enqueueScript({ScriptedSpeechSynthesisEngine::nonPCMBuffer()});
    auto outcome = test::launch(player.speak({QStringLiteral("x"), std::nullopt, 0.5f}, {kSpeaker, {}, {}}, QUuid::createUuid()));
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    // Audio the player cannot schedule gets its own error, distinct from the missing audio of an
    // empty buffer.
    EXPECT_EQ(outcome->outputError(), SpeechOutputErrorCase::unexpectedBuffer);
    EXPECT_FALSE(player.currentDeviceID());
    EXPECT_TRUE(log.contains(QStringLiteral("event=local_speak_failed")));
    EXPECT_TRUE(log.contains(QStringLiteral("reason=failure")));
}

TEST(AudioDeviceOutputPlayerFrames, CopiesTheRestOrRefusesAnEmptyRest) {
    auto buffer = ScriptedSpeechSynthesisEngine::tone(22050, 100).pcm;
    // Starting at frame 0 returns the very same buffer, so nothing is copied when all of it is
    // still to play.
    EXPECT_EQ(AudioDeviceOutputPlayer::copyPCMFrames(buffer, 0).get(), buffer.get());
    auto rest = AudioDeviceOutputPlayer::copyPCMFrames(buffer, 60);
    ASSERT_EQ(rest->frameLength(), 40u);
    // Of 100 frames, 60 are skipped, so the copy holds 40 and begins with the original's sample
    // 60.
    EXPECT_EQ(rest->data<float>()[0], buffer->data<float>()[60]);
    try {
        // Starting at frame 100 of 100 leaves nothing to play, which is reported as an
        // interruption instead of giving an empty buffer.
        AudioDeviceOutputPlayer::copyPCMFrames(buffer, 100);
        FAIL();
    } catch (const SpeechOutputError& e) {
        EXPECT_EQ(e.kind(), SpeechOutputErrorCase::playbackInterrupted);
    }
}
