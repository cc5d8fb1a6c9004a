#pragma once

#include <QMenu>
#include <QPushButton>

namespace ombrelo {

// A titled button that opens a menu. A push button's menu arrow is part of its face, with room kept
// for it beside the title; a tool button's sits on its corner, which suits a bare symbol only.
inline QPushButton* makeMenuButton(QWidget* parent, bool flat = false) {
    auto* button = new QPushButton(parent);
    button->setAutoDefault(false);
    button->setFlat(flat);
    button->setMenu(new QMenu(button));
    return button;
}

} // namespace ombrelo
