#pragma once

#include "OmbreloAudioSupport/AudioStreamFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ombrelo {

// PCM audio of one format with a fixed frame capacity, allocated once. Setting the frame
// length sets every buffer's byte size to match.
class PCMBuffer {
public:
    // Absent when the format is unusable or the capacity is 0 or unreasonably large.
    static std::unique_ptr<PCMBuffer> make(const AudioStreamFormat& format, uint32_t frameCapacity);

    const AudioStreamFormat& format() const noexcept { return m_format; }
    uint32_t frameCapacity() const noexcept { return m_frameCapacity; }
    uint32_t frameLength() const noexcept { return m_frameLength; }
    void setFrameLength(uint32_t frames) noexcept; // clamped to the capacity

    AudioBufferList bufferList() noexcept { return {m_buffers.data(), static_cast<uint32_t>(m_buffers.size())}; }
    uint32_t bufferCount() const noexcept { return static_cast<uint32_t>(m_buffers.size()); }
    const AudioBuffer& buffer(uint32_t index) const noexcept { return m_buffers[index]; }
    AudioBuffer& buffer(uint32_t index) noexcept { return m_buffers[index]; }

    template <typename T>
    T* data(uint32_t bufferIndex = 0) noexcept { return static_cast<T*>(m_buffers[bufferIndex].data); }
    template <typename T>
    const T* data(uint32_t bufferIndex = 0) const noexcept { return static_cast<const T*>(m_buffers[bufferIndex].data); }

private:
    PCMBuffer(const AudioStreamFormat& format, uint32_t frameCapacity);

    AudioStreamFormat m_format;
    uint32_t m_frameCapacity;
    uint32_t m_frameLength = 0;
    std::vector<std::byte> m_storage;
    std::vector<AudioBuffer> m_buffers;
};

} // namespace ombrelo
