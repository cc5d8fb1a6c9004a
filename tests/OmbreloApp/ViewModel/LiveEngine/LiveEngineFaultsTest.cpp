/*
 * Ends live sessions abruptly, by a shown error or by a stop, and checks what is left of them: the
 * transcript entries, the stored session's status, the diagnostics summary and a phrase whose
 * match was still running. Phrases go in through say(), the loop is run by hand, and the results
 * are read from the view model's state and the fakes' records. Where an end has to meet unfinished
 * work, the translation gate is held first, so that requests stay unanswered until the error or
 * stop arrives.
 */
#include "LiveEngineHarness.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test;

// Fault mended: a session error used to drop the queued phrases of translated voice and leave
// pending entries pending for good.
TEST(LiveEngineFaults, ASessionErrorKeepsQueuedPhrasesAndPendingEntriesAsFailedInEveryMode) {
    for (const ConversationSessionMode mode : {ConversationSessionMode::translatedVoice, ConversationSessionMode::originalAudioWithTranscript}) {
        SCOPED_TRACE(toWire(mode).toStdString());
        LiveEngineHarness h;
        h.launchEngine();
        h.state().setup.conversationSessionMode = mode;
        // Held before the first phrase is spoken; otherwise the fake could answer and both entries
        // would be completed before the error comes.
        h.translation->gate.hold = true;
        h.startSession();
        const auto first = h.say(SpeechChannel::local, QStringLiteral("first"));
        const auto second = h.say(SpeechChannel::partner, QStringLiteral("second"));
        runUntilIdle();
        h.live->showError(QStringLiteral("The recogniser failed."));
        EXPECT_FALSE(h.state().live.isRunning());
        for (const QUuid& id : {first.traceID, second.traceID}) {
            const auto entry = h.entry(id);
            ASSERT_TRUE(entry);
            EXPECT_EQ(entry->translationStatus(), ConversationTranscriptTranslationStatus::failed);
            EXPECT_TRUE(entry->translatedText().isEmpty());
        }
        // Two phrases give two entries: failing them has to change the entries in place, not
        // append new ones.
        EXPECT_EQ(h.transcript().size(), 2u);
        EXPECT_EQ(h.live->translationQueue(kOutgoing).pendingCount(), 0);
    }
}

// Fault mended: a session that ended in an error used to stay "active" in the store.
TEST(LiveEngineFaults, ASessionThatEndedInAnErrorIsClosedAsInterruptedBeforeTheNextStart) {
    LiveEngineHarness h;
    h.startSession();
    // Copied now because showError() clears the runtime session, and the id is needed afterwards
    // to find the record.
    const QUuid failed = h.state().live.runtimeConversationSession->id;
    h.live->showError(QStringLiteral("The recogniser failed."));
    // The store may be updated after showError() has returned, so the loop is run until the record
    // changes.
    EXPECT_TRUE(h.settleUntil([&] { return h.sessions->records.at(failed).status == ConversationWorkSessionStatus::interrupted; }));
    EXPECT_FALSE(h.state().live.runtimeConversationSession);

    h.state().library.selectedConversationSession = std::nullopt; // a new session, not a resume
    h.startSession();
    ASSERT_TRUE(h.state().live.runtimeConversationSession);
    EXPECT_NE(h.state().live.runtimeConversationSession->id, failed);
    EXPECT_EQ(h.sessions->records.at(h.state().live.runtimeConversationSession->id).status, ConversationWorkSessionStatus::active);
}

TEST(LiveEngineFaults, TheSummaryOfADirectionCountsItsPhrasesWhenThePipelineResets) {
    LiveEngineHarness h;
    h.launchEngine();
    PlaybackDiagnostics::setOverrideForTesting(true);
    LogCapture log;
    h.startSession();
    // Starting must not write a summary for an empty pipeline, or the count of one line below
    // would no longer hold.
    EXPECT_FALSE(log.contains(QStringLiteral("event=translation_pipeline_summary")));
    h.say(SpeechChannel::local, QStringLiteral("one"));
    h.say(SpeechChannel::local, QStringLiteral("two"));
    runUntilIdle();
    h.output->gate.releaseAll();
    runUntilIdle();
    h.stopSession();
    const QStringList summaries = log.lines().filter(QStringLiteral("event=translation_pipeline_summary"));
    // Both phrases are local, so one line is written, and the direction without phrases adds none.
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_TRUE(summaries[0].contains(QStringLiteral("direction=local_to_partner reason=pipeline_reset final_delivered=2 enqueued=2 "
                                                     "enqueue_rejected=0 request_started=2 request_completed=2 request_failed=0 committed=2")))
        << summaries[0].toStdString();
    // The counters start again from 0 once the summary is out, so these two phrases cannot be
    // counted twice.
    EXPECT_EQ(h.live->diagnostics(kOutgoing).committed, 0);
}

// Fault mended: a stop or a session error that cut short the match of a one-language phrase
// against the shown suggestion used to lose the phrase.
TEST(LiveEngineFaults, AOneLanguagePhraseWhoseMatchIsCutShortIsKeptUntranslated) {
    for (const bool byError : {false, true}) {
        SCOPED_TRACE(byError ? "session error" : "stop");
        LiveEngineHarness h;
        h.launchEngine();
        h.startOneLanguageSessionWithSuggestion();
        // Held only once the session and its suggestion are in place, so the match of this phrase
        // is the work that gets stuck.
        h.translation->gate.hold = true;
        const auto said = h.say(SpeechChannel::local, QStringLiteral("Vâng"));
        runUntilIdle();
        ASSERT_TRUE(h.live->hasReplySuggestionMatchTask());
        if (byError) h.live->showError(QStringLiteral("The recogniser failed."));
        else h.stopSession();
        runUntilIdle();
        const auto entry = h.entry(said.traceID);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->originalText(), QStringLiteral("Vâng"));
        EXPECT_EQ(entry->translationStatus(), ConversationTranscriptTranslationStatus::completed);
        // Completed with no translation requested: the phrase counts as finished in its original
        // words.
        EXPECT_FALSE(entry->translationRequested());
        EXPECT_EQ(h.transcript().size(), 1u); // once, also when the cancelled match ends later
        EXPECT_FALSE(h.live->hasReplySuggestionMatchTask());
    }
}
