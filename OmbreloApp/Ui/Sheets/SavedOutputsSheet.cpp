#include "OmbreloApp/Ui/Sheets/SavedOutputsSheet.h"

namespace ombrelo {

SavedOutputsSheet::SavedOutputsSheet(MainWindowContext&, const SheetEnvironment& environment, QWidget* parent)
    : PlaceholderSurface(QStringLiteral("Saved outputs"), environment.interfaceLanguage, environment.dismiss, parent) {}

} // namespace ombrelo
