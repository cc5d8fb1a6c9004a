#include "Platform/Audio/PulseAudioHardware.h"

#include "OmbreloAudioSupport/VirtualAudioAvailabilityFile.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/SerialExecutor.h"
#include "Platform/Audio/PlaybackBufferLength.h"
#include "Platform/Audio/RealtimeScheduling.h"

#include <pulse/pulseaudio.h>

#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>

namespace ombrelo {

namespace {

constexpr AudioDeviceID kFirstDeviceID = 16;
constexpr char kFeedSinkName[] = "dev.ombrelo.mic-feed";
constexpr char kTapSourceName[] = "dev.ombrelo.speaker-tap";
// A playback buffer grows after underruns by up to this, and comes back a period after each quiet while.
constexpr std::chrono::milliseconds kPlaybackGrowth{20};
constexpr std::chrono::seconds kPlaybackQuietWhile{2};

struct Entry {
    bool isSink = false;
    std::uint32_t paIndex = 0;
    QString name;        // the UID
    QString description; // the device name
    AudioTransportKind transport = AudioTransportKind::unknown;
    AudioStreamFormat format;

    bool sameAs(const Entry& other) const {
        return name == other.name && description == other.description && transport == other.transport && format == other.format;
    }
};

// The device's own format when we can carry it; other sample formats are read as float32,
// which the server converts for us.
AudioStreamFormat formatFromSpec(const pa_sample_spec& spec) {
    AudioStreamFormat format;
    format.sampleRate = spec.rate;
    format.channelCount = spec.channels;
    format.interleaved = true;
    switch (spec.format) {
    case PA_SAMPLE_S16LE: format.sampleFormat = AudioSampleFormat::int16; break;
    case PA_SAMPLE_S32LE: format.sampleFormat = AudioSampleFormat::int32; break;
    default: format.sampleFormat = AudioSampleFormat::float32; break;
    }
    return format;
}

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

// The devices scripts/virtual-audio makes, by their fixed names: virtual whatever a server says.
bool isOwnVirtualDevice(const char* name) {
    static constexpr const char* kOwnDeviceNames[] = {kFeedSinkName, "ombriai_mic", "ombriai_speaker", kTapSourceName};
    return name && std::any_of(std::begin(kOwnDeviceNames), std::end(kOwnDeviceNames),
                               [name](const char* own) { return std::strcmp(name, own) == 0; });
}

QByteArray property(pa_proplist* properties, const char* key) {
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? QByteArray(value) : QByteArray();
}

// Devices made by software, as each server marks them. PulseAudio gives every device a class:
// "monitor" and "abstract" (a null sink) are loopbacks. PipeWire's PulseAudio service gives its
// null sinks no class at all; there the node's factory ("support.null-audio-sink") or
// "node.virtual" says so. A class a device states outright ("sound") wins on both.
AudioTransportKind transportFrom(const char* name, pa_proplist* properties, bool network) {
    if (isOwnVirtualDevice(name)) return AudioTransportKind::virtualDevice;
    if (network) return AudioTransportKind::network;
    const QByteArray cls = property(properties, PA_PROP_DEVICE_CLASS);
    if (cls == "monitor" || cls == "abstract") return AudioTransportKind::virtualDevice;
    if (cls.isEmpty() &&
        (property(properties, "factory.name") == "support.null-audio-sink" || property(properties, "node.virtual") == "true"))
        return AudioTransportKind::virtualDevice;
    if (cls != "sound") return AudioTransportKind::unknown;
    const QByteArray b = property(properties, PA_PROP_DEVICE_BUS);
    if (b == "usb") return AudioTransportKind::usb;
    if (b == "bluetooth") return AudioTransportKind::bluetooth;
    if (b == "pci") return AudioTransportKind::pci;
    return AudioTransportKind::builtIn;
}

// A route the server carries is its own module-loopback, asked for the lowest delay at which the
// loopback carried every click of bench/audio_bridge_pulseaudio without a dropout of its own.
constexpr int kServerRouteLatencyMs = 10;
// How long after a client left the server its routes are looked for: its process may still be
// exiting when the server sees its connection close.
constexpr std::chrono::seconds kStaleRouteSweepDelay{1};

// A process as the owner of a server route: its id and start time (in clock ticks after boot,
// /proc/<pid>/stat's 22nd field), so that a later process with the same id is not taken for it.
struct ProcessStat {
    char state = '?';
    QByteArray startTime;
};

// Absent when the process does not exist; `state` '?' when it exists but cannot be read.
std::optional<ProcessStat> readProcessStat(qint64 pid) {
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? std::nullopt : std::optional<ProcessStat>(ProcessStat{});
    char buffer[1024];
    const ssize_t length = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (length <= 0) return ProcessStat{};
    const QByteArray text(buffer, int(length));
    const int nameEnd = text.lastIndexOf(')'); // the command name may hold blanks and parentheses
    if (nameEnd < 0) return ProcessStat{};
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' '); // from the 3rd field, the state
    if (fields.size() < 20) return ProcessStat{};
    return ProcessStat{fields[0].isEmpty() ? '?' : fields[0][0], fields[19]};
}

QByteArray thisProcessAsOwner() {
    const auto stat = readProcessStat(::getpid());
    return QByteArray::number(qint64(::getpid())) + ':' + (stat ? stat->startTime : QByteArray("0"));
}

// The route a module-loopback's arguments name as ours: "<pid>:<start time>:<route>". Made for each
// use: the sweeps run on the main-loop thread as well as on the callers'.
QRegularExpression routeMarkPattern() {
    return QRegularExpression(QStringLiteral("dev\\.ombrelo\\.route=\"(\\d+):(\\d+):(\\d+)\""));
}

// True only when the process that made a route is certainly gone: no such process, a zombie, or
// another process under its id. A process we may not look at counts as alive.
bool routeOwnerIsGone(const QString& pid, const QString& startTime) {
    const auto stat = readProcessStat(pid.toLongLong());
    if (!stat) return true;
    if (stat->state == '?') return false;
    return stat->state == 'Z' || stat->state == 'X' || stat->startTime != startTime.toLatin1();
}

// Device names go into the module's arguments only when nothing in them needs quoting.
bool isPlainDeviceName(const QString& name) {
    return QRegularExpression(QStringLiteral("^[A-Za-z0-9._:@+-]+$")).match(name).hasMatch();
}

} // namespace

struct PulseAudioHardware::Impl {
    struct Proc {
        Impl* owner = nullptr;
        AudioDeviceID device = kUnknownAudioDevice;
        AudioScope scope = AudioScope::input;
        AudioDeviceCallback callback;
        AudioStreamFormat format;
        QByteArray paDeviceName;
        bool isVirtual = false; // a device made by software (a null sink, a monitor)
        pa_stream* stream = nullptr; // set while started; touched under the main-loop lock
        bool failed = false;
        bool playing = false; // the server has asked the stream for audio
        std::optional<PlaybackBufferLength> playbackLength; // a playback stream's, while started
        std::int64_t grantedBeyondAsked = 0; // bytes the server added to the first length asked for
    };

    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::atomic<bool> connected{false};
    std::atomic<std::uint64_t> serverUnderruns{0};
    std::atomic<std::uint64_t> lateWrites{0};
    std::atomic<std::int64_t> lateMicroseconds{0};
    std::optional<QByteArray> server;
    // Under the main-loop lock:
    bool constructing = true;  // the constructor waits for the first connection itself
    bool shuttingDown = false;
    pa_time_event* reconnectTimer = nullptr;

    mutable std::mutex tableMutex; // after the main-loop lock and procMutex
    std::map<AudioDeviceID, Entry> devices;
    std::map<std::pair<bool, std::uint32_t>, AudioDeviceID> byIndex;
    AudioDeviceID nextDeviceID = kFirstDeviceID;
    QString defaultSinkName;
    QString defaultSourceName;

    std::mutex procMutex; // after the main-loop lock
    std::map<AudioDeviceCallbackID, std::shared_ptr<Proc>> procs;
    AudioDeviceCallbackID nextProc = 1;

    // The programs' streams on devices, by (sink input?, stream index). Under tableMutex.
    struct StreamUse {
        std::uint32_t deviceIndex = 0;
        bool corked = false;
    };
    std::map<std::pair<bool, std::uint32_t>, StreamUse> streams;

    std::mutex listenerMutex;
    std::map<AudioHardwareListenerID, std::pair<AudioHardwareProperty, std::function<void()>>> listeners;
    struct RunningListener {
        AudioDeviceID device;
        std::function<void()> callback;
    };
    std::map<AudioHardwareListenerID, RunningListener> runningListeners;
    std::map<AudioDeviceID, bool> lastRunning; // under listenerMutex, for the watched devices
    AudioHardwareListenerID nextListener = 1;

    // Routes the server carries (module-loopback), by route: their module index. Under the main-loop lock.
    std::map<AudioHardwareRouteID, std::uint32_t> serverRoutes;
    AudioHardwareRouteID nextServerRoute = 1;
    const QByteArray routeOwner = thisProcessAsOwner();
    pa_time_event* sweepTimer = nullptr; // a sweep for routes a departed client left
    bool sweepListing = false;           // the background sweep's listing is under way

    // Listeners run here, off the main-loop thread, so they may call back into the hardware.
    SerialExecutor notifications{QStringLiteral("dev.ombrelo.audio-hardware.notifications")};

    // --- main-loop helpers (lock held) ---
    static const struct timeval* after(std::chrono::milliseconds delay) {
        thread_local struct timeval when;
        pa_gettimeofday(&when);
        pa_timeval_add(&when, pa_usec_t(delay.count()) * PA_USEC_PER_MSEC);
        return &when;
    }

    struct Deadline {
        Impl* impl;
        bool expired = false;
    };

    static void onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
        auto* deadline = static_cast<Deadline*>(userdata);
        deadline->expired = true;
        pa_threaded_mainloop_signal(deadline->impl->loop, 0);
    }

    // Waits on the main loop until `done` holds or the time runs out; the lock is held.
    template <typename Done>
    bool waitLocked(Done done, std::chrono::milliseconds timeout) {
        Deadline deadline{this};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        pa_time_event* timer = api->time_new(api, after(timeout), onTimer, &deadline);
        while (!done() && !deadline.expired) pa_threaded_mainloop_wait(loop);
        if (timer) api->time_free(timer);
        return done();
    }

    // For an operation whose callback writes into the caller's frame: one that has not finished in
    // time is cancelled, so that its callback never runs after the caller returned.
    void waitForOperationOrCancel(pa_operation* operation) {
        if (!operation) return;
        if (!waitLocked([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, std::chrono::seconds(5)))
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }

    void waitForOperation(pa_operation* operation) {
        if (!operation) return;
        waitLocked([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, std::chrono::seconds(5));
        pa_operation_unref(operation);
    }

    static void onSuccess(pa_context*, int, void* userdata) { pa_threaded_mainloop_signal(static_cast<Impl*>(userdata)->loop, 0); }

    static void onContextState(pa_context* context, void* userdata) {
        auto* impl = static_cast<Impl*>(userdata);
        const auto state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY && !impl->constructing) {
            impl->connected = true;
            impl->subscribeAndLoad(); // answers arrive as device events
        } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            if (impl->connected.exchange(false)) impl->forgetAllDevices();
            if (!impl->constructing) impl->scheduleReconnect();
        }
        pa_threaded_mainloop_signal(impl->loop, 0);
    }

    bool createContext() {
        sweepListing = false; // a listing of the context before is answered no more
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "OmbriAI");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "dev.ombrelo.app");
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "OmbriAI", properties);
        pa_proplist_free(properties);
        if (!context) return false;
        pa_context_set_state_callback(context, onContextState, this);
        pa_context_set_subscribe_callback(context, onSubscription, this);
        return pa_context_connect(context, server ? server->constData() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    }

    void disposeContext() {
        if (!context) return;
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    pa_subscription_mask_t subscriptionMask() const {
        return pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER |
                                      PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_CLIENT);
    }

    void subscribeAndLoad() {
        for (pa_operation* operation : {pa_context_subscribe(context, subscriptionMask(), onSuccess, this),
                                        pa_context_get_sink_info_list(context, onSinkInfo, this),
                                        pa_context_get_source_info_list(context, onSourceInfo, this),
                                        pa_context_get_server_info(context, onServerInfo, this),
                                        pa_context_get_sink_input_info_list(context, onSinkInputInfo, this),
                                        pa_context_get_source_output_info_list(context, onSourceOutputInfo, this)})
            if (operation) pa_operation_unref(operation);
        sweepStaleRoutes();
    }

    // --- streams of programs on devices ---
    std::optional<bool> runningLocked(AudioDeviceID device) const { // tableMutex held
        auto found = devices.find(device);
        if (found == devices.end()) return std::nullopt;
        for (const auto& [key, use] : streams)
            if (key.first == found->second.isSink && use.deviceIndex == found->second.paIndex && !use.corked) return true;
        return false;
    }

    // Tells the running-state listeners of devices whose state flipped.
    void announceRunningChanges() {
        notifications.post([this] {
            std::vector<std::function<void()>> callbacks;
            std::map<AudioDeviceID, bool> now;
            {
                std::lock_guard listenersLock(listenerMutex);
                {
                    std::lock_guard table(tableMutex);
                    for (const auto& [id, listener] : runningListeners) now[listener.device] = runningLocked(listener.device).value_or(false);
                }
                for (const auto& [device, running] : now) {
                    auto previous = lastRunning.find(device);
                    if (previous != lastRunning.end() && previous->second == running) continue;
                    lastRunning[device] = running;
                    for (const auto& [id, listener] : runningListeners)
                        if (listener.device == device) callbacks.push_back(listener.callback);
                }
            }
            for (auto& callback : callbacks) callback();
        });
    }

    void updateStream(bool sinkInput, std::uint32_t index, std::uint32_t deviceIndex, bool corked) {
        {
            std::lock_guard lock(tableMutex);
            streams[{sinkInput, index}] = StreamUse{deviceIndex, corked};
        }
        announceRunningChanges();
    }

    void removeStream(bool sinkInput, std::uint32_t index) {
        {
            std::lock_guard lock(tableMutex);
            streams.erase({sinkInput, index});
        }
        announceRunningChanges();
    }

    static void onSinkInputInfo(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
        auto* impl = static_cast<Impl*>(userdata);
        if (eol || !info) {
            pa_threaded_mainloop_signal(impl->loop, 0);
            return;
        }
        impl->updateStream(true, info->index, info->sink, info->corked != 0);
    }

    static void onSourceOutputInfo(pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
        auto* impl = static_cast<Impl*>(userdata);
        if (eol || !info) {
            pa_threaded_mainloop_signal(impl->loop, 0);
            return;
        }
        impl->updateStream(false, info->index, info->source, info->corked != 0);
    }

    // A sound server that went away (or was not there yet) is looked for again every second,
    // as a desktop's server restarts. Main-loop lock held.
    void scheduleReconnect() {
        if (shuttingDown || reconnectTimer) return;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        reconnectTimer = api->time_new(api, after(std::chrono::seconds(1)), onReconnectTimer, this);
    }

    static void onReconnectTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata) {
        auto* impl = static_cast<Impl*>(userdata);
        api->time_free(event);
        impl->reconnectTimer = nullptr;
        if (impl->shuttingDown) return;
        impl->disposeContext();
        if (!impl->createContext()) impl->scheduleReconnect();
    }

    void fire(AudioHardwareProperty property) {
        notifications.post([this, property] {
            std::vector<std::function<void()>> callbacks;
            {
                std::lock_guard lock(listenerMutex);
                for (const auto& [id, entry] : listeners)
                    if (entry.first == property) callbacks.push_back(entry.second);
            }
            for (auto& callback : callbacks) callback();
        });
    }

    void updateEntry(Entry entry) {
        bool changed = false;
        {
            std::lock_guard lock(tableMutex);
            const auto key = std::make_pair(entry.isSink, entry.paIndex);
            auto found = byIndex.find(key);
            if (found == byIndex.end()) {
                const AudioDeviceID id = nextDeviceID++;
                byIndex.emplace(key, id);
                devices.emplace(id, std::move(entry));
                changed = true;
            } else {
                Entry& existing = devices[found->second];
                changed = !existing.sameAs(entry);
                existing = std::move(entry);
            }
        }
        // Volume and state changes come as change events too; only what we expose is announced.
        if (changed) fire(AudioHardwareProperty::devices);
    }

    void removeEntry(bool isSink, std::uint32_t paIndex) {
        AudioDeviceID id = kUnknownAudioDevice;
        {
            std::lock_guard lock(tableMutex);
            auto found = byIndex.find({isSink, paIndex});
            if (found == byIndex.end()) return;
            id = found->second;
            byIndex.erase(found);
            devices.erase(id);
        }
        dropProcs([id](const Proc& proc) { return proc.device == id; });
        fire(AudioHardwareProperty::devices);
    }

    void forgetAllDevices() {
        {
            std::lock_guard lock(tableMutex);
            devices.clear();
            byIndex.clear();
            streams.clear();
        }
        announceRunningChanges();
        dropProcs([](const Proc&) { return true; });
        fire(AudioHardwareProperty::devices);
    }

    // A device that went away takes its callbacks with it; their callables are released off
    // the main-loop thread. Main-loop lock held.
    template <typename Match>
    void dropProcs(Match match) {
        std::vector<std::shared_ptr<Proc>> dropped;
        {
            std::lock_guard lock(procMutex);
            for (auto it = procs.begin(); it != procs.end();) {
                if (match(*it->second)) {
                    dropped.push_back(it->second);
                    it = procs.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& proc : dropped) closeStream(*proc);
        if (!dropped.empty()) notifications.post([dropped = std::move(dropped)]() mutable { dropped.clear(); });
    }

    static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* impl = static_cast<Impl*>(userdata);
        if (eol || !info) {
            pa_threaded_mainloop_signal(impl->loop, 0);
            return;
        }
        Entry entry;
        entry.isSink = true;
        entry.paIndex = info->index;
        entry.name = QString::fromUtf8(info->name);
        entry.description = info->description && *info->description ? QString::fromUtf8(info->description) : entry.name;
        entry.transport = transportFrom(info->name, info->proplist, info->flags & PA_SINK_NETWORK);
        entry.format = formatFromSpec(info->sample_spec);
        impl->updateEntry(std::move(entry));
    }

    static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* impl = static_cast<Impl*>(userdata);
        if (eol || !info) {
            pa_threaded_mainloop_signal(impl->loop, 0);
            return;
        }
        Entry entry;
        entry.isSink = false;
        entry.paIndex = info->index;
        entry.name = QString::fromUtf8(info->name);
        entry.description = info->description && *info->description ? QString::fromUtf8(info->description) : entry.name;
        entry.transport = info->monitor_of_sink != PA_INVALID_INDEX
                              ? AudioTransportKind::virtualDevice
                              : transportFrom(info->name, info->proplist, info->flags & PA_SOURCE_NETWORK);
        entry.format = formatFromSpec(info->sample_spec);
        impl->updateEntry(std::move(entry));
    }

    static void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
        auto* impl = static_cast<Impl*>(userdata);
        if (info) {
            const QString sink = info->default_sink_name ? QString::fromUtf8(info->default_sink_name) : QString();
            const QString source = info->default_source_name ? QString::fromUtf8(info->default_source_name) : QString();
            bool sinkChanged, sourceChanged;
            {
                std::lock_guard lock(impl->tableMutex);
                sinkChanged = sink != impl->defaultSinkName;
                sourceChanged = source != impl->defaultSourceName;
                impl->defaultSinkName = sink;
                impl->defaultSourceName = source;
            }
            if (sinkChanged) impl->fire(AudioHardwareProperty::defaultOutputDevice);
            if (sourceChanged) impl->fire(AudioHardwareProperty::defaultInputDevice);
        }
        pa_threaded_mainloop_signal(impl->loop, 0);
    }

    static void onSubscription(pa_context* context, pa_subscription_event_type_t event, std::uint32_t index, void* userdata) {
        auto* impl = static_cast<Impl*>(userdata);
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        pa_operation* operation = nullptr;
        switch (facility) {
        case PA_SUBSCRIPTION_EVENT_SINK:
            if (type == PA_SUBSCRIPTION_EVENT_REMOVE) impl->removeEntry(true, index);
            else operation = pa_context_get_sink_info_by_index(context, index, onSinkInfo, impl);
            break;
        case PA_SUBSCRIPTION_EVENT_SOURCE:
            if (type == PA_SUBSCRIPTION_EVENT_REMOVE) impl->removeEntry(false, index);
            else operation = pa_context_get_source_info_by_index(context, index, onSourceInfo, impl);
            break;
        case PA_SUBSCRIPTION_EVENT_SERVER: operation = pa_context_get_server_info(context, onServerInfo, impl); break;
        case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
            if (type == PA_SUBSCRIPTION_EVENT_REMOVE) impl->removeStream(true, index);
            else operation = pa_context_get_sink_input_info(context, index, onSinkInputInfo, impl);
            break;
        case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
            if (type == PA_SUBSCRIPTION_EVENT_REMOVE) impl->removeStream(false, index);
            else operation = pa_context_get_source_output_info(context, index, onSourceOutputInfo, impl);
            break;
        case PA_SUBSCRIPTION_EVENT_CLIENT:
            // A process that crashed leaves its server routes behind: a microphone would go on
            // flowing into the virtual microphone after a session ended or was muted.
            if (type == PA_SUBSCRIPTION_EVENT_REMOVE) impl->scheduleStaleRouteSweep();
            break;
        default: break;
        }
        if (operation) pa_operation_unref(operation);
    }

    // --- routes the server carries (main-loop lock held) ---
    struct LoopbackModule {
        std::uint32_t index = PA_INVALID_INDEX;
        QString argument;
    };
    struct ModuleListing {
        Impl* impl = nullptr;
        std::vector<LoopbackModule> loopbacks;
        bool finished = false;
    };
    ModuleListing backgroundListing{this, {}, false};

    static void onModuleInfo(pa_context*, const pa_module_info* info, int eol, void* userdata) {
        auto* listing = static_cast<ModuleListing*>(userdata);
        if (eol || !info) {
            listing->finished = true;
            Impl* impl = listing->impl;
            if (listing == &impl->backgroundListing) {
                impl->sweepListing = false;
                impl->unloadStaleRoutes(listing->loopbacks, false);
                listing->loopbacks.clear();
            }
            pa_threaded_mainloop_signal(impl->loop, 0);
            return;
        }
        if (info->name && std::strcmp(info->name, "module-loopback") == 0 && info->argument)
            listing->loopbacks.push_back({info->index, QString::fromUtf8(info->argument)});
    }

    // Unloads the loopbacks a process of ours made and left when it ended; the number unloaded.
    int unloadStaleRoutes(const std::vector<LoopbackModule>& loopbacks, bool wait) {
        int unloaded = 0;
        for (const LoopbackModule& module : loopbacks) {
            const auto mark = routeMarkPattern().match(module.argument);
            if (!mark.hasMatch() || !routeOwnerIsGone(mark.captured(1), mark.captured(2))) continue;
            pa_operation* operation = pa_context_unload_module(context, module.index, onSuccess, this);
            if (wait) waitForOperation(operation);
            else if (operation) pa_operation_unref(operation);
            ++unloaded;
        }
        return unloaded;
    }

    // In the background: at each connection and after a client left.
    void sweepStaleRoutes() {
        if (!context || sweepListing) return;
        backgroundListing.loopbacks.clear();
        if (pa_operation* operation = pa_context_get_module_info_list(context, onModuleInfo, &backgroundListing)) {
            sweepListing = true;
            pa_operation_unref(operation);
        }
    }

    void scheduleStaleRouteSweep() {
        if (shuttingDown || sweepTimer) return;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        sweepTimer = api->time_new(api, after(kStaleRouteSweepDelay), onSweepTimer, this);
    }

    static void onSweepTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata) {
        auto* impl = static_cast<Impl*>(userdata);
        api->time_free(event);
        impl->sweepTimer = nullptr;
        if (!impl->shuttingDown && impl->connected) impl->sweepStaleRoutes();
    }

    // Waits for the server's list of loopback modules.
    std::vector<LoopbackModule> listLoopbacks() {
        ModuleListing listing{this, {}, false};
        waitForOperationOrCancel(pa_context_get_module_info_list(context, onModuleInfo, &listing));
        return listing.finished ? std::move(listing.loopbacks) : std::vector<LoopbackModule>{};
    }

    QString routeMark(AudioHardwareRouteID route) const {
        return QStringLiteral("dev.ombrelo.route=\"%1:%2\"").arg(QString::fromLatin1(routeOwner)).arg(route);
    }

    struct LoadedModule {
        Impl* impl = nullptr;
        std::uint32_t index = PA_INVALID_INDEX;
        bool answered = false;
    };
    static void onModuleLoaded(pa_context*, std::uint32_t index, void* userdata) {
        auto* loaded = static_cast<LoadedModule*>(userdata);
        loaded->index = index;
        loaded->answered = true;
        pa_threaded_mainloop_signal(loaded->impl->loop, 0);
    }

    // Unloads a route's module if it is still the route's: the server ends a loopback by itself
    // when one of its devices goes, and may give its index to another module after that.
    AudioStatus unloadServerRoute(AudioHardwareRouteID route, std::uint32_t index) {
        if (!connected || !context) return AudioHardwareStatus::notRunning;
        const QString mark = routeMark(route);
        for (const LoopbackModule& module : listLoopbacks()) {
            if (module.index != index || !module.argument.contains(mark)) continue;
            waitForOperation(pa_context_unload_module(context, index, onSuccess, this));
            return AudioHardwareStatus::noError;
        }
        return AudioHardwareStatus::noError; // already gone with its device
    }

    // --- streams (main-loop lock held) ---
    static void onStreamState(pa_stream*, void* userdata) {
        auto* proc = static_cast<Proc*>(userdata);
        pa_threaded_mainloop_signal(proc->owner->loop, 0);
    }

    // Real time: no allocation, no logging, no locks of ours.
    static void onWrite(pa_stream* stream, size_t requested, void* userdata) {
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

    static void onUnderflow(pa_stream* stream, void* userdata) {
        auto* proc = static_cast<Proc*>(userdata);
        proc->owner->serverUnderruns.fetch_add(1, std::memory_order_relaxed);
        if (proc->playbackLength && proc->playbackLength->underrun(PlaybackBufferLength::Clock::now())) applyPlaybackLength(stream, *proc);
    }

    // Asks the server for the playback buffer's new length. Rare (an underrun, or a quiet while
    // after one), so the client library's request may allocate here.
    static void applyPlaybackLength(pa_stream* stream, const Proc& proc) {
        const pa_buffer_attr* now = pa_stream_get_buffer_attr(stream);
        if (!now) return;
        pa_buffer_attr attributes = *now;
        const pa_sample_spec spec = specFromFormat(proc.format);
        attributes.tlength = std::uint32_t(std::int64_t(pa_usec_to_bytes(pa_usec_t(proc.playbackLength->current().count()), &spec)) +
                                           proc.grantedBeyondAsked);
        attributes.prebuf = 0;
        if (pa_operation* operation = pa_stream_set_buffer_attr(stream, &attributes, nullptr, nullptr)) pa_operation_unref(operation);
    }

    static void onRead(pa_stream* stream, size_t, void* userdata) {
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

    AudioStatus openStream(Proc& proc) {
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
    static void closeStream(Proc& proc) {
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

    std::optional<Entry> entry(AudioDeviceID id) const {
        std::lock_guard lock(tableMutex);
        auto it = devices.find(id);
        if (it == devices.end()) return std::nullopt;
        return it->second;
    }

    bool hasDevice(bool isSink, const QString& name) const {
        std::lock_guard lock(tableMutex);
        return std::any_of(devices.begin(), devices.end(), [&](const auto& e) { return e.second.isSink == isSink && e.second.name == name; });
    }

    std::shared_ptr<Proc> findProc(AudioDeviceCallbackID id) {
        std::lock_guard lock(procMutex);
        auto it = procs.find(id);
        return it == procs.end() ? nullptr : it->second;
    }
};

PulseAudioHardware::PulseAudioHardware(std::optional<QString> server, std::chrono::milliseconds timeout) : d(std::make_unique<Impl>()) {
    d->loop = pa_threaded_mainloop_new();
    if (!d->loop) return;
    if (server) d->server = server->toUtf8();
    if (pa_threaded_mainloop_start(d->loop) < 0) {
        pa_threaded_mainloop_free(d->loop);
        d->loop = nullptr;
        return;
    }
    // Every device callback of the program runs on this loop's one thread: a busy machine must not
    // keep it from the audio it moves.
    raisePulseAudioLoopScheduling(d->loop, QStringLiteral("audio_hardware"));
    pa_threaded_mainloop_lock(d->loop);
    if (d->createContext()) {
        d->waitLocked(
            [&] {
                const auto state = pa_context_get_state(d->context);
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            },
            timeout);
    }
    if (d->context && pa_context_get_state(d->context) == PA_CONTEXT_READY) {
        // The first table is complete before the constructor returns.
        d->connected = true;
        d->waitForOperation(pa_context_subscribe(d->context, d->subscriptionMask(), Impl::onSuccess, d.get()));
        d->waitForOperation(pa_context_get_sink_info_list(d->context, Impl::onSinkInfo, d.get()));
        d->waitForOperation(pa_context_get_source_info_list(d->context, Impl::onSourceInfo, d.get()));
        d->waitForOperation(pa_context_get_server_info(d->context, Impl::onServerInfo, d.get()));
        d->waitForOperation(pa_context_get_sink_input_info_list(d->context, Impl::onSinkInputInfo, d.get()));
        d->waitForOperation(pa_context_get_source_output_info_list(d->context, Impl::onSourceOutputInfo, d.get()));
        d->sweepStaleRoutes(); // not waited for
    }
    d->constructing = false;
    if (!d->connected) d->scheduleReconnect();
    pa_threaded_mainloop_unlock(d->loop);
}

PulseAudioHardware::~PulseAudioHardware() {
    if (d->loop) {
        pa_threaded_mainloop_lock(d->loop);
        d->shuttingDown = true;
        if (d->reconnectTimer) pa_threaded_mainloop_get_api(d->loop)->time_free(d->reconnectTimer);
        d->reconnectTimer = nullptr;
        if (d->sweepTimer) pa_threaded_mainloop_get_api(d->loop)->time_free(d->sweepTimer);
        d->sweepTimer = nullptr;
        // A route left running (its owner did not stop it) would outlive this process on the server.
        for (const auto& [route, index] : d->serverRoutes) d->unloadServerRoute(route, index);
        d->serverRoutes.clear();
        {
            std::lock_guard lock(d->procMutex);
            for (auto& [id, proc] : d->procs) Impl::closeStream(*proc);
        }
        d->disposeContext();
        pa_threaded_mainloop_unlock(d->loop);
        pa_threaded_mainloop_stop(d->loop);
        pa_threaded_mainloop_free(d->loop);
    }
    d->notifications.drain();
}

bool PulseAudioHardware::isConnected() const { return d->connected; }

AudioResult<std::vector<AudioDeviceID>> PulseAudioHardware::deviceIDs() const {
    if (!d->connected) return {AudioHardwareStatus::notRunning, std::nullopt};
    std::lock_guard lock(d->tableMutex);
    std::vector<AudioDeviceID> ids;
    for (const auto& [id, entry] : d->devices) ids.push_back(id);
    return {AudioHardwareStatus::noError, std::move(ids)};
}

std::optional<QString> PulseAudioHardware::deviceName(AudioDeviceID device) const {
    const auto e = d->entry(device);
    return e ? std::optional<QString>(e->description) : std::nullopt;
}

std::optional<QString> PulseAudioHardware::deviceUID(AudioDeviceID device) const {
    const auto e = d->entry(device);
    return e ? std::optional<QString>(e->name) : std::nullopt;
}

std::optional<AudioTransportKind> PulseAudioHardware::transportKind(AudioDeviceID device) const {
    const auto e = d->entry(device);
    return e ? std::optional<AudioTransportKind>(e->transport) : std::nullopt;
}

std::optional<std::uint32_t> PulseAudioHardware::streamCount(AudioDeviceID device, AudioScope scope) const {
    const auto e = d->entry(device);
    if (!e) return std::nullopt;
    return e->isSink == (scope == AudioScope::output) ? 1u : 0u;
}

AudioResult<AudioStreamFormat> PulseAudioHardware::streamFormat(AudioDeviceID device, AudioScope scope) const {
    const auto e = d->entry(device);
    if (!e) return {AudioHardwareStatus::badDevice, std::nullopt};
    if (e->isSink != (scope == AudioScope::output)) return {AudioHardwareStatus::unknownProperty, std::nullopt};
    return {AudioHardwareStatus::noError, e->format};
}

std::optional<AudioDeviceID> PulseAudioHardware::defaultDevice(AudioScope scope) const {
    std::lock_guard lock(d->tableMutex);
    const bool sink = scope == AudioScope::output;
    const QString& name = sink ? d->defaultSinkName : d->defaultSourceName;
    for (const auto& [id, entry] : d->devices)
        if (entry.isSink == sink && entry.name == name) return id;
    return std::nullopt;
}

std::optional<AudioDeviceID> PulseAudioHardware::translateUIDToDevice(const QString& uid, AudioDeviceID translator) const {
    if (translator != kSoundServerObject && translator != kVirtualDriverObject) return std::nullopt;
    std::lock_guard lock(d->tableMutex);
    for (bool sink : {true, false})
        for (const auto& [id, entry] : d->devices)
            if (entry.isSink == sink && entry.name == uid) return id;
    return std::nullopt;
}

bool PulseAudioHardware::deviceExists(AudioDeviceID device) const {
    std::lock_guard lock(d->tableMutex);
    return d->devices.count(device) > 0;
}

std::optional<AudioDeviceID> PulseAudioHardware::virtualDriverObject(const QString& driverIdentifier) const {
    if (driverIdentifier != VirtualAudioDriver::identifier) return std::nullopt;
    if (!d->hasDevice(true, QString::fromUtf8(kFeedSinkName)) || !d->hasDevice(false, QString::fromUtf8(kTapSourceName))) return std::nullopt;
    return kVirtualDriverObject;
}

AudioStatus PulseAudioHardware::setVirtualAudioAvailable(AudioDeviceID driverObject, bool available) {
    if (driverObject != kVirtualDriverObject || !virtualDriverObject(VirtualAudioDriver::identifier)) return AudioHardwareStatus::badObject;
    return VirtualAudioAvailabilityFile::write(available) ? AudioHardwareStatus::noError : AudioHardwareStatus::unspecified;
}

AudioHardwareListenerID PulseAudioHardware::addListener(AudioHardwareProperty property, std::function<void()> callback) {
    std::lock_guard lock(d->listenerMutex);
    const auto id = d->nextListener++;
    d->listeners.emplace(id, std::make_pair(property, std::move(callback)));
    return id;
}

std::optional<bool> PulseAudioHardware::isRunningSomewhere(AudioDeviceID device) const {
    if (!d->connected) return std::nullopt;
    std::lock_guard lock(d->tableMutex);
    return d->runningLocked(device);
}

AudioHardwareListenerID PulseAudioHardware::addRunningStateListener(AudioDeviceID device, std::function<void()> callback) {
    if (!callback || !deviceExists(device)) return 0;
    std::lock_guard lock(d->listenerMutex);
    const auto id = d->nextListener++;
    d->runningListeners.emplace(id, Impl::RunningListener{device, std::move(callback)});
    std::lock_guard table(d->tableMutex);
    d->lastRunning[device] = d->runningLocked(device).value_or(false);
    return id;
}

void PulseAudioHardware::removeListener(AudioHardwareListenerID listener) {
    {
        std::lock_guard lock(d->listenerMutex);
        d->listeners.erase(listener);
        d->runningListeners.erase(listener);
    }
    // A delivery already under way finishes before we return.
    if (!d->notifications.isCurrent()) d->notifications.drain();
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

AudioResult<AudioHardwareRouteID> PulseAudioHardware::createHardwareRoute(AudioDeviceID input, AudioDeviceID output) {
    if (!d->connected || !d->loop) return {AudioHardwareStatus::notRunning, std::nullopt};
    const auto source = d->entry(input);
    const auto sink = d->entry(output);
    if (!source || !sink) return {AudioHardwareStatus::badDevice, std::nullopt};
    if (source->isSink || !sink->isSink) return {AudioHardwareStatus::illegalOperation, std::nullopt};
    if (!isPlainDeviceName(source->name) || !isPlainDeviceName(sink->name)) {
        Log::warning(QStringLiteral("audio_server_route_refused"),
                     {{QStringLiteral("source"), source->name}, {QStringLiteral("sink"), sink->name}, {QStringLiteral("error"), "device name needs quoting"}});
        return {AudioHardwareStatus::illegalOperation, std::nullopt};
    }

    pa_threaded_mainloop_lock(d->loop);
    const int staleRemoved = d->context ? d->unloadStaleRoutes(d->listLoopbacks(), true) : 0;
    const AudioHardwareRouteID route = d->nextServerRoute++;
    // Both streams carry the route's mark, so that a later process finds what this one left.
    const QString properties = QStringLiteral("'media.name=\"OmbriAI route\" %1'").arg(d->routeMark(route));
    const QString arguments = QStringLiteral("source=%1 sink=%2 latency_msec=%3 source_dont_move=true sink_dont_move=true "
                                             "sink_input_properties=%4 source_output_properties=%4")
                                  .arg(source->name, sink->name)
                                  .arg(kServerRouteLatencyMs)
                                  .arg(properties);
    Impl::LoadedModule loaded{d.get()};
    QByteArray refusal;
    if (d->context) {
        d->waitForOperationOrCancel(
            pa_context_load_module(d->context, "module-loopback", arguments.toUtf8().constData(), Impl::onModuleLoaded, &loaded));
        if (loaded.index == PA_INVALID_INDEX) refusal = loaded.answered ? pa_strerror(pa_context_errno(d->context)) : "no answer";
        // A load the server answered too late may still have happened: nothing of it may stay.
        if (!loaded.answered)
            for (const Impl::LoopbackModule& module : d->listLoopbacks())
                if (module.argument.contains(d->routeMark(route))) d->waitForOperation(pa_context_unload_module(d->context, module.index, Impl::onSuccess, d.get()));
    }
    if (loaded.index != PA_INVALID_INDEX) d->serverRoutes.emplace(route, loaded.index);
    pa_threaded_mainloop_unlock(d->loop);

    if (staleRemoved > 0) Log::event(QStringLiteral("audio_server_route_stale_removed"), {{QStringLiteral("count"), staleRemoved}});
    if (loaded.index == PA_INVALID_INDEX) {
        // The route is carried by the program's own streams instead.
        Log::warning(QStringLiteral("audio_server_route_refused"),
                     {{QStringLiteral("source"), source->name}, {QStringLiteral("sink"), sink->name}, {QStringLiteral("error"), QString::fromUtf8(refusal)}});
        return {AudioHardwareStatus::unspecified, std::nullopt};
    }
    return {AudioHardwareStatus::noError, route};
}

AudioStatus PulseAudioHardware::destroyHardwareRoute(AudioHardwareRouteID route) {
    if (!d->loop) return AudioHardwareStatus::notRunning;
    pa_threaded_mainloop_lock(d->loop);
    AudioStatus status = AudioHardwareStatus::illegalOperation;
    if (const auto found = d->serverRoutes.find(route); found != d->serverRoutes.end()) {
        const std::uint32_t index = found->second;
        d->serverRoutes.erase(found);
        status = d->unloadServerRoute(route, index);
    }
    pa_threaded_mainloop_unlock(d->loop);
    return status;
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
