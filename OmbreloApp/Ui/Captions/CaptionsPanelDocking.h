#pragma once

#include "OmbreloCore/Model/StoredAppOptions.h"

#include <QRect>
#include <QSize>
#include <optional>

namespace ombrelo {

// Where the captions panel stands: the whole available height of a screen, against its left or
// right edge, at the width the user last dragged it to. Pure functions of the panel's width, its
// limits, the screen's available rectangle and the edge.
namespace CaptionsPanelDocking {

inline constexpr const char* kDockedWidthKey = "OmbriAI.ConversationOverlay.Docked.Width";
inline constexpr int kDefaultWidth = 390;
inline constexpr int kMinimumWidth = 340;
inline constexpr int kMaximumWidth = 500;
inline constexpr QSize kFallbackSize{390, 900};
inline constexpr int kMaximumHeight = 10000;

// The size a new panel starts at: the stored width (when positive, else the default) within the
// limits and the screen's width, and the screen's available height. No usable screen: the fallback.
QSize startingSize(std::optional<QRect> available, double storedWidth);

// The frame that docks a panel of `currentWidth` at `position`: the width kept within the limits
// but never wider than the screen, the full available height. None without a usable screen.
std::optional<QRect> dockedFrame(int currentWidth, int minimumWidth, int maximumWidth, std::optional<QRect> available,
                                 ConversationOverlayPosition position);

// A resize keeps the proposed width and pins the height to the screen's available height.
QSize resizedSize(QSize proposed, std::optional<QRect> available);

// Whether a width reached by resizing is worth storing.
bool isStorableWidth(double width);

} // namespace CaptionsPanelDocking

} // namespace ombrelo
