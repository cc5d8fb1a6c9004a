#include "../../ViewModel/LiveEngine/LiveEngineHarness.h"
#include "AppDelegateFixture.h"
#include "Platform/Lifecycle/LogindSession.h"
#include "Platform/Lifecycle/ManualTerminationSignals.h"
#include "Platform/Notifications/TestNotificationServer.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test;
using namespace std::chrono_literals;

namespace {

// A conversation that runs with one phrase said, and the application's delegate over it.
struct RunningSessionQuit {
    LiveEngineHarness h;
    QUuid sessionID;
    QString transcriptFile;
    std::shared_ptr<RecordingDelegateServices> services = std::make_shared<RecordingDelegateServices>();
    RecordingOverlay overlay;
    int replies = 0;
    std::unique_ptr<AppDelegate> delegate;

    // holdTemplates: the last write of the sequence waits until the test lets it go.
    void start(bool holdTemplates) {
        h.startSession();
        sessionID = h.state().live.runtimeConversationSession->id;
        const SequencedSpeechTranscriptEvent said = h.say(SpeechChannel::local, QStringLiteral("Xin chào"));
        runUntilIdle();
        ASSERT_TRUE(h.entry(said.traceID));
        transcriptFile = h.sessions->transcriptFileURL(h.state().live.runtimeConversationSession->profileID, sessionID);
        services->templates.hold = holdTemplates;
        AppDelegate::Dependencies parts;
        parts.console = std::make_shared<SettableConsoleUserMonitor>();
        parts.services = services;
        parts.overlay = &overlay;
        parts.clock = h.clock;
        parts.replyToTerminate = [this] { ++replies; };
        delegate = std::make_unique<AppDelegate>(std::move(parts));
        delegate->setViewModel(h.viewModel.get());
        h.routing->holdsOwnership = true;
    }
};

} // namespace

// A quit while a conversation runs and its writes are still under way: the session's phrase is
// on disk and its record closed as interrupted before the platform is answered, and more quit
// requests meanwhile (a second SIGTERM) neither answer early nor start a second sequence.
TEST(QuitDuringSession, TheRunningSessionIsWrittenAndClosedBeforeTheQuitIsAnswered) {
    RunningSessionQuit f;
    ASSERT_NO_FATAL_FAILURE(f.start(true)); // a slow write at the end of the sequence
    auto& h = f.h;
    auto& services = f.services;
    auto& delegate = *f.delegate;
    auto& replies = f.replies;
    const QUuid sessionID = f.sessionID;
    const QString transcriptFile = f.transcriptFile;

    delegate.applicationShouldTerminate();
    EXPECT_TRUE(h.settleUntil([&] { return services->templates.waiting() == 1; }));
    delegate.applicationShouldTerminate(); // a second SIGTERM
    h.advance(5s);
    EXPECT_EQ(replies, 0);
    EXPECT_TRUE(h.routing->calls.contains(QStringLiteral("handoff:application_termination")));

    services->templates.releaseAll();
    EXPECT_TRUE(h.settleUntil([&] { return replies == 1; }));
    EXPECT_EQ(h.sessions->records.at(sessionID).status, ConversationWorkSessionStatus::interrupted);
    EXPECT_TRUE(readBytes(transcriptFile).contains("Xin ch")) << transcriptFile.toStdString();
    EXPECT_TRUE(h.state().lifecycle.isTerminating);
    h.advance(20s);
    EXPECT_EQ(replies, 1);
}

// The computer shuts down while a conversation runs: logind (here on a private bus) announces it,
// the program quits through the same sequence as Quit, and the session is on disk before the
// process lets logind go on (its delay inhibitor is held until then).
TEST(QuitDuringSession, AShutdownAnnouncedByLogindWritesTheRunningSessionLikeQuit) {
    test::PrivateSessionBus systemBus;
    ASSERT_TRUE(systemBus.isRunning()) << "dbus-daemon did not start";
    test::TestLogind logind(systemBus.connect(QStringLiteral("logind")));
    ASSERT_TRUE(logind.isRegistered());

    RunningSessionQuit f;
    ASSERT_NO_FATAL_FAILURE(f.start(false));
    auto& h = f.h;
    auto& delegate = *f.delegate;
    auto& replies = f.replies;
    const QUuid sessionID = f.sessionID;
    const QString transcriptFile = f.transcriptFile;

    // As the program's host does with every quit request from outside the window.
    ManualTerminationSignals otherSignals;
    LogindTerminationSignals quitRequests(otherSignals, systemBus.connect(QStringLiteral("program")));
    quitRequests.start([&](int) { delegate.applicationShouldTerminate(); });
    quitRequests.setHoldsShutdown(h.state().live.isRunning());
    ASSERT_TRUE(waitUntil([&] { return quitRequests.holdsInhibitor(); }));

    logind.prepareForShutdown(true);
    EXPECT_TRUE(h.settleUntil([&] { return replies == 1; }));
    EXPECT_TRUE(h.routing->calls.contains(QStringLiteral("handoff:application_termination")));
    EXPECT_EQ(h.sessions->records.at(sessionID).status, ConversationWorkSessionStatus::interrupted);
    EXPECT_TRUE(readBytes(transcriptFile).contains("Xin ch")) << transcriptFile.toStdString();
    quitRequests.setHoldsShutdown(h.state().live.isRunning());
    ASSERT_EQ(logind.inhibitions.size(), 1u);
    EXPECT_TRUE(test::TestLogind::isHeld(logind.inhibitions.front()));
}
