#include "OmbreloApp/Ui/Controls/SessionControlsColumn.h"

#include "OmbreloApp/Ui/Window/MainWindowContext.h"

namespace ombrelo {

SessionControlsColumn::SessionControlsColumn(MainWindowContext& window, QWidget* parent)
    : PlaceholderSurface(QStringLiteral("Session controls"), window.interfaceLanguage, {}, parent) {}

} // namespace ombrelo
