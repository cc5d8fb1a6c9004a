#pragma once

#include <QIcon>
#include <QString>

class QAbstractButton;
class QLabel;

namespace ombrelo {

// The one icon loader: freedesktop icon names ("go-next", "edit-copy") looked up through Qt in the
// desktop's icon theme, then in Adwaita, then among the pictures the program ships (":/icons",
// ombrelo-icons.qrc) for the ones no common theme has. A name is tried as "<name>-symbolic", then
// as "<name>"; symbolic pictures are painted in the palette's text colour when drawn, so they follow
// a light or dark palette. A name nothing has gives a null icon and one log line.
namespace SymbolIcons {

inline constexpr const char* kFallbackThemeName = "Adwaita";
// Where the shipped pictures lie, each as "<name>-symbolic.svg".
inline constexpr const char* kBundledFolder = ":/icons";

// Gives Qt the icon theme folders, the fallback theme and the shipped pictures; called by main once
// the application exists.
void installIconTheme();
// The first lookup reads the themes' indexes (hicolor's names hundreds of folders), a sizeable part of
// a start: main has a worker read them meanwhile, once installIconTheme() has run. Qt's icon loader is
// not thread-safe, so the window's thread looks nothing up before awaitThemeRead() has returned:
// icon() waits for it, and so does main before it builds the first widget.
void readThemeAhead();
void awaitThemeRead();

// The symbols a start looked up and the pictures it drew, kept for the next start in `file` (in the
// user's cache folder): read there on a worker while the window is built, they spare the window's
// thread the parsing and drawing of each symbol's SVG at the first paint, and the start the reading
// of the themes' indexes (the worker reads them instead when the file has nothing to give). They are
// taken only while the icon themes' folders and the program are as they were when the file was
// written. Once the start is over, settleStartPictures() looks each name up and draws each picture it
// took again through the theme, and writes the file anew (on a worker) when anything differs. Both on
// the window's thread; the first in place of readThemeAhead(); without a call to it, symbols are
// looked up and drawn as before.
void readStartPicturesAhead(const QString& file);
void settleStartPictures();
// Whether the file given to readStartPicturesAhead() has been read by now; never waits.
bool startPicturesAreRead();

QIcon icon(const QString& name);
// A push button's icon with text beside it: the style leaves only 4 px between the two, where a symbol
// that fills its square seems to touch the text; this keeps `gap` pixels more, at the style's icon size.
void setIconBesideText(QAbstractButton* button, const QString& name, int gap = 4);
// Gives the button the icon unless it has it already: a button repaints at every setIcon, and the
// screens set theirs again at each refresh.
void setIcon(QAbstractButton* button, const QString& name);
// Gives the label the named icon's picture at `side` pixels once the label first shows, and keeps the
// label at that size meanwhile: a banner or an empty list's symbol that never shows costs no drawing
// at the start.
void setPixmapWhenShown(QLabel* label, const QString& name, int side, QIcon::Mode mode = QIcon::Normal);

} // namespace SymbolIcons

} // namespace ombrelo
