/*
 * Shows a required update as a card over a dimmed window and carries out what its buttons offer. A
 * free function turns the policy and the state of updater and manifest into a view of English
 * texts and choices; refresh stores that view and writes it into widgets the constructor made
 * once. setPolicy and the signals of the updater, the manifest and the language all end in
 * refresh. The main button and the Return key both reach performAction, which goes by the stored
 * view.
 */
#include "OmbreloApp/Ui/Window/RequiredUpdateOverlay.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Localization/L10n.h"
#include "OmbreloApp/Ui/Window/CardShadow.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Updates/AppUpdater.h"
#include "OmbreloApp/Updates/AppVersionManifestManager.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloCore/Desktop/Workspace.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ombrelo {

// Works from its arguments alone, without a widget. With no configured updater, a download address
// and a check under way, it gives an enabled download action beside a disabled "Checking..."
// button.
RequiredUpdateCardView presentRequiredUpdateCard(const AppUpdatePolicy& policy, bool updaterConfigured, bool canCheckForUpdatesNow, bool isChecking) {
    RequiredUpdateCardView view;
    view.message = policy.message;
    view.version = policy.version;
    if (updaterConfigured) {
        view.detailSymbol = QStringLiteral("emblem-synchronizing");
        view.detail = QStringLiteral("Install it in the update window of OmbriAI's updater, then relaunch the app.");
    } else {
        view.detailSymbol = QStringLiteral("package-x-generic");
        view.detail = QStringLiteral("Download the installer, then run it to replace this app.");
    }
    view.showsReleaseNotes = policy.releaseNotesURL.has_value();
    // Off during a check, so a second click cannot start another one from here.
    view.recheckEnabled = !isChecking;
    view.recheckTitle = isChecking ? QStringLiteral("Checking...") : QStringLiteral("Check again");
    view.recheckSymbol = isChecking ? QString() : QStringLiteral("view-refresh");
    // A configured updater wins even when the policy also has a download address. With neither,
    // action stays none and refresh hides the button.
    if (updaterConfigured) {
        view.action = RequiredUpdateCardView::Action::updateNow;
        view.actionTitle = QStringLiteral("Update now");
        view.actionSymbol = QStringLiteral("emblem-synchronizing");
        view.actionToolTip = QStringLiteral("Install the update through OmbriAI's updater");
        view.actionEnabled = canCheckForUpdatesNow;
    } else if (policy.downloadURL) {
        view.action = RequiredUpdateCardView::Action::download;
        view.actionTitle = policy.requiresInstaller ? QStringLiteral("Download installer") : QStringLiteral("Download update");
        view.actionSymbol = QStringLiteral("folder-download");
        view.actionToolTip = QStringLiteral("Download installer");
        view.actionEnabled = true;
    }
    return view;
}

// Holds plain references to the updater, the manifest and the language, so all three must outlive
// the overlay. The widgets start without texts and the overlay starts hidden: setPolicy fills it
// in, and showing it is left to the owner.
RequiredUpdateOverlay::RequiredUpdateOverlay(AppUpdater& updater, AppVersionManifestManager& manifest, InterfaceLanguageManager& language,
                                             std::shared_ptr<Workspace> workspace, QWidget* parent)
    : QWidget(parent), m_updater(updater), m_manifest(manifest), m_language(language), m_workspace(std::move(workspace)) {
    setObjectName(QStringLiteral("requiredUpdateOverlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    // A plain widget takes no focus by default; with this the overlay itself can hold it and get
    // the keys keyPressEvent waits for.
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto* centre = new QHBoxLayout();
    centre->addStretch(1);
    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("requiredUpdateCard"));
    repaintParentWithCard(*m_card);
    m_card->setFixedWidth(FontUnits::px(520));
    m_card->setAutoFillBackground(true);
    m_card->setBackgroundRole(QPalette::Window);
    // The id selector keeps the rounded background to the card; a bare rule would pass on to the
    // labels and buttons inside it.
    m_card->setStyleSheet(QStringLiteral("#requiredUpdateCard { border-radius: 18px; background: palette(window); }"));
    centre->addWidget(m_card);
    centre->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto divider = [this] {
        auto* line = new DividerLine(m_card);
        return line;
    };

    auto* header = new QHBoxLayout();
    header->setContentsMargins(24, 24, 24, 24);
    header->setSpacing(14);
    auto* badge = new QLabel(m_card);
    badge->setFixedSize(48, 48);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(SymbolIcons::icon(QStringLiteral("dialog-warning")).pixmap(26, 26));
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;").arg(WindowColors::css(WindowColors::tint(SemanticRole::danger, palette(), 0.14))));
    header->addWidget(badge, 0, Qt::AlignTop);
    auto* headings = new QVBoxLayout();
    headings->setSpacing(6);
    // The title stays on one line; the message below it wraps, since its length is up to the
    // manifest.
    m_title = makePlainLabel(QString(), m_card, false);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_message = makePlainLabel(QString(), m_card);
    WindowColors::applyText(m_message, SemanticRole::secondaryText);
    headings->addWidget(m_title);
    headings->addWidget(m_message);
    header->addLayout(headings, 1);
    column->addLayout(header);
    column->addWidget(divider());

    auto* body = new QVBoxLayout();
    body->setContentsMargins(24, 18, 24, 18);
    body->setSpacing(12);
    auto* requirementRow = new QHBoxLayout();
    auto* lockIcon = new QLabel(m_card);
    lockIcon->setPixmap(SymbolIcons::icon(QStringLiteral("changes-prevent")).pixmap(16, 16));
    requirementRow->addWidget(lockIcon, 0, Qt::AlignTop);
    m_requirement = makePlainLabel(QString(), m_card);
    WindowColors::applyText(m_requirement, SemanticRole::secondaryText);
    requirementRow->addWidget(m_requirement, 1);
    body->addLayout(requirementRow);
    auto* detailRow = new QHBoxLayout();
    m_detailIcon = new QLabel(m_card);
    detailRow->addWidget(m_detailIcon, 0, Qt::AlignTop);
    m_detail = makePlainLabel(QString(), m_card);
    QFont caption = m_detail->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    m_detail->setFont(caption);
    WindowColors::applyText(m_detail, SemanticRole::secondaryText);
    detailRow->addWidget(m_detail, 1);
    body->addLayout(detailRow);
    column->addLayout(body);
    column->addWidget(divider());

    auto* actions = new QHBoxLayout();
    actions->setContentsMargins(24, 24, 24, 24);
    actions->setSpacing(12);
    m_releaseNotes = new QPushButton(SymbolIcons::icon(QStringLiteral("x-office-document")), QString(), m_card);
    m_recheck = new QPushButton(m_card);
    m_action = new QPushButton(m_card);
    // Only a QDialog passes Return on to its default button, and this is a plain widget, so
    // keyPressEvent does that work.
    m_action->setDefault(true);
    actions->addWidget(m_releaseNotes);
    actions->addWidget(m_recheck);
    actions->addStretch(1);
    actions->addWidget(m_action);
    column->addLayout(actions);

    // Reads the policy at the click, so the address is the one from the latest setPolicy. Without
    // a policy, an address or a workspace the click does nothing.
    connect(m_releaseNotes, &QPushButton::clicked, this, [this] {
        if (m_policy && m_policy->releaseNotesURL && m_workspace) m_workspace->openURL(*m_policy->releaseNotesURL);
    });
    connect(m_recheck, &QPushButton::clicked, this, [this] {
        // The task uses the manifest and not the overlay, so it does not depend on this widget
        // still being there when the check ends.
        AppVersionManifestManager* manifest = &m_manifest;
        startAsyncAction(OwnerGuard::of(manifest), [manifest]() -> QCoro::Task<> {
            QCoro::Task<> checking = manifest->refresh(true);
            co_await std::move(checking);
        });
    });
    connect(m_action, &QPushButton::clicked, this, &RequiredUpdateOverlay::performAction);
    connect(&m_manifest, &AppVersionManifestManager::isCheckingChanged, this, &RequiredUpdateOverlay::refresh);
    connect(&m_updater, &AppUpdater::changed, this, &RequiredUpdateOverlay::refresh);
    connect(&m_language, &InterfaceLanguageManager::selectionChanged, this, &RequiredUpdateOverlay::refresh);
    hide();
}

// An empty policy leaves the last texts and m_view in place, because refresh returns at once. The
// release notes handler and performAction therefore test m_policy themselves. Visibility does not
// change here.
void RequiredUpdateOverlay::setPolicy(const std::optional<AppUpdatePolicy>& policy) {
    m_policy = policy;
    refresh();
}

void RequiredUpdateOverlay::refresh() {
    if (!m_policy) return;
    // Stored before the widgets are written and kept for performAction, so a click does what the
    // button's text says.
    m_view = presentRequiredUpdateCard(*m_policy, m_updater.isConfigured(), m_updater.canCheckForUpdates(), m_manifest.isChecking());
    const InterfaceLanguageManager& l = m_language;
    setAccessibleName(l.localized(QStringLiteral("Update required")));
    m_card->setAccessibleName(l.localized(QStringLiteral("Update required")));
    m_title->setText(l.localized(QStringLiteral("Update required")));
    m_message->setText(L10n::userFacing(m_view.message));
    m_message->setVisible(!m_view.message.isEmpty());
    // The whole sentence is the key, with the version filled in afterwards, so a translation can
    // put the number where its grammar wants it.
    m_requirement->setText(l.localizedFormat(QStringLiteral("Version %@ is required before OmbriAI can continue."), {m_view.version}));
    m_detailIcon->setPixmap(SymbolIcons::icon(m_view.detailSymbol).pixmap(14, 14));
    m_detail->setText(l.localized(m_view.detail));
    m_releaseNotes->setText(l.localized(QStringLiteral("Release notes")));
    m_releaseNotes->setAccessibleName(l.localized(QStringLiteral("Release notes")));
    m_releaseNotes->setVisible(m_view.showsReleaseNotes);
    m_recheck->setText(l.localized(m_view.recheckTitle));
    m_recheck->setAccessibleName(l.localized(m_view.recheckTitle));
    m_recheck->setIcon(SymbolIcons::icon(m_view.recheckSymbol));
    m_recheck->setEnabled(m_view.recheckEnabled);
    m_action->setVisible(m_view.action != RequiredUpdateCardView::Action::none);
    m_action->setText(l.localized(m_view.actionTitle));
    m_action->setAccessibleName(l.localized(m_view.actionTitle));
    m_action->setIcon(SymbolIcons::icon(m_view.actionSymbol));
    m_action->setToolTip(l.localized(m_view.actionToolTip));
    m_action->setEnabled(m_view.actionEnabled);
}

// m_view outlives a policy that has been cleared, so the policy is tested before the view's action
// is followed.
void RequiredUpdateOverlay::performAction() {
    if (!m_policy) return;
    switch (m_view.action) {
    case RequiredUpdateCardView::Action::updateNow: m_updater.checkForUpdates(); break;
    case RequiredUpdateCardView::Action::download:
        if (m_policy->downloadURL && m_workspace) m_workspace->openURL(*m_policy->downloadURL);
        break;
    case RequiredUpdateCardView::Action::none: break;
    }
}

// Return on a visible but disabled action is swallowed: nothing runs and the key does not travel
// on to the parent. While the action is hidden, Return is treated like other keys and goes to the
// base class.
void RequiredUpdateOverlay::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_action->isVisible()) {
        if (m_action->isEnabled()) performAction();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RequiredUpdateOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // An alpha of 107 out of 255 darkens the window beneath by about 42 percent and leaves it
    // recognisable.
    painter.fillRect(rect(), QColor(0, 0, 0, 107));
    // Painted here because a child cannot draw outside its own rectangle. The card is painted
    // after its parent and covers the part of the shadow under it; its geometry is already in the
    // overlay's coordinates.
    paintCardShadow(painter, m_card->geometry(), {QColor(0, 0, 0, 71), 15, QPoint(0, 16), 18});
}

} // namespace ombrelo
