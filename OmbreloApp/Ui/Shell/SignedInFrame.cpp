#include "OmbreloApp/Ui/Shell/SignedInFrame.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Controls/PrimarySessionAction.h"
#include "OmbreloApp/Ui/Controls/SessionControlsColumn.h"
#include "OmbreloApp/Ui/Navigator/WorkSessionNavigator.h"
#include "OmbreloApp/Ui/Settings/DetailedDiagnosticsPrompt.h"
#include "OmbreloApp/Ui/Window/FrameLayout.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/MaintenanceBanner.h"
#include "OmbreloApp/Ui/Workspace/ConversationWorkspacePane.h"

#include <QEvent>
#include <QFrame>
#include <QResizeEvent>
#include <QSplitter>
#include <QVBoxLayout>

namespace ombrelo {

SignedInFrame::SignedInFrame(MainWindowContext& window, QWidget* parent) : QWidget(parent), m_window(window) {
    setAccessibleName(window.interfaceLanguage.localized(QStringLiteral("Signed-in window")));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_banner = new MaintenanceBanner(window.account, window.interfaceLanguage, this);
    m_bannerDivider = new QFrame(this);
    m_bannerDivider->setFrameShape(QFrame::HLine);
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
    m_workspace->setMinimumWidth(FrameLayout::kWorkspaceMinimumWidth);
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
    m_inspector->hide();

    m_controls = new SessionControlsColumn(window, m_splitter);
    m_controls->setAutoFillBackground(true);
    m_controls->setBackgroundRole(QPalette::Base);
    m_controls->setMinimumWidth(FrameLayout::kControlsColumn.minimum);
    m_controls->setMaximumWidth(FrameLayout::kControlsColumn.maximum);
    applyLayout(false);

    connect(&window.state.isCompactSidebarPresented, &StateCellSignal::changed, this, &SignedInFrame::updateInspector);
}

bool SignedInFrame::isInspectorShown() const { return !m_inspector->isHidden(); }

bool SignedInFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_splitArea && event->type() == QEvent::Resize) {
        const bool compact = FrameLayout::isCompact(static_cast<QResizeEvent*>(event)->size().width());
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
    m_navigator->setMinimumWidth(navigator.minimum);
    m_navigator->setMaximumWidth(navigator.maximum);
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
    if (!compact) {
        const int total = std::max(m_splitter->width(), FrameLayout::kCompactThreshold);
        m_splitter->setSizes({navigator.ideal, total - navigator.ideal - FrameLayout::kControlsColumn.ideal, FrameLayout::kControlsColumn.ideal});
    } else {
        const int total = std::max(m_splitter->width(), navigator.ideal + FrameLayout::kWorkspaceMinimumWidth);
        m_splitter->setSizes({navigator.ideal, total - navigator.ideal});
    }
}

void SignedInFrame::updateInspector() {
    m_inspector->setVisible(m_compact && m_window.state.isCompactSidebarPresented());
    placeInspector();
}

void SignedInFrame::placeInspector() {
    if (m_inspector->isHidden()) return;
    const int width = std::clamp(std::min(FrameLayout::kControlsColumn.ideal, m_splitArea->width()), 0, FrameLayout::kControlsColumn.maximum);
    m_inspector->setGeometry(m_splitArea->width() - width, 0, width, m_splitArea->height());
    m_inspector->raise();
}

} // namespace ombrelo
