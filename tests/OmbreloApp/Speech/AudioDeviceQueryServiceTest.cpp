/*
 * Runs the device query service against simulated hardware on hand-driven time, and checks the
 * permission request against the same simulation. A wrapper around the hardware blocks the device
 * listing on a condition variable, so a test can catch a query in flight. The blocked listing sits
 * on another thread, while the test thread moves the scheduler on and so makes the time-outs fall
 * due. Clock, scheduler, hardware and service are wired together in one fixture, and errors are
 * compared by message and code.
 */
#include "ManualSpeechWorkScheduler.h"
#include "Platform/Foundation/ManualClock.h"
#include "OmbreloApp/Speech/AudioDeviceQueryService.h"
#include "OmbreloApp/Speech/PermissionManager.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "support/TestSupport.h"

#include <condition_variable>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// Simulated hardware whose device listing can be made to hang until released.
class HangingHardware final : public AudioHardware {
public:
    explicit HangingHardware(std::shared_ptr<SimulatedAudioHardware> inner) : inner(std::move(inner)) {}

    // Holds back listings that reach the wait from now on, so it has to be called before the query
    // that should get stuck.
    void hang() {
        std::lock_guard lock(m_mutex);
        m_hanging = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_hanging = false;
        }
        // The flag changes under the mutex, so a waiter cannot test it and then miss this wake-up.
        // Notifying after the lock is dropped lets the woken thread take the mutex at once.
        m_wake.notify_all();
    }
    // When nothing hangs, the count goes up and down within one hold of the lock, so a reader
    // finds it above zero only for a listing that has entered the wait.
    bool isStuck() const {
        std::lock_guard lock(m_mutex);
        return m_stuck > 0;
    }

    AudioResult<std::vector<AudioDeviceID>> deviceIDs() const override {
        std::unique_lock lock(m_mutex);
        ++m_stuck;
        m_wake.wait(lock, [&] { return !m_hanging; });
        --m_stuck;
        // The inner listing runs without this lock, so the other threads can still call hang,
        // release and isStuck meanwhile.
        lock.unlock();
        return inner->deviceIDs();
    }
    // From here on the calls go straight through; a hang touches the device listing alone.
    std::optional<QString> deviceName(AudioDeviceID d) const override { return inner->deviceName(d); }
    std::optional<QString> deviceUID(AudioDeviceID d) const override { return inner->deviceUID(d); }
    std::optional<AudioTransportKind> transportKind(AudioDeviceID d) const override { return inner->transportKind(d); }
    std::optional<std::uint32_t> streamCount(AudioDeviceID d, AudioScope s) const override { return inner->streamCount(d, s); }
    AudioResult<AudioStreamFormat> streamFormat(AudioDeviceID d, AudioScope s) const override { return inner->streamFormat(d, s); }
    std::optional<AudioDeviceID> defaultDevice(AudioScope s) const override { return inner->defaultDevice(s); }
    std::optional<AudioDeviceID> translateUIDToDevice(const QString& u, AudioDeviceID t) const override {
        return inner->translateUIDToDevice(u, t);
    }
    bool deviceExists(AudioDeviceID d) const override { return inner->deviceExists(d); }
    std::optional<AudioDeviceID> virtualDriverObject(const QString& b) const override { return inner->virtualDriverObject(b); }
    AudioStatus setVirtualAudioAvailable(AudioDeviceID p, bool a) override { return inner->setVirtualAudioAvailable(p, a); }
    AudioHardwareListenerID addListener(AudioHardwareProperty p, std::function<void()> c) override { return inner->addListener(p, std::move(c)); }
    void removeListener(AudioHardwareListenerID l) override { inner->removeListener(l); }
    AudioResult<AudioDeviceCallbackID> createDeviceCallback(AudioDeviceID d, AudioScope s, AudioDeviceCallback p) override { return inner->createDeviceCallback(d, s, std::move(p)); }
    AudioStatus startDeviceCallback(AudioDeviceID d, AudioDeviceCallbackID p) override { return inner->startDeviceCallback(d, p); }
    AudioStatus stopDeviceCallback(AudioDeviceID d, AudioDeviceCallbackID p) override { return inner->stopDeviceCallback(d, p); }
    AudioStatus destroyDeviceCallback(AudioDeviceID d, AudioDeviceCallbackID p) override { return inner->destroyDeviceCallback(d, p); }
    AudioResult<AudioHardwareRouteID> createHardwareRoute(AudioDeviceID i, AudioDeviceID o) override { return inner->createHardwareRoute(i, o); }
    AudioStatus destroyHardwareRoute(AudioHardwareRouteID r) override { return inner->destroyHardwareRoute(r); }

    std::shared_ptr<SimulatedAudioHardware> inner;

private:
    mutable std::mutex m_mutex;
    // Mutable, like the mutex and the counter, because the listing is const in the interface and
    // still has to wait and count.
    mutable std::condition_variable m_wake;
    bool m_hanging = false;
    mutable int m_stuck = 0;
};

// Members are initialised in the order they are declared, and later ones take earlier ones as
// arguments: the simulation goes into the wrapper, the clock into the scheduler, and both chains
// into the service. Keep that order when adding a member. The constructor body runs last and adds
// the only device, an input.
struct Fixture {
    Fixture() {
        microphone = simulated->addDevice({QStringLiteral("USB Microphone"), QStringLiteral("usb-mic"), AudioTransportKind::usb,
                                           AudioStreamFormat{48000, 1, AudioSampleFormat::float32, true}, std::nullopt});
        simulated->setDefaultDevice(AudioScope::input, microphone);
        clock->advance(1s);
    }
    std::shared_ptr<SimulatedAudioHardware> simulated = std::make_shared<SimulatedAudioHardware>();
    std::shared_ptr<HangingHardware> hardware = std::make_shared<HangingHardware>(simulated);
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualSpeechWorkScheduler> scheduler = std::make_shared<ManualSpeechWorkScheduler>(clock);
    std::shared_ptr<AudioDeviceQueryService> service = std::make_shared<AudioDeviceQueryService>(
        std::make_shared<VirtualAudioDeviceManager>(hardware), scheduler);
    AudioDeviceID microphone;
};

// Runs the task to its end and returns the message of the query error it threw. A task that
// succeeds gives a null string and leaves the code untouched; any other exception passes through
// to the test. A stored task has to be moved in.
template <typename T>
QString failureOf(QCoro::Task<T>&& task, int* code = nullptr) {
    try {
        test::run(std::move(task));
    } catch (const AudioDeviceQueryError& e) {
        if (code) *code = e.code();
        return e.message();
    }
    return {};
}

} // namespace

TEST(AudioDeviceQueryService, ListsDevicesAndLeavesNothingBehind) {
    Fixture f;
    const auto snapshot = test::run(f.service->physicalAudioDevices());
    ASSERT_EQ(snapshot.inputDevices.size(), 1u);
    EXPECT_EQ(snapshot.inputDevices[0].name, QStringLiteral("USB Microphone"));
    EXPECT_EQ(snapshot.defaultInputDevice->id, f.microphone);
    // The only device has no output format, so there is no default output to report.
    EXPECT_FALSE(snapshot.defaultOutputDevice);
    // No virtual driver is installed, so the result is empty. That it arrives at all shows that
    // the first query has left the service free.
    EXPECT_FALSE(test::run(f.service->appOwnedVirtualAudioRouteSet()));
    // Thirteen seconds is past the 12-second limit, and the query after it shows that the service
    // still takes work.
    f.scheduler->advance(13s); // the time-outs of finished queries find nothing to do
    EXPECT_FALSE(test::run(f.service->appOwnedVirtualAudioRouteSet()));
}

// Takes the service through three refusals in turn: a query still running, a query that timed out,
// and a timed-out query whose listing has not returned yet. Each has its own wording.
TEST(AudioDeviceQueryService, RefusesOverlapsAndTimesOutAStuckQuery) {
    Fixture f;
    f.hardware->hang();
    // The task is kept and not awaited; its listing starts all the same, which the wait on the
    // next line depends on.
    auto first = f.service->physicalAudioDevices();
    ASSERT_TRUE(test::waitUntil([&] { return f.hardware->isStuck(); }));

    int code = 0;
    EXPECT_EQ(failureOf(f.service->appOwnedVirtualAudioRouteSet(), &code),
              QStringLiteral("The audio system is already loading physical audio devices. Wait for it to finish before loading "
                             "Ombrelo audio devices."));
    EXPECT_EQ(code, -1002);

    // Work due exactly at the target time still runs in this advance, so 12 seconds are enough to
    // fire a 12-second time-out.
    f.scheduler->advance(12s);
    EXPECT_EQ(failureOf(std::move(first), &code),
              QStringLiteral("The audio system did not respond within 12 seconds while loading physical audio devices. Reload the "
                             "devices or restart the audio system and try again."));
    EXPECT_EQ(code, -1001);

    // The listing is still blocked here. The caller already has its error, but a new query is
    // turned away until that listing returns.
    f.scheduler->advance(1s);
    EXPECT_EQ(failureOf(f.service->physicalAudioDevices()),
              QStringLiteral("The audio system is still finishing loading physical audio devices after its timeout. Wait for it to "
                             "recover before loading physical audio devices."));

    f.hardware->release(); // the late result reaches nobody; the service is free again
    // Release only wakes the other thread, so the service becomes free a little later. Each round
    // makes a fresh query and takes a refusal as "not yet".
    ASSERT_TRUE(test::waitUntil([&] {
        try {
            test::run(f.service->appOwnedVirtualAudioRouteSet());
            return true;
        } catch (const AudioDeviceQueryError&) {
            return false;
        }
    }));
}

TEST(PermissionManager, MicrophoneNeedsACaptureDevice) {
    Fixture f;
    EXPECT_NO_THROW(test::run(PermissionManager::requestRequiredPermissions(f.simulated)));

    // Leaves a machine with speakers only: their input format is empty, so nothing can capture.
    f.simulated->removeDevice(f.microphone);
    f.simulated->addDevice({QStringLiteral("Speakers"), QStringLiteral("spk"), AudioTransportKind::builtIn, std::nullopt,
                            AudioStreamFormat{48000, 2, AudioSampleFormat::float32, true}});
    try {
        test::run(PermissionManager::requestRequiredPermissions(f.simulated));
        FAIL();
    } catch (const PermissionError& e) {
        EXPECT_EQ(e.kind(), PermissionErrorCase::microphoneDenied);
        EXPECT_EQ(e.message(), QStringLiteral("Microphone permission was denied."));
        EXPECT_EQ(e.appErrorIdentity(), std::make_pair(QStringLiteral("dev.ombrelo.permission"), 1001));
    }
    // This error is built directly instead of being provoked by a request. The status shows up as
    // the last word of the message.
    const auto speech = PermissionError::speechDenied(SpeechRecognizerAuthorizationStatus::restricted);
    EXPECT_EQ(speech.message(), QStringLiteral("Speech recognition permission was not granted: restricted."));
    EXPECT_EQ(speech.code(), 1002);
}
