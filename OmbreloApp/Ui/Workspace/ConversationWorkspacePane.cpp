/*
 * Keeps the session workspace and the work inbox alive side by side in one stacked layout and
 * shows one at a time. The constructor builds and adds both pages before it connects to the window
 * state's inbox flag. It then applies the flag once itself, because the signal reports only later
 * changes.
 */
#include "OmbreloApp/Ui/Workspace/ConversationWorkspacePane.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Inbox/WorkInboxPane.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/ShownWidget.h"
#include "OmbreloApp/Ui/Workspace/SessionConversationWorkspace.h"

#include <QStackedLayout>

namespace ombrelo {

ConversationWorkspacePane::ConversationWorkspacePane(MainWindowContext& window, QWidget* parent, QWidget* primarySessionAction)
    : QWidget(parent), m_window(window) {
    setAccessibleName(window.interfaceLanguage.localized(QStringLiteral("Conversation workspace")));
    m_pages = new QStackedLayout(this);
    m_workspace = new SessionConversationWorkspace(window, WorkspaceOperations::forViewModel(window.viewModel), primarySessionAction, this);
    m_inbox = new WorkInboxPane(window, this);
    addStackPage(*m_pages, *m_workspace);
    addStackPage(*m_pages, *m_inbox);
    connect(&window.state.isWorkInboxSelected, &StateCellSignal::changed, this, &ConversationWorkspacePane::showSelected);
    showSelected();
}

void ConversationWorkspacePane::showSelected() {
    // The cast gives the two branches of the conditional a common pointer type; the inbox pointer
    // converts to QWidget* by itself.
    m_pages->setCurrentWidget(m_window.state.isWorkInboxSelected() ? m_inbox : static_cast<QWidget*>(m_workspace));
}

} // namespace ombrelo
