#pragma once

#include <QWidget>

namespace ombrelo {

// Shows or hides a part of a view. A part that was never hidden shows with its parent; shown
// explicitly while that parent is still hidden (a view refreshed as it is built), Qt polishes it and
// lays it out at once, at its unplaced size, only to do it again when the parent first shows.
inline void setShown(QWidget* widget, bool shown) {
    if (shown && !widget->isHidden() && !widget->isVisible()) return;
    widget->setVisible(shown);
}

} // namespace ombrelo
