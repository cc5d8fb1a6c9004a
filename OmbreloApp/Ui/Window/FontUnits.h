#pragma once

#include <QSize>

namespace ombrelo {

// Widths and heights that hold text are laid out for the desktop's usual 9-point font, whose line
// is 14 pixels high; they grow with a larger desktop font so the text still fits, and a smaller
// font keeps them. Read from the application's font when the widget is built.
namespace FontUnits {

inline constexpr int kReferenceLineHeight = 14;

// The application font's line height over the reference, at least 1.
double scale();
// Pixels at the reference font, in pixels at the application's font.
int px(int referencePixels);
QSize size(int referenceWidth, int referenceHeight);

} // namespace FontUnits

} // namespace ombrelo
