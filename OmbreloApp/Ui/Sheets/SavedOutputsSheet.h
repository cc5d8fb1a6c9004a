#pragma once

#include "OmbreloApp/Ui/Window/PlaceholderSurface.h"
#include "OmbreloApp/Ui/Window/SheetEnvironment.h"

namespace ombrelo {

struct MainWindowContext;

// Placeholder of the saved-outputs sheet: the selected session's generated output, read-only,
// with a menu of its completed saved outputs.
class SavedOutputsSheet final : public PlaceholderSurface {
    Q_OBJECT
public:
    SavedOutputsSheet(MainWindowContext& window, const SheetEnvironment& environment, QWidget* parent = nullptr);
};

} // namespace ombrelo
