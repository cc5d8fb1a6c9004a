#include "OmbreloApp/ViewModel/AudioRouting/AudioRoutingBackgroundHandoff.h"
#include "RecordingRoutingHost.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;
using Color = AudioRoutingHost::StatusColor;
using Registration = BackgroundAudioHelperRegistrationResult;
using Backend = VirtualAudioRuntimeConfiguration::Backend;
using Result = ForegroundAudioHandoffResult;

namespace {

struct HandoffHost final : test::RecordingRoutingHost<> {
    HandoffHost() {
        message = QStringLiteral("Stopped.");
        inputDevice = AudioDeviceInfo{10, QStringLiteral("USB Mic"), QStringLiteral("usb-mic")};
        outputDevice = AudioDeviceInfo{20, QStringLiteral("Desk Speaker"), QStringLiteral("desk")};
    }
};

struct FakeLink final : BackgroundAudioHelperLink {
    bool holds = true;
    BackgroundAudioHandoffResult releaseResult = BackgroundAudioHandoffResult::helperManagesOriginalAudio;
    bool applyResult = true;
    std::vector<BackgroundIdleAudioConfiguration> released, applied;
    int relinquished = 0, releasedWithoutHelper = 0;
    std::shared_ptr<QPromise<void>> gate; // when set, the release waits until it finishes
    std::function<void()> duringApply;

    Registration registration = Registration::ready;
    QCoro::Task<Registration> registerIfNeeded() override { co_return registration; }
    QCoro::Task<bool> claimAudioOwnership() override { co_return holds = true; }
    QCoro::Task<bool> startAvailabilityHeartbeat() override { co_return true; }
    bool holdsOwnership() const override { return holds; }
    QCoro::Task<BackgroundAudioHandoffResult> releaseToBackgroundHelper(BackgroundIdleAudioConfiguration configuration,
                                                                        std::function<void()> prepare) override {
        released.push_back(configuration);
        if (gate) {
            QFuture<void> opened = gate->future();
            co_await opened;
        }
        prepare();
        co_return releaseResult;
    }
    void releaseForegroundOwnershipWithoutHelper() override { ++releasedWithoutHelper; }
    QCoro::Task<bool> applyBackgroundIdleAudioConfiguration(BackgroundIdleAudioConfiguration configuration) override {
        applied.push_back(configuration);
        if (duringApply) duringApply();
        co_return applyResult;
    }
    QCoro::Task<> relinquishAvailabilityHeartbeat() override {
        ++relinquished;
        co_return;
    }
};

struct HandoffFixture {
    HandoffHost host;
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    std::unique_ptr<OwnerLifetime> owner = std::make_unique<OwnerLifetime>();
    std::unique_ptr<AudioRoutingBackgroundHandoff> handoff(Backend backend = Backend::installedDevices) {
        return std::make_unique<AudioRoutingBackgroundHandoff>(host, owner->guard(), link, VirtualAudioRuntimeConfiguration{backend});
    }
};

const QString kManaged = QStringLiteral(
    "Original audio is managed by the background helper and activates when a calling app uses the virtual devices.");
const QString kMuted = QStringLiteral("Outgoing microphone muted. Original incoming audio is managed by the background helper.");
const QString kNoHelper = QStringLiteral(
    "The background audio helper is not installed for this copy of OmbriAI, so calls on \"OmbriAI Mic\" and \"OmbriAI Speaker\" have no "
    "audio while no session runs.");

} // namespace

TEST(AudioRoutingBackgroundHandoff, IdleConfigurationNamesOnlyExplicitChoices) {
    HandoffFixture f;
    auto handoff = f.handoff();
    EXPECT_EQ(handoff->backgroundIdleAudioConfiguration(), (BackgroundIdleAudioConfiguration{std::nullopt, std::nullopt, false}));
    f.host.selectedInput = 10;
    f.host.muted = true;
    EXPECT_EQ(handoff->backgroundIdleAudioConfiguration(), (BackgroundIdleAudioConfiguration{QStringLiteral("usb-mic"), std::nullopt, true}));
    f.host.selectedOutput = 20;
    f.host.inputDevice.reset();
    EXPECT_EQ(handoff->backgroundIdleAudioConfiguration(), (BackgroundIdleAudioConfiguration{std::nullopt, QStringLiteral("desk"), true}));
}

TEST(AudioRoutingBackgroundHandoff, SendingTheIdleConfiguration) {
    const struct {
        const char* name;
        Backend backend;
        bool running;
        Registration registration;
        bool applyResult;
        std::optional<bool> mutedOverride;
        std::optional<QString> warning;
        bool sessionStartsMeanwhile;
        bool expected;
        bool sent;
        std::optional<std::pair<Color, QString>> status;
    } cases[] = {
        {"session running", Backend::installedDevices, true, Registration::ready, true, std::nullopt, std::nullopt, false, false, false, std::nullopt},
        {"not the installed-devices backend", Backend::activatedDevices, false, Registration::ready, true, std::nullopt, std::nullopt, false, false, false,
         std::pair{Color::red, QStringLiteral("Background original-audio pass-through requires the OmbriAI audio helper and its virtual devices.")}},
        {"approval needed", Backend::installedDevices, false, Registration::requiresApproval, true, std::nullopt, std::nullopt, false, false, false,
         std::pair{Color::orange, QStringLiteral("The background audio service is turned off for this user; turn it on in Settings › Audio to enable original audio while idle.")}},
        {"no helper for this copy", Backend::installedDevices, false, Registration::notInstalled, true, std::nullopt, std::nullopt, false, false,
         false, std::pair{Color::secondary, kNoHelper}},
        {"registration failed", Backend::installedDevices, false, Registration::failed, true, std::nullopt, std::nullopt, false, false, false,
         std::pair{Color::orange, QStringLiteral("The background audio helper is unavailable. Reload audio devices to retry.")}},
        {"applied", Backend::installedDevices, false, Registration::ready, true, std::nullopt, std::nullopt, false, true, true, std::pair{Color::green, kManaged}},
        {"applied muted by override", Backend::installedDevices, false, Registration::ready, true, true, std::nullopt, false, true, true,
         std::pair{Color::orange, kMuted}},
        {"applied with a warning", Backend::installedDevices, false, Registration::ready, true, std::nullopt, QStringLiteral("No microphone access."), false,
         true, true,
         std::pair{Color::orange, QStringLiteral("Incoming original audio is ready through the background helper, but outgoing audio needs "
                                                 "attention: No microphone access.")}},
        {"refused", Backend::installedDevices, false, Registration::ready, false, std::nullopt, std::nullopt, false, false, true,
         std::pair{Color::red,
                   QStringLiteral("The background helper could not apply original-audio pass-through. Reload audio devices to retry.")}},
        {"session started meanwhile", Backend::installedDevices, false, Registration::ready, true, std::nullopt, std::nullopt, true, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        HandoffFixture f;
        f.host.running = c.running;
        f.host.muted = false;
        f.host.registration = c.registration;
        f.link->applyResult = c.applyResult;
        if (c.sessionStartsMeanwhile) f.link->duringApply = [&] { f.host.running = true; };
        auto handoff = f.handoff(c.backend);
        EXPECT_EQ(test::run(handoff->applyBackgroundIdleAudioConfiguration(QStringLiteral("idle_mute"), c.mutedOverride, c.warning)), c.expected)
            << c.name;
        EXPECT_EQ(f.link->applied.size(), c.sent ? 1u : 0u) << c.name;
        if (c.sent && c.mutedOverride) {
            EXPECT_EQ(f.link->applied.front().outgoingMuted, *c.mutedOverride) << c.name;
        }
        if (c.status) {
            EXPECT_EQ(std::pair(f.host.color, f.host.message), *c.status) << c.name;
        } else {
            EXPECT_EQ(f.host.statusChanges, 0) << c.name;
        }
    }
}

TEST(AudioRoutingBackgroundHandoff, HandoffOutcomes) {
    const struct {
        const char* name;
        bool holds;
        BackgroundAudioHandoffResult release;
        Result expected;
        std::vector<QString> stops;
        int relinquished;
        int releasedWithoutHelper;
    } cases[] = {
        {"helper takes over", true, BackgroundAudioHandoffResult::helperManagesOriginalAudio, Result::helperManagesOriginalAudio,
         {QStringLiteral("manual_stop")}, 1, 0},
        {"helper yet to confirm", true, BackgroundAudioHandoffResult::awaitingHelperConfirmation, Result::awaitingHelperConfirmation,
         {QStringLiteral("manual_stop")}, 1, 0},
        {"helper refuses", true, BackgroundAudioHandoffResult::helperUnavailable, Result::helperUnavailable,
         {QStringLiteral("manual_stop"), QStringLiteral("manual_stop_helper_failed")}, 1, 1},
        {"nothing held", false, BackgroundAudioHandoffResult::helperManagesOriginalAudio, Result::nothingHeld, {QStringLiteral("manual_stop")}, 0, 0},
    };
    for (const auto& c : cases) {
        HandoffFixture f;
        f.link->holds = c.holds;
        f.link->releaseResult = c.release;
        auto handoff = f.handoff();
        EXPECT_EQ(test::run(handoff->handoffForegroundAudioToBackground(QStringLiteral("manual_stop"))), c.expected) << c.name;
        EXPECT_EQ(f.host.stops, c.stops) << c.name;
        EXPECT_EQ(f.link->relinquished, c.relinquished) << c.name;
        EXPECT_EQ(f.link->releasedWithoutHelper, c.releasedWithoutHelper) << c.name;
        EXPECT_EQ(f.link->released.size(), c.holds ? 1u : 0u) << c.name;
    }
}

TEST(AudioRoutingBackgroundHandoff, CallersPreparationReplacesTheDefault) {
    HandoffFixture f;
    f.link->releaseResult = BackgroundAudioHandoffResult::helperUnavailable;
    int prepared = 0;
    auto handoff = f.handoff();
    EXPECT_EQ(test::run(handoff->handoffForegroundAudioToBackground(QStringLiteral("application_termination"), [&] { ++prepared; })),
              Result::helperUnavailable);
    EXPECT_EQ(prepared, 2);
    EXPECT_TRUE(f.host.stops.empty());
}

// A stop with no audio held used to report that the helper manages original audio, without
// asking it, even when its registration had failed. It is its own result with a neutral text.
TEST(AudioRoutingBackgroundHandoff, StopWithNothingHeldClaimsNothingAboutTheHelper) {
    HandoffFixture f;
    f.link->holds = false;
    f.host.registration = Registration::failed;
    auto handoff = f.handoff();
    const auto result = test::run(handoff->handoffForegroundAudioToBackground(QStringLiteral("manual_stop")));
    ASSERT_EQ(result, Result::nothingHeld);
    handoff->updateBackgroundIdleAudioStatus(result);
    EXPECT_EQ(f.host.color, Color::secondary);
    EXPECT_EQ(f.host.message, QStringLiteral("Audio stopped."));
    EXPECT_FALSE(f.host.message.contains(QStringLiteral("background helper")));
    EXPECT_EQ(f.link->relinquished, 0);
}

TEST(AudioRoutingBackgroundHandoff, StatusAfterAHandoff) {
    const struct {
        Result result;
        bool muted;
        bool inactive;
        Color color;
        QString text;
    } cases[] = {
        {Result::helperUnavailable, false, false, Color::red,
         QStringLiteral("The background helper could not resume original audio. Reload audio devices to retry.")},
        {Result::awaitingHelperConfirmation, false, false, Color::orange,
         QStringLiteral("Foreground audio stopped safely. Waiting for the background helper to confirm original audio.")},
        {Result::helperManagesOriginalAudio, true, false, Color::orange, kMuted},
        {Result::helperManagesOriginalAudio, false, false, Color::green, kManaged},
        {Result::helperManagesOriginalAudio, false, true, Color::orange,
         QStringLiteral("Audio paused because this user session is no longer active.")},
        {Result::nothingHeld, false, true, Color::orange, QStringLiteral("Audio paused because this user session is no longer active.")},
    };
    for (const auto& c : cases) {
        HandoffFixture f;
        f.host.muted = c.muted;
        f.host.inactive = c.inactive;
        f.handoff()->updateBackgroundIdleAudioStatus(c.result);
        EXPECT_EQ(f.host.color, c.color) << c.text.toStdString();
        EXPECT_EQ(f.host.message, c.text);
    }
}

// A copy run from its build folder has no helper: its stops end calmly, saying once what that means,
// where they used to report a helper that "could not resume original audio".
TEST(AudioRoutingBackgroundHandoff, ACopyWithoutAHelperStopsCalmly) {
    HandoffFixture f;
    f.link->releaseResult = BackgroundAudioHandoffResult::helperUnavailable;
    f.link->registration = Registration::notInstalled;
    auto handoff = f.handoff();
    const auto result = test::run(handoff->handoffForegroundAudioToBackground(QStringLiteral("manual_stop")));
    ASSERT_EQ(result, Result::helperNotInstalled);
    EXPECT_EQ(f.link->releasedWithoutHelper, 1); // the lock is given up all the same
    handoff->updateBackgroundIdleAudioStatus(result);
    EXPECT_EQ(f.host.color, Color::secondary);
    EXPECT_EQ(f.host.message, QStringLiteral("Audio stopped. ") + kNoHelper);

    // A session that ended in an error hands off the same way, and nothing red is added.
    f.host.message = QStringLiteral("Stopped.");
    handoff->scheduleBackgroundAudioHandoff(QStringLiteral("session_error"));
    ASSERT_TRUE(test::waitUntil([&] { return !handoff->isHandoffRunning(); }));
    EXPECT_EQ(f.host.message, QStringLiteral("Stopped."));
    EXPECT_EQ(f.host.color, Color::secondary);
}

TEST(AudioRoutingBackgroundHandoff, OneScheduledHandoffAtATime) {
    HandoffFixture f;
    f.link->gate = std::make_shared<QPromise<void>>();
    f.link->gate->start();
    f.link->releaseResult = BackgroundAudioHandoffResult::helperUnavailable;
    auto handoff = f.handoff();
    handoff->scheduleBackgroundAudioHandoff(QStringLiteral("session_error"));
    handoff->scheduleBackgroundAudioHandoff(QStringLiteral("manual_stop")); // dropped
    EXPECT_TRUE(f.host.busy);
    EXPECT_TRUE(handoff->isHandoffRunning());
    f.link->gate->finish();
    ASSERT_TRUE(test::waitUntil([&] { return !handoff->isHandoffRunning(); }));
    EXPECT_EQ(f.link->released.size(), 1u);
    EXPECT_EQ(f.host.stops, (std::vector{QStringLiteral("session_error"), QStringLiteral("session_error_helper_failed")}));
    EXPECT_FALSE(f.host.busy);
    EXPECT_EQ(f.host.color, Color::red);
    EXPECT_EQ(f.host.message, QStringLiteral("Stopped. The background helper could not resume original audio."));

    // Once the status names the helper, a second failure appends nothing.
    f.link->gate.reset();
    handoff->scheduleBackgroundAudioHandoff(QStringLiteral("manual_stop"));
    ASSERT_TRUE(test::waitUntil([&] { return !handoff->isHandoffRunning(); }));
    EXPECT_EQ(f.host.message, QStringLiteral("Stopped. The background helper could not resume original audio."));
}

TEST(AudioRoutingBackgroundHandoff, ScheduledHandoffLeavesBusyToARunningSession) {
    HandoffFixture f;
    f.link->gate = std::make_shared<QPromise<void>>();
    f.link->gate->start();
    auto handoff = f.handoff();
    handoff->scheduleBackgroundAudioHandoff(QStringLiteral("inactive_state"));
    f.host.running = true; // a session started meanwhile
    f.link->gate->finish();
    ASSERT_TRUE(test::waitUntil([&] { return !handoff->isHandoffRunning(); }));
    EXPECT_TRUE(f.host.busy);
}
