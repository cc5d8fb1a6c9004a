#pragma once

#include <QMainWindow>
#include <memory>

class QAction;
class QMenu;
class QStackedWidget;
class QTimer;

namespace ombrelo {

class TaskHandle;
class ConfirmationDialogHost;
class SheetHost;
class SignInScreen;
class SignedInFrame;
class ViewModelChangeWatcher;
struct MainWindowContext;

// The application's one window, "OmbriAI" ("main"): the sign-in screen while nobody is signed in,
// the signed-in frame otherwise, with the window's sheets and confirmations over it. It never
// closes itself: its close button and the Quit action ask for the quit, and the application
// hides it once the quit is answered.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowContext& window, QWidget* parent = nullptr);
    ~MainWindow() override;

    SignInScreen* signInScreen() const { return m_signIn; }
    // Built when someone is signed in, or on the turn after the window's first frame.
    SignedInFrame* signedInFrame();
    SheetHost* sheets() const { return m_sheets; }
    ConfirmationDialogHost* confirmations() const { return m_confirmations; }
    QAction* quitAction() const { return m_quit; }
    QAction* newSessionAction() const { return m_newSession; }
    QAction* settingsAction() const { return m_settings; }
    QAction* aboutAction() const { return m_about; }
    QAction* checkForUpdatesAction() const { return m_checkForUpdates; }
    bool showsSignedInFrame() const;
    // Lets the window go away for good (the quit was answered).
    void closeForQuit();

signals:
    // The window's content was shown: the first time and after every hide.
    void appeared();
    // The signed-in frame took the window's place for the first time.
    void frameFirstShown();
    void disappeared();
    // The user asked to quit: the close button or the Quit action.
    void quitRequested();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showRoot();
    bool holdsFirstFrame();
    SignedInFrame& frame();
    // The frame, among the window's pages.
    SignedInFrame& framePage();
    void retranslate();
    void rebuildForPalette();
    bool canStartNewSession() const;
    void startNewSession();
    void refreshUpdateCommand();
    void showAbout();

    MainWindowContext& m_window;
    QStackedWidget* m_root;
    SignInScreen* m_signIn;
    SignedInFrame* m_frame = nullptr;
    SheetHost* m_sheets;
    ConfirmationDialogHost* m_confirmations;
    QMenu* m_fileMenu;
    QAction* m_newSession;
    QAction* m_settings;
    QAction* m_quit;
    QMenu* m_helpMenu;
    QAction* m_about;
    QAction* m_checkForUpdates;
    bool m_closingForQuit = false;
    bool m_frameHasShown = false;
    bool m_paletteRebuildPending = false;
    // The limit on holding the first frame back runs on the window's clock.
    std::shared_ptr<TaskHandle> m_frameHold;
    bool m_frameHoldOver = false;
    ViewModelChangeWatcher* m_frameHoldWatch = nullptr;
};

} // namespace ombrelo
