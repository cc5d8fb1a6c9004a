#include "OmbreloApp/Speech/PermissionManager.h"
#include "OmbreloApp/ViewModel/AudioRouting/AudioRoutingDeviceLoad.h"
#include "Platform/Foundation/ManualClock.h"
#include "support/TestSupport.h"

#include <QPromise>
#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>

using namespace ombrelo;
using namespace std::chrono_literals;
using Color = AudioRoutingHost::StatusColor;
using Registration = BackgroundAudioHelperRegistrationResult;
using Backend = VirtualAudioRuntimeConfiguration::Backend;

namespace {

const AudioDeviceInfo kMic{10, QStringLiteral("USB Mic"), QStringLiteral("usb-mic")};
const AudioDeviceInfo kSpeaker{20, QStringLiteral("Desk Speaker"), QStringLiteral("desk")};

struct LoadHost final : AudioDeviceLoadHost {
    bool busy = false, terminating = false, inactive = false, muted = false, handoffRunning = false, didInitialize = true;
    std::optional<QUuid> session;
    QString message;
    Color color = Color::secondary;
    std::vector<QString> messages;
    Registration registration = Registration::ready;
    int preparations = 0, microphoneRequests = 0, commits = 0, applied = 0, reports = 0, resumed = 0;
    bool microphoneGranted = true;
    int queryFailures = 0; // the first N queries fail
    bool soundServerAnswers = true;
    int queries = 0;
    std::shared_ptr<QPromise<void>> queryGate; // when set, a query waits for it
    std::function<void()> duringQuery;
    std::vector<std::tuple<QString, std::optional<bool>, std::optional<QString>>> idleConfigurations;
    std::vector<QString> bypassErrors;
    std::optional<AudioDeviceInfo> input, output;
    bool storedMute = false;

    bool isRunning() const override { return session.has_value(); }
    bool isTerminating() const override { return terminating; }
    bool isConsoleSessionInactive() const override { return inactive; }
    bool isOutgoingMuted() const override { return muted; }
    bool isBusy() const override { return busy; }
    void setBusy(bool value) override { busy = value; }
    QString statusMessage() const override { return message; }
    void setStatus(Color c, QString text) override {
        color = c;
        setStatusMessage(std::move(text));
    }
    void setStatusMessage(QString text) override {
        message = text;
        messages.push_back(std::move(text));
    }
    std::optional<AudioDeviceID> selectedPhysicalInputDeviceID() const override { return std::nullopt; }
    std::optional<AudioDeviceID> selectedPhysicalOutputDeviceID() const override { return std::nullopt; }
    std::optional<AudioDeviceInfo> physicalInputDevice() const override { return input; }
    std::optional<AudioDeviceInfo> physicalOutputDevice() const override { return output; }
    QCoro::Task<Registration> registerBackgroundAudioHelper() override { co_return registration; }
    void stopForegroundPassThrough(const QString&) override {}

    std::optional<QUuid> runningSessionID() const override { return session; }
    void setDidInitializeAudio(bool value) override { didInitialize = value; }
    void setOutgoingMutedAndStore(bool value) override { muted = storedMute = value; }
    bool isHandoffRunning() const override { return handoffRunning; }
    bool preparationFails = false;
    QCoro::Task<> prepareVirtualAudioDevices() override {
        ++preparations;
        if (preparationFails) throw std::runtime_error("OmbriAI Mic is missing.");
        co_return;
    }
    QCoro::Task<> updateVirtualAudioStatus() override { co_return; }
    QCoro::Task<bool> requestMicrophoneAccess() override {
        ++microphoneRequests;
        co_return microphoneGranted;
    }
    QCoro::Task<RefreshedPhysicalAudioDevices> resolvedPhysicalAudioDevices() override {
        ++queries;
        if (duringQuery) duringQuery();
        if (queryGate) {
            QFuture<void> opened = queryGate->future();
            co_await opened;
        }
        if (queries <= queryFailures) throw std::runtime_error("The device query timed out.");
        if (!soundServerAnswers) co_return RefreshedPhysicalAudioDevices{{{}, {}, std::nullopt, std::nullopt, false}, std::nullopt, std::nullopt};
        co_return RefreshedPhysicalAudioDevices{{{kMic}, {kSpeaker}, kMic, kSpeaker}, std::nullopt, std::nullopt};
    }
    void commit(const RefreshedPhysicalAudioDevices&) override { ++commits; }
    AudioDeviceInfo resolvedPhysicalInputDevice(std::optional<AudioDeviceID>) const override { return kMic; }
    AudioDeviceInfo resolvedPhysicalOutputDevice(std::optional<AudioDeviceID>) const override { return kSpeaker; }
    void setPhysicalDevicesInUse(AudioDeviceInfo in, AudioDeviceInfo out) override {
        input = in;
        output = out;
    }
    QCoro::Task<> applyToRunningSession(RefreshedPhysicalAudioDevices) override {
        ++applied;
        input = kMic;
        output = kSpeaker;
        co_return;
    }
    void handleLiveAudioDeviceError(std::exception_ptr, QString, QString) override {}
    void resumePausedPlaybackQueues() override { ++resumed; }
    QCoro::Task<bool> applyBackgroundIdleAudioConfiguration(QString reason, std::optional<bool> mutedOverride,
                                                            std::optional<QString> warning) override {
        idleConfigurations.emplace_back(reason, mutedOverride, warning);
        co_return true;
    }
    void logBypassError(QString event, QString) override { bypassErrors.push_back(event); }
    void reportLoadFailure(std::exception_ptr) override { ++reports; }
};

struct LoadFixture {
    LoadHost host;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<OwnerLifetime> owner = std::make_unique<OwnerLifetime>();
    std::unique_ptr<AudioRoutingDeviceLoad> load(Backend backend = Backend::installedDevices) {
        return std::make_unique<AudioRoutingDeviceLoad>(host, owner->guard(), VirtualAudioRuntimeConfiguration{backend}, clock);
    }
    std::shared_ptr<QPromise<void>> gate() {
        host.queryGate = std::make_shared<QPromise<void>>();
        host.queryGate->start();
        return host.queryGate;
    }
    // Runs the task to its end, passing the manual clock's sleeps.
    void drive(QCoro::Task<> task) {
        auto done = std::make_shared<bool>(false);
        [](QCoro::Task<> inner, std::shared_ptr<bool> finished) -> QCoro::Task<> {
            co_await inner;
            *finished = true;
        }(std::move(task), done);
        for (int i = 0; i < 20 && !*done; ++i) {
            test::waitUntil([&] { return *done || clock->sleeperCount() > 0; }, 2s);
            if (clock->sleeperCount() > 0) clock->advance(500ms);
        }
        EXPECT_TRUE(*done);
    }
};

} // namespace

TEST(AudioRoutingDeviceLoad, IdleLoadPreparesPublishesAndHandsTheDevicesToTheHelper) {
    LoadFixture f;
    auto load = f.load();
    f.drive(load->loadInitialAudioDevices());
    EXPECT_EQ(f.host.messages.front(), QStringLiteral("Loading audio devices..."));
    EXPECT_EQ(f.host.preparations, 1);
    EXPECT_EQ(f.host.microphoneRequests, 1);
    EXPECT_EQ(f.host.commits, 1);
    EXPECT_EQ(f.host.input, kMic);
    ASSERT_EQ(f.host.idleConfigurations.size(), 1u);
    EXPECT_EQ(f.host.idleConfigurations.front(), std::make_tuple(QStringLiteral("device_reload"), std::optional<bool>(), std::optional<QString>()));
    EXPECT_FALSE(f.host.busy);
}

TEST(AudioRoutingDeviceLoad, HelperAwaitingApprovalSkipsThePreflight) {
    LoadFixture f;
    f.host.registration = Registration::requiresApproval;
    auto load = f.load();
    f.drive(load->loadInitialAudioDevices());
    EXPECT_EQ(f.host.preparations, 0);
    EXPECT_EQ(f.host.microphoneRequests, 0);
    EXPECT_EQ(f.host.commits, 1);
}

TEST(AudioRoutingDeviceLoad, FailedPreparationIsShownAndTheDevicesStillLoad) {
    LoadFixture f;
    f.host.preparationFails = true;
    auto load = f.load(Backend::activatedDevices);
    f.drive(load->loadInitialAudioDevices());
    EXPECT_EQ(f.host.bypassErrors, std::vector{QStringLiteral("background_bypass_preflight_failed")});
    EXPECT_NE(std::find(f.host.messages.begin(), f.host.messages.end(),
                        QStringLiteral("Original audio pass-through is unavailable: OmbriAI Mic is missing.")),
              f.host.messages.end());
    EXPECT_EQ(f.host.microphoneRequests, 0);
    EXPECT_EQ(f.host.commits, 1);
    EXPECT_FALSE(f.host.busy);
}

TEST(AudioRoutingDeviceLoad, RefusedMicrophoneMutesAndStoresWhileIdle) {
    LoadFixture f;
    f.host.microphoneGranted = false;
    auto load = f.load(Backend::activatedDevices);
    f.drive(load->loadInitialAudioDevices());
    EXPECT_TRUE(f.host.muted);
    EXPECT_TRUE(f.host.storedMute);
    EXPECT_EQ(f.host.bypassErrors, std::vector{QStringLiteral("bypass_microphone_permission_failed")});
    ASSERT_EQ(f.host.idleConfigurations.size(), 1u);
    EXPECT_EQ(std::get<1>(f.host.idleConfigurations.front()), std::optional(true));
    EXPECT_EQ(std::get<2>(f.host.idleConfigurations.front()), std::optional(PermissionError::microphoneDenied().message()));
}

// With no sound server there is nothing to choose from: the status line says that, not that a
// microphone should be selected.
TEST(AudioRoutingDeviceLoad, WithoutASoundServerTheStatusSaysSo) {
    LoadFixture f;
    f.host.soundServerAnswers = false;
    f.host.preparationFails = true;
    auto load = f.load(Backend::activatedDevices);
    f.drive(load->loadInitialAudioDevices());
    EXPECT_EQ(f.host.commits, 1);
    EXPECT_EQ(f.host.color, Color::orange);
    EXPECT_TRUE(f.host.message.startsWith(QStringLiteral("No sound server answers"))) << f.host.message.toStdString();
    EXPECT_TRUE(f.host.idleConfigurations.empty());
    EXPECT_FALSE(f.host.busy);
}

TEST(AudioRoutingDeviceLoad, QueryRetriesOnceThenGivesUp) {
    for (const int failures : {1, 2}) {
        LoadFixture f;
        f.host.queryFailures = failures;
        auto load = f.load(Backend::none);
        f.drive(load->loadInitialAudioDevices());
        EXPECT_EQ(f.host.queries, 2);
        EXPECT_NE(std::find(f.host.messages.begin(), f.host.messages.end(),
                            QStringLiteral("The sound server is taking longer than expected. Retrying...")),
                  f.host.messages.end());
        EXPECT_FALSE(f.host.busy);
        if (failures == 1) {
            EXPECT_EQ(f.host.commits, 1);
            EXPECT_TRUE(f.host.didInitialize);
        } else {
            EXPECT_EQ(f.host.commits, 0);
            EXPECT_FALSE(f.host.didInitialize);
            EXPECT_EQ(f.host.color, Color::red);
            EXPECT_EQ(f.host.message, QStringLiteral("The device query timed out."));
            EXPECT_EQ(f.host.reports, 1);
        }
    }
}

TEST(AudioRoutingDeviceLoad, ANewerLoadSilencesTheOlder) {
    LoadFixture f;
    auto load = f.load();
    auto first = f.gate();
    auto older = load->loadInitialAudioDevices();
    ASSERT_TRUE(test::waitUntil([&] { return f.host.queries == 1; }));
    f.host.queryGate.reset();
    f.drive(load->loadInitialAudioDevices());
    EXPECT_EQ(f.host.commits, 1);
    f.host.busy = true; // whatever the older load finds, it leaves alone
    const auto messages = f.host.messages.size();
    first->finish();
    test::run(std::move(older));
    EXPECT_EQ(f.host.commits, 1);
    EXPECT_EQ(f.host.messages.size(), messages);
    EXPECT_TRUE(f.host.busy);
}

TEST(AudioRoutingDeviceLoad, ALoadWhoseOwnerHasGoneResumesIntoNothing) {
    LoadFixture f;
    auto load = f.load();
    auto gate = f.gate();
    QCoro::Task<> pending = load->loadInitialAudioDevices();
    ASSERT_TRUE(test::waitUntil([&] { return f.host.queries == 1; }));
    const auto messages = f.host.messages.size();
    f.owner.reset();
    load.reset();
    gate->finish();
    EXPECT_TRUE(test::waitUntil([&] { return pending.isReady(); }));
    EXPECT_EQ(f.host.commits, 0);
    EXPECT_EQ(f.host.messages.size(), messages);
}

TEST(AudioRoutingDeviceLoad, LoadBegunUnderASessionThatEndedPublishesNothing) {
    LoadFixture f;
    f.host.session = QUuid::createUuid();
    f.host.duringQuery = [&] { f.host.session.reset(); };
    auto load = f.load();
    f.drive(load->loadInitialAudioDevices());
    EXPECT_EQ(f.host.commits, 0);
    EXPECT_EQ(f.host.applied, 0);
    EXPECT_FALSE(f.host.busy);

    f.host.duringQuery = nullptr;
    f.host.session = QUuid::createUuid();
    f.drive(load->loadInitialAudioDevices());
    EXPECT_EQ(f.host.applied, 1);
    EXPECT_EQ(f.host.resumed, 1);
    EXPECT_EQ(f.host.message, QStringLiteral("Audio devices reloaded and applied. Using USB Mic and Desk Speaker."));
}

// An invalidated load used to leave isBusy set for good, refusing every later reload, mute and
// mode change. The invalidation clears it when the invalidated load had set it.
TEST(AudioRoutingDeviceLoad, InvalidationClearsTheBusyFlagItsLoadSet) {
    LoadFixture f;
    auto load = f.load();
    auto gate = f.gate();
    auto pending = load->loadInitialAudioDevices();
    ASSERT_TRUE(test::waitUntil([&] { return f.host.queries == 1; }));
    ASSERT_TRUE(f.host.busy);
    load->invalidateAudioDeviceLoad();
    EXPECT_FALSE(f.host.busy);
    gate->finish();
    test::run(std::move(pending));
    EXPECT_EQ(f.host.commits, 0);

    // A reload is no longer refused.
    f.host.queryGate.reset();
    f.drive(load->reloadAudioDevices());
    EXPECT_EQ(f.host.commits, 1);

    // An invalidation with no load of its own leaves someone else's isBusy alone.
    f.host.busy = true;
    load->invalidateAudioDeviceLoad();
    EXPECT_TRUE(f.host.busy);
}

TEST(AudioRoutingDeviceLoad, ReloadIsRefusedWhileBusyHandingOffOrQuitting) {
    const struct {
        bool busy, handoff, terminating;
    } cases[] = {{true, false, false}, {false, true, false}, {false, false, true}};
    for (const auto& c : cases) {
        LoadFixture f;
        f.host.busy = c.busy;
        f.host.handoffRunning = c.handoff;
        f.host.terminating = c.terminating;
        f.host.didInitialize = false;
        auto load = f.load();
        f.drive(load->reloadAudioDevices());
        EXPECT_EQ(f.host.queries, 0);
        EXPECT_FALSE(f.host.didInitialize);
    }
}
