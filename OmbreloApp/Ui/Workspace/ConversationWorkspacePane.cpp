#include "OmbreloApp/Ui/Workspace/ConversationWorkspacePane.h"

#include "OmbreloApp/Ui/Window/MainWindowContext.h"

namespace ombrelo {

ConversationWorkspacePane::ConversationWorkspacePane(MainWindowContext& window, QWidget* parent)
    : PlaceholderSurface(QStringLiteral("Conversation workspace"), window.interfaceLanguage, {}, parent) {}

} // namespace ombrelo
