/*
 * Each call goes with its arguments to one shared inner object, and the result, status or id comes
 * back unaltered. The wrapper keeps no table of listeners, callbacks or routes, so an id obtained
 * through it is the inner object's own. A subclass changes only what callers see through the
 * wrapper; calls the inner object makes on itself don't pass through here.
 */
#pragma once

// Audio hardware that passes every call on to another one; a test overrides what it changes.

#include "OmbreloAudioSupport/AudioHardware.h"

#include <memory>

namespace ombrelo::test {

class ForwardingAudioHardware : public AudioHardware {
public:
    // The inner object must not be null, since the methods dereference it unchecked. Shared
    // ownership keeps it alive as long as the wrapper.
    explicit ForwardingAudioHardware(std::shared_ptr<AudioHardware> inner) : m_inner(std::move(inner)) {}

    // Overriding this leaves the other queries as they were: if a subclass drops device 7 from the
    // list, deviceExists(7) still asks the inner object.
    AudioResult<std::vector<AudioDeviceID>> deviceIDs() const override { return m_inner->deviceIDs(); }
    std::optional<QString> deviceName(AudioDeviceID device) const override { return m_inner->deviceName(device); }
    std::optional<QString> deviceUID(AudioDeviceID device) const override { return m_inner->deviceUID(device); }
    std::optional<AudioTransportKind> transportKind(AudioDeviceID device) const override { return m_inner->transportKind(device); }
    std::optional<std::uint32_t> streamCount(AudioDeviceID device, AudioScope scope) const override {
        return m_inner->streamCount(device, scope);
    }
    AudioResult<AudioStreamFormat> streamFormat(AudioDeviceID device, AudioScope scope) const override {
        return m_inner->streamFormat(device, scope);
    }
    std::optional<AudioDeviceID> defaultDevice(AudioScope scope) const override { return m_inner->defaultDevice(scope); }
    std::optional<AudioDeviceID> translateUIDToDevice(const QString& uid, AudioDeviceID translator) const override {
        return m_inner->translateUIDToDevice(uid, translator);
    }
    bool deviceExists(AudioDeviceID device) const override { return m_inner->deviceExists(device); }
    std::optional<AudioDeviceID> virtualDriverObject(const QString& driverIdentifier) const override {
        return m_inner->virtualDriverObject(driverIdentifier);
    }
    AudioStatus setVirtualAudioAvailable(AudioDeviceID driverObject, bool available) override {
        return m_inner->setVirtualAudioAvailable(driverObject, available);
    }
    // The inner object receives the callback itself, so a subclass that wants to delay or drop
    // notifications has to wrap it here.
    AudioHardwareListenerID addListener(AudioHardwareProperty property, std::function<void()> callback) override {
        return m_inner->addListener(property, std::move(callback));
    }
    // Both add methods return this id type, so a subclass that hands out ids of its own must map
    // them back here.
    void removeListener(AudioHardwareListenerID listener) override { m_inner->removeListener(listener); }
    std::optional<bool> isRunningSomewhere(AudioDeviceID device) const override { return m_inner->isRunningSomewhere(device); }
    AudioHardwareListenerID addRunningStateListener(AudioDeviceID device, std::function<void()> callback) override {
        return m_inner->addRunningStateListener(device, std::move(callback));
    }
    // The callback is moved inward and later calls to it bypass the wrapper; start, stop and
    // destroy take the id returned here.
    AudioResult<AudioDeviceCallbackID> createDeviceCallback(AudioDeviceID device, AudioScope scope, AudioDeviceCallback proc) override {
        return m_inner->createDeviceCallback(device, scope, std::move(proc));
    }
    AudioStatus startDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID proc) override { return m_inner->startDeviceCallback(device, proc); }
    AudioStatus stopDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID proc) override { return m_inner->stopDeviceCallback(device, proc); }
    AudioStatus destroyDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID proc) override { return m_inner->destroyDeviceCallback(device, proc); }
    AudioResult<AudioHardwareRouteID> createHardwareRoute(AudioDeviceID input, AudioDeviceID output) override {
        return m_inner->createHardwareRoute(input, output);
    }
    AudioStatus destroyHardwareRoute(AudioHardwareRouteID route) override { return m_inner->destroyHardwareRoute(route); }

protected:
    // Protected so that an override can still reach the wrapped hardware.
    std::shared_ptr<AudioHardware> m_inner;
};

} // namespace ombrelo::test
