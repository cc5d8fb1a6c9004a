#pragma once

#include <QWidget>

class QPushButton;
class QStackedWidget;

namespace ombrelo {

struct MainWindowContext;
class OutcomeReviewPane;
class WorkInboxPane;

// The middle pane's choice: the work inbox while the window state selects it, else the outcome
// review while the view model holds one, else the conversation workspace given to it.
class WorkspaceInboxSwitch final : public QWidget {
    Q_OBJECT
public:
    // `offersInboxEntry`: a "Work Inbox" button above the pane that opens and closes the inbox, for
    // a window whose navigator does not offer one yet.
    WorkspaceInboxSwitch(MainWindowContext& window, QWidget* workspace, bool offersInboxEntry, QWidget* parent = nullptr);

    QWidget* current() const;
    OutcomeReviewPane* reviewPane() const { return m_review; }
    WorkInboxPane* inboxPane() const { return m_inbox; }

private:
    void update();

    MainWindowContext& m_window;
    QStackedWidget* m_stack;
    QWidget* m_workspacePage;
    OutcomeReviewPane* m_review;
    WorkInboxPane* m_inbox;
};

} // namespace ombrelo
