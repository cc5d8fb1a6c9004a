/*
 * Copies the stay-on-top flag to a dialog when another visible top-level window has it.
 */
#include "OmbreloApp/Ui/Window/FrontmostDialog.h"

#include <QApplication>
#include <QWidget>

namespace ombrelo {

void keepAboveStayOnTopWindows(QWidget* dialog) {
    if (!dialog) return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == dialog || !window->isVisible() || !window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) continue;
        // Changing a window flag hides a widget already on screen.
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        return;
    }
}

} // namespace ombrelo
