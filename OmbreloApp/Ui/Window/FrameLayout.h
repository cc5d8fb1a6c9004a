#pragma once

namespace ombrelo {

// The signed-in frame's sizes (in device-independent pixels) and its one layout decision.
namespace FrameLayout {

struct PaneWidths {
    int minimum;
    int ideal;
    int maximum;
};

inline constexpr int kCompactThreshold = 1040;
inline constexpr PaneWidths kNavigatorWide{190, 220, 250};
inline constexpr PaneWidths kNavigatorCompact{190, 210, 235};
inline constexpr int kWorkspaceMinimumWidth = 490;
inline constexpr PaneWidths kControlsColumn{290, 320, 370};

inline constexpr int kWindowMinimumWidth = 760;
inline constexpr int kWindowMinimumHeight = 620;
inline constexpr int kWindowDefaultWidth = 1180;
inline constexpr int kWindowDefaultHeight = 760;

// Narrower than the threshold is compact; exactly the threshold is wide.
constexpr bool isCompact(int frameWidth) { return frameWidth < kCompactThreshold; }

inline constexpr const PaneWidths& navigatorWidths(bool compact) { return compact ? kNavigatorCompact : kNavigatorWide; }

} // namespace FrameLayout

} // namespace ombrelo
