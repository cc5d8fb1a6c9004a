#pragma once

#include "OmbreloAudioSupport/PCMBuffer.h"

#include <memory>

namespace ombrelo {

// A pooled PCM buffer on its way between threads. The pools that use it guarantee that one
// context at a time touches it: it is either in its pool (under the pool's lock) or out on
// exactly one piece of work.
struct SendablePCMBuffer {
    std::unique_ptr<PCMBuffer> value;
};

// Independent copies of PCM audio, for callers that keep audio beyond the call that lent it.
struct PCMBufferCloner {
    // Absent for an empty buffer, when no buffer could be copied, or when memory is refused.
    static std::unique_ptr<PCMBuffer> clone(const PCMBuffer& source);

    PCMBufferCloner() = delete;
};

} // namespace ombrelo
