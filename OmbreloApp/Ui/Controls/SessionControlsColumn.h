#pragma once

#include "OmbreloApp/Ui/Window/PlaceholderSurface.h"

namespace ombrelo {

struct MainWindowContext;

// Placeholder of the session-controls column: the third pane of the wide frame, the inspector of
// the compact one.
class SessionControlsColumn final : public PlaceholderSurface {
    Q_OBJECT
public:
    SessionControlsColumn(MainWindowContext& window, QWidget* parent = nullptr);
};

} // namespace ombrelo
