/*
 * Builds the page shown while nobody is signed in, a card centred in the window, and keeps it in
 * step with the account manager and the interface language. The constructor creates the widgets
 * with empty texts; each connected change signal then runs refresh(), which has
 * presentSignInScreen() work out a complete view, stores it in m_view and copies it into the
 * widgets. Clicks go the other way, to the account manager, whose signals bring the result back
 * through refresh(). The maintenance card is built later, by the first refresh that needs it, so
 * code touching its widgets must allow for null pointers.
 */
#include "OmbreloApp/Ui/Window/SignInScreen.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/AppBrandIcon.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/CardShadow.h"
#include "OmbreloApp/Ui/Window/FontUnits.h"
#include "OmbreloApp/Ui/Window/MaintenanceBanner.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/ProgressButton.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloApp/Ui/Window/ShownWidget.h"

#include <QClipboard>
#include <QFrame>
#include <QPainter>
#include <QGuiApplication>
#include <QLineEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ombrelo {

namespace {

// The box is 6 pixels larger than the picture, so size 15 gives a 21 by 21 label. It keeps that
// size when no icon is found, so the text beside it stays in line with the other rows.
QLabel* signInSymbolLabel(const QString& symbol, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size + 6, size + 6);
    label->setAlignment(Qt::AlignCenter);
    const QIcon icon = SymbolIcons::icon(symbol);
    if (!icon.isNull()) label->setPixmap(icon.pixmap(size, size));
    return label;
}

// The scale applies to the font the label has now, so a second call compounds: 0.85 twice gives
// about 0.72 of the first size. Call it once for each label, while building it.
void setSignInFont(QLabel* label, qreal scale, bool semibold) {
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    if (semibold) font.setWeight(QFont::DemiBold);
    label->setFont(font);
}

void setSignInSecondary(QLabel* label) {
    WindowColors::applyText(label, SemanticRole::secondaryText);
}

} // namespace

// The blocks are built in the order they stand in the column, since each build method appends to
// it. The first refresh comes last because it writes to nearly all of these widgets without
// checking them.
SignInScreen::SignInScreen(AuthenticationManager& account, InterfaceLanguageManager& language, QWidget* parent)
    : QWidget(parent), m_account(&account), m_language(language) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    QVBoxLayout* column = buildCard();
    // Kept because buildMaintenanceCard() inserts into this column long after the constructor's
    // own pointer is gone.
    m_column = column;
    buildHeading(*column);
    buildSignIn(*column);
    buildWaitPanel(*column);
    buildErrorLabel(*column);
    centreCard();

    connectButtons();
    // Each signal leads to the same full refresh rather than to a partial update, so the order in
    // which several changes arrive does not matter.
    connect(&account, &AuthenticationManager::isBusyChanged, this, &SignInScreen::refresh);
    connect(&account, &AuthenticationManager::signInBrowserWaitChanged, this, &SignInScreen::refresh);
    connect(&account, &AuthenticationManager::errorMessageChanged, this, &SignInScreen::refresh);
    connect(&account, &AuthenticationManager::isServerUnderMaintenanceChanged, this, &SignInScreen::refresh);
    connect(&language, &InterfaceLanguageManager::selectionChanged, this, &SignInScreen::refresh);
    // Fills the empty texts. If the backend is already in maintenance, this call also builds the
    // maintenance card, which needs m_column and m_error to be set.
    refresh();
}

// The returned column belongs to the card, and the card to this screen, so neither is deleted by
// hand. The card gets its place only in centreCard().
QVBoxLayout* SignInScreen::buildCard() {
    auto* card = new QFrame(this);
    m_card = card;
    repaintParentWithCard(*card);
    card->setObjectName(QStringLiteral("signInCard"));
    card->setAutoFillBackground(true);
    card->setBackgroundRole(QPalette::Window);
    // The selector matches the object name set above; change both together. Naming the one frame
    // keeps the rounded background from spreading to the labels and buttons inside it.
    card->setStyleSheet(QStringLiteral("#signInCard { border-radius: 20px; background-color: palette(window); }"));

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(36, 36, 36, 36);
    column->setSpacing(22);
    column->setAlignment(Qt::AlignHCenter);
    return column;
}

void SignInScreen::buildHeading(QVBoxLayout& column) {
    column.addWidget(new AppBrandIcon(AppBrandIcon::kSignInSide, 18, 30, m_card), 0, Qt::AlignHCenter);

    // A layout of its own, so the tagline sits 6 pixels below the title instead of the column's
    // 22.
    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    m_title = makePlainLabel({}, m_card, false);
    m_title->setAlignment(Qt::AlignHCenter);
    setSignInFont(m_title, 1.6, true);
    m_tagline = makePlainLabel({}, m_card, false);
    m_tagline->setAlignment(Qt::AlignHCenter);
    setSignInSecondary(m_tagline);
    heading->addWidget(m_title);
    heading->addWidget(m_tagline);
    column.addLayout(heading);
}

// Only the empty container for the benefits is made here; rebuildBenefits() fills m_benefitRows
// once the texts are known.
void SignInScreen::buildSignIn(QVBoxLayout& column) {
    m_benefits = new QWidget(m_card);
    // The wait panel, the maintenance card and the error use the same 340 to 380 range, so the
    // card hardly changes width when one block replaces another.
    m_benefits->setMinimumWidth(FontUnits::px(340));
    m_benefits->setMaximumWidth(FontUnits::px(380));
    m_benefitRows = new QVBoxLayout(m_benefits);
    m_benefitRows->setContentsMargins(0, 0, 0, 0);
    m_benefitRows->setSpacing(10);
    column.addWidget(m_benefits);

    m_signInButton = new ProgressButton(m_card);
    m_signInButton->setMinimumWidth(FontUnits::px(190));
    m_signInButton->setDefault(true);
    column.addWidget(m_signInButton, 0, Qt::AlignHCenter);
}

// The running sign-in: what it waits for, the address to open by hand when no browser opened, how
// long it waits, and Cancel.
void SignInScreen::buildWaitPanel(QVBoxLayout& column) {
    m_wait = new QWidget(m_card);
    m_wait->setMinimumWidth(FontUnits::px(340));
    m_wait->setMaximumWidth(FontUnits::px(380));
    auto* wait = new QVBoxLayout(m_wait);
    wait->setContentsMargins(0, 0, 0, 0);
    wait->setSpacing(8);
    m_waitMessage = makePlainLabel({}, m_wait);
    m_waitMessage->setAlignment(Qt::AlignHCenter);
    wait->addWidget(m_waitMessage);
    // The field and its Copy button share one widget so that refresh() can show or hide both with
    // a single call.
    m_addressRow = new QWidget(m_wait);
    auto* addressRow = new QHBoxLayout(m_addressRow);
    addressRow->setContentsMargins(0, 0, 0, 0);
    addressRow->setSpacing(6);
    m_address = new QLineEdit(m_addressRow);
    // Read-only rather than disabled: the text can still take the focus, be selected and be copied
    // from the keyboard.
    m_address->setReadOnly(true);
    addressRow->addWidget(m_address, 1);
    m_copyButton = new QPushButton(m_addressRow);
    addressRow->addWidget(m_copyButton);
    wait->addWidget(m_addressRow);
    m_waitLimit = makePlainLabel({}, m_wait);
    m_waitLimit->setAlignment(Qt::AlignHCenter);
    setSignInFont(m_waitLimit, 0.85, false);
    setSignInSecondary(m_waitLimit);
    wait->addWidget(m_waitLimit);
    m_cancelButton = new QPushButton(m_wait);
    m_cancelButton->setMinimumWidth(FontUnits::px(120));
    wait->addWidget(m_cancelButton, 0, Qt::AlignHCenter);
    column.addWidget(m_wait, 0, Qt::AlignHCenter);
}

// Built when the backend is first seen in maintenance, between the wait panel and the error: its
// picture is a lookup in the desktop's icon theme that every start paid before its first frame,
// for a card most starts never show.
void SignInScreen::buildMaintenanceCard() {
    m_maintenance = new QWidget(m_card);
    m_maintenance->setMinimumWidth(FontUnits::px(340));
    m_maintenance->setMaximumWidth(FontUnits::px(380));
    auto* maintenance = new QVBoxLayout(m_maintenance);
    maintenance->setContentsMargins(0, 0, 0, 0);
    maintenance->setSpacing(16);
    auto* tile = signInSymbolLabel(QStringLiteral("preferences-system"), 28, m_maintenance);
    // Replaces the 34 by 34 box (28 + 6) that signInSymbolLabel() has just set, giving the picture
    // a wider coloured margin.
    tile->setFixedSize(48, 48);
    tile->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 8px;").arg(WindowColors::css(WindowColors::tint(SemanticRole::warning, palette(), 0.14))));
    maintenance->addWidget(tile, 0, Qt::AlignHCenter);
    m_maintenanceTitle = makePlainLabel({}, m_maintenance);
    m_maintenanceTitle->setAlignment(Qt::AlignHCenter);
    setSignInFont(m_maintenanceTitle, 1.3, true);
    m_maintenanceMessage = makePlainLabel({}, m_maintenance);
    m_maintenanceMessage->setAlignment(Qt::AlignHCenter);
    setSignInSecondary(m_maintenanceMessage);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(m_maintenanceTitle);
    texts->addWidget(m_maintenanceMessage);
    maintenance->addLayout(texts);
    m_checkButton = new ProgressButton(m_maintenance);
    m_checkButton->setMinimumWidth(FontUnits::px(150));
    maintenance->addWidget(m_checkButton, 0, Qt::AlignHCenter);
    m_maintenanceFootnote = makePlainLabel({}, m_maintenance);
    m_maintenanceFootnote->setAlignment(Qt::AlignHCenter);
    setSignInFont(m_maintenanceFootnote, 0.85, false);
    setSignInSecondary(m_maintenanceFootnote);
    maintenance->addWidget(m_maintenanceFootnote);
    // Inserting at the error's index pushes the error one place down, so it stays last. The error
    // label must already be in the column: for a missing widget indexOf() gives -1, and the card
    // would land at the end.
    m_column->insertWidget(m_column->indexOf(m_error), m_maintenance, 0, Qt::AlignHCenter);
    // Connected here and not in connectButtons(), which runs before this button exists.
    connectMaintenanceCheck(m_checkButton, m_account.data());
}

void SignInScreen::buildErrorLabel(QVBoxLayout& column) {
    m_error = makePlainLabel({}, m_card);
    m_error->setAlignment(Qt::AlignHCenter);
    // As wide as the card's other blocks and placed without an alignment of its own, so the layout
    // gives a long message the lines it needs (an aligned label keeps its one-line height).
    m_error->setMinimumWidth(FontUnits::px(340));
    m_error->setMaximumWidth(FontUnits::px(380));
    setSignInFont(m_error, 0.85, false);
    WindowColors::applyText(m_error, SemanticRole::danger);
    column.addWidget(m_error);
}

// The card sits in the middle cell of a three by three grid. The empty outer rows and columns have
// equal stretch and the middle ones none, so spare space is split evenly around the card.
void SignInScreen::centreCard() {
    auto* centre = new QGridLayout(this);
    centre->addWidget(m_card, 1, 1);
    centre->setRowStretch(0, 1);
    centre->setRowStretch(2, 1);
    centre->setColumnStretch(0, 1);
    centre->setColumnStretch(2, 1);
}

// Runs once, after the blocks are built. The buttons live as long as the screen, and refresh()
// changes only their looks, so the connections are not made again.
void SignInScreen::connectButtons() {
    connect(m_signInButton, &QPushButton::clicked, this, [this] {
        // m_account is a QPointer and turns null when the manager is destroyed; a click after that
        // does nothing.
        if (!m_account) return;
        // The task captures the manager and not this screen, so it has no pointer into widgets
        // that may be gone while a sign-in is still running. The guard is made for the manager for
        // the same reason.
        AuthenticationManager* account = m_account;
        startAsyncAction(OwnerGuard::of(account), [account]() -> QCoro::Task<> {
            QCoro::Task<> signingIn = account->signIn();
            co_await std::move(signingIn);
        });
    });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (m_account) m_account->cancelSignIn();
    });
    connect(m_copyButton, &QPushButton::clicked, this, [this] {
        // Takes the address from the view, not from the field. Focusing and selecting the field
        // afterwards shows what was copied and leaves it ready for a manual copy if there is no
        // clipboard.
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(m_view.address);
        m_address->setFocus();
        m_address->selectAll();
    });
}

// Brings all widgets in line with the present state and may run any number of times. Once the
// manager is gone it returns early and the last view stays on screen.
void SignInScreen::refresh() {
    if (!m_account) return;
    // Copied before m_view is overwritten; without it there would be nothing to compare the new
    // rows with.
    const std::vector<SignInBenefitRow> previousBenefits = m_view.benefits;
    m_view = presentSignInScreen({m_account->isServerUnderMaintenance(), m_account->isBusy(), m_account->errorMessage(),
                                  m_account->isSigningIn(), m_account->signInBrowserWait()},
                                 m_language);
    setAccessibleName(m_language.localized(QStringLiteral("Sign in")));
    m_error->setAccessibleDescription(m_language.localized(QStringLiteral("Sign-in error")));
    m_title->setText(m_view.productName);
    m_tagline->setText(m_view.tagline);
    // Rows are recreated only when their content differs. A busy change leaves them alone, a
    // language change replaces them, and entering maintenance empties the list, so leaving it
    // builds them again.
    if (m_view.benefits != previousBenefits || m_benefitRows->isEmpty()) rebuildBenefits();
    setShown(m_benefits, !m_view.showsMaintenanceCard);
    setShown(m_signInButton, !m_view.showsMaintenanceCard);
    m_signInButton->apply(m_view.signInButton);
    // The card is built before the block below fills it, so it has its texts on first showing.
    // Later refreshes only hide or show it, and keep its texts current even while hidden.
    if (m_view.showsMaintenanceCard && !m_maintenance) buildMaintenanceCard();
    if (m_maintenance) {
        setShown(m_maintenance, m_view.showsMaintenanceCard);
        m_maintenanceTitle->setText(m_view.maintenanceTitle);
        m_maintenanceMessage->setText(m_view.maintenanceMessage);
        m_maintenanceFootnote->setText(m_view.maintenanceFootnote);
        m_checkButton->apply(m_view.checkButton);
    }
    setShown(m_wait, m_view.showsWait);
    m_waitMessage->setText(m_view.waitMessage);
    setShown(m_addressRow, m_view.showsAddress);
    // Setting the text of a line edit drops the selection and moves the cursor, so an unchanged
    // address is left alone; otherwise a refresh would undo the selection the Copy button makes.
    if (m_address->text() != m_view.address) m_address->setText(m_view.address);
    m_address->setAccessibleName(m_view.addressAccessibleName);
    // For the two plain buttons. A view without an accessible name falls back to its title, and
    // one without a symbol clears any earlier icon.
    const auto applyButton = [](QPushButton* button, const ButtonView& view) {
        button->setText(view.title);
        button->setIcon(view.symbol.isEmpty() ? QIcon() : SymbolIcons::icon(view.symbol));
        button->setAccessibleName(view.accessibleName.isEmpty() ? view.title : view.accessibleName);
        button->setToolTip(view.toolTip);
        button->setEnabled(view.isEnabled);
    };
    applyButton(m_copyButton, m_view.copyButton);
    applyButton(m_cancelButton, m_view.cancelButton);
    m_waitLimit->setText(m_view.waitLimit);
    // Hidden while empty, so that it takes up no line or spacing between the message and Cancel.
    setShown(m_waitLimit, !m_view.waitLimit.isEmpty());
    // Without an error the label is emptied as well as hidden, so no old message remains in it.
    m_error->setText(m_view.errorText.value_or(QString()));
    setShown(m_error, m_view.errorText.has_value());
}

void SignInScreen::rebuildBenefits() {
    // takeAt() hands over the layout item, and deleting an item does not delete its widget, so
    // both are deleted. The widget goes first because it is reached through the item; its labels
    // and inner layouts go with it.
    while (QLayoutItem* item = m_benefitRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const SignInBenefitRow& benefit : m_view.benefits) {
        auto* row = new QWidget(m_benefits);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        layout->setAlignment(Qt::AlignTop);
        // Aligned to the top so the picture stays beside the title when the detail wraps over
        // several lines.
        layout->addWidget(signInSymbolLabel(benefit.symbol, 15, row), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = makePlainLabel(benefit.title, row);
        setSignInFont(title, 1.0, true);
        QLabel* detail = makePlainLabel(benefit.detail, row);
        setSignInFont(detail, 0.85, false);
        setSignInSecondary(detail);
        texts->addWidget(title);
        texts->addWidget(detail);
        layout->addLayout(texts, 1);
        m_benefitRows->addWidget(row);
    }
}

// The shadow falls outside the card's rectangle, where the card itself cannot paint, so its parent
// draws it. Child widgets are painted after their parent, which puts the card on top of its
// shadow.
void SignInScreen::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    paintCardShadow(painter, m_card->geometry(), {QColor(0, 0, 0, 20), 10, QPoint(0, 8), 20});
}

} // namespace ombrelo
