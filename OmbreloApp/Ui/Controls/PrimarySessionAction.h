#pragma once

#include "OmbreloApp/Ui/Controls/PrimarySessionActionPresenter.h"

#include <QPushButton>

namespace ombrelo {

struct MainWindowContext;
class ViewModelChangeWatcher;

namespace PrimarySessionAction {
// What pressing either copy of the action does: opens the replacement-profile picker for a saved
// session whose profile was deleted, else starts the view model's toggle without waiting for it.
void perform(MainWindowContext& window);
} // namespace PrimarySessionAction

// The primary session action as a button: one in the session controls column and one in the
// conversation toolbar, each built with the window's context; both draw the same presenter and
// follow the view model and the account. Prominent, tinted red while a session runs; its tooltip
// and accessible description are the hint.
class PrimarySessionActionButton final : public QPushButton {
    Q_OBJECT
public:
    explicit PrimarySessionActionButton(MainWindowContext& window, QWidget* parent = nullptr);

    const PrimarySessionActionView& view() const { return m_view; }
    // Re-reads the view model now (it also does so on every change, one turn later).
    void refresh();

private:
    void apply(const PrimarySessionActionView& view);

    MainWindowContext& m_window;
    ViewModelChangeWatcher* m_watcher;
    PrimarySessionActionView m_view;
    bool m_applied = false;
};

} // namespace ombrelo
