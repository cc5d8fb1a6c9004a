/*
 * Drives the live engine through a harness with fake translation, recogniser and output services,
 * and checks how suggested replies are asked for, shown, matched, spoken and dropped. A partner
 * phrase can lead to a suggestion, while a phrase of the user said when one is shown is first
 * matched against it and translated only if it was not used. Tests script the fakes, say a phrase,
 * run the loop until idle and then read the engine state and the recorded calls. Holding a gate
 * stops a fake service part-way, so that the states in between can be checked.
 */
#include "LiveEngineHarness.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test;

namespace {

// Shows a suggestion as the backend's answer to a partner phrase would.
void showSuggestion(LiveEngineHarness& h, const ReplySuggestion& suggestion) {
    // The source id is freshly made, so the suggestion points at no phrase the test has said. This
    // lets a test begin with a shown suggestion without a partner phrase adding its own calls and
    // transcript entry.
    h.live->setActiveReplySuggestion(suggestion, false, QUuid::createUuid());
}

} // namespace

// The suggestion takes two backend steps: the translation answers with a pending suggestion and
// its route, then a resolution delivers the text. The gate is opened one step at a time so that
// the loading state between them can be seen.
TEST(LiveEngineSuggestions, APartnerPhraseAsksForASuggestionThatIsShownAtItsEntry) {
    LiveEngineHarness h;
    h.launchEngine();
    // Set after the launch and before the session starts, so the first phrase is already handled
    // with suggestions on.
    h.state().setup.isReplySuggestionsEnabled = true;
    h.translation->answer = [](const FakeTranslationService::Call& call) {
        TranslationResult result;
        result.translatedText = QStringLiteral("Bạn khỏe không?");
        result.translatedSourceText = call.text;
        result.replySuggestionStatus = ReplySuggestionStatus::pending;
        result.pendingReplySuggestion = PendingReplySuggestion{QStringLiteral("t"), ReplySuggestionRoute::expert};
        return result;
    };
    h.startSession();
    // Held only once the session is running, so that the phrase's own calls are the ones that
    // wait.
    h.translation->gate.hold = true;
    const auto said = h.say(SpeechChannel::partner, QStringLiteral("How are you?"));
    runUntilIdle();
    h.translation->gate.releaseOne(); // the translation
    runUntilIdle();
    EXPECT_TRUE(h.translation->callsOf("translate").front().suggestReply);
    EXPECT_TRUE(h.state().live.isReplySuggestionLoading());
    EXPECT_EQ(h.state().live.pendingReplySuggestionRoute(), ReplySuggestionRoute::expert);
    // The source entry is known while the suggestion is still loading, and it must stay the same
    // once the text arrives.
    EXPECT_EQ(h.state().live.replySuggestionSourceEntryID(), said.traceID);
    h.translation->gate.releaseAll(); // the resolution
    runUntilIdle();
    EXPECT_FALSE(h.state().live.isReplySuggestionLoading());
    EXPECT_EQ(h.state().live.replySuggestion(), FakeTranslationService::suggestion());
    EXPECT_EQ(h.state().live.replySuggestionSourceEntryID(), said.traceID);
    EXPECT_TRUE(h.live->canSpeakReplySuggestion());
    // While a suggestion waits to be matched the user's recogniser waits for final results.
    EXPECT_EQ(h.localRecognizer->fastResponses, false);
    EXPECT_EQ(h.localRecognizer->preservesFinalSegment, true);
}

// Fault mended: a phrase of the user that matched the shown suggestion used to vanish.
TEST(LiveEngineSuggestions, AUserPhraseThatUsedTheSuggestionIsRecordedAndTheSuggestionIsSpokenToThePartner) {
    LiveEngineHarness h;
    h.startSession();
    showSuggestion(h, FakeTranslationService::suggestion());
    // The fake now reports that the phrase did use the suggestion, which makes the match the only
    // backend call for it.
    h.translation->matchAnswer = true;
    const auto said = h.say(SpeechChannel::local, QStringLiteral("Sounds good"));
    runUntilIdle();
    EXPECT_EQ(h.translation->callsOf("match").size(), 1u);
    EXPECT_TRUE(h.translation->callsOf("translate").empty());
    const auto entry = h.entry(said.traceID);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->originalText(), QStringLiteral("Sounds good"));
    // No translation was requested, so this text comes from the shown suggestion, while the
    // original stays what the user actually said.
    EXPECT_EQ(entry->translatedText(), QStringLiteral("Nghe hay đấy"));
    EXPECT_EQ(entry->translationStatus(), ConversationTranscriptTranslationStatus::completed);
    ASSERT_EQ(h.output->spoken.size(), 1u);
    EXPECT_EQ(h.output->spoken[0].text, QStringLiteral("Nghe hay đấy"));
    EXPECT_EQ(h.output->spoken[0].kind, LiveSpeechRoute::Kind::virtualMicrophone);
    EXPECT_TRUE(h.state().live.isReplySuggestionUsed());
    // A phrase settled by a match must still enter the conversation context, just as its
    // transcript entry does.
    const auto& turns = h.state().live.conversationContext.recentTurns();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].translatedText, QStringLiteral("Nghe hay đấy"));
}

// Runs twice: first the match finds the suggestion unused, then the match call itself fails. Both
// must end in one ordinary translation under the phrase's own id, with the suggestion cleared and
// the session still running.
TEST(LiveEngineSuggestions, AnUnusedOrUnreachableMatchTranslatesThePhraseAsUsual) {
    for (const bool unreachable : {false, true}) {
        SCOPED_TRACE(unreachable);
        LiveEngineHarness h;
        h.startSession();
        showSuggestion(h, FakeTranslationService::suggestion());
        // Queued before the phrase is said, so the match, which comes first, meets the failure and
        // the translation after it succeeds.
        if (unreachable) h.translation->failures.push_back(std::make_exception_ptr(AppError(QStringLiteral("test.net"), 1, QStringLiteral("down"))));
        const auto said = h.say(SpeechChannel::local, QStringLiteral("Something else"));
        runUntilIdle();
        EXPECT_EQ(h.translation->callsOf("translate").size(), 1u);
        EXPECT_EQ(h.translation->callsOf("translate").front().requestID, said.traceID);
        EXPECT_FALSE(h.state().live.replySuggestion());
        EXPECT_TRUE(h.state().live.isRunning());
    }
}

TEST(LiveEngineSuggestions, ASpokenSuggestionGoesAloneToThePartnerAndIsMarkedUsed) {
    LiveEngineHarness h;
    h.startSession();
    showSuggestion(h, FakeTranslationService::suggestion());
    // Holding the output keeps the playback unfinished, which leaves time to check the status
    // message before the suggestion counts as used.
    h.output->gate.hold = true;
    h.live->speakReplySuggestion();
    // Checked before the loop runs: the pending flag is set within the call itself, and it blocks
    // a second playback straight away.
    EXPECT_TRUE(h.state().live.isReplySuggestionPlaybackPending());
    EXPECT_FALSE(h.live->canSpeakReplySuggestion());
    runUntilIdle();
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Sending suggested reply to the partner."));
    h.output->gate.releaseAll();
    runUntilIdle();
    ASSERT_EQ(h.output->spoken.size(), 1u);
    EXPECT_EQ(h.output->spoken[0].text, QStringLiteral("Nghe hay đấy"));
    EXPECT_FALSE(h.state().live.isReplySuggestionPlaybackPending());
    EXPECT_TRUE(h.state().live.isReplySuggestionUsed());
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Listening for the next phrase.")); // idle once nothing is left
}

TEST(LiveEngineSuggestions, ClassifiedPartnerPhrasesOfferAManualRequestUpToTwenty) {
    LiveEngineHarness h;
    // Each answer only marks a suggestion as available, so nothing is resolved until the user asks
    // for it.
    h.translation->answer = [](const FakeTranslationService::Call& call) {
        TranslationResult result;
        result.translatedText = call.text;
        result.translatedSourceText = call.text;
        result.replySuggestionStatus = ReplySuggestionStatus::available;
        result.pendingReplySuggestion = PendingReplySuggestion{QStringLiteral("t"), ReplySuggestionRoute::standard};
        return result;
    };
    h.startSession();
    std::vector<QUuid> ids;
    // Phrases 0 to 20 make 21 candidates. With a limit of 20 the oldest, "question 0", is dropped
    // and the newest remains.
    for (int i = 0; i < 21; ++i) {
        ids.push_back(h.say(SpeechChannel::partner, QStringLiteral("question %1").arg(i)).traceID);
        runUntilIdle();
        h.advance(std::chrono::milliseconds(350));
    }
    EXPECT_TRUE(h.translation->callsOf("translate").front().classify);
    EXPECT_EQ(h.state().live.manualReplySuggestionEntryIDs().size(), 20);
    EXPECT_FALSE(h.state().live.manualReplySuggestionEntryIDs().contains(ids.front()));
    ASSERT_TRUE(h.live->canRequestManualReplySuggestion());

    // Asks for the newest phrase, which the limit has kept. Loading must show at once, before the
    // loop has run.
    h.live->requestReplySuggestion(ids.back());
    EXPECT_TRUE(h.state().live.isReplySuggestionLoading());
    runUntilIdle();
    EXPECT_EQ(h.state().live.replySuggestion(), FakeTranslationService::suggestion());
    EXPECT_EQ(h.state().live.replySuggestionSourceEntryID(), ids.back());
    // Resolving takes the entry's pending suggestion, so a repeated request for the same entry
    // adds no second resolve call.
    h.live->requestReplySuggestion(ids.back()); // used up
    EXPECT_EQ(h.translation->callsOf("resolve").size(), 1u);
}

// Fault mended: a stop during the match of a one-language phrase used to lose the phrase.
TEST(LiveEngineSuggestions, AOneLanguagePhraseWhoseMatchIsCutShortByAStopIsKeptUntranslated) {
    LiveEngineHarness h;
    h.launchEngine();
    // With this target and the transcript-only mode, phrases are kept in their own language and
    // need no translation.
    h.state().setup.targetLanguage = AppLanguage::vietnamese();
    h.state().setup.conversationSessionMode = ConversationSessionMode::originalAudioWithTranscript;
    h.startSession();
    showSuggestion(h, FakeTranslationService::suggestion(QStringLiteral("Được"), QStringLiteral("Được")));
    // Keeps the match unanswered, so that the stop arrives while its task still exists.
    h.translation->gate.hold = true;
    const auto said = h.say(SpeechChannel::local, QStringLiteral("Vâng"));
    runUntilIdle();
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Checking whether the suggested reply was used..."));
    EXPECT_TRUE(h.live->hasReplySuggestionMatchTask());
    h.stopSession();
    const auto entry = h.entry(said.traceID);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->originalText(), QStringLiteral("Vâng"));
    // The entry counts as completed although the match never answered, because a one-language
    // phrase has no translation to wait for. The single transcript entry shows that the stop did
    // not record it twice.
    EXPECT_EQ(entry->translationStatus(), ConversationTranscriptTranslationStatus::completed);
    EXPECT_EQ(h.transcript().size(), 1u);
}

TEST(LiveEngineSuggestions, AOneLanguagePartnerPhraseAsksForItsOwnSuggestion) {
    LiveEngineHarness h;
    h.launchEngine();
    h.state().setup.targetLanguage = AppLanguage::vietnamese();
    h.state().setup.conversationSessionMode = ConversationSessionMode::originalAudioWithTranscript;
    h.state().setup.isReplySuggestionsEnabled = true;
    h.startSession();
    const auto said = h.say(SpeechChannel::partner, QStringLiteral("Anh khỏe không?"));
    // Loading begins as soon as the phrase is said, before any backend answer.
    EXPECT_TRUE(h.state().live.isReplySuggestionLoading());
    runUntilIdle();
    // There is no translation to carry the suggestion here, so a separate route call asks for it
    // under the phrase's trace id.
    ASSERT_EQ(h.translation->callsOf("route").size(), 1u);
    EXPECT_EQ(h.translation->callsOf("route").front().requestID, said.traceID);
    EXPECT_EQ(h.state().live.replySuggestion(), FakeTranslationService::suggestion());
}
