#include "ControllerFixture.h"

#include "OmbreloAudioSupport/BackgroundAudioHelperIPC.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

struct Replies {
    std::vector<bool> answers;
    HelperBoolReply reply() {
        return [this](bool value) { answers.push_back(value); };
    }
};

} // namespace

TEST(BackgroundAudioHelperController, BecomesOwnerAfterReadinessAndFollowsTheCallingApplication) {
    test::ControllerFixture f;
    test::LogCapture log;
    f.makeOwner();
    EXPECT_EQ(f.probes, 1);
    EXPECT_TRUE(f.controller->ownershipLock().holdsOwnership());
    EXPECT_FALSE(f.outgoingRunning());
    EXPECT_TRUE(log.contains(QStringLiteral("event=helper_sound_server_ready reason=helper_start")));

    // A calling application opens the virtual microphone and speaker: both routes start.
    f.hardware->setRunningSomewhere(f.driver.microphone, true);
    f.hardware->setRunningSomewhere(f.driver.speaker, true);
    ASSERT_TRUE(f.until([&] { return f.outgoingRunning() && f.incomingRunning(); }));
    EXPECT_EQ(f.controller->activeOutgoingRoute(), std::make_pair(f.microphone, f.driver.microphoneFeed));
    EXPECT_EQ(f.controller->activeIncomingRoute(), std::make_pair(f.driver.speakerTap, f.speaker));

    // Muted in the shared options: the outgoing route stops, the incoming one stays.
    f.defaults->setBool(QString::fromUtf8(BackgroundAudioHelperIPC::outgoingMutedKey), true);
    f.notifications->post(QString::fromUtf8(BackgroundAudioHelperIPC::idleConfigurationDidChangeNotification));
    ASSERT_TRUE(f.until([&] { return !f.outgoingRunning(); }));
    EXPECT_TRUE(f.incomingRunning());
    EXPECT_TRUE(log.contains(QStringLiteral("outgoing_muted=true")));
}

TEST(BackgroundAudioHelperController, PhysicalDevicesResolveByUIDThenDefaultThenFirst) {
    const AudioDeviceInfo a{11, QStringLiteral("A"), QStringLiteral("a")};
    const AudioDeviceInfo b{12, QStringLiteral("B"), QStringLiteral("b")};
    const AudioDeviceInfo virtualDefault{99, QStringLiteral("V"), QStringLiteral("v")};
    using C = BackgroundAudioHelperController;
    struct Case {
        std::optional<QString> uid;
        std::optional<AudioDeviceInfo> systemDefault;
        std::vector<AudioDeviceInfo> devices;
        std::optional<AudioDeviceID> expected;
    };
    const Case cases[] = {
        {QStringLiteral("b"), a, {a, b}, 12},           // the configured UID wins
        {QStringLiteral("gone"), b, {a, b}, 12},        // unknown UID: the default
        {QStringLiteral(""), virtualDefault, {a, b}, 11}, // a default that is not physical: the first
        {std::nullopt, std::nullopt, {a, b}, 11},
        {QStringLiteral("a"), a, {}, std::nullopt},     // nothing to resolve
    };
    for (const auto& c : cases) {
        const auto resolved = C::resolvePhysicalDevice(c.uid, c.devices, c.systemDefault);
        EXPECT_EQ(resolved ? std::optional(resolved->id) : std::nullopt, c.expected);
    }
}

// Held replies: a release that ends the last claim waits for the pass; other claims answer at
// once; a fifth held release evicts the oldest.
TEST(BackgroundAudioHelperController, ClaimsCountAndReleasesHoldTheirReplyUntilThePass) {
    test::ControllerFixture f;
    f.makeOwner();
    EXPECT_TRUE(test::run(f.controller->claimForMainApp()));
    EXPECT_TRUE(test::run(f.controller->claimForMainApp()));
    EXPECT_EQ(f.controller->mainAppClaimCount(), 2);
    EXPECT_FALSE(f.controller->ownsAudio());
    EXPECT_FALSE(f.controller->ownershipLock().holdsOwnership());

    Replies replies;
    test::run(f.controller->releaseForMainApp(std::nullopt, replies.reply()));
    EXPECT_EQ(replies.answers, std::vector<bool>{true});
    test::run(f.controller->releaseForMainApp(BackgroundAudioHelperController::IdleAudioConfiguration{QStringLiteral("desk-mic"), std::nullopt, false},
                                              replies.reply()));
    ASSERT_TRUE(f.until([&] { return replies.answers.size() == 2; }));
    EXPECT_EQ(replies.answers, (std::vector<bool>{true, true}));
    EXPECT_TRUE(f.controller->ownsAudio());
    // The configuration that came with the release governed that pass, then the shared one rules.
    EXPECT_FALSE(f.controller->idleAudioConfiguration().has_value());

    // Eviction: four held, a fifth pushes the oldest out with false.
    Replies held;
    for (int i = 0; i < 5; ++i) f.controller->appendReleaseReadinessReply(held.reply());
    EXPECT_EQ(held.answers, std::vector<bool>{false});
    EXPECT_EQ(f.controller->heldReleaseReplyCount(), 4u);
    f.controller->completeReadinessReplies(true);
    EXPECT_EQ(held.answers, (std::vector<bool>{false, true, true, true, true}));
}

// A claim that arrives while a pass waits for the devices' running states must never be followed
// by a route start: the pass looks again after that wait.
TEST(BackgroundAudioHelperController, AClaimDuringAPassKeepsItsRoutesStopped) {
    test::ControllerFixture f(std::chrono::hours(1)); // only the pass reads running states
    f.makeOwner();

    auto entered = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> proceed;
    auto proceedFuture = proceed.get_future().share();
    f.hardware->setRunningStateReadHook([entered, once, proceedFuture](AudioDeviceID) {
        if (once->exchange(true)) return;
        entered->set_value();
        proceedFuture.wait();
    });
    auto enteredFuture = entered->get_future();
    // The calling application opens the microphone; the pass that its listener schedules is the one
    // held (a pass started here would be replaced by that one).
    f.hardware->setRunningSomewhere(f.driver.microphone, true);
    ASSERT_TRUE(f.until([&] { return enteredFuture.wait_for(0s) == std::future_status::ready; }));
    EXPECT_TRUE(test::run(f.controller->claimForMainApp()));
    proceed.set_value();
    // Until the pass has resumed and ended, a missing check could not show yet.
    ASSERT_TRUE(test::waitUntil([&] { return f.controller->spawnedWorkCount() == 0; }));
    f.hardware->setRunningStateReadHook(nullptr);
    EXPECT_FALSE(f.outgoingRunning());
    EXPECT_FALSE(f.controller->bridge().isOutgoingRunning());
    EXPECT_FALSE(f.controller->activeOutgoingRoute().has_value());
}

// A readiness task whose checks fail when it wakes (the console changed and the event is still on
// its way) leaves nothing behind that would block the next check.
TEST(BackgroundAudioHelperController, AStoppedReadinessTaskDoesNotBlockTheNextOne) {
    test::ControllerFixture f;
    test::run(f.controller->start());
    EXPECT_TRUE(f.controller->hasSoundServerReadinessTask());
    f.console->setActiveSilently(false);
    f.advance(1s);
    EXPECT_EQ(f.probes, 0);
    EXPECT_FALSE(f.controller->hasSoundServerReadinessTask());

    f.console->setActive(true); // the event arrives: the check starts at once
    ASSERT_TRUE(f.until([&] { return f.controller->isSoundServerReady(); }));
    EXPECT_EQ(f.probes, 1);
}

namespace {

// Starts the controller with a failing probe and lets two probes fail: the first is tried again
// after `firstRetry`, the second after twice that.
void failTwoProbes(test::ControllerFixture& f, const test::LogCapture& log, std::chrono::seconds firstRetry) {
    f.probeAnswer = false;
    test::run(f.controller->start());
    f.advance(1s);
    EXPECT_TRUE(log.contains(QStringLiteral("event=helper_sound_server_not_ready reason=helper_start_probe_failed retry_seconds=%1").arg(firstRetry.count())));
    f.advance(firstRetry);
    EXPECT_TRUE(log.contains(QStringLiteral("event=helper_sound_server_not_ready reason=sound_server_readiness_retry_probe_failed retry_seconds=%1")
                                 .arg(2 * firstRetry.count())));
    EXPECT_EQ(f.probes, 2);
}

} // namespace

TEST(BackgroundAudioHelperController, AFailingProbeRetriesWithGrowingDelays) {
    test::ControllerFixture f;
    test::LogCapture log;
    failTwoProbes(f, log, 30s);
    // A claim stops the checks; the last release starts one at once, the delay keeps growing.
    test::run(f.controller->claimForMainApp());
    f.advance(60s);
    EXPECT_EQ(f.probes, 2);
    Replies replies;
    test::run(f.controller->releaseForMainApp(std::nullopt, replies.reply()));
    f.advance(0ms);
    EXPECT_EQ(f.probes, 3);
    EXPECT_TRUE(log.contains(QStringLiteral("reason=main_app_release_probe_failed retry_seconds=120")));
    EXPECT_EQ(f.probeLimits, (std::vector<std::chrono::milliseconds>(3, 8s))); // the user's helper gets 8 s a probe
    EXPECT_TRUE(replies.answers.empty()); // held until a pass, a claim or a console switch
}

// The application's configuration gave the probe longer and a sooner first retry: the delays
// still double from there, and a success brings the first one back.
TEST(BackgroundAudioHelperController, ConfiguredReadinessTimingsAreTheProbesLimitAndTheFirstRetry) {
    test::ControllerFixture f(std::chrono::milliseconds(20), [](BackgroundAudioHelperController::Dependencies& d) {
        d.readinessProbeLimit = 40s;
        d.readinessFirstRetryDelaySeconds = 2;
    });
    test::LogCapture log;
    failTwoProbes(f, log, 2s);
    f.probeAnswer = true;
    f.advance(4s);
    ASSERT_TRUE(f.until([&] { return f.controller->isSoundServerReady(); }));
    EXPECT_EQ(f.probeLimits, (std::vector<std::chrono::milliseconds>{40s, 40s, 40s}));
    EXPECT_EQ(f.controller->soundServerReadinessRetryDelaySeconds(), 2);
}

TEST(BackgroundAudioHelperController, AConsoleSwitchGivesEverythingUpAndTheReturnSkipsTheProbe) {
    test::ControllerFixture f;
    test::LogCapture log;
    f.makeOwner();
    Replies replies;
    test::run(f.controller->applyIdleAudioConfiguration(std::nullopt, std::nullopt, true, replies.reply()));
    f.console->setActive(false);
    ASSERT_TRUE(f.until([&] { return log.contains(QStringLiteral("event=helper_console_session_inactive")); }));
    EXPECT_EQ(replies.answers, std::vector<bool>{false});
    EXPECT_FALSE(f.controller->ownsAudio());
    EXPECT_FALSE(f.controller->ownershipLock().holdsOwnership());
    // While another user has the console an idle configuration is refused and not kept.
    test::run(f.controller->applyIdleAudioConfiguration(QStringLiteral("x"), std::nullopt, false, replies.reply()));
    EXPECT_EQ(replies.answers, (std::vector<bool>{false, false}));
    f.console->setActive(true);
    ASSERT_TRUE(f.until([&] { return f.controller->ownsAudio(); }));
    EXPECT_EQ(f.probes, 1);
}

TEST(BackgroundAudioHelperController, AFailedPassWithdrawsAvailabilityAndRecoversWithBackOff) {
    test::ControllerFixture f;
    test::LogCapture log;
    f.makeOwner();
    f.hardware->removeDevice(f.speaker); // no physical output at all
    f.controller->scheduleReconcile(QStringLiteral("test"), 0ms);
    ASSERT_TRUE(f.until([&] { return f.controller->isFailSafeUnavailable() && f.hardware->virtualAudioAvailable() == false; }));
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("event=helper_recovery_scheduled reason=physical_route_missing delay_seconds=5")); }));
    f.advance(5s);
    EXPECT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("event=helper_recovery_scheduled reason=physical_route_missing delay_seconds=10")); }));
    // Requests are ignored in fail-safe; an idle configuration over the channel starts a pass at once.
    SimulatedAudioHardware::Device spk;
    spk.name = QStringLiteral("New Speaker");
    spk.uid = QStringLiteral("new-speaker");
    spk.outputFormat = AudioStreamFormat{48000, 2, AudioSampleFormat::float32, true};
    f.hardware->addDevice(spk);
    Replies replies;
    test::run(f.controller->applyIdleAudioConfiguration(std::nullopt, QStringLiteral("new-speaker"), false, replies.reply()));
    ASSERT_TRUE(f.until([&] { return !replies.answers.empty(); }));
    EXPECT_EQ(replies.answers, std::vector<bool>{true});
    EXPECT_FALSE(f.controller->isFailSafeUnavailable());
    EXPECT_EQ(f.controller->recoveryDelaySeconds(), 5);
    EXPECT_EQ(f.hardware->virtualAudioAvailable(), true);
}

TEST(BackgroundAudioHelperController, ShutdownAsOwnerWritesAvailabilityFalse) {
    test::ControllerFixture f;
    f.makeOwner();
    Replies replies;
    f.controller->appendReleaseReadinessReply(replies.reply());
    test::run(f.controller->shutdown());
    EXPECT_EQ(f.hardware->virtualAudioAvailable(), false);
    EXPECT_FALSE(f.controller->ownershipLock().holdsOwnership());
    EXPECT_EQ(replies.answers, std::vector<bool>{false});
}

// The timers' work ends with the shutdown, without waiting for the timers: nothing is left
// suspended when the program exits on SIGTERM.
TEST(BackgroundAudioHelperController, ShutdownEndsTheTimersWorkAtOnce) {
    test::ControllerFixture f;
    test::run(f.controller->start()); // the readiness check waits a second on the clock
    ASSERT_TRUE(f.until([&] { return f.clock->sleeperCount() == 1; }));
    EXPECT_EQ(f.controller->spawnedWorkCount(), 1u);
    test::run(f.controller->shutdown());
    // The clock does not move: only the cancellation can end the wait.
    EXPECT_TRUE(test::run(f.controller->finishSpawnedWork(5s)));
    EXPECT_EQ(f.controller->spawnedWorkCount(), 0u);
    EXPECT_EQ(f.clock->sleeperCount(), 0u);
    EXPECT_EQ(f.probes, 0);
}

// Work that nobody awaits says so in the log when it fails, instead of losing the failure.
TEST(BackgroundAudioHelperController, WorkNobodyAwaitsIsLoggedWhenItFails) {
    test::ControllerFixture f;
    test::LogCapture log;
    f.controller->spawn(QStringLiteral("broken"), []() -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw std::runtime_error("the device vanished");
    }());
    EXPECT_TRUE(test::run(f.controller->finishSpawnedWork(5s)));
    EXPECT_TRUE(log.contains(QStringLiteral("event=helper_task_failed task=broken error=\"the device vanished\"")))
        << log.lines().join(u'\n').toStdString();
}
