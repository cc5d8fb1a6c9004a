/*
 * Builds the maintenance row once and refills it from the presenter whenever the account or the
 * language signals a change. The constructor makes empty widgets, connects the signals and then
 * calls refresh(), which is the one place that sets texts, button state and visibility. A click on
 * the button starts the account's asynchronous check, whose progress comes back through those same
 * signals.
 */
#include "OmbreloApp/Ui/Window/MaintenanceBanner.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/ProgressButton.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ombrelo {

// The button is the connection's context, so the connection ends with it. The account is held
// weakly: once it is destroyed, a click does nothing.
void connectMaintenanceCheck(QAbstractButton* check, AuthenticationManager* account) {
    const QPointer<AuthenticationManager> held(account);
    QObject::connect(check, &QAbstractButton::clicked, check, [held] {
        AuthenticationManager* manager = held.data();
        if (!manager) return;
        startAsyncAction(OwnerGuard::of(manager), [manager]() -> QCoro::Task<> {
            QCoro::Task<> checking = manager->retryAfterMaintenance();
            co_await std::move(checking);
        });
    });
}

MaintenanceBanner::MaintenanceBanner(AuthenticationManager& account, InterfaceLanguageManager& language, QWidget* parent)
    : QFrame(parent), m_account(&account), m_language(language) {
    setObjectName(QStringLiteral("maintenanceBanner"));
    // The selector names this object alone, so the background rule does not spread to the labels
    // and button inside. The colour is worked out from the palette at construction.
    setStyleSheet(QStringLiteral("#maintenanceBanner { background-color: %1; }").arg(WindowColors::css(WindowColors::tint(SemanticRole::warning, palette(), 0.08))));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 11, 18, 11);
    row->setSpacing(12);

    auto* symbol = new QLabel(this);
    symbol->setFixedSize(28, 28);
    symbol->setAlignment(Qt::AlignCenter);
    SymbolIcons::setPixmapWhenShown(symbol, QStringLiteral("preferences-system"), 16);
    row->addWidget(symbol);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = makePlainLabel({}, this);
    QFont heading = m_title->font();
    heading.setWeight(QFont::DemiBold);
    m_title->setFont(heading);
    m_detail = makePlainLabel({}, this);
    QFont caption = m_detail->font();
    // Relative to the inherited font: 10 points become 8.5.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_detail->setFont(caption);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    row->addSpacing(16);

    m_check = new ProgressButton(this);
    row->addWidget(m_check, 0, Qt::AlignVCenter);
    connectMaintenanceCheck(m_check, &account);

    // One loop can hold these signals because their member pointers share one type.
    for (auto signal : {&AuthenticationManager::isServerUnderMaintenanceChanged, &AuthenticationManager::isBusyChanged,
                        &AuthenticationManager::isRefreshingAccountChanged, &AuthenticationManager::accountRefreshErrorMessageChanged})
        connect(&account, signal, this, &MaintenanceBanner::refresh);
    connect(&language, &InterfaceLanguageManager::selectionChanged, this, &MaintenanceBanner::refresh);
    // Comes last because it writes to the title, detail and button made above. A visibilityChanged
    // emitted here has no listener yet; view() gives the starting state.
    refresh();
}

// Replaces the whole view each time, so it can run for any signal in any order. After the account
// is gone, the last view stays.
void MaintenanceBanner::refresh() {
    if (!m_account) return;
    // Taken before m_view is overwritten, and from the view rather than the widget, whose
    // isVisible() is also false while a parent is hidden.
    const bool wasVisible = m_view.isVisible;
    m_view = presentMaintenanceBanner({m_account->isServerUnderMaintenance(), m_account->isBusy(), m_account->isRefreshingAccount(),
                                       m_account->accountRefreshErrorMessage()},
                                      m_language);
    setAccessibleName(m_language.localized(QStringLiteral("Maintenance banner")));
    m_title->setText(m_view.title);
    m_detail->setText(m_view.detail);
    m_check->apply(m_view.checkButton);
    setVisible(m_view.isVisible);
    // Emitted only on a real change and after the widgets are updated, so a listener that reads
    // view() sees the new state.
    if (wasVisible != m_view.isVisible) emit visibilityChanged(m_view.isVisible);
}

} // namespace ombrelo
