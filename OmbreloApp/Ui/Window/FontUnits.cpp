/*
 * Scales reference pixel sizes by the application font's line height, read afresh on each call.
 */
#include "OmbreloApp/Ui/Window/FontUnits.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>

namespace ombrelo::FontUnits {

double scale() {
    const int height = QFontMetrics(QGuiApplication::font()).height();
    // A 21-pixel line gives 1.5, so px(101) is 152; a 12-pixel line stays at 1.
    return std::max(1.0, static_cast<double>(height) / kReferenceLineHeight);
}

int px(int referencePixels) { return static_cast<int>(std::lround(referencePixels * scale())); }

QSize size(int referenceWidth, int referenceHeight) { return {px(referenceWidth), px(referenceHeight)}; }

} // namespace ombrelo::FontUnits
