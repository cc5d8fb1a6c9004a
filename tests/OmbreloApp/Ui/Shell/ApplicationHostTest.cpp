#include "AppDelegateFixture.h"
#include "../Window/WindowFixture.h"

#include "OmbreloApp/Ui/Shell/ApplicationHost.h"
#include "OmbreloApp/Ui/Shell/MainWindow.h"
#include "Platform/Lifecycle/ManualTerminationSignals.h"
#include "Platform/Lifecycle/SettableApplicationInstance.h"

#include <QAction>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;

namespace {

// The real window and delegate on the harnesses, with termination signals and the single-instance
// claim played by the test.
class ApplicationHostTest : public ::testing::Test, public test::WindowFixture {
protected:
    ApplicationHostTest() {
        AppDelegate::Dependencies parts;
        parts.console = console;
        parts.services = services;
        parts.overlay = &overlay;
        parts.interfaceLanguage = &InterfaceLanguageManager::shared();
        parts.clock = vm.clock;
        parts.replyToTerminate = [this] {
            ++replies;
            if (host) host->replyToTerminate();
        };
        parts.activateApplication = [this] {
            if (host) host->activate();
        };
        delegate = std::make_unique<AppDelegate>(std::move(parts));
        window = std::make_unique<MainWindow>(*context);
        ApplicationHost::Parts host_parts;
        host_parts.delegate = delegate.get();
        host_parts.window = window.get();
        host_parts.viewModel = vm.viewModel.get();
        host_parts.account = account.manager.get();
        host_parts.overlay = &overlay;
        host_parts.terminationSignals = &signals_;
        host_parts.instance = &instance;
        host_parts.exitLoop = [this] { ++exits; };
        host = std::make_unique<ApplicationHost>(host_parts);
    }
    ~ApplicationHostTest() override {
        host.reset();
        window.reset();
        delegate.reset();
    }

    std::shared_ptr<SettableConsoleUserMonitor> console = std::make_shared<SettableConsoleUserMonitor>();
    std::shared_ptr<test::RecordingDelegateServices> services = std::make_shared<test::RecordingDelegateServices>();
    test::RecordingOverlay overlay;
    ManualTerminationSignals signals_;
    SettableApplicationInstance instance;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ApplicationHost> host;
    int replies = 0;
    int exits = 0;
};

} // namespace

TEST_F(ApplicationHostTest, LaunchRunsWillFinishBeforeTheWindowAndDidFinishOnTheFirstLoopTurn) {
    vm.state().routing.didInitializeAudio = false;
    vm.routing->calls.clear();
    account.storeToken();
    host->launch();
    EXPECT_TRUE(console->isStarted());      // will-finish ran
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(services->calls.isEmpty()); // did-finish waits for the loop
    EXPECT_EQ(delegate->viewModel(), vm.viewModel.get()); // the window's appearance handed it over
    // The device load connects to the sound server: it waits for the window's first frame.
    EXPECT_FALSE(vm.state().routing.didInitializeAudio);
    EXPECT_TRUE(vm.routing->calls.filter(QStringLiteral("loadDevices")).isEmpty());
    test::runUntilIdle();
    EXPECT_EQ(services->calls.mid(0, 2), (QStringList{"unregister", "register"}));
    // The window's first display loads the devices once and restores the saved sign-in.
    EXPECT_TRUE(vm.state().routing.didInitializeAudio);
    EXPECT_EQ(vm.routing->calls.filter(QStringLiteral("loadDevices")).size(), 1);
    vm.advance(300ms); // at the latest once the first frame's hold runs out on the window's clock
    EXPECT_TRUE(test::waitUntil([&] { return window->showsSignedInFrame(); }));
    window->hide();
    window->show();
    test::runUntilIdle();
    EXPECT_EQ(vm.routing->calls.filter(QStringLiteral("loadDevices")).size(), 1);
}

TEST_F(ApplicationHostTest, EveryWayToQuitRunsOneQuitSequenceAndTheLoopEndsOnlyWhenItIsAnswered) {
    host->launch();
    test::runUntilIdle();
    services->templates.hold = true; // the writes take their time
    signals_.deliver(SIGTERM);
    test::runUntilIdle();
    EXPECT_TRUE(delegate->isTerminationInProgress());
    EXPECT_EQ(overlay.calls.last(), QStringLiteral("hide"));
    // A second SIGTERM, SIGINT, the Quit action and the close button during the wait cut nothing short.
    signals_.deliver(SIGTERM);
    signals_.deliver(SIGINT);
    window->quitAction()->trigger();
    window->close();
    vm.advance(5s);
    EXPECT_EQ(host->quitRequests(), 5);
    EXPECT_EQ(replies, 0);
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(window->isVisible());

    services->templates.releaseAll();
    EXPECT_TRUE(test::waitUntil([&] { return exits == 1; }));
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(services->calls.contains(QStringLiteral("templates written")));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(host->hasQuit());
    signals_.deliver(SIGTERM); // after the answer: nothing
    test::runUntilIdle();
    EXPECT_EQ(exits, 1);
}

// A logout asks before the display goes: the answer waits for the quit sequence's writes.
TEST_F(ApplicationHostTest, TheDesktopsLogoutIsAnsweredOnlyOnceTheQuitSequenceHasSaved) {
    host->launch();
    test::runUntilIdle();
    services->templates.hold = true;
    // The writes are let go only once the sequence waits on them, inside the answer's wait.
    QTimer release;
    QObject::connect(&release, &QTimer::timeout, [this] {
        if (services->templates.waiting() > 0) services->templates.releaseAll();
    });
    release.start(10);
    EXPECT_TRUE(host->finishBeforeSessionEnds(test::scaled(std::chrono::milliseconds(30'000))));
    EXPECT_FALSE(services->templates.hold); // it did wait for them
    EXPECT_TRUE(services->calls.contains(QStringLiteral("templates written")));
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(host->hasQuit());
    EXPECT_TRUE(host->finishBeforeSessionEnds()); // asked again: answered at once
    EXPECT_EQ(replies, 1);
}

TEST_F(ApplicationHostTest, ALaterStartRaisesTheWindow) {
    host->launch();
    test::runUntilIdle();
    window->showMinimized();
    test::runUntilIdle();
    instance.requestActivation();
    test::runUntilIdle();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
}
