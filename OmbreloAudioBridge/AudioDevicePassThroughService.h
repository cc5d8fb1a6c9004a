#pragma once

#include "OmbreloAudioBridge/AudioDeviceBridge.h"
#include "OmbreloCore/Foundation/CancellationToken.h"
#include "OmbreloCore/Foundation/Clock.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace ombrelo {

// The one entry to the original-audio pass-through: the outgoing route (physical microphone
// into the virtual driver's Mic Feed) and the incoming route (Speaker Tap out to the physical
// speaker), their speech-capture handlers, and, with the playback debug switch on, start and
// stop lines and a flow snapshot 1 s after each start and every 15 s after that.
// Every call comes from the owner's one thread (the main thread in the application).
class AudioDevicePassThroughService {
public:
    explicit AudioDevicePassThroughService(AudioHardware& hardware, std::shared_ptr<Clock> clock = Clock::system());
    ~AudioDevicePassThroughService(); // owners call stop() first; releasing stops nothing else

    AudioDevicePassThroughService(const AudioDevicePassThroughService&) = delete;
    AudioDevicePassThroughService& operator=(const AudioDevicePassThroughService&) = delete;

    void startOutgoing(const AudioDeviceInfo& physicalMicrophone, const AudioDeviceInfo& virtualMicrophoneFeed);
    void startIncoming(const AudioDeviceInfo& virtualSpeakerTap, const AudioDeviceInfo& physicalSpeaker);
    void stopOutgoing(const QString& reason);
    void stopIncoming(const QString& reason);
    void stop(const QString& reason);

    void setSpeechCaptureHandlers(BoundedAudioCaptureTap::Handler outgoing, BoundedAudioCaptureTap::Handler incoming);
    void clearSpeechCaptureHandlers() { setSpeechCaptureHandlers({}, {}); }

    bool isOutgoingRunning() const noexcept { return m_isOutgoingRunning; }
    bool isIncomingRunning() const noexcept { return m_isIncomingRunning; }
    bool isRunning() const noexcept { return m_isOutgoingRunning || m_isIncomingRunning; }

    AudioDeviceBridge& microphoneBridge() noexcept { return m_microphoneBridge; }
    AudioDeviceBridge& speakerBridge() noexcept { return m_speakerBridge; }
    bool hasDiagnosticsSampler() const noexcept { return m_diagnosticsTask.has_value(); }
    // A cancelled sampler ends at its next wake-up (within 100 ms); true until then.
    bool isDiagnosticsSamplerAlive() const noexcept { return m_samplersAlive->load() > 0; }

private:
    void updateDiagnosticsSampler(bool restartForRouteStart);
    void cancelSampler();
    static QCoro::Task<> runSampler(CancellationToken token, std::weak_ptr<AudioDevicePassThroughService*> self,
                                    std::shared_ptr<Clock> clock, std::shared_ptr<std::atomic<int>> alive);
    // Sleeps in short steps so that a cancelled sampler ends soon; false when cancelled.
    static QCoro::Task<bool> sleepUnlessCancelled(Clock& clock, std::chrono::milliseconds duration, const CancellationToken& token);
    void logFlowSnapshot(const QString& phase);
    void logServiceEvent(const QString& event, const QString& reason, std::optional<AudioDeviceID> input,
                         std::optional<AudioDeviceID> output);
    void logServiceError(const QString& event, const std::exception& error, AudioDeviceID input, AudioDeviceID output);

    std::shared_ptr<Clock> m_clock;
    AudioDeviceBridge m_microphoneBridge;
    AudioDeviceBridge m_speakerBridge;
    std::optional<CancellationToken> m_diagnosticsTask; // the running sampler, by its token
    bool m_isOutgoingRunning = false;
    bool m_isIncomingRunning = false;
    std::shared_ptr<AudioDevicePassThroughService*> m_self; // the sampler's weak hold
    std::shared_ptr<std::atomic<int>> m_samplersAlive = std::make_shared<std::atomic<int>>(0);
};

} // namespace ombrelo
