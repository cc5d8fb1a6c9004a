#pragma once

#include "OmbreloApp/Ui/Window/WindowColors.h"

#include <QFrame>
#include <QPainter>

namespace ombrelo {

// A one-pixel hairline between parts, drawn in the palette's light divider colour (a plain QFrame
// line is drawn in the full text colour, a heavy black rule).
class DividerLine : public QFrame {
public:
    explicit DividerLine(QWidget* parent = nullptr, Qt::Orientation orientation = Qt::Horizontal) : QFrame(parent) {
        setFrameShape(QFrame::NoFrame);
        if (orientation == Qt::Horizontal) {
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            setFixedHeight(1);
        } else {
            setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
            setFixedWidth(1);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), WindowColors::divider(palette()));
    }
};

} // namespace ombrelo
