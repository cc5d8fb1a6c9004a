#pragma once

#include <QWidget>

class QFrame;
class QShortcut;
class QSplitter;
class QToolButton;

namespace ombrelo {

class MaintenanceBanner;
struct MainWindowContext;

// The signed-in window: the maintenance banner across the top while the backend reports
// maintenance, and below it the navigator, the workspace and the session-controls column side by
// side. Narrower than 1040 the frame is compact: two panes, and the controls column as an
// inspector over the workspace's right edge, below its toolbar, while the window state asks for it.
// The toolbar's toggle, the inspector's close button, Escape and a click elsewhere in the window
// close it.
class SignedInFrame final : public QWidget {
    Q_OBJECT
public:
    SignedInFrame(MainWindowContext& window, QWidget* parent = nullptr);

    MaintenanceBanner* banner() const { return m_banner; }
    QWidget* navigator() const { return m_navigator; }
    QWidget* workspace() const { return m_workspace; }
    QWidget* controlsColumn() const { return m_controls; }
    QSplitter* splitter() const { return m_splitter; }
    bool isInspectorShown() const;
    QFrame* inspector() const { return m_inspector; }
    QToolButton* inspectorCloseButton() const { return m_inspectorClose; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLayout(bool compact);
    void placeInspector();
    void updateInspector();
    void closeInspector();
    // The toolbar the inspector stays below, when the workspace shows one.
    QWidget* workspaceToolbar() const;

    MainWindowContext& m_window;
    MaintenanceBanner* m_banner;
    QFrame* m_bannerDivider;
    QWidget* m_splitArea;
    QSplitter* m_splitter;
    QWidget* m_navigator;
    QWidget* m_workspace;
    QWidget* m_controls;
    QFrame* m_inspector;
    QToolButton* m_inspectorClose;
    QShortcut* m_inspectorEscape;
    bool m_watchesClicks = false;
    bool m_hasLaidOut = false;
    bool m_compact = false;
};

} // namespace ombrelo
