#pragma once

#include <QWidget>

class QStackedLayout;

namespace ombrelo {

class SessionConversationWorkspace;
class WorkInboxPane;
struct MainWindowContext;

// The signed-in frame's middle pane: the work inbox while the window state selects it, else the
// workspace of the current session.
class ConversationWorkspacePane final : public QWidget {
    Q_OBJECT
public:
    // `primarySessionAction`: the session controls' start and stop button for the toolbar of the
    // compact layout; may be null.
    ConversationWorkspacePane(MainWindowContext& window, QWidget* parent = nullptr, QWidget* primarySessionAction = nullptr);

    SessionConversationWorkspace* sessionWorkspace() const { return m_workspace; }
    WorkInboxPane* workInbox() const { return m_inbox; }

private:
    void showSelected();

    MainWindowContext& m_window;
    QStackedLayout* m_pages;
    SessionConversationWorkspace* m_workspace;
    WorkInboxPane* m_inbox;
};

} // namespace ombrelo
