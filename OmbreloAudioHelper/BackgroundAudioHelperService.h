#pragma once

#include "OmbreloAudioHelper/BackgroundAudioHelperController.h"
#include "OmbreloAudioHelper/InstallerMaintenanceMonitor.h"
#include "OmbreloAudioSupport/HelperChannel.h"

#include <QSocketNotifier>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ombrelo {

// The helper's front door: serves the helper channel to processes of its own user, turns SIGTERM
// into an orderly shutdown, ends the program when the channel cannot be offered, and holds
// everything back while the installer's maintenance marker exists.
class BackgroundAudioHelperService {
public:
    struct Configuration {
        QString maintenanceMarkerPath = InstallerMaintenanceMonitor::defaultMarkerPath();
        std::shared_ptr<Clock> clock = Clock::system();
        // What a handled SIGTERM does once the controller has shut down (the program exits 0).
        std::function<void()> onTerminated;
        // What happens when the channel cannot be offered (the program exits with a failure);
        // the controller is then never started.
        std::function<void()> onChannelUnavailable;
    };

    BackgroundAudioHelperService(BackgroundAudioHelperController& controller, std::shared_ptr<HelperChannelListener> listener,
                                 Configuration configuration);
    ~BackgroundAudioHelperService();

    // Arms SIGTERM, waits out the installer's marker, then activates.
    void start();
    bool didActivate() const noexcept { return m_didActivate; }
    bool isWaitingForInstaller() const noexcept { return m_maintenanceMonitor != nullptr; }
    // The trust decision on a peer (runs on the channel's thread): this user's processes only.
    bool shouldAccept(const HelperPeer& peer) const;
    // Runs the shutdown a SIGTERM starts (for tests that cannot signal the test process).
    void terminate();

    // How long a termination waits for the controller's cancelled work to end before the
    // program exits anyway.
    static constexpr std::chrono::milliseconds kShutdownWorkLimit{10'000};
    // The termination: `shutdown`, then `finishWork`, then `onTerminated`, which runs whatever
    // the first two do (a failure is logged, never swallowed).
    static QCoro::Task<> runTermination(std::function<QCoro::Task<>()> shutdown, std::function<QCoro::Task<bool>()> finishWork,
                                        std::function<void()> onTerminated);

    // SIGTERM is blocked in every thread before any is started, then read through a signalfd;
    // the program's main calls this first.
    static void blockTerminationSignal();

private:
    void installTerminationHandler();
    void activate();
    bool accept(const HelperPeer& peer, const std::shared_ptr<HelperChannelPeerConnection>& connection);

    BackgroundAudioHelperController& m_controller;
    std::shared_ptr<HelperChannelListener> m_listener;
    Configuration m_configuration;
    int m_signalFd = -1;
    std::unique_ptr<QSocketNotifier> m_terminationSource;
    std::unique_ptr<InstallerMaintenanceMonitor> m_maintenanceMonitor;
    bool m_didActivate = false;
    bool m_terminating = false;
};

} // namespace ombrelo
