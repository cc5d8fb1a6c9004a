/*
 * Sends final transcript events through a running session and checks what comes out: translation
 * requests, transcript entries, spoken output and the status line. In translated voice a phrase
 * passes a translation queue and then a playback queue. Both exist per direction, so one side can
 * be muted or paused while the other goes on. The tests hold the translation or output gate to
 * look at the state between two stages, then release it and let the pending work run.
 */
#include "LiveEngineHarness.h"

#include "OmbreloApp/AudioRouting/AudioRoutingErrors.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test;

// The trace ID of the event ties the stages together: it comes back as the request ID of the
// translation and as the key of the transcript entry, which is how one phrase can be followed to
// its end.
TEST(LiveEnginePipeline, TheUsersPhraseIsTranslatedRecordedAndSpokenIntoTheVirtualMicrophone) {
    LiveEngineHarness h;
    h.startSession();
    EXPECT_EQ(h.state().status.statusMessage(),
              QStringLiteral("Using Desk Mic and Desk Speaker. Set chat mic to OmbriAI Mic and speaker to OmbriAI Speaker."));
    h.output->gate.hold = true;

    const SequencedSpeechTranscriptEvent said = h.say(SpeechChannel::local, QStringLiteral("  Xin chào  "));
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Queued phrase for translation."));
    EXPECT_TRUE(h.transcript().empty()); // translated voice: written once translated
    runUntilIdle();

    ASSERT_EQ(h.translation->callsOf("translate").size(), 1u);
    const auto call = h.translation->callsOf("translate").front();
    EXPECT_EQ(call.text, QStringLiteral("Xin chào"));
    EXPECT_EQ(call.to, QStringLiteral("en-US"));
    EXPECT_TRUE(call.forVoicePlayback);
    EXPECT_EQ(call.requestID, said.traceID);

    const auto entry = h.entry(said.traceID);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->originalText(), QStringLiteral("Xin chào"));
    EXPECT_EQ(entry->translatedText(), QStringLiteral("[en-US] Xin chào"));
    EXPECT_EQ(entry->translationStatus(), ConversationTranscriptTranslationStatus::completed);
    ASSERT_EQ(h.output->spoken.size(), 1u);
    EXPECT_EQ(h.output->spoken[0].kind, LiveSpeechRoute::Kind::virtualMicrophone);
    EXPECT_EQ(h.output->spoken[0].language, QStringLiteral("en-US"));
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Sending translated speech to virtual microphone."));
    EXPECT_EQ(h.state().live.queuedPhraseCount(), 1); // still in playback until spoken
    EXPECT_EQ(h.state().live.conversationContext.recentTurns().size(), 1u);
    // Two words and seven letters: 3 for "Xin" and 4 for "chào", with the space left out.
    EXPECT_EQ(h.words->recorded, (std::vector<std::pair<qint64, qint64>>{{2, 7}}));

    h.output->gate.releaseAll();
    runUntilIdle();
    EXPECT_EQ(h.state().live.queuedPhraseCount(), 0);
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Listening for the next phrase."));
}

// The user's microphone could pick up what the local device speaks, so the local recogniser stays
// suppressed, and the direction counts as playing, for 350 ms after the output has finished. At
// 349 ms both still hold; one more millisecond lifts them.
TEST(LiveEnginePipeline, ThePartnersPhraseIsSpokenLocallyWithTheUsersRecogniserDeafUntilTheEchoGuardEnds) {
    LiveEngineHarness h;
    h.startSession();
    h.say(SpeechChannel::partner, QStringLiteral("Hello there"));
    runUntilIdle();
    ASSERT_EQ(h.output->spoken.size(), 1u);
    EXPECT_EQ(h.output->spoken[0].kind, LiveSpeechRoute::Kind::localDevice);
    EXPECT_EQ(h.output->spoken[0].text, QStringLiteral("[vi-VN] Hello there"));
    EXPECT_TRUE(h.localRecognizer->suppressed);
    EXPECT_TRUE(h.live->isPlaying(kIncoming));
    h.advance(std::chrono::milliseconds(349));
    EXPECT_TRUE(h.localRecognizer->suppressed);
    h.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(h.localRecognizer->suppressed);
    EXPECT_FALSE(h.live->isPlaying(kIncoming));
}

// The events are built by hand because the order of their sequence numbers is the point: 0, 2, 1,
// 1. After 0 the next expected number is 1, so 2 waits in the buffer. The first 1 releases itself
// and then 2, which moves the expected number to 3; the second 1 is now below it and is dropped.
TEST(LiveEnginePipeline, EventsOfALifecycleAreReleasedInSequenceAndDuplicatesDropped) {
    LiveEngineHarness h;
    h.translation->gate.hold = true;
    h.startSession();
    const auto token = *h.localRecognizer->running;
    const auto event = [&](std::uint64_t sequence, const char* text) {
        return SequencedSpeechTranscriptEvent(token, sequence, QString::fromUtf8(text), false, true, QUuid::createUuid(), false);
    };
    PlaybackDiagnostics::setOverrideForTesting(true);
    LogCapture log;
    h.live->handleFinalTranscriptEvent(event(0, "one"), SpeechChannel::local);
    h.live->handleFinalTranscriptEvent(event(2, "three"), SpeechChannel::local);
    EXPECT_TRUE(h.live->hasPendingFinalTranscriptDelivery());
    EXPECT_TRUE(log.contains(QStringLiteral("expected_sequence=1 reason=waiting_for_prior_sequence buffered=true")));
    h.live->handleFinalTranscriptEvent(event(1, "two"), SpeechChannel::local);
    h.live->handleFinalTranscriptEvent(event(1, "two again"), SpeechChannel::local);
    EXPECT_TRUE(log.contains(QStringLiteral("expected_sequence=3 reason=duplicate_or_stale_sequence")));
    EXPECT_FALSE(h.live->hasPendingFinalTranscriptDelivery());
    QStringList texts;
    h.live->translationQueue(kOutgoing).forEachPending([&](const TranslationJob& job) { texts << job.text; });
    EXPECT_EQ(texts, (QStringList{"one", "two", "three"}));

    // An event of a lifecycle that is not running is refused before anything else.
    h.live->handleFinalTranscriptEvent(SequencedSpeechTranscriptEvent(999, 0, QStringLiteral("ghost"), false, true, QUuid::createUuid(), false),
                                       SpeechChannel::local);
    EXPECT_TRUE(log.contains(QStringLiteral("event=final_transcript_rejected")));
    EXPECT_EQ(h.live->translationQueue(kOutgoing).pendingCount(), 3);
}

// A phrase is checked on its way into the queue: text that trims to nothing and text of a muted
// direction are refused, each with its own reason in the log, and the refusals are counted per
// direction.
TEST(LiveEnginePipeline, PhrasesAreRefusedWhenStoppedMutedOrBlank) {
    LiveEngineHarness h;
    h.translation->gate.hold = true;
    h.startSession();
    PlaybackDiagnostics::setOverrideForTesting(true);
    LogCapture log;
    h.say(SpeechChannel::local, QStringLiteral(" \n "));
    EXPECT_TRUE(log.contains(QStringLiteral("reason=empty_transcript character_count=0")));
    h.state().routing.isOutgoingMuted = true;
    h.say(SpeechChannel::local, QStringLiteral("muted words"));
    EXPECT_TRUE(log.contains(QStringLiteral("reason=direction_disabled")));
    h.say(SpeechChannel::partner, QStringLiteral("partner still heard"));
    EXPECT_EQ(h.live->translationQueue(kIncoming).pendingCount(), 1);
    EXPECT_EQ(h.live->translationQueue(kOutgoing).pendingCount(), 0);
    EXPECT_EQ(h.live->diagnostics(kOutgoing).enqueueRejected, 2);
}

// The original audio is heard anyway, so the entry need not wait for the translation: it is there
// as pending when say returns. The answer later completes that same entry under the same trace ID
// and adds no second one.
TEST(LiveEnginePipeline, OriginalAudioShowsAPendingEntryAtOnceAndFillsItWithTheBackendsSourceText) {
    LiveEngineHarness h;
    h.launchEngine();
    h.state().setup.conversationSessionMode = ConversationSessionMode::originalAudioWithTranscript;
    h.translation->gate.hold = true;
    // The backend may send back a corrected source text along with the translation. The suffix
    // makes it visible that this text, not the recognised one, ends up as the original of the
    // entry.
    h.translation->answer = [](const FakeTranslationService::Call& call) {
        TranslationResult result;
        result.translatedText = QStringLiteral("Good morning");
        result.translatedSourceText = call.text + QStringLiteral(" (corrected)");
        return result;
    };
    h.startSession();
    EXPECT_TRUE(h.liveRouting->calls.contains(QStringLiteral("incoming")));
    EXPECT_TRUE(h.liveRouting->calls.contains(QStringLiteral("captureHandlers")));
    EXPECT_TRUE(h.localRecognizer->calls.contains(QStringLiteral("startExternal:vi-VN")));

    const auto said = h.say(SpeechChannel::local, QStringLiteral("Chào buổi sáng"));
    ASSERT_TRUE(h.entry(said.traceID));
    EXPECT_EQ(h.entry(said.traceID)->translationStatus(), ConversationTranscriptTranslationStatus::pending);
    runUntilIdle();
    h.translation->gate.releaseAll();
    runUntilIdle();
    const auto entry = h.entry(said.traceID);
    EXPECT_EQ(entry->translationStatus(), ConversationTranscriptTranslationStatus::completed);
    EXPECT_EQ(entry->originalText(), QStringLiteral("Chào buổi sáng (corrected)"));
    EXPECT_TRUE(h.output->spoken.empty()); // original audio is never spoken over
    EXPECT_EQ(h.transcript().size(), 1u);
}

// With the same language on both sides no translation is requested, so the entry is complete as
// soon as say returns, without running any pending work. The conversation context still gets a
// turn: its translated text is filled with the original, while the entry's own translation stays
// empty.
TEST(LiveEnginePipeline, AOneLanguageConversationCommitsAtOnceWithoutTranslation) {
    LiveEngineHarness h;
    h.launchEngine();
    h.state().setup.targetLanguage = AppLanguage::vietnamese();
    h.state().setup.conversationSessionMode = ConversationSessionMode::originalAudioWithTranscript;
    h.startSession();
    const auto said = h.say(SpeechChannel::partner, QStringLiteral("Xin chào"));
    const auto entry = h.entry(said.traceID);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->translationStatus(), ConversationTranscriptTranslationStatus::completed);
    EXPECT_FALSE(entry->translationRequested());
    EXPECT_TRUE(entry->translatedText().isEmpty());
    EXPECT_TRUE(h.translation->callsOf("translate").empty());
    const auto& turns = h.state().live.conversationContext.recentTurns();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].translatedText, QStringLiteral("Xin chào"));
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Original audio is live. Transcription is saved to History without translation."));
}

// The limit of 600 counts the phrases without the joining spaces, which is why 200 + 200 + 200 is
// accepted although the spoken text is 602 long. The first batch stops at two phrases, since 200 +
// 300 + 150 would be 650.
TEST(LiveEnginePipeline, PlaybackJoinsUpToThreePhrasesWithinSixHundredCharacters) {
    LiveEngineHarness h;
    h.output->gate.hold = true;
    h.translation->answer = [](const FakeTranslationService::Call& call) {
        TranslationResult result;
        result.translatedText = QString(call.text.toInt(), u'x');
        result.translatedSourceText = call.text;
        return result;
    };
    h.startSession();
    for (const char* length : {"200", "300", "150", "700", "200", "200", "200", "10", "10", "10", "10"})
        h.say(SpeechChannel::partner, QString::fromLatin1(length));
    runUntilIdle();
    QList<qsizetype> spoken;
    // Each turn reads the batch waiting at the gate. After its release the clock must pass the 350
    // ms echo guard, as the partner's direction counts as playing until then; the bound of ten
    // ends the loop should batches keep coming.
    for (int i = 0; i < 10 && h.output->gate.waitingCount() > 0; ++i) {
        spoken << h.output->spoken.back().text.size();
        h.output->gate.releaseAll();
        h.advance(std::chrono::milliseconds(350));
    }
    // Joined with one space each: 500 fits, 150 + 700 does not, 700 goes alone, 600 fits exactly,
    // three short ones at most.
    EXPECT_EQ(spoken, (QList<qsizetype>{501, 150, 700, 602, 32, 10}));
}

// A batch that fails is still counted in its queue afterwards, so no phrase is lost. The direction
// is paused instead, while the session and the other direction carry on.
TEST(LiveEnginePipeline, AFailingOutputPausesItsDirectionKeepsThePhrasesAndResumesWithTheSameBatch) {
    LiveEngineHarness h;
    h.startSession();
    h.output->failures.push_back(std::make_exception_ptr(TranslationRoutingError::virtualMicrophoneUnavailable()));
    h.say(SpeechChannel::local, QStringLiteral("first"));
    runUntilIdle();
    EXPECT_TRUE(h.live->isPlaybackPaused(kOutgoing));
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::red);
    EXPECT_EQ(h.state().status.statusMessage(),
              QStringLiteral("Voice to the virtual microphone is paused; its queued phrases were retained. Reload devices to retry."));
    ASSERT_EQ(h.errors->submissions.size(), 1u);
    EXPECT_EQ(h.errors->submissions[0].operation, QStringLiteral("play_translated_speech_local_to_partner"));

    h.say(SpeechChannel::local, QStringLiteral("second"));
    h.say(SpeechChannel::partner, QStringLiteral("other side"));
    runUntilIdle();
    h.advance(std::chrono::milliseconds(350));
    EXPECT_EQ(h.live->playbackQueue(kOutgoing).pendingCount(), 2);
    EXPECT_EQ(h.output->spoken.size(), 2u); // the failed one and the partner's
    EXPECT_TRUE(h.live->hasPendingOrActiveWork());

    // The retry takes in what the queue holds by now, so the phrase that arrived during the pause
    // is joined to the failed one.
    h.live->resumePausedPlaybackQueue(kOutgoing);
    runUntilIdle();
    EXPECT_EQ(h.output->spoken.back().text, QStringLiteral("[en-US] first [en-US] second"));
    EXPECT_EQ(h.live->playbackQueue(kOutgoing).pendingCount(), 0);
}

// Unlike a failing output, a failing translation ends the whole session: the hand-off is scheduled
// as session_error and the error text leads the status line.
TEST(LiveEnginePipeline, AFailedTranslationEndsTheSessionWithTheErrorAndAReport) {
    LiveEngineHarness h;
    h.startSession();
    h.translation->failures.push_back(std::make_exception_ptr(AppError(QStringLiteral("test.net"), 5, QStringLiteral("The network is down."))));
    const auto said = h.say(SpeechChannel::local, QStringLiteral("hello"));
    runUntilIdle();
    EXPECT_FALSE(h.state().live.isRunning());
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::red);
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("The network is down. Returning original audio to the background helper."));
    ASSERT_FALSE(h.errors->submissions.empty());
    EXPECT_EQ(h.errors->submissions.back().operation, QStringLiteral("translate_phrase"));
    EXPECT_TRUE(h.liveRouting->calls.contains(QStringLiteral("scheduleHandoff:session_error")));
    // The phrase is not lost: it stays in the transcript as a failed entry.
    ASSERT_TRUE(h.entry(said.traceID));
    EXPECT_EQ(h.entry(said.traceID)->translationStatus(), ConversationTranscriptTranslationStatus::failed);
}

// Whether the direction is enabled is checked again when the answer arrives, not just when the
// phrase is queued. The session still runs and the task is not cancelled, so the mute alone
// discards the answer; neither the transcript nor the output sees it.
TEST(LiveEnginePipeline, AnAnswerThatArrivesAfterMutingIsDroppedAndTheJobStaysQueued) {
    LiveEngineHarness h;
    h.translation->gate.hold = true;
    h.startSession();
    h.say(SpeechChannel::local, QStringLiteral("hello"));
    runUntilIdle();
    PlaybackDiagnostics::setOverrideForTesting(true);
    LogCapture log;
    h.state().routing.isOutgoingMuted = true;
    h.translation->gate.releaseAll();
    runUntilIdle();
    EXPECT_TRUE(log.contains(QStringLiteral("event=translation_response_discarded")));
    EXPECT_TRUE(log.contains(QStringLiteral("running=true task_cancelled=false")));
    EXPECT_EQ(h.live->translationQueue(kOutgoing).pendingCount(), 1);
    EXPECT_TRUE(h.transcript().empty());
    EXPECT_TRUE(h.output->spoken.empty());
}
