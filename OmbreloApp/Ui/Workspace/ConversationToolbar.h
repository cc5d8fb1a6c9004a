#pragma once

#include "OmbreloApp/Ui/Workspace/WorkspaceBands.h"
#include "OmbreloApp/Ui/Workspace/WorkspacePresenters.h"
#include "OmbreloCore/Sessions/ConversationSessionMarker.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QAction;

namespace ombrelo {

struct MainWindowContext;
struct WorkspaceOperations;

// The quick-note popover of the session-note button: write a note into the selected session and
// browse, find and remove the session's saved moments.
class QuickNotePanel final : public QFrame {
    Q_OBJECT
public:
    QuickNotePanel(MainWindowContext& window, WorkspaceOperations& operations, QWidget* parent = nullptr);

    // Re-reads the text, the markers and the highlighted note.
    void refresh();
    QPlainTextEdit* textField() const { return m_text; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* savedMomentsHeading() const { return m_savedHeading; }
    // The rows of the saved-moments list, in order: the text shown and whether it is highlighted.
    struct Row {
        QUuid markerID;
        QString text;
        QString symbol;
        bool isHighlighted = false;
        QWidget* widget = nullptr;
        QToolButton* removeButton = nullptr;
    };
    const std::vector<Row>& rows() const noexcept { return m_rows; }
    // Centres the row of a note in the list; nothing for none.
    void scrollToNote(const std::optional<QUuid>& noteID);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    MainWindowContext& m_window;
    WorkspaceOperations& m_operations;
    QPlainTextEdit* m_text;
    QWidget* m_savedSection;
    QLabel* m_savedHeading;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    QPushButton* m_cancel;
    QPushButton* m_save;
    std::vector<Row> m_rows;
    std::vector<ConversationSessionMarker> m_shownMarkers;
    std::optional<QUuid> m_shownHighlight;
};

// The header row of the session workspace: title and subtitle, the session-note button, the
// floating-captions toggle, the transcript's menu and, in the compact layout, the primary session
// action (given by the frame; may be null) and the session-controls toggle.
class ConversationToolbar final : public QWidget {
    Q_OBJECT
public:
    ConversationToolbar(MainWindowContext& window, WorkspaceOperations& operations, QWidget* primarySessionAction, QWidget* parent = nullptr);

    void refresh(const WorkspaceHeaderInput& header, const ToolbarInput& toolbar);

    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QToolButton* noteButton() const { return m_note; }
    QToolButton* captionsToggle() const { return m_captions; }
    QToolButton* actionsMenuButton() const { return m_menu; }
    QAction* exportAction() const { return m_export; }
    QAction* clearAction() const { return m_clear; }
    QToolButton* sidebarToggle() const { return m_sidebar; }
    QuickNotePanel* quickNotePanel() const { return m_panel; } // none before the first note
    const ToolbarView& view() const noexcept { return m_view; }

private:
    void openQuickNote();
    void syncQuickNote();

    MainWindowContext& m_window;
    WorkspaceOperations& m_operations;
    ToolbarView m_view;
    ElidingLabel* m_title;
    ElidingLabel* m_subtitle;
    QToolButton* m_note;
    QToolButton* m_captions;
    QToolButton* m_menu;
    QAction* m_export;
    QAction* m_clear;
    QPointer<QWidget> m_primary;
    QToolButton* m_sidebar;
    QuickNotePanel* m_panel = nullptr;
};

} // namespace ombrelo
