#pragma once

// Audio hardware that passes every call on to another one and counts what the device callbacks
// allocate, on whichever thread the hardware runs them.

#include "OmbreloAudioBridge/AllocationCounter.h"
#include "support/ForwardingAudioHardware.h"

#include <atomic>
#include <memory>

namespace ombrelo::test {

class CountingAudioHardware final : public ForwardingAudioHardware {
public:
    explicit CountingAudioHardware(std::shared_ptr<AudioHardware> inner) : ForwardingAudioHardware(std::move(inner)) {}

    std::uint64_t callbackAllocations() const { return m_counts->allocations.load(); }
    std::uint64_t callbackCount() const { return m_counts->callbacks.load(); }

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

private:
    struct Counts {
        std::atomic<std::uint64_t> allocations{0};
        std::atomic<std::uint64_t> callbacks{0};
    };
    std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
};

} // namespace ombrelo::test
