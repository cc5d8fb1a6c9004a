/*
 * Keeps a table of the server's devices and of the streams that use them, and answers the hardware
 * queries from it. The first listings and the subscription events go through the same info
 * callbacks, which fill the table on the main loop's thread; tableMutex guards it against queries
 * from other threads. Changes are posted to `notifications`, which calls the listeners later, with
 * neither mutex held. Where both mutexes are needed, listenerMutex is taken before tableMutex, and
 * new code must keep that order.
 */
#include "Platform/Audio/PulseAudioHardwareImpl.h"

#include "OmbreloAudioSupport/VirtualAudioAvailabilityFile.h"

#include <algorithm>
#include <cstring>

namespace ombrelo {

namespace {

constexpr char kFeedSinkName[] = "dev.ombrelo.mic-feed";
constexpr char kTapSourceName[] = "dev.ombrelo.speaker-tap";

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
    // Little-endian float32 lands here too, together with formats that need converting, such as
    // 24-bit or big-endian samples.
    default: format.sampleFormat = AudioSampleFormat::float32; break;
    }
    return format;
}

// The devices scripts/virtual-audio makes, by their fixed names: virtual whatever a server says.
bool isOwnVirtualDevice(const char* name) {
    static constexpr const char* kOwnDeviceNames[] = {kFeedSinkName, "ombriai_mic", "ombriai_speaker", kTapSourceName};
    // The null check comes first because strcmp needs a string on both sides.
    return name && std::any_of(std::begin(kOwnDeviceNames), std::end(kOwnDeviceNames),
                               [name](const char* own) { return std::strcmp(name, own) == 0; });
}

QByteArray property(pa_proplist* properties, const char* key) {
    // A missing list and a missing key both end as an empty array, which transportFrom() reads as
    // "not stated". The value is copied, as the pointer belongs to the property list.
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? QByteArray(value) : QByteArray();
}

// Devices made by software, as each server marks them. PulseAudio gives every device a class:
// "monitor" and "abstract" (a null sink) are loopbacks. PipeWire's PulseAudio service gives its
// null sinks no class at all; there the node's factory ("support.null-audio-sink") or
// "node.virtual" says so. A class a device states outright ("sound") wins on both.
AudioTransportKind transportFrom(const char* name, pa_proplist* properties, bool network) {
    // The order of the checks decides: our own names win over everything, then the network flag,
    // then the class.
    if (isOwnVirtualDevice(name)) return AudioTransportKind::virtualDevice;
    if (network) return AudioTransportKind::network;
    const QByteArray cls = property(properties, PA_PROP_DEVICE_CLASS);
    if (cls == "monitor" || cls == "abstract") return AudioTransportKind::virtualDevice;
    // The markers count only without a class: a device with no class and node.virtual "true" is
    // virtual, while one of class "sound" with the same marker goes on to its bus.
    if (cls.isEmpty() &&
        (property(properties, "factory.name") == "support.null-audio-sink" || property(properties, "node.virtual") == "true"))
        return AudioTransportKind::virtualDevice;
    // A device with neither a class nor a marker ends here too.
    if (cls != "sound") return AudioTransportKind::unknown;
    const QByteArray b = property(properties, PA_PROP_DEVICE_BUS);
    if (b == "usb") return AudioTransportKind::usb;
    if (b == "bluetooth") return AudioTransportKind::bluetooth;
    if (b == "pci") return AudioTransportKind::pci;
    // A sound device on another bus, or one that states none, counts as built in.
    return AudioTransportKind::builtIn;
}

} // namespace

// Returns a copy, since the loop's thread may replace or erase the entry as soon as the lock is
// released.
std::optional<PulseAudioHardware::Impl::Entry> PulseAudioHardware::Impl::entry(AudioDeviceID id) const {
    std::lock_guard lock(tableMutex);
    auto it = devices.find(id);
    if (it == devices.end()) return std::nullopt;
    return it->second;
}

bool PulseAudioHardware::Impl::hasDevice(bool isSink, const QString& name) const {
    std::lock_guard lock(tableMutex);
    return std::any_of(devices.begin(), devices.end(), [&](const auto& e) { return e.second.isSink == isSink && e.second.name == name; });
}

void PulseAudioHardware::Impl::fire(AudioHardwareProperty property) {
    // The matching callbacks are copied under the lock and called after it is released, so a
    // callback may add or remove listeners itself without a deadlock. Listeners are looked up when
    // the task runs, so one added after the change but before the task is called as well.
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

// A device that went away takes its callbacks with it; their callables are released off
// the main-loop thread. Main-loop lock held.
template <typename Match>
void PulseAudioHardware::Impl::dropProcs(Match match) {
    // The shared pointers keep the procs alive after they leave the map, until their streams are
    // closed and the notification task lets them go.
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
    // The references move into the task, so that this thread is not the one to destroy a callable
    // the vector was the last to hold.
    if (!dropped.empty()) notifications.post([dropped = std::move(dropped)]() mutable { dropped.clear(); });
}

void PulseAudioHardware::Impl::updateEntry(Entry entry) {
    bool changed = false;
    {
        std::lock_guard lock(tableMutex);
        // PulseAudio numbers sinks and sources separately, so sink 3 and source 3 can exist
        // together; the kind is part of the key.
        const auto key = std::make_pair(entry.isSink, entry.paIndex);
        auto found = byIndex.find(key);
        if (found == byIndex.end()) {
            // The id is counted up here and not derived from the server's index. A device that
            // goes away and comes back gets a new id, and the old one finds nothing.
            const AudioDeviceID id = nextDeviceID++;
            byIndex.emplace(key, id);
            devices.emplace(id, std::move(entry));
            changed = true;
        } else {
            Entry& existing = devices[found->second];
            // Compared before the move, which leaves `entry` without its contents. The id stays
            // the same, so callers keep their hold on a device whose description or format
            // changed.
            changed = !existing.sameAs(entry);
            existing = std::move(entry);
        }
    }
    // Volume and state changes come as change events too; only what we expose is announced.
    if (changed) fire(AudioHardwareProperty::devices);
}

void PulseAudioHardware::Impl::removeEntry(bool isSink, std::uint32_t paIndex) {
    AudioDeviceID id = kUnknownAudioDevice;
    {
        std::lock_guard lock(tableMutex);
        auto found = byIndex.find({isSink, paIndex});
        // A removal for a device that is not in the table, for instance after forgetAllDevices(),
        // announces nothing.
        if (found == byIndex.end()) return;
        id = found->second;
        byIndex.erase(found);
        devices.erase(id);
    }
    // Done after the table's lock is released; the procs are found by our id, as the entry itself
    // is gone.
    dropProcs([id](const Proc& proc) { return proc.device == id; });
    fire(AudioHardwareProperty::devices);
}

void PulseAudioHardware::Impl::forgetAllDevices() {
    {
        std::lock_guard lock(tableMutex);
        // The default names are kept, but defaultDevice() finds no device for them in an empty
        // table. nextDeviceID is not reset either, so after a reconnect the devices come back
        // under new ids.
        devices.clear();
        byIndex.clear();
        streams.clear();
    }
    // With the table empty, a device that was running now counts as not running, and its listeners
    // hear of that.
    announceRunningChanges();
    dropProcs([](const Proc&) { return true; });
    fire(AudioHardwareProperty::devices);
}

void PulseAudioHardware::Impl::onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* impl = static_cast<Impl*>(userdata);
    // The callback comes once for each sink and a last time with `eol` set: positive at the end of
    // the list, negative on an error. Both wake a waiting constructor.
    if (eol || !info) {
        pa_threaded_mainloop_signal(impl->loop, 0);
        return;
    }
    Entry entry;
    entry.isSink = true;
    entry.paIndex = info->index;
    entry.name = QString::fromUtf8(info->name);
    // A missing or empty description gives way to the name, so that a device has something to
    // show.
    entry.description = info->description && *info->description ? QString::fromUtf8(info->description) : entry.name;
    entry.transport = transportFrom(info->name, info->proplist, info->flags & PA_SINK_NETWORK);
    entry.format = formatFromSpec(info->sample_spec);
    impl->updateEntry(std::move(entry));
}

void PulseAudioHardware::Impl::onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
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
    // A monitor source is virtual by what it is, before its name, network flag or properties are
    // looked at.
    entry.transport = info->monitor_of_sink != PA_INVALID_INDEX
                          ? AudioTransportKind::virtualDevice
                          : transportFrom(info->name, info->proplist, info->flags & PA_SOURCE_NETWORK);
    entry.format = formatFromSpec(info->sample_spec);
    impl->updateEntry(std::move(entry));
}

void PulseAudioHardware::Impl::onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* impl = static_cast<Impl*>(userdata);
    // A failed request brings no info: the names known so far stay, and the waiting constructor is
    // still woken.
    if (info) {
        const QString sink = info->default_sink_name ? QString::fromUtf8(info->default_sink_name) : QString();
        const QString source = info->default_source_name ? QString::fromUtf8(info->default_source_name) : QString();
        bool sinkChanged, sourceChanged;
        {
            std::lock_guard lock(impl->tableMutex);
            // Compared and stored under one lock, announced after it. A server event that changes
            // neither name fires nothing.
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

std::optional<bool> PulseAudioHardware::Impl::runningLocked(AudioDeviceID device) const { // tableMutex held
    auto found = devices.find(device);
    // An unknown device gives no answer, which differs from false for a known but idle one.
    if (found == devices.end()) return std::nullopt;
    // The key's first part is true for a sink input and false for a source output, so it must
    // match the device's kind: an uncorked stream {true, 12} on device index 3 makes sink 3 run,
    // not source 3. A program that reads a sink's monitor is filed under the monitor source's own
    // index and does not make the sink run.
    for (const auto& [key, use] : streams)
        if (key.first == found->second.isSink && use.deviceIndex == found->second.paIndex && !use.corked) return true;
    return false;
}

// Tells the running-state listeners of devices whose state flipped.
void PulseAudioHardware::Impl::announceRunningChanges() {
    // The states are worked out when the task runs, not when it is posted. A stream that starts
    // and stops before that leaves no difference and calls nobody.
    notifications.post([this] {
        std::vector<std::function<void()>> callbacks;
        std::map<AudioDeviceID, bool> now;
        {
            std::lock_guard listenersLock(listenerMutex);
            {
                std::lock_guard table(tableMutex);
                // The map holds a device once however many listeners it has, so its state is
                // compared once and then told to all of them. Otherwise the first listener's
                // update of lastRunning would hide the change from the rest. A device that is gone
                // counts as not running.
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

void PulseAudioHardware::Impl::updateStream(bool sinkInput, std::uint32_t index, std::uint32_t deviceIndex, bool corked) {
    {
        std::lock_guard lock(tableMutex);
        // Overwrites what was known of the stream. When sink input 7 moves from sink 3 to sink 5,
        // this one assignment takes it from the first and gives it to the second, and both changes
        // are announced together.
        streams[{sinkInput, index}] = StreamUse{deviceIndex, corked};
    }
    announceRunningChanges();
}

void PulseAudioHardware::Impl::removeStream(bool sinkInput, std::uint32_t index) {
    {
        std::lock_guard lock(tableMutex);
        streams.erase({sinkInput, index});
    }
    // Also posted when the stream was unknown; the comparison with lastRunning then finds nothing
    // to tell.
    announceRunningChanges();
}

void PulseAudioHardware::Impl::onSinkInputInfo(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    auto* impl = static_cast<Impl*>(userdata);
    if (eol || !info) {
        pa_threaded_mainloop_signal(impl->loop, 0);
        return;
    }
    impl->updateStream(true, info->index, info->sink, info->corked != 0);
}

void PulseAudioHardware::Impl::onSourceOutputInfo(pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
    auto* impl = static_cast<Impl*>(userdata);
    if (eol || !info) {
        pa_threaded_mainloop_signal(impl->loop, 0);
        return;
    }
    impl->updateStream(false, info->index, info->source, info->corked != 0);
}

void PulseAudioHardware::Impl::onSubscription(pa_context* context, pa_subscription_event_type_t event, std::uint32_t index, void* userdata) {
    auto* impl = static_cast<Impl*>(userdata);
    // The event packs the kind of object and what happened to it into one value. It carries no
    // more than an index, so for a new or changed object its info is asked for and arrives through
    // the same callbacks as the first listing. A removed object has nothing left to ask for and is
    // dropped at once.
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
    // Null after a removal or when the request could not be made.
    if (operation) pa_operation_unref(operation);
}

AudioResult<std::vector<AudioDeviceID>> PulseAudioHardware::deviceIDs() const {
    // Without a connection the answer is an error and not an empty list, so a caller can tell a
    // missing server from one without devices.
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
    // A device has one stream in its own direction and none in the other: a sink gives 1 for
    // output and 0 for input.
    return e->isSink == (scope == AudioScope::output) ? 1u : 0u;
}

AudioResult<AudioStreamFormat> PulseAudioHardware::streamFormat(AudioDeviceID device, AudioScope scope) const {
    const auto e = d->entry(device);
    if (!e) return {AudioHardwareStatus::badDevice, std::nullopt};
    // A device asked for the wrong direction gets a different error from an unknown device.
    if (e->isSink != (scope == AudioScope::output)) return {AudioHardwareStatus::unknownProperty, std::nullopt};
    return {AudioHardwareStatus::noError, e->format};
}

std::optional<AudioDeviceID> PulseAudioHardware::defaultDevice(AudioScope scope) const {
    std::lock_guard lock(d->tableMutex);
    const bool sink = scope == AudioScope::output;
    // The default is stored as a name and matched on each call, so the server may name it before
    // its device is listed; until then there is no answer.
    const QString& name = sink ? d->defaultSinkName : d->defaultSourceName;
    for (const auto& [id, entry] : d->devices)
        if (entry.isSink == sink && entry.name == name) return id;
    return std::nullopt;
}

std::optional<AudioDeviceID> PulseAudioHardware::translateUIDToDevice(const QString& uid, AudioDeviceID translator) const {
    if (translator != kSoundServerObject && translator != kVirtualDriverObject) return std::nullopt;
    std::lock_guard lock(d->tableMutex);
    // Sinks are searched first, so a sink wins over a source of the same name.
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
    // Both halves must be there; with one of them missing the driver counts as absent.
    if (!d->hasDevice(true, QString::fromUtf8(kFeedSinkName)) || !d->hasDevice(false, QString::fromUtf8(kTapSourceName))) return std::nullopt;
    return kVirtualDriverObject;
}

AudioStatus PulseAudioHardware::setVirtualAudioAvailable(AudioDeviceID driverObject, bool available) {
    // The driver is looked up again, so an id obtained while its devices existed is refused once
    // they are gone.
    if (driverObject != kVirtualDriverObject || !virtualDriverObject(VirtualAudioDriver::identifier)) return AudioHardwareStatus::badObject;
    // The result tells whether the file was written, not whether anything has acted on it.
    return VirtualAudioAvailabilityFile::write(available) ? AudioHardwareStatus::noError : AudioHardwareStatus::unspecified;
}

AudioHardwareListenerID PulseAudioHardware::addListener(AudioHardwareProperty property, std::function<void()> callback) {
    std::lock_guard lock(d->listenerMutex);
    // Both kinds of listener draw their ids from this one counter, so removeListener() can erase
    // an id from both maps without knowing its kind.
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
    // An id of 0 means refused. The device is checked before listenerMutex is taken;
    // deviceExists() takes tableMutex and releases it again, which keeps the locking order.
    if (!callback || !deviceExists(device)) return 0;
    std::lock_guard lock(d->listenerMutex);
    const auto id = d->nextListener++;
    d->runningListeners.emplace(id, Impl::RunningListener{device, std::move(callback)});
    std::lock_guard table(d->tableMutex);
    // The present state is the starting point for later comparisons. Without it, the first
    // announcement after this would call the listener even though nothing had changed.
    d->lastRunning[device] = d->runningLocked(device).value_or(false);
    return id;
}

void PulseAudioHardware::removeListener(AudioHardwareListenerID listener) {
    {
        // Held only for the erasing: a delivery under way may need this mutex, and waiting for it
        // below with the mutex held would deadlock.
        std::lock_guard lock(d->listenerMutex);
        d->listeners.erase(listener);
        d->runningListeners.erase(listener);
    }
    // A delivery already under way finishes before we return.
    if (!d->notifications.isCurrent()) d->notifications.drain();
}

} // namespace ombrelo
