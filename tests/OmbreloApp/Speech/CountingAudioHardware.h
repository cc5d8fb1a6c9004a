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

    AudioResult<std::vector<AudioObjectID>> deviceIDs() const override { return m_inner->deviceIDs(); }
    std::optional<QString> deviceName(AudioObjectID device) const override { return m_inner->deviceName(device); }
    std::optional<QString> deviceUID(AudioObjectID device) const override { return m_inner->deviceUID(device); }
    std::optional<AudioTransportKind> transportKind(AudioObjectID device) const override { return m_inner->transportKind(device); }
    std::optional<std::uint32_t> streamCount(AudioObjectID device, AudioScope scope) const override {
        return m_inner->streamCount(device, scope);
    }
    AudioResult<AudioStreamFormat> streamFormat(AudioObjectID device, AudioScope scope) const override {
        return m_inner->streamFormat(device, scope);
    }
    std::optional<AudioObjectID> defaultDevice(AudioScope scope) const override { return m_inner->defaultDevice(scope); }
    std::optional<AudioObjectID> translateUIDToDevice(const QString& uid, AudioObjectID translator) const override {
        return m_inner->translateUIDToDevice(uid, translator);
    }
    bool deviceExists(AudioObjectID device) const override { return m_inner->deviceExists(device); }
    std::optional<AudioObjectID> translateBundleIDToPlugIn(const QString& bundleID) const override {
        return m_inner->translateBundleIDToPlugIn(bundleID);
    }
    AudioStatus setVirtualAudioAvailable(AudioObjectID plugIn, bool available) override {
        return m_inner->setVirtualAudioAvailable(plugIn, available);
    }
    AudioHardwareListenerID addListener(AudioHardwareProperty property, std::function<void()> callback) override {
        return m_inner->addListener(property, std::move(callback));
    }
    void removeListener(AudioHardwareListenerID listener) override { m_inner->removeListener(listener); }
    AudioResult<AudioIOProcID> createIOProc(AudioObjectID device, AudioScope scope, AudioIOProc proc) override {
        return m_inner->createIOProc(device, scope, [proc = std::move(proc), counts = m_counts](AudioBufferList& buffers) {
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
    AudioStatus startIOProc(AudioObjectID device, AudioIOProcID proc) override { return m_inner->startIOProc(device, proc); }
    AudioStatus stopIOProc(AudioObjectID device, AudioIOProcID proc) override { return m_inner->stopIOProc(device, proc); }
    AudioStatus destroyIOProc(AudioObjectID device, AudioIOProcID proc) override { return m_inner->destroyIOProc(device, proc); }

private:
    struct Counts {
        std::atomic<std::uint64_t> allocations{0};
        std::atomic<std::uint64_t> callbacks{0};
    };
    std::shared_ptr<AudioHardware> m_inner;
    std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
};

} // namespace ombrelo::test
