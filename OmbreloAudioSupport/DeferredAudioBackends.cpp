/*
 * Puts forwarding objects in front of the audio hardware and the output engine, so that the real
 * backend can be built later. The forwarding methods call get, which returns a finished backend at
 * once or enters waitForBuild, and then pass their arguments on. Such a call, even a plain query,
 * can therefore be the one that builds the backend or waits for it. The engine's
 * configuration-change handler is the exception: it is stored under a mutex and given to the
 * engine once that exists.
 */
#include "OmbreloAudioSupport/DeferredAudioBackends.h"

#include "OmbreloCore/Foundation/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace ombrelo {

// Runs the factory until it succeeds once. Callers that arrive during a build block in call_once
// until it ends; if the factory throws, the flag stays unset, the exception reaches the caller
// that ran it, and a waiting or later caller runs the factory again.
template <typename T>
void DeferredBackend<T>::waitForBuild() const {
    QElapsedTimer waited;
    waited.start();
    std::call_once(m_once, [this] {
        m_instance = m_factory();
        // Stored last, after m_instance owns the object: the release pairs with the acquire in
        // get, so a thread that sees the pointer also sees the finished object without taking a
        // lock.
        m_ready.store(m_instance.get(), std::memory_order_release);
    });
    // A wait on the window's thread is what the background build is there to avoid: worth seeing.
    const QCoreApplication* application = QCoreApplication::instance();
    const bool onMainThread = application && QThread::currentThread() == application->thread();
    // The timer counts whole milliseconds, so a wait of less than 1 ms reads 0 and is not logged.
    if (onMainThread && waited.elapsed() > 0)
        Log::event(QStringLiteral("audio_backend_waited"), {{QStringLiteral("backend"), m_name}, {QStringLiteral("ms"), waited.elapsed()}});
}

// waitForBuild is defined only in this source file, so other files that use get link against these
// instantiations; a backend of a further type needs its own line here.
template class DeferredBackend<AudioHardware>;
template class DeferredBackend<OutputEngine>;

DeferredAudioHardware::DeferredAudioHardware(DeferredBackend<AudioHardware>::Factory factory)
    : m_hardware(QStringLiteral("audio_hardware"), std::move(factory)) {}

AudioResult<std::vector<AudioDeviceID>> DeferredAudioHardware::deviceIDs() const { return m_hardware.get().deviceIDs(); }
std::optional<QString> DeferredAudioHardware::deviceName(AudioDeviceID device) const { return m_hardware.get().deviceName(device); }
std::optional<QString> DeferredAudioHardware::deviceUID(AudioDeviceID device) const { return m_hardware.get().deviceUID(device); }
std::optional<AudioTransportKind> DeferredAudioHardware::transportKind(AudioDeviceID device) const {
    return m_hardware.get().transportKind(device);
}
std::optional<std::uint32_t> DeferredAudioHardware::streamCount(AudioDeviceID device, AudioScope scope) const {
    return m_hardware.get().streamCount(device, scope);
}
AudioResult<AudioStreamFormat> DeferredAudioHardware::streamFormat(AudioDeviceID device, AudioScope scope) const {
    return m_hardware.get().streamFormat(device, scope);
}
std::optional<AudioDeviceID> DeferredAudioHardware::defaultDevice(AudioScope scope) const { return m_hardware.get().defaultDevice(scope); }
std::optional<AudioDeviceID> DeferredAudioHardware::translateUIDToDevice(const QString& uid, AudioDeviceID translator) const {
    return m_hardware.get().translateUIDToDevice(uid, translator);
}
bool DeferredAudioHardware::deviceExists(AudioDeviceID device) const { return m_hardware.get().deviceExists(device); }
std::optional<AudioDeviceID> DeferredAudioHardware::virtualDriverObject(const QString& driverIdentifier) const {
    return m_hardware.get().virtualDriverObject(driverIdentifier);
}
AudioStatus DeferredAudioHardware::setVirtualAudioAvailable(AudioDeviceID driverObject, bool available) {
    return m_hardware.get().setVirtualAudioAvailable(driverObject, available);
}
// Registering builds the hardware if needed. The ID returned comes from that backend, and
// removeListener passes it back to the same one.
AudioHardwareListenerID DeferredAudioHardware::addListener(AudioHardwareProperty property, std::function<void()> callback) {
    return m_hardware.get().addListener(property, std::move(callback));
}
void DeferredAudioHardware::removeListener(AudioHardwareListenerID listener) { m_hardware.get().removeListener(listener); }
std::optional<bool> DeferredAudioHardware::isRunningSomewhere(AudioDeviceID device) const { return m_hardware.get().isRunningSomewhere(device); }
AudioHardwareListenerID DeferredAudioHardware::addRunningStateListener(AudioDeviceID device, std::function<void()> callback) {
    return m_hardware.get().addRunningStateListener(device, std::move(callback));
}
AudioResult<AudioDeviceCallbackID> DeferredAudioHardware::createDeviceCallback(AudioDeviceID device, AudioScope scope, AudioDeviceCallback proc) {
    return m_hardware.get().createDeviceCallback(device, scope, std::move(proc));
}
AudioStatus DeferredAudioHardware::startDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID proc) {
    return m_hardware.get().startDeviceCallback(device, proc);
}
AudioStatus DeferredAudioHardware::stopDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID proc) {
    return m_hardware.get().stopDeviceCallback(device, proc);
}
AudioStatus DeferredAudioHardware::destroyDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID proc) {
    return m_hardware.get().destroyDeviceCallback(device, proc);
}
AudioResult<AudioHardwareRouteID> DeferredAudioHardware::createHardwareRoute(AudioDeviceID input, AudioDeviceID output) {
    return m_hardware.get().createHardwareRoute(input, output);
}
AudioStatus DeferredAudioHardware::destroyHardwareRoute(AudioHardwareRouteID route) { return m_hardware.get().destroyHardwareRoute(route); }

// The factory is wrapped so that a build also delivers the handler. The lambda uses the mutex and
// handler fields, so m_engine must stay declared after them: its destructor joins the background
// thread while those fields still exist.
DeferredOutputEngine::DeferredOutputEngine(DeferredBackend<OutputEngine>::Factory factory)
    : m_engine(QStringLiteral("speech_output"), [this, factory = std::move(factory)] { return buildWithHandler(factory); }) {}

std::shared_ptr<OutputEngine> DeferredOutputEngine::buildWithHandler(const DeferredBackend<OutputEngine>::Factory& factory) {
    // Built before the lock is taken, so setting a handler does not wait for a slow build.
    std::shared_ptr<OutputEngine> engine = factory();
    // One lock spans the hand-over and m_handedTo. A handler set before it is passed on here, and
    // one set after it goes straight to the engine; with a gap between the two steps a new handler
    // could be lost.
    std::lock_guard lock(m_handlerMutex);
    if (m_handler) engine->setConfigurationChangeHandler(m_handler);
    m_handedTo = engine.get();
    return engine;
}

// Does not call get, so setting a handler neither starts a build nor waits for the factory. A
// second call before the build replaces the first, and the engine receives only the latest.
void DeferredOutputEngine::setConfigurationChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(m_handlerMutex);
    m_handler = handler;
    if (m_handedTo) m_handedTo->setConfigurationChangeHandler(std::move(handler));
}

void DeferredOutputEngine::connect(const AudioStreamFormat& format) { m_engine.get().connect(format); }
void DeferredOutputEngine::disconnect() { m_engine.get().disconnect(); }
void DeferredOutputEngine::start() { m_engine.get().start(); }
void DeferredOutputEngine::stop() { m_engine.get().stop(); }
void DeferredOutputEngine::reset() { m_engine.get().reset(); }
// On an engine not yet built this builds it first instead of answering false; isBuilt tells
// without building.
bool DeferredOutputEngine::isRunning() const { return m_engine.get().isRunning(); }
void DeferredOutputEngine::scheduleBuffer(std::shared_ptr<const PCMBuffer> buffer, std::function<void(OutputCompletionType)> completion) {
    m_engine.get().scheduleBuffer(std::move(buffer), std::move(completion));
}
void DeferredOutputEngine::play() { m_engine.get().play(); }
void DeferredOutputEngine::stopPlayer() { m_engine.get().stopPlayer(); }
void DeferredOutputEngine::resetPlayer() { m_engine.get().resetPlayer(); }
bool DeferredOutputEngine::isPlaying() const { return m_engine.get().isPlaying(); }
std::optional<std::int64_t> DeferredOutputEngine::playerSampleTime() const { return m_engine.get().playerSampleTime(); }
double DeferredOutputEngine::outputPresentationLatency() const { return m_engine.get().outputPresentationLatency(); }
bool DeferredOutputEngine::hasOutputUnit() const { return m_engine.get().hasOutputUnit(); }
AudioStatus DeferredOutputEngine::setCurrentDevice(AudioDeviceID device) { return m_engine.get().setCurrentDevice(device); }
AudioResult<AudioDeviceID> DeferredOutputEngine::currentDevice() const { return m_engine.get().currentDevice(); }

} // namespace ombrelo
