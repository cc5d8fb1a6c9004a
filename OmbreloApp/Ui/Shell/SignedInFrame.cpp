#include "OmbreloApp/Ui/Shell/SignedInFrame.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Controls/PrimarySessionAction.h"
#include "OmbreloApp/Ui/Controls/SessionControlsColumn.h"
#include "OmbreloApp/Ui/Navigator/WorkSessionNavigator.h"
#include "OmbreloApp/Ui/Settings/DetailedDiagnosticsPrompt.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/FrameLayout.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/MaintenanceBanner.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Workspace/ConversationToolbar.h"
#include "OmbreloApp/Ui/Workspace/ConversationWorkspacePane.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QShortcut>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace ombrelo {

SignedInFrame::SignedInFrame(MainWindowContext& window, QWidget* parent) : QWidget(parent), m_window(window) {
    setAccessibleName(window.interfaceLanguage.localized(QStringLiteral("Signed-in window")));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_banner = new MaintenanceBanner(window.account, window.interfaceLanguage, this);
    m_bannerDivider = new DividerLine(this);
    m_bannerDivider->setVisible(!m_banner->isHidden());
    connect(m_banner, &MaintenanceBanner::visibilityChanged, m_bannerDivider, &QWidget::setVisible);
    column->addWidget(m_banner);
    column->addWidget(m_bannerDivider);
    // The diagnostics question, over the signed-in window while the view model asks it.
    new DetailedDiagnosticsPromptHost(window, this);

    m_splitArea = new QWidget(this);
    m_splitArea->installEventFilter(this);
    auto* area = new QVBoxLayout(m_splitArea);
    area->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, m_splitArea);
    m_splitter->setChildrenCollapsible(false);
    area->addWidget(m_splitter);
    column->addWidget(m_splitArea, 1);

    m_navigator = new WorkSessionNavigator(window, m_splitter);
    m_workspace = new ConversationWorkspacePane(window, m_splitter, new PrimarySessionActionButton(window));
    m_workspace->setMinimumWidth(FontUnits::px(FrameLayout::kWorkspaceMinimumWidth));
    m_splitter->addWidget(m_navigator);
    m_splitter->addWidget(m_workspace);
    m_splitter->setStretchFactor(1, 1);

    // The inspector of the compact frame: it lies over the workspace's right edge, so opening it
    // never makes the window wider than the two panes need.
    m_inspector = new QFrame(m_splitArea);
    m_inspector->setObjectName(QStringLiteral("sessionControlsInspector"));
    m_inspector->setAccessibleName(window.interfaceLanguage.localized(QStringLiteral("Session controls inspector")));
    m_inspector->setAutoFillBackground(true);
    m_inspector->setFrameShape(QFrame::StyledPanel);
    auto* inspector = new QVBoxLayout(m_inspector);
    inspector->setContentsMargins(0, 0, 0, 0);
    inspector->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(6, 4, 6, 0);
    header->addStretch(1);
    m_inspectorClose = new QToolButton(m_inspector);
    m_inspectorClose->setObjectName(QStringLiteral("sessionControlsInspectorClose"));
    m_inspectorClose->setIcon(SymbolIcons::icon(QStringLiteral("window-close")));
    m_inspectorClose->setAutoRaise(true);
    m_inspectorClose->setAccessibleName(window.interfaceLanguage.localized(QStringLiteral("Close session controls")));
    m_inspectorClose->setToolTip(m_inspectorClose->accessibleName());
    connect(m_inspectorClose, &QToolButton::clicked, this, &SignedInFrame::closeInspector);
    header->addWidget(m_inspectorClose);
    inspector->addLayout(header);
    m_inspector->hide();
    // Escape anywhere in the signed-in window closes the inspector while it shows.
    m_inspectorEscape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    m_inspectorEscape->setEnabled(false);
    connect(m_inspectorEscape, &QShortcut::activated, this, &SignedInFrame::closeInspector);

    m_controls = new SessionControlsColumn(window, m_splitter);
    m_controls->setAutoFillBackground(true);
    m_controls->setBackgroundRole(QPalette::Base);
    m_controls->setMinimumWidth(FontUnits::px(FrameLayout::kControlsColumn.minimum));
    m_controls->setMaximumWidth(FontUnits::px(FrameLayout::kControlsColumn.maximum));
    applyLayout(false);

    connect(&window.state.isCompactSidebarPresented, &StateCellSignal::changed, this, &SignedInFrame::updateInspector);
}

bool SignedInFrame::isInspectorShown() const { return !m_inspector->isHidden(); }

void SignedInFrame::closeInspector() {
    if (m_window.state.isCompactSidebarPresented()) m_window.state.isCompactSidebarPresented = false;
}

QWidget* SignedInFrame::workspaceToolbar() const {
    for (ConversationToolbar* toolbar : m_workspace->findChildren<ConversationToolbar*>())
        if (toolbar->isVisibleTo(m_workspace)) return toolbar;
    return nullptr;
}

bool SignedInFrame::eventFilter(QObject* watched, QEvent* event) {
    // A press elsewhere in this window closes the inspector; the press still acts on what it hits.
    // The toolbar's toggle closes it by itself, and a popup opened from the inspector is a window of
    // its own.
    if (m_watchesClicks && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        watched->isWidgetType()) {
        // Judged by where the press is: a press a child ignores goes on to its parents.
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        const auto within = [&at](const QWidget* widget) { return widget->isVisible() && widget->rect().contains(widget->mapFromGlobal(at)); };
        const auto* toolbar = qobject_cast<ConversationToolbar*>(workspaceToolbar());
        if (static_cast<QWidget*>(watched)->window() == window() && !within(m_inspector) && !(toolbar && within(toolbar->sidebarToggle())))
            closeInspector();
        return false;
    }
    if (watched == m_splitArea && event->type() == QEvent::Resize) {
        // Judged in the sizes of the usual font: a larger one needs a wider frame for three panes.
        const bool compact = FrameLayout::isCompact(
            static_cast<int>(static_cast<QResizeEvent*>(event)->size().width() / FontUnits::scale()));
        // The first layout and every change of the decision are recorded in the window state.
        if (!m_hasLaidOut || compact != m_compact) {
            m_hasLaidOut = true;
            applyLayout(compact);
            m_window.state.usesCompactDesktopLayout = compact;
            if (!compact) m_window.state.isCompactSidebarPresented = false;
            updateInspector();
        }
        placeInspector();
    }
    return QWidget::eventFilter(watched, event);
}

void SignedInFrame::applyLayout(bool compact) {
    m_compact = compact;
    const FrameLayout::PaneWidths navigator = FrameLayout::navigatorWidths(compact);
    m_navigator->setMinimumWidth(FontUnits::px(navigator.minimum));
    m_navigator->setMaximumWidth(FontUnits::px(navigator.maximum));
    if (compact) {
        if (m_controls->parentWidget() != m_inspector) {
            m_controls->setParent(m_inspector);
            m_inspector->layout()->addWidget(m_controls);
            m_controls->show();
        }
    } else if (m_controls->parentWidget() != m_splitter) {
        m_inspector->layout()->removeWidget(m_controls);
        m_splitter->addWidget(m_controls);
        m_controls->show();
    }
    // The panes' widths wait for the first resize, which comes as the frame first shows: set while
    // it is built, they had the splitter measure all three panes' contents, which the frame's first
    // refresh then changes.
    if (!m_hasLaidOut) return;
    if (!compact) {
        const int total = std::max(m_splitter->width(), FontUnits::px(FrameLayout::kCompactThreshold));
        const int side = FontUnits::px(navigator.ideal), controls = FontUnits::px(FrameLayout::kControlsColumn.ideal);
        m_splitter->setSizes({side, total - side - controls, controls});
    } else {
        const int side = FontUnits::px(navigator.ideal);
        const int total = std::max(m_splitter->width(), side + FontUnits::px(FrameLayout::kWorkspaceMinimumWidth));
        m_splitter->setSizes({side, total - side});
    }
}

void SignedInFrame::updateInspector() {
    const bool shown = m_compact && m_window.state.isCompactSidebarPresented();
    m_inspector->setVisible(shown);
    m_inspectorEscape->setEnabled(shown);
    if (shown != m_watchesClicks) {
        m_watchesClicks = shown;
        if (shown) qApp->installEventFilter(this);
        else qApp->removeEventFilter(this);
    }
    placeInspector();
}

void SignedInFrame::placeInspector() {
    if (m_inspector->isHidden()) return;
    const int width = std::clamp(std::min(FontUnits::px(FrameLayout::kControlsColumn.ideal), m_splitArea->width()), 0,
                                 FontUnits::px(FrameLayout::kControlsColumn.maximum));
    // Below the toolbar, so its toggle, the primary action and the menus stay in reach.
    int top = 0;
    if (QWidget* toolbar = workspaceToolbar()) top = std::clamp(toolbar->mapTo(m_splitArea, QPoint(0, toolbar->height())).y(), 0, m_splitArea->height());
    m_inspector->setGeometry(m_splitArea->width() - width, top, width, m_splitArea->height() - top);
    m_inspector->raise();
}

} // namespace ombrelo
