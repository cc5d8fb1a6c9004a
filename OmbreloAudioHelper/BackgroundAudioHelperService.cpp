#include "OmbreloAudioHelper/BackgroundAudioHelperService.h"

#include "OmbreloAudioHelper/BackgroundAudioHelperConnection.h"
#include "OmbreloCore/Foundation/Log.h"

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace ombrelo {

BackgroundAudioHelperService::BackgroundAudioHelperService(BackgroundAudioHelperController& controller,
                                                           std::shared_ptr<HelperChannelListener> listener, Configuration configuration)
    : m_controller(controller), m_listener(std::move(listener)), m_configuration(std::move(configuration)) {
    m_listener->setAcceptHandler([this](const HelperPeer& peer, const std::shared_ptr<HelperChannelPeerConnection>& connection) {
        return accept(peer, connection);
    });
}

BackgroundAudioHelperService::~BackgroundAudioHelperService() {
    m_listener->setAcceptHandler(nullptr);
    m_listener->invalidate();
    m_terminationSource.reset();
    if (m_signalFd >= 0) ::close(m_signalFd);
}

void BackgroundAudioHelperService::blockTerminationSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void BackgroundAudioHelperService::start() {
    installTerminationHandler();
    auto monitor = InstallerMaintenanceMonitor::make(m_configuration.maintenanceMarkerPath, m_configuration.clock, [this] { activate(); });
    if (!monitor) {
        activate();
        return;
    }
    m_maintenanceMonitor = std::move(monitor);
    Log::event(QStringLiteral("helper_waiting_for_installer"));
    m_maintenanceMonitor->handleEvent();
}

void BackgroundAudioHelperService::installTerminationHandler() {
    // A blocked SIGTERM waits in the signalfd instead of ending the process.
    blockTerminationSignal();
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    if (m_signalFd < 0) m_signalFd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_signalFd < 0) return;
    m_terminationSource = std::make_unique<QSocketNotifier>(m_signalFd, QSocketNotifier::Read);
    QObject::connect(m_terminationSource.get(), &QSocketNotifier::activated, m_controller.context(), [this] {
        signalfd_siginfo info{};
        while (::read(m_signalFd, &info, sizeof info) == ssize_t(sizeof info)) {}
        terminate();
    });
}

void BackgroundAudioHelperService::terminate() {
    if (m_terminating) return;
    m_terminating = true;
    if (m_maintenanceMonitor) m_maintenanceMonitor->stop();
    BackgroundAudioHelperController* controller = &m_controller;
    std::function<QCoro::Task<>()> shutdown = [controller] { return controller->shutdown(); };
    std::function<QCoro::Task<bool>()> finishWork = [controller] { return controller->finishSpawnedWork(kShutdownWorkLimit); };
    runTermination(std::move(shutdown), std::move(finishWork), m_configuration.onTerminated);
}

QCoro::Task<> BackgroundAudioHelperService::runTermination(std::function<QCoro::Task<>()> shutdown,
                                                           std::function<QCoro::Task<bool>()> finishWork,
                                                           std::function<void()> onTerminated) {
    try {
        QCoro::Task<> stopping = shutdown();
        co_await std::move(stopping);
    } catch (...) {
        Log::error(QStringLiteral("helper_shutdown_failed"), {{QStringLiteral("error"), describeError(std::current_exception())}});
    }
    // The timers' work was cancelled by the shutdown: it ends before the program does.
    try {
        QCoro::Task<bool> finishing = finishWork();
        if (!co_await std::move(finishing)) Log::warning(QStringLiteral("helper_shutdown_work_left"));
    } catch (...) {
        Log::error(QStringLiteral("helper_shutdown_failed"), {{QStringLiteral("error"), describeError(std::current_exception())}});
    }
    if (onTerminated) onTerminated();
}

void BackgroundAudioHelperService::activate() {
    if (m_didActivate) return;
    m_didActivate = true;
    if (m_maintenanceMonitor) {
        m_maintenanceMonitor->stop();
        // Not deleted here: this may run inside the monitor's own callback.
        m_controller.post([monitor = std::shared_ptr<InstallerMaintenanceMonitor>(std::move(m_maintenanceMonitor))] {});
    }
    if (!m_listener->resume()) {
        // Without its socket nobody can reach the helper: end with a failure, so that the unit's
        // restart policy and the journal show it, instead of driving the audio unreachable.
        Log::error(QStringLiteral("helper_channel_unavailable"));
        if (m_configuration.onChannelUnavailable) m_configuration.onChannelUnavailable();
        return;
    }
    m_controller.post([this] { m_controller.spawn(QStringLiteral("start"), m_controller.start()); });
    Log::event(QStringLiteral("helper_channel_started"));
}

bool BackgroundAudioHelperService::shouldAccept(const HelperPeer& peer) const {
    // The user is the boundary. Any process of this user can act as the application (run its
    // file and hand a copy of the connection to another process, preload code into it, or do
    // what the helper does with the sound server and the lock directly), so looking at the
    // process's executable would only suggest a protection that is not there.
    return peer.userID == ::getuid();
}

bool BackgroundAudioHelperService::accept(const HelperPeer& peer, const std::shared_ptr<HelperChannelPeerConnection>& connection) {
    if (!shouldAccept(peer)) {
        Log::error(QStringLiteral("helper_connection_rejected"), {{QStringLiteral("pid"), qint64(peer.processID)}, {QStringLiteral("uid"), qint64(peer.userID)}});
        return false;
    }
    auto exported = std::make_shared<BackgroundAudioHelperConnection>(m_controller);
    std::weak_ptr<BackgroundAudioHelperConnection> weak = exported;
    connection->setRequestHandler([exported](const QJsonObject& request, HelperBoolReply reply) {
        BackgroundAudioHelperWire::dispatch(request, *exported, std::move(reply));
    });
    connection->setEndHandler([weak] {
        if (auto object = weak.lock()) object->connectionInvalidated();
    });
    connection->resume();
    return true;
}

} // namespace ombrelo
