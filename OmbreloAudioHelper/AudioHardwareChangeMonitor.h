#pragma once

#include "OmbreloAudioSupport/AudioHardware.h"
#include "OmbreloCore/Foundation/SerialExecutor.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ombrelo {

// Tells the helper's controller when the audio hardware may call for a new reconcile: the
// device list or a default device changed, or a calling application started or stopped using
// the chat-side virtual microphone or speaker. It reports only "look again", through onChange,
// from any of its threads. While the controller owns the audio it also polls the two devices'
// running states once a second.
class AudioHardwareChangeMonitor : public std::enable_shared_from_this<AudioHardwareChangeMonitor> {
public:
    static std::shared_ptr<AudioHardwareChangeMonitor> make(std::shared_ptr<AudioHardware> hardware, std::function<void()> onChange,
                                                            std::chrono::milliseconds pollInterval = std::chrono::seconds(1));
    ~AudioHardwareChangeMonitor();

    // True when the three system listeners are in place (now or before); false when one was
    // refused, another start is under way, or stop() came first.
    QCoro::Task<bool> startSystemMonitoring();
    // True when running-state listeners watch exactly these two devices.
    QCoro::Task<bool> monitorVirtualDevices(AudioDeviceID microphone, AudioDeviceID speaker);
    // One entry per device: running or not (an unreadable state counts as not running).
    QCoro::Task<std::map<AudioDeviceID, bool>> currentRunningStates(std::vector<AudioDeviceID> devices);
    // What a reconcile just read, for the poll to compare with; ignored unless these two devices
    // are the watched ones.
    void recordRunningStates(const std::vector<AudioDeviceID>& devices, const std::map<AudioDeviceID, bool>& states);
    void setVirtualStatePollingEnabled(bool enabled);
    void stop();

    // For tests and diagnostics.
    bool isPolling() const;
    std::vector<AudioDeviceID> monitoredVirtualDeviceIDs() const;
    std::uint64_t pollSequence() const;

private:
    using Registration = AudioHardwareListenerID;

    AudioHardwareChangeMonitor(std::shared_ptr<AudioHardware> hardware, std::function<void()> onChange, std::chrono::milliseconds interval);
    std::map<AudioDeviceID, bool> runningStates(const std::vector<AudioDeviceID>& devices) const;
    void removeLater(std::vector<Registration> registrations); // on the registration queue
    void startVirtualStatePollingIfNeeded(); // lock held
    void stopVirtualStatePolling();          // lock held
    void pollVirtualRunningStates();         // on the queue

    std::shared_ptr<AudioHardware> m_hardware;
    std::function<void()> m_onChange;
    std::chrono::milliseconds m_pollInterval;

    mutable std::mutex m_lock;
    std::vector<Registration> m_systemRegistrations;
    std::uint64_t m_systemRegistrationGeneration = 0;
    bool m_isStartingSystemMonitoring = false;
    std::vector<Registration> m_virtualRegistrations;
    std::vector<AudioDeviceID> m_monitoredVirtualDeviceIDs;
    std::map<AudioDeviceID, bool> m_lastVirtualRunningStates;
    bool m_isVirtualStatePollingEnabled = false;
    std::uint64_t m_virtualStatePollGeneration = 0;
    bool m_hasLoggedFirstVirtualStatePoll = false;
    std::uint64_t m_virtualStatePollSequence = 0;

    // The poll's timer: a thread that posts a tick to the queue every interval until stopped.
    struct Timer {
        std::mutex mutex;
        std::condition_variable wake;
        bool stopped = false;
    };
    std::shared_ptr<Timer> m_timer; // lock held
    std::thread m_timerThread;      // lock held

    SerialExecutor m_queue{QStringLiteral("dev.ombrelo.audio-helper.device-monitor")};
    SerialExecutor m_registrationQueue{QStringLiteral("dev.ombrelo.audio-helper.device-monitor-registration")};
};

} // namespace ombrelo
