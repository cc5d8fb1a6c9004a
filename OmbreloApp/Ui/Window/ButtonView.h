#pragma once

#include <QString>

namespace ombrelo {

// What a presenter says of one button: its text and symbol, whether it can be pressed, whether it
// shows progress, and what a screen reader and a tooltip say of it.
struct ButtonView {
    QString title;
    QString symbol;        // a symbol name of the icon table; empty for none
    bool isEnabled = true;
    bool showsProgress = false;
    QString accessibleName; // the title when empty
    QString toolTip;

    friend bool operator==(const ButtonView&, const ButtonView&) = default;
};

} // namespace ombrelo
