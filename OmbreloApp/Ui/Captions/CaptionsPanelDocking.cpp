/*
 * Turns screen rectangles, stored widths and edges into sizes and frames, keeping no state and
 * touching no window. The functions that need a screen share one test for a usable rectangle, so a
 * missing screen and an empty one are handled alike.
 */
#include "OmbreloApp/Ui/Captions/CaptionsPanelDocking.h"

#include <algorithm>
#include <cmath>

namespace ombrelo::CaptionsPanelDocking {

namespace {
bool isUsable(const std::optional<QRect>& available) { return available && available->width() > 0 && available->height() > 0; }
} // namespace

QSize startingSize(std::optional<QRect> available, double storedWidth) {
    if (!isUsable(available)) return kFallbackSize;
    const int upper = std::min(available->width(), kMaximumWidth);
    // On a screen 300 wide both bounds become 300, which keeps lower from passing upper, as
    // std::clamp requires.
    const int lower = std::min(upper, kMinimumWidth);
    double width = storedWidth > 0 && std::isfinite(storedWidth) ? storedWidth : kDefaultWidth;
    width = std::clamp(width, double(lower), double(upper));
    return QSize(int(std::lround(width)), available->height());
}

std::optional<QRect> dockedFrame(int currentWidth, int minimumWidth, int maximumWidth, std::optional<QRect> available,
                                 ConversationOverlayPosition position) {
    if (!isUsable(available)) return std::nullopt;
    // The upper limit is applied last, so a 300 wide screen gives 300 even with a minimum of 340.
    const int width = std::min(std::max(currentWidth, minimumWidth), std::min(available->width(), maximumWidth));
    const int x = position == ConversationOverlayPosition::right ? available->x() + available->width() - width : available->x();
    return QRect(x, available->y(), width, available->height());
}

QSize resizedSize(QSize proposed, std::optional<QRect> available) {
    if (!available) return proposed;
    // A screen without height leaves the proposed height, at least 1.
    const int height = available->height() > 0 ? available->height() : std::max(proposed.height(), 1);
    return QSize(proposed.width(), height);
}

bool isStorableWidth(double width) { return std::isfinite(width) && width > 0; }

} // namespace ombrelo::CaptionsPanelDocking
