#pragma once

#include "OmbreloApp/Ui/Window/PlaceholderSurface.h"

namespace ombrelo {

struct MainWindowContext;

// Placeholder of the conversation workspace, the signed-in frame's middle pane (the session
// workspace or the work inbox).
class ConversationWorkspacePane final : public PlaceholderSurface {
    Q_OBJECT
public:
    ConversationWorkspacePane(MainWindowContext& window, QWidget* parent = nullptr);
};

} // namespace ombrelo
