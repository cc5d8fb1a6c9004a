#include "OmbreloApp/Ui/Shell/MainWindow.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Shell/SheetRouting.h"
#include "OmbreloApp/Ui/Shell/SignedInFrame.h"
#include "OmbreloApp/Ui/Window/ConfirmationDialogHost.h"
#include "OmbreloApp/Ui/Window/FrameLayout.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/SheetHost.h"
#include "OmbreloApp/Ui/Window/SignInScreen.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QStackedWidget>

namespace ombrelo {

MainWindow::MainWindow(MainWindowContext& window, QWidget* parent) : QMainWindow(parent), m_window(window) {
    setObjectName(QStringLiteral("main"));
    setMinimumSize(FrameLayout::kWindowMinimumWidth, FrameLayout::kWindowMinimumHeight);
    resize(FrameLayout::kWindowDefaultWidth, FrameLayout::kWindowDefaultHeight);

    m_root = new QStackedWidget(this);
    m_signIn = new SignInScreen(window.account, window.interfaceLanguage, m_root);
    m_frame = new SignedInFrame(window, m_root);
    m_root->addWidget(m_signIn);
    m_root->addWidget(m_frame);
    setCentralWidget(m_root);

    // No New command; the update command and the Quit action in the application's menu.
    m_applicationMenu = menuBar()->addMenu(QString());
    m_checkForUpdates = m_applicationMenu->addAction(QString());
    m_checkForUpdates->setEnabled(false); // no updater in this build
    m_applicationMenu->addSeparator();
    m_quit = m_applicationMenu->addAction(QString());
    m_quit->setShortcut(QKeySequence::Quit);
    m_quit->setMenuRole(QAction::QuitRole);
    connect(m_quit, &QAction::triggered, this, &MainWindow::quitRequested);

    // The sheets and dialogs sit over the signed-in interface only.
    m_sheets = new SheetHost(mainWindowSheetRoutes(window), this, window.interfaceLanguage);
    m_confirmations = new ConfirmationDialogHost(window, this);

    connect(&window.account, &AuthenticationManager::userChanged, this, &MainWindow::showRoot);
    connect(&window.interfaceLanguage, &InterfaceLanguageManager::selectionChanged, this, &MainWindow::retranslate);
    retranslate();
    showRoot();
}

MainWindow::~MainWindow() = default;

bool MainWindow::showsSignedInFrame() const { return m_root->currentWidget() == m_frame; }

void MainWindow::showRoot() {
    const bool signedIn = m_window.account.user().has_value();
    m_root->setCurrentWidget(signedIn ? static_cast<QWidget*>(m_frame) : m_signIn);
    m_sheets->setActive(signedIn);
    m_confirmations->setActive(signedIn);
}

void MainWindow::retranslate() {
    const InterfaceLanguageManager& language = m_window.interfaceLanguage;
    setWindowTitle(language.localized(QStringLiteral("OmbriAI")));
    setLocale(QLocale(toWire(language.resolvedLanguage())));
    m_applicationMenu->setTitle(language.localized(QStringLiteral("OmbriAI")));
    m_checkForUpdates->setText(language.localized(QStringLiteral("Check for Updates...")));
    m_quit->setText(language.localized(QStringLiteral("Quit OmbriAI")));
}

void MainWindow::closeForQuit() {
    m_closingForQuit = true;
    close();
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
