/*
 * Allocates PCM storage for one format and keeps the byte sizes its users see in step with the
 * frame count. make() checks format and size before the private constructor allocates, and
 * setFrameLength() relies on that check. A new buffer is zero-filled and holds 0 frames.
 */
#include "OmbreloAudioSupport/PCMBuffer.h"

#include <algorithm>
#include <cmath>

namespace ombrelo {

namespace {
constexpr uint32_t maximumChannels = 64;
constexpr uint64_t maximumBytes = uint64_t{1} << 31;
}

std::unique_ptr<PCMBuffer> PCMBuffer::make(const AudioStreamFormat& format, uint32_t frameCapacity) {
    if (!format.isUsable() || !std::isfinite(format.sampleRate) || format.channelCount > maximumChannels
        || frameCapacity == 0) {
        return nullptr;
    }
    const uint64_t bytes = uint64_t{format.bytesPerFrame()} * frameCapacity * format.bufferCount();
    if (bytes > maximumBytes) return nullptr;
    return std::unique_ptr<PCMBuffer>(new PCMBuffer(format, frameCapacity));
}

PCMBuffer::PCMBuffer(const AudioStreamFormat& format, uint32_t frameCapacity)
    : m_format(format), m_frameCapacity(frameCapacity) {
    const size_t perBuffer = size_t{format.bytesPerFrame()} * frameCapacity;
    m_storage.assign(perBuffer * format.bufferCount(), std::byte{0});
    m_buffers.resize(format.bufferCount());
    for (uint32_t i = 0; i < format.bufferCount(); ++i) {
        m_buffers[i].numberChannels = format.channelsPerBuffer();
        m_buffers[i].dataByteSize = 0;
        // Buffers lie back to back: with 4 bytes a frame and 1024 frames the second starts at byte
        // 4096. Resizing m_storage later would leave these pointers dangling.
        m_buffers[i].data = m_storage.data() + perBuffer * i;
    }
}

void PCMBuffer::setFrameLength(uint32_t frames) noexcept {
    m_frameLength = std::min(frames, m_frameCapacity);
    // Fits 32 bits, as make() allows at most 2^31 bytes for all buffers together.
    const uint32_t bytes = m_frameLength * m_format.bytesPerFrame();
    for (auto& b : m_buffers) b.dataByteSize = bytes;
}

} // namespace ombrelo
