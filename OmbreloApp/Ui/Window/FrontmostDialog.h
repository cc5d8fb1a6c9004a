#pragma once

class QWidget;

namespace ombrelo {

// A dialog that waits for the user's decision must be the frontmost thing. The floating captions
// panel stays above every window, so while a window of this program that stays on top is shown,
// the dialog stays on top too and, shown after it, above it. Call before the dialog shows.
void keepAboveStayOnTopWindows(QWidget* dialog);

} // namespace ombrelo
