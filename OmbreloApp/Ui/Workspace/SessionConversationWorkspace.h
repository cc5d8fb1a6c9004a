#pragma once

#include "OmbreloApp/Ui/Workspace/WorkspaceOperations.h"

#include <QPointer>
#include <QWidget>

#include <QMessageBox>

class QFrame;
class QPushButton;
class QVBoxLayout;

namespace ombrelo {

class ConversationToolbar;
class ConversationTranscriptBox;
class ObjectiveBand;
class PreparationPanel;
class ReviewStrip;
class ViewModelChangeWatcher;
class OutcomeReviewPane;
class WorkspaceStatusBar;
struct MainWindowContext;

// The workspace of one conversation session: the toolbar, the band of the session's phase
// (preparing, reviewing, or the running session's objective), the transcript or the outcome
// review, and the status bar; with the clear-transcript confirmation. It re-reads the view model
// on the turn after each change it announces.
class SessionConversationWorkspace final : public QWidget {
    Q_OBJECT
public:
    SessionConversationWorkspace(MainWindowContext& window, WorkspaceOperations operations, QWidget* primarySessionAction = nullptr,
                                 QWidget* parent = nullptr);
    ~SessionConversationWorkspace() override;

    // Reads the view model and the window state now.
    void refresh();

    ConversationToolbar* toolbar() const { return m_toolbar; }
    PreparationPanel* preparationPanel() const { return m_preparation; }
    ReviewStrip* reviewStrip() const { return m_review; }
    ObjectiveBand* objectiveBand() const { return m_objective; }
    ConversationTranscriptBox* transcript() const { return m_transcript; }
    OutcomeReviewPane* outcomeReview() const { return m_outcomeReview; }
    WorkspaceStatusBar* statusBar() const { return m_statusBar; }
    QMessageBox* clearConfirmation() const { return m_clearBox; }
    WorkspaceOperations& operations() { return m_operations; }

private:
    void syncClearConfirmation();

    MainWindowContext& m_window;
    WorkspaceOperations m_operations;
    ViewModelChangeWatcher* m_watcher = nullptr;
    ConversationToolbar* m_toolbar;
    PreparationPanel* m_preparation;
    ReviewStrip* m_review;
    ObjectiveBand* m_objective;
    QFrame* m_bandDivider;
    QWidget* m_transcriptArea;
    ConversationTranscriptBox* m_transcript;
    OutcomeReviewPane* m_outcomeReview;
    WorkspaceStatusBar* m_statusBar;
    QPointer<QMessageBox> m_clearBox;
    QPushButton* m_clearButton = nullptr;
};

} // namespace ombrelo
