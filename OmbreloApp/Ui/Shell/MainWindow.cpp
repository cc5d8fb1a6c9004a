#include "OmbreloApp/Ui/Shell/MainWindow.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Navigator/WorkSessionNavigator.h"
#include "OmbreloApp/Ui/Settings/AppUpdater.h"
#include "OmbreloApp/Ui/Shell/SheetRouting.h"
#include "OmbreloApp/Ui/Shell/SignedInFrame.h"
#include "OmbreloApp/Ui/Window/AfterFirstFrame.h"
#include "OmbreloApp/Ui/Window/ConfirmationDialogHost.h"
#include "OmbreloApp/Ui/Window/FrameLayout.h"
#include "OmbreloApp/Ui/Window/FrontmostDialog.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/PlainText.h"
#include "OmbreloApp/Ui/Window/SheetHost.h"
#include "OmbreloApp/Ui/Window/ShownWidget.h"
#include "OmbreloApp/Ui/Window/SignInScreen.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include "OmbreloCore/Foundation/BundleInfo.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>

namespace ombrelo {

namespace {

// Longer than the start's list read and device load take on a slow machine, short enough that
// a sound server that does not answer leaves the user no time to wonder.
constexpr std::chrono::milliseconds kFirstFrameHoldLimit{300};

// Lays the newly shown page out before its first paint. Left to the event loop, its layouts settle
// over several turns, one paint each: rows and scroll bars moved under the user's eyes.
void settleLayout() {
    for (int pass = 0; pass < 8; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

} // namespace

MainWindow::MainWindow(MainWindowContext& window, QWidget* parent) : QMainWindow(parent), m_window(window) {
    setObjectName(QStringLiteral("main"));
    setMinimumSize(FrameLayout::kWindowMinimumWidth, FrameLayout::kWindowMinimumHeight);
    resize(FrameLayout::kWindowDefaultWidth, FrameLayout::kWindowDefaultHeight);

    m_root = new QStackedWidget(this);
    m_signIn = new SignInScreen(window.account, window.interfaceLanguage, m_root);
    addStackPage(*m_root, *m_signIn);
    setCentralWidget(m_root);
    // A returning user's window opens on the sign-in screen while the saved sign-in is restored; the
    // frame with the library is built after that screen's first frame (built first, it held the
    // restore's answers back by the 30 ms it takes), or when the restore hands over the user.
    // Otherwise it is built behind the sign-in screen when a sign-in starts, which the browser's
    // round trip hides, so that the sign-in's end shows it at once (built at the first frame, it held
    // back the first-run questions).
    connect(&window.account, &AuthenticationManager::isBusyChanged, this, [this] {
        if (m_window.account.isSigningIn()) frame();
    });
    // A saved sign-in the backend is still confirming at the first frame: the frame is built then,
    // beside the round trip, so that the user's arrival only waits for the loads (built once the
    // user came, it added its 20 to 30 ms after the answer).
    afterFirstFrame(*this, [this] {
        if (m_window.account.isVerifyingSavedSession()) frame();
    });

    // The menus Linux programs have: File (the window's commands and Quit) and Help (About, and the
    // update check where an updater is configured). Every item has a shortcut or a mnemonic.
    m_fileMenu = menuBar()->addMenu(QString());
    m_newSession = m_fileMenu->addAction(QString());
    m_newSession->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(m_newSession, &QAction::triggered, this, &MainWindow::startNewSession);
    m_settings = m_fileMenu->addAction(QString());
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_settings->setMenuRole(QAction::PreferencesRole);
    connect(m_settings, &QAction::triggered, this, [this] {
        if (showsSignedInFrame()) m_window.state.isSettingsPresented = true;
    });
    m_fileMenu->addSeparator();
    m_quit = m_fileMenu->addAction(QString());
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);
    connect(m_quit, &QAction::triggered, this, &MainWindow::quitRequested);
    // The window's commands read their state when the menu opens; their shortcuts check again.
    connect(m_fileMenu, &QMenu::aboutToShow, this, [this] {
        m_newSession->setEnabled(canStartNewSession());
        m_settings->setEnabled(showsSignedInFrame());
    });
    connect(m_fileMenu, &QMenu::aboutToHide, this, [this] {
        m_newSession->setEnabled(true);
        m_settings->setEnabled(true);
    });

    m_helpMenu = menuBar()->addMenu(QString());
    m_about = m_helpMenu->addAction(QString());
    m_about->setMenuRole(QAction::AboutRole);
    connect(m_about, &QAction::triggered, this, &MainWindow::showAbout);
    m_checkForUpdates = m_helpMenu->addAction(QString());
    connect(m_checkForUpdates, &QAction::triggered, this, [this] {
        if (m_window.updater) m_window.updater->checkForUpdates();
    });
    connect(m_helpMenu, &QMenu::aboutToShow, this, &MainWindow::refreshUpdateCommand);
    if (m_window.updater) connect(m_window.updater.get(), &AppUpdater::changed, this, &MainWindow::refreshUpdateCommand);
    refreshUpdateCommand();

    // The sheets and dialogs sit over the signed-in interface only.
    m_sheets = new SheetHost(mainWindowSheetRoutes(window), this, window.interfaceLanguage);
    m_confirmations = new ConfirmationDialogHost(window, this);

    connect(&window.account, &AuthenticationManager::userChanged, this, &MainWindow::showRoot);
    connect(&window.interfaceLanguage, &InterfaceLanguageManager::selectionChanged, this, &MainWindow::retranslate);
    retranslate();
    showRoot();
}

MainWindow::~MainWindow() = default;

SignedInFrame* MainWindow::signedInFrame() { return &frame(); }

SignedInFrame& MainWindow::frame() {
    if (!m_frame) {
        // Built behind the sign-in screen, it joins the window's pages as it first shows: a page's
        // sizes count in the window's layout, which measured every view of the frame at its
        // build-time texts while the sign-in screen still showed.
        m_frame = new SignedInFrame(m_window, m_root);
        m_frame->hide();
        // It is refreshed once as it first shows, not at each change the start's loads make
        // meanwhile (two refreshes of every view, 3 ms of this thread between the sign-in screen and
        // the frame).
        if (!m_frameHasShown) ViewModelChangeWatcher::holdUnder(*m_frame);
    }
    return *m_frame;
}

SignedInFrame& MainWindow::framePage() {
    SignedInFrame& page = frame();
    if (m_root->indexOf(&page) < 0) m_root->addWidget(&page);
    return page;
}

bool MainWindow::showsSignedInFrame() const { return m_frame && m_root->currentWidget() == m_frame; }

void MainWindow::showRoot() {
    const bool signedIn = m_window.account.user().has_value();
    if (signedIn && holdsFirstFrame()) return;
    m_signIn->setUpdatesEnabled(true);
    // The frame's views take the changes still waiting for their turn before it shows and is laid
    // out: a status line that grew after the first paint drew the frame again, and views refreshed
    // once it showed had it laid out twice.
    if (signedIn && !m_frameHasShown) ViewModelChangeWatcher::releaseUnder(frame());
    m_root->setCurrentWidget(signedIn ? static_cast<QWidget*>(&framePage()) : m_signIn);
    if (signedIn && !m_frameHasShown) settleLayout();
    m_sheets->setActive(signedIn);
    m_confirmations->setActive(signedIn);
    if (signedIn && !m_frameHasShown) {
        m_frameHasShown = true;
        emit frameFirstShown();
    }
}

// The frame first shows once the saved sessions' list and the first device load have landed:
// shown before, it drew a second and a third time as they did, its rows and scroll bars moving
// under the user's eyes. The language catalogue too: one that came during the device load is
// checked against the user's languages after it, and a language the machine cannot hear changed
// the session card and the status line a moment after the frame's first paint. The sign-in screen
// stays meanwhile, for a limited time.
bool MainWindow::holdsFirstFrame() {
    if (m_frameHasShown) return false;
    const ViewModelState& state = m_window.viewModel.state();
    const bool loaded = !state.library.isConversationSessionArchiveLoading() && state.routing.didInitializeAudio && !state.routing.isBusy() &&
                        !state.setup.isLanguageCatalogLoading() && !state.setup.isLanguageCatalogReconciliationDeferred;
    if (loaded || m_frameHoldOver) {
        if (m_frameHold) m_frameHold->cancel();
        delete m_frameHoldWatch;
        m_frameHoldWatch = nullptr;
        return false;
    }
    if (!m_frameHold) {
        // The sign-in screen keeps its last drawing until the frame replaces it: drawn again as
        // the restore ends, it offered the sign-in once more for a moment and held the frame back.
        m_signIn->setUpdatesEnabled(false);
        // Built on a later turn, so what the start has already queued (the list read) lands first.
        QTimer::singleShot(0, this, [this] { frame(); });
        const OwnerGuard guard = OwnerGuard::of(this);
        const std::shared_ptr<Clock> clock = m_window.clock;
        MainWindow* self = this;
        m_frameHold = guard.startTask([guard, clock, self](CancellationToken token) -> QCoro::Task<> {
            QCoro::Task<bool> waiting = sleepUnlessCancelled(clock, kFirstFrameHoldLimit, token);
            if (!co_await guard(std::move(waiting))) co_return;
            self->m_frameHoldOver = true;
            self->showRoot();
        });
        m_frameHoldWatch = new ViewModelChangeWatcher(m_window.viewModel, nullptr, nullptr, [this] { showRoot(); }, this);
    }
    return true;
}

void MainWindow::retranslate() {
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    setWindowTitle(language.localized(QStringLiteral("OmbriAI")));
    setLocale(QLocale(toWire(language.resolvedLanguage())));
    m_fileMenu->setTitle(language.localized(QStringLiteral("&File")));
    m_newSession->setText(language.localized(QStringLiteral("&New Session")));
    m_settings->setText(language.localized(QStringLiteral("&Settings\u2026")));
    m_quit->setText(language.localized(QStringLiteral("&Quit")));
    m_helpMenu->setTitle(language.localized(QStringLiteral("&Help")));
    m_about->setText(language.localized(QStringLiteral("&About OmbriAI")));
    m_checkForUpdates->setText(language.localized(QStringLiteral("Check for Updates...")));
}

bool MainWindow::canStartNewSession() const {
    const auto* navigator = showsSignedInFrame() ? m_frame->findChild<WorkSessionNavigator*>() : nullptr;
    return navigator && navigator->newSessionButton()->isEnabled() && navigator->newSessionButton()->isVisibleTo(m_frame);
}

// The navigator's own button, so the menu starts a session exactly as it does.
void MainWindow::startNewSession() {
    if (canStartNewSession()) m_frame->findChild<WorkSessionNavigator*>()->newSessionButton()->click();
}

void MainWindow::refreshUpdateCommand() {
    const bool configured = m_window.updater && m_window.updater->isConfigured();
    m_checkForUpdates->setVisible(configured);
    m_checkForUpdates->setEnabled(configured && m_window.updater->canCheckForUpdates());
}

void MainWindow::showAbout() {
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    const BundleInfo& bundle = BundleInfo::main();
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(language.localized(QStringLiteral("About OmbriAI")));
    box->setIconPixmap(windowIcon().pixmap(64, 64));
    box->setTextFormat(Qt::PlainText);
    box->setText(language.localized(QStringLiteral("OmbriAI")));
    const QStringList lines{language.localizedFormat(QStringLiteral("Version %@ (%@)"), {bundle.shortVersion(), bundle.buildVersion()}),
                            language.localizedFormat(QStringLiteral("Server: %@"),
                                                     {m_window.account.serverConfiguration().baseURL().toString(QUrl::RemoveUserInfo)})};
    setPlainInformativeText(*box, lines.join(QLatin1Char('\n')));
    // The box is as wide as its longest line (up to most of the screen), so the server's address is
    // never broken where the line breaker finds a place in it ("http://host:" / "8787").
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setWordWrap(false);
        const int unbroken = informative->sizeHint().width();
        informative->setWordWrap(true);
        const QScreen* shown = screen();
        informative->setMinimumWidth(shown ? std::min(unbroken, shown->availableGeometry().width() * 3 / 4) : unbroken);
    }
    box->setStandardButtons(QMessageBox::Close);
    box->setAccessibleName(box->windowTitle());
    keepAboveStayOnTopWindows(box);
    box->open();
}

void MainWindow::closeForQuit() {
    m_closingForQuit = true;
    close();
}

bool MainWindow::event(QEvent* event) {
    // Once for however many widgets hear of the new palette, after they all have.
    if (event->type() == QEvent::ApplicationPaletteChange && !m_paletteRebuildPending) {
        m_paletteRebuildPending = true;
        QTimer::singleShot(0, this, &MainWindow::rebuildForPalette);
    }
    return QMainWindow::event(event);
}

// The desktop's colours changed while the window is open. The screens took their text colours and
// tinted cards from the palette as they were built: the sign-in screen, the frame and the open
// sheet are built again, each from the state it shows (the view model's and the window's cells).
void MainWindow::rebuildForPalette() {
    m_paletteRebuildPending = false;
    const bool frameShown = showsSignedInFrame();
    SignInScreen* oldSignIn = m_signIn;
    m_signIn = new SignInScreen(m_window.account, m_window.interfaceLanguage, m_root);
    m_signIn->setUpdatesEnabled(oldSignIn->updatesEnabled());
    m_root->addWidget(m_signIn);
    if (m_root->currentWidget() == oldSignIn) m_root->setCurrentWidget(m_signIn);
    m_root->removeWidget(oldSignIn);
    oldSignIn->deleteLater();
    if (SignedInFrame* oldFrame = m_frame) {
        m_frame = nullptr;
        if (frameShown) {
            m_root->setCurrentWidget(&framePage());
            ViewModelChangeWatcher::refreshPending(*m_frame);
            settleLayout();
        }
        m_root->removeWidget(oldFrame);
        oldFrame->deleteLater();
    }
    m_sheets->rebuildForPalette();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) emit appeared();
}

void MainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (!event->spontaneous()) emit disappeared();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_closingForQuit) {
        event->accept();
        return;
    }
    // Closing the last window quits the application, through the quit sequence.
    event->ignore();
    emit quitRequested();
}

} // namespace ombrelo
