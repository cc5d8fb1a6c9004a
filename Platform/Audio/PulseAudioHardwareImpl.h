#pragma once

// What the files of the PulseAudio hardware share: its state, and the main-loop helpers each of
// them uses. Each file defines the members of its own part.

#include "OmbreloCore/Foundation/SerialExecutor.h"
#include "Platform/Audio/PlaybackBufferLength.h"
#include "Platform/Audio/PulseAudioHardware.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace ombrelo {

struct PulseAudioHardware::Impl {
    static constexpr AudioDeviceID kFirstDeviceID = 16;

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

    // --- routes the server carries: the modules listed and loaded ---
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
    struct LoadedModule {
        Impl* impl = nullptr;
        std::uint32_t index = PA_INVALID_INDEX;
        bool answered = false;
    };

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

    // --- the connection and its main loop (PulseAudioHardware.cpp) ---
    static void onContextState(pa_context* context, void* userdata);
    bool createContext();
    void disposeContext();
    pa_subscription_mask_t subscriptionMask() const;
    void subscribeAndLoad();
    void scheduleReconnect();
    static void onReconnectTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata);

    // --- the device table, the programs' streams on devices, the listeners (PulseAudioHardwareDevices.cpp) ---
    std::optional<Entry> entry(AudioDeviceID id) const;
    bool hasDevice(bool isSink, const QString& name) const;
    void fire(AudioHardwareProperty property);
    template <typename Match>
    void dropProcs(Match match);
    void updateEntry(Entry entry);
    void removeEntry(bool isSink, std::uint32_t paIndex);
    void forgetAllDevices();
    static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata);
    static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata);
    static void onServerInfo(pa_context*, const pa_server_info* info, void* userdata);
    std::optional<bool> runningLocked(AudioDeviceID device) const; // tableMutex held
    void announceRunningChanges();
    void updateStream(bool sinkInput, std::uint32_t index, std::uint32_t deviceIndex, bool corked);
    void removeStream(bool sinkInput, std::uint32_t index);
    static void onSinkInputInfo(pa_context*, const pa_sink_input_info* info, int eol, void* userdata);
    static void onSourceOutputInfo(pa_context*, const pa_source_output_info* info, int eol, void* userdata);
    static void onSubscription(pa_context* context, pa_subscription_event_type_t event, std::uint32_t index, void* userdata);

    // --- routes the server carries (PulseAudioHardwareRoutes.cpp; main-loop lock held) ---
    static QByteArray thisProcessAsOwner();
    static void onModuleInfo(pa_context*, const pa_module_info* info, int eol, void* userdata);
    int unloadStaleRoutes(const std::vector<LoopbackModule>& loopbacks, bool wait);
    void sweepStaleRoutes();
    void scheduleStaleRouteSweep();
    static void onSweepTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata);
    std::vector<LoopbackModule> listLoopbacks();
    QString routeMark(AudioHardwareRouteID route) const;
    static void onModuleLoaded(pa_context*, std::uint32_t index, void* userdata);
    AudioStatus unloadServerRoute(AudioHardwareRouteID route, std::uint32_t index);

    // --- the device callbacks' streams (PulseAudioHardwareStreams.cpp; main-loop lock held) ---
    std::shared_ptr<Proc> findProc(AudioDeviceCallbackID id);
    static void onStreamState(pa_stream*, void* userdata);
    static void onWrite(pa_stream* stream, size_t requested, void* userdata);
    static void onUnderflow(pa_stream* stream, void* userdata);
    static void applyPlaybackLength(pa_stream* stream, const Proc& proc);
    static void onRead(pa_stream* stream, size_t, void* userdata);
    AudioStatus openStream(Proc& proc);
    static void closeStream(Proc& proc);
};

} // namespace ombrelo
