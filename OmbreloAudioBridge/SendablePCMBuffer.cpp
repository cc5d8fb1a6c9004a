#include "OmbreloAudioBridge/SendablePCMBuffer.h"

#include <algorithm>
#include <cstring>

namespace ombrelo {

std::unique_ptr<PCMBuffer> PCMBufferCloner::clone(const PCMBuffer& source) {
    const uint32_t frames = source.frameLength();
    if (frames == 0) return nullptr;
    auto copy = PCMBuffer::make(source.format(), frames);
    if (!copy) return nullptr;
    copy->setFrameLength(frames);
    bool copied = false;
    const uint32_t n = std::min(source.bufferCount(), copy->bufferCount());
    for (uint32_t i = 0; i < n; ++i) {
        const AudioBuffer& from = source.buffer(i);
        AudioBuffer& to = copy->buffer(i);
        if (!from.data || !to.data) continue;
        const uint32_t bytes = std::min(from.dataByteSize, to.dataByteSize);
        if (bytes == 0) continue;
        std::memcpy(to.data, from.data, bytes);
        to.dataByteSize = bytes;
        copied = true;
    }
    return copied ? std::move(copy) : nullptr;
}

} // namespace ombrelo
