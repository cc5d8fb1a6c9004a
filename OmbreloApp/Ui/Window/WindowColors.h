#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

namespace ombrelo {

// The window's few meanings for colour. Every colour a screen shows comes from the palette through
// here, so the desktop's accent, a dark palette and high-contrast themes reach every screen.
enum class SemanticRole { accent, success, warning, danger, secondaryText };

namespace WindowColors {

// WCAG's contrast ratio (1 to 21).
double contrast(const QColor& a, const QColor& b);

// Colour for text of the role: at least 4.5:1 against the palette's window, base and the role's
// own tint, in any palette.
QColor text(SemanticRole role, const QPalette& palette);

// The role's hue as a solid fill behind the palette's highlighted text (a primary button, a badge),
// darkened where the text would not read on it.
QColor solid(SemanticRole role, const QPalette& palette);

// The role's hue as a light tint behind ordinary text (0 to 1; kept at or below kMaxTint).
inline constexpr double kMaxTint = 0.16;
QColor tint(SemanticRole role, const QPalette& palette, double strength = 0.10);

// A hairline between parts (light, never the frame's dark shadow) and the outline of a card.
QColor divider(const QPalette& palette);
QColor outline(const QPalette& palette);

// `colour` moved toward black or white (whichever the background is far from) until it reads at
// `ratio` against every background; the hue is kept as far as the ratio allows.
QColor readable(const QColor& colour, std::initializer_list<QColor> backgrounds, double ratio = 4.5);

// The colour seen where `top` (with its alpha) lies over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom);

// "rgba(r, g, b, a)" for the few style sheets that draw shapes (radii, borders).
QString css(const QColor& colour);

// Gives the widget's text (window text, text, button text) the role's colour.
void applyText(QWidget* widget, SemanticRole role);

// Marks a control's state must be seen by (WCAG's non-text contrast, 3:1 against their neighbours:
// the window, the base of fields and lists, and a button's face), in any palette.
// - the fill of a chosen segment or a checked box, the accent made to stand out;
QColor selectionFill(const QPalette& palette);
// - the text and check mark on that fill (4.5:1 against it);
QColor selectionText(const QPalette& palette);
// - the border of an unchecked box;
QColor controlBorder(const QPalette& palette);
// - the ring around the control that has the keyboard.
QColor focusRing(const QPalette& palette);

bool isDark(const QPalette& palette);

// The palette the window takes when the desktop prefers a dark style and its own theme gave a light one.
QPalette darkPalette();

// Follows the desktop's wish for dark colours: the dark palette on Qt's Fusion style (which draws
// any palette), unless the desktop's own Qt theme gave a dark palette already; without the wish,
// the theme's own style and palette as the program started with them. Every style is wrapped in
// WindowStyle. Before any window, and again whenever the desktop's setting changes: the windows
// then get QEvent::ApplicationPaletteChange and build again what took its colours as it was built.
// Answers whether the application's palette changed.
bool followDesktopColorScheme(bool prefersDark);

} // namespace WindowColors
} // namespace ombrelo
