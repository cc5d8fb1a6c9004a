#pragma once

#include "OmbreloApp/Ui/CallingApps/CallingAppSetupPresenter.h"
#include "OmbreloApp/Ui/Settings/SettingsPage.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <memory>
#include <vector>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace ombrelo {

struct MainWindowContext;
class ProgressButton;

// The calling-app audio setup page: the installed calling applications on the left, the chosen
// one's guidance, audio routing, status and actions on the right. Owns its setup model.
class CallingAppSettingsPage final : public SettingsPage {
    Q_OBJECT
public:
    CallingAppSettingsPage(MainWindowContext& window, std::unique_ptr<CallingAppSetupModel> model, QWidget* parent = nullptr);
    ~CallingAppSettingsPage() override;

    CallingAppSetupModel& model() const { return *m_model; }
    const CallingAppSetupPageView& view() const { return m_view; }

    // A page over the view model's desktop services, as the settings sheet shows it.
    static CallingAppSettingsPage* make(MainWindowContext& window, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void refresh() override;

private:
    QWidget* buildListColumn();
    QWidget* buildListStack(QWidget* list);
    QWidget* buildDetailPanel();
    QWidget* buildDetailContent(QWidget* scroll);
    void buildAppHeader(QWidget* content, QVBoxLayout* contentColumn);
    void buildRouting(QWidget* content, QVBoxLayout* contentColumn);
    // One line of the routing: the device's symbol, what it is for, and its name at the end.
    void addRouteRow(QWidget* content, QVBoxLayout* contentColumn, const QString& symbol, QLabel*& title, QLabel*& name);
    CallingAppSetupSnapshot snapshot() const;
    void renderRows();
    void renderDetail();
    void renderGuidance();
    void renderStatusArea();
    void showDetailFromTop();
    void revealStatusArea();
    void renderActions();
    void runAction(CallingAppActionView::Kind kind);
    void runStatusButton();

    std::unique_ptr<CallingAppSetupModel> m_model;
    CallingAppSetupPageView m_view;
    bool m_hasRendered = false;
    QString m_searchQuery;

    QLabel* m_listTitle;
    QLabel* m_count;
    QToolButton* m_refresh;
    QLineEdit* m_filter;
    QStackedWidget* m_listStack;
    QLabel* m_emptyTitle;
    QLabel* m_emptyDetail;
    QLabel* m_noMatches;
    QWidget* m_rows;
    QVBoxLayout* m_rowsLayout;
    std::vector<QPushButton*> m_rowButtons; // kept and updated in place
    QStackedWidget* m_detailStack;
    QLabel* m_noSelection;
    QLabel* m_appIcon;
    QLabel* m_appName;
    QWidget* m_badges;
    QWidget* m_guidance;
    QLabel* m_routingTitle;
    QLabel* m_microphoneTitle;
    QLabel* m_microphoneName;
    QLabel* m_speakerTitle;
    QLabel* m_speakerName;
    QWidget* m_statusArea;
    QSpacerItem* m_statusGap;
    int m_scrollRequest = 0; // a later scroll replaces a queued reveal
    QScrollArea* m_detailScroll;
    QLabel* m_accessNote;
    QWidget* m_actionBar;
};

} // namespace ombrelo
