#pragma once

#include "OmbreloApp/Speech/SpeechWorkScheduler.h"
#include "OmbreloAudioSupport/AudioDeviceInfo.h"
#include "OmbreloAudioSupport/VirtualAudioDeviceManager.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/SerialExecutor.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

struct PhysicalAudioDeviceSnapshot {
    std::vector<AudioDeviceInfo> inputDevices;
    std::vector<AudioDeviceInfo> outputDevices;
    std::optional<AudioDeviceInfo> defaultInputDevice;
    std::optional<AudioDeviceInfo> defaultOutputDevice;
    // False when the device list could not be read at all: no sound server answers. Empty lists
    // alone are a server without such devices.
    bool soundServerAnswered = true;

    friend bool operator==(const PhysicalAudioDeviceSnapshot&, const PhysicalAudioDeviceSnapshot&) = default;
};

enum class AudioDeviceQueryErrorCase { timedOut, operationInProgress };

class AudioDeviceQueryError : public TypedAppError<AudioDeviceQueryErrorCase> {
public:
    static inline const QString errorDomain = QStringLiteral("dev.ombrelo.core-audio-query");

    static AudioDeviceQueryError timedOut(const QString& operationName, double timeoutSeconds);
    static AudioDeviceQueryError operationInProgress(const QString& requested, const QString& running, bool runningTimedOut);

    std::pair<QString, int> appErrorIdentity() const { return {domain(), code()}; }
    const QString& privacySafeErrorMessage() const noexcept { return message(); }

private:
    using TypedAppError::TypedAppError;
};

// The one gateway for device listings, which block and may never return: one query at a time on
// its own serial queue, a time-out for each, and an immediate refusal while one is still running
// (also after it timed out and is still stuck). A late result reaches nobody.
class AudioDeviceQueryService : public std::enable_shared_from_this<AudioDeviceQueryService> {
public:
    // Create with std::make_shared: the queued blocks hold the service weakly.
    AudioDeviceQueryService(std::shared_ptr<VirtualAudioDeviceManager> manager,
                                std::shared_ptr<SpeechWorkScheduler> timeoutScheduler = nullptr, double queryTimeout = 12);
    ~AudioDeviceQueryService();

    // Built on first use over the process's audio hardware; never destroyed.
    static std::shared_ptr<AudioDeviceQueryService> shared();
    static void setSharedHardware(std::shared_ptr<AudioHardware> hardware); // before the first use

    QCoro::Task<PhysicalAudioDeviceSnapshot> physicalAudioDevices();
    QCoro::Task<std::optional<VirtualAudioRouteSet>> appOwnedVirtualAudioRouteSet();

private:
    struct InFlightAudioSystemQuery {
        std::uint64_t id;
        QString operationName;
        bool didTimeOut;
    };

    template <typename T>
    QCoro::Task<T> perform(QString operationName, std::function<T(const VirtualAudioDeviceManager&)> query);
    void finishQuery(std::uint64_t queryID);

    std::shared_ptr<VirtualAudioDeviceManager> m_manager;
    std::shared_ptr<SpeechWorkScheduler> m_timeoutScheduler; // "dev.ombrelo.core-audio-timeout"
    SerialExecutor m_queryQueue{QStringLiteral("dev.ombrelo.core-audio-device-query")};
    std::mutex m_queryStateLock;
    std::uint64_t m_nextQueryID = 0;
    std::optional<InFlightAudioSystemQuery> m_inFlightQuery;
    const double m_queryTimeout;
};

} // namespace ombrelo
