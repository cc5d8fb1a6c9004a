#pragma once

#include <QLayout>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QWidget>

namespace ombrelo {

// Shows or hides a part of a view. A part that was never hidden shows with its parent; shown
// explicitly while that parent is still hidden (a view refreshed as it is built), Qt polishes it and
// lays it out at once, at its unplaced size, only to do it again when the parent first shows.
inline void setShown(QWidget* widget, bool shown) {
    if (shown && !widget->isHidden() && !widget->isVisible()) return;
    widget->setVisible(shown);
}

// Adds a built page to a stack. The first page a stack is given is shown at once, and so laid out
// at its unplaced size (every wrapping label broken at a width of a few pixels) while its window is
// still hidden, then again when the window shows; its layout waits for the window instead.
inline int addStackPage(QStackedLayout& stack, QWidget& page) {
    QLayout* layout = page.layout();
    const bool wasEnabled = layout && layout->isEnabled();
    if (wasEnabled) layout->setEnabled(false);
    const int index = stack.addWidget(&page);
    if (wasEnabled) layout->setEnabled(true);
    return index;
}

// A stacked widget lays its pages out with the stacked layout it makes for itself.
inline int addStackPage(QStackedWidget& stack, QWidget& page) { return addStackPage(*static_cast<QStackedLayout*>(stack.layout()), page); }

} // namespace ombrelo
