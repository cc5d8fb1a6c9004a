#pragma once

#include "OmbreloAudioSupport/AudioHardware.h"

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrelo {

// In-process audio hardware for tests: a device table that tests change (listeners fire on
// the changing thread), a pump that runs device callbacks with given buffers on the pumping
// thread, failure injection for every call of a route's create/start sequence, and the virtual
// driver's loopback (what is rendered into the feed comes out of "OmbriAI Mic"; what is played
// into "OmbriAI Speaker" comes out of the tap).
class SimulatedAudioHardware final : public AudioHardware {
public:
    struct Device {
        QString name;
        std::optional<QString> uid;
        AudioTransportKind transport = AudioTransportKind::builtIn;
        std::optional<AudioStreamFormat> inputFormat;  // input streams exist when set
        std::optional<AudioStreamFormat> outputFormat; // output streams exist when set
        bool listed = true;      // unlisted (hidden) devices are found only through the driver's UID lookup
        bool nameReadable = true;
        bool uidReadable = true;
        bool transportReadable = true;
        bool streamsReadable = true;
    };

    enum class Operation { listDevices, readFormat, createDeviceCallback, startDeviceCallback, stopDeviceCallback, destroyDeviceCallback, setAvailable };

    struct Call {
        Operation operation;
        AudioDeviceID device = kUnknownAudioDevice;
        AudioScope scope = AudioScope::input; // for createDeviceCallback and readFormat
        AudioDeviceCallbackID proc = 0;
        AudioStatus status = AudioHardwareStatus::noError;
    };

    struct VirtualDriver {
        AudioDeviceID driverObject = kUnknownAudioDevice;
        AudioDeviceID microphone = kUnknownAudioDevice;     // "OmbriAI Mic": the calling application's input
        AudioDeviceID speaker = kUnknownAudioDevice;        // "OmbriAI Speaker": the calling application's output
        AudioDeviceID microphoneFeed = kUnknownAudioDevice; // we write into it
        AudioDeviceID speakerTap = kUnknownAudioDevice;     // we read from it
    };

    SimulatedAudioHardware();
    ~SimulatedAudioHardware() override;

    // --- the device table ---
    AudioDeviceID addDevice(Device device);
    void removeDevice(AudioDeviceID device); // its callbacks are dropped, as when a device is unplugged
    void updateDevice(AudioDeviceID device, const std::function<void(Device&)>& change); // fires `devices`
    std::optional<Device> device(AudioDeviceID device) const;
    void setDefaultDevice(AudioScope scope, std::optional<AudioDeviceID> device);

    // Four devices with the driver's names and UIDs, all in one format, plus the driver object.
    VirtualDriver installVirtualDriver(AudioStreamFormat format = {48000, 2, AudioSampleFormat::float32, true},
                                       bool hiddenDevicesListed = true);
    void uninstallVirtualDriver();
    std::optional<bool> virtualAudioAvailable() const; // the flag's last written value
    int availabilityWriteCount() const;

    // --- failures ---
    // The next matching call fails with the status (kUnknownAudioDevice matches every device).
    // A create or format read failing with status 0 "succeeds" without an identifier or with an
    // unusable format.
    void failNext(Operation operation, AudioDeviceID device, AudioStatus status);
    // Every matching call fails until cleared.
    void failAlways(Operation operation, AudioDeviceID device, AudioStatus status);
    void clearFailures();

    std::vector<Call> calls() const; // every IO-proc and format call with its outcome, in order
    void clearCalls();

    // --- IO ---
    // Runs the started input callbacks of the device with one cycle (one QByteArray per buffer
    // of its input format). Answers how many callbacks ran.
    int pumpInput(AudioDeviceID device, const std::vector<QByteArray>& buffers);
    int pumpInput(AudioDeviceID device, const QByteArray& interleaved) { return pumpInput(device, std::vector<QByteArray>{interleaved}); }
    // Runs the started output callbacks of the device for one cycle of `frames` and answers the
    // rendered buffers (one per buffer of its output format; the last callback's when several run;
    // empty when none runs). Rendered audio also enters the device's loopback.
    std::vector<QByteArray> pumpOutput(AudioDeviceID device, std::uint32_t frames);
    QByteArray pumpOutputInterleaved(AudioDeviceID device, std::uint32_t frames);

    // Loopback of an interleaved output device into an interleaved input device.
    void connectLoopback(AudioDeviceID outputDevice, AudioDeviceID inputDevice);
    // Another application plays into an output device (into its loopback).
    void playInto(AudioDeviceID outputDevice, const QByteArray& interleaved);
    // Another application records what waits in an input device's loopback.
    QByteArray takeLoopback(AudioDeviceID inputDevice);
    // Runs the input callbacks with what waits in the loopback, in cycles of at most `framesPerCycle`.
    int pumpLoopbackInput(AudioDeviceID inputDevice, std::uint32_t framesPerCycle);

    // Another program starts or stops using a device; its running-state listeners fire.
    void setRunningSomewhere(AudioDeviceID device, bool running);
    // Absent makes the state unreadable; a failed watch makes addRunningStateListener answer 0.
    void setRunningStateReadable(bool readable);
    void setRunningStateWatchable(bool watchable);
    // Runs inside every running-state read, on the reading thread (a test may hold it there).
    void setRunningStateReadHook(std::function<void(AudioDeviceID)> hook);
    int runningStateListenerCount(AudioDeviceID device = kUnknownAudioDevice) const;

    // Routes the hardware carries itself, as a sound server's loopback does: refused until made
    // available. The live routes, as (input, output) device pairs.
    void setHardwareRoutesAvailable(bool available);
    std::vector<std::pair<AudioDeviceID, AudioDeviceID>> hardwareRoutes() const;

    int ioProcCount(AudioDeviceID device = kUnknownAudioDevice) const;
    bool isRunning(AudioDeviceID device, AudioScope scope) const; // a started callback exists
    int listenerCount() const;

    // --- AudioHardware ---
    AudioResult<std::vector<AudioDeviceID>> deviceIDs() const override;
    std::optional<QString> deviceName(AudioDeviceID device) const override;
    std::optional<QString> deviceUID(AudioDeviceID device) const override;
    std::optional<AudioTransportKind> transportKind(AudioDeviceID device) const override;
    std::optional<std::uint32_t> streamCount(AudioDeviceID device, AudioScope scope) const override;
    AudioResult<AudioStreamFormat> streamFormat(AudioDeviceID device, AudioScope scope) const override;
    std::optional<AudioDeviceID> defaultDevice(AudioScope scope) const override;
    std::optional<AudioDeviceID> translateUIDToDevice(const QString& uid, AudioDeviceID translator) const override;
    bool deviceExists(AudioDeviceID device) const override;
    std::optional<AudioDeviceID> virtualDriverObject(const QString& driverIdentifier) const override;
    AudioStatus setVirtualAudioAvailable(AudioDeviceID driverObject, bool available) override;
    AudioHardwareListenerID addListener(AudioHardwareProperty property, std::function<void()> callback) override;
    void removeListener(AudioHardwareListenerID listener) override;
    std::optional<bool> isRunningSomewhere(AudioDeviceID device) const override;
    AudioHardwareListenerID addRunningStateListener(AudioDeviceID device, std::function<void()> callback) override;
    AudioResult<AudioDeviceCallbackID> createDeviceCallback(AudioDeviceID device, AudioScope scope, AudioDeviceCallback proc) override;
    AudioStatus startDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID proc) override;
    AudioStatus stopDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID proc) override;
    AudioStatus destroyDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID proc) override;
    AudioResult<AudioHardwareRouteID> createHardwareRoute(AudioDeviceID input, AudioDeviceID output) override;
    AudioStatus destroyHardwareRoute(AudioHardwareRouteID route) override;

private:
    struct Proc {
        AudioDeviceID device;
        AudioScope scope;
        AudioDeviceCallback callback;
        bool started = false;
        int inFlight = 0;
        std::thread::id runner;
    };
    struct Failure {
        Operation operation;
        AudioDeviceID device;
        AudioStatus status;
        bool once;
    };

    std::optional<Failure> takeFailure(Operation operation, AudioDeviceID device) const; // under m_mutex
    // Why a call on an existing proc fails, if it does: a planned failure, an unknown device, or a
    // proc that is missing or belongs to another device. Under m_mutex.
    std::optional<AudioStatus> procCallFailure(Operation operation, AudioDeviceID device, const Proc* proc) const;
    void record(Call call) const;                                                       // under m_mutex
    void fire(AudioHardwareProperty property);                                          // not under m_mutex
    void waitIdle(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Proc>& proc);
    int runInput(AudioDeviceID device, std::vector<QByteArray> buffers);

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::map<AudioDeviceID, Device> m_devices;
    AudioDeviceID m_nextID = 100;
    std::optional<AudioDeviceID> m_defaultInput;
    std::optional<AudioDeviceID> m_defaultOutput;
    std::optional<VirtualDriver> m_driver;
    std::optional<bool> m_available;
    int m_availabilityWrites = 0;
    mutable std::vector<Failure> m_failures;
    mutable std::vector<Call> m_calls;
    std::map<AudioDeviceCallbackID, std::shared_ptr<Proc>> m_procs;
    AudioDeviceCallbackID m_nextProc = 1;
    bool m_hardwareRoutesAvailable = false;
    std::map<AudioHardwareRouteID, std::pair<AudioDeviceID, AudioDeviceID>> m_hardwareRoutes;
    AudioHardwareRouteID m_nextHardwareRoute = 1;
    std::map<AudioDeviceID, AudioDeviceID> m_loopbacks;   // output device -> input device
    std::map<AudioDeviceID, QByteArray> m_loopbackData;   // input device -> waiting bytes

    mutable std::recursive_mutex m_listenerMutex; // held while listeners run, so removal waits for them
    std::map<AudioHardwareListenerID, std::pair<AudioHardwareProperty, std::function<void()>>> m_listeners;
    AudioHardwareListenerID m_nextListener = 1;
    std::map<AudioHardwareListenerID, std::pair<AudioDeviceID, std::function<void()>>> m_runningListeners; // under m_listenerMutex
    std::map<AudioDeviceID, bool> m_runningSomewhere;                                                   // under m_mutex
    bool m_runningReadable = true;                                                                      // under m_mutex
    bool m_runningWatchable = true;                                                                     // under m_mutex
    std::function<void(AudioDeviceID)> m_runningReadHook;                                               // under m_mutex
};

} // namespace ombrelo
