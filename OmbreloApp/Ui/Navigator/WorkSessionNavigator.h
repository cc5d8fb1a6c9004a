#pragma once

#include "OmbreloCore/Sessions/ConversationSessionRecord.h"

#include <QFrame>
#include <QTimeZone>
#include <functional>
#include <memory>

class QDialog;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace ombrelo {

class SessionLibraryModel;
class TaskHandle;
class ViewModelChangeWatcher;
struct MainWindowContext;

// The session navigator, the frame's leading pane: the header with the search entry, "New
// session", the "Work Inbox" entry with its attention count, the saved sessions grouped by the day
// they started, and the footer (support, feedback, account, settings). It owns the rename and
// delete dialogs, which the window state opens. The groups follow the injected clock and the
// zone: they change at midnight and on a change of zone or locale.
class WorkSessionNavigator final : public QFrame {
    Q_OBJECT
public:
    using ZoneProvider = std::function<QTimeZone()>;

    WorkSessionNavigator(MainWindowContext& window, QWidget* parent = nullptr, ZoneProvider zone = {});
    ~WorkSessionNavigator() override;

    void refresh();

    QToolButton* searchButton() const { return m_search; }
    QPushButton* newSessionButton() const { return m_newSession; }
    QPushButton* workInboxButton() const { return m_workInbox; }
    QLabel* workInboxBadge() const { return m_badge; }
    QStackedWidget* libraryArea() const { return m_library; }
    QWidget* loadingView() const { return m_loading; }
    QWidget* emptyView() const { return m_empty; }
    QListView* sessionList() const { return m_list; }
    SessionLibraryModel* model() const { return m_model; }
    QToolButton* footerButton(int index) const;
    QMessageBox* deleteDialog() const { return m_deleteDialog; }
    QDialog* renameDialog() const { return m_renameDialog; }
    QLineEdit* renameField() const { return m_renameField; }
    QPushButton* renameButton() const { return m_renameButton; }
    QPushButton* deleteButton() const { return m_deleteButton; }
    // The row's context menu, built for the session on that row (null for a title row).
    QMenu* makeContextMenu(int row);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The builders, called in the order the navigator reads from top to bottom.
    // Returns the product name's font, which the empty library's title repeats.
    QFont buildHeader(QVBoxLayout& column);
    void buildNewSessionButton(QVBoxLayout& column);
    void buildWorkInboxEntry(QVBoxLayout& column);
    void buildLibrary(QVBoxLayout& column, const QFont& headline);
    void buildLoadingView();
    void buildEmptyView(const QFont& headline);
    void buildSessionList();
    void buildFooter(QVBoxLayout& column);
    void connectWindowState();

    void selectRow(int row);
    void syncSelection();
    void syncDeleteDialog();
    void syncRenameDialog();
    void regroup();
    void scheduleMidnight();

    MainWindowContext& m_window;
    ZoneProvider m_zone;
    ViewModelChangeWatcher* m_watcher;
    QToolButton* m_search;
    QPushButton* m_newSession;
    QPushButton* m_workInbox;
    QLabel* m_badge;
    QStackedWidget* m_library;
    QWidget* m_loading;
    QWidget* m_empty;
    QListView* m_list;
    SessionLibraryModel* m_model;
    std::vector<QToolButton*> m_footer;
    QMessageBox* m_deleteDialog = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QDialog* m_renameDialog = nullptr;
    QLineEdit* m_renameField = nullptr;
    QPushButton* m_renameButton = nullptr;
    std::shared_ptr<TaskHandle> m_midnight;
    QDateTime m_midnightAt;
    // Set while a press of another button than the left one is handled: it may move the list's
    // selection, but opens nothing (a right-click asks for the row's menu).
    bool m_ignoresPointerSelection = false;
};

} // namespace ombrelo
