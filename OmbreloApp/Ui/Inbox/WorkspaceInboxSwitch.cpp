/*
 * Shows one of three pages in a stack and chooses again whenever the inbox selection or the
 * review's availability changes. All pages are put in the stack at the start, so a switch only
 * changes which one is visible. The optional button does not switch pages itself: it writes to the
 * shared window state, whose signal then runs update().
 */
#include "OmbreloApp/Ui/Inbox/WorkspaceInboxSwitch.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Inbox/WorkInboxPane.h"
#include "OmbreloApp/Ui/Review/OutcomeReviewPane.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ombrelo {

WorkspaceInboxSwitch::WorkspaceInboxSwitch(MainWindowContext& window, QWidget* workspace, bool offersInboxEntry, QWidget* parent)
    : QWidget(parent), m_window(window) {
    setAccessibleName(window.interfaceLanguage.localized(QStringLiteral("Conversation workspace")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    if (offersInboxEntry) {
        auto* entry = new QPushButton(window.interfaceLanguage.localized(QStringLiteral("Work Inbox")), this);
        entry->setAccessibleName(entry->text());
        connect(entry, &QPushButton::clicked, this, [this] {
            // Cleared before the selection flips, so that whoever reacts to the flip already finds
            // no session filter.
            m_window.state.workInboxSessionFilterID = std::nullopt;
            m_window.state.isWorkInboxSelected = !m_window.state.isWorkInboxSelected();
        });
        // Index 0 puts the button above the stack, which is already in the layout.
        layout->insertWidget(0, entry, 0, Qt::AlignLeft);
    }
    m_workspacePage = workspace;
    // The stack becomes the workspace's parent and deletes it along with itself, so the caller no
    // longer owns it.
    workspace->setParent(m_stack);
    m_review = new OutcomeReviewPane(window, {}, m_stack);
    m_inbox = new WorkInboxPane(window, m_stack);
    m_stack->addWidget(m_workspacePage);
    m_stack->addWidget(m_review);
    m_stack->addWidget(m_inbox);

    connect(&window.state.isWorkInboxSelected, &StateCellSignal::changed, this, &WorkspaceInboxSwitch::update);
    connect(m_review, &OutcomeReviewPane::availabilityChanged, this, &WorkspaceInboxSwitch::update);
    // The signals report changes only, so the first page has to be chosen here.
    update();
}

QWidget* WorkspaceInboxSwitch::current() const { return m_stack->currentWidget(); }

// The order of the tests is the precedence: a review that arrives while the inbox is selected
// stays hidden until the inbox is closed.
void WorkspaceInboxSwitch::update() {
    if (m_window.state.isWorkInboxSelected()) m_stack->setCurrentWidget(m_inbox);
    else if (m_review->hasReview()) m_stack->setCurrentWidget(m_review);
    else m_stack->setCurrentWidget(m_workspacePage);
}

} // namespace ombrelo
