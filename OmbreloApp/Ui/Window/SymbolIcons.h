#pragma once

#include <QIcon>
#include <QString>

namespace ombrelo {

// The one table from the symbol names presenters use to icons: a freedesktop theme icon where one
// fits, else the style's standard icon. Presenters keep the symbol name; only widgets ask here.
namespace SymbolIcons {

// The theme icon name for a symbol; empty for a symbol the table does not know.
QString themeName(const QString& symbol);
bool isKnown(const QString& symbol);
// A null icon for an empty or unknown symbol.
QIcon icon(const QString& symbol);

} // namespace SymbolIcons

} // namespace ombrelo
