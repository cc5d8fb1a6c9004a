#include "OmbreloApp/Ui/Window/WindowColors.h"

#include "OmbreloApp/Ui/Window/WindowStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHash>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <array>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

namespace ombrelo::WindowColors {
namespace {

double linearChannel(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * linearChannel(rgb.redF()) + 0.7152 * linearChannel(rgb.greenF()) + 0.0722 * linearChannel(rgb.blueF());
}

// `top` at `alpha` over the opaque `bottom`.
QColor blendedOver(const QColor& top, const QColor& bottom, double alpha) {
    return QColor::fromRgbF(float(top.redF() * alpha + bottom.redF() * (1 - alpha)),
                            float(top.greenF() * alpha + bottom.greenF() * (1 - alpha)),
                            float(top.blueF() * alpha + bottom.blueF() * (1 - alpha)));
}

// The hues of the roles that the palette has no colour for (GNOME's palette: green, yellow, red).
QColor roleHue(SemanticRole role, const QPalette& palette) {
    switch (role) {
    case SemanticRole::accent: return palette.color(QPalette::Active, QPalette::Highlight);
    case SemanticRole::success: return QColor(0x2e, 0xc2, 0x7e);
    case SemanticRole::warning: return QColor(0xe5, 0xa5, 0x0a);
    case SemanticRole::danger: return QColor(0xe0, 0x1b, 0x24);
    case SemanticRole::secondaryText: break;
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

QColor opaqueWindow(const QPalette& palette) {
    QColor window = palette.color(QPalette::Active, QPalette::Window);
    window.setAlpha(255);
    return window;
}

QColor opaqueBase(const QPalette& palette) {
    QColor base = palette.color(QPalette::Active, QPalette::Base);
    base.setAlpha(255);
    return base;
}

double contrastOfLuminances(double first, double second) {
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The search below takes a few hundred powers; every label of the frame asks for its colours once
// or more, with the same few palettes.
QColor findReadable(const QColor& colour, std::initializer_list<QColor> backgrounds, double ratio) {
    std::vector<double> luminances;
    luminances.reserve(backgrounds.size());
    double luminance = 0;
    for (const QColor& background : backgrounds) {
        luminances.push_back(relativeLuminance(background));
        luminance += luminances.back();
    }
    const bool lightBackgrounds = backgrounds.size() == 0 || luminance / double(backgrounds.size()) > 0.18;
    const QColor target = lightBackgrounds ? QColor(Qt::black) : QColor(Qt::white);
    const auto readsEverywhere = [&](const QColor& candidate) {
        const double own = relativeLuminance(candidate);
        for (const double background : luminances)
            if (contrastOfLuminances(own, background) < ratio) return false;
        return true;
    };
    QColor opaque = colour.toRgb();
    opaque.setAlpha(255);
    // Small steps so the hue stays as strong as the ratio allows.
    for (int step = 0; step <= 50; ++step) {
        const QColor candidate = blendedOver(target, opaque, step / 50.0);
        if (readsEverywhere(candidate)) return candidate;
    }
    return target;
}

QByteArray readableKey(const QColor& colour, std::initializer_list<QColor> backgrounds, double ratio) {
    QByteArray key;
    key.reserve(int(sizeof(double) + sizeof(quint64) * (backgrounds.size() + 1)));
    key.append(reinterpret_cast<const char*>(&ratio), sizeof ratio);
    const auto append = [&key](const QColor& each) {
        const quint64 rgba = each.toRgb().rgba64();
        key.append(reinterpret_cast<const char*>(&rgba), sizeof rgba);
    };
    append(colour);
    for (const QColor& background : backgrounds) append(background);
    return key;
}

} // namespace

double contrast(const QColor& a, const QColor& b) { return contrastOfLuminances(relativeLuminance(a), relativeLuminance(b)); }

QColor readable(const QColor& colour, std::initializer_list<QColor> backgrounds, double ratio) {
    // Shared and locked rather than one per thread: a thread's first thread-local with a destructor
    // takes the loader's lock, which a worker opening a library holds for milliseconds at the start.
    static std::mutex lock;
    static auto* const found = new QHash<QByteArray, QColor>; // kept to the end, for late callers
    const QByteArray key = readableKey(colour, backgrounds, ratio);
    {
        const std::lock_guard<std::mutex> held(lock);
        if (const auto known = found->constFind(key); known != found->constEnd()) return *known;
    }
    const QColor result = findReadable(colour, backgrounds, ratio);
    const std::lock_guard<std::mutex> held(lock);
    // A palette change brings new keys; the old ones are few and dropped together.
    if (found->size() >= 512) found->clear();
    found->insert(key, result);
    return result;
}

QColor tint(SemanticRole role, const QPalette& palette, double strength) {
    QColor colour = roleHue(role, palette);
    colour.setAlphaF(float(std::clamp(strength, 0.0, kMaxTint)));
    return colour;
}

QColor text(SemanticRole role, const QPalette& palette) {
    const QColor window = opaqueWindow(palette);
    const QColor base = opaqueBase(palette);
    const QColor hue = roleHue(role, palette);
    // Secondary text starts half way to the background; every role then goes as much darker (or
    // lighter) as body text needs on the window, the base and the role's own tint.
    const QColor start = role == SemanticRole::secondaryText ? blendedOver(hue, window, 0.5) : hue;
    return readable(start, {window, base, blendedOver(hue, window, kMaxTint), blendedOver(hue, base, kMaxTint)}, 4.5);
}

QColor solid(SemanticRole role, const QPalette& palette) {
    return readable(roleHue(role, palette), {palette.color(QPalette::Active, QPalette::HighlightedText)}, 4.5);
}

QColor divider(const QPalette& palette) {
    QColor colour = palette.color(QPalette::Active, QPalette::WindowText);
    colour.setAlphaF(0.12f);
    return colour;
}

QColor outline(const QPalette& palette) {
    QColor colour = palette.color(QPalette::Active, QPalette::WindowText);
    colour.setAlphaF(0.18f);
    return colour;
}

QColor over(const QColor& top, const QColor& bottom) { return blendedOver(top, bottom, top.alphaF()); }

QString css(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(rgb.red()).arg(rgb.green()).arg(rgb.blue()).arg(rgb.alpha());
}

void applyText(QWidget* widget, SemanticRole role) {
    QPalette palette = widget->palette();
    QColor colour = text(role, palette);
    // A button's text stands on its face, which the style shades from the palette's button colour:
    // darker towards the bottom and while pressed, and on a dark palette lighter at the top.
    if (qobject_cast<QAbstractButton*>(widget)) {
        const QColor face = palette.color(QPalette::Active, QPalette::Button);
        colour = readable(colour, {face, face.darker(115), face.lighter(145)});
    }
    // A disabled widget keeps the palette's disabled text.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::Text, colour);
        palette.setColor(group, QPalette::ButtonText, colour);
    }
    widget->setPalette(palette);
}

namespace {

// `colour` made to stand out at 3:1 beside what a mark stands beside: the window, a field's or
// list's base, and a button's face, which the style shades from the palette's button colour
// (darker towards the bottom and while pressed, on a dark palette lighter at the top).
QColor standingOut(const QColor& colour, const QPalette& palette) {
    QColor face = palette.color(QPalette::Active, QPalette::Button);
    face.setAlpha(255);
    return readable(colour, {opaqueWindow(palette), opaqueBase(palette), face, face.darker(115), face.lighter(145)}, 3.0);
}

} // namespace

QColor selectionFill(const QPalette& palette) { return standingOut(palette.color(QPalette::Active, QPalette::Highlight), palette); }

QColor selectionText(const QPalette& palette) {
    const QColor fill = selectionFill(palette);
    const QColor highlighted = palette.color(QPalette::Active, QPalette::HighlightedText);
    if (contrast(highlighted, fill) >= 4.5) return highlighted;
    return contrast(Qt::white, fill) >= contrast(Qt::black, fill) ? QColor(Qt::white) : QColor(Qt::black);
}

QColor controlBorder(const QPalette& palette) {
    // Half way from the window to its text, then as far as the ratio needs.
    return standingOut(blendedOver(palette.color(QPalette::Active, QPalette::WindowText), opaqueWindow(palette), 0.5), palette);
}

QColor focusRing(const QPalette& palette) { return selectionFill(palette); }

bool isDark(const QPalette& palette) {
    return relativeLuminance(palette.color(QPalette::Active, QPalette::Window))
         < relativeLuminance(palette.color(QPalette::Active, QPalette::WindowText));
}

QPalette darkPalette() {
    const QColor window(0x30, 0x30, 0x30);
    const QColor base(0x24, 0x24, 0x24);
    const QColor text(0xee, 0xee, 0xee);
    const QColor disabledText(0x8a, 0x8a, 0x8a);
    QPalette palette(text, window, QColor(0x4a, 0x4a, 0x4a), QColor(0x18, 0x18, 0x18), QColor(0x3a, 0x3a, 0x3a), text, QColor(Qt::white),
                     base, window);
    palette.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::AlternateBase, QColor(0x2c, 0x2c, 0x2c));
    palette.setColor(QPalette::ToolTipBase, QColor(0x3c, 0x3c, 0x3c));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa0));
    palette.setColor(QPalette::Highlight, QColor(0x27, 0x66, 0xb8));
    palette.setColor(QPalette::HighlightedText, QColor(Qt::white));
    palette.setColor(QPalette::Link, QColor(0x78, 0xae, 0xed));
    palette.setColor(QPalette::LinkVisited, QColor(0xb0, 0x8c, 0xe8));
    palette.setColor(QPalette::BrightText, QColor(0xff, 0x7b, 0x63));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return palette;
}

bool followDesktopColorScheme(bool prefersDark) {
    // The desktop's own style and palette, as the program found them.
    struct Theme {
        QString style;
        QPalette palette;
        bool usesDarkPalette = false;
    };
    static std::optional<Theme> theme;
    if (!theme) {
        const QStyle* style = QApplication::style();
        const auto* wrapped = qobject_cast<const QProxyStyle*>(style);
        theme = Theme{(wrapped && wrapped->baseStyle() ? wrapped->baseStyle() : style)->name(), QApplication::palette()};
        QApplication::setStyle(new WindowStyle(QStyleFactory::create(theme->style)));
        QApplication::setPalette(theme->palette);
    }
    const bool usesDarkPalette = prefersDark && !isDark(theme->palette);
    if (usesDarkPalette == theme->usesDarkPalette) return false;
    theme->usesDarkPalette = usesDarkPalette;
    QApplication::setStyle(new WindowStyle(QStyleFactory::create(usesDarkPalette ? QStringLiteral("Fusion") : theme->style)));
    QApplication::setPalette(usesDarkPalette ? darkPalette() : theme->palette);
    return true;
}

} // namespace ombrelo::WindowColors
