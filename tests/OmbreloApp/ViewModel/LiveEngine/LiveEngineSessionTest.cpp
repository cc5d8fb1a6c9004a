/*
 * Runs whole sessions on fakes and checks what is left behind on several ways out: a normal stop,
 * a refused start, a start that fails half way, a full queue, an access lock and a sign-out. A
 * successful start claims the audio, writes a record and starts both recognisers; whatever ends
 * the session has to undo or close these. The call lists kept by the fakes show the order of the
 * steps, and the hand-off entry names why the audio went back.
 */
#include "LiveEngineHarness.h"

#include "OmbreloCore/Backend/ServerAPIError.h"
#include "OmbreloCore/Foundation/Json.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test;

// The audio is claimed before the virtual devices are prepared and the physical ones looked up.
// The two recognisers get different inputs: the user's listens to the physical microphone, the
// partner's to the tap of the virtual speaker.
TEST(LiveEngineSession, AStartWritesTheRecordStartsBothRecognisersAndAStopFinalisesIt) {
    LiveEngineHarness h;
    h.startSession();
    EXPECT_EQ(h.tokensUsed, QStringList{"token-1"});
    EXPECT_EQ(h.liveRouting->calls.mid(0, 6),
              (QStringList{"register", "claim", "heartbeat", "prepareVirtual", "virtualStatus", "physical"}));
    EXPECT_EQ(h.localRecognizer->calls, QStringList{"start:vi-VN:Desk Mic"});
    EXPECT_EQ(h.partnerRecognizer->calls, QStringList{"start:en-US:OmbriAI Speaker Tap"});
    EXPECT_EQ(h.partnerRecognizer->preservesFinalSegment, true); // history on
    // Both sides' models and the virtual microphone's stream are made ready before the first phrase.
    EXPECT_EQ(h.recognition->preparedLocales(), (QStringList{"vi-VN", "en-US"}));
    EXPECT_EQ(h.output->preparedMicrophones.size(), 1);
    ASSERT_EQ(h.sessions->records.size(), 1u);
    const ConversationSessionRecord record = h.sessions->records.begin()->second;
    EXPECT_EQ(record.status, ConversationWorkSessionStatus::active);
    ASSERT_TRUE(h.state().library.selectedConversationSession());
    EXPECT_EQ(h.state().library.selectedConversationSession()->id, record.id);
    ASSERT_EQ(h.state().library.conversationSessions().size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(h.draftFile())); // the draft of a new session is used up
    EXPECT_FALSE(h.state().routing.isBusy());

    // Words still inside the recogniser when the stop comes are committed to the transcript. The
    // held gate keeps their translation from arriving, and the second stop call adds no second
    // entry.
    h.localRecognizer->pendingText = QStringLiteral("last words");
    h.translation->gate.hold = true;
    h.stopSession();
    EXPECT_EQ(h.liveRouting->handoffs(), QStringList{"handoff:manual_stop"});
    const ConversationSessionRecord finalised = h.sessions->records.at(record.id);
    EXPECT_EQ(finalised.status, ConversationWorkSessionStatus::completed);
    EXPECT_EQ(finalised.transcriptCoverage, ConversationTranscriptCoverage::full);
    EXPECT_FALSE(h.state().live.runtimeConversationSession);
    // The pending speech was committed and, having no translation, ends as a failed entry.
    ASSERT_EQ(h.transcript().size(), 1u);
    EXPECT_EQ(h.transcript()[0].originalText(), QStringLiteral("last words"));
    EXPECT_EQ(h.transcript()[0].translationStatus(), ConversationTranscriptTranslationStatus::failed);
    EXPECT_EQ(h.localRecognizer->calls.mid(1), (QStringList{"stop:1", "stop:0"}));
    EXPECT_FALSE(h.state().routing.isBusy());
    EXPECT_FALSE(h.state().live.localSpeechToken);
}

// Each case spoils one precondition after the launch and gets a fresh harness, so no state carries
// over. The red refusals here also tell the user that the original audio goes back to the helper,
// while the two orange ones show just their own message. In all of them no record is written and
// no session mode stays set.
TEST(LiveEngineSession, RefusedStartsExplainThemselvesAndLeaveNothingRunning) {
    struct Case {
        const char* name;
        std::function<void(LiveEngineHarness&)> arrange;
        QString status;
        StatusColor color;
    };
    const std::vector<Case> cases{
        {"signed out", [](LiveEngineHarness& h) { h.account->token.reset(); },
         QStringLiteral("Sign in with Google before starting a conversation session. Returning original audio to the background helper."),
         StatusColor::red},
        {"maintenance", [](LiveEngineHarness& h) { h.account->maintenance = true; }, ServerAPIError::maintenanceMessage, StatusColor::orange},
        {"locked", [](LiveEngineHarness& h) { h.account->access = AIServiceAccess{AIServiceAccess::Status::temporarilyLocked, {}}; },
         QStringLiteral("AI access is temporarily paused. Try again later."), StatusColor::orange},
        {"language gone", [](LiveEngineHarness& h) { h.state().setup.supportedLanguages = std::vector<AppLanguage>{AppLanguage::english()}; },
         QStringLiteral("The selected language configuration is not currently available. Returning original audio to the background helper."),
         StatusColor::red},
        {"no claim", [](LiveEngineHarness& h) { h.liveRouting->claims = false; },
         QStringLiteral("OmbriAI could not take audio control from its background service. Quit any other copy of OmbriAI and try again. "
                        "If the issue continues, restart the computer. Returning original audio to the background helper."),
         StatusColor::red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveEngineHarness h;
        h.launchEngine();
        c.arrange(h);
        h.toggle();
        EXPECT_FALSE(h.state().live.isRunning());
        EXPECT_EQ(h.state().status.statusMessage().toStdString(), c.status.toStdString());
        EXPECT_EQ(h.state().status.statusColor(), c.color);
        EXPECT_TRUE(h.sessions->records.empty());
        EXPECT_FALSE(h.state().live.activeSessionMode);
    }
}

// The rollback goes on past a step that fails, but says what it may have left behind (a record
// that could not be deleted stays in the store).
TEST(LiveEngineSession, RollbackStepsThatFailAreLogged) {
    // The partner's recogniser fails after the record was written, which starts the rollback; then
    // the delete and the reload of the index fail too. The two log lines come in the order of the
    // steps, and the second shows that the failed delete did not end the rollback.
    LiveEngineHarness h;
    h.launchEngine();
    h.partnerRecognizer->startFailure = std::make_exception_ptr(AppError(QStringLiteral("test.speech"), 1, QStringLiteral("No recogniser.")));
    h.sessions->deleteFailure = QStringLiteral("disk gone");
    h.sessions->indexFailure = QStringLiteral("index unreadable");
    LogCapture log;
    h.toggle();
    EXPECT_FALSE(h.state().live.isRunning());
    ASSERT_EQ(h.sessions->records.size(), 1u); // the orphan
    const QString session = Json::uuidString(h.sessions->records.begin()->first);
    const QStringList lines = log.lines().filter(QStringLiteral("event=session_start_rollback_failed"));
    ASSERT_EQ(lines.size(), 2) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("step=delete_record session=") + session)) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("disk gone")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("step=reload_index"))) << lines[1].toStdString();
    EXPECT_TRUE(h.state().library.conversationSessions().empty()); // the shown list drops it all the same
}

// The failure comes after the create, so the rollback deletes the record and then reads the index
// again. The user's recogniser is already running by then and must be stopped as well, or it would
// listen without a session.
TEST(LiveEngineSession, ASessionWhoseRecognisersFailIsTakenBackAndThePreviousWorkspaceRestored) {
    LiveEngineHarness h;
    h.launchEngine();
    h.partnerRecognizer->startFailure = std::make_exception_ptr(AppError(QStringLiteral("test.speech"), 1, QStringLiteral("No recogniser.")));
    h.toggle();
    EXPECT_FALSE(h.state().live.isRunning());
    EXPECT_EQ(h.sessions->calls, (QStringList{"create", "delete", "index"}));
    EXPECT_TRUE(h.sessions->records.empty());
    EXPECT_TRUE(h.state().library.conversationSessions().empty());
    EXPECT_FALSE(h.state().library.selectedConversationSession());
    EXPECT_FALSE(h.state().live.runtimeConversationSession);
    EXPECT_FALSE(h.localRecognizer->running); // the started side is stopped again, without a commit
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("No recogniser. Returning original audio to the background helper."));
    ASSERT_FALSE(h.errors->submissions.empty());
    EXPECT_EQ(h.errors->submissions.back().operation, QStringLiteral("start_translation_session"));
}

// A copy without a helper (run from its build folder) says what failed and names no helper.
TEST(LiveEngineSession, AFailedStartWithoutAHelperNamesNone) {
    LiveEngineHarness h;
    h.launchEngine();
    // The failure is the same as in the test above; without an installed helper the sentence about
    // returning the audio is left off.
    h.liveRouting->helperInstalled = false;
    h.partnerRecognizer->startFailure = std::make_exception_ptr(AppError(QStringLiteral("test.speech"), 1, QStringLiteral("No recogniser.")));
    h.toggle();
    EXPECT_FALSE(h.state().live.isRunning());
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("No recogniser."));
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::red);
}

// A token that differs from the one at the beginning of the start cancels it, just as a missing
// one does. By then the audio has been claimed, so it must be handed back, but the start ends
// quietly and the status line keeps its text.
TEST(LiveEngineSession, ASignOutDuringTheClaimHandsTheAudioBackWithoutAMessage) {
    LiveEngineHarness h;
    h.launchEngine();
    h.liveRouting->onClaim = [&] { h.account->token = QStringLiteral("another account"); };
    const QString before = h.state().status.statusMessage();
    h.toggle();
    EXPECT_FALSE(h.state().live.isRunning());
    EXPECT_EQ(h.liveRouting->handoffs(), QStringList{"handoff:translation_start_cancelled"});
    EXPECT_EQ(h.state().status.statusMessage(), before);
    EXPECT_FALSE(h.state().routing.isBusy());
}

// A full queue must lose nothing. The 48th partner phrase starts the drain: capture ends on both
// sides, the user's half sentence is committed as one more job, and a later phrase is refused. The
// 48 and the 1 then pass through translation, giving 49 completed entries, before the session
// stops by itself.
TEST(LiveEngineSession, ABacklogOfFortyEightPhrasesStopsCaptureDrainsEveryPhraseThenStops) {
    LiveEngineHarness h;
    h.translation->gate.hold = true;
    h.startSession();
    h.localRecognizer->pendingText = QStringLiteral("half a sentence");
    for (int i = 0; i < 48; ++i) h.say(SpeechChannel::partner, QStringLiteral("phrase %1").arg(i));
    EXPECT_TRUE(h.state().live.isFinishingBacklog);
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::blue); // the last words were queued after the drain began
    EXPECT_FALSE(h.state().live.localSpeechToken);
    EXPECT_EQ(h.live->translationQueue(kOutgoing).pendingCount(), 1); // the local half phrase was committed
    h.say(SpeechChannel::partner, QStringLiteral("too late"));
    EXPECT_EQ(h.live->translationQueue(kIncoming).pendingCount(), 48);

    // Both lines are needed: the first lets later requests pass straight through, the second frees
    // those already waiting at the gate.
    h.translation->gate.hold = false;
    h.translation->gate.releaseAll();
    // The partner's playback needs its 350 ms guard after each batch, so the clock moves on in
    // steps of that size; 200 is an upper bound that keeps a stuck drain from hanging the test.
    for (int i = 0; i < 200 && h.state().live.isRunning(); ++i) {
        h.output->gate.releaseAll();
        h.advance(std::chrono::milliseconds(350));
    }
    EXPECT_TRUE(h.settleUntil([&] { return !h.state().live.isFinishingBacklog; }));
    EXPECT_FALSE(h.state().live.isRunning());
    EXPECT_FALSE(h.state().live.isFinishingBacklog);
    EXPECT_EQ(h.liveRouting->handoffs(), QStringList{"handoff:queue_backpressure_stop"});
    EXPECT_EQ(h.transcript().size(), 49u); // nothing lost
    for (const ConversationTranscriptEntry& entry : h.transcript())
        EXPECT_EQ(entry.translationStatus(), ConversationTranscriptTranslationStatus::completed);
    QStringList order;
    // The user's one phrase is left out by its source language, since the order is compared within
    // one direction.
    for (const auto& call : h.translation->callsOf("translate"))
        if (call.from == u"en-US") order << call.text;
    QStringList expected;
    for (int i = 0; i < 48; ++i) expected << QStringLiteral("phrase %1").arg(i);
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(h.state().status.statusMessage().startsWith(
        QStringLiteral("The safe queue limit was reached. Translation stopped safely after all queued phrases were delivered. ")));
    EXPECT_TRUE(h.state().status.statusMessage().endsWith(QStringLiteral(" Start again when ready.")));
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::orange);
}

// The restriction arrives as a failed translation but is not handled as an error: it goes to the
// account, ends the session with a manual_stop hand-off and is not reported. The stop that follows
// must not overwrite the message with its own.
TEST(LiveEngineSession, AnAccessLockFromTheBackendStopsTheRunningSessionAndKeepsItsMessage) {
    LiveEngineHarness h;
    h.startSession();
    const AIServiceAccess locked{AIServiceAccess::Status::temporarilyLocked, {}};
    h.translation->failures.push_back(std::make_exception_ptr(ServerAPIError::accessRestricted(403, locked, std::nullopt, true)));
    h.say(SpeechChannel::local, QStringLiteral("hello"));
    EXPECT_TRUE(h.settleUntil([&] { return !h.state().routing.isBusy() && !h.state().live.isRunning(); }));
    ASSERT_TRUE(h.account->access);
    EXPECT_EQ(h.account->access->status, locked.status);
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("AI access is temporarily paused. Try again later."));
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(h.liveRouting->handoffs(), QStringList{"handoff:manual_stop"});
    EXPECT_TRUE(h.errors->submissions.empty());
}

TEST(LiveEngineSession, SignOutEndsTheSessionAtOnceAndClosesTheRecordAsInterrupted) {
    LiveEngineHarness h;
    h.startSession();
    // The ID is read first because ending the session clears the runtime session; the record is
    // closed by work that runs later, hence the wait at the end.
    const QUuid id = h.state().live.runtimeConversationSession->id;
    h.state().status.statusMessage = QStringLiteral("Listening.");
    // The fake routing merely notes the inactive call, so the engine's own part has to be called
    // by hand below. The former status text is kept between the two sign-out sentences.
    h.live->prepareForSignedOutState();
    EXPECT_TRUE(h.routing->calls.contains(QStringLiteral("inactive:1")));
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Signed out. Listening. Sign in before starting a conversation session."));
    h.live->endSessionForInactiveState(); // what audio routing does on its side
    EXPECT_TRUE(h.settleUntil([&] { return h.sessions->records.at(id).status == ConversationWorkSessionStatus::interrupted; }));
    EXPECT_FALSE(h.state().live.isRunning());
}
