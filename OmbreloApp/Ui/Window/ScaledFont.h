#pragma once

#include <QFont>

namespace ombrelo {

// The base font scaled (a pixel-sized font keeps its size) at the given weight.
inline QFont scaledFont(const QFont& base, double scale, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    return font;
}

} // namespace ombrelo
