#pragma once

#include "OmbreloApp/Ui/Inbox/WorkInboxView.h"

#include <QWidget>

namespace ombrelo {

struct MainWindowContext;
class ViewModelChangeWatcher;

// The work inbox as the workspace shows it: a WorkInboxView fed from the view model's indexes and
// the window's session filter, its row actions bound to the view model's work-item operations.
// Each time it is shown the inbox starts afresh.
class WorkInboxPane final : public QWidget {
    Q_OBJECT
public:
    explicit WorkInboxPane(MainWindowContext& window, QWidget* parent = nullptr);
    ~WorkInboxPane() override;

    WorkInboxView* view() const { return m_view; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void sync();
    void makeView();

    MainWindowContext& m_window;
    WorkInboxView* m_view = nullptr;
    quint64 m_revision = ~quint64(0);
    WorkInboxInputs m_lastInputs;
    ViewModelChangeWatcher* m_watcher = nullptr;
};

} // namespace ombrelo
