#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <cstdlib>

namespace ombrelo::test {

// What an icon paints at 16 pixels: how many pixels are inked, and how many of those stray from
// `colour` (the style's stand-in icons, such as its red error mark, stray from the text colour).
struct IconInk {
    int painted = 0;
    int offColour = 0;
};

inline IconInk iconInk(const QIcon& icon, const QColor& colour) {
    IconInk ink;
    const QImage image = icon.pixmap(16, 16).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) < 128) continue;
            ++ink.painted;
            const QColor seen = QColor::fromRgb(pixel);
            if (std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green()) + std::abs(seen.blue() - colour.blue()) > 60)
                ++ink.offColour;
        }
    return ink;
}

} // namespace ombrelo::test
