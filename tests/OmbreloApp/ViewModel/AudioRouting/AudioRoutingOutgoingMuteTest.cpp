/*
 * Runs toggleOutgoingMute to its end against a scripted host and compares what the host recorded.
 * The host's flags choose the path: refused, through a running session, or through the background
 * helper when idle. Its hooks change state in the middle of a toggle, which covers sessions and
 * backlogs that start while it waits. Stored values, helper requests, the status and the busy flag
 * together show whether a path finished or was undone.
 */
#include "OmbreloApp/Speech/PermissionManager.h"
#include "OmbreloApp/ViewModel/AudioRouting/AudioRoutingOutgoingMute.h"
#include "RecordingRoutingHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using Color = AudioRoutingHost::StatusColor;

namespace {

// Adds to the recording base what the mute toggle asks of its host. Flags such as busy, running,
// muted, terminating and inactive come from that base.
struct MuteHost final : test::RecordingRoutingHost<OutgoingMuteHost> {
    bool handoff = false, finishingBacklog = false;
    bool microphoneGranted = true, helperConfirms = true;
    // Every stored value in order, so a change that is taken back shows as two entries.
    std::vector<bool> stored;
    std::vector<std::pair<QString, std::optional<bool>>> idleConfigurations;
    std::vector<QString> bypassErrors;
    int runningMutes = 0, runningUnmutes = 0, backlogChecks = 0;
    // Run inside the matching call, before its answer is given, as if something else had happened
    // during the wait.
    std::function<void()> duringMicrophoneRequest, duringIdleConfiguration;

    bool isBusy() const override { return busy; }
    bool isHandoffRunning() const override { return handoff; }
    bool isFinishingBacklog() const override { return finishingBacklog; }
    void setOutgoingMutedAndStore(bool value) override {
        // Kept in step with the log, so that later reads of the host see the new value.
        muted = value;
        stored.push_back(value);
    }
    QCoro::Task<bool> requestMicrophoneAccess() override {
        if (duringMicrophoneRequest) duringMicrophoneRequest();
        co_return microphoneGranted;
    }
    QCoro::Task<bool> applyBackgroundIdleAudioConfiguration(QString reason, std::optional<bool> mutedOverride, std::optional<QString>) override {
        // Recorded before the answer, so requests the helper doesn't confirm are listed too.
        idleConfigurations.emplace_back(reason, mutedOverride);
        if (duringIdleConfiguration) duringIdleConfiguration();
        co_return helperConfirms;
    }
    void logBypassError(QString event, QString) override { bypassErrors.push_back(event); }
    void finishBacklogIfReady() override { ++backlogChecks; }
    QCoro::Task<> muteRunningSession() override {
        ++runningMutes;
        co_return;
    }
    QCoro::Task<> unmuteRunningSession() override {
        ++runningUnmutes;
        co_return;
    }
};

} // namespace

// Each case sets a single flag, which shows that it is enough on its own to block the toggle.
TEST(AudioRoutingOutgoingMute, RefusedWhileAnotherAudioOperationRuns) {
    const struct {
        bool busy, handoff, terminating, inactive, finishingBacklog;
    } cases[] = {{true, false, false, false, false},
                 {false, true, false, false, false},
                 {false, false, true, false, false},
                 {false, false, false, true, false},
                 {false, false, false, false, true}};
    for (const auto& c : cases) {
        MuteHost host;
        host.busy = c.busy;
        host.handoff = c.handoff;
        host.terminating = c.terminating;
        host.inactive = c.inactive;
        host.finishingBacklog = c.finishingBacklog;
        OwnerLifetime owner;
        AudioRoutingOutgoingMute mute(host, owner.guard());
        test::run(mute.toggleOutgoingMute());
        EXPECT_TRUE(host.stored.empty());
        EXPECT_TRUE(host.idleConfigurations.empty());
        // A refused toggle must leave the flag alone: in the first case it belongs to another
        // operation and has to stay true.
        EXPECT_EQ(host.busy, c.busy);
    }
}

// Mute and unmute, each in a session and idle, plus the ways the idle ones fail. An unconfirmed
// mute stays stored as muted, while an unconfirmed unmute is taken back: false is stored, the
// helper is asked with false and refuses, then true is stored, giving {false, true} and a red
// status.
TEST(AudioRoutingOutgoingMute, FourPaths) {
    const QString notConfirmed =
        QStringLiteral("Mute was not confirmed; outgoing original audio may still be live. Reload devices and try again.");
    const QString helperRefusedUnmute = QStringLiteral("Could not unmute: the background helper did not confirm the route change.");
    const struct {
        const char* name;
        bool running, muted, microphoneGranted, helperConfirms, sessionStartsDuringRequest;
        std::vector<bool> stored;
        std::vector<std::pair<QString, std::optional<bool>>> idle;
        int runningMutes, runningUnmutes;
        // An empty status asserts only that the colour is not red; the message is then not
        // compared.
        std::optional<std::pair<Color, QString>> status;
    } cases[] = {
        {"session: mute", true, false, true, true, false, {}, {}, 1, 0, std::nullopt},
        {"session: unmute", true, true, true, true, false, {}, {}, 0, 1, std::nullopt},
        {"idle: mute confirmed", false, false, true, true, false, {true}, {{QStringLiteral("idle_mute"), true}}, 0, 0, std::nullopt},
        {"idle: mute not confirmed stays muted", false, false, true, false, false, {true}, {{QStringLiteral("idle_mute"), true}}, 0, 0,
         std::pair{Color::red, notConfirmed}},
        {"idle: unmute confirmed", false, true, true, true, false, {false}, {{QStringLiteral("idle_unmute"), false}}, 0, 0, std::nullopt},
        {"idle: unmute not confirmed is reverted", false, true, true, false, false, {false, true}, {{QStringLiteral("idle_unmute"), false}},
         0, 0, std::pair{Color::red, helperRefusedUnmute}},
        {"idle: microphone refused", false, true, false, true, false, {true}, {}, 0, 0,
         std::pair{Color::red, QStringLiteral("Could not unmute the original outgoing audio: ") + PermissionError::microphoneDenied().message()}},
        {"idle: a session started during the request", false, true, true, true, true, {}, {}, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        MuteHost host;
        host.running = c.running;
        host.muted = c.muted;
        host.microphoneGranted = c.microphoneGranted;
        host.helperConfirms = c.helperConfirms;
        // The session begins after the toggle has taken the idle path. The expected result is that
        // nothing is stored, the helper isn't asked and the session isn't unmuted either.
        if (c.sessionStartsDuringRequest) host.duringMicrophoneRequest = [&] { host.running = true; };
        OwnerLifetime owner;
        AudioRoutingOutgoingMute mute(host, owner.guard());
        test::run(mute.toggleOutgoingMute());
        EXPECT_EQ(host.stored, c.stored) << c.name;
        EXPECT_EQ(host.idleConfigurations, c.idle) << c.name;
        EXPECT_EQ(host.runningMutes, c.runningMutes) << c.name;
        EXPECT_EQ(host.runningUnmutes, c.runningUnmutes) << c.name;
        if (c.status) {
            EXPECT_EQ(std::pair(host.color, host.message), *c.status) << c.name;
        } else {
            EXPECT_NE(host.color, Color::red) << c.name;
        }
        // Only a refused microphone is logged as a bypass error; a helper that doesn't confirm
        // shows up in the status alone.
        EXPECT_EQ(host.bypassErrors.size(), c.microphoneGranted ? 0u : 1u) << c.name;
        // Has to hold after failures as well, since a flag left set would refuse every later
        // toggle.
        EXPECT_FALSE(host.busy) << c.name;
    }
}

TEST(AudioRoutingOutgoingMute, BacklogWaitingForTheToggleGoesAheadAfterIt) {
    MuteHost host;
    // Set only once the helper is being asked. If it were true from the start, the toggle would be
    // refused, as in the first test.
    host.duringIdleConfiguration = [&] { host.finishingBacklog = true; };
    OwnerLifetime owner;
    AudioRoutingOutgoingMute mute(host, owner.guard());
    test::run(mute.toggleOutgoingMute());
    // Exactly one check, so the backlog that began during the toggle is neither forgotten nor
    // finished twice.
    EXPECT_EQ(host.backlogChecks, 1);
    EXPECT_FALSE(host.busy);
}
