#include "OmbreloAudioHelper/AudioHardwareChangeMonitor.h"

#include "OmbreloAudioHelper/BackgroundAudioHelperRuntime.h"
#include "OmbreloCore/Foundation/Log.h"

#include <qcoro/qcorofuture.h>

namespace ombrelo {
namespace {

void removeHardwareListeners(AudioHardware& hardware, const std::vector<AudioHardwareListenerID>& listeners) {
    for (AudioHardwareListenerID id : listeners) hardware.removeListener(id);
}

// One listener per item, or none: a failed add takes back those added before it.
template <class Item, class Add>
std::vector<AudioHardwareListenerID> addHardwareListenersOrNone(AudioHardware& hardware, const std::vector<Item>& items, Add add) {
    std::vector<AudioHardwareListenerID> added;
    for (const Item& item : items) {
        const AudioHardwareListenerID id = add(item);
        if (id == 0) {
            removeHardwareListeners(hardware, added);
            return {};
        }
        added.push_back(id);
    }
    return added;
}

} // namespace

std::shared_ptr<AudioHardwareChangeMonitor> AudioHardwareChangeMonitor::make(std::shared_ptr<AudioHardware> hardware,
                                                                             std::function<void()> onChange,
                                                                             std::chrono::milliseconds pollInterval) {
    return std::shared_ptr<AudioHardwareChangeMonitor>(new AudioHardwareChangeMonitor(std::move(hardware), std::move(onChange), pollInterval));
}

AudioHardwareChangeMonitor::AudioHardwareChangeMonitor(std::shared_ptr<AudioHardware> hardware, std::function<void()> onChange,
                                                       std::chrono::milliseconds interval)
    : m_hardware(std::move(hardware)), m_onChange(std::move(onChange)), m_pollInterval(interval) {}

AudioHardwareChangeMonitor::~AudioHardwareChangeMonitor() {
    stop();
    m_registrationQueue.drain();
    std::thread timer;
    {
        std::lock_guard lock(m_lock);
        timer = std::move(m_timerThread);
    }
    if (timer.joinable()) {
        if (timer.get_id() == std::this_thread::get_id()) timer.detach(); // the last reference went on the timer's thread
        else timer.join();
    }
}

void AudioHardwareChangeMonitor::removeLater(std::vector<Registration> registrations) {
    if (registrations.empty()) return;
    m_registrationQueue.post([hardware = m_hardware, registrations] { removeHardwareListeners(*hardware, registrations); });
}

QCoro::Task<bool> AudioHardwareChangeMonitor::startSystemMonitoring() {
    // The owner may let go while the listeners are being added: the answer still lands here.
    const auto self = shared_from_this();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_systemRegistrations.empty()) co_return true;
        if (m_isStartingSystemMonitoring) co_return false;
        m_isStartingSystemMonitoring = true;
        generation = ++m_systemRegistrationGeneration;
    }
    auto hardware = m_hardware;
    auto onChange = m_onChange;
    // Made before the await: captured values inside an await expression trip GCC 12.
    QFuture<std::vector<Registration>> adding = m_registrationQueue.submit([hardware, onChange] {
        const std::vector<AudioHardwareProperty> properties{AudioHardwareProperty::devices, AudioHardwareProperty::defaultInputDevice,
                                                           AudioHardwareProperty::defaultOutputDevice};
        return addHardwareListenersOrNone(*hardware, properties,
                                          [&](AudioHardwareProperty property) { return hardware->addListener(property, [onChange] { onChange(); }); });
    });
    std::vector<Registration> batch = co_await adding;
    bool adopted = false;
    {
        std::lock_guard lock(m_lock);
        if (m_systemRegistrationGeneration == generation) {
            m_isStartingSystemMonitoring = false;
            if (m_systemRegistrations.empty() && batch.size() == 3) {
                m_systemRegistrations = batch;
                adopted = true;
            }
        }
    }
    if (!adopted) removeLater(std::move(batch));
    co_return adopted;
}

QCoro::Task<bool> AudioHardwareChangeMonitor::monitorVirtualDevices(AudioDeviceID microphone, AudioDeviceID speaker) {
    const auto self = shared_from_this(); // as in startSystemMonitoring
    const std::vector<AudioDeviceID> devices{microphone, speaker};
    std::uint64_t generation = 0;
    std::vector<Registration> old;
    {
        std::lock_guard lock(m_lock);
        if (m_monitoredVirtualDeviceIDs == devices && m_virtualRegistrations.size() == devices.size()) co_return true;
        generation = ++m_virtualStatePollGeneration;
        stopVirtualStatePolling();
        old = std::exchange(m_virtualRegistrations, {});
        m_monitoredVirtualDeviceIDs = devices;
        m_lastVirtualRunningStates.clear();
    }
    auto hardware = m_hardware;
    auto onChange = m_onChange;
    QFuture<std::vector<Registration>> adding = m_registrationQueue.submit([hardware, onChange, old, devices] {
        removeHardwareListeners(*hardware, old);
        return addHardwareListenersOrNone(*hardware, devices, [&](AudioDeviceID device) {
            return hardware->addRunningStateListener(device, [onChange] { onChange(); });
        });
    });
    std::vector<Registration> batch = co_await adding;
    bool adopted = false;
    {
        std::lock_guard lock(m_lock);
        if (m_virtualStatePollGeneration == generation && m_monitoredVirtualDeviceIDs == devices && batch.size() == devices.size()) {
            m_virtualRegistrations = batch;
            if (m_isVirtualStatePollingEnabled) startVirtualStatePollingIfNeeded();
            adopted = true;
        }
    }
    if (!adopted) removeLater(std::move(batch));
    co_return adopted;
}

std::map<AudioDeviceID, bool> AudioHardwareChangeMonitor::runningStates(const std::vector<AudioDeviceID>& devices) const {
    std::map<AudioDeviceID, bool> states;
    for (AudioDeviceID device : devices) states[device] = m_hardware->isRunningSomewhere(device).value_or(false);
    return states;
}

QCoro::Task<std::map<AudioDeviceID, bool>> AudioHardwareChangeMonitor::currentRunningStates(std::vector<AudioDeviceID> devices) {
    auto hardware = m_hardware; // the queue holds no reference to the monitor
    QFuture<std::map<AudioDeviceID, bool>> reading = m_queue.submit([hardware, devices] {
        std::map<AudioDeviceID, bool> states;
        for (AudioDeviceID device : devices) states[device] = hardware->isRunningSomewhere(device).value_or(false);
        return states;
    });
    co_return co_await reading;
}

void AudioHardwareChangeMonitor::recordRunningStates(const std::vector<AudioDeviceID>& devices, const std::map<AudioDeviceID, bool>& states) {
    std::lock_guard lock(m_lock);
    if (m_monitoredVirtualDeviceIDs == devices) m_lastVirtualRunningStates = states;
}

void AudioHardwareChangeMonitor::setVirtualStatePollingEnabled(bool enabled) {
    std::lock_guard lock(m_lock);
    ++m_virtualStatePollGeneration;
    m_isVirtualStatePollingEnabled = enabled;
    if (!enabled) {
        stopVirtualStatePolling();
        return;
    }
    if (!m_monitoredVirtualDeviceIDs.empty()) {
        m_lastVirtualRunningStates.clear();
        startVirtualStatePollingIfNeeded();
    }
}

void AudioHardwareChangeMonitor::startVirtualStatePollingIfNeeded() {
    if (m_timer) return;
    if (m_timerThread.joinable()) m_timerThread.detach(); // a stopped timer ends by itself
    auto timer = std::make_shared<Timer>();
    m_timer = timer;
    m_hasLoggedFirstVirtualStatePoll = false;
    m_virtualStatePollSequence = 0;
    std::weak_ptr<AudioHardwareChangeMonitor> weak = weak_from_this();
    const auto interval = m_pollInterval;
    m_timerThread = std::thread([timer, weak, interval] {
        std::unique_lock lock(timer->mutex);
        for (;;) {
            if (timer->wake.wait_for(lock, interval, [&] { return timer->stopped; })) return;
            auto self = weak.lock();
            if (!self) return;
            self->m_queue.post([weak] {
                auto monitor = weak.lock();
                if (!monitor) return;
                monitor->pollVirtualRunningStates();
                // The monitor's own threads must never run its destructor.
                if (monitor.use_count() == 1) std::thread([last = std::move(monitor)] {}).detach();
            });
            if (self.use_count() == 1) std::thread([last = std::move(self)] {}).detach();
        }
    });
    Log::event(QStringLiteral("helper_device_running_poll_started"), {{QStringLiteral("device_count"), qint64(m_monitoredVirtualDeviceIDs.size())}});
}

void AudioHardwareChangeMonitor::stopVirtualStatePolling() {
    if (!m_timer) return;
    {
        std::lock_guard timerLock(m_timer->mutex);
        m_timer->stopped = true;
    }
    m_timer->wake.notify_all();
    m_timer.reset();
    m_hasLoggedFirstVirtualStatePoll = false;
    m_virtualStatePollSequence = 0;
}

void AudioHardwareChangeMonitor::pollVirtualRunningStates() {
    std::uint64_t generation = 0;
    std::vector<AudioDeviceID> devices;
    {
        std::lock_guard lock(m_lock);
        if (!m_isVirtualStatePollingEnabled || m_monitoredVirtualDeviceIDs.size() != 2 || !m_timer) return;
        generation = m_virtualStatePollGeneration;
        devices = m_monitoredVirtualDeviceIDs;
    }
    const auto states = runningStates(devices);
    bool first = false, changed = false;
    std::uint64_t sequence = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_isVirtualStatePollingEnabled || m_virtualStatePollGeneration != generation || m_monitoredVirtualDeviceIDs != devices) return;
        first = !m_hasLoggedFirstVirtualStatePoll;
        m_hasLoggedFirstVirtualStatePoll = true;
        sequence = ++m_virtualStatePollSequence;
        changed = states != m_lastVirtualRunningStates;
        m_lastVirtualRunningStates = states;
    }
    const auto running = [&](AudioDeviceID id) {
        auto it = states.find(id);
        return it != states.end() && it->second;
    };
    if (first)
        Log::event(QStringLiteral("helper_device_running_poll_active"),
                   {{QStringLiteral("microphone_id"), qint64(devices[0])}, {QStringLiteral("speaker_id"), qint64(devices[1])}});
    if (BackgroundAudioHelperRuntime::isDebugLoggingEnabled() && (sequence <= 10 || sequence % 60 == 0))
        Log::event(QStringLiteral("helper_device_running_poll_tick"),
                   {{QStringLiteral("sequence"), qint64(sequence)},
                    {QStringLiteral("microphone_id"), qint64(devices[0])},
                    {QStringLiteral("microphone_running"), running(devices[0])},
                    {QStringLiteral("speaker_id"), qint64(devices[1])},
                    {QStringLiteral("speaker_running"), running(devices[1])}});
    if (changed) {
        Log::event(QStringLiteral("helper_device_running_poll_detected_change"));
        m_onChange();
    }
}

void AudioHardwareChangeMonitor::stop() {
    std::vector<Registration> virtualRegistrations, systemRegistrations;
    {
        std::lock_guard lock(m_lock);
        ++m_systemRegistrationGeneration;
        m_isStartingSystemMonitoring = false;
        ++m_virtualStatePollGeneration;
        stopVirtualStatePolling();
        m_isVirtualStatePollingEnabled = false;
        m_monitoredVirtualDeviceIDs.clear();
        m_lastVirtualRunningStates.clear();
        virtualRegistrations = std::exchange(m_virtualRegistrations, {});
        systemRegistrations = std::exchange(m_systemRegistrations, {});
    }
    auto hardware = m_hardware;
    m_registrationQueue.post([hardware, virtualRegistrations, systemRegistrations] {
        removeHardwareListeners(*hardware, virtualRegistrations);
        removeHardwareListeners(*hardware, systemRegistrations);
    });
}

bool AudioHardwareChangeMonitor::isPolling() const {
    std::lock_guard lock(m_lock);
    return m_timer != nullptr;
}

std::vector<AudioDeviceID> AudioHardwareChangeMonitor::monitoredVirtualDeviceIDs() const {
    std::lock_guard lock(m_lock);
    return m_monitoredVirtualDeviceIDs;
}

std::uint64_t AudioHardwareChangeMonitor::pollSequence() const {
    std::lock_guard lock(m_lock);
    return m_virtualStatePollSequence;
}

} // namespace ombrelo
