#pragma once

#include "OmbreloAudioSupport/AudioHardware.h"
#include "OmbreloAudioSupport/OutputEngine.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ombrelo {

// One backend built later than its owner: connecting to the sound server takes a few hundred
// milliseconds that a window need not wait for. `buildInBackground` builds it on a thread of its
// own; `get` returns it, waiting for that build, or builds it on the caller's thread when nobody
// has started one, so a caller never sees a backend that is not there yet.
template <typename T>
class DeferredBackend {
public:
    using Factory = std::function<std::shared_ptr<T>()>;

    DeferredBackend(QString name, Factory factory) : m_name(std::move(name)), m_factory(std::move(factory)) {}
    ~DeferredBackend() {
        if (m_thread.joinable()) m_thread.join();
    }
    DeferredBackend(const DeferredBackend&) = delete;
    DeferredBackend& operator=(const DeferredBackend&) = delete;

    void buildInBackground() {
        std::lock_guard lock(m_threadMutex);
        if (m_thread.joinable() || built()) return;
        m_thread = std::thread([this] {
            try {
                (void)get();
            } catch (...) {
                // The next call builds it again and gets the failure itself.
            }
        });
    }

    T& get() const {
        if (T* ready = m_ready.load(std::memory_order_acquire)) return *ready;
        waitForBuild();
        return *m_ready.load(std::memory_order_acquire);
    }

    T* built() const { return m_ready.load(std::memory_order_acquire); }

private:
    void waitForBuild() const;

    QString m_name;
    Factory m_factory;
    mutable std::once_flag m_once;
    mutable std::shared_ptr<T> m_instance;
    mutable std::atomic<T*> m_ready{nullptr};
    std::mutex m_threadMutex;
    std::thread m_thread;
};

// The audio hardware, connected when `connectInBackground` is called or at its first use.
class DeferredAudioHardware final : public AudioHardware {
public:
    explicit DeferredAudioHardware(DeferredBackend<AudioHardware>::Factory factory);

    void connectInBackground() { m_hardware.buildInBackground(); }
    bool isBuilt() const { return m_hardware.built() != nullptr; }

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
    DeferredBackend<AudioHardware> m_hardware;
};

// The speech output engine, connected when `connectInBackground` is called or at its first use.
// Its configuration-change handler may be set before: the engine gets it when it is built.
class DeferredOutputEngine final : public OutputEngine {
public:
    explicit DeferredOutputEngine(DeferredBackend<OutputEngine>::Factory factory);

    void connectInBackground() { m_engine.buildInBackground(); }
    bool isBuilt() const { return m_engine.built() != nullptr; }

    void connect(const AudioStreamFormat& format) override;
    void disconnect() override;
    void start() override;
    void stop() override;
    void reset() override;
    bool isRunning() const override;
    void scheduleBuffer(std::shared_ptr<const PCMBuffer> buffer, std::function<void(OutputCompletionType)> completion) override;
    void play() override;
    void stopPlayer() override;
    void resetPlayer() override;
    bool isPlaying() const override;
    std::optional<std::int64_t> playerSampleTime() const override;
    double outputPresentationLatency() const override;
    bool hasOutputUnit() const override;
    AudioStatus setCurrentDevice(AudioDeviceID device) override;
    AudioResult<AudioDeviceID> currentDevice() const override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

private:
    std::shared_ptr<OutputEngine> buildWithHandler(const DeferredBackend<OutputEngine>::Factory& factory);

    std::mutex m_handlerMutex;
    std::function<void()> m_handler;
    OutputEngine* m_handedTo = nullptr; // the built engine, once it holds the handler
    DeferredBackend<OutputEngine> m_engine;
};

} // namespace ombrelo
