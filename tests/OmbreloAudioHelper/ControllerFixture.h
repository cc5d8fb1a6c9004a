#pragma once

#include "OmbreloAudioHelper/BackgroundAudioHelperController.h"
#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Console/SettableConsoleUserMonitor.h"
#include "Platform/Foundation/FileNotificationBus.h"
#include "Platform/Foundation/JsonFileDefaultsStore.h"
#include "Platform/Foundation/ManualClock.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

namespace ombrelo::test {

// A controller over simulated hardware with a real microphone and speaker, the virtual driver,
// a settable console, in-memory defaults and notifications, a manual clock and a scripted probe.
struct ControllerFixture {
    TemporaryRoots roots;
    std::shared_ptr<SimulatedAudioHardware> hardware = std::make_shared<SimulatedAudioHardware>();
    SimulatedAudioHardware::VirtualDriver driver;
    AudioDeviceID microphone = 0;
    AudioDeviceID speaker = 0;
    std::shared_ptr<SettableConsoleUserMonitor> console = std::make_shared<SettableConsoleUserMonitor>();
    std::shared_ptr<InMemoryNotificationBus> notifications = std::make_shared<InMemoryNotificationBus>();
    std::shared_ptr<InMemoryDefaultsStore> defaults = std::make_shared<InMemoryDefaultsStore>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    bool probeAnswer = true;
    int probes = 0;
    std::vector<std::chrono::milliseconds> probeLimits;
    QString lockPath = roots.path() + QStringLiteral("/owner.lock");
    std::unique_ptr<BackgroundAudioHelperController> controller;

    // `configure` changes the dependencies before the controller is made (the readiness timings).
    explicit ControllerFixture(std::chrono::milliseconds pollInterval = std::chrono::milliseconds(20),
                               const std::function<void(BackgroundAudioHelperController::Dependencies&)>& configure = {}) {
        const AudioStreamFormat format{48000, 2, AudioSampleFormat::float32, true};
        SimulatedAudioHardware::Device mic;
        mic.name = QStringLiteral("Desk Microphone");
        mic.uid = QStringLiteral("desk-mic");
        mic.inputFormat = format;
        microphone = hardware->addDevice(mic);
        SimulatedAudioHardware::Device spk;
        spk.name = QStringLiteral("Desk Speaker");
        spk.uid = QStringLiteral("desk-speaker");
        spk.outputFormat = format;
        speaker = hardware->addDevice(spk);
        driver = hardware->installVirtualDriver(format);
        BackgroundAudioHelperController::Dependencies d;
        d.hardware = hardware;
        d.console = console;
        d.notifications = notifications;
        d.sharedDefaults = defaults;
        d.clock = clock;
        d.lockPath = lockPath;
        d.devicePollInterval = pollInterval;
        d.readinessCheck = [this](std::chrono::milliseconds limit) -> QCoro::Task<bool> {
            ++probes;
            probeLimits.push_back(limit);
            co_return probeAnswer;
        };
        if (configure) configure(d);
        controller = std::make_unique<BackgroundAudioHelperController>(std::move(d));
    }

    ~ControllerFixture() {
        controller.reset();
        // Wake every sleeper so no suspended task outlives the test.
        clock->advance(std::chrono::hours(1));
        settle();
        clock->advance(std::chrono::hours(1));
        settle();
    }

    void settle(int rounds = 30) {
        for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
    }
    // Lets posted work start (and its sleeps begin) before the clock moves.
    void advance(std::chrono::milliseconds by) {
        settle();
        clock->advance(by);
        settle();
    }
    bool until(const std::function<bool()>& condition) {
        return waitUntil([&] {
            clock->advance(std::chrono::milliseconds(50));
            return condition();
        });
    }
    // Started, ready and owning the audio, with its first pass done: the availability is written
    // mid-pass, and a pass still under way registers the running-state listeners later.
    void makeOwner() {
        run(controller->start());
        ASSERT_TRUE(until([&] {
            return controller->ownsAudio() && hardware->virtualAudioAvailable() == true && controller->spawnedWorkCount() == 0;
        }));
        settle();
    }
    bool outgoingRunning() const { return hardware->isRunning(driver.microphoneFeed, AudioScope::output); }
    bool incomingRunning() const { return hardware->isRunning(driver.speakerTap, AudioScope::input); }
};

} // namespace ombrelo::test
