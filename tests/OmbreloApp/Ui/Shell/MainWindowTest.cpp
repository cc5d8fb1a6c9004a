/*
 * Drives a real MainWindow against the fixture's account, view model and context, and checks what
 * a user would see: menus, sign-in screen, signed-in frame, sheets, maintenance banner and compact
 * layout. Except for one test that builds the window by hand, the tests create it through open(),
 * sign in by restoring a stored token or by clicking through the browser flow, then change state
 * or send input and look at the widgets. State that the window must find at its start is set
 * before open(). Changes that take effect through queued work need test::runUntilIdle() or
 * test::waitUntil() before the check; checks placed directly after a change also demand that it
 * arrives at once.
 */
#include "../Window/WindowFixture.h"

#include "OmbreloApp/Ui/Shell/MainWindow.h"
#include "OmbreloApp/Ui/Shell/SignedInFrame.h"
#include "OmbreloApp/Ui/Window/MaintenanceBanner.h"
#include "OmbreloApp/Ui/Window/ProgressButton.h"
#include "OmbreloApp/Ui/Window/SheetHost.h"
#include "OmbreloApp/Ui/Window/SignInScreen.h"
#include "OmbreloApp/Ui/Window/WindowColors.h"

#include "OmbreloApp/Ui/Settings/AppUpdater.h"
#include "OmbreloCore/Foundation/BundleInfo.h"
#include "Platform/SoftwareUpdate/RecordingSoftwareUpdater.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <optional>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// The account, view model, state and context the tests use are inherited from WindowFixture. As a
// member of the derived class, the window is destroyed before that base, so it never outlives the
// context it was built from.
class MainWindowTest : public ::testing::Test, public test::WindowFixture {
protected:
    // Whatever the window should meet at its start, such as a running load or an updater in the
    // context, has to be in place before this call. The returned reference is good until `window`
    // is replaced or the fixture ends.
    MainWindow& open() {
        window = std::make_unique<MainWindow>(*context);
        window->show();
        test::runUntilIdle();
        return *window;
    }
    // Signs in the way a returning user does: the token is stored first, because the restore has
    // to find it. It works before or after open(), and does not promise that the frame shows,
    // since pending loads may still hold it back.
    void signIn() {
        account.storeToken();
        account.restore();
        test::runUntilIdle();
    }
    // Resizes the window and lets the layout follow.
    void widthTo(int width) {
        // The height stays at the 760 the window opens with, so only the width decides which
        // layout applies.
        window->resize(width, 760);
        test::runUntilIdle();
        QApplication::processEvents();
    }
    // Separators are visible actions with an empty text, so they appear in the result as empty
    // strings; the File menu's expected list has a QString() before Quit for that reason.
    static QStringList visibleTexts(QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions())
            if (action->isVisible()) texts << action->text();
        return texts;
    }
    // Returns the first match, or nullptr when there is none, so callers assert on it. Visibility
    // is judged relative to `root`, which skips buttons hidden inside it even though
    // findChildren() also returns those.
    static QAbstractButton* buttonNamed(QWidget* root, const QString& name) {
        for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
            if (button->accessibleName() == name && button->isVisibleTo(root)) return button;
        return nullptr;
    }

    // Null until a test calls open() or builds the window itself.
    std::unique_ptr<MainWindow> window;
};

} // namespace

TEST_F(MainWindowTest, TheWindowIsTheOneMainWindowWithItsSizesAndMenus) {
    MainWindow& w = open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("OmbriAI"));
    EXPECT_EQ(w.objectName(), QStringLiteral("main"));
    EXPECT_EQ(w.size(), QSize(1180, 760));
    EXPECT_EQ(w.minimumSize(), QSize(760, 620));
    // Qt bounds a resize by the minimum size, so asking for 500 x 400 has to end at 760 x 620 or
    // more.
    w.resize(500, 400);
    EXPECT_GE(w.width(), 760);
    EXPECT_GE(w.height(), 620);

    // File and Help, as Linux programs have them; no updater here, so no update command shows.
    QStringList titles;
    // The order matters beyond this test: others reach the File menu as action 0 and the Help menu
    // as action 1.
    for (QAction* menu : w.menuBar()->actions()) titles << menu->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("&File"), QStringLiteral("&Help")}));
    EXPECT_EQ(visibleTexts(w.menuBar()->actions().at(0)->menu()),
              (QStringList{QStringLiteral("&New Session"), QStringLiteral("&Settings\u2026"), QString(), QStringLiteral("&Quit")}));
    EXPECT_EQ(visibleTexts(w.menuBar()->actions().at(1)->menu()), (QStringList{QStringLiteral("&About OmbriAI")}));
    EXPECT_EQ(w.newSessionAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    EXPECT_EQ(w.settingsAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(w.quitAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    // The action exists even without an updater and is only hidden, so its text can be read here
    // while visibleTexts() above leaves it out.
    EXPECT_EQ(w.checkForUpdatesAction()->text(), QStringLiteral("Check for Updates..."));
    EXPECT_FALSE(w.checkForUpdatesAction()->isVisible());

    // A screen reader reads every menu and item by its name, without the mnemonic's mark.
    for (QAction* menuAction : w.menuBar()->actions()) {
        QMenu* menu = menuAction->menu();
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w.menuBar());
        ASSERT_TRUE(bar);
        // Set once any child of the bar carries the name, so the position is not checked. For
        // "&File" the name looked for is "File".
        bool named = false;
        for (int i = 0; i < bar->childCount(); ++i) named |= bar->child(i)->text(QAccessible::Name) == QString(menuAction->text()).remove(QLatin1Char('&'));
        EXPECT_TRUE(named) << menuAction->text().toStdString();
        QAccessibleInterface* items = QAccessible::queryAccessibleInterface(menu);
        ASSERT_TRUE(items);
        for (int i = 0; i < items->childCount(); ++i) {
            QAccessibleInterface* item = items->child(i);
            // A separator has no name to read and would fail the check for an empty one.
            if (item->role() == QAccessible::Separator) continue;
            EXPECT_FALSE(item->text(QAccessible::Name).isEmpty());
            EXPECT_FALSE(item->text(QAccessible::Name).contains(QLatin1Char('&'))) << item->text(QAccessible::Name).toStdString();
        }
    }
}

TEST_F(MainWindowTest, TheFileMenusCommandsActOnlyForASignedInUser) {
    MainWindow& w = open();
    QMenu* file = w.menuBar()->actions().at(0)->menu();
    // Emits the menu's signal through the meta-object, so the window updates its commands as for a
    // real opening without a popup appearing on screen.
    QMetaObject::invokeMethod(file, "aboutToShow");
    EXPECT_FALSE(w.newSessionAction()->isEnabled());
    EXPECT_FALSE(w.settingsAction()->isEnabled());
    QMetaObject::invokeMethod(file, "aboutToHide");
    // The shortcut of a command the screen cannot take does nothing.
    w.settingsAction()->trigger();
    w.newSessionAction()->trigger();
    test::runUntilIdle();
    // Only the outcome is checked, that no sheet opened. This holds whether the action was
    // disabled or the window turned the command down.
    EXPECT_FALSE(w.sheets()->currentSheet());

    signIn();
    QMetaObject::invokeMethod(file, "aboutToShow");
    EXPECT_TRUE(w.settingsAction()->isEnabled());
    QMetaObject::invokeMethod(file, "aboutToHide");
    w.settingsAction()->trigger();
    test::runUntilIdle();
    ASSERT_TRUE(w.sheets()->currentSheet());
    EXPECT_EQ(w.sheets()->currentSheet()->routeName(), QStringLiteral("settings"));
}

// The desktop turned dark while the window is open: the frame and the open sheet took their text
// colours from the light palette as they were built, so they are built again, and their texts read
// on the dark window.
TEST_F(MainWindowTest, ANewDesktopPaletteBuildsTheFrameAndTheOpenSheetAgainInIt) {
    MainWindow& w = open();
    signIn();
    ASSERT_TRUE(w.showsSignedInFrame());
    w.settingsAction()->trigger();
    test::runUntilIdle();
    ASSERT_TRUE(w.sheets()->currentSheet());
    // A QPointer becomes null when its widget is destroyed. The null checks further down therefore
    // prove that the old widgets were deleted, not merely hidden or recoloured.
    const QPointer<QWidget> oldFrame = w.signedInFrame();
    const QPointer<QWidget> oldSheetContent = w.sheets()->currentSheet()->content();

    // The palette belongs to the whole application and would carry over into later tests. The
    // guard restores it even when an ASSERT leaves the test early, and runs the queued work while
    // the window still exists, since `window` is a member and outlives this function body.
    const QPalette previous = QApplication::palette();
    const auto restore = qScopeGuard([&] {
        QApplication::setPalette(previous);
        test::runUntilIdle();
    });
    const QPalette dark = WindowColors::darkPalette();
    QApplication::setPalette(dark);
    test::runUntilIdle();

    EXPECT_FALSE(oldFrame) << "the frame of the old palette is still there";
    EXPECT_FALSE(oldSheetContent) << "the sheet's content of the old palette is still there";
    ASSERT_TRUE(w.showsSignedInFrame());
    // Rebuilding must not close what the user had open: a sheet is still there, and it is the same
    // route.
    ASSERT_TRUE(w.sheets()->currentSheet());
    EXPECT_EQ(w.sheets()->currentSheet()->routeName(), QStringLiteral("settings"));
    for (QWidget* root : {static_cast<QWidget*>(w.signedInFrame()), w.sheets()->currentSheet()->content()})
        for (QLabel* label : root->findChildren<QLabel*>()) {
            // Hidden and empty labels have no text to read, and a label that fills its own
            // background is not drawn on the window colour, so comparing it with that colour would
            // say nothing.
            if (!label->isVisibleTo(root) || label->text().isEmpty() || label->autoFillBackground()) continue;
            // 4.5 to 1 is the contrast WCAG level AA asks of normal text. A label that kept the
            // dark text of a light palette would fall far below it on the dark window.
            EXPECT_GE(WindowColors::contrast(label->palette().color(QPalette::WindowText), dark.color(QPalette::Window)), 4.5)
                << label->text().toStdString();
        }
}

TEST_F(MainWindowTest, TheUpdateCommandShowsWithAConfiguredUpdaterAndStartsItsCheck) {
    auto framework = std::make_shared<RecordingSoftwareUpdater>();
    // Placed in the context before open(), so the window is built with it. The test keeps its own
    // pointer to the recording updater to read the count afterwards.
    context->updater = std::make_shared<AppUpdater>(framework);
    MainWindow& w = open();
    const QStringList help = visibleTexts(w.menuBar()->actions().at(1)->menu());
    EXPECT_EQ(help, (QStringList{QStringLiteral("&About OmbriAI"), QStringLiteral("Check for Updates...")}));
    ASSERT_TRUE(w.checkForUpdatesAction()->isEnabled());
    w.checkForUpdatesAction()->trigger();
    // Exactly one check shows that the menu command reached the updater, and that opening the
    // window did not start a check by itself.
    EXPECT_EQ(framework->checks, 1);
}

TEST_F(MainWindowTest, TheAboutBoxNamesTheProgramItsVersionAndTheServerInUse) {
    MainWindow& w = open();
    w.aboutAction()->trigger();
    QMessageBox* box = nullptr;
    // trigger() has to return while the box is still open, so the box is polled for. Each poll
    // stores the found box in `box`, which the lines below then use.
    ASSERT_TRUE(test::waitUntil([&] { return (box = w.findChild<QMessageBox*>()) != nullptr && box->isVisible(); }));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About OmbriAI"));
    EXPECT_EQ(box->text(), QStringLiteral("OmbriAI"));
    EXPECT_TRUE(box->informativeText().contains(BundleInfo::main().shortVersion())) << box->informativeText().toStdString();
    // Built from the configuration in use, so the expected text follows the server the fixture is
    // set to.
    const QString server = QStringLiteral("Server: ") + account.manager->serverConfiguration().baseURL().toString();
    EXPECT_TRUE(box->informativeText().contains(server)) << box->informativeText().toStdString();
    // The address is shown whole on its line: the label is as tall as its lines unbroken, however narrow
    // the rest of the box would be.
    auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    // The object name is the one Qt itself gives to the informative label inside a QMessageBox, so
    // the lookup depends on Qt's own construction of the box.
    ASSERT_TRUE(informative);
    const QFontMetrics metrics = informative->fontMetrics();
    EXPECT_GE(informative->width(), metrics.horizontalAdvance(server)) << informative->width();
    // At ten times its width the label has room for its lines without wrapping. If the real height
    // equals the height needed there, nothing wraps now; one broken line would make the label a
    // line taller.
    EXPECT_EQ(informative->height(), informative->heightForWidth(10 * informative->width())) << "the lines wrap at " << informative->width();
    box->close();
}

TEST_F(MainWindowTest, ClosingTheWindowOrQuittingAsksForTheQuitAndTheWindowStaysUntilItIsAnswered) {
    MainWindow& w = open();
    // The spies are attached after the window has opened, so they count only what the steps below
    // cause.
    QSignalSpy quit(&w, &MainWindow::quitRequested);
    QSignalSpy gone(&w, &MainWindow::disappeared);
    w.close();
    EXPECT_TRUE(w.isVisible());
    w.quitAction()->trigger();
    // One request from close() and one from the Quit action: both ask, and neither closes the
    // window.
    EXPECT_EQ(quit.size(), 2);
    EXPECT_EQ(gone.size(), 0);
    // This is the call that really closes the window once the quit is granted, and only it reports
    // the window as gone.
    w.closeForQuit();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(gone.size(), 1);
}

TEST_F(MainWindowTest, TheSignInScreenShowsUntilSomeoneIsSignedInAndItsButtonRunsTheBrowserSignIn) {
    MainWindow& w = open();
    EXPECT_FALSE(w.showsSignedInFrame());
    SignInScreen* screen = w.signInScreen();
    EXPECT_EQ(screen->accessibleName(), QStringLiteral("Sign in"));
    EXPECT_TRUE(screen->benefitList()->isVisibleTo(screen));
    // The card is created when maintenance first shows, so a null pointer here counts as not
    // shown.
    EXPECT_TRUE(!screen->maintenanceCard() || !screen->maintenanceCard()->isVisibleTo(screen));
    EXPECT_FALSE(screen->errorLabel()->isVisibleTo(screen));
    ProgressButton* signInButton = screen->signInButton();
    EXPECT_EQ(signInButton->accessibleName(), QStringLiteral("Sign in with Google"));

    // Holding keeps the sign-in flow running, so the disabled button and its progress can be
    // looked at before release() lets the flow end.
    account.oidc->setHolding(true);
    account.oidc->enqueueIdToken(QStringLiteral("google-id-token-e7"));
    QTest::mouseClick(signInButton, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return account.oidc->runningFlows() == 1; }));
    EXPECT_FALSE(signInButton->isEnabled());
    EXPECT_TRUE(signInButton->isShowingProgress());
    QTest::mouseClick(signInButton, Qt::LeftButton); // disabled: no second flow
    account.oidc->release();
    EXPECT_TRUE(test::waitUntil([&] { return w.showsSignedInFrame(); }));
    // One request in total proves that the click on the disabled button started nothing.
    EXPECT_EQ(account.oidc->requests().size(), 1u);
    EXPECT_EQ(w.signedInFrame()->accessibleName(), QStringLiteral("Signed-in window"));
}

// The card's shadow is painted by the screen itself, under the card's lower edge, and follows the
// card when the window changes size.
TEST_F(MainWindowTest, TheSignInCardCastsItsShadowBelowItWhereverTheLayoutPutsIt) {
    MainWindow& w = open();
    SignInScreen* screen = w.signInScreen();
    const auto* card = screen->findChild<QWidget*>(QStringLiteral("signInCard"));
    ASSERT_NE(card, nullptr);
    // Two widths put the card in two places. A shadow that stayed where it was first painted would
    // pass the first round and fail the second.
    for (int width : {1180, 860}) {
        widthTo(width);
        const QImage image = screen->grab().toImage();
        const QRect edge = card->geometry();
        // Samples straight below the middle of the card: 5 pixels under the edge lies in the
        // shadow, 40 pixels under it must already be plain background. The card's geometry is used
        // directly as a position in the grabbed image.
        const QColor shadow = image.pixelColor(edge.center().x(), edge.bottom() + 5);
        const QColor far = image.pixelColor(edge.center().x(), edge.bottom() + 40);
        EXPECT_EQ(far, screen->palette().color(QPalette::Base)) << width;
        // Lightness runs from 0 to 255 and the shadow must be at least 5 steps darker: on a
        // background of 255 it may be 250 at most. This keeps a barely visible difference from
        // passing.
        EXPECT_LT(shadow.lightness(), far.lightness() - 4) << width;
        EXPECT_EQ(image.pixelColor(edge.left() - 30, edge.center().y()), far) << width;
    }
}

// A returning user's frame first shows once the saved sessions' list and the first device load
// have landed (shown before, it drew again as each did); the sign-in screen stays meanwhile. A
// sound server that never answers holds it back only briefly.
TEST_F(MainWindowTest, ARestoredUsersFrameShowsOnceTheStartsLoadsHaveLanded) {
    ViewModelState& s = vm.state();
    // Both loads are marked as outstanding before the window exists, so there is no moment at
    // which it could find nothing to wait for.
    s.routing.didInitializeAudio = false;
    s.library.isConversationSessionArchiveLoading = true;
    MainWindow& w = open();
    // Once the user is known, the sign-in screen keeps what it showed until the frame replaces it:
    // drawn again as the restore ended, it offered the sign-in once more.
    struct PaintsAfterSignIn : QObject {
        bool signedIn = false;
        int paints = 0;
        // The bool adds 1 for a paint after the sign-in and 0 for anything else. Returning false
        // passes the event on, so the button still paints normally.
        bool eventFilter(QObject*, QEvent* event) override {
            paints += signedIn && event->type() == QEvent::Paint;
            return false;
        }
    } signInPaints;
    auto* signInButton = w.findChild<SignInScreen*>()->findChild<ProgressButton*>();
    signInButton->installEventFilter(&signInPaints);
    // The probe is the connection's context object, so the connection ends with it when the test
    // returns, before the fixture's account goes away.
    QObject::connect(account.manager.get(), &AuthenticationManager::userChanged, &signInPaints, [&] { signInPaints.signedIn = true; });
    signIn();
    ASSERT_TRUE(account.manager->user().has_value());
    EXPECT_FALSE(w.showsSignedInFrame());
    EXPECT_NE(w.findChild<SignedInFrame*>(), nullptr) << "built behind the sign-in screen meanwhile";
    // From here the conditions are lifted one by one: with the session list loaded, the frame
    // still waits for the device load to begin, then for it to end. Checking after each step shows
    // that none of them is enough alone.
    s.library.isConversationSessionArchiveLoading = false;
    test::runUntilIdle();
    EXPECT_FALSE(w.showsSignedInFrame()) << "the device load has not run";
    // Started and busy are set together before queued work runs, so the window sees a load that is
    // under way, not one that has finished.
    s.routing.didInitializeAudio = true;
    s.routing.isBusy = true;
    test::runUntilIdle();
    EXPECT_FALSE(w.showsSignedInFrame());
    s.routing.isBusy = false;
    test::runUntilIdle();
    EXPECT_TRUE(w.showsSignedInFrame());
    signInButton->removeEventFilter(&signInPaints);
    EXPECT_TRUE(signInPaints.signedIn);
    EXPECT_EQ(signInPaints.paints, 0);
}

// The change that lets the frame show reaches its views before its first layout and paint: a
// status line that took its message a turn later grew to more lines and drew the frame again.
TEST_F(MainWindowTest, TheFrameFirstDrawsWithTheChangeThatLetItShow) {
    ViewModelState& s = vm.state();
    // The frame is held back only by the busy device load, so clearing isBusy below is the very
    // change that lets it show.
    s.routing.didInitializeAudio = true;
    s.routing.isBusy = true;
    s.status.statusMessage = QStringLiteral("Loading audio devices...");
    MainWindow& w = open();
    signIn();
    ASSERT_FALSE(w.showsSignedInFrame());
    // The frame is already built behind the sign-in screen. That makes it possible to put the
    // filter on its status label before the label has painted for the first time.
    auto* frame = w.findChild<SignedInFrame*>();
    ASSERT_NE(frame, nullptr);
    QLabel* status = frame->findChild<QLabel*>(QStringLiteral("workspaceStatusMessage"));
    ASSERT_NE(status, nullptr);

    // Keeps the label's text and height as they are when its first paint arrives, before the label
    // handles the event; later paints leave `seen` alone. The cast relies on the filter being
    // installed on a QLabel.
    struct FirstPaint : QObject {
        std::optional<std::pair<QString, int>> seen;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint && !seen) {
                const auto* label = static_cast<QLabel*>(watched);
                seen = std::pair{label->text(), label->height()};
            }
            return false;
        }
    } firstPaint;
    status->installEventFilter(&firstPaint);
    const QString message = QStringLiteral("Audio devices loaded, but a session cannot start yet: no physical microphone was found. "
                                           "Connect a microphone or choose one in the system's sound settings, then reload the devices.");
    // The message and the end of the load are set in the same turn. The view must take the message
    // before the frame paints, or the first paint would record the old loading text.
    s.status.statusMessage = message;
    s.routing.isBusy = false;
    ASSERT_TRUE(test::waitUntil([&] { return firstPaint.seen.has_value(); }));
    test::runUntilIdle();
    status->removeEventFilter(&firstPaint);
    EXPECT_TRUE(w.showsSignedInFrame());
    EXPECT_EQ(firstPaint.seen->first, status->text());
    // Compares only the first 40 characters, up to "Audio devices loaded, but a session cann", so
    // the view may present the end of a long message differently.
    EXPECT_TRUE(status->text().startsWith(message.left(40))) << status->text().toStdString();
    // The height at the first paint equals the settled one, so no second layout followed. A late
    // message would have painted one line first and grown afterwards.
    EXPECT_EQ(firstPaint.seen->second, status->height());
    // Keeps the height comparison meaningful: a message that fitted on one line would have the
    // same height early or late. With a line height of 17, the label must be taller than 34.
    EXPECT_GT(status->height(), 2 * status->fontMetrics().height()) << "the message takes more than one line";
}

// A language catalogue that comes while the first device load runs is checked against the user's
// languages only after that load; the frame first shows with that check done, not a moment before.
TEST_F(MainWindowTest, TheFrameFirstShowsWithTheLanguageCatalogueApplied) {
    ViewModelState& s = vm.state();
    s.routing.isBusy = true;
    s.setup.isLanguageCatalogLoading = true;
    MainWindow& w = open();
    // Two things hold the frame back now, the device load and the catalogue. Ending the device
    // load alone must not be enough.
    signIn();
    s.routing.isBusy = false;
    test::runUntilIdle();
    EXPECT_FALSE(w.showsSignedInFrame()) << "the catalogue has not come";

    // Busy and deferred are set before the catalogue's loading flag is cleared, so there is no
    // state in between in which nothing is outstanding and the frame could show too early.
    s.routing.isBusy = true;
    s.setup.isLanguageCatalogReconciliationDeferred = true;
    s.setup.isLanguageCatalogLoading = false;
    test::runUntilIdle();
    EXPECT_FALSE(w.showsSignedInFrame()) << "the catalogue's check waits for the device load";

    // Left empty until the frame shows, which tells a signal that never came apart from one that
    // came with the check done.
    std::optional<bool> checkWaitedWhenShown;
    // The flag is read inside the signal, at the moment the frame shows. Read after runUntilIdle()
    // it would also be false if the check had run just after the frame appeared.
    QObject::connect(&w, &MainWindow::frameFirstShown, &w, [&] { checkWaitedWhenShown = s.setup.isLanguageCatalogReconciliationDeferred; });
    // The test does not clear the deferred flag itself; the end of the device load has to lead to
    // the check that clears it.
    s.routing.isBusy = false;
    test::runUntilIdle();
    EXPECT_TRUE(w.showsSignedInFrame());
    ASSERT_TRUE(checkWaitedWhenShown.has_value());
    EXPECT_FALSE(*checkWaitedWhenShown) << "the frame showed before the catalogue was checked";
}

TEST_F(MainWindowTest, ADeviceLoadThatDoesNotEndHoldsTheFrameBackOnlyBriefly) {
    vm.state().routing.isBusy = true;
    MainWindow& w = open();
    signIn();
    EXPECT_FALSE(w.showsSignedInFrame());
    // Tests the limit from both sides: after 299 ms the frame is still held back, and 1 ms later,
    // at 300 ms, it shows.
    vm.advance(299ms);
    EXPECT_FALSE(w.showsSignedInFrame());
    vm.advance(1ms);
    EXPECT_TRUE(w.showsSignedInFrame());
    // The load is still running, so it was the time limit that let the frame show and not the
    // load's end.
    EXPECT_TRUE(vm.state().routing.isBusy());
    vm.state().routing.isBusy = false;
}

// A saved sign-in that the backend is still confirming at the first frame: the frame is built
// behind the sign-in screen then, and shows once the answer has come.
TEST_F(MainWindowTest, TheFrameIsBuiltWhileTheSavedSignInIsConfirmed) {
    // signIn() is not used here because it would run the restore to its end. The held reply stops
    // the restore halfway, and the wait makes sure its request is out before the window opens.
    account.storeToken();
    account.http->setHolding(true);
    QCoro::Task<> restoring = account.manager->restoreSession();
    ASSERT_TRUE(test::waitUntil([&] { return account.http->pendingCount() == 1; }));
    MainWindow& w = open();
    ASSERT_TRUE(test::waitUntil([&] { return w.findChild<SignedInFrame*>() != nullptr; }));
    EXPECT_FALSE(w.showsSignedInFrame());
    account.http->setHolding(false);
    account.http->release();
    // Sees the restore through to its end before the frame is checked. The task is moved in
    // because a QCoro task cannot be copied.
    test::run(std::move(restoring));
    test::runUntilIdle();
    EXPECT_TRUE(w.showsSignedInFrame());
}

// Signed out, the signed-in frame is not built with the window (it held back the first-run
// questions) but when a sign-in starts, so the sign-in's end shows it at once.
TEST_F(MainWindowTest, SignedOutTheFrameIsBuiltWhenASignInStarts) {
    MainWindow& w = open();
    test::runUntilIdle();
    EXPECT_EQ(w.findChild<SignedInFrame*>(), nullptr);
    account.oidc->setHolding(true);
    const QUrl start(QStringLiteral("http://127.0.0.1:40123/start"));
    account.oidc->setBrowserWait(OidcBrowserWait{start, OidcBrowserWait::Browser::opened, 10min});
    account.oidc->enqueueIdToken(QStringLiteral("google-id-token-e7"));
    QTest::mouseClick(w.signInScreen()->signInButton(), Qt::LeftButton);
    // The frame is looked for while the flow is still held in the browser wait, so it must come
    // from the start of the sign-in and not from its success.
    ASSERT_TRUE(test::waitUntil([&] { return account.manager->signInBrowserWait().has_value(); }));
    EXPECT_NE(w.findChild<SignedInFrame*>(), nullptr);
    EXPECT_FALSE(w.showsSignedInFrame());
    // Cancelling ends the held flow, and waiting for the manager to become idle keeps it from
    // running on into the fixture's teardown.
    QTest::mouseClick(w.signInScreen()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !account.manager->isBusy(); }));
}

// While the sign-in waits, the screen says for what and for how long and offers Cancel; when no
// browser opened, it shows the start address with a Copy button.
TEST_F(MainWindowTest, TheSignInWaitSaysHowLongOffersCancelAndWithoutABrowserTheAddressToCopy) {
    MainWindow& w = open();
    SignInScreen* screen = w.signInScreen();
    EXPECT_FALSE(screen->waitPanel()->isVisibleTo(screen));
    const QUrl start(QStringLiteral("http://127.0.0.1:40123/start/QmFzZTY0"));
    account.oidc->setHolding(true);
    account.oidc->setBrowserWait(OidcBrowserWait{start, OidcBrowserWait::Browser::opened, 10min});
    account.oidc->enqueueIdToken(QStringLiteral("google-id-token-e7"));
    QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return account.manager->signInBrowserWait().has_value(); }));
    EXPECT_TRUE(screen->waitPanel()->isVisibleTo(screen));
    EXPECT_EQ(screen->waitMessageLabel()->text(), QStringLiteral("Continue in your web browser to sign in."));
    // The limit in the text comes from the wait itself: the 10min passed to setBrowserWait() above
    // appears as "10 minutes".
    EXPECT_EQ(screen->waitLimitLabel()->text(), QStringLiteral("OmbriAI waits 10 minutes for the sign-in to finish."));
    EXPECT_FALSE(screen->addressField()->isVisibleTo(screen));
    EXPECT_EQ(screen->cancelButton()->accessibleName(), QStringLiteral("Cancel sign-in"));
    QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !account.manager->isBusy(); }));
    // Cancelling is the user's choice and not a failure: the panel goes, no error shows, and the
    // button can start another attempt.
    EXPECT_FALSE(screen->waitPanel()->isVisibleTo(screen));
    EXPECT_FALSE(screen->errorLabel()->isVisibleTo(screen));
    EXPECT_TRUE(screen->signInButton()->isEnabled());

    // No browser: the address to open by hand, and Copy puts it on the clipboard.
    account.oidc->setBrowserWait(OidcBrowserWait{start, OidcBrowserWait::Browser::unavailable, 10min});
    QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return account.manager->signInBrowserWait().has_value(); }));
    EXPECT_TRUE(screen->waitMessageLabel()->text().startsWith(QStringLiteral("No web browser could be opened.")));
    EXPECT_TRUE(screen->addressField()->isVisibleTo(screen));
    EXPECT_TRUE(screen->addressField()->isReadOnly());
    // The field and the clipboard are both compared with the URL handed to the flow, so neither
    // may shorten or reformat the address.
    EXPECT_EQ(screen->addressField()->text(), start.toString());
    EXPECT_EQ(screen->addressField()->accessibleName(), QStringLiteral("Sign-in address"));
    EXPECT_EQ(screen->copyAddressButton()->accessibleName(), QStringLiteral("Copy address"));
    QTest::mouseClick(screen->copyAddressButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), start.toString());
    // The user opened it by hand and finished: the frame follows.
    account.oidc->release();
    EXPECT_TRUE(test::waitUntil([&] { return w.showsSignedInFrame(); }));
    // The wait has to be cleared on success too, or the manager would still report a browser step
    // after the sign-in is complete.
    EXPECT_FALSE(account.manager->signInBrowserWait());
}

TEST_F(MainWindowTest, ABackendInMaintenanceShowsTheCardAndItsFailureAsPlainText) {
    MainWindow& w = open();
    SignInScreen* screen = w.signInScreen();
    account.manager->markServerMaintenance();
    // Checked with no event processing in between: the screen has to swap the benefits and the
    // sign-in button for the card as soon as the manager reports maintenance.
    EXPECT_TRUE(screen->maintenanceCard()->isVisibleTo(screen));
    EXPECT_FALSE(screen->benefitList()->isVisibleTo(screen));
    EXPECT_FALSE(screen->signInButton()->isVisibleTo(screen));
    EXPECT_EQ(screen->checkButton()->accessibleName(), QStringLiteral("Check server status"));
    EXPECT_EQ(screen->checkButton()->toolTip(), QStringLiteral("Check whether OmbriAI services are available"));

    // Still in maintenance: the card stays and adds no text of its own.
    account.answer(QStringLiteral("/api/v1/app-version"), 503, {});
    QTest::mouseClick(screen->checkButton(), Qt::LeftButton);
    // The request having been sent does not mean its answer has been handled, so runUntilIdle()
    // follows before the screen is checked for staying the same.
    EXPECT_TRUE(test::waitUntil([&] { return account.requests(QStringLiteral("/api/v1/app-version")).size() == 1; }));
    test::runUntilIdle();
    EXPECT_TRUE(screen->maintenanceCard()->isVisibleTo(screen));
    EXPECT_FALSE(screen->errorLabel()->isVisibleTo(screen));

    // A failed check shows the manager's message in red, as text, and the button works again.
    account.fail(QStringLiteral("/api/v1/app-version"),
                 std::make_exception_ptr(HttpTransportError(HttpTransportError::Case::connectionFailed, QStringLiteral("offline"))));
    QTest::mouseClick(screen->checkButton(), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return screen->errorLabel()->isVisibleTo(screen); }));
    EXPECT_EQ(screen->errorLabel()->text(), AuthenticationManager::kMaintenanceCheckFailedMessage);
    // As plain text, any markup characters in a message are shown literally and not interpreted.
    EXPECT_EQ(screen->errorLabel()->textFormat(), Qt::PlainText);
    // The card, made when maintenance first showed, sits above the failure.
    test::runUntilIdle();
    EXPECT_LT(screen->maintenanceCard()->geometry().bottom(), screen->errorLabel()->geometry().top());
    // A message of several lines gets them all.
    QLabel* error = screen->errorLabel();
    // Two messages joined by a space make a text too long for one line of the label, set directly
    // so that only the layout is tested.
    error->setText(AuthenticationManager::kSessionInvalidMessage + u' ' + AuthenticationManager::kMaintenanceCheckFailedMessage);
    test::runUntilIdle();
    EXPECT_GE(error->height(), error->heightForWidth(error->width())) << error->width() << "x" << error->height();
    // Confirms that the text really wraps: with a line height of 16 the bound is 24, which one
    // line stays under and two lines pass. Without this, the check above would also hold for a
    // single line.
    EXPECT_GT(error->heightForWidth(error->width()), error->fontMetrics().height() * 3 / 2);
    EXPECT_TRUE(screen->checkButton()->isEnabled());

    // The backend answers again: the benefits come back.
    account.answer(QStringLiteral("/api/v1/app-version"), 200, R"({"latest":{}})");
    QTest::mouseClick(screen->checkButton(), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return screen->benefitList()->isVisibleTo(screen); }));
}

TEST_F(MainWindowTest, TheMaintenanceBannerComesAndGoesOverTheSignedInFrame) {
    MainWindow& w = open();
    signIn();
    ASSERT_TRUE(w.showsSignedInFrame());
    MaintenanceBanner* banner = w.signedInFrame()->banner();
    EXPECT_FALSE(banner->isVisibleTo(&w));
    account.manager->markServerMaintenance();
    // Unlike on the sign-in screen, maintenance does not take the user's view away: the banner
    // joins the frame, which stays shown.
    EXPECT_TRUE(banner->isVisibleTo(&w));
    EXPECT_TRUE(w.showsSignedInFrame());
    EXPECT_EQ(banner->accessibleName(), QStringLiteral("Maintenance banner"));
    EXPECT_EQ(banner->detailLabel()->text(),
              QStringLiteral("Conversation services are temporarily unavailable. Your history and settings are safe."));

    // A failing re-check says the status is unknown; the button is off while it runs.
    account.fail(QStringLiteral("/api/v1/auth/me"),
                 std::make_exception_ptr(HttpTransportError(HttpTransportError::Case::connectionFailed, QStringLiteral("offline"))));
    // The banner's check reloads the account from /api/v1/auth/me, while the sign-in screen, which
    // has no user yet, asks /api/v1/app-version.
    QTest::mouseClick(banner->checkButton(), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return account.manager->accountRefreshErrorMessage().has_value(); }));
    EXPECT_EQ(banner->detailLabel()->text(), QStringLiteral("The server status could not be checked. Check your connection and try again."));
    EXPECT_TRUE(banner->checkButton()->isEnabled());
    // A connection failure during the re-check leaves the user signed in; only the banner's text
    // changes.
    EXPECT_TRUE(w.showsSignedInFrame());

    account.answer(QStringLiteral("/api/v1/auth/me"), 200, "{\"user\":" + test::AccountHarness::kUser + "}");
    QTest::mouseClick(banner->checkButton(), Qt::LeftButton);
    // The refresh may or may not have ended by the time the click returns, so neither value is
    // demanded alone. What must not occur is an enabled button while a refresh is running.
    EXPECT_FALSE(banner->checkButton()->isEnabled() && account.manager->isRefreshingAccount());
    EXPECT_TRUE(test::waitUntil([&] { return !banner->isVisibleTo(&w); }));
    EXPECT_FALSE(account.manager->accountRefreshErrorMessage());
}

TEST_F(MainWindowTest, NarrowingMovesTheControlsIntoAClosedInspectorAndWideningRestoresTheThirdPane) {
    MainWindow& w = open();
    signIn();
    SignedInFrame* frame = w.signedInFrame();
    // The layout changes somewhere between 1000 and 1100 pixels, and the test uses one width on
    // each side of that point.
    widthTo(1100);
    EXPECT_FALSE(state->usesCompactDesktopLayout());
    EXPECT_EQ(frame->splitter()->count(), 3);
    EXPECT_TRUE(frame->controlsColumn()->isVisibleTo(&w));

    widthTo(1000);
    EXPECT_TRUE(state->usesCompactDesktopLayout());
    // The controls leave the splitter and live in the inspector, so two panes remain. The same
    // controls column is used in both layouts.
    EXPECT_EQ(frame->splitter()->count(), 2);
    EXPECT_FALSE(frame->isInspectorShown());
    // Setting the state directly must open the inspector without waiting for queued work; the
    // toggle in the toolbar is covered by the next test.
    state->isCompactSidebarPresented = true;
    EXPECT_TRUE(frame->isInspectorShown());
    EXPECT_TRUE(frame->controlsColumn()->isVisibleTo(&w));
    EXPECT_GE(frame->controlsColumn()->width(), 290);

    widthTo(1100);
    EXPECT_FALSE(state->usesCompactDesktopLayout());
    // Widening has to reset this flag as well. If it stayed true, the next narrowing would open
    // the inspector uninvited.
    EXPECT_FALSE(state->isCompactSidebarPresented());
    EXPECT_EQ(frame->splitter()->count(), 3);
    widthTo(1000);
    EXPECT_FALSE(frame->isInspectorShown()); // narrowing again starts with the inspector closed

    // The smallest window still holds both compact panes.
    widthTo(760);
    EXPECT_EQ(w.width(), 760);
    // The two minimum widths take 190 + 490 = 680 of the 760 pixels, which leaves 80 for whatever
    // lies around and between the panes.
    EXPECT_GE(frame->navigator()->width(), 190);
    EXPECT_GE(frame->workspace()->width(), 490);
}

TEST_F(MainWindowTest, TheNarrowInspectorLeavesTheToolbarInReachAndClosesByToggleButtonEscapeOrAClickElsewhere) {
    MainWindow& w = open();
    signIn();
    widthTo(1000);
    SignedInFrame* frame = w.signedInFrame();
    // Looked up once and clicked throughout, so the toolbar must keep this button while the
    // inspector opens and closes.
    QAbstractButton* toggle = buttonNamed(frame->workspace(), QStringLiteral("Session controls"));
    ASSERT_NE(toggle, nullptr);
    const auto centreIn = [&](QWidget* widget) { return widget->mapTo(&w, widget->rect().center()); };
    // Clicks and makes sure the inspector is open, so each way of closing below starts from an
    // open one. A failed ASSERT inside leaves only the lambda; the test itself goes on.
    const auto openByToggle = [&] {
        QTest::mouseClick(toggle, Qt::LeftButton);
        test::runUntilIdle();
        ASSERT_TRUE(frame->isInspectorShown());
    };

    openByToggle();
    // The toolbar's controls are not under the inspector: what lies at their centre is themselves.
    for (const QString& name : {QStringLiteral("Session controls"), QStringLiteral("Floating captions"), QStringLiteral("More conversation actions")}) {
        QAbstractButton* button = buttonNamed(frame->workspace(), name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        // childAt() gives the topmost visible widget at that point. If the inspector lay over the
        // toolbar, it or one of its children would be returned in place of the button.
        EXPECT_EQ(w.childAt(centreIn(button)), button) << name.toStdString();
    }
    EXPECT_TRUE(frame->inspectorCloseButton()->isVisibleTo(&w));
    EXPECT_FALSE(frame->inspectorCloseButton()->accessibleName().isEmpty());
    // A click inside the inspector keeps it open.
    QTest::mouseClick(frame->controlsColumn(), Qt::LeftButton, {}, QPoint(10, 10));
    test::runUntilIdle();
    EXPECT_TRUE(frame->isInspectorShown());

    // The toggle closes what it opened.
    QTest::mouseClick(toggle, Qt::LeftButton);
    test::runUntilIdle();
    EXPECT_FALSE(frame->isInspectorShown());
    // The state must follow as well as the view, since the next click on the toggle starts from
    // it.
    EXPECT_FALSE(state->isCompactSidebarPresented());

    openByToggle();
    QTest::mouseClick(frame->inspectorCloseButton(), Qt::LeftButton);
    test::runUntilIdle();
    EXPECT_FALSE(frame->isInspectorShown());

    openByToggle();
    // Keyboard focus needs an active window, so the activation is awaited before the focus is set
    // and Escape is sent.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    frame->controlsColumn()->setFocus();
    QTest::keyClick(frame->controlsColumn(), Qt::Key_Escape);
    test::runUntilIdle();
    EXPECT_FALSE(frame->isInspectorShown());

    openByToggle();
    // The point lies near the navigator's left edge at half its height.
    QTest::mouseClick(frame->navigator(), Qt::LeftButton, {}, QPoint(20, frame->navigator()->height() / 2));
    test::runUntilIdle();
    EXPECT_FALSE(frame->isInspectorShown()) << "a click elsewhere in the window";
}

TEST_F(MainWindowTest, AWindowThatOpensNarrowStartsCompactWithTheInspectorClosed) {
    // open() would not do here, because it shows the window at its full 1180 pixels first. Signing
    // in beforehand and resizing before show() make the compact layout the first one the user
    // sees.
    signIn();
    window = std::make_unique<MainWindow>(*context);
    window->resize(900, 700);
    window->show();
    test::runUntilIdle();
    EXPECT_TRUE(state->usesCompactDesktopLayout());
    EXPECT_FALSE(window->signedInFrame()->isInspectorShown());
}

TEST_F(MainWindowTest, TheNavigatorFooterOpensTheFeedbackAccountAndSettingsSheets) {
    MainWindow& w = open();
    signIn();
    struct Case {
        const char* button;
        const char* sheet;
    };
    // Every round opens a sheet from the footer and closes it with Escape.
    for (const Case c : {Case{"Send feedback", "report"}, Case{"Account", "account"}, Case{"Settings", "settings"}}) {
        QAbstractButton* button = buttonNamed(w.signedInFrame(), QString::fromUtf8(c.button));
        ASSERT_TRUE(button) << c.button;
        QTest::mouseClick(button, Qt::LeftButton);
        test::runUntilIdle();
        ASSERT_TRUE(w.sheets()->currentSheet()) << c.button;
        EXPECT_EQ(w.sheets()->currentSheet()->routeName(), QString::fromLatin1(c.sheet));
        QTest::keyClick(w.sheets()->currentSheet(), Qt::Key_Escape);
        test::runUntilIdle();
        // The sheet must be gone before the next round, or the next button would be judged with
        // the earlier sheet still open.
        EXPECT_FALSE(w.sheets()->currentSheet());
    }
    // The feedback form opened by the user starts as general feedback with the user's name.
    EXPECT_EQ(state->userReportCategory(), UserReportCategory::general);
    // These checks run after the account and settings sheets have also come and gone, so they read
    // what opening the feedback sheet in the first round left in the state.
    EXPECT_FALSE(state->userReportWasAutoPresented());
    EXPECT_EQ(state->userReportPublicReviewerName(), QStringLiteral("Ada"));
}
