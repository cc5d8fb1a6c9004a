#pragma once

#include "OmbreloCore/Speech/PCMBufferView.h"

namespace ombrelo {

// Loudness of one captured block: linear RMS over all channels together (full scale = 1.0).
// Runs on audio threads: one pass, no allocation.
namespace AudioLevelMeter {
float rootMeanSquarePower(const PCMBufferView& buffer) noexcept;
}

} // namespace ombrelo
