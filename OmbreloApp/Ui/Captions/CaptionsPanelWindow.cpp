/*
 * Draws the panel, lays out the content and the grip over it, and turns presses on the grip into
 * width changes. A press first asks the window system to resize; if it refuses, mouse moves drive
 * the change through beginResize, continueResize and endResize. Both ways finish with the same
 * signal, sent by a timer in the first case and by the button's release in the second. The docked
 * edge decides which side the grip, the border line and the moving edge are on.
 */
#include "OmbreloApp/Ui/Captions/CaptionsPanelWindow.h"

#include "OmbreloApp/Ui/Captions/CaptionsPanelCards.h"
#include "OmbreloApp/Ui/Captions/CaptionsPanelDocking.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <chrono>

namespace ombrelo {

namespace {
constexpr int kGripWidth = 6;
constexpr std::chrono::milliseconds kSystemResizeQuiet{300};
} // namespace

CaptionsPanelWindow::CaptionsPanelWindow(QWidget* content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus), m_content(content) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(CaptionsPanelDocking::kMinimumWidth, 1);
    setMaximumSize(CaptionsPanelDocking::kMaximumWidth, CaptionsPanelDocking::kMaximumHeight);
    // The panel becomes the content's parent and so deletes it along with itself.
    m_content->setParent(this);
    m_grip = new CaptionsResizeGrip(this);
    m_systemResizeSettled.setSingleShot(true);
    m_systemResizeSettled.setInterval(kSystemResizeQuiet);
    connect(&m_systemResizeSettled, &QTimer::timeout, this, [this] {
        m_isSystemResizing = false;
        emit liveResizeEnded();
    });
}

void CaptionsPanelWindow::setDockedEdge(ConversationOverlayPosition position) {
    m_dockedAt = position;
    // Called directly because a change of edge need not change the size; the handler doesn't use
    // its argument, so null is fine.
    resizeEvent(nullptr);
}

void CaptionsPanelWindow::setOutsideWindowManager(bool outside) {
    if (windowFlags().testFlag(Qt::BypassWindowManagerHint) == outside) return;
    hide();
    if (testAttribute(Qt::WA_WState_Created)) {
        destroy();
        // The screenChanged connection belonged to the native window just destroyed. Clearing the
        // flag lets the next showEvent connect to the new one.
        m_watchesScreen = false;
    }
    setWindowFlag(Qt::BypassWindowManagerHint, outside);
}

void CaptionsPanelWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A thin material under a layer of black: dark and legible over any application.
    painter.fillRect(rect(), CaptionsPalette::surface());
    painter.setPen(QColor(255, 255, 255, 30));
    const int x = m_dockedAt == ConversationOverlayPosition::right ? 0 : width() - 1;
    painter.drawLine(x, 0, x, height());
}

void CaptionsPanelWindow::resizeEvent(QResizeEvent*) {
    m_content->setGeometry(rect());
    const int x = m_dockedAt == ConversationOverlayPosition::right ? 0 : width() - kGripWidth;
    m_grip->setGeometry(x, 0, kGripWidth, height());
    m_grip->raise();
    // Each resize restarts the quiet period, so the end is reported 300 ms after the last one.
    if (m_isSystemResizing) m_systemResizeSettled.start();
}

void CaptionsPanelWindow::closeEvent(QCloseEvent* event) {
    emit closing();
    event->accept();
}

void CaptionsPanelWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The native window may not exist before the first show, so the connection is made here, once
    // for each native window.
    if (!m_watchesScreen && windowHandle()) {
        m_watchesScreen = true;
        connect(windowHandle(), &QWindow::screenChanged, this, [this] { emit screenChanged(); });
    }
}

void CaptionsPanelWindow::beginResize(int globalX) {
    const Qt::Edges edge = m_dockedAt == ConversationOverlayPosition::right ? Qt::LeftEdge : Qt::RightEdge;
    // Outside the window manager's stacking (over a full-screen call) no manager resizes it.
    const bool managed = !(windowFlags() & Qt::BypassWindowManagerHint);
    if (managed && windowHandle() && windowHandle()->startSystemResize(edge)) {
        m_isSystemResizing = true;
        // Started here as well, so a press that never changes the size still ends the resize.
        m_systemResizeSettled.start();
        return;
    }
    m_isDragging = true;
    m_dragStartX = globalX;
    m_dragStartFrame = geometry();
}

void CaptionsPanelWindow::continueResize(int globalX) {
    if (!m_isDragging) return;
    const int delta = globalX - m_dragStartX;
    // Docked right, moving left widens: from a width of 390, a move from x 1530 to 1490 gives a
    // delta of -40 and a width of 430.
    const int proposed = m_dockedAt == ConversationOverlayPosition::right ? m_dragStartFrame.width() - delta : m_dragStartFrame.width() + delta;
    const int width = std::clamp(proposed, minimumWidth(), maximumWidth());
    QRect frame = m_dragStartFrame;
    // The right edge stays put. QRect::right() is left + width - 1, hence the + 1: with right at
    // 1919 and width 430, left becomes 1490.
    if (m_dockedAt == ConversationOverlayPosition::right) frame.setLeft(m_dragStartFrame.right() - width + 1);
    else frame.setWidth(width);
    setGeometry(frame);
}

void CaptionsPanelWindow::endResize() {
    // After a system resize no drag is under way, so a release here doesn't report the end a
    // second time.
    if (!m_isDragging) return;
    m_isDragging = false;
    emit liveResizeEnded();
}

CaptionsResizeGrip::CaptionsResizeGrip(CaptionsPanelWindow* panel) : QWidget(panel), m_panel(panel) {
    setCursor(Qt::SizeHorCursor);
    setAccessibleName(QStringLiteral("Resize floating captions"));
}

void CaptionsResizeGrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_panel->beginResize(qRound(event->globalPosition().x()));
}

void CaptionsResizeGrip::mouseMoveEvent(QMouseEvent* event) { m_panel->continueResize(qRound(event->globalPosition().x())); }

void CaptionsResizeGrip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_panel->endResize();
}

} // namespace ombrelo
