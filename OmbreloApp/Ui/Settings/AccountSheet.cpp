/*
 * Shows the signed-in user's picture, name and email, with buttons to open the account page and to
 * sign out. The constructor builds the widgets once; after that, refresh copies the current state
 * into them whenever the account or the view model reports a change. loadAvatar runs at the start
 * and on each change of user, showing a placeholder until the picture has been fetched and
 * decoded. m_showsPicture links the two: it stops refresh from painting the placeholder over a
 * loaded picture. Signing out is a free function whose work does not depend on the sheet.
 */
#include "OmbreloApp/Ui/Settings/AccountSheet.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Settings/SettingsPresenters.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/DividerLine.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/PlainLabel.h"
#include "OmbreloApp/Ui/Window/SheetHeader.h"
#include "OmbreloApp/Ui/Window/SymbolIcons.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Backend/ServerConfiguration.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ombrelo {

namespace {

constexpr int kAccountAvatarSide = 34;

// A configuration that throws gives no address instead of an error, and refresh then disables the
// manage button.
std::optional<QUrl> accountPageURL() {
    try {
        return sitePageURL(ServerConfiguration::fromProcess().baseURL(), QStringLiteral("profile"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QPixmap accountCircle(const QImage& image) {
    QPixmap out(kAccountAvatarSide, kAccountAvatarSide);
    // A new pixmap has undefined contents. Clearing it first leaves the corners outside the circle
    // transparent.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(0, 0, kAccountAvatarSide, kAccountAvatarSide);
    painter.setClipPath(circle);
    painter.drawImage(QRect(0, 0, kAccountAvatarSide, kAccountAvatarSide),
                      image.scaled(kAccountAvatarSide, kAccountAvatarSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    return out;
}

} // namespace

// Closes the sheet at once and does the rest asynchronously. The task captures the view model and
// the account rather than the sheet, and its guard belongs to the view model, so it can go on
// after the sheet is gone.
void signOutFromAccount(MainWindowContext& window) {
    window.state.isAccountPresented = false;
    TranslatorViewModel* viewModel = &window.viewModel;
    AuthenticationManager* account = &window.account;
    const OwnerGuard guard = viewModel->guard();
    startAsyncAction(guard, [viewModel, account, guard]() -> QCoro::Task<> {
        // A running session is ended before the sign-out starts. The check is needed because
        // toggle() is meant here only as a stop, so it is called only while the session runs.
        if (guard.isAlive() && viewModel->state().live.isRunning()) {
            QCoro::Task<> stopping = viewModel->engine().toggle();
            co_await guard(std::move(stopping));
        }
        // Held in a local variable, the task lives in the coroutine's frame until the await has
        // finished.
        QCoro::Task<> signingOut = account->signOut();
        co_await std::move(signingOut);
    });
}

AccountSheet::AccountSheet(MainWindowContext& window, const SheetEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_window(window), m_dismiss(environment.dismiss) {
    InterfaceLanguageManager& language = environment.interfaceLanguage;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SheetHeader(QStringLiteral("Account"), QStringLiteral("See the profile you are signed in with."),
                                      QStringLiteral("avatar-filled"), environment.dismiss, language, this));
    auto* divider = new DividerLine(this);
    column->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent; scroll->setWidget below takes ownership of it.
    auto* content = new QWidget();
    auto* padding = new QVBoxLayout(content);
    padding->setContentsMargins(22, 22, 22, 22);
    padding->setSpacing(18);

    // The titled card; its title is shown as passed, in upper case, in every language.
    auto* card = new QFrame(content);
    card->setObjectName(QStringLiteral("accountCard"));
    // The selector names this one frame. QLabel is a QFrame too, so a plain QFrame rule would also
    // draw a border around the labels inside. The outline colour is worked out once, when the
    // sheet is built.
    card->setStyleSheet(QStringLiteral("QFrame#accountCard { background: palette(base); border: 1px solid %1; border-radius: 12px; }").arg(WindowColors::css(WindowColors::outline(palette()))));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(13, 13, 13, 13);
    cardColumn->setSpacing(12);
    QLabel* cardTitle = makePlainLabel(QStringLiteral("ACCOUNT"), card, false);
    cardTitle->setAccessibleName(QStringLiteral("Account card"));
    cardColumn->addWidget(cardTitle);

    // Holds everything that needs a user, so refresh can hide picture, texts and both buttons
    // together.
    m_row = new QWidget(card);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_avatar = new QLabel(m_row);
    m_avatar->setFixedSize(kAccountAvatarSide, kAccountAvatarSide);
    // The label shows only a picture, so a screen reader needs this name.
    m_avatar->setAccessibleName(language.localized(QStringLiteral("Account picture")));
    row->addWidget(m_avatar);
    auto* names = new QVBoxLayout();
    names->setSpacing(1);
    // Name and email start empty and are filled by refresh.
    m_name = makePlainLabel(QString(), m_row, false);
    m_name->setAccessibleName(language.localized(QStringLiteral("Account name")));
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    m_email = makePlainLabel(QString(), m_row, false);
    m_email->setAccessibleName(language.localized(QStringLiteral("Account email")));
    names->addWidget(m_name);
    names->addWidget(m_email);
    row->addLayout(names, 1);
    // The two buttons have an icon and no text, so the accessible name and the tooltip carry their
    // meaning.
    m_manage = new QPushButton(SymbolIcons::icon(QStringLiteral("web-browser")), QString(), m_row);
    m_manage->setFlat(true);
    m_manage->setAccessibleName(language.localized(QStringLiteral("Manage account")));
    m_manage->setToolTip(language.localized(QStringLiteral("Manage account")));
    row->addWidget(m_manage);
    m_signOut = new QPushButton(SymbolIcons::icon(QStringLiteral("system-log-out")), QString(), m_row);
    m_signOut->setFlat(true);
    m_signOut->setAccessibleName(language.localized(QStringLiteral("Sign out")));
    m_signOut->setToolTip(language.localized(QStringLiteral("Sign out")));
    row->addWidget(m_signOut);
    cardColumn->addWidget(m_row);
    padding->addWidget(card);
    // Takes up the spare height, so the card stays at the top at its natural size.
    padding->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    connect(m_manage, &QPushButton::clicked, this, [this] {
        // The address is worked out again on each click. Without one the sheet stays open;
        // otherwise it closes first and the page opens through the workspace service, if there is
        // one.
        const std::optional<QUrl> url = accountPageURL();
        if (!url) return;
        m_window.state.isAccountPresented = false;
        if (const auto workspace = m_window.viewModel.services().workspace) workspace->openURL(*url);
    });
    connect(m_signOut, &QPushButton::clicked, this, [this] { signOutFromAccount(m_window); });
    // A different user needs a different picture, so only this signal reloads it; the busy signal
    // and view model changes just refresh.
    connect(&window.account, &AuthenticationManager::userChanged, this, [this] {
        refresh();
        loadAvatar();
    });
    connect(&window.account, &AuthenticationManager::isBusyChanged, this, [this] { refresh(); });
    // The sign-out button also depends on the view model's routing state, which the account's
    // signals do not report. The watcher is a child of the sheet and goes away with it.
    new ViewModelChangeWatcher(window.viewModel, nullptr, nullptr, [this] { refresh(); }, this);
    refresh();
    loadAvatar();
}

AccountSheet::~AccountSheet() = default;

// Can be called at any time and as often as needed, since it only copies current state into the
// widgets. Without a user the row is hidden and the old texts stay in it unseen.
void AccountSheet::refresh() {
    const std::optional<AuthenticatedUser>& user = m_window.account.user();
    m_row->setVisible(user.has_value());
    if (user) {
        m_name->setText(user->name);
        m_email->setText(user->email);
    }
    m_manage->setEnabled(accountPageURL().has_value());
    // Either kind of work in progress blocks signing out; the button returns with the refresh that
    // follows its end.
    m_signOut->setEnabled(!m_window.account.isBusy() && !m_window.viewModel.state().routing.isBusy());
    // Once a picture is loaded, a refresh for another reason, such as a busy change, must leave it
    // in place.
    if (!m_showsPicture) {
        const QIcon placeholder = SymbolIcons::icon(QStringLiteral("avatar-filled"));
        m_avatar->setPixmap(placeholder.pixmap(kAccountAvatarSide, kAccountAvatarSide));
    }
}

void AccountSheet::loadAvatar() {
    // Cleared before refresh so that the placeholder appears at once and the previous user's
    // picture does not remain while the new one loads, or if it fails.
    m_showsPicture = false;
    refresh();
    const std::optional<AuthenticatedUser>& user = m_window.account.user();
    const std::shared_ptr<HttpTransport> transport = m_window.viewModel.services().httpTransport;
    // The address comes from the backend: only https (or http to this machine) is fetched, within
    // a time and a size limit, and anything else keeps the placeholder.
    if (!user || !transport || !AccountAvatar::isFetchable(user->avatarURL)) return;
    HttpRequest request;
    request.url = *user->avatarURL;
    request.timeout = std::chrono::milliseconds(AccountAvatar::kTimeoutMilliseconds);
    // Bound to the sheet, unlike the guard for signing out, because the code after the await
    // writes to the sheet's own widgets. The transport is captured as a shared pointer, which
    // keeps it alive during the request.
    const OwnerGuard guard = OwnerGuard::of(this);
    startAsyncAction(guard, [guard, self = this, transport, request]() -> QCoro::Task<> {
        QCoro::Task<HttpResponse> sending = transport->send(request, CancellationToken());
        HttpResponse response;
        try {
            response = co_await guard(std::move(sending));
        } catch (const std::exception&) {
            // A failed request is not reported; the placeholder set above simply stays. The same
            // goes for the two returns below.
            co_return;
        }
        // A body of exactly the maximum size is still accepted.
        if (!response.isSuccess() || response.body.size() > AccountAvatar::kMaximumBytes) co_return;
        QImage image;
        if (!image.loadFromData(response.body) || image.isNull()) co_return;
        self->m_avatar->setPixmap(accountCircle(image));
        // Set only after the picture is in place, so every earlier way out leaves refresh free to
        // draw the placeholder.
        self->m_showsPicture = true;
    });
}

} // namespace ombrelo
