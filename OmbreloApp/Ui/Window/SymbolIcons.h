#pragma once

#include <QIcon>
#include <QString>

class QAbstractButton;

namespace ombrelo {

// The one table from the symbol names presenters use to icons, and the one loader: the desktop's
// icon theme, then the fallback theme the program ships with (Adwaita), then a drawing of our own.
// Each symbol lists the freedesktop names that fit its meaning (each tried as "<name>-symbolic"
// and "<name>"); a symbol no stage has is logged once and gets no icon, never a stand-in of
// another meaning. Symbolic icons and drawings take the palette's text colour when painted, so
// they follow a light or dark palette. Presenters keep the symbol name; only widgets ask here.
namespace SymbolIcons {

inline constexpr const char* kFallbackThemeName = "Adwaita";

enum class Source { none, theme, fallbackTheme, drawing };

struct Resolution {
    QIcon icon;
    Source source = Source::none;
    QString themeIconName; // the theme's file name found, for the theme stages
};

// Makes the fallback theme Qt's own, for the icons Qt's dialogs ask for, and starts reading the
// themes' folders on a worker. Called by main once the application exists.
void installFallbackTheme();

bool isKnown(const QString& symbol);
// Every symbol of the table.
QStringList knownSymbols();
Resolution resolve(const QString& symbol);
// A null icon for an empty, unknown or unresolvable symbol.
QIcon icon(const QString& symbol);
// A push button's icon with text beside it: the style leaves only 4 px between the two, where a symbol
// that fills its square seems to touch the text; this keeps `gap` pixels more, at the style's icon size.
void setIconBesideText(QAbstractButton* button, const QString& symbol, int gap = 4);
// Gives the button the symbol's icon unless it has it already: a button repaints at every setIcon,
// and the screens set theirs again at each refresh.
void setIcon(QAbstractButton* button, const QString& symbol);

} // namespace SymbolIcons

} // namespace ombrelo
