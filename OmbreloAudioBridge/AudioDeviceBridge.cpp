/*
 * Connects an input device to an output device and takes the connection down again. start() ends
 * the earlier route, reads both formats and builds a session, then tries a route the hardware
 * carries by itself and falls back to a pair of device callbacks that feed and drain the session.
 * Each callback holds a shared reference to the session, so the session lives as long as the
 * hardware keeps the callback. The members are filled in once everything runs, and stop() works
 * from what they hold: an output callback or a hardware route, not both.
 */
#include "OmbreloAudioBridge/AudioDeviceBridge.h"

#include "OmbreloAudioBridge/PlaybackDiagnostics.h"
#include "OmbreloAudioSupport/AudioPassThroughError.h"

namespace ombrelo {

namespace {

// Tells a call that was not made, for instance because its device was gone, from one that returned
// a status.
QString statusText(const std::optional<AudioStatus>& status) {
    return status ? QString::number(*status) : QStringLiteral("not_attempted");
}

} // namespace

bool audioDeviceObjectExists(const AudioHardware& hardware, AudioDeviceID device) { return hardware.deviceExists(device); }

AudioDeviceBridge::AudioDeviceBridge(AudioHardware& hardware, QString label) : m_hardware(hardware), m_label(std::move(label)) {}

// Dropping m_activeSession alone would not end the route: the callbacks keep their own references
// to the session and would go on running, so they have to be stopped and destroyed here.
AudioDeviceBridge::~AudioDeviceBridge() {
    if (isRunning()) stop(QStringLiteral("bridge_released"));
}

// The handler is remembered as well as passed on, so one set while the bridge is idle, or before a
// route is replaced, is given to the next session by start().
void AudioDeviceBridge::setCaptureHandler(BoundedAudioCaptureTap::Handler handler) {
    m_captureHandler = std::move(handler);
    if (m_activeSession) m_activeSession->captureTap().setHandler(m_captureHandler);
}

// Building a buffer of one frame is a trial: a format that passes isUsable() but that PCMBuffer
// cannot hold is refused here, before any callback exists. The error carries the status of the
// format query, which may be noError when the format itself was the reason.
AudioStreamFormat AudioDeviceBridge::streamFormat(AudioDeviceID device, AudioScope scope, const QString& operation) const {
    const auto result = m_hardware.streamFormat(device, scope);
    if (result.status != AudioHardwareStatus::noError || !result.value || !result.value->isUsable()
        || !PCMBuffer::make(*result.value, 1)) {
        throw AudioPassThroughError::audioDeviceOperationFailed(operation, result.status);
    }
    return *result.value;
}

// The operation holds a %1 that the label replaces: with the label "music", "start %1 input"
// becomes "start music input". It always throws, so callers undo what they have created before
// calling it.
void AudioDeviceBridge::fail(const char* operation, AudioStatus status) const {
    throw AudioPassThroughError::audioDeviceOperationFailed(QString::fromUtf8(operation).arg(m_label), status);
}

// Where the hardware can carry the audio itself it does: a sound server's own loopback runs on
// its real-time threads, while a client's streams are served from its main thread and add a
// capture fragment and a playback buffer of delay. The tap still hears every cycle of the source,
// through a callback of its own. False when the hardware has no such route: the bridge then
// carries the audio itself.
bool AudioDeviceBridge::startCarriedByHardware(const AudioDeviceInfo& inputDevice, const AudioDeviceInfo& outputDevice,
                                               std::shared_ptr<AudioBridgeSession>& session) {
    const auto route = m_hardware.createHardwareRoute(inputDevice.id, outputDevice.id);
    // Nothing has been created yet and `session` has not been moved from, so the caller can go on
    // with the same session.
    if (!route.ok()) return false;
    // This callback feeds the capture side alone, through handleCaptureCycle rather than
    // handleInputCycle, since the hardware already brings the audio to the destination. The
    // session is captured by value, which gives the callback its own reference.
    const auto input = m_hardware.createDeviceCallback(inputDevice.id, AudioScope::input,
                                               [session](AudioBufferList& list) { session->handleCaptureCycle(list); });
    if (!input.ok()) {
        m_hardware.destroyHardwareRoute(*route.value);
        fail("create %1 input callback", input.status);
    }
    // From here a failure has two things to undo, the callback and the route. Leaving the route
    // behind would keep the audio flowing with no member to end it by.
    if (const AudioStatus status = m_hardware.startDeviceCallback(inputDevice.id, *input.value); status != AudioHardwareStatus::noError) {
        m_hardware.destroyDeviceCallback(inputDevice.id, *input.value);
        m_hardware.destroyHardwareRoute(*route.value);
        fail("start %1 input", status);
    }
    // m_outputCallbackID stays empty here; m_hardwareRoute together with the output device tells
    // stop() what to take down on the destination side.
    m_inputDeviceID = inputDevice.id;
    m_inputCallbackID = *input.value;
    m_outputDeviceID = outputDevice.id;
    m_hardwareRoute = *route.value;
    m_activeSession = std::move(session);
    return true;
}

void AudioDeviceBridge::start(const AudioDeviceInfo& inputDevice, const AudioDeviceInfo& outputDevice) {
    // The old route goes before the new one is examined. When a later step throws, the bridge is
    // therefore left idle, not back on the earlier route.
    stop(QStringLiteral("route_replacement"));

    const AudioStreamFormat outputFormat =
        streamFormat(outputDevice.id, AudioScope::output, QStringLiteral("read ") + m_label + QStringLiteral(" output format"));
    const AudioStreamFormat inputFormat =
        streamFormat(inputDevice.id, AudioScope::input, QStringLiteral("read ") + m_label + QStringLiteral(" input format"));

    auto session = std::make_shared<AudioBridgeSession>(inputFormat, outputFormat, QStringLiteral("dev.ombrelo.") + m_label);
    // Set before any callback exists, so the first input cycle already finds the handler in place.
    session->captureTap().setHandler(m_captureHandler);

    // Written before it is known who carries the audio, so `conversion_required` describes the
    // session's two formats even when the hardware takes the route over.
    if (session->diagnosticsEnabled()) {
        PlaybackDiagnostics::event(PlaybackDiagnostics::Level::defaultLevel, QStringLiteral("bypass_bridge_configured"),
                                   {{QStringLiteral("bridge"), m_label},
                                    {QStringLiteral("input_path"), "hal_ioproc"},
                                    {QStringLiteral("input_device_id"), inputDevice.id},
                                    {QStringLiteral("output_device_id"), outputDevice.id},
                                    {QStringLiteral("input_rate"), static_cast<long long>(inputFormat.sampleRate)},
                                    {QStringLiteral("output_rate"), static_cast<long long>(outputFormat.sampleRate)},
                                    {QStringLiteral("input_channels"), inputFormat.channelCount},
                                    {QStringLiteral("output_channels"), outputFormat.channelCount},
                                    {QStringLiteral("conversion_required"), session->requiresConversion()}});
    }

    // Only a false result leads to the callbacks below. When the hardware made a route but its
    // input callback failed, the exception leaves start() without trying the other way.
    if (startCarriedByHardware(inputDevice, outputDevice, session)) return;

    const auto output = m_hardware.createDeviceCallback(outputDevice.id, AudioScope::output,
                                                [session](AudioBufferList& list) { session->handleOutputCycle(list); });
    // Nothing needs undoing yet: the session is released with its local reference.
    if (!output.ok()) fail("create %1 output callback", output.status);
    const AudioDeviceCallbackID outputProc = *output.value;

    const auto input = m_hardware.createDeviceCallback(inputDevice.id, AudioScope::input,
                                               [session](AudioBufferList& list) { session->handleInputCycle(list); });
    if (!input.ok()) {
        m_hardware.destroyDeviceCallback(outputDevice.id, outputProc);
        fail("create %1 input callback", input.status);
    }
    const AudioDeviceCallbackID inputProc = *input.value;

    // The output is started first, so the side that drains the session runs before the input
    // starts to fill it. Neither callback is running if this fails, so both are just destroyed.
    if (const AudioStatus status = m_hardware.startDeviceCallback(outputDevice.id, outputProc); status != AudioHardwareStatus::noError) {
        m_hardware.destroyDeviceCallback(inputDevice.id, inputProc);
        m_hardware.destroyDeviceCallback(outputDevice.id, outputProc);
        fail("start %1 output", status);
    }
    if (const AudioStatus status = m_hardware.startDeviceCallback(inputDevice.id, inputProc); status != AudioHardwareStatus::noError) {
        // The output is already running at this point and has to be stopped before it is
        // destroyed; the input did not start and needs no stop.
        m_hardware.stopDeviceCallback(outputDevice.id, outputProc);
        m_hardware.destroyDeviceCallback(inputDevice.id, inputProc);
        m_hardware.destroyDeviceCallback(outputDevice.id, outputProc);
        fail("start %1 input", status);
    }

    // Recorded after both starts succeeded, so stop() does not find half a route after a failure
    // above.
    m_inputDeviceID = inputDevice.id;
    m_inputCallbackID = inputProc;
    m_outputDeviceID = outputDevice.id;
    m_outputCallbackID = outputProc;
    m_activeSession = std::move(session);
}

// Can be called on an idle bridge: both sides then stay empty, no hardware call is made and no
// event is written. For a route the hardware carries, `in` has a callback and `out` has a route
// but no callback, so the loop handles the input and the block after it ends the route.
void AudioDeviceBridge::stop(const QString& reason) {
    struct Side {
        AudioDeviceID device = 0;
        std::optional<AudioDeviceCallbackID> proc; // absent when the side had no callback
        // Also false for a side that was not looked up because it had nothing to take down.
        bool present = false;
        std::optional<AudioStatus> stopStatus;
        std::optional<AudioStatus> destroyStatus;
        std::optional<AudioHardwareRouteID> route; // the destination of a route the hardware carries
    };
    Side in;
    Side out;
    if (m_inputDeviceID && m_inputCallbackID) {
        in.device = *m_inputDeviceID;
        in.proc = *m_inputCallbackID;
    }
    if (m_outputDeviceID && m_outputCallbackID) {
        out.device = *m_outputDeviceID;
        out.proc = *m_outputCallbackID;
    }
    if (m_outputDeviceID && m_hardwareRoute) {
        out.device = *m_outputDeviceID;
        out.route = *m_hardwareRoute;
    }
    // The members are emptied before the hardware is called, with the local copies keeping what is
    // needed. The bridge counts as having no route from here on, whatever statuses the calls below
    // return.
    std::shared_ptr<AudioBridgeSession> session = std::move(m_activeSession);
    m_inputDeviceID.reset();
    m_inputCallbackID.reset();
    m_outputDeviceID.reset();
    m_outputCallbackID.reset();
    m_hardwareRoute.reset();
    m_activeSession.reset();

    // Comes before the callbacks are stopped, so cycles that still arrive during the teardown are
    // not queued for the capture handler.
    if (session) session->captureTap().invalidate();

    // Source first, then destination; a device that went away is not touched.
    for (Side* side : {&in, &out}) {
        if (!side->proc) continue;
        side->present = audioDeviceObjectExists(m_hardware, side->device);
        if (!side->present) continue;
        side->stopStatus = m_hardware.stopDeviceCallback(side->device, *side->proc);
        // Tried whatever the stop returned, so a failed stop does not keep the callback from being
        // destroyed. Both statuses go into the teardown event.
        side->destroyStatus = m_hardware.destroyDeviceCallback(side->device, *side->proc);
    }
    // A route the hardware carries is ended even when its device went away: it is the
    // hardware's own, and nothing of it may stay behind.
    if (out.route) {
        // Looked up for the event alone; the route is destroyed either way. As a route has no
        // separate stop, its `output_stop_status` reads "not_attempted".
        out.present = audioDeviceObjectExists(m_hardware, out.device);
        out.destroyStatus = m_hardware.destroyHardwareRoute(*out.route);
    }
    const bool hadCallback = in.proc || out.proc || out.route;
    const auto inputDevice = in.proc ? std::optional<AudioDeviceID>(in.device) : std::nullopt;
    const auto outputDevice = out.proc || out.route ? std::optional<AudioDeviceID>(out.device) : std::nullopt;

    // Without a session there is no setting of its own to ask, so the general debug switch
    // decides.
    const bool diagnostics = session ? session->diagnosticsEnabled() : PlaybackDiagnostics::isDebugLoggingEnabled();
    if (diagnostics && hadCallback) {
        PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, QStringLiteral("bypass_bridge_ioproc_teardown"),
                                   {{QStringLiteral("bridge"), m_label},
                                    {QStringLiteral("input_device_id"), inputDevice.value_or(0)},
                                    {QStringLiteral("input_device_present"), in.present},
                                    {QStringLiteral("input_stop_status"), statusText(in.stopStatus)},
                                    {QStringLiteral("input_destroy_status"), statusText(in.destroyStatus)},
                                    {QStringLiteral("output_device_id"), outputDevice.value_or(0)},
                                    {QStringLiteral("output_device_present"), out.present},
                                    {QStringLiteral("output_stop_status"), statusText(out.stopStatus)},
                                    {QStringLiteral("output_destroy_status"), statusText(out.destroyStatus)}});
    }
    if (diagnostics && session) {
        // Read after the teardown, so the counts take in cycles that ran while the callbacks were
        // being stopped. The local reference keeps the session alive for this although the member
        // is already empty.
        const auto s = session->diagnosticSnapshot();
        PlaybackDiagnostics::event(PlaybackDiagnostics::Level::info, QStringLiteral("bypass_bridge_stopped"),
                                   {{QStringLiteral("bridge"), m_label},
                                    {QStringLiteral("reason"), reason},
                                    {QStringLiteral("input_callbacks"), s.inputCallbackCount},
                                    {QStringLiteral("output_callbacks"), s.outputCallbackCount},
                                    {QStringLiteral("conversion_drops"), s.conversionDropCount},
                                    {QStringLiteral("pending_conversions"), s.pendingConversionCount},
                                    {QStringLiteral("capture_drops"), s.captureDropCount},
                                    {QStringLiteral("pending_capture_frames"), s.pendingCaptureFrameCount},
                                    {QStringLiteral("queued_frames"), s.queuedFrameCount},
                                    {QStringLiteral("high_water_frames"), s.highWaterFrameCount},
                                    {QStringLiteral("copy_failures"), s.copyFailureCount},
                                    {QStringLiteral("conversion_failures"), s.conversionFailureCount},
                                    {QStringLiteral("ring_overflow_bytes"), s.overflowByteCount},
                                    {QStringLiteral("ring_underflow_bytes"), s.underflowByteCount}});
    }
    // The session goes when the hardware has released the destroyed callbacks too.
}

} // namespace ombrelo
