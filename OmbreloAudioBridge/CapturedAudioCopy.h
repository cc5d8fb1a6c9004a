#pragma once

#include "OmbreloAudioSupport/PCMBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ombrelo {

// Copies one device cycle into a pooled buffer, plane by plane, on the real-time thread.
// False when the frame count does not fit or no bytes were copied.
inline bool copyCapturedAudio(const AudioBufferList& list, PCMBuffer& buffer, int64_t frameCount) noexcept {
    if (frameCount < 1 || frameCount > buffer.frameCapacity()) return false;
    buffer.setFrameLength(static_cast<uint32_t>(frameCount));
    bool copied = false;
    const uint32_t n = std::min(list.numberBuffers, buffer.bufferCount());
    for (uint32_t i = 0; i < n; ++i) {
        const AudioBuffer& from = list.buffers[i];
        AudioBuffer& to = buffer.buffer(i);
        if (!from.data || !to.data) continue;
        const uint32_t bytes = std::min(from.dataByteSize, to.dataByteSize);
        std::memcpy(to.data, from.data, bytes);
        to.dataByteSize = bytes;
        copied = copied || bytes > 0;
    }
    return copied;
}

} // namespace ombrelo
