#include "OmbreloApp/Speech/CoreAudioDeviceQueryService.h"

#include "Platform/Audio/PulseAudioHardware.h"

#include <QFuture>
#include <QPromise>
#include <cmath>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

CoreAudioDeviceQueryError CoreAudioDeviceQueryError::timedOut(const QString& operationName, double timeoutSeconds) {
    return CoreAudioDeviceQueryError(
        CoreAudioDeviceQueryErrorCase::timedOut, errorDomain, -1001,
        QStringLiteral("CoreAudio did not respond within %1 seconds while %2. Reload the devices or restart CoreAudio and try again.")
            .arg(qint64(timeoutSeconds))
            .arg(operationName));
}

CoreAudioDeviceQueryError CoreAudioDeviceQueryError::operationInProgress(const QString& requested, const QString& running,
                                                                         bool runningTimedOut) {
    const QString message =
        runningTimedOut
            ? QStringLiteral("CoreAudio is still finishing %1 after its timeout. Wait for it to recover before %2.").arg(running, requested)
            : QStringLiteral("CoreAudio is already %1. Wait for it to finish before %2.").arg(running, requested);
    return CoreAudioDeviceQueryError(CoreAudioDeviceQueryErrorCase::operationInProgress, errorDomain, -1002, message);
}

namespace {

std::mutex sharedMutex;
std::shared_ptr<AudioHardware> sharedHardware;

// Resumes its caller once: with the result or with the time-out, whichever comes first.
template <typename T>
class CoreAudioQueryCompletion {
public:
    CoreAudioQueryCompletion() { m_promise.start(); }
    QFuture<T> future() { return m_promise.future(); }
    void resumeReturning(T value) {
        std::lock_guard lock(m_lock);
        if (m_resumed) return;
        m_resumed = true;
        m_promise.addResult(std::move(value));
        m_promise.finish();
    }
    void resumeThrowing(std::exception_ptr error) {
        std::lock_guard lock(m_lock);
        if (m_resumed) return;
        m_resumed = true;
        m_promise.setException(error);
        m_promise.finish();
    }

private:
    std::mutex m_lock;
    bool m_resumed = false;
    QPromise<T> m_promise;
};

} // namespace

CoreAudioDeviceQueryService::CoreAudioDeviceQueryService(std::shared_ptr<VirtualAudioDeviceManager> manager,
                                                         std::shared_ptr<SpeechWorkScheduler> timeoutScheduler,
                                                         double queryTimeout)
    : m_manager(std::move(manager)),
      m_timeoutScheduler(timeoutScheduler ? std::move(timeoutScheduler) : std::make_shared<ThreadSpeechWorkScheduler>()),
      m_queryTimeout(queryTimeout) {}

CoreAudioDeviceQueryService::~CoreAudioDeviceQueryService() = default;

void CoreAudioDeviceQueryService::setSharedHardware(std::shared_ptr<AudioHardware> hardware) {
    std::lock_guard lock(sharedMutex);
    sharedHardware = std::move(hardware);
}

std::shared_ptr<CoreAudioDeviceQueryService> CoreAudioDeviceQueryService::shared() {
    static const auto service = [] {
        std::shared_ptr<AudioHardware> hardware;
        {
            std::lock_guard lock(sharedMutex);
            hardware = sharedHardware ? sharedHardware : std::make_shared<PulseAudioHardware>();
        }
        // Never destroyed: a stuck query may still hold it at exit.
        auto* leaked = new std::shared_ptr<CoreAudioDeviceQueryService>(
            std::make_shared<CoreAudioDeviceQueryService>(std::make_shared<VirtualAudioDeviceManager>(hardware)));
        return *leaked;
    }();
    return service;
}

template <typename T>
QCoro::Task<T> CoreAudioDeviceQueryService::perform(QString operationName,
                                                    std::function<T(const VirtualAudioDeviceManager&)> query) {
    std::uint64_t id;
    {
        std::lock_guard lock(m_queryStateLock);
        if (m_inFlightQuery) {
            throw CoreAudioDeviceQueryError::operationInProgress(operationName, m_inFlightQuery->operationName,
                                                                 m_inFlightQuery->didTimeOut);
        }
        id = ++m_nextQueryID;
        m_inFlightQuery = InFlightCoreAudioQuery{id, operationName, false};
    }
    auto completion = std::make_shared<CoreAudioQueryCompletion<T>>();
    QFuture<T> future = completion->future();
    std::weak_ptr<CoreAudioDeviceQueryService> weak = weak_from_this();
    auto manager = m_manager;
    m_queryQueue.post([weak, manager, query, completion, id] {
        T result = query(*manager);
        if (auto self = weak.lock()) self->finishQuery(id);
        completion->resumeReturning(std::move(result));
    });
    const double timeout = m_queryTimeout;
    m_timeoutScheduler->schedule(timeout, [weak, completion, id, operationName, timeout] {
        auto self = weak.lock();
        if (!self) return;
        bool timedOut = false;
        {
            std::lock_guard lock(self->m_queryStateLock);
            if (self->m_inFlightQuery && self->m_inFlightQuery->id == id) {
                self->m_inFlightQuery->didTimeOut = true;
                timedOut = true;
            }
        }
        if (timedOut) completion->resumeThrowing(std::make_exception_ptr(CoreAudioDeviceQueryError::timedOut(operationName, timeout)));
    });
    co_return co_await future;
}

void CoreAudioDeviceQueryService::finishQuery(std::uint64_t queryID) {
    std::lock_guard lock(m_queryStateLock);
    if (m_inFlightQuery && m_inFlightQuery->id == queryID) m_inFlightQuery.reset();
}

QCoro::Task<PhysicalAudioDeviceSnapshot> CoreAudioDeviceQueryService::physicalAudioDevices() {
    return perform<PhysicalAudioDeviceSnapshot>(QStringLiteral("loading physical audio devices"),
                                                [](const VirtualAudioDeviceManager& manager) {
                                                    const auto devices = manager.listAudioDevices();
                                                    return PhysicalAudioDeviceSnapshot{
                                                        manager.physicalInputAudioDevices(devices),
                                                        manager.physicalOutputAudioDevices(devices),
                                                        manager.defaultInputAudioDevice(),
                                                        manager.defaultOutputAudioDevice()};
                                                });
}

QCoro::Task<std::optional<VirtualAudioRouteSet>> CoreAudioDeviceQueryService::appOwnedVirtualAudioRouteSet() {
    return perform<std::optional<VirtualAudioRouteSet>>(
        QStringLiteral("loading Ombrelo audio devices"),
        [](const VirtualAudioDeviceManager& manager) { return manager.appOwnedVirtualAudioRouteSet(); });
}

} // namespace ombrelo
