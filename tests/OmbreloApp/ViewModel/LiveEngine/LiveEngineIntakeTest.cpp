/*
 * Follows recognised phrases through the live engine, from intake and queueing to translation and
 * playback, and also checks the context note, the review word counter and one diagnostics line.
 * Phrases enter as numbered final events, through say() or, where a test picks the numbers itself,
 * through eventOf(). They come out as queued jobs, transcript entries, spoken texts and status
 * messages. Holding the translation gate keeps phrases queued, and holding the output gate keeps a
 * batch in play. Checks made right after an event see only what happens within the call, as the
 * workers need runUntilIdle() to advance.
 */
#include "LiveEngineHarness.h"

#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test;

namespace {

// Draws a new id at each call, so two events with the same token and number are still different
// events. Text of nullopt stands for an event without words, and closes marks the last event of
// its lifecycle.
SequencedSpeechTranscriptEvent eventOf(std::int64_t token, std::uint64_t sequence, std::optional<QString> text, bool closes = false) {
    return SequencedSpeechTranscriptEvent(token, sequence, std::move(text), closes, true, QUuid::createUuid(), false);
}

// Visits the jobs without taking them out, so a test can read the same queue several times.
QStringList queuedTexts(LiveEngineHarness& h, TranslationDirection d) {
    QStringList texts;
    h.live->translationQueue(d).forEachPending([&](const TranslationJob& job) { texts << job.text; });
    return texts;
}

} // namespace

TEST(LiveEngineIntake, AClosingEventAheadOfAGapWaitsAndClosesTheLifecycleLast) {
    LiveEngineHarness h;
    h.translation->gate.hold = true;
    h.startSession();
    // Numbers count from 0 within one token, so events built by hand need the token of the
    // recogniser that is running.
    const auto token = *h.localRecognizer->running;
    PlaybackDiagnostics::setOverrideForTesting(true);
    LogCapture log;
    h.live->handleFinalTranscriptEvent(eventOf(token, 0, QStringLiteral("zero")), SpeechChannel::local);
    // Number 0 went straight through and 1 is expected next, so this closing event is held
    // although it ends the lifecycle. Number 3 is held behind it.
    h.live->handleFinalTranscriptEvent(eventOf(token, 2, QStringLiteral("closing"), true), SpeechChannel::local);
    h.live->handleFinalTranscriptEvent(eventOf(token, 3, QStringLiteral("after the end")), SpeechChannel::local);
    // A second, different event with the number of one that is held is dropped; the held one stays.
    h.live->handleFinalTranscriptEvent(eventOf(token, 2, QStringLiteral("impostor"), true), SpeechChannel::local);
    EXPECT_TRUE(h.live->hasPendingFinalTranscriptDelivery());
    // Fills the gap: 1 is delivered, then the held 2, which closes the lifecycle. Number 3 lies
    // past the close and is dropped, so the queue has three texts and not four.
    h.live->handleFinalTranscriptEvent(eventOf(token, 1, QStringLiteral("one")), SpeechChannel::local);
    EXPECT_EQ(queuedTexts(h, kOutgoing), (QStringList{"zero", "one", "closing"}));
    EXPECT_FALSE(h.live->hasPendingFinalTranscriptDelivery());
    EXPECT_TRUE(log.contains(QStringLiteral("event=final_transcript_lifecycle_drained")));
    // Once closed, the token's events start a new buffer that expects 0.
    h.live->handleFinalTranscriptEvent(eventOf(token, 0, QStringLiteral("new buffer")), SpeechChannel::local);
    // Three texts from the first buffer and one from the new one. Had the old buffer lived on, 0
    // would have been a number already used.
    EXPECT_EQ(queuedTexts(h, kOutgoing).size(), 4);
}

TEST(LiveEngineIntake, EventsWithoutTextQueueNothingAndOnlyAClosingOneIsLogged) {
    LiveEngineHarness h;
    h.startSession();
    const auto token = *h.partnerRecognizer->running;
    PlaybackDiagnostics::setOverrideForTesting(true);
    LogCapture log;
    // Makes the partner's segment timing active, so that its clearing further down can be seen.
    h.live->speechStarted(SpeechChannel::partner);
    h.live->handleFinalTranscriptEvent(eventOf(token, 0, std::nullopt), SpeechChannel::partner);
    // The event without words still uses up number 0: the closing event below is number 1 and
    // drains at once, which it could not do behind a gap.
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(h.state().live.partnerSegmentTiming.isSpeechActive);
    h.live->handleFinalTranscriptEvent(eventOf(token, 1, std::nullopt, true), SpeechChannel::partner);
    EXPECT_TRUE(log.contains(QStringLiteral("event=final_transcript_lifecycle_drained")));
    EXPECT_TRUE(log.contains(QStringLiteral("character_count=0")));
    EXPECT_FALSE(h.state().live.partnerSegmentTiming.isSpeechActive); // cleared with the lifecycle
    EXPECT_EQ(h.live->translationQueue(kIncoming).pendingCount(), 0);
    EXPECT_TRUE(h.translation->calls.empty());
}

TEST(LiveEngineIntake, AMicrophoneSwitchRestartsRecognitionOnlyOnceTheOldLifecycleHasDrained) {
    LiveEngineHarness h;
    h.translation->gate.hold = true;
    h.startSession();
    auto& live = h.state().live;
    // The token is copied because the optional that holds it is reset just below, while the late
    // events still have to carry it.
    const auto old = *live.localSpeechToken;
    // What a microphone switch does: the running lifecycle retires and its restart waits.
    live.retiringLocalSpeechTokens.insert(old);
    live.localSpeechToken.reset();
    live.isLocalSpeechRestartPendingAfterDrain = true;
    // Number 1 closes the lifecycle but arrives before 0, so the lifecycle has not drained and the
    // restart has to wait. Restarting here would put new speech ahead of phrases still on their
    // way.
    h.live->handleFinalTranscriptEvent(eventOf(old, 1, QStringLiteral("second"), true), SpeechChannel::local);
    EXPECT_TRUE(h.liveRouting->calls.filter("restartLocal").isEmpty());
    h.live->handleFinalTranscriptEvent(eventOf(old, 0, QStringLiteral("first")), SpeechChannel::local);
    // Number 0 lets both events through in order. With the close delivered, the retired token is
    // removed and the waiting restart is called exactly once.
    EXPECT_EQ(h.liveRouting->calls.filter("restartLocal").size(), 1);
    EXPECT_TRUE(live.retiringLocalSpeechTokens.isEmpty());
    EXPECT_EQ(queuedTexts(h, kOutgoing), (QStringList{"first", "second"}));

    // A restart that fails leaves the session running and says why.
    live.retiringLocalSpeechTokens.insert(old + 100);
    live.isLocalSpeechRestartPendingAfterDrain = true;
    h.liveRouting->restartFailure = std::make_exception_ptr(AppError(QStringLiteral("test.speech"), 2, QStringLiteral("Device busy.")));
    h.live->handleFinalTranscriptEvent(eventOf(old + 100, 0, std::nullopt, true), SpeechChannel::local);
    EXPECT_TRUE(live.isRunning());
    // Cleared although the restart failed, so the failed attempt is not left marked as still
    // waiting.
    EXPECT_FALSE(live.isLocalSpeechRestartPendingAfterDrain);
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::red);
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("The microphone route changed, but transcription could not resume: Device busy."));
    ASSERT_FALSE(h.errors->submissions.empty());
    EXPECT_EQ(h.errors->submissions.back().operation, QStringLiteral("resume_local_speech_after_device_switch"));
}

TEST(LiveEngineIntake, SpeechStartingWithdrawsTheSuggestionRequestAndThePartnersAlsoHidesTheSuggestion) {
    struct Case {
        SpeechChannel channel;
        bool playbackPending;
        bool suggestionStays;
    };
    // In the first case partner speech hides the suggestion and withdraws the request. In the
    // second, local speech withdraws the request but leaves the suggestion on show. In the third,
    // a pending playback protects both, even against partner speech.
    for (const Case& c : {Case{SpeechChannel::partner, false, false}, Case{SpeechChannel::local, false, true},
                          Case{SpeechChannel::partner, true, true}}) {
        SCOPED_TRACE(testing::Message() << (c.channel == SpeechChannel::local ? "local" : "partner") << " pending=" << c.playbackPending);
        LiveEngineHarness h;
        h.startSession();
        h.live->setActiveReplySuggestion(FakeTranslationService::suggestion(), false, QUuid::createUuid());
        h.state().live.isReplySuggestionLoading = true;
        h.state().live.isReplySuggestionPlaybackPending = c.playbackPending;
        h.live->speechStarted(c.channel);
        EXPECT_EQ(h.state().live.replySuggestion().has_value(), c.suggestionStays);
        // The request outlives the speech only when playback is pending, so the input flag is also
        // the expected value.
        EXPECT_EQ(h.state().live.isReplySuggestionLoading(), c.playbackPending);
    }
}

TEST(LiveEngineEnqueue, TheContextNoteJoinsProfileSessionAndFollowUpWithinTheirWordLimits) {
    LiveEngineHarness h;
    h.launchEngine();
    // Numbered words show where the limit cuts: w24 is kept and w25 is not, so the profile part
    // takes 24 of the 30 words.
    QStringList thirty;
    for (int i = 1; i <= 30; ++i) thirty << QStringLiteral("w%1").arg(i);
    h.state().setup.conversationContextNote = thirty.join(u' ');
    h.state().draft.workSessionContextAppendix = QStringLiteral("Quarterly Review");
    h.state().draft.workSessionContinuityContextPreview = QStringLiteral("quarterly review");
    const QString note = h.live->effectiveConversationRequestContextNote();
    EXPECT_TRUE(note.startsWith(QStringLiteral("Profile: w1 w2")));
    // The next label follows w24 directly, which proves both the cut and the order of the parts.
    EXPECT_TRUE(note.contains(QStringLiteral("w24 This session: Quarterly Review")));
    EXPECT_FALSE(note.contains(QStringLiteral("w25")));
    EXPECT_FALSE(note.contains(QStringLiteral("Follow-up:"))); // the same text as the appendix, but for case
    h.state().draft.workSessionContinuityContextPreview = QStringLiteral("Last call");
    // The note is built afresh at each call, so the changed preview appears at once, as the last
    // part.
    EXPECT_TRUE(h.live->effectiveConversationRequestContextNote().endsWith(QStringLiteral("Follow-up: Last call")));
    h.state().setup.conversationContextNote = QString();
    h.state().draft.workSessionContextAppendix = QString();
    h.state().draft.workSessionContinuityContextPreview = std::nullopt;
    // With all three sources empty no label may remain, or requests would carry a heading with
    // nothing under it.
    EXPECT_TRUE(h.live->effectiveConversationRequestContextNote().isEmpty());
}

TEST(LiveEngineEnqueue, APhraseCommittedDuringAStopIsQueuedWithoutAWorker) {
    LiveEngineHarness h;
    h.translation->gate.hold = true;
    h.startSession();
    const auto token = *h.partnerRecognizer->running;
    // While this flag is up, intake still accepts and queues phrases but starts no worker for
    // them.
    h.state().live.isCommittingSpeechForStop = true;
    h.live->handleFinalTranscriptEvent(eventOf(token, 0, QStringLiteral("last words")), SpeechChannel::partner);
    EXPECT_EQ(h.live->translationQueue(kIncoming).pendingCount(), 1);
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Queued phrase for translation."));
    // Gives a worker the chance to start. Without this run the two checks below would pass merely
    // because nothing had been run.
    runUntilIdle();
    EXPECT_FALSE(h.live->isProcessing(kIncoming));
    EXPECT_TRUE(h.translation->calls.empty());
    // Put back before the harness is torn down, as its destructor runs the loop again.
    h.state().live.isCommittingSpeechForStop = false;
}

TEST(LiveEngineWorker, TheStatusCountsThePhraseUnderTranslationAndTwoRequestsCanBeInFlight) {
    LiveEngineHarness h;
    h.translation->gate.hold = true;
    h.startSession();
    PlaybackDiagnostics::setOverrideForTesting(true);
    LogCapture log;
    h.say(SpeechChannel::partner, QStringLiteral("one"));
    h.say(SpeechChannel::partner, QStringLiteral("two"));
    h.say(SpeechChannel::partner, QStringLiteral("three"));
    // The loop has not run since the phrases came in, so this is the message set by intake, with
    // all three waiting.
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Queued 3 phrases for translation."));
    runUntilIdle();
    // The worker has taken up "one", yet the count stays at 3: a phrase remains in the queue until
    // its translation is done.
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Translating. 3 phrases queued."));
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::blue);
    // The other direction has its own worker, so "mine" is requested while "one" still waits at
    // the gate. That makes two requests in flight, with "two" and "three" behind "one".
    h.say(SpeechChannel::local, QStringLiteral("mine"));
    runUntilIdle();
    EXPECT_EQ(h.live->activeRequestCount(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("active_request_count=2")));
    EXPECT_EQ(h.translation->callsOf("translate").size(), 2u); // one at a time per direction
}

TEST(LiveEngineWorker, TheTranslatingStatusCountsPhrasesInTheFormOfTheirNumber) {
    const struct {
        int said;
        const char* status;
    } cases[] = {{1, "Translating. 1 phrase queued."}, {2, "Translating. 2 phrases queued."}};
    for (const auto& c : cases) {
        LiveEngineHarness h;
        h.translation->gate.hold = true;
        h.startSession();
        // The first phrase is already under translation when the status is read and is still
        // counted, so one phrase said gives 1 and not 0.
        for (int i = 0; i < c.said; ++i) h.say(SpeechChannel::partner, QStringLiteral("phrase %1").arg(i));
        runUntilIdle();
        EXPECT_EQ(h.state().status.statusMessage(), QString::fromLatin1(c.status));
    }
}

TEST(LiveEngineWorker, AModeChangeWhileAPhraseWaitsKeepsTheTranslationButSpeaksNothing) {
    LiveEngineHarness h;
    h.translation->gate.hold = true;
    h.startSession();
    PlaybackDiagnostics::setOverrideForTesting(true);
    LogCapture log;
    const auto said = h.say(SpeechChannel::partner, QStringLiteral("hello"));
    runUntilIdle();
    // Raised while the request waits, so the phrase began under one revision and ends under the
    // next. That difference alone keeps it from being spoken; the mode itself is not changed here.
    ++h.state().live.activeSessionModeRevision; // what a live mode switch does
    h.translation->gate.releaseAll();
    runUntilIdle();
    ASSERT_TRUE(h.entry(said.traceID));
    EXPECT_EQ(h.entry(said.traceID)->translationStatus(), ConversationTranscriptTranslationStatus::completed);
    EXPECT_TRUE(h.output->spoken.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("event=translation_saved_without_playback")));
    EXPECT_TRUE(log.contains(QStringLiteral("playback_enqueued=false")));
}

TEST(LiveEngineWorker, WithHistoryOffNothingIsWrittenButTheContextAndThePlaybackGoOn) {
    LiveEngineHarness h;
    h.launchEngine();
    h.state().setup.isConversationHistoryEnabled = false;
    h.startSession();
    h.say(SpeechChannel::local, QStringLiteral("hello"));
    runUntilIdle();
    EXPECT_TRUE(h.transcript().empty());
    // The turn is remembered for context although the transcript has no entry for it, so switching
    // history off affects only what is written down.
    EXPECT_EQ(h.state().live.conversationContext.recentTurns().size(), 1u);
    EXPECT_EQ(h.output->spoken.size(), 1u);
}

TEST(LiveEngineWorker, AFailureInOriginalAudioFailsThePendingEntriesOfBothSidesBeforeTheError) {
    LiveEngineHarness h;
    h.launchEngine();
    h.state().setup.conversationSessionMode = ConversationSessionMode::originalAudioWithTranscript;
    h.translation->gate.hold = true;
    h.startSession();
    const auto theirs = h.say(SpeechChannel::partner, QStringLiteral("theirs"));
    runUntilIdle(); // the partner's request waits
    PlaybackDiagnostics::setOverrideForTesting(true);
    LogCapture log;
    // Scripted only after the partner's request has reached the gate, so that the failure falls to
    // the local request that follows.
    h.translation->failures.push_back(std::make_exception_ptr(AppError(QStringLiteral("test.net"), 7, QStringLiteral("Broken pipe."))));
    const auto mine = h.say(SpeechChannel::local, QStringLiteral("mine"));
    runUntilIdle();
    EXPECT_FALSE(h.state().live.isRunning());
    // Only the local request failed; the partner's was still unanswered. The end of the session
    // has to settle both, or the partner's entry would stay pending.
    for (const QUuid& id : {mine.traceID, theirs.traceID}) {
        ASSERT_TRUE(h.entry(id));
        EXPECT_EQ(h.entry(id)->translationStatus(), ConversationTranscriptTranslationStatus::failed);
    }
    ASSERT_FALSE(h.errors->submissions.empty());
    EXPECT_EQ(h.errors->submissions.back().operation, QStringLiteral("translate_phrase"));
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Broken pipe. Returning original audio to the background helper."));
    EXPECT_TRUE(log.contains(QStringLiteral("error_domain=test.net error_code=7 server_code=none")));
}
TEST(LiveEngineWorker, ACancelledRequestEndsTheRunSilently) {
    LiveEngineHarness h;
    h.translation->gate.hold = true;
    h.startSession();
    h.say(SpeechChannel::local, QStringLiteral("hello"));
    runUntilIdle();
    // Stops the session with the request still at the gate. A cancellation that follows from a
    // stop is no error, so it is neither submitted nor shown in red.
    h.stopSession();
    EXPECT_TRUE(h.errors->submissions.empty());
    EXPECT_NE(h.state().status.statusColor(), StatusColor::red);
}

TEST(LiveEngineWorker, NoBackendClientStopsTheSessionBeforeAnyRequest) {
    LiveEngineHarness h;
    h.startSession();
    // The start puts a service in place, so it can be taken away only afterwards. The worker then
    // finds none when it turns to the phrase, and ends the session.
    h.state().live.translationService.reset();
    h.say(SpeechChannel::local, QStringLiteral("hello"));
    runUntilIdle();
    EXPECT_FALSE(h.state().live.isRunning());
    EXPECT_EQ(h.state().status.statusMessage(),
              QStringLiteral("Translation service is not ready. Returning original audio to the background helper."));
    EXPECT_TRUE(h.translation->calls.empty());
}

TEST(ReviewPromptWordCounter, CountsUntilTwoHundredOnceThenFeedsThePostReviewCounter) {
    auto defaults = std::make_shared<InMemoryDefaultsStore>();
    std::vector<std::pair<qint64, qint64>> postReview;
    ReviewPromptWordCounter counter(defaults, QStringLiteral("launch-1"), [&](qint64 words, qint64 user) { postReview.emplace_back(words, user); });
    const QString words = ReviewPromptWordCounter::key(QStringLiteral("translatedWords"), 7);
    const QString eligible = ReviewPromptWordCounter::key(QStringLiteral("becameEligibleLaunchID"), 7);
    EXPECT_EQ(words, QStringLiteral("Ombrelo.reviewPrompt.user.7.translatedWords"));
    defaults->set(words, QJsonValue(195));
    // 195 + 10 = 205 passes 200, so the launch id is stored as the moment the user became
    // eligible.
    counter.recordTranslatedWords(10, 7);
    EXPECT_EQ(defaults->object(words)->toInteger(), 205);
    EXPECT_EQ(defaults->string(eligible), QStringLiteral("launch-1"));
    // Removed to see whether it is written again: the next call goes from 205 to 215, starts above
    // 200 already and so must not set it.
    defaults->remove(eligible);
    counter.recordTranslatedWords(10, 7);
    EXPECT_EQ(defaults->object(words)->toInteger(), 215);
    EXPECT_FALSE(defaults->string(eligible));
    counter.recordTranslatedWords(0, 7);
    EXPECT_EQ(defaults->object(words)->toInteger(), 215);
    defaults->setBool(ReviewPromptWordCounter::key(QStringLiteral("didSubmitReview"), 7), true);
    // Once a review is submitted the stored total stays at 215 and the words go to the callback
    // instead.
    counter.recordTranslatedWords(4, 7);
    EXPECT_EQ(defaults->object(words)->toInteger(), 215);
    // A single pair also shows that the earlier calls, with 10, 10 and 0 words, did not reach the
    // callback.
    EXPECT_EQ(postReview, (std::vector<std::pair<qint64, qint64>>{{4, 7}}));
}

TEST(LiveEnginePlayback, ASuggestionBehindTranslationsEndsTheirBatchAndIsSpokenAlone) {
    LiveEngineHarness h;
    h.output->gate.hold = true;
    h.startSession();
    h.say(SpeechChannel::local, QStringLiteral("first"));
    runUntilIdle(); // "first" is being spoken
    // Translated while "first" is in play, so it waits in the playback queue and the suggestion
    // lines up behind it.
    h.say(SpeechChannel::local, QStringLiteral("second"));
    runUntilIdle();
    h.live->setActiveReplySuggestion(FakeTranslationService::suggestion(), false, QUuid::createUuid());
    h.live->speakReplySuggestion();
    h.say(SpeechChannel::local, QStringLiteral("third"));
    runUntilIdle();
    // The gate keeps holding, so each release ends the batch in play and lets the next one reach
    // the gate. Four texts need at most four releases; the bound of 5 keeps a playback that never
    // runs dry from looping for good.
    for (int i = 0; i < 5 && h.output->gate.waitingCount() > 0; ++i) {
        h.output->gate.releaseAll();
        runUntilIdle();
    }
    QStringList spoken;
    for (const auto& s : h.output->spoken) spoken << s.text;
    // The suggestion keeps its place between "second" and "third": "third" may not join the batch
    // ahead of it, though both are translations in the same direction.
    EXPECT_EQ(spoken, (QStringList{"[en-US] first", "[en-US] second", "Nghe hay đấy", "[en-US] third"}));
}

TEST(LiveEnginePlayback, AfterASentBatchTheStatusNamesTheDirectionThatStaysPaused) {
    LiveEngineHarness h;
    h.startSession();
    // Scripted on the output and not on the translation, so the phrase is translated and fails
    // only when it is to be spoken.
    h.output->failures.push_back(std::make_exception_ptr(TranslationRoutingError::physicalSpeakerUnavailable()));
    h.say(SpeechChannel::partner, QStringLiteral("theirs"));
    runUntilIdle();
    EXPECT_TRUE(h.live->isPlaybackPaused(kIncoming));
    EXPECT_FALSE(h.localRecognizer->suppressed); // a failed local playback lifts the suppression at once
    EXPECT_EQ(h.state().status.statusMessage(),
              QStringLiteral("Voice to the local speaker is paused; its queued phrases were retained. Select or reload the speaker to retry."));
    h.output->gate.hold = true;
    // Sent in the other direction, which the partner's pause must not block.
    h.say(SpeechChannel::local, QStringLiteral("mine"));
    runUntilIdle();
    h.output->gate.releaseAll();
    runUntilIdle();
    // The message has to report both the success and the remaining pause; a plain "Sent." would
    // hide that the partner's phrase is still retained.
    EXPECT_EQ(h.state().status.statusMessage(),
              QStringLiteral("Sent. One audio direction remains paused; reload or select its device to retry the retained voice."));
}

TEST(LiveEnginePlayback, StoppingOrMutingWhileABatchPlaysCommitsNothingAndPausesNothing) {
    {
        LiveEngineHarness h;
        h.output->gate.hold = true;
        h.startSession();
        h.say(SpeechChannel::local, QStringLiteral("hello"));
        runUntilIdle();
        // Muted while the batch is at the gate. It is then let through but not committed, so its
        // one phrase stays pending, and since muting is no failure the direction is not paused.
        h.state().routing.isOutgoingMuted = true;
        h.output->gate.releaseAll();
        runUntilIdle();
        EXPECT_EQ(h.live->playbackQueue(kOutgoing).pendingCount(), 1);
        EXPECT_FALSE(h.live->isPlaybackPaused(kOutgoing));
    }
    {
        LiveEngineHarness h;
        h.output->gate.hold = true;
        h.startSession();
        h.say(SpeechChannel::partner, QStringLiteral("hello"));
        runUntilIdle();
        // The stop cuts off a batch meant for the local speaker. It must leave no error and no
        // pause behind, and the local recogniser must not stay suppressed, or it would miss the
        // next speech.
        h.stopSession();
        EXPECT_FALSE(h.live->isPlaybackPaused(kIncoming));
        EXPECT_TRUE(h.errors->submissions.empty());
        EXPECT_FALSE(h.localRecognizer->suppressed);
    }
}

TEST(LiveEngineDiagnostics, ThePassThroughLineUsesTheSelectedModeWhenNoSessionRunsAndNothingIsWrittenWhenOff) {
    LiveEngineHarness h;
    h.launchEngine();
    h.state().setup.conversationSessionMode = ConversationSessionMode::originalAudioWithTranscript;
    PlaybackDiagnostics::setOverrideForTesting(false);
    LogCapture log;
    // The same call is made twice and only the override differs, so the empty log is due to the
    // switch and not to the state.
    h.live->logBypassState(QStringLiteral("foreground_bypass_stopped"), QStringLiteral("test"));
    EXPECT_TRUE(log.lines().isEmpty());
    PlaybackDiagnostics::setOverrideForTesting(true);
    h.live->logBypassState(QStringLiteral("foreground_bypass_stopped"), QStringLiteral("test"));
    // No session has been started, so the mode in the line can come only from the setup, and the
    // running flags are all false.
    EXPECT_TRUE(log.contains(QStringLiteral("event=foreground_bypass_stopped reason=test session_mode=original_audio_with_transcript "
                                            "translation_running=false outgoing_running=false incoming_running=false muted=false")));
}
