#pragma once

#include <functional>

class QWidget;

namespace ombrelo {

// Runs `work` once, on the event turn after `window` first painted, so that the first frame does
// not wait for it. Nothing runs when the window goes away before it painted.
void afterFirstFrame(QWidget& window, std::function<void()> work);

} // namespace ombrelo
