/*
 * Drives the speech transcription service through whole recognition cycles and checks which
 * transcript events come out, in what order and with which flags. A test queues scripts on a fake
 * engine, starts the service, feeds tones as speech and silence as pauses, then compares the
 * events the harness recorded. Each new recognition task takes the next queued script, so a script
 * must be queued before the speech that opens its task. The lengths of tone and silence are the
 * real input: they place the test just before or after a delay in the service, so changing one can
 * move a test to a different path.
 */
#include "SpeechRecognitionHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ombrelo;
using test::Recorded;
using K = Recorded::Kind;
using Step = ScriptedSpeechRecognitionEngine::Step;

namespace {
// Shared inputs of the tests. The streaming policy commits text while speech is still running; the
// waiting policy holds it for the recogniser's final result, with a time-out and a stable-partial
// rule as the other ways out.
const AppLanguage cyclesEnglish = AppLanguage::english();
const auto streaming = SpeechRecognitionCommitPolicy::translatedVoice(true);
const auto waiting = SpeechRecognitionCommitPolicy::translatedVoice(false);
const QString assistant = QStringLiteral("kAFAssistantErrorDomain");
} // namespace

// The plain waiting cycle: one second of silence passes the endpoint, the service ends the
// request's audio, and that releases the scripted final. The result is one event that completes
// the utterance and takes sequence 0.
TEST(RecognitionCycles, WaitingModeCommitsTheFinalResult) {
    test::SpeechRecognitionHarness h;
    h.engine->enqueueScript({Step::partial(0.3, QStringLiteral("Hello")), Step::finalAtEnd(QStringLiteral("Hello there."))});
    h.token = h.service->start(cyclesEnglish, h.microphoneInfo(), waiting);
    h.feed(test::tone(1.0), false);
    h.feed(test::silence(1.0), false);

    const auto finals = h.finals();
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].text, QStringLiteral("Hello there."));
    EXPECT_TRUE(finals[0].event->completesUtterance);
    EXPECT_FALSE(finals[0].event->continuesPrevious);
    EXPECT_EQ(finals[0].event->sequence, 0u);
    // The engine did produce "Hello" at 0.3 s, but waiting mode does not report it to the owner.
    EXPECT_TRUE(h.all(K::partial).empty());
    EXPECT_EQ(h.sequence(), (std::vector<K>{K::activityStarted, K::activityEnded, K::final, K::cycleEnded}));
    EXPECT_TRUE(h.engine->tasks()[0].audioEnded);
    EXPECT_EQ(h.scheduler->pendingCount(), 0u); // the time-out was cancelled by the final result
}

// The script holds a partial and no final, so only the time-out can end this cycle. The loop
// varies the policy's second field, which decides whether the latest text stands in for the
// missing final or is dropped.
TEST(RecognitionCycles, WaitingModeTimeOutFallsBackToTheLatestText) {
    for (bool fallback : {true, false}) {
        test::SpeechRecognitionHarness h;
        h.engine->enqueueScript({Step::partial(0.3, QStringLiteral("almost there"))});
        h.token = h.service->start(cyclesEnglish, h.microphoneInfo(), SpeechRecognitionCommitPolicy{true, fallback});
        h.feed(test::tone(0.5), false);
        h.feed(test::silence(0.6), false); // endpoint: audio ended, final awaited
        EXPECT_TRUE(h.finals().empty());
        // Long enough to outlast the final-result wait, which the loading test below brackets
        // between 1.9 and 2.1 s.
        h.wait(2.1);
        if (fallback) {
            ASSERT_EQ(h.finals().size(), 1u) << fallback;
            EXPECT_EQ(h.finals()[0].text, QStringLiteral("almost there"));
            EXPECT_TRUE(h.finals()[0].event->completesUtterance);
        } else {
            EXPECT_TRUE(h.finals().empty());
        }
        // With or without fallback text the cycle must close, and once only; otherwise the owner
        // would keep waiting for a sentence that has no result.
        EXPECT_EQ(h.all(K::cycleEnded).size(), 1u);
    }
}

// A recogniser still loading its model when the first sentence ends (a session started on a busy
// machine) keeps the sentence's audio and hears it once loaded: the wait for the final result counts
// from then, so the sentence is committed instead of lost to the time-out.
TEST(RecognitionCycles, TheFirstSentenceWaitsForARecogniserStillLoading) {
    // Loading starts before the service does, so the first task gets its whole sentence while the
    // engine cannot read any of it.
    test::SpeechRecognitionHarness h;
    h.engine->setLoading(true);
    h.engine->enqueueScript({Step::partial(0.3, QStringLiteral("Hello")), Step::finalAtEnd(QStringLiteral("Hello there."))});
    h.token = h.service->start(cyclesEnglish, h.microphoneInfo(), waiting);
    h.feed(test::tone(1.0), false);
    h.feed(test::silence(1.0), false); // endpoint: the audio ends while the model still loads
    h.wait(3.0);                       // longer than the final-result wait
    EXPECT_TRUE(h.finals().empty());
    EXPECT_TRUE(h.all(K::cycleEnded).empty());

    // Nothing is fed after this point: the final must come from the audio already queued, within a
    // tenth of a second of the engine becoming able to hear.
    h.engine->setLoading(false);
    h.wait(0.1);
    const auto finals = h.finals();
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].text, QStringLiteral("Hello there."));
    // The wide tolerance accepts 0.4 to 1.6 s, leaving room for some silence around the tone,
    // while a task that lost its audio during loading would be near zero and fail.
    EXPECT_NEAR(h.engine->tasks()[0].secondsAppended, 1.0, 0.6); // the sentence's audio, kept while loading

    // Once it can hear, the wait is the usual one.
    h.engine->setLoading(true);
    // This script has no final, so the second sentence can only be committed by the time-out,
    // which makes the moment of the commit a measure of the wait.
    h.engine->enqueueScript({Step::partial(0.3, QStringLiteral("Again"))});
    h.feed(test::tone(0.5), false);
    h.feed(test::silence(0.6), false);
    h.engine->setLoading(false);
    // The two waits bracket the time-out: still one final 1.9 s after loading ended, two finals at
    // 2.1 s. Counted from the endpoint, which came earlier during loading, the commit would
    // already have fallen before the first check.
    h.wait(1.9);
    EXPECT_EQ(h.finals().size(), 1u);
    h.wait(0.2);
    ASSERT_EQ(h.finals().size(), 2u);
    EXPECT_EQ(h.finals()[1].text, QStringLiteral("Again"));
}

// The remainder after a committed sentence loses its closing punctuation ("And you?" becomes
// "And you"), so the last sentence goes out when the cycle closes, completing the utterance.
TEST(RecognitionCycles, StreamingModeCommitsAtSentenceBoundaries) {
    for (bool preserve : {false, true}) {
        test::SpeechRecognitionHarness h;
        h.engine->enqueueScript({Step::partial(0.2, QStringLiteral("I am here")),
                                 Step::partial(0.4, QStringLiteral("I am here. And you")),
                                 Step::final(0.6, QStringLiteral("I am here. And you?"))});
        h.token = h.service->start(cyclesEnglish, h.microphoneInfo(), streaming, preserve);
        h.feed(test::tone(0.7), false);

        const auto finals = h.finals();
        ASSERT_EQ(finals.size(), 2u) << preserve;
        // The second partial adds words after the full stop, which proves the first sentence
        // finished. It goes out alone and leaves the utterance open, since "And you" is still to
        // come.
        EXPECT_EQ(finals[0].text, QStringLiteral("I am here."));
        EXPECT_FALSE(finals[0].event->completesUtterance);
        EXPECT_EQ(finals[1].text, QStringLiteral("And you"));
        EXPECT_TRUE(finals[1].event->continuesPrevious);
        EXPECT_TRUE(finals[1].event->completesUtterance);
        QStringList partials;
        for (const auto& p : h.all(K::partial)) partials << p.text;
        EXPECT_EQ(partials, QStringList({QStringLiteral("I am here"), QStringLiteral("And you")}));
        EXPECT_EQ(h.all(K::cycleEnded).size(), 1u);
    }

    // Keeping the last segment: a pending "Yes." is not taken by the boundary rule.
    test::SpeechRecognitionHarness h;
    // "Yes." ends in a full stop but nothing follows it, so it is the last segment. With the
    // preserve flag set it stays a partial instead of becoming a final.
    h.engine->enqueueScript({Step::partial(0.2, QStringLiteral("Yes."))});
    h.token = h.service->start(cyclesEnglish, h.microphoneInfo(), streaming, true);
    h.feed(test::tone(0.3), false);
    EXPECT_TRUE(h.finals().empty());
    ASSERT_EQ(h.all(K::partial).size(), 1u);
}

// A speaker who does not pause must still get text out. With 25 words and no punctuation, the
// first 18 are committed and the last 7 held back. The second text has 30 words, but its full stop
// after the twelfth wins, so the cut falls at the sentence.
TEST(RecognitionCycles, StreamingModeCommitsLongRunsOfWords) {
    const QString twentyFive = QStringLiteral("w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17 w18 w19 w20 w21 w22 w23 w24 w25");
    const QString sentenceFirst = QStringLiteral("a b c d e f g h i j k l. m n o p q r s t u v w x y z aa bb cc dd");
    struct Case { QString text; QString committed; };
    const Case cases[] = {
        {twentyFive, QStringLiteral("w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17 w18")},
        {sentenceFirst, QStringLiteral("a b c d e f g h i j k l.")},
    };
    for (const auto& c : cases) {
        test::SpeechRecognitionHarness h;
        h.engine->enqueueScript({Step::partial(0.2, c.text)});
        h.token = h.service->start(cyclesEnglish, h.microphoneInfo(), streaming);
        h.feed(test::tone(0.3), false);
        ASSERT_EQ(h.finals().size(), 1u) << c.text.toStdString();
        EXPECT_EQ(h.finals()[0].text, c.committed);
        // The held-back words are not reported as a partial either, at least not in the 0.1 s of
        // speech left after the result.
        EXPECT_TRUE(h.all(K::partial).empty());
    }
}

TEST(RecognitionCycles, StreamingEndpointCommitsAboutHalfASecondAfterTheLastLoudBuffer) {
    test::SpeechRecognitionHarness h;
    // the last partial comes at the end of the speech, so no stable-partial commit falls before the endpoint
    h.engine->enqueueScript({Step::partial(1.0, QStringLiteral("see you tomorrow"))});
    h.token = h.service->start(cyclesEnglish, h.microphoneInfo(), streaming);
    h.feed(test::silence(1.0), false);
    h.feed(test::tone(1.0), false);
    // Taken straight after the tone, so it marks the end of the last loud buffer on the harness
    // clock; the commit delay is measured from here.
    const double lastLoud = h.seconds();
    h.feed(test::silence(1.0), false);

    const auto finals = h.finals();
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].text, QStringLiteral("see you tomorrow"));
    EXPECT_TRUE(finals[0].event->completesUtterance);
    // Speech counts as ended 0.35 s after the last sound and the commit follows 0.2 s later, which
    // gives 0.55 s. The tolerance allows 0.50 to 0.60 s.
    EXPECT_NEAR(finals[0].at - lastLoud, 0.55, 0.05);
    EXPECT_EQ(h.sequence(), (std::vector<K>{K::activityStarted, K::partial, K::activityEnded, K::final, K::cycleEnded}));
}

TEST(RecognitionCycles, ResumedSpeechContinuesTheSameTask) {
    test::SpeechRecognitionHarness h;
    // The second partial is due at 1.2 s. The tone and the pause take 1.05 s, so it falls inside
    // the resumed speech and reaches the owner only if the first task is still the one listening.
    h.engine->enqueueScript({Step::partial(0.5, QStringLiteral("first part")),
                             Step::partial(1.2, QStringLiteral("first part and the rest"))});
    h.token = h.service->start(cyclesEnglish, h.microphoneInfo(), streaming);
    h.feed(test::tone(0.6), false);
    h.feed(test::silence(0.45), false); // speech ended at 0.35, the commit would fire at 0.55
    h.feed(test::tone(0.7), false);
    h.feed(test::silence(1.0), false);

    // One task and one final show that the resumed tone cancelled the pending commit. Had it
    // fired, "first part" would have gone out alone and the rest would have needed a new task.
    ASSERT_EQ(h.engine->tasks().size(), 1u);
    const auto finals = h.finals();
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].text, QStringLiteral("first part and the rest"));
}

// A click 0.45 s after a phrase cancels the phrase's endpoint commit; its discard must not lose the phrase.
TEST(RecognitionCycles, NoiseAfterAPhraseDoesNotLoseItsLastWords) {
    test::SpeechRecognitionHarness h;
    h.engine->enqueueScript({Step::partial(0.4, QStringLiteral("please send")),
                             Step::partial(1.0, QStringLiteral("please send the report"))});
    h.token = h.service->start(cyclesEnglish, h.microphoneInfo(), streaming);
    h.feed(test::tone(1.0), false);
    h.feed(test::silence(0.45), false);
    // The click starts 0.45 s into the pause, after the speech counted as ended at 0.35 s but
    // before the commit at 0.55 s. It therefore cancels that commit, and then turns out too short
    // to be speech itself.
    h.feed(test::tone(0.05, 0.5, 3000), false); // the click
    h.feed(test::silence(1.5), false);

    const auto finals = h.finals();
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].text, QStringLiteral("please send the report"));
    EXPECT_TRUE(finals[0].event->completesUtterance);
    EXPECT_EQ(h.all(K::cycleEnded).size(), 1u);

    // A click on its own still closes its cycle without committing what it produced.
    test::SpeechRecognitionHarness alone;
    // Here the click is the cycle's only sound, so "uh" has no real phrase behind it and is
    // dropped, unlike the text pending from the phrase above.
    alone.engine->enqueueScript({Step::partial(0.02, QStringLiteral("uh"))});
    alone.token = alone.service->start(cyclesEnglish, alone.microphoneInfo(), streaming);
    alone.feed(test::tone(0.05, 0.5, 3000), false);
    alone.feed(test::silence(1.5), false);
    EXPECT_TRUE(alone.finals().empty());
    EXPECT_EQ(alone.all(K::cycleEnded).size(), 1u);
}

// The third way out of waiting mode: a partial that stays unchanged for 1.5 s is committed
// although the speaker has not paused and no final has come.
TEST(RecognitionCycles, StablePartialCommitsWhileTheSpeakerTalksOn) {
    test::SpeechRecognitionHarness h;
    h.engine->enqueueScript({Step::partial(0.2, QStringLiteral("we agreed")),
                             Step::finalAtEnd(QStringLiteral("we agreed on friday"))});
    h.token = h.service->start(cyclesEnglish, h.microphoneInfo(), waiting);
    h.feed(test::tone(2.0), false); // "we agreed" unchanged for 1.5 s
    ASSERT_EQ(h.finals().size(), 1u);
    EXPECT_EQ(h.finals()[0].text, QStringLiteral("we agreed"));
    EXPECT_TRUE(h.finals()[0].event->completesUtterance);
    // The clock stands at 100 s when the session starts and the partial comes 0.2 s in, so the
    // commit is expected at about 101.7 s, before the tone ends at 102 s.
    EXPECT_NEAR(h.finals()[0].at - 100.2, 1.5, 0.05);
    h.feed(test::silence(1.0), false);
    const auto finals = h.finals();
    ASSERT_EQ(finals.size(), 2u);
    // The final repeats the whole sentence, "we agreed on friday". The part already committed is
    // taken off the front, so the owner gets only "on friday", marked as continuing the previous
    // event.
    EXPECT_EQ(finals[1].text, QStringLiteral("on friday"));
    EXPECT_TRUE(finals[1].event->continuesPrevious);
    EXPECT_EQ(finals[1].event->sequence, 1u);
}

// The error comes at 0.4 s, while the tone still runs. Under either code the pending "hello" is
// committed with the utterance left open, and the cycle closes; only 1111 is also reported to the
// owner as an error.
TEST(RecognitionCycles, TaskErrorsInStreamingMode) {
    for (int code : {1110, 1111}) {
        test::SpeechRecognitionHarness h;
        h.engine->enqueueScript({Step::partial(0.2, QStringLiteral("hello")), Step::error(0.4, assistant, code)});
        h.token = h.service->start(cyclesEnglish, h.microphoneInfo(), streaming);
        h.feed(test::tone(0.5), false);
        ASSERT_EQ(h.finals().size(), 1u);
        EXPECT_EQ(h.finals()[0].text, QStringLiteral("hello"));
        EXPECT_FALSE(h.finals()[0].event->completesUtterance);
        EXPECT_EQ(h.all(K::cycleEnded).size(), 1u);
        EXPECT_EQ(h.all(K::error).size(), code == 1110 ? 0u : 1u);
    }
}

// The first task fails at 0.3 s and is replaced; the replacement fails 0.1 s into its own run.
// More than half a second of speech remains, yet no third task opens, so a recogniser that keeps
// failing cannot cause endless restarts.
TEST(RecognitionCycles, WaitingModeTaskFailureDuringSpeechRestartsOnce) {
    test::SpeechRecognitionHarness h;
    h.engine->enqueueScript({Step::partial(0.2, QStringLiteral("one")), Step::error(0.3, QStringLiteral("net"), 7)});
    h.engine->enqueueScript({Step::error(0.1, QStringLiteral("net"), 7)});
    h.token = h.service->start(cyclesEnglish, h.microphoneInfo(), waiting);
    h.feed(test::tone(1.0), false);

    const auto failed = h.all(K::failedWhileActive);
    ASSERT_EQ(failed.size(), 2u);
    ASSERT_TRUE(failed[0].event);
    EXPECT_EQ(failed[0].text, QStringLiteral("one"));
    EXPECT_FALSE(failed[0].event->completesUtterance);
    EXPECT_EQ(h.engine->tasks().size(), 2u); // one restart in this speech, not two
    EXPECT_TRUE(h.all(K::error).empty());
    // The speech has not ended by the last check, so the cycle is still open although both of its
    // tasks are gone.
    EXPECT_TRUE(h.all(K::cycleEnded).empty());

    // after the endpoint: the fallback goes out as a final, no error reaches the owner
    test::SpeechRecognitionHarness after;
    // This error is held until the audio ends, so it arrives while the service awaits the final.
    // It then acts like a time-out: "two" is committed and completes the utterance.
    after.engine->enqueueScript({Step::partial(0.2, QStringLiteral("two")), Step::errorAtEnd(QStringLiteral("net"), 7)});
    after.token = after.service->start(cyclesEnglish, after.microphoneInfo(), waiting);
    after.feed(test::tone(0.5), false);
    after.feed(test::silence(0.7), false);
    ASSERT_EQ(after.finals().size(), 1u);
    EXPECT_TRUE(after.finals()[0].event->completesUtterance);
    EXPECT_EQ(after.sequence(), (std::vector<K>{K::activityStarted, K::activityEnded, K::final, K::cycleEnded}));
}

// The recogniser has already heard the first sentence here, so its latest text can stand for it.
// New speech commits that text through the interruption event instead of waiting any longer.
TEST(RecognitionCycles, NewSpeechInterruptsTheFinalResultWait) {
    test::SpeechRecognitionHarness h;
    h.engine->enqueueScript({Step::partial(0.2, QStringLiteral("first thought"))});
    h.engine->enqueueScript({Step::partial(0.2, QStringLiteral("second"))});
    h.token = h.service->start(cyclesEnglish, h.microphoneInfo(), waiting);
    h.feed(test::tone(0.5), false);
    h.feed(test::silence(0.6), false); // awaiting the final
    h.feed(test::tone(0.3), false);

    const auto interrupted = h.all(K::interrupted);
    ASSERT_EQ(interrupted.size(), 1u);
    EXPECT_EQ(interrupted[0].text, QStringLiteral("first thought"));
    EXPECT_TRUE(interrupted[0].event->completesUtterance);
    EXPECT_EQ(h.all(K::activityStarted).size(), 1u); // not for the interrupting speech
    const auto tasks = h.engine->tasks();
    ASSERT_EQ(tasks.size(), 2u);
    // The narrow tolerance works both ways: less than 0.27 s would mean the start of the new
    // speech was cut off, more than 0.33 s that audio of the old sentence leaked into the new
    // task.
    EXPECT_NEAR(tasks[1].secondsAppended, 0.3, 0.03); // the new task hears the new speech from its start
}

// New speech while the recogniser has not yet heard the ended sentence (still loading its model, or
// seconds behind on a busy machine) does not cut it off: the sentence is set aside, its final result
// comes once the recogniser gets to it, and it keeps its place before the next one.
TEST(RecognitionCycles, NewSpeechSetsAsideASentenceTheRecogniserHasNotHeardYet) {
    test::SpeechRecognitionHarness h;
    h.engine->setLoading(true);
    // Neither script has a partial, so there is no text to fall back on. Both sentences can only
    // come from tasks that were kept alive until loading ended.
    h.engine->enqueueScript({Step::finalAtEnd(QStringLiteral("First thought."))});
    h.engine->enqueueScript({Step::finalAtEnd(QStringLiteral("Second thought."))});
    h.token = h.service->start(cyclesEnglish, h.microphoneInfo(), waiting);
    h.feed(test::tone(0.5), false);
    h.feed(test::silence(0.6), false); // endpoint while the model still loads
    h.feed(test::tone(0.5), false);    // the next sentence
    h.feed(test::silence(0.6), false);
    h.wait(12.0); // longer than any final-result wait: a recogniser that cannot hear yet is not stuck
    EXPECT_TRUE(h.finals().empty());
    const auto interrupted = h.all(K::interrupted);
    ASSERT_EQ(interrupted.size(), 1u);
    EXPECT_FALSE(interrupted[0].event); // nothing committed in place of what the recogniser will hear

    h.engine->setLoading(false);
    h.wait(0.1);
    auto finals = h.finals();
    ASSERT_EQ(finals.size(), 2u);
    ASSERT_TRUE(finals[0].event && finals[1].event);
    // The finals are recorded as they arrive, and this test does not fix that order. What counts
    // is the sequence number: the sentence set aside keeps 0 even if the later one is delivered
    // first.
    if (finals[1].event->sequence < finals[0].event->sequence) std::swap(finals[0], finals[1]);
    EXPECT_EQ(finals[0].text, QStringLiteral("First thought."));
    EXPECT_EQ(finals[0].event->sequence, 0u);
    EXPECT_TRUE(finals[0].event->completesUtterance);
    EXPECT_EQ(finals[1].text, QStringLiteral("Second thought."));
    EXPECT_EQ(finals[1].event->sequence, 1u);
}

// Two ways to cut a cycle short. Suppressing the input cancels the task and throws its text away
// without a final or a cycle end; stopping with a commit turns the pending text into the closing
// event.
TEST(RecognitionCycles, SuppressionDiscardsTheCycleAndStopCommitsThePendingText) {
    test::SpeechRecognitionHarness h;
    h.engine->enqueueScript({Step::partial(0.2, QStringLiteral("lost words"))});
    h.engine->enqueueScript({Step::partial(0.2, QStringLiteral("two words"))});
    h.token = h.service->start(cyclesEnglish, h.microphoneInfo(), waiting);
    h.feed(test::tone(0.3), false);
    h.service->setInputSuppressed(true);
    // Sound fed while suppressed must not open a task: it would use up the second script, which
    // the speech after the release needs.
    h.feed(test::tone(0.3), false);
    h.service->setInputSuppressed(false);
    EXPECT_TRUE(h.finals().empty());
    EXPECT_TRUE(h.all(K::cycleEnded).empty());
    EXPECT_TRUE(h.engine->tasks()[0].cancelled);

    h.feed(test::tone(0.3), false);
    // The closing event is handed back to the caller and does not come through the final callback,
    // as the empty list of finals below shows. A caller that ignores the return value loses "two
    // words".
    const auto closing = h.service->stop(true);
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->text, QStringLiteral("two words"));
    EXPECT_TRUE(closing->closesLifecycle);
    // The discarded cycle used up no number, so the closing event is the first of its lifecycle. A
    // gap here would leave a receiver waiting for an event that does not exist.
    EXPECT_EQ(closing->sequence, 0u);
    // nothing of the stopped lifecycle arrives later
    h.wait(3.0);
    EXPECT_TRUE(h.finals().empty());
}

TEST(RecognitionCycles, EventsOfALifecycleArriveInSequenceAcrossCycles) {
    test::SpeechRecognitionHarness h;
    for (const char* text : {"one.", "two.", "three."}) h.engine->enqueueScript({Step::finalAtEnd(QString::fromUtf8(text))});
    // Audio comes from the caller rather than a microphone, hence the true passed to each feed
    // below.
    h.token = h.service->startExternalAudio(cyclesEnglish);
    for (int i = 0; i < 3; ++i) {
        h.feed(test::tone(0.4), true);
        h.feed(test::silence(0.8), true);
    }
    const auto closing = h.service->stop(true);
    SequencedSpeechTranscriptBuffer buffer;
    QStringList texts;
    // Events go through the same kind of buffer a receiver would use to put them in order, so the
    // test checks both the numbering and the resulting text.
    for (const auto& f : h.finals()) {
        for (const auto& e : buffer.insert(*f.event)) texts << e.text.value_or(QString());
    }
    ASSERT_TRUE(closing);
    // Three sentences take 0, 1 and 2, so the closing event is 3. It must come out at once and
    // alone, which shows that nothing before it is still missing.
    EXPECT_EQ(buffer.insert(*closing).size(), 1u);
    EXPECT_EQ(texts, QStringList({QStringLiteral("one."), QStringLiteral("two."), QStringLiteral("three.")}));
    EXPECT_EQ(closing->sequence, 3u);
}

TEST(RecognitionCycles, DiagnosticLinesOnlyWhileDebugLoggingIsOn) {
    for (bool enabled : {false, true}) {
        // Set before the harness exists, so that lines written while the session starts are
        // covered too.
        PlaybackDiagnostics::setOverrideForTesting(enabled);
        test::LogCapture log;
        test::SpeechRecognitionHarness h;
        h.engine->enqueueScript({Step::partial(0.2, QStringLiteral("hi")), Step::finalAtEnd(QStringLiteral("hi there"))});
        h.token = h.service->start(cyclesEnglish, h.microphoneInfo(), waiting);
        h.feed(test::tone(0.5), false);
        h.feed(test::silence(0.7), false);
        h.service->stop(true);
        // The override belongs to the class, not to an object, so it would otherwise carry over
        // into later tests. The captured log keeps its lines for the checks below.
        PlaybackDiagnostics::setOverrideForTesting(std::nullopt);
        // Fragments that end in an equals sign stop short of values that can differ between runs.
        // In the last line the count of 2 is the final "hi there" plus the closing event, and
        // nothing was pending at the stop.
        const QStringList expected = {
            QStringLiteral("event=speech_recognition_started direction=local_to_partner lifecycle=1 language=en-US input_device_id="),
            QStringLiteral("event=speech_recognition_activated direction=local_to_partner lifecycle=1 generation=1 input_mode=device"),
            QStringLiteral("event=speech_activity_ended"),
            QStringLiteral("event=speech_awaiting_final direction=local_to_partner lifecycle=1 generation=1 input_mode=device reason=endpoint"),
            QStringLiteral("event=speech_final_received trace="),
            QStringLiteral("event=speech_recognition_stopped direction=local_to_partner lifecycle=1 input_mode=device final_event_count=2 committed_pending=false"),
        };
        // Each line must be present with logging on and absent with it off, so one comparison
        // covers both passes.
        for (const auto& line : expected) EXPECT_EQ(log.contains(line), enabled) << line.toStdString();
    }
}
