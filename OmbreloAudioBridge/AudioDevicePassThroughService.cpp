/*
 * Drives one bridge per direction and keeps a running flag beside each, while the audio itself
 * flows through the bridges' device callbacks. A start opens the bridge, sets the flag and then
 * restarts the sampler; a stop goes in the same order, because the sampler update reads the flags.
 * The sampler is a coroutine on the caller's event loop that logs flow counters while debug
 * logging is on and a route runs. It reaches the service only through a weak hold and ends by its
 * token, so it may finish after the service is gone.
 */
#include "OmbreloAudioBridge/AudioDevicePassThroughService.h"

#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloCore/Foundation/AppError.h"

#include <algorithm>
#include <chrono>

namespace ombrelo {

using Level = PlaybackDiagnostics::Level;

// m_self owns just a heap cell holding this pointer, not the service. Its lifetime tells a sampler
// whether the pointer may still be followed.
AudioDevicePassThroughService::AudioDevicePassThroughService(AudioHardware& hardware, std::shared_ptr<Clock> clock)
    : m_clock(std::move(clock)),
      m_microphoneBridge(hardware, QStringLiteral("microphone bypass")),
      m_speakerBridge(hardware, QStringLiteral("speaker bypass")),
      m_self(std::make_shared<AudioDevicePassThroughService*>(this)) {}

// A sampler asleep at this moment keeps its own clock, token and counter, so it can wake later and
// end without touching the service.
AudioDevicePassThroughService::~AudioDevicePassThroughService() {
    cancelSampler();
    m_self.reset();
}

// Calling this while the route runs replaces it, since the bridge stops its old route first.
void AudioDevicePassThroughService::startOutgoing(const AudioDeviceInfo& physicalMicrophone,
                                                  const AudioDeviceInfo& virtualMicrophoneFeed) {
    logServiceEvent(QStringLiteral("bypass_outgoing_start_begin"), QStringLiteral("none"), physicalMicrophone.id,
                    virtualMicrophoneFeed.id);
    try {
        m_microphoneBridge.start(physicalMicrophone, virtualMicrophoneFeed);
    } catch (const std::exception& error) {
        // The flag drops even if a route ran before the call: the bridge had already stopped it
        // and is idle after a failed start.
        m_isOutgoingRunning = false;
        // The sampler goes on if the incoming route still runs and is cancelled otherwise.
        updateDiagnosticsSampler(false);
        logServiceError(QStringLiteral("bypass_outgoing_start_failed"), error, physicalMicrophone.id, virtualMicrophoneFeed.id);
        throw;
    }
    // Set before the sampler update, which would find no running route and start nothing.
    m_isOutgoingRunning = true;
    logServiceEvent(QStringLiteral("bypass_outgoing_start_complete"), QStringLiteral("none"), physicalMicrophone.id,
                    virtualMicrophoneFeed.id);
    // Restarting makes the 1 s wait for the "startup" snapshot count from this start, even if the
    // other direction's sampler was already under way.
    updateDiagnosticsSampler(true);
}

// Mirrors startOutgoing() on the other bridge, with the same rules for replacement, failure and
// the rethrown error.
void AudioDevicePassThroughService::startIncoming(const AudioDeviceInfo& virtualSpeakerTap, const AudioDeviceInfo& physicalSpeaker) {
    logServiceEvent(QStringLiteral("bypass_incoming_start_begin"), QStringLiteral("none"), virtualSpeakerTap.id, physicalSpeaker.id);
    try {
        m_speakerBridge.start(virtualSpeakerTap, physicalSpeaker);
    } catch (const std::exception& error) {
        // The outgoing flag stays as it is; a failure in one direction leaves the other running.
        m_isIncomingRunning = false;
        updateDiagnosticsSampler(false);
        logServiceError(QStringLiteral("bypass_incoming_start_failed"), error, virtualSpeakerTap.id, physicalSpeaker.id);
        throw;
    }
    m_isIncomingRunning = true;
    logServiceEvent(QStringLiteral("bypass_incoming_start_complete"), QStringLiteral("none"), virtualSpeakerTap.id,
                    physicalSpeaker.id);
    updateDiagnosticsSampler(true);
}

// Does nothing for a route that is not running, so a repeated stop logs no second line.
void AudioDevicePassThroughService::stopOutgoing(const QString& reason) {
    if (!m_isOutgoingRunning) return;
    m_microphoneBridge.stop(reason);
    m_isOutgoingRunning = false;
    // With false, a sampler still needed by the incoming route keeps its rhythm instead of
    // starting over with a "startup" snapshot.
    updateDiagnosticsSampler(false);
    logServiceEvent(QStringLiteral("bypass_outgoing_stopped"), reason, std::nullopt, std::nullopt);
}

void AudioDevicePassThroughService::stopIncoming(const QString& reason) {
    if (!m_isIncomingRunning) return;
    m_speakerBridge.stop(reason);
    m_isIncomingRunning = false;
    updateDiagnosticsSampler(false);
    logServiceEvent(QStringLiteral("bypass_incoming_stopped"), reason, std::nullopt, std::nullopt);
}

// Unlike the one-direction stops, this does not look at the flags: both bridges are told to stop
// and the line is logged even when nothing was running.
void AudioDevicePassThroughService::stop(const QString& reason) {
    m_microphoneBridge.stop(reason);
    m_speakerBridge.stop(reason);
    m_isOutgoingRunning = false;
    m_isIncomingRunning = false;
    cancelSampler();
    logServiceEvent(QStringLiteral("bypass_stopped"), reason, std::nullopt, std::nullopt);
}

void AudioDevicePassThroughService::setSpeechCaptureHandlers(BoundedAudioCaptureTap::Handler outgoing,
                                                             BoundedAudioCaptureTap::Handler incoming) {
    // Read before the moves below, because a moved-from std::function has no specified content.
    const bool outgoingEnabled = static_cast<bool>(outgoing);
    const bool incomingEnabled = static_cast<bool>(incoming);
    m_microphoneBridge.setCaptureHandler(std::move(outgoing));
    m_speakerBridge.setCaptureHandler(std::move(incoming));
    if (PlaybackDiagnostics::isDebugLoggingEnabled()) {
        PlaybackDiagnostics::event(Level::info, QStringLiteral("bypass_speech_capture_handlers"),
                                   {{QStringLiteral("outgoing_enabled"), outgoingEnabled},
                                    {QStringLiteral("incoming_enabled"), incomingEnabled}});
    }
}

// Cancelling only marks the token; the coroutine notices at its next wake-up. A new sampler may
// start before that, which is why the live ones are counted rather than flagged.
void AudioDevicePassThroughService::cancelSampler() {
    if (m_diagnosticsTask) m_diagnosticsTask->cancel();
    m_diagnosticsTask.reset();
}

void AudioDevicePassThroughService::updateDiagnosticsSampler(bool restartForRouteStart) {
    if (restartForRouteStart) cancelSampler();
    // The debug switch is read when a route starts or stops, so turning it on in the middle of a
    // route brings no sampler until the next such change.
    if (PlaybackDiagnostics::isDebugLoggingEnabled() && isRunning()) {
        if (m_diagnosticsTask) return;
        CancellationToken token;
        // This copy is the handle through which cancelSampler() reaches the coroutine.
        m_diagnosticsTask = token;
        // The returned task is dropped: a QCoro task starts at once, runs to its first suspension
        // and then continues detached.
        runSampler(token, m_self, m_clock, m_samplersAlive); // runs on this thread's event loop until it ends
        return;
    }
    cancelSampler();
}

// The references must outlive the wait; they do because runSampler() awaits this call and holds
// both objects in its own frame.
QCoro::Task<bool> AudioDevicePassThroughService::sleepUnlessCancelled(Clock& clock, std::chrono::milliseconds duration,
                                                                     const CancellationToken& token) {
    // A deadline fixed once keeps late wake-ups from adding up over the steps. With 250 ms to wait
    // and punctual wake-ups, the steps are 100, 100 and 50 ms.
    const auto deadline = clock.monotonicNow() + duration;
    for (;;) {
        // Tested before the deadline, so a cancel during the last step still yields false.
        if (token.isCancelled()) co_return false;
        // The cast cuts off fractions, so less than 1 ms left counts as done and no zero-length
        // sleep is requested.
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.monotonicNow());
        if (remaining.count() <= 0) co_return true;
        co_await clock.sleep(std::min(remaining, std::chrono::milliseconds(100)));
    }
}

// Parameters are taken by value because the coroutine outlives the call, and possibly the service.
// It is static so that no hidden this pointer is kept across a suspension.
QCoro::Task<> AudioDevicePassThroughService::runSampler(CancellationToken token,
                                                        std::weak_ptr<AudioDevicePassThroughService*> self,
                                                        std::shared_ptr<Clock> clock, std::shared_ptr<std::atomic<int>> alive) {
    alive->fetch_add(1);
    // Its destructor lowers the count on every way out, including an exception or the destruction
    // of the coroutine frame.
    struct Departure {
        std::shared_ptr<std::atomic<int>> alive;
        ~Departure() { alive->fetch_sub(1); }
    } departure{alive};

    bool startup = true;
    if (!co_await sleepUnlessCancelled(*clock, std::chrono::seconds(1), token)) co_return;
    for (;;) {
        if (token.isCancelled()) co_return;
        // The lock keeps the cell alive, not the service. That is enough because the destructor
        // runs on this same thread and nothing suspends between here and the reset.
        auto held = self.lock();
        if (!held || !(*held)->isRunning()) co_return;
        (*held)->logFlowSnapshot(startup ? QStringLiteral("startup") : QStringLiteral("periodic"));
        // Released before sleeping, so that the destructor's reset frees the cell at once and a
        // waiting sampler never owns it.
        held.reset();
        startup = false;
        if (!co_await sleepUnlessCancelled(*clock, std::chrono::seconds(15), token)) co_return;
    }
}

void AudioDevicePassThroughService::logFlowSnapshot(const QString& phase) {
    if (!PlaybackDiagnostics::isDebugLoggingEnabled()) return;
    // An idle bridge has no session and reports a default snapshot, so the log line has the same
    // keys whichever routes run.
    const auto snapshotOf = [](const AudioDeviceBridge& bridge) {
        return bridge.activeSession() ? bridge.activeSession()->diagnosticSnapshot() : AudioBridgeDiagnosticSnapshot{};
    };
    const auto o = snapshotOf(m_microphoneBridge);
    const auto i = snapshotOf(m_speakerBridge);
    PlaybackDiagnostics::event(Level::defaultLevel, QStringLiteral("bypass_flow_snapshot"),
                               {{QStringLiteral("phase"), phase},
                                {QStringLiteral("outgoing_running"), m_isOutgoingRunning},
                                {QStringLiteral("incoming_running"), m_isIncomingRunning},
                                {QStringLiteral("outgoing_input_callbacks"), o.inputCallbackCount},
                                {QStringLiteral("outgoing_output_callbacks"), o.outputCallbackCount},
                                {QStringLiteral("outgoing_conversion_drops"), o.conversionDropCount},
                                {QStringLiteral("outgoing_pending_conversions"), o.pendingConversionCount},
                                {QStringLiteral("outgoing_capture_drops"), o.captureDropCount},
                                {QStringLiteral("outgoing_pending_capture_frames"), o.pendingCaptureFrameCount},
                                {QStringLiteral("outgoing_queued_frames"), o.queuedFrameCount},
                                {QStringLiteral("outgoing_high_water_frames"), o.highWaterFrameCount},
                                {QStringLiteral("outgoing_overflow_bytes"), o.overflowByteCount},
                                {QStringLiteral("outgoing_underflow_bytes"), o.underflowByteCount},
                                {QStringLiteral("incoming_input_callbacks"), i.inputCallbackCount},
                                {QStringLiteral("incoming_output_callbacks"), i.outputCallbackCount},
                                {QStringLiteral("incoming_conversion_drops"), i.conversionDropCount},
                                {QStringLiteral("incoming_pending_conversions"), i.pendingConversionCount},
                                {QStringLiteral("incoming_capture_drops"), i.captureDropCount},
                                {QStringLiteral("incoming_pending_capture_frames"), i.pendingCaptureFrameCount},
                                {QStringLiteral("incoming_queued_frames"), i.queuedFrameCount},
                                {QStringLiteral("incoming_high_water_frames"), i.highWaterFrameCount},
                                {QStringLiteral("incoming_overflow_bytes"), i.overflowByteCount},
                                {QStringLiteral("incoming_underflow_bytes"), i.underflowByteCount}});
    const auto& outgoing = m_microphoneBridge.activeSession();
    // Tells of an input whose callback has not come once in this session; a route that worked and
    // then fell silent keeps its count above 0 and is not reported. The error repeats with each
    // snapshot while the count stays 0.
    if (outgoing && m_isOutgoingRunning && outgoing->diagnosticSnapshot().inputCallbackCount == 0) {
        PlaybackDiagnostics::event(Level::error, QStringLiteral("bypass_flow_stalled"),
                                   {{QStringLiteral("direction"), "outgoing"},
                                    {QStringLiteral("stage"), "physical_input"},
                                    {QStringLiteral("phase"), phase}});
    }
}

// An absent device id is logged as 0, as in the stop lines, where no device is passed.
void AudioDevicePassThroughService::logServiceEvent(const QString& event, const QString& reason,
                                                    std::optional<AudioDeviceID> input, std::optional<AudioDeviceID> output) {
    if (!PlaybackDiagnostics::isDebugLoggingEnabled()) return;
    PlaybackDiagnostics::event(Level::info, event,
                               {{QStringLiteral("reason"), reason},
                                {QStringLiteral("input_device_id"), input.value_or(0)},
                                {QStringLiteral("output_device_id"), output.value_or(0)}});
}

// Takes plain ids because it is called from failed starts, where both devices are known.
void AudioDevicePassThroughService::logServiceError(const QString& event, const std::exception& error, AudioDeviceID input,
                                                    AudioDeviceID output) {
    if (!PlaybackDiagnostics::isDebugLoggingEnabled()) return;
    PlaybackDiagnostics::event(Level::error, event,
                               {{QStringLiteral("input_device_id"), input},
                                {QStringLiteral("output_device_id"), output},
                                {QStringLiteral("error"), describeError(error)}});
}

} // namespace ombrelo
