#pragma once

// Audio hardware that passes every call on to another one and counts what the device callbacks
// allocate, on whichever thread the hardware runs them.

#include "OmbreloAudioSupport/AudioHardware.h"
#include "OmbreloAudioBridge/AllocationCounter.h"

#include <atomic>
#include <memory>

namespace ombrelo::test {

class CountingAudioHardware final : public AudioHardware {
public:
    explicit CountingAudioHardware(std::shared_ptr<AudioHardware> inner) : m_inner(std::move(inner)) {}

    std::uint64_t callbackAllocations() const { return m_counts->allocations.load(); }
    std::uint64_t callbackCount() const { return m_counts->callbacks.load(); }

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
    AudioHardwareListenerID addListener(AudioHardwareProperty property, std::function<void()> callback) override {
        return m_inner->addListener(property, std::move(callback));
    }
    void removeListener(AudioHardwareListenerID listener) override { m_inner->removeListener(listener); }
    AudioResult<AudioDeviceCallbackID> createDeviceCallback(AudioDeviceID device, AudioScope scope, AudioDeviceCallback proc) override {
        return m_inner->createDeviceCallback(device, scope, [proc = std::move(proc), counts = m_counts](AudioBufferList& buffers) {
            std::uint64_t allocations;
            {
                AllocationScope scope;
                proc(buffers);
                allocations = scope.count();
            }
            counts->allocations += allocations;
            ++counts->callbacks;
        });
    }
    AudioStatus startDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID proc) override { return m_inner->startDeviceCallback(device, proc); }
    AudioStatus stopDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID proc) override { return m_inner->stopDeviceCallback(device, proc); }
    AudioStatus destroyDeviceCallback(AudioDeviceID device, AudioDeviceCallbackID proc) override { return m_inner->destroyDeviceCallback(device, proc); }

private:
    struct Counts {
        std::atomic<std::uint64_t> allocations{0};
        std::atomic<std::uint64_t> callbacks{0};
    };
    std::shared_ptr<AudioHardware> m_inner;
    std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
};

} // namespace ombrelo::test
