#pragma once

#include "OmbreloCore/Model/StoredAppOptions.h"

#include <QPoint>
#include <QTimer>
#include <QWidget>

namespace ombrelo {

class CaptionsResizeGrip;

// The floating captions panel's window: frameless, always on top, a tool window that never takes
// the focus or activates the program, drawn dark and translucent. It is resized only from the grip
// on its inner edge, through the window system's resize where there is one and by dragging the
// grip otherwise; it reports the end of each resize, its move to another screen and its closing.
class CaptionsPanelWindow final : public QWidget {
    Q_OBJECT
public:
    explicit CaptionsPanelWindow(QWidget* content);

    // The grip stands on the edge away from the screen edge the panel is docked to.
    void setDockedEdge(ConversationOverlayPosition position);

    // Out of the window manager's care (a window of the X server's own stacking) or back in it. The
    // panel is hidden meanwhile and comes with a new native window: a manager lets go of a window it
    // handled in its own time, unmapping it then, which would hide the panel shown again meanwhile.
    void setOutsideWindowManager(bool outside);
    CaptionsResizeGrip* grip() const { return m_grip; }

    // The grip's drag: from a press at a global x, to the x the pointer moved to, then released.
    void beginResize(int globalX);
    void continueResize(int globalX);
    void endResize();

signals:
    void liveResizeEnded();
    void screenChanged();
    void closing();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    ConversationOverlayPosition m_dockedAt = ConversationOverlayPosition::right;
    CaptionsResizeGrip* m_grip;
    QWidget* m_content;
    bool m_isDragging = false;
    bool m_isSystemResizing = false;
    int m_dragStartX = 0;
    QRect m_dragStartFrame;
    QTimer m_systemResizeSettled; // the window system sends no end of its resize: quiet resizes mean it ended
    bool m_watchesScreen = false;
};

// The thin strip on the panel's inner edge that resizes it.
class CaptionsResizeGrip final : public QWidget {
    Q_OBJECT
public:
    explicit CaptionsResizeGrip(CaptionsPanelWindow* panel);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CaptionsPanelWindow* m_panel;
};

} // namespace ombrelo
