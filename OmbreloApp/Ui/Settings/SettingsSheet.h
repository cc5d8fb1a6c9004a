#pragma once

#include "OmbreloApp/Ui/Window/AppSettingsSection.h"
#include "OmbreloApp/Ui/Window/SheetEnvironment.h"

#include <QWidget>
#include <map>
#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ombrelo {

class AppUpdater;
struct MainWindowContext;

// The settings sheet: its header, the navigation column of the nine pages and the selected page
// under its own header. The selection is the window's, so it survives closing the sheet.
class SettingsSheet final : public QWidget {
    Q_OBJECT
public:
    // Without an updater the sheet uses one of its own that is not configured.
    SettingsSheet(MainWindowContext& window, const SheetEnvironment& environment, QWidget* parent = nullptr,
                  std::shared_ptr<AppUpdater> updater = nullptr);
    ~SettingsSheet() override;

    QPushButton* navigationRow(AppSettingsSection section) const { return m_rows.at(section); }
    QLabel* detailTitle() const { return m_detailTitle; }
    QWidget* currentPage() const { return m_page; }
    // The scroll view around the page; none for the calling-app page, which fills the column.
    QScrollArea* pageScroll() const { return m_scroll; }

private:
    void showSelection();

    MainWindowContext& m_window;
    std::shared_ptr<AppUpdater> m_updater;
    std::map<AppSettingsSection, QPushButton*> m_rows;
    QLabel* m_detailTitle;
    QLabel* m_detailSubtitle;
    QVBoxLayout* m_detail;
    QWidget* m_pageHolder = nullptr;
    QWidget* m_page = nullptr;
    QScrollArea* m_scroll = nullptr;
};

} // namespace ombrelo
