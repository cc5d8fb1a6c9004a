#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <cstdlib>

namespace ombrelo::test {

// The opaque pixels of an icon's 16-pixel picture, and how many of them stray from `colour` by more
// than `tolerance` (summed over the channels). Unpremultiplied, so soft edges read as their colour.
struct IconPixels {
    int painted = 0;
    int offColour = 0;
};

inline IconPixels iconPixels(const QIcon& icon, const QColor& colour, int tolerance) {
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    IconPixels pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) < 128) continue;
            ++pixels.painted;
            if (std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green()) + std::abs(qBlue(pixel) - colour.blue()) > tolerance)
                ++pixels.offColour;
        }
    return pixels;
}

} // namespace ombrelo::test
