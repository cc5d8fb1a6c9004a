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

    enum class Operation { listDevices, readFormat, createIOProc, startIOProc, stopIOProc, destroyIOProc, setAvailable };

    struct Call {
        Operation operation;
        AudioObjectID device = kAudioObjectUnknown;
        AudioScope scope = AudioScope::input; // for createIOProc and readFormat
        AudioIOProcID proc = 0;
        AudioStatus status = AudioHardwareStatus::noError;
    };

    struct VirtualDriver {
        AudioObjectID plugIn = kAudioObjectUnknown;
        AudioObjectID microphone = kAudioObjectUnknown;     // "OmbriAI Mic": the calling application's input
        AudioObjectID speaker = kAudioObjectUnknown;        // "OmbriAI Speaker": the calling application's output
        AudioObjectID microphoneFeed = kAudioObjectUnknown; // we write into it
        AudioObjectID speakerTap = kAudioObjectUnknown;     // we read from it
    };

    SimulatedAudioHardware();
    ~SimulatedAudioHardware() override;

    // --- the device table ---
    AudioObjectID addDevice(Device device);
    void removeDevice(AudioObjectID device); // its callbacks are dropped, as when a device is unplugged
    void updateDevice(AudioObjectID device, const std::function<void(Device&)>& change); // fires `devices`
    std::optional<Device> device(AudioObjectID device) const;
    void setDefaultDevice(AudioScope scope, std::optional<AudioObjectID> device);

    // Four devices with the driver's names and UIDs, all in one format, plus the driver object.
    VirtualDriver installVirtualDriver(AudioStreamFormat format = {48000, 2, AudioSampleFormat::float32, true},
                                       bool hiddenDevicesListed = true);
    void uninstallVirtualDriver();
    std::optional<bool> virtualAudioAvailable() const; // the flag's last written value
    int availabilityWriteCount() const;

    // --- failures ---
    // The next matching call fails with the status (kAudioObjectUnknown matches every device).
    // A create or format read failing with status 0 "succeeds" without an identifier or with an
    // unusable format.
    void failNext(Operation operation, AudioObjectID device, AudioStatus status);
    // Every matching call fails until cleared.
    void failAlways(Operation operation, AudioObjectID device, AudioStatus status);
    void clearFailures();

    std::vector<Call> calls() const; // every IO-proc and format call with its outcome, in order
    void clearCalls();

    // --- IO ---
    // Runs the started input callbacks of the device with one cycle (one QByteArray per buffer
    // of its input format). Answers how many callbacks ran.
    int pumpInput(AudioObjectID device, const std::vector<QByteArray>& buffers);
    int pumpInput(AudioObjectID device, const QByteArray& interleaved) { return pumpInput(device, std::vector<QByteArray>{interleaved}); }
    // Runs the started output callbacks of the device for one cycle of `frames` and answers the
    // rendered buffers (one per buffer of its output format; the last callback's when several run;
    // empty when none runs). Rendered audio also enters the device's loopback.
    std::vector<QByteArray> pumpOutput(AudioObjectID device, std::uint32_t frames);
    QByteArray pumpOutputInterleaved(AudioObjectID device, std::uint32_t frames);

    // Loopback of an interleaved output device into an interleaved input device.
    void connectLoopback(AudioObjectID outputDevice, AudioObjectID inputDevice);
    // Another application plays into an output device (into its loopback).
    void playInto(AudioObjectID outputDevice, const QByteArray& interleaved);
    // Another application records what waits in an input device's loopback.
    QByteArray takeLoopback(AudioObjectID inputDevice);
    // Runs the input callbacks with what waits in the loopback, in cycles of at most `framesPerCycle`.
    int pumpLoopbackInput(AudioObjectID inputDevice, std::uint32_t framesPerCycle);

    // Another program starts or stops using a device; its running-state listeners fire.
    void setRunningSomewhere(AudioObjectID device, bool running);
    // Absent makes the state unreadable; a failed watch makes addRunningStateListener answer 0.
    void setRunningStateReadable(bool readable);
    void setRunningStateWatchable(bool watchable);
    // Runs inside every running-state read, on the reading thread (a test may hold it there).
    void setRunningStateReadHook(std::function<void(AudioObjectID)> hook);
    int runningStateListenerCount(AudioObjectID device = kAudioObjectUnknown) const;

    int ioProcCount(AudioObjectID device = kAudioObjectUnknown) const;
    bool isRunning(AudioObjectID device, AudioScope scope) const; // a started callback exists
    int listenerCount() const;

    // --- AudioHardware ---
    AudioResult<std::vector<AudioObjectID>> deviceIDs() const override;
    std::optional<QString> deviceName(AudioObjectID device) const override;
    std::optional<QString> deviceUID(AudioObjectID device) const override;
    std::optional<AudioTransportKind> transportKind(AudioObjectID device) const override;
    std::optional<std::uint32_t> streamCount(AudioObjectID device, AudioScope scope) const override;
    AudioResult<AudioStreamFormat> streamFormat(AudioObjectID device, AudioScope scope) const override;
    std::optional<AudioObjectID> defaultDevice(AudioScope scope) const override;
    std::optional<AudioObjectID> translateUIDToDevice(const QString& uid, AudioObjectID translator) const override;
    bool deviceExists(AudioObjectID device) const override;
    std::optional<AudioObjectID> translateBundleIDToPlugIn(const QString& bundleID) const override;
    AudioStatus setVirtualAudioAvailable(AudioObjectID plugIn, bool available) override;
    AudioHardwareListenerID addListener(AudioHardwareProperty property, std::function<void()> callback) override;
    void removeListener(AudioHardwareListenerID listener) override;
    std::optional<bool> isRunningSomewhere(AudioObjectID device) const override;
    AudioHardwareListenerID addRunningStateListener(AudioObjectID device, std::function<void()> callback) override;
    AudioResult<AudioIOProcID> createIOProc(AudioObjectID device, AudioScope scope, AudioIOProc proc) override;
    AudioStatus startIOProc(AudioObjectID device, AudioIOProcID proc) override;
    AudioStatus stopIOProc(AudioObjectID device, AudioIOProcID proc) override;
    AudioStatus destroyIOProc(AudioObjectID device, AudioIOProcID proc) override;

private:
    struct Proc {
        AudioObjectID device;
        AudioScope scope;
        AudioIOProc callback;
        bool started = false;
        int inFlight = 0;
        std::thread::id runner;
    };
    struct Failure {
        Operation operation;
        AudioObjectID device;
        AudioStatus status;
        bool once;
    };

    std::optional<Failure> takeFailure(Operation operation, AudioObjectID device) const; // under m_mutex
    // Why a call on an existing proc fails, if it does: a planned failure, an unknown device, or a
    // proc that is missing or belongs to another device. Under m_mutex.
    std::optional<AudioStatus> procCallFailure(Operation operation, AudioObjectID device, const Proc* proc) const;
    void record(Call call) const;                                                       // under m_mutex
    void fire(AudioHardwareProperty property);                                          // not under m_mutex
    void waitIdle(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Proc>& proc);
    int runInput(AudioObjectID device, std::vector<QByteArray> buffers);

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::map<AudioObjectID, Device> m_devices;
    AudioObjectID m_nextID = 100;
    std::optional<AudioObjectID> m_defaultInput;
    std::optional<AudioObjectID> m_defaultOutput;
    std::optional<VirtualDriver> m_driver;
    std::optional<bool> m_available;
    int m_availabilityWrites = 0;
    mutable std::vector<Failure> m_failures;
    mutable std::vector<Call> m_calls;
    std::map<AudioIOProcID, std::shared_ptr<Proc>> m_procs;
    AudioIOProcID m_nextProc = 1;
    std::map<AudioObjectID, AudioObjectID> m_loopbacks;   // output device -> input device
    std::map<AudioObjectID, QByteArray> m_loopbackData;   // input device -> waiting bytes

    mutable std::recursive_mutex m_listenerMutex; // held while listeners run, so removal waits for them
    std::map<AudioHardwareListenerID, std::pair<AudioHardwareProperty, std::function<void()>>> m_listeners;
    AudioHardwareListenerID m_nextListener = 1;
    std::map<AudioHardwareListenerID, std::pair<AudioObjectID, std::function<void()>>> m_runningListeners; // under m_listenerMutex
    std::map<AudioObjectID, bool> m_runningSomewhere;                                                   // under m_mutex
    bool m_runningReadable = true;                                                                      // under m_mutex
    bool m_runningWatchable = true;                                                                     // under m_mutex
    std::function<void(AudioObjectID)> m_runningReadHook;                                               // under m_mutex
};

} // namespace ombrelo
