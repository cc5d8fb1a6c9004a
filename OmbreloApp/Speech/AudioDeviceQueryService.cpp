#include "OmbreloApp/Speech/AudioDeviceQueryService.h"

#include <QFuture>
#include <QPromise>
#include <cmath>
#include <stdexcept>

#include <qcoro/qcorofuture.h>

namespace ombrelo {

AudioDeviceQueryError AudioDeviceQueryError::timedOut(const QString& operationName, double timeoutSeconds) {
    return AudioDeviceQueryError(
        AudioDeviceQueryErrorCase::timedOut, errorDomain, -1001,
        QStringLiteral("The audio system did not respond within %1 seconds while %2. Reload the devices or restart the audio system and try again.")
            .arg(qint64(timeoutSeconds))
            .arg(operationName));
}

AudioDeviceQueryError AudioDeviceQueryError::operationInProgress(const QString& requested, const QString& running,
                                                                         bool runningTimedOut) {
    const QString message =
        runningTimedOut
            ? QStringLiteral("The audio system is still finishing %1 after its timeout. Wait for it to recover before %2.").arg(running, requested)
            : QStringLiteral("The audio system is already %1. Wait for it to finish before %2.").arg(running, requested);
    return AudioDeviceQueryError(AudioDeviceQueryErrorCase::operationInProgress, errorDomain, -1002, message);
}

namespace {

std::mutex sharedMutex;
std::shared_ptr<AudioHardware> sharedHardware;

// Resumes its caller once: with the result or with the time-out, whichever comes first.
template <typename T>
class AudioSystemQueryCompletion {
public:
    AudioSystemQueryCompletion() { m_promise.start(); }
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

AudioDeviceQueryService::AudioDeviceQueryService(std::shared_ptr<VirtualAudioDeviceManager> manager,
                                                         std::shared_ptr<SpeechWorkScheduler> timeoutScheduler,
                                                         double queryTimeout)
    : m_manager(std::move(manager)),
      m_timeoutScheduler(timeoutScheduler ? std::move(timeoutScheduler) : std::make_shared<ThreadSpeechWorkScheduler>()),
      m_queryTimeout(queryTimeout) {}

AudioDeviceQueryService::~AudioDeviceQueryService() = default;

void AudioDeviceQueryService::setSharedHardware(std::shared_ptr<AudioHardware> hardware) {
    std::lock_guard lock(sharedMutex);
    sharedHardware = std::move(hardware);
}

std::shared_ptr<AudioDeviceQueryService> AudioDeviceQueryService::shared() {
    static const auto service = [] {
        std::shared_ptr<AudioHardware> hardware;
        {
            std::lock_guard lock(sharedMutex);
            hardware = sharedHardware;
            if (!hardware) throw std::logic_error("no audio hardware installed");
        }
        // Never destroyed: a stuck query may still hold it at exit.
        auto* leaked = new std::shared_ptr<AudioDeviceQueryService>(
            std::make_shared<AudioDeviceQueryService>(std::make_shared<VirtualAudioDeviceManager>(hardware)));
        return *leaked;
    }();
    return service;
}

template <typename T>
QCoro::Task<T> AudioDeviceQueryService::perform(QString operationName,
                                                    std::function<T(const VirtualAudioDeviceManager&)> query) {
    std::uint64_t id;
    {
        std::lock_guard lock(m_queryStateLock);
        if (m_inFlightQuery) {
            throw AudioDeviceQueryError::operationInProgress(operationName, m_inFlightQuery->operationName,
                                                                 m_inFlightQuery->didTimeOut);
        }
        id = ++m_nextQueryID;
        m_inFlightQuery = InFlightAudioSystemQuery{id, operationName, false};
    }
    auto completion = std::make_shared<AudioSystemQueryCompletion<T>>();
    QFuture<T> future = completion->future();
    std::weak_ptr<AudioDeviceQueryService> weak = weak_from_this();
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
        if (timedOut) completion->resumeThrowing(std::make_exception_ptr(AudioDeviceQueryError::timedOut(operationName, timeout)));
    });
    co_return co_await future;
}

void AudioDeviceQueryService::finishQuery(std::uint64_t queryID) {
    std::lock_guard lock(m_queryStateLock);
    if (m_inFlightQuery && m_inFlightQuery->id == queryID) m_inFlightQuery.reset();
}

QCoro::Task<PhysicalAudioDeviceSnapshot> AudioDeviceQueryService::physicalAudioDevices() {
    return perform<PhysicalAudioDeviceSnapshot>(QStringLiteral("loading physical audio devices"),
                                                [](const VirtualAudioDeviceManager& manager) {
                                                    const auto devices = manager.listAudioDevices();
                                                    return PhysicalAudioDeviceSnapshot{
                                                        manager.physicalInputAudioDevices(devices),
                                                        manager.physicalOutputAudioDevices(devices),
                                                        manager.defaultInputAudioDevice(),
                                                        manager.defaultOutputAudioDevice(),
                                                        manager.hardware()->deviceIDs().ok()};
                                                });
}

QCoro::Task<std::optional<VirtualAudioRouteSet>> AudioDeviceQueryService::appOwnedVirtualAudioRouteSet() {
    return perform<std::optional<VirtualAudioRouteSet>>(
        QStringLiteral("loading Ombrelo audio devices"),
        [](const VirtualAudioDeviceManager& manager) { return manager.appOwnedVirtualAudioRouteSet(); });
}

} // namespace ombrelo
