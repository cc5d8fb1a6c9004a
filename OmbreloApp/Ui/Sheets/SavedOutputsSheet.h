#pragma once

#include "OmbreloApp/Ui/Sheets/SavedOutputsPresenter.h"
#include "OmbreloApp/Ui/Window/SheetEnvironment.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTextBrowser;

namespace ombrelo {

class ViewModelChangeWatcher;
struct MainWindowContext;

// The saved-outputs sheet: the generated output the view model holds for the selected session,
// read-only, with a menu of the session's completed saved outputs that switches between them in
// place. It follows the view model while it is open.
class SavedOutputsSheet final : public QWidget {
    Q_OBJECT
public:
    SavedOutputsSheet(MainWindowContext& window, const SheetEnvironment& environment, QWidget* parent = nullptr);
    ~SavedOutputsSheet() override;

    const SavedOutputsView& shown() const noexcept { return m_shown; }
    QPushButton* outputsMenuButton() const { return m_menuButton; }
    QPushButton* doneButton() const { return m_done; }
    QTextBrowser* output() const { return m_output; }
    bool showsEmptyState() const;

private:
    SavedOutputsSnapshot snapshot() const;
    void render();

    MainWindowContext& m_window;
    SheetEnvironment m_environment;
    ViewModelChangeWatcher* m_watcher = nullptr;
    bool m_hasRendered = false;
    SavedOutputsView m_shown;

    QLabel* m_title;
    QLabel* m_subtitle;
    QPushButton* m_menuButton;
    QPushButton* m_done;
    QLabel* m_notice;
    QStackedWidget* m_box;
    QTextBrowser* m_output;
    QLabel* m_emptyTitle;
    QLabel* m_emptyDescription;
};

} // namespace ombrelo
