/*
 * Models a sound system in memory: devices, defaults, listeners, loopbacks and device callbacks,
 * driven by explicit calls instead of real hardware. Nothing here starts a thread; pumpInput and
 * pumpOutput run one device cycle on the caller's thread, and an output cycle feeds the loopback
 * that pumpLoopbackInput later delivers as input. m_mutex guards the device and callback state and
 * is not recursive, so device callbacks and listeners run without it. m_listenerMutex guards the
 * listeners and is held while they run, so it must not be taken while m_mutex is held. Scripted
 * failures are looked up before an operation takes effect, and many operations also log a Call
 * with the resulting status.
 */
#include "Platform/Audio/SimulatedAudioHardware.h"

#include <algorithm>
#include <cstring>

namespace ombrelo {

namespace {

// Output buffers start with a pattern, so a callback that leaves bytes unwritten shows.
constexpr char kUnwrittenByte = char(0xA5);

// Returns a reference into the device, usable only while that device is kept in place by the lock.
// An empty format means the device has no stream in that direction.
const std::optional<AudioStreamFormat>& formatOf(const SimulatedAudioHardware::Device& device, AudioScope scope) {
    return scope == AudioScope::input ? device.inputFormat : device.outputFormat;
}

} // namespace

SimulatedAudioHardware::SimulatedAudioHardware() = default;

SimulatedAudioHardware::~SimulatedAudioHardware() {
    std::unique_lock lock(m_mutex);
    for (auto& [id, proc] : m_procs) {
        // Cleared before waiting, because waitIdle gives up the mutex and a new pump pass must not
        // pick the callback up meanwhile.
        proc->started = false;
        waitIdle(lock, proc);
    }
    m_procs.clear();
}

AudioDeviceID SimulatedAudioHardware::addDevice(Device device) {
    AudioDeviceID id;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextID++;
        m_devices.emplace(id, std::move(device));
    }
    // Fired after the lock is released, since a listener will usually read the device list back
    // and that takes m_mutex.
    fire(AudioHardwareProperty::devices);
    return id;
}

void SimulatedAudioHardware::removeDevice(AudioDeviceID id) {
    std::vector<std::shared_ptr<Proc>> dropped;
    bool defaultInputChanged = false, defaultOutputChanged = false;
    {
        std::unique_lock lock(m_mutex);
        // An unknown id changes nothing and notifies nobody. Erasing the device first also makes
        // later start requests for it fail with badDevice while the callbacks below are being
        // drained.
        if (!m_devices.erase(id)) return;
        for (auto it = m_procs.begin(); it != m_procs.end();) {
            if (it->second->device == id) {
                it->second->started = false;
                waitIdle(lock, it->second);
                // Keeps the callback object alive past its removal from the map, so that its
                // callable is not destroyed under the lock.
                dropped.push_back(it->second);
                it = m_procs.erase(it);
            } else {
                ++it;
            }
        }
        // A default that pointed at the device becomes empty; no other device is chosen. Its
        // listeners hear of it only after the device list change.
        if (m_defaultInput == id) m_defaultInput.reset(), defaultInputChanged = true;
        if (m_defaultOutput == id) m_defaultOutput.reset(), defaultOutputChanged = true;
        m_loopbackData.erase(id);
        // The device may be either end of a loopback, so both the source and the destination are
        // checked.
        std::erase_if(m_loopbacks, [id](const auto& entry) { return entry.first == id || entry.second == id; });
    }
    dropped.clear(); // the callables (and what they hold) go outside the lock
    fire(AudioHardwareProperty::devices);
    if (defaultInputChanged) fire(AudioHardwareProperty::defaultInputDevice);
    if (defaultOutputChanged) fire(AudioHardwareProperty::defaultOutputDevice);
}

// The change runs under m_mutex and must not call back into this object. Listeners are told even
// if it altered nothing, but not when the id is unknown.
void SimulatedAudioHardware::updateDevice(AudioDeviceID id, const std::function<void(Device&)>& change) {
    {
        std::lock_guard lock(m_mutex);
        auto it = m_devices.find(id);
        if (it == m_devices.end()) return;
        change(it->second);
    }
    fire(AudioHardwareProperty::devices);
}

std::optional<SimulatedAudioHardware::Device> SimulatedAudioHardware::device(AudioDeviceID id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find(id);
    if (it == m_devices.end()) return std::nullopt;
    return it->second;
}

// The id is stored as given, without checking that such a device exists, and listeners fire even
// when the value stays the same.
void SimulatedAudioHardware::setDefaultDevice(AudioScope scope, std::optional<AudioDeviceID> id) {
    {
        std::lock_guard lock(m_mutex);
        (scope == AudioScope::input ? m_defaultInput : m_defaultOutput) = id;
    }
    fire(scope == AudioScope::input ? AudioHardwareProperty::defaultInputDevice : AudioHardwareProperty::defaultOutputDevice);
}

// Adds four devices in two loopback pairs: what is rendered to the feed arrives at the microphone,
// and what is rendered to the speaker arrives at the tap. The feed and the tap appear in the
// device list only if hiddenDevicesListed is set.
SimulatedAudioHardware::VirtualDriver SimulatedAudioHardware::installVirtualDriver(AudioStreamFormat format, bool hiddenDevicesListed) {
    VirtualDriver driver;
    {
        std::lock_guard lock(m_mutex);
        driver.driverObject = m_nextID++;
    }
    // Must run without the lock, as addDevice takes it and notifies listeners, once for each of
    // the four devices.
    const auto make = [&](const char* name, std::optional<QString> uid, bool input, bool output, bool listed) {
        Device device;
        device.name = QString::fromUtf8(name);
        device.uid = std::move(uid);
        device.transport = AudioTransportKind::virtualDevice;
        if (input) device.inputFormat = format;
        if (output) device.outputFormat = format;
        device.listed = listed;
        return addDevice(std::move(device));
    };
    driver.microphone = make("OmbriAI Mic", QStringLiteral("ombriai_mic"), true, false, true);
    driver.speaker = make("OmbriAI Speaker", QStringLiteral("ombriai_speaker"), false, true, true);
    driver.microphoneFeed = make("OmbriAI Mic Feed", VirtualAudioDriver::microphoneFeedUID, false, true, hiddenDevicesListed);
    driver.speakerTap = make("OmbriAI Speaker Tap", VirtualAudioDriver::speakerTapUID, true, false, hiddenDevicesListed);
    connectLoopback(driver.microphoneFeed, driver.microphone);
    connectLoopback(driver.speaker, driver.speakerTap);
    std::lock_guard lock(m_mutex);
    // Published last, so virtualDriverObject finds the driver only once all four devices and both
    // loopbacks exist.
    m_driver = driver;
    return driver;
}

void SimulatedAudioHardware::uninstallVirtualDriver() {
    std::optional<VirtualDriver> driver;
    {
        std::lock_guard lock(m_mutex);
        // The driver is forgotten before its devices go, so a listener that runs during the
        // removals no longer finds it. A second uninstall sees an empty value and returns.
        driver = std::exchange(m_driver, std::nullopt);
    }
    if (!driver) return;
    for (AudioDeviceID id : {driver->microphone, driver->speaker, driver->microphoneFeed, driver->speakerTap}) removeDevice(id);
}

std::optional<bool> SimulatedAudioHardware::virtualAudioAvailable() const {
    std::lock_guard lock(m_mutex);
    return m_available;
}

int SimulatedAudioHardware::availabilityWriteCount() const {
    std::lock_guard lock(m_mutex);
    return m_availabilityWrites;
}

// The failure waits for the first matching operation and is then used up. A status of noError is
// allowed too: the operation then answers success without having done its work.
void SimulatedAudioHardware::failNext(Operation operation, AudioDeviceID device, AudioStatus status) {
    std::lock_guard lock(m_mutex);
    m_failures.push_back({operation, device, status, true});
}

void SimulatedAudioHardware::failAlways(Operation operation, AudioDeviceID device, AudioStatus status) {
    std::lock_guard lock(m_mutex);
    m_failures.push_back({operation, device, status, false});
}

void SimulatedAudioHardware::clearFailures() {
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

std::vector<SimulatedAudioHardware::Call> SimulatedAudioHardware::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void SimulatedAudioHardware::clearCalls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

// The caller holds m_mutex. The oldest match wins, and an entry for kUnknownAudioDevice matches
// every device. A failAlways entered before a failNext for the same operation and device therefore
// hides it until the failures are cleared.
std::optional<SimulatedAudioHardware::Failure> SimulatedAudioHardware::takeFailure(Operation operation, AudioDeviceID device) const {
    for (auto it = m_failures.begin(); it != m_failures.end(); ++it) {
        if (it->operation != operation) continue;
        if (it->device != kUnknownAudioDevice && it->device != device) continue;
        Failure failure = *it;
        if (failure.once) m_failures.erase(it);
        return failure;
    }
    return std::nullopt;
}

void SimulatedAudioHardware::record(Call call) const { m_calls.push_back(call); }

// Call without m_mutex held. The ids are collected first because a callback may change the
// listener map, which would upset a loop running over it.
void SimulatedAudioHardware::fire(AudioHardwareProperty property) {
    std::lock_guard listeners(m_listenerMutex);
    std::vector<AudioHardwareListenerID> ids;
    for (const auto& [id, entry] : m_listeners)
        if (entry.first == property) ids.push_back(id);
    for (AudioHardwareListenerID id : ids) {
        auto it = m_listeners.find(id); // a listener may have removed another one
        if (it == m_listeners.end()) continue;
        // Runs from a copy, so a listener that removes itself does not destroy the function it is
        // executing.
        auto callback = it->second.second;
        callback();
    }
}

// Expects the lock held and returns with it held, but releases it while waiting, so state read
// before the call may have changed. Callers clear started first, which keeps new pump passes from
// raising the count again.
void SimulatedAudioHardware::waitIdle(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Proc>& proc) {
    // A callback that stops its own proc must not wait for itself.
    m_idle.wait(lock, [&] { return proc->inFlight == 0 || proc->runner == std::this_thread::get_id(); });
}

int SimulatedAudioHardware::pumpInput(AudioDeviceID device, const std::vector<QByteArray>& buffers) { return runInput(device, buffers); }

// Returns how many callbacks ran, or 0 when the device is missing or has no input. The callbacks
// to run are chosen and counted as in flight under the lock, then called without it so that they
// may use this object.
int SimulatedAudioHardware::runInput(AudioDeviceID device, std::vector<QByteArray> buffers) {
    std::vector<std::shared_ptr<Proc>> running;
    std::uint32_t channelsPerBuffer = 1;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_devices.find(device);
        if (it == m_devices.end() || !it->second.inputFormat) return 0;
        channelsPerBuffer = it->second.inputFormat->channelsPerBuffer();
        for (auto& [id, proc] : m_procs) {
            if (proc->device == device && proc->scope == AudioScope::input && proc->started) {
                ++proc->inFlight;
                // Remembers the pumping thread, which lets a callback stop or destroy itself
                // without waiting for its own end.
                proc->runner = std::this_thread::get_id();
                running.push_back(proc);
            }
        }
    }
    std::vector<AudioBuffer> list(buffers.size());
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        // QByteArray shares its data until written to, so this gives the cycle its own bytes and a
        // callback cannot alter the caller's.
        buffers[i].detach();
        list[i] = AudioBuffer{channelsPerBuffer, std::uint32_t(buffers[i].size()), buffers[i].data()};
    }
    AudioBufferList view{list.data(), std::uint32_t(list.size())};
    for (auto& proc : running) {
        AudioBufferList copy = view; // each callback sees the list as it was delivered
        // Only the descriptors are renewed: if one callback sets a size to 0, the next still sees
        // the full size. The sample bytes behind them are shared by all callbacks of the pass.
        std::vector<AudioBuffer> fresh = list;
        copy.buffers = fresh.data();
        proc->callback(copy);
        std::lock_guard lock(m_mutex);
        --proc->inFlight;
        proc->runner = {};
    }
    // Waiters are woken once per pass, after the last callback, not after each one.
    m_idle.notify_all();
    return int(running.size());
}

// Runs every started output callback on buffers of its own and does not mix them: the result is
// what the last one rendered. It is empty when the device is missing, has no output or has no
// started callback.
std::vector<QByteArray> SimulatedAudioHardware::pumpOutput(AudioDeviceID device, std::uint32_t frames) {
    std::vector<std::shared_ptr<Proc>> running;
    AudioStreamFormat format;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_devices.find(device);
        if (it == m_devices.end() || !it->second.outputFormat) return {};
        format = *it->second.outputFormat;
        for (auto& [id, proc] : m_procs) {
            if (proc->device == device && proc->scope == AudioScope::output && proc->started) {
                ++proc->inFlight;
                proc->runner = std::this_thread::get_id();
                running.push_back(proc);
            }
        }
    }
    std::vector<QByteArray> rendered;
    for (auto& proc : running) {
        // For 480 frames of 8 bytes each buffer holds 3840 bytes. The copies share storage at
        // first, and the data() call below separates them.
        std::vector<QByteArray> buffers(format.bufferCount(), QByteArray(int(frames * format.bytesPerFrame()), kUnwrittenByte));
        std::vector<AudioBuffer> list(buffers.size());
        for (std::size_t i = 0; i < buffers.size(); ++i)
            list[i] = AudioBuffer{format.channelsPerBuffer(), std::uint32_t(buffers[i].size()), buffers[i].data()};
        AudioBufferList view{list.data(), std::uint32_t(list.size())};
        proc->callback(view);
        rendered = std::move(buffers);
        std::lock_guard lock(m_mutex);
        --proc->inFlight;
        proc->runner = {};
    }
    m_idle.notify_all();
    // Loopbacks carry interleaved audio in one buffer, so a format that is not interleaved is
    // rendered but not passed on.
    if (!rendered.empty() && format.interleaved) playInto(device, rendered.front());
    return rendered;
}

QByteArray SimulatedAudioHardware::pumpOutputInterleaved(AudioDeviceID device, std::uint32_t frames) {
    auto rendered = pumpOutput(device, frames);
    return rendered.empty() ? QByteArray() : rendered.front();
}

void SimulatedAudioHardware::connectLoopback(AudioDeviceID outputDevice, AudioDeviceID inputDevice) {
    std::lock_guard lock(m_mutex);
    // An output feeds one input at most; connecting it again replaces the earlier destination.
    m_loopbacks[outputDevice] = inputDevice;
}

void SimulatedAudioHardware::playInto(AudioDeviceID outputDevice, const QByteArray& interleaved) {
    std::lock_guard lock(m_mutex);
    auto it = m_loopbacks.find(outputDevice);
    // Data piles up at the receiving device until it is taken. Output without a loopback is
    // dropped here.
    if (it != m_loopbacks.end()) m_loopbackData[it->second].append(interleaved);
}

QByteArray SimulatedAudioHardware::takeLoopback(AudioDeviceID inputDevice) {
    std::lock_guard lock(m_mutex);
    // Hands over all waiting bytes and leaves the queue empty, so each byte is delivered once.
    return std::exchange(m_loopbackData[inputDevice], QByteArray());
}

// Returns the number of cycles, not of callbacks. The waiting data is consumed even if no input
// callback is started.
int SimulatedAudioHardware::pumpLoopbackInput(AudioDeviceID inputDevice, std::uint32_t framesPerCycle) {
    std::uint32_t bytesPerFrame = 0;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_devices.find(inputDevice);
        if (it == m_devices.end() || !it->second.inputFormat) return 0;
        bytesPerFrame = it->second.inputFormat->bytesPerFrame();
    }
    const QByteArray waiting = takeLoopback(inputDevice);
    // Both factors are at least 1, since a step of 0 would keep the loop below from ending.
    const int cycleBytes = int(std::max<std::uint32_t>(framesPerCycle, 1) * std::max<std::uint32_t>(bytesPerFrame, 1));
    int cycles = 0;
    // The last cycle may be short: 2500 waiting bytes with 256 frames of 4 bytes make cycles of
    // 1024, 1024 and 452 bytes.
    for (int offset = 0; offset < waiting.size(); offset += cycleBytes) {
        runInput(inputDevice, {waiting.mid(offset, cycleBytes)});
        ++cycles;
    }
    return cycles;
}

// kUnknownAudioDevice counts the callbacks of all devices, started or not.
int SimulatedAudioHardware::ioProcCount(AudioDeviceID device) const {
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_procs.begin(), m_procs.end(),
                             [&](const auto& entry) { return device == kUnknownAudioDevice || entry.second->device == device; }));
}

bool SimulatedAudioHardware::isRunning(AudioDeviceID device, AudioScope scope) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_procs.begin(), m_procs.end(), [&](const auto& entry) {
        return entry.second->device == device && entry.second->scope == scope && entry.second->started;
    });
}

int SimulatedAudioHardware::listenerCount() const {
    std::lock_guard lock(m_listenerMutex);
    return int(m_listeners.size());
}

AudioResult<std::vector<AudioDeviceID>> SimulatedAudioHardware::deviceIDs() const {
    std::lock_guard lock(m_mutex);
    // To make listing fail, script the failure for kSoundServerObject or for kUnknownAudioDevice.
    // This read leaves no entry in the call log.
    if (auto failure = takeFailure(Operation::listDevices, kSoundServerObject)) return {failure->status, std::nullopt};
    std::vector<AudioDeviceID> ids;
    for (const auto& [id, device] : m_devices)
        if (device.listed) ids.push_back(id);
    return {AudioHardwareStatus::noError, std::move(ids)};
}

std::optional<QString> SimulatedAudioHardware::deviceName(AudioDeviceID id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find(id);
    if (it == m_devices.end() || !it->second.nameReadable) return std::nullopt;
    return it->second.name;
}

// Empty in three cases a caller cannot tell apart: no such device, a UID scripted as unreadable,
// or a device that has none.
std::optional<QString> SimulatedAudioHardware::deviceUID(AudioDeviceID id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find(id);
    if (it == m_devices.end() || !it->second.uidReadable) return std::nullopt;
    return it->second.uid;
}

std::optional<AudioTransportKind> SimulatedAudioHardware::transportKind(AudioDeviceID id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find(id);
    if (it == m_devices.end() || !it->second.transportReadable) return std::nullopt;
    return it->second.transport;
}

std::optional<std::uint32_t> SimulatedAudioHardware::streamCount(AudioDeviceID id, AudioScope scope) const {
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find(id);
    if (it == m_devices.end() || !it->second.streamsReadable) return std::nullopt;
    // A direction has one stream or none, so a readable device without that direction answers 0,
    // while an unreadable one answers nothing.
    return formatOf(it->second, scope) ? 1u : 0u;
}

AudioResult<AudioStreamFormat> SimulatedAudioHardware::streamFormat(AudioDeviceID id, AudioScope scope) const {
    std::lock_guard lock(m_mutex);
    AudioResult<AudioStreamFormat> result;
    auto it = m_devices.find(id);
    // Checked before the device itself, so a one-time failure is used up even when the id does not
    // exist.
    if (auto failure = takeFailure(Operation::readFormat, id)) {
        result.status = failure->status;
        if (failure->status == AudioHardwareStatus::noError) result.value = AudioStreamFormat{}; // read, but unusable
    } else if (it == m_devices.end()) {
        result.status = AudioHardwareStatus::badDevice;
    } else if (!formatOf(it->second, scope)) {
        result.status = AudioHardwareStatus::unknownProperty;
    } else {
        result.value = formatOf(it->second, scope);
    }
    record({Operation::readFormat, id, scope, 0, result.status});
    return result;
}

std::optional<AudioDeviceID> SimulatedAudioHardware::defaultDevice(AudioScope scope) const {
    std::lock_guard lock(m_mutex);
    return scope == AudioScope::input ? m_defaultInput : m_defaultOutput;
}

// The sound server finds only listed devices, while the driver object also finds hidden ones. With
// the feed hidden, its UID gives nothing through kSoundServerObject but gives the device through
// the driver. Any other translator finds nothing.
std::optional<AudioDeviceID> SimulatedAudioHardware::translateUIDToDevice(const QString& uid, AudioDeviceID translator) const {
    std::lock_guard lock(m_mutex);
    const bool byDriver = m_driver && translator == m_driver->driverObject;
    if (!byDriver && translator != kSoundServerObject) return std::nullopt;
    for (const auto& [id, device] : m_devices) {
        if (device.uid != uid) continue;
        // A hidden match does not end the search, so a listed device with the same UID further on
        // can still be found.
        if (device.listed || byDriver) return id;
    }
    return std::nullopt;
}

bool SimulatedAudioHardware::deviceExists(AudioDeviceID id) const {
    std::lock_guard lock(m_mutex);
    return m_devices.count(id) > 0;
}

std::optional<AudioDeviceID> SimulatedAudioHardware::virtualDriverObject(const QString& driverIdentifier) const {
    std::lock_guard lock(m_mutex);
    if (m_driver && driverIdentifier == VirtualAudioDriver::identifier) return m_driver->driverObject;
    return std::nullopt;
}

AudioStatus SimulatedAudioHardware::setVirtualAudioAvailable(AudioDeviceID driverObject, bool available) {
    std::lock_guard lock(m_mutex);
    AudioStatus status = AudioHardwareStatus::noError;
    // A wrong object is refused before scripted failures are looked at, so a one-time failure
    // stays in store for a valid call.
    if (!m_driver || driverObject != m_driver->driverObject) {
        status = AudioHardwareStatus::badObject;
    } else if (auto failure = takeFailure(Operation::setAvailable, driverObject)) {
        status = failure->status;
    } else {
        m_available = available;
        // Counts only writes that took effect; refused ones appear in the call log with their
        // status.
        ++m_availabilityWrites;
    }
    record({Operation::setAvailable, driverObject, AudioScope::output, 0, status});
    return status;
}

AudioHardwareListenerID SimulatedAudioHardware::addListener(AudioHardwareProperty property, std::function<void()> callback) {
    std::lock_guard lock(m_listenerMutex);
    // Both kinds of listener draw ids from this one counter, so removeListener can tell from the
    // id alone which listener is meant.
    const auto id = m_nextListener++;
    m_listeners.emplace(id, std::make_pair(property, std::move(callback)));
    return id;
}

void SimulatedAudioHardware::removeListener(AudioHardwareListenerID listener) {
    // Declared before the lock so that it is destroyed after it: the callable, and whatever it
    // holds, is released once the mutex is free. An unknown id is ignored.
    std::function<void()> released;
    std::lock_guard lock(m_listenerMutex);
    auto it = m_listeners.find(listener);
    if (it != m_listeners.end()) {
        released = std::move(it->second.second);
        m_listeners.erase(it);
        return;
    }
    auto running = m_runningListeners.find(listener);
    if (running == m_runningListeners.end()) return;
    released = std::move(running->second.second);
    m_runningListeners.erase(running);
}

std::optional<bool> SimulatedAudioHardware::isRunningSomewhere(AudioDeviceID device) const {
    std::function<void(AudioDeviceID)> hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_runningReadHook;
    }
    // Runs before the state is read and without the lock, so a hook may change the state or remove
    // the device and this read already answers accordingly.
    if (hook) hook(device);
    std::lock_guard lock(m_mutex);
    if (!m_runningReadable || !m_devices.count(device)) return std::nullopt;
    auto it = m_runningSomewhere.find(device);
    // A device whose state was never set counts as not running; an empty answer is kept for
    // missing or unreadable devices.
    return it != m_runningSomewhere.end() && it->second;
}

AudioHardwareListenerID SimulatedAudioHardware::addRunningStateListener(AudioDeviceID device, std::function<void()> callback) {
    {
        std::lock_guard lock(m_mutex);
        // 0 stands for a refused listener, given when watching is switched off or the device is
        // missing. The check has its own scope so that the two mutexes are not held together.
        if (!m_runningWatchable || !m_devices.count(device)) return 0;
    }
    std::lock_guard lock(m_listenerMutex);
    const auto id = m_nextListener++;
    m_runningListeners.emplace(id, std::make_pair(device, std::move(callback)));
    return id;
}

void SimulatedAudioHardware::setRunningSomewhere(AudioDeviceID device, bool running) {
    {
        std::lock_guard lock(m_mutex);
        // Stored before the listeners run, so one that reads the state back sees the new value.
        // They run even if the value is unchanged, and separately from whether callbacks are
        // started on the device.
        m_runningSomewhere[device] = running;
    }
    std::lock_guard listeners(m_listenerMutex);
    std::vector<AudioHardwareListenerID> ids;
    for (const auto& [id, entry] : m_runningListeners)
        if (entry.first == device) ids.push_back(id);
    for (AudioHardwareListenerID id : ids) {
        auto it = m_runningListeners.find(id);
        if (it == m_runningListeners.end()) continue;
        auto callback = it->second.second;
        callback();
    }
}

// Affects reading only: listeners can still be added and are still called.
void SimulatedAudioHardware::setRunningStateReadable(bool readable) {
    std::lock_guard lock(m_mutex);
    m_runningReadable = readable;
}

void SimulatedAudioHardware::setRunningStateReadHook(std::function<void(AudioDeviceID)> hook) {
    std::lock_guard lock(m_mutex);
    m_runningReadHook = std::move(hook);
}

void SimulatedAudioHardware::setRunningStateWatchable(bool watchable) {
    std::lock_guard lock(m_mutex);
    m_runningWatchable = watchable;
}

int SimulatedAudioHardware::runningStateListenerCount(AudioDeviceID device) const {
    std::lock_guard lock(m_listenerMutex);
    int count = 0;
    for (const auto& [id, entry] : m_runningListeners)
        if (device == kUnknownAudioDevice || entry.first == device) ++count;
    return count;
}

// Registers a callback that stays stopped until startDeviceCallback. The device must exist, have a
// stream in the given scope, and the callable must not be empty.
AudioResult<AudioDeviceCallbackID> SimulatedAudioHardware::createDeviceCallback(AudioDeviceID device, AudioScope scope, AudioDeviceCallback proc) {
    std::lock_guard lock(m_mutex);
    AudioResult<AudioDeviceCallbackID> result;
    auto it = m_devices.find(device);
    if (auto failure = takeFailure(Operation::createDeviceCallback, device)) {
        result.status = failure->status; // status 0 here: "success" without an identifier
    } else if (it == m_devices.end()) {
        result.status = AudioHardwareStatus::badDevice;
    } else if (!formatOf(it->second, scope) || !proc) {
        result.status = AudioHardwareStatus::illegalOperation;
    } else {
        const AudioDeviceCallbackID id = m_nextProc++;
        m_procs.emplace(id, std::make_shared<Proc>(Proc{device, scope, std::move(proc), false, 0, {}}));
        result.value = id;
    }
    // Logs 0 as the callback id when none was created.
    record({Operation::createDeviceCallback, device, scope, result.value.value_or(0), result.status});
    return result;
}

// Shared checks for starting, stopping and destroying, made under the caller's lock. An empty
// result means go ahead, and it also guarantees that the callback exists and belongs to the
// device, which the callers rely on when they use the pointer.
std::optional<AudioStatus> SimulatedAudioHardware::procCallFailure(Operation operation, AudioDeviceID device, const Proc* proc) const {
    if (auto failure = takeFailure(operation, device)) return failure->status;
    if (!m_devices.count(device)) return AudioHardwareStatus::badDevice;
    if (!proc || proc->device != device) return AudioHardwareStatus::illegalOperation;
    return std::nullopt;
}

AudioStatus SimulatedAudioHardware::startDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID procID) {
    std::lock_guard lock(m_mutex);
    AudioStatus status = AudioHardwareStatus::noError;
    auto it = m_procs.find(procID);
    if (auto failure = procCallFailure(Operation::startDeviceCallback, device, it != m_procs.end() ? it->second.get() : nullptr)) {
        status = *failure;
    } else {
        it->second->started = true;
    }
    // An unknown callback has no scope, so input is logged in its place.
    record({Operation::startDeviceCallback, device, it != m_procs.end() ? it->second->scope : AudioScope::input, procID, status});
    return status;
}

// Once this succeeds without a scripted failure, the callback is no longer running on another
// thread. Called from within the callback itself, it returns while that callback is still on the
// stack.
AudioStatus SimulatedAudioHardware::stopDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID procID) {
    std::unique_lock lock(m_mutex);
    AudioStatus status = AudioHardwareStatus::noError;
    auto it = m_procs.find(procID);
    // A reference of its own keeps the callback alive while waitIdle has the mutex released.
    std::shared_ptr<Proc> proc = it != m_procs.end() ? it->second : nullptr;
    if (auto failure = procCallFailure(Operation::stopDeviceCallback, device, proc.get())) {
        status = *failure;
    } else {
        proc->started = false;
        waitIdle(lock, proc);
    }
    record({Operation::stopDeviceCallback, device, proc ? proc->scope : AudioScope::input, procID, status});
    return status;
}

AudioStatus SimulatedAudioHardware::destroyDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID procID) {
    std::shared_ptr<Proc> proc;
    AudioStatus status = AudioHardwareStatus::noError;
    {
        std::unique_lock lock(m_mutex);
        auto it = m_procs.find(procID);
        proc = it != m_procs.end() ? it->second : nullptr;
        if (auto failure = procCallFailure(Operation::destroyDeviceCallback, device, proc.get())) {
            status = *failure;
        } else {
            proc->started = false;
            // Erased only after the wait, so a callback still running on another thread finishes
            // before it leaves the map.
            waitIdle(lock, proc);
            m_procs.erase(it);
        }
        record({Operation::destroyDeviceCallback, device, proc ? proc->scope : AudioScope::input, procID, status});
        // After a failure the callback stays registered, so the local reference is dropped and the
        // release below leaves it alone.
        if (status != AudioHardwareStatus::noError) proc.reset();
    }
    // Release the callable outside the lock: it may hold objects whose destruction calls back in.
    if (proc && proc.use_count() == 1) proc->callback = nullptr;
    return status;
}

void SimulatedAudioHardware::setHardwareRoutesAvailable(bool available) {
    std::lock_guard lock(m_mutex);
    // Governs the creation of routes only; existing ones stay and can still be destroyed.
    m_hardwareRoutesAvailable = available;
}

std::vector<std::pair<AudioDeviceID, AudioDeviceID>> SimulatedAudioHardware::hardwareRoutes() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<AudioDeviceID, AudioDeviceID>> routes;
    for (const auto& [id, route] : m_hardwareRoutes) routes.push_back(route);
    return routes;
}

// Only registers the pair; no audio moves between the devices. The input device needs an input
// stream and the output device an output stream. Scripted failures and the call log do not apply
// to routes.
AudioResult<AudioHardwareRouteID> SimulatedAudioHardware::createHardwareRoute(AudioDeviceID input, AudioDeviceID output) {
    std::lock_guard lock(m_mutex);
    if (!m_hardwareRoutesAvailable) return {AudioHardwareStatus::illegalOperation, std::nullopt};
    const auto source = m_devices.find(input);
    const auto destination = m_devices.find(output);
    if (source == m_devices.end() || destination == m_devices.end()) return {AudioHardwareStatus::badDevice, std::nullopt};
    if (!source->second.inputFormat || !destination->second.outputFormat) return {AudioHardwareStatus::illegalOperation, std::nullopt};
    const AudioHardwareRouteID id = m_nextHardwareRoute++;
    m_hardwareRoutes.emplace(id, std::make_pair(input, output));
    return {AudioHardwareStatus::noError, id};
}

AudioStatus SimulatedAudioHardware::destroyHardwareRoute(AudioHardwareRouteID route) {
    std::lock_guard lock(m_mutex);
    // Destroying a route twice gives noError the first time and illegalOperation the second.
    return m_hardwareRoutes.erase(route) > 0 ? AudioHardwareStatus::noError : AudioHardwareStatus::illegalOperation;
}

} // namespace ombrelo
