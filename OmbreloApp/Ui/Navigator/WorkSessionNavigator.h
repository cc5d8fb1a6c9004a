#pragma once

#include "OmbreloApp/Ui/Window/PlaceholderSurface.h"

namespace ombrelo {

struct MainWindowContext;

// Placeholder of the session navigator, the signed-in frame's left pane. Its footer's feedback,
// account and settings actions already work, so the window's sheets can be reached.
class WorkSessionNavigator final : public PlaceholderSurface {
    Q_OBJECT
public:
    WorkSessionNavigator(MainWindowContext& window, QWidget* parent = nullptr);
};

} // namespace ombrelo
