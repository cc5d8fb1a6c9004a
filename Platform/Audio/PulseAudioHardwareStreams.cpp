#include "Platform/Audio/PulseAudioHardwareImpl.h"

#include <algorithm>

namespace ombrelo {

namespace {

// A playback buffer grows after underruns by up to this, and comes back a period after each quiet while.
constexpr std::chrono::milliseconds kPlaybackGrowth{20};
constexpr std::chrono::seconds kPlaybackQuietWhile{2};

pa_sample_spec specFromFormat(const AudioStreamFormat& format) {
    pa_sample_spec spec{};
    spec.rate = std::uint32_t(format.sampleRate);
    spec.channels = std::uint8_t(format.channelCount);
    switch (format.sampleFormat) {
    case AudioSampleFormat::int16: spec.format = PA_SAMPLE_S16LE; break;
    case AudioSampleFormat::int32: spec.format = PA_SAMPLE_S32LE; break;
    case AudioSampleFormat::float32: spec.format = PA_SAMPLE_FLOAT32LE; break;
    }
    return spec;
}

} // namespace

std::shared_ptr<PulseAudioHardware::Impl::Proc> PulseAudioHardware::Impl::findProc(AudioDeviceCallbackID id) {
    std::lock_guard lock(procMutex);
    auto it = procs.find(id);
    return it == procs.end() ? nullptr : it->second;
}

void PulseAudioHardware::Impl::onStreamState(pa_stream*, void* userdata) {
    auto* proc = static_cast<Proc*>(userdata);
    pa_threaded_mainloop_signal(proc->owner->loop, 0);
}

// Real time: no allocation, no logging, no locks of ours.
void PulseAudioHardware::Impl::onWrite(pa_stream* stream, size_t requested, void* userdata) {
    auto* proc = static_cast<Proc*>(userdata);
    if (!proc->playing) {
        // Without pre-buffering the stream plays from the moment it is ready; its first
        // request for audio is the sign that it runs.
        proc->playing = true;
        pa_threaded_mainloop_signal(proc->owner->loop, 0);
    }
    // More asked for than the whole buffer: the server ran out before this wakeup and played
    // silence for the difference.
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream);
    const bool late = granted && requested > granted->tlength;
    if (late) {
        proc->owner->lateWrites.fetch_add(1, std::memory_order_relaxed);
        proc->owner->lateMicroseconds.fetch_add(std::int64_t(pa_bytes_to_usec(requested - granted->tlength, pa_stream_get_sample_spec(stream))),
                                                std::memory_order_relaxed);
    }
    if (proc->playbackLength) {
        const auto now = PlaybackBufferLength::Clock::now();
        if (late ? proc->playbackLength->underrun(now) : proc->playbackLength->elapse(now)) applyPlaybackLength(stream, *proc);
    }
    const std::size_t frameBytes = proc->format.bytesPerFrame();
    const std::size_t cycleBytes = frameBytes * kMaximumCycleFrames;
    while (requested >= frameBytes) {
        std::size_t bytes = std::min(requested, cycleBytes);
        void* data = nullptr;
        if (pa_stream_begin_write(stream, &data, &bytes) < 0 || !data) return;
        bytes -= bytes % frameBytes;
        if (bytes == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        AudioBuffer buffer{proc->format.channelCount, std::uint32_t(bytes), data};
        AudioBufferList list{&buffer, 1};
        proc->callback(list);
        if (pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        requested -= bytes;
    }
}

void PulseAudioHardware::Impl::onUnderflow(pa_stream* stream, void* userdata) {
    auto* proc = static_cast<Proc*>(userdata);
    proc->owner->serverUnderruns.fetch_add(1, std::memory_order_relaxed);
    if (proc->playbackLength && proc->playbackLength->underrun(PlaybackBufferLength::Clock::now())) applyPlaybackLength(stream, *proc);
}

// Asks the server for the playback buffer's new length. Rare (an underrun, or a quiet while
// after one), so the client library's request may allocate here.
void PulseAudioHardware::Impl::applyPlaybackLength(pa_stream* stream, const Proc& proc) {
    const pa_buffer_attr* now = pa_stream_get_buffer_attr(stream);
    if (!now) return;
    pa_buffer_attr attributes = *now;
    const pa_sample_spec spec = specFromFormat(proc.format);
    attributes.tlength = std::uint32_t(std::int64_t(pa_usec_to_bytes(pa_usec_t(proc.playbackLength->current().count()), &spec)) +
                                       proc.grantedBeyondAsked);
    attributes.prebuf = 0;
    if (pa_operation* operation = pa_stream_set_buffer_attr(stream, &attributes, nullptr, nullptr)) pa_operation_unref(operation);
}

void PulseAudioHardware::Impl::onRead(pa_stream* stream, size_t, void* userdata) {
    auto* proc = static_cast<Proc*>(userdata);
    const std::size_t frameBytes = proc->format.bytesPerFrame();
    const std::size_t cycleBytes = frameBytes * kMaximumCycleFrames;
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        if (data) { // a hole (no data) is skipped
            for (std::size_t offset = 0; offset < bytes; offset += cycleBytes) {
                AudioBuffer buffer{proc->format.channelCount, std::uint32_t(std::min(cycleBytes, bytes - offset)),
                                   const_cast<char*>(static_cast<const char*>(data) + offset)};
                AudioBufferList list{&buffer, 1};
                proc->callback(list);
            }
        }
        pa_stream_drop(stream);
    }
}

AudioStatus PulseAudioHardware::Impl::openStream(Proc& proc) {
    const pa_sample_spec spec = specFromFormat(proc.format);
    pa_stream* stream = pa_stream_new(context, proc.scope == AudioScope::input ? "OmbriAI capture" : "OmbriAI playback", &spec, nullptr);
    if (!stream) return AudioHardwareStatus::unspecified;
    pa_stream_set_state_callback(stream, onStreamState, &proc);
    const auto bytesFor = [&](pa_usec_t milliseconds) { return std::uint32_t(pa_usec_to_bytes(milliseconds * PA_USEC_PER_MSEC, &spec)); };
    pa_buffer_attr attributes;
    attributes.maxlength = std::uint32_t(-1);
    // No pre-buffering: a playback stream that runs dry keeps playing (silence) instead of
    // halting until refilled. A halt consumes nothing while the other device keeps
    // producing, so every late cycle would add its length to the route's delay for good;
    // this way audio written too late is dropped by the server and the delay stays put.
    attributes.prebuf = 0;
    // A playback stream holds two of the device's periods, what keeps it fed and no more:
    // 10 ms for a sound card, 5 ms for a device made by software (the virtual microphone's
    // feed), which has no hardware behind it to wait for.
    const pa_usec_t period = proc.isVirtual ? 5 : 10;
    attributes.minreq = bytesFor(period);
    attributes.tlength = bytesFor(2 * period);
    if (proc.scope == AudioScope::output)
        proc.playbackLength.emplace(std::chrono::milliseconds(period), std::chrono::milliseconds(2 * period) + kPlaybackGrowth,
                                    kPlaybackQuietWhile);
    attributes.fragsize = bytesFor(10);
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    int result;
    if (proc.scope == AudioScope::input) {
        pa_stream_set_read_callback(stream, onRead, &proc);
        result = pa_stream_connect_record(stream, proc.paDeviceName.constData(), &attributes, flags);
    } else {
        proc.playing = false;
        pa_stream_set_write_callback(stream, onWrite, &proc);
        pa_stream_set_underflow_callback(stream, onUnderflow, &proc);
        result = pa_stream_connect_playback(stream, proc.paDeviceName.constData(), &attributes, flags, nullptr, nullptr);
    }
    proc.stream = stream;
    if (result < 0) {
        closeStream(proc);
        return AudioHardwareStatus::unspecified;
    }
    const bool ready = waitLocked(
        [&] {
            const auto state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
        },
        std::chrono::seconds(5));
    if (!ready || pa_stream_get_state(stream) != PA_STREAM_READY) {
        closeStream(proc);
        return ready ? AudioHardwareStatus::badDevice : AudioHardwareStatus::notRunning;
    }
    // A route starts its output first: its input begins once the output asks for audio, so
    // that audio gathered meanwhile does not sit in the route as delay. A stream without
    // pre-buffering never reports a start of playback; its first write request comes at
    // once. A server that does not ask is not waited for long.
    if (proc.scope == AudioScope::output) {
        // The server may grant more than asked (PipeWire's service rounds up to its graph's
        // cycle); a longer buffer is asked for beyond what it granted.
        if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream))
            proc.grantedBeyondAsked = std::int64_t(granted->tlength) - std::int64_t(attributes.tlength);
        waitLocked([&] { return proc.playing; }, std::chrono::seconds(1));
    }
    // What a source gathered while the stream was being set up would stay in the route as
    // delay for as long as it runs: start from now.
    if (proc.scope == AudioScope::input) {
        if (pa_operation* flush = pa_stream_flush(stream, nullptr, nullptr)) pa_operation_unref(flush);
    }
    return AudioHardwareStatus::noError;
}

// After this no callback of the proc runs again.
void PulseAudioHardware::Impl::closeStream(Proc& proc) {
    if (!proc.stream) return;
    pa_stream_set_state_callback(proc.stream, nullptr, nullptr);
    pa_stream_set_read_callback(proc.stream, nullptr, nullptr);
    pa_stream_set_write_callback(proc.stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(proc.stream, nullptr, nullptr);
    pa_stream_disconnect(proc.stream);
    pa_stream_unref(proc.stream);
    proc.stream = nullptr;
    proc.playbackLength.reset();
}

AudioResult<AudioDeviceCallbackID> PulseAudioHardware::createDeviceCallback(AudioDeviceID device, AudioScope scope, AudioDeviceCallback callback) {
    const auto e = d->entry(device);
    if (!e) return {AudioHardwareStatus::badDevice, std::nullopt};
    if (e->isSink != (scope == AudioScope::output) || !callback || !e->format.isUsable())
        return {AudioHardwareStatus::illegalOperation, std::nullopt};
    auto proc = std::make_shared<Impl::Proc>();
    proc->owner = d.get();
    proc->device = device;
    proc->scope = scope;
    proc->callback = std::move(callback);
    proc->format = e->format;
    proc->paDeviceName = e->name.toUtf8();
    proc->isVirtual = e->transport == AudioTransportKind::virtualDevice;
    std::lock_guard lock(d->procMutex);
    const AudioDeviceCallbackID id = d->nextProc++;
    d->procs.emplace(id, std::move(proc));
    return {AudioHardwareStatus::noError, id};
}

AudioStatus PulseAudioHardware::startDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID procID) {
    if (!d->connected || !d->loop) return AudioHardwareStatus::notRunning;
    pa_threaded_mainloop_lock(d->loop);
    AudioStatus status = AudioHardwareStatus::noError;
    auto proc = d->findProc(procID);
    if (!deviceExists(device)) status = AudioHardwareStatus::badDevice;
    else if (!proc || proc->device != device) status = AudioHardwareStatus::illegalOperation;
    else if (!proc->stream) status = d->openStream(*proc);
    pa_threaded_mainloop_unlock(d->loop);
    return status;
}

AudioStatus PulseAudioHardware::stopDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID procID) {
    if (!d->loop) return AudioHardwareStatus::notRunning;
    pa_threaded_mainloop_lock(d->loop);
    AudioStatus status = AudioHardwareStatus::noError;
    auto proc = d->findProc(procID);
    if (!deviceExists(device)) status = AudioHardwareStatus::badDevice;
    else if (!proc || proc->device != device) status = AudioHardwareStatus::illegalOperation;
    else Impl::closeStream(*proc);
    pa_threaded_mainloop_unlock(d->loop);
    return status;
}

PulseAudioHardware::PlaybackShortfalls PulseAudioHardware::playbackShortfalls() const {
    return {d->serverUnderruns.load(std::memory_order_relaxed), d->lateWrites.load(std::memory_order_relaxed),
            std::chrono::microseconds(d->lateMicroseconds.load(std::memory_order_relaxed))};
}

std::optional<std::chrono::microseconds> PulseAudioHardware::playbackBufferLength(AudioDeviceCallbackID procID) const {
    if (!d->loop) return std::nullopt;
    std::optional<std::chrono::microseconds> length;
    pa_threaded_mainloop_lock(d->loop);
    const auto proc = d->findProc(procID);
    if (proc && proc->scope == AudioScope::output && proc->stream) {
        const pa_sample_spec spec = specFromFormat(proc->format);
        if (const pa_buffer_attr* attributes = pa_stream_get_buffer_attr(proc->stream))
            length = std::chrono::microseconds(pa_bytes_to_usec(attributes->tlength, &spec));
    }
    pa_threaded_mainloop_unlock(d->loop);
    return length;
}

AudioStatus PulseAudioHardware::destroyDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID procID) {
    if (!d->loop) return AudioHardwareStatus::notRunning;
    std::shared_ptr<Impl::Proc> proc;
    AudioStatus status = AudioHardwareStatus::noError;
    pa_threaded_mainloop_lock(d->loop);
    {
        std::lock_guard lock(d->procMutex);
        auto it = d->procs.find(procID);
        if (!deviceExists(device)) {
            status = AudioHardwareStatus::badDevice;
        } else if (it == d->procs.end() || it->second->device != device) {
            status = AudioHardwareStatus::illegalOperation;
        } else {
            proc = it->second;
            d->procs.erase(it);
        }
    }
    if (proc) Impl::closeStream(*proc);
    pa_threaded_mainloop_unlock(d->loop);
    return status; // the callable goes with `proc`, outside every lock
}

} // namespace ombrelo
