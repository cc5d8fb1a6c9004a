#pragma once

namespace ombrelo {

// Puts the calling thread below the window's thread and the library's own calls, for the processor
// and the disk alike: work nobody waits for then takes what they leave, on a two-core machine too.
// Without privileges it cannot be raised again, so only threads that do such work for their whole
// life call it.
void lowerCurrentThreadPriority();

} // namespace ombrelo
