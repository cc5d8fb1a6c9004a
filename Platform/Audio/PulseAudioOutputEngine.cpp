/*
 * Plays interleaved float audio through one PulseAudio stream that the server drives from a
 * threaded main loop. Scheduled buffers are converted to the device's format on the caller's
 * thread and queued; the stream's write callback then drains the queue, pads with silence and
 * counts frames for the sample time. Both sides share the state in Impl under the main-loop lock,
 * which PulseAudio already holds during its callbacks. A buffer becomes playable only when both
 * the connected format and the device format are known, so connecting and starting come before
 * scheduling.
 */
#include "Platform/Audio/PulseAudioOutputEngine.h"

#include "Platform/Audio/RealtimeScheduling.h"

#include "OmbreloAudioSupport/AudioConverter.h"

#include <pulse/pulseaudio.h>

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace ombrelo {

OutputEngineError::OutputEngineError(const QString& message, int code)
    : AppError(QString::fromUtf8(kDomain), code, message) {}

namespace {

// One scheduled buffer waiting to be played. It stays at the front of the queue across several
// write callbacks until its last sample has been copied.
struct PlaybackEntry {
    std::vector<float> samples; // device format, interleaved
    // Counts samples, not frames or bytes: after 480 stereo frames it stands at 960.
    size_t offset = 0;
    std::function<void(OutputCompletionType)> completion;
};

// Holds the main-loop lock for a scope.
class LoopLock {
public:
    // PulseAudio forbids taking this lock on the loop's own thread. The static callbacks run there
    // with the lock already held, so they must not use this class.
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }

private:
    pa_threaded_mainloop* m_loop;
};

} // namespace

struct PulseAudioOutputEngine::Impl {
    std::shared_ptr<AudioHardware> hardware;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // Written only while the engine is being constructed, which is why some readers take no lock.
    bool connected = false;

    // Under the main-loop lock from here on.
    pa_stream* stream = nullptr;
    // True only while destroyStream is at work, so that an end we caused is not reported as a lost
    // stream.
    bool expectingStreamEnd = false;
    std::optional<AudioStreamFormat> playerFormat;
    // Format of the most recently opened stream. It outlives the stream, so a converter can still
    // be built between a stop and the next start.
    std::optional<AudioStreamFormat> deviceFormat;
    // The chosen device; while unknown, the default output is looked up each time a target is
    // needed.
    AudioDeviceID device = kUnknownAudioDevice;
    bool operationSucceeded = false;
    // The sink a move of ours went to, until the stream hears of it: PipeWire answers the move
    // before it tells the stream.
    std::optional<QByteArray> movedTo;
    std::unique_ptr<AudioConverter> converter;
    std::deque<PlaybackEntry> queue;
    // Kept between buffers, so converting a phrase reuses memory instead of touching fresh pages:
    // the converter's output and the sample arrays of buffers already played (room reserved).
    std::unique_ptr<PCMBuffer> conversionOutput;
    std::vector<std::vector<float>> spareSamples;
    bool playing = false;
    // Frames handed to the server while playing, at the device's rate, silence included.
    std::int64_t deviceFramesRendered = 0;
    std::function<void()> configurationHandler;

    // Wakes whoever waits on the loop: the constructor until the context is ready, or
    // waitForOperation if the connection ends meanwhile.
    static void contextState(pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0); }

    static void streamState(pa_stream* s, void* raw) {
        auto* self = static_cast<Impl*>(raw);
        const pa_stream_state_t state = pa_stream_get_state(s);
        // Comparing with the current stream keeps a late event of a replaced one from being
        // reported.
        if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && s == self->stream && !self->expectingStreamEnd) {
            self->notifyConfigurationChange();
        }
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void streamMoved(pa_stream*, void* raw) {
        auto* self = static_cast<Impl*>(raw);
        self->movedTo.reset(); // the server's word on where the stream is wins from here
        self->notifyConfigurationChange();
    }

    // The answer arrives on the loop thread, so the result is left in a field and the waiting
    // thread is woken to read it.
    static void operationDone(pa_context*, int success, void* raw) {
        auto* self = static_cast<Impl*>(raw);
        self->operationSucceeded = success != 0;
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    // Called from stream callbacks, thus on the loop thread with the lock held. The handler must
    // hand its work to another thread rather than call engine methods that lock.
    void notifyConfigurationChange() {
        if (configurationHandler) configurationHandler();
    }

    static void streamWrite(pa_stream* s, size_t bytes, void* raw) { static_cast<Impl*>(raw)->write(s, bytes); }

    // Fills the server's request from the queue. Every sample of the obtained memory is written,
    // either from an entry or as silence, so the stream is fed even when nothing is queued or
    // playback is stopped.
    void write(pa_stream* s, size_t bytes) {
        if (!deviceFormat) return;
        const uint32_t channels = deviceFormat->channelCount;
        void* data = nullptr;
        // In: the bytes wanted; out: the bytes the library's buffer really holds, which may be
        // fewer. For stereo, 7680 bytes give 1920 samples, or 960 frames.
        size_t size = bytes;
        if (pa_stream_begin_write(s, &data, &size) < 0 || !data) return;
        auto* out = static_cast<float*>(data);
        const size_t total = size / sizeof(float);
        size_t written = 0;
        // Completions are collected here and run last, once the queue is consistent and the audio
        // has been handed over.
        std::vector<std::function<void(OutputCompletionType)>> done;
        if (playing) {
            while (written < total && !queue.empty()) {
                PlaybackEntry& entry = queue.front();
                const size_t n = std::min(total - written, entry.samples.size() - entry.offset);
                std::memcpy(out + written, entry.samples.data() + entry.offset, n * sizeof(float));
                written += n;
                entry.offset += n;
                if (entry.offset >= entry.samples.size()) {
                    // The callback is moved out before pop_front destroys the entry.
                    if (entry.completion) done.push_back(std::move(entry.completion));
                    // Pushing only while there is reserved room means this list never reallocates
                    // in the audio callback; an array beyond that is simply freed with its entry.
                    if (spareSamples.size() < spareSamples.capacity()) spareSamples.push_back(std::move(entry.samples));
                    queue.pop_front();
                }
            }
            // Counts the whole request, not just the samples taken from the queue, so the clock
            // advances through gaps between buffers.
            deviceFramesRendered += static_cast<std::int64_t>(total / channels);
        }
        std::fill(out + written, out + total, 0.0f);
        pa_stream_write(s, data, total * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
        for (auto& completion : done) completion(OutputCompletionType::dataRendered);
    }

    // Needs the lock held; the wait releases it so that callbacks can run, and state may therefore
    // change meanwhile. Takes over the reference to the operation. True means only that an answer
    // came, not that the server agreed: that is in operationSucceeded.
    bool waitForOperation(pa_operation* op) {
        if (!op) return false;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
        const bool ok = pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_unref(op);
        return ok;
    }

    // Does nothing without a stream, so it can be called in any state. The queue, the playing flag
    // and the device format are left alone; callers clear what they need to.
    void destroyStream() {
        if (!stream) return;
        movedTo.reset();
        expectingStreamEnd = true;
        // Callbacks are detached before the last reference is dropped, since each carries a raw
        // pointer to this object.
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_moved_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        stream = nullptr;
        expectingStreamEnd = false;
    }

    AudioDeviceID targetDevice() const {
        if (device != kUnknownAudioDevice) return device;
        return hardware->defaultDevice(AudioScope::output).value_or(kUnknownAudioDevice);
    }

    // Opens the stream on the target device; an empty text on success, else why not.
    QString createStream() {
        const AudioDeviceID target = targetDevice();
        const auto uid = hardware->deviceUID(target);
        const auto format = hardware->streamFormat(target, AudioScope::output);
        if (!connected) return QStringLiteral("The sound server is not reachable.");
        if (!uid || !format.ok()) return QStringLiteral("The output device is not available.");
        AudioStreamFormat out{format.value->sampleRate, format.value->channelCount, AudioSampleFormat::float32, true};
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(out.sampleRate), static_cast<uint8_t>(out.channelCount)};
        if (!pa_sample_spec_valid(&spec)) return QStringLiteral("The output device's format is not supported.");
        // Without a connected format there is nothing to convert from yet; connect builds the
        // converter later from deviceFormat.
        if (playerFormat) {
            converter = AudioConverter::make(*playerFormat, out, AudioConverter::Quality::veryHigh);
            if (!converter) return QStringLiteral("The output format cannot be converted.");
        }
        // Set before the stream exists, because the write callback needs the channel count from
        // its first call.
        deviceFormat = out;
        stream = pa_stream_new(context, "OmbriAI speech", &spec, nullptr);
        if (!stream) return QStringLiteral("The playback stream could not be created.");
        pa_stream_set_state_callback(stream, &Impl::streamState, this);
        pa_stream_set_write_callback(stream, &Impl::streamWrite, this);
        pa_stream_set_moved_callback(stream, &Impl::streamMoved, this);
        const uint32_t bytesPerFrame = out.channelCount * sizeof(float);
        pa_buffer_attr attr{};
        // The value -1 leaves a setting to the server; only the target length is chosen here. At
        // 48000 Hz stereo that is 960 frames of 8 bytes, 7680 bytes.
        attr.maxlength = static_cast<uint32_t>(-1);
        // Two of a sound card's 10 ms periods: enough to keep it fed, and a phrase starts soon.
        attr.tlength = static_cast<uint32_t>(out.sampleRate * 0.02) * bytesPerFrame;
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        const QByteArray name = uid->toUtf8();
        // Latency adjustment makes the target length cover the sink's buffering too. The two
        // timing flags keep timing data fresh, so the latency can be read without a round trip to
        // the server.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                          PA_STREAM_INTERPOLATE_TIMING);
        if (pa_stream_connect_playback(stream, name.constData(), &attr, flags, nullptr, nullptr) < 0) {
            destroyStream();
            return QStringLiteral("The playback stream could not be connected.");
        }
        // The state is checked before each wait, and the lock is given up only inside the wait, so
        // a change signalled by streamState cannot slip by unnoticed.
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) {
                destroyStream();
                return QStringLiteral("The playback stream failed to start.");
            }
            pa_threaded_mainloop_wait(loop);
        }
        return {};
    }

    // Returns the buffer as device-format samples, or an empty array when there is no converter or
    // the conversion fails. Needs the lock, because the write callback also uses the spare arrays.
    std::vector<float> convert(const PCMBuffer& buffer) {
        std::vector<float> samples;
        if (!spareSamples.empty()) {
            samples = std::move(spareSamples.back());
            spareSamples.pop_back();
            // Clearing keeps the allocated memory, which is the point of reusing the array.
            samples.clear();
        }
        if (!converter || !deviceFormat) return samples;
        // At least one frame, so that an empty input still asks for a valid buffer. An existing
        // buffer is kept if its format matches and it is large enough: room for 1000 frames serves
        // a need of 800, but not of 1200.
        const uint32_t capacity = std::max(converter->maximumOutputFrames(buffer.frameLength()), 1u);
        if (!conversionOutput || !(conversionOutput->format() == converter->outputFormat()) || conversionOutput->frameCapacity() < capacity)
            conversionOutput = PCMBuffer::make(converter->outputFormat(), capacity);
        PCMBuffer* out = conversionOutput.get();
        if (!out) return samples;
        const uint32_t channels = deviceFormat->channelCount;
        if (!converter->convert(buffer, *out)) return samples;
        // Copied out at once, as the flush below writes its remaining frames into the same buffer.
        samples.assign(out->data<float>(), out->data<float>() + size_t(out->frameLength()) * channels);
        if (converter->flush(*out)) {
            samples.insert(samples.end(), out->data<float>(), out->data<float>() + size_t(out->frameLength()) * channels);
        }
        // Each buffer is flushed and reset on its own, so nothing of it carries over into the
        // next.
        converter->reset();
        return samples;
    }
};

PulseAudioOutputEngine::PulseAudioOutputEngine(std::shared_ptr<AudioHardware> hardware, std::optional<QString> server)
    : d(std::make_unique<Impl>()) {
    d->hardware = std::move(hardware);
    d->spareSamples.reserve(4);
    d->loop = pa_threaded_mainloop_new();
    d->context = pa_context_new(pa_threaded_mainloop_get_api(d->loop), "OmbriAI speech output");
    pa_context_set_state_callback(d->context, &Impl::contextState, d.get());
    const QByteArray address = server ? server->toUtf8() : QByteArray();
    // Without a given server the library picks its default one; the flag keeps it from launching a
    // daemon when none runs.
    if (pa_context_connect(d->context, server ? address.constData() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        pa_threaded_mainloop_start(d->loop);
        raisePulseAudioLoopScheduling(d->loop, QStringLiteral("speech_output"));
        // The loop is already running here, so the context may be ready before the lock is taken;
        // reading the state first covers that case.
        LoopLock lock(d->loop);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(d->context);
            if (state == PA_CONTEXT_READY) {
                d->connected = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state)) break;
            pa_threaded_mainloop_wait(d->loop);
        }
    } else {
        pa_threaded_mainloop_start(d->loop);
    }
}

PulseAudioOutputEngine::~PulseAudioOutputEngine() {
    {
        LoopLock lock(d->loop);
        // Cleared first, so that tearing down the stream cannot call into the owner.
        d->configurationHandler = nullptr;
        d->destroyStream();
        pa_context_set_state_callback(d->context, nullptr, nullptr);
        pa_context_disconnect(d->context);
        pa_context_unref(d->context);
    }
    // Must come after the lock is released: stopping waits for the loop thread to finish, and that
    // thread needs the lock to get there.
    pa_threaded_mainloop_stop(d->loop);
    pa_threaded_mainloop_free(d->loop);
}

bool PulseAudioOutputEngine::isConnectedToServer() const { return d->connected; }

// May come before or after start. Before the first start no device format is known, so
// createStream makes the converter instead.
void PulseAudioOutputEngine::connect(const AudioStreamFormat& format) {
    LoopLock lock(d->loop);
    d->playerFormat = format;
    d->converter.reset();
    if (d->deviceFormat) d->converter = AudioConverter::make(format, *d->deviceFormat, AudioConverter::Quality::veryHigh);
}

void PulseAudioOutputEngine::disconnect() {
    LoopLock lock(d->loop);
    d->playerFormat.reset();
    d->converter.reset();
}

void PulseAudioOutputEngine::start() {
    QString failure;
    {
        LoopLock lock(d->loop);
        // A stream that is already ready is kept; one that failed or ended is replaced.
        if (d->stream && pa_stream_get_state(d->stream) == PA_STREAM_READY) return;
        d->destroyStream();
        failure = d->createStream();
    }
    // Thrown once the lock's scope has closed.
    if (!failure.isEmpty()) throw OutputEngineError(failure);
}

// Queued buffers are dropped without their completions being called. The connected format and the
// chosen device remain for the next start.
void PulseAudioOutputEngine::stop() {
    LoopLock lock(d->loop);
    d->destroyStream();
    d->playing = false;
    d->queue.clear();
}

// Only the frame clock goes back to zero; the stream and queued buffers stay.
void PulseAudioOutputEngine::reset() {
    LoopLock lock(d->loop);
    d->deviceFramesRendered = 0;
}

bool PulseAudioOutputEngine::isRunning() const {
    LoopLock lock(d->loop);
    return d->stream && pa_stream_get_state(d->stream) == PA_STREAM_READY;
}

void PulseAudioOutputEngine::scheduleBuffer(std::shared_ptr<const PCMBuffer> buffer,
                                            std::function<void(OutputCompletionType)> completion) {
    if (!buffer) return;
    LoopLock lock(d->loop);
    PlaybackEntry entry;
    // Converted under the lock, so a long buffer holds up the write callback for as long as its
    // conversion takes.
    entry.samples = d->convert(*buffer);
    entry.completion = std::move(completion);
    if (entry.samples.empty()) return; // nothing playable: never reported as rendered
    d->queue.push_back(std::move(entry));
}

void PulseAudioOutputEngine::play() {
    LoopLock lock(d->loop);
    // The clock restarts only when going from stopped to playing; a repeated call leaves it
    // running.
    if (!d->playing) d->deviceFramesRendered = 0;
    d->playing = true;
}

// The stream itself stays open and goes on with silence. Dropped buffers do not report completion.
void PulseAudioOutputEngine::stopPlayer() {
    LoopLock lock(d->loop);
    d->playing = false;
    d->queue.clear();
    d->deviceFramesRendered = 0;
}

void PulseAudioOutputEngine::resetPlayer() {}

bool PulseAudioOutputEngine::isPlaying() const {
    LoopLock lock(d->loop);
    return d->playing;
}

// Position in the connected format's frames, absent unless playing on an existing stream with both
// formats known. With 24000 Hz connected and a 48000 Hz device, 9600 rendered frames give 4800. It
// counts audio handed to the server, which is heard later by about the presentation latency.
std::optional<std::int64_t> PulseAudioOutputEngine::playerSampleTime() const {
    LoopLock lock(d->loop);
    if (!d->playing || !d->stream || !d->deviceFormat || !d->playerFormat) return std::nullopt;
    // The lower bound of 1 avoids a division by zero.
    const double ratio = d->playerFormat->sampleRate / std::max(d->deviceFormat->sampleRate, 1.0);
    return static_cast<std::int64_t>(static_cast<double>(d->deviceFramesRendered) * ratio);
}

double PulseAudioOutputEngine::outputPresentationLatency() const {
    LoopLock lock(d->loop);
    if (!d->stream) return 0;
    pa_usec_t usec = 0;
    int negative = 0;
    // The call fails while no timing data has arrived yet; that and a negative latency both count
    // as zero. Otherwise microseconds become seconds: 25000 gives 0.025.
    if (pa_stream_get_latency(d->stream, &usec, &negative) < 0 || negative) return 0;
    return static_cast<double>(usec) / 1e6;
}

bool PulseAudioOutputEngine::hasOutputUnit() const { return d->connected; }

// An unusable device is turned down before anything changes. Without a stream the choice is only
// remembered for the next start.
AudioStatus PulseAudioOutputEngine::setCurrentDevice(AudioDeviceID device) {
    const auto uid = d->hardware->deviceUID(device);
    const auto format = d->hardware->streamFormat(device, AudioScope::output);
    if (!uid || !format.ok()) return AudioHardwareStatus::badDevice;
    LoopLock lock(d->loop);
    d->device = device;
    if (!d->stream) return AudioHardwareStatus::noError;
    // A stream's sample spec stays fixed when it is moved, so moving suits only an equal rate and
    // channel count. From 48000 Hz stereo to 44100 Hz stereo a new stream is opened.
    const bool sameShape = d->deviceFormat && d->deviceFormat->sampleRate == format.value->sampleRate &&
                           d->deviceFormat->channelCount == format.value->channelCount;
    if (sameShape) {
        const QByteArray name = uid->toUtf8();
        // Cleared before the request, so an earlier success cannot be mistaken for this one's.
        d->operationSucceeded = false;
        pa_operation* op = pa_context_move_sink_input_by_name(d->context, pa_stream_get_index(d->stream), name.constData(),
                                                              &Impl::operationDone, d.get());
        // A move the server refused (the sink went away meanwhile) is a failure, not a success.
        if (!d->waitForOperation(op) || !d->operationSucceeded) return AudioHardwareStatus::unspecified;
        d->movedTo = name;
        return AudioHardwareStatus::noError;
    }
    // Another rate or channel count: a new stream in the new device's format.
    d->destroyStream();
    return d->createStream().isEmpty() ? AudioHardwareStatus::noError : AudioHardwareStatus::unspecified;
}

// With a ready stream this is the sink it plays on, or a bad-device status if that name has no
// known device. Without one it is the device the next start would use.
AudioResult<AudioDeviceID> PulseAudioOutputEngine::currentDevice() const {
    std::optional<QString> name;
    AudioDeviceID stored = kUnknownAudioDevice;
    {
        LoopLock lock(d->loop);
        if (!d->connected) return {AudioHardwareStatus::notRunning, std::nullopt};
        if (d->stream && pa_stream_get_state(d->stream) == PA_STREAM_READY) {
            // The name is copied while locked, because the library's string belongs to the stream.
            if (d->movedTo) name = QString::fromUtf8(*d->movedTo);
            else if (const char* sink = pa_stream_get_device_name(d->stream)) name = QString::fromUtf8(sink);
        }
        stored = d->targetDevice();
    }
    if (!name) return {AudioHardwareStatus::noError, stored};
    const auto id = d->hardware->translateUIDToDevice(*name, kSoundServerObject);
    if (!id) return {AudioHardwareStatus::badDevice, std::nullopt};
    return {AudioHardwareStatus::noError, *id};
}

// Callbacks hold the same lock, so once this returns the previous handler is no longer running and
// will not be called again.
void PulseAudioOutputEngine::setConfigurationChangeHandler(std::function<void()> handler) {
    LoopLock lock(d->loop);
    d->configurationHandler = std::move(handler);
}

} // namespace ombrelo
