#pragma once

#include "OmbreloApp/Ui/Controls/SessionControlsPresenter.h"

#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ombrelo {

struct MainWindowContext;

// The profile row at the top of the controls column: the switcher button with the shown profile's
// name (a progress indicator while a switch runs) that opens the dropdown of profiles, and the
// manage button that opens the profiles sheet. The dropdown is open while the window state says
// so; its filter field appears above 10 profiles.
class ConversationProfileSwitcher final : public QWidget {
    Q_OBJECT
public:
    explicit ConversationProfileSwitcher(MainWindowContext& window, QWidget* parent = nullptr);
    ~ConversationProfileSwitcher() override;

    void refresh();

    QPushButton* switcherButton() const { return m_switcher; }
    QToolButton* manageButton() const { return m_manage; }
    QFrame* dropdown() const { return m_dropdown; }
    QLineEdit* filterField() const { return m_filter; }
    QLabel* counter() const { return m_counter; }
    QWidget* list() const { return m_listArea; }
    // The rows shown now, in order (buttons named after their profiles).
    std::vector<QPushButton*> rows() const { return m_rows; }

private:
    void syncDropdown();
    void rebuildRows();
    void chooseProfile(const QUuid& id);

    MainWindowContext& m_window;
    QPushButton* m_switcher;
    QLabel* m_name;
    QLabel* m_chevron;
    QProgressBar* m_progress;
    QToolButton* m_manage;
    QFrame* m_dropdown = nullptr;
    QWidget* m_filterRow = nullptr;
    QLineEdit* m_filter = nullptr;
    QLabel* m_counter = nullptr;
    QWidget* m_listArea = nullptr;
    QWidget* m_listContent = nullptr;
    QLabel* m_noResults = nullptr;
    std::vector<QPushButton*> m_rows;
};

} // namespace ombrelo
