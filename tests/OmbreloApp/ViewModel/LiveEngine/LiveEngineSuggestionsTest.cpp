/*
 * Drives the live engine through its harness to check how reply suggestions are asked for, shown,
 * matched with the user's phrases, spoken and withdrawn. A partner phrase leads to a suggestion
 * through its translation, or through a route call of its own in a one-language session. A
 * complete user phrase is first compared with the shown suggestion and handled as an ordinary
 * phrase if it did not use it. The fakes take queued failures and can hold calls at a gate, which
 * lets a test look at the state between two steps before runUntilIdle finishes the work.
 */
#include "LiveEngineHarness.h"

#include "OmbreloCore/Backend/ServerAPIError.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test;

namespace {

// Shows a suggestion as the backend's answer to a partner phrase would.
void showSuggestion(LiveEngineHarness& h, const ReplySuggestion& suggestion) {
    // The anchor is a fresh id that belongs to no transcript entry, and false leaves the
    // suggestion unused, so it can still be matched or spoken.
    h.live->setActiveReplySuggestion(suggestion, false, QUuid::createUuid());
}

} // namespace

TEST(LiveEngineSuggestions, APartnerPhraseAsksForASuggestionThatIsShownAtItsEntry) {
    LiveEngineHarness h;
    h.launchEngine();
    h.state().setup.isReplySuggestionsEnabled = true;
    h.translation->answer = [](const FakeTranslationService::Call& call) {
        TranslationResult result;
        result.translatedText = QStringLiteral("Bạn khỏe không?");
        result.translatedSourceText = call.text;
        // A pending status together with a pending suggestion makes the engine show the
        // translation's result first and fetch the suggestion with a second call.
        result.replySuggestionStatus = ReplySuggestionStatus::pending;
        result.pendingReplySuggestion = PendingReplySuggestion{QStringLiteral("t"), ReplySuggestionRoute::expert};
        return result;
    };
    h.startSession();
    // Held before the phrase is said, so that the translation and the resolution each stop at the
    // gate. Releasing one call exposes the loading state between them, which would otherwise pass
    // unseen.
    h.translation->gate.hold = true;
    const auto said = h.say(SpeechChannel::partner, QStringLiteral("How are you?"));
    runUntilIdle();
    h.translation->gate.releaseOne(); // the translation
    runUntilIdle();
    EXPECT_TRUE(h.translation->callsOf("translate").front().suggestReply);
    EXPECT_TRUE(h.state().live.isReplySuggestionLoading());
    EXPECT_EQ(h.state().live.pendingReplySuggestionRoute(), ReplySuggestionRoute::expert);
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
    // The match says the phrase used the suggestion, so the suggestion's own partner text serves
    // as the translation and no translate call may be made.
    h.translation->matchAnswer = true;
    const auto said = h.say(SpeechChannel::local, QStringLiteral("Sounds good"));
    runUntilIdle();
    EXPECT_EQ(h.translation->callsOf("match").size(), 1u);
    EXPECT_TRUE(h.translation->callsOf("translate").empty());
    const auto entry = h.entry(said.traceID);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->originalText(), QStringLiteral("Sounds good"));
    // This text comes from the suggestion. The transcript entry, the spoken output and the
    // conversation context all have to carry the same string.
    EXPECT_EQ(entry->translatedText(), QStringLiteral("Nghe hay đấy"));
    EXPECT_EQ(entry->translationStatus(), ConversationTranscriptTranslationStatus::completed);
    ASSERT_EQ(h.output->spoken.size(), 1u);
    EXPECT_EQ(h.output->spoken[0].text, QStringLiteral("Nghe hay đấy"));
    EXPECT_EQ(h.output->spoken[0].kind, LiveSpeechRoute::Kind::virtualMicrophone);
    EXPECT_TRUE(h.state().live.isReplySuggestionUsed());
    const auto& turns = h.state().live.conversationContext.recentTurns();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].translatedText, QStringLiteral("Nghe hay đấy"));
}

TEST(LiveEngineSuggestions, AnUnusedOrUnreachableMatchTranslatesThePhraseAsUsual) {
    // The match either answers with the fake's default or throws. Both must end alike: the phrase
    // is translated under its own trace id and the session goes on.
    for (const bool unreachable : {false, true}) {
        SCOPED_TRACE(unreachable);
        LiveEngineHarness h;
        h.startSession();
        showSuggestion(h, FakeTranslationService::suggestion());
        // Only one failure is queued and the match is the first call to take it, so the
        // translation that follows succeeds.
        if (unreachable) h.translation->failures.push_back(std::make_exception_ptr(AppError(QStringLiteral("test.net"), 1, QStringLiteral("down"))));
        const auto said = h.say(SpeechChannel::local, QStringLiteral("Something else"));
        runUntilIdle();
        EXPECT_EQ(h.translation->callsOf("translate").size(), 1u);
        EXPECT_EQ(h.translation->callsOf("translate").front().requestID, said.traceID);
        // A phrase that did not use the suggestion also takes it off the screen, even when the
        // match could not be made.
        EXPECT_FALSE(h.state().live.replySuggestion());
        EXPECT_TRUE(h.state().live.isRunning());
    }
}

TEST(LiveEngineSuggestions, ASpokenSuggestionGoesAloneToThePartnerAndIsMarkedUsed) {
    LiveEngineHarness h;
    h.startSession();
    showSuggestion(h, FakeTranslationService::suggestion());
    h.output->gate.hold = true;
    h.live->speakReplySuggestion();
    // Pending is set within the call, before any queued work runs, so a second attempt is already
    // refused while the first has not reached the output.
    EXPECT_TRUE(h.state().live.isReplySuggestionPlaybackPending());
    EXPECT_FALSE(h.live->canSpeakReplySuggestion());
    runUntilIdle();
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Sending suggested reply to the partner."));
    // Used is set and pending cleared once the held playback is let through, so the two flags
    // change hands around the actual output.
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
    h.translation->answer = FakeTranslationService::classifiedForAReply;
    h.startSession();
    std::vector<QUuid> ids;
    // One more than the limit: phrases 0 to 20 are said, phrase 0 drops out as the oldest, and 1
    // to 20 stay requestable.
    for (int i = 0; i < 21; ++i) {
        ids.push_back(h.say(SpeechChannel::partner, QStringLiteral("question %1").arg(i)).traceID);
        // Each phrase settles before the next is said, so the order of the entries is the order of
        // ids and ids.front() is the one to be dropped.
        runUntilIdle();
        h.advance(std::chrono::milliseconds(350));
    }
    EXPECT_TRUE(h.translation->callsOf("translate").front().classify);
    EXPECT_EQ(h.state().live.manualReplySuggestionEntryIDs().size(), 20);
    EXPECT_FALSE(h.state().live.manualReplySuggestionEntryIDs().contains(ids.front()));
    ASSERT_TRUE(h.live->canRequestManualReplySuggestion());

    h.live->requestReplySuggestion(ids.back());
    EXPECT_TRUE(h.state().live.isReplySuggestionLoading());
    runUntilIdle();
    EXPECT_EQ(h.state().live.replySuggestion(), FakeTranslationService::suggestion());
    EXPECT_EQ(h.state().live.replySuggestionSourceEntryID(), ids.back());
    // The first request used this entry, so a second one must not reach the service and the number
    // of resolve calls stays at one.
    h.live->requestReplySuggestion(ids.back()); // used up
    EXPECT_EQ(h.translation->callsOf("resolve").size(), 1u);
}

TEST(LiveEngineSuggestions, AOneLanguagePartnerPhraseAsksForItsOwnSuggestion) {
    LiveEngineHarness h;
    h.launchEngine();
    h.state().setup.targetLanguage = AppLanguage::vietnamese();
    h.state().setup.conversationSessionMode = ConversationSessionMode::originalAudioWithTranscript;
    h.state().setup.isReplySuggestionsEnabled = true;
    h.startSession();
    const auto said = h.say(SpeechChannel::partner, QStringLiteral("Anh khỏe không?"));
    // There is no translation to wait for here, so loading starts within say() itself. The route
    // call then carries the phrase's trace id, which ties the answer to its entry.
    EXPECT_TRUE(h.state().live.isReplySuggestionLoading());
    runUntilIdle();
    ASSERT_EQ(h.translation->callsOf("route").size(), 1u);
    EXPECT_EQ(h.translation->callsOf("route").front().requestID, said.traceID);
    EXPECT_EQ(h.state().live.replySuggestion(), FakeTranslationService::suggestion());
}

TEST(LiveEngineSuggestions, TheShownSuggestionKeepsItsAnchorWhenMarkedUsedAndLosesItWhenHidden) {
    LiveEngineHarness h;
    h.startSession();
    const QUuid anchor = QUuid::createUuid();
    h.live->setActiveReplySuggestion(FakeTranslationService::suggestion(), false, anchor);
    // Passing no anchor along with a suggestion keeps the present anchor instead of clearing it,
    // so marking as used does not need to know the source entry.
    h.live->setActiveReplySuggestion(FakeTranslationService::suggestion(), true, std::nullopt);
    EXPECT_EQ(h.state().live.replySuggestionSourceEntryID(), anchor);
    EXPECT_TRUE(h.state().live.isReplySuggestionUsed());
    // Withdrawing the request keeps the shown suggestion and its anchor.
    h.state().live.isReplySuggestionLoading = true;
    h.live->cancelPendingReplySuggestion(false);
    EXPECT_FALSE(h.state().live.isReplySuggestionLoading());
    EXPECT_EQ(h.state().live.replySuggestionSourceEntryID(), anchor);
    // With no suggestion the other two arguments are ignored: neither the true nor the anchor
    // passed here may survive in the state.
    h.live->setActiveReplySuggestion(std::nullopt, true, anchor);
    EXPECT_FALSE(h.state().live.replySuggestionSourceEntryID());
    EXPECT_FALSE(h.state().live.isReplySuggestionUsed());
}

TEST(LiveEngineSuggestions, TheBackendsAnswerShowsTheSuggestionHidesItOrShowsTheNotice) {
    // The first two fields shape the backend's answer, the last two say what must be on screen
    // afterwards.
    struct Case {
        std::optional<ReplySuggestionStatus> status;
        bool withSuggestion;
        bool shown;
        bool notice;
    };
    const QString notice = QStringLiteral("Suggested replies are temporarily unavailable. Translation continues normally.");
    // Only notNeeded hides the suggestion silently. A status that promises a suggestion without
    // bringing one, such as generated with an empty result or pending without its details, counts
    // as unavailable and shows the notice, as does a missing status.
    for (const Case& c : {Case{ReplySuggestionStatus::generated, true, true, false}, Case{ReplySuggestionStatus::generated, false, false, true},
                          Case{ReplySuggestionStatus::pending, false, false, true}, Case{ReplySuggestionStatus::available, false, false, true},
                          Case{ReplySuggestionStatus::unavailable, false, false, true}, Case{ReplySuggestionStatus::notNeeded, false, false, false},
                          Case{std::nullopt, false, false, true}}) {
        SCOPED_TRACE(c.status ? toWire(*c.status).toStdString() : "none");
        LiveEngineHarness h;
        h.launchEngine();
        h.state().setup.isReplySuggestionsEnabled = true;
        h.translation->answer = [&](const FakeTranslationService::Call& call) {
            TranslationResult result;
            result.translatedText = call.text;
            result.translatedSourceText = call.text;
            result.replySuggestionStatus = c.status;
            if (c.withSuggestion) result.replySuggestion = FakeTranslationService::suggestion();
            return result;
        };
        h.startSession();
        // An older suggestion is already up, so the cases that expect none prove that it is taken
        // down, and the generated case proves that it is replaced and anchored to the new phrase.
        h.live->setActiveReplySuggestion(FakeTranslationService::suggestion(QStringLiteral("old")), false, QUuid::createUuid());
        const auto said = h.say(SpeechChannel::partner, QStringLiteral("Question?"));
        runUntilIdle();
        EXPECT_EQ(h.state().live.replySuggestion().has_value(), c.shown);
        if (c.shown) {
            EXPECT_EQ(h.state().live.replySuggestionSourceEntryID(), said.traceID);
        }
        EXPECT_EQ(h.state().live.replySuggestionNotice(), c.notice ? std::optional<QString>(notice) : std::nullopt);
    }
}

TEST(LiveEngineSuggestions, OnlyCompletePartnerPhrasesAskForSuggestionsAndOnlyCompleteUserPhrasesAreMatched) {
    LiveEngineHarness h;
    h.launchEngine();
    h.state().setup.isReplySuggestionsEnabled = true;
    h.startSession();
    // The false marks the phrase as incomplete. It is still translated, but the call asks for
    // neither a suggestion nor a classification.
    h.say(SpeechChannel::partner, QStringLiteral("half a"), false);
    runUntilIdle();
    h.advance(std::chrono::milliseconds(350));
    ASSERT_EQ(h.translation->callsOf("translate").size(), 1u);
    EXPECT_FALSE(h.translation->callsOf("translate")[0].suggestReply);
    EXPECT_FALSE(h.translation->callsOf("translate")[0].classify);
    h.live->setActiveReplySuggestion(FakeTranslationService::suggestion(), false, QUuid::createUuid());
    // The incomplete phrase starts no match and leaves the suggestion in place, which is why the
    // complete phrase at the end can still be matched with it.
    h.say(SpeechChannel::local, QStringLiteral("Sounds"), false);
    runUntilIdle();
    EXPECT_TRUE(h.translation->callsOf("match").empty());
    // With the option and the history off a shown suggestion is still matched.
    h.state().setup.isReplySuggestionsEnabled = false;
    h.state().setup.isConversationHistoryEnabled = false;
    // With both settings off even a complete partner phrase asks for nothing beyond its
    // translation.
    h.say(SpeechChannel::partner, QStringLiteral("whole question"));
    runUntilIdle();
    h.advance(std::chrono::milliseconds(350));
    EXPECT_FALSE(h.translation->callsOf("translate").back().suggestReply);
    EXPECT_FALSE(h.translation->callsOf("translate").back().classify);
    h.say(SpeechChannel::local, QStringLiteral("Sounds good"));
    runUntilIdle();
    EXPECT_EQ(h.translation->callsOf("match").size(), 1u);
}

TEST(LiveEngineSuggestions, CommittingAnotherSuggestionsUseLeavesTheShownOneAlone) {
    LiveEngineHarness h;
    h.startSession();
    h.live->setActiveReplySuggestion(FakeTranslationService::suggestion(), false, QUuid::createUuid());
    h.translation->matchAnswer = true;
    // The user's phrase carries the shown suggestion; another one is shown before the match answers.
    h.translation->gate.hold = true;
    h.say(SpeechChannel::local, QStringLiteral("Sounds good"));
    runUntilIdle();
    // Replaces the shown suggestion while the match for the earlier one is held at the gate.
    h.live->setActiveReplySuggestion(FakeTranslationService::suggestion(QStringLiteral("Other")), false, QUuid::createUuid());
    h.translation->gate.hold = false;
    h.translation->gate.releaseAll();
    runUntilIdle();
    ASSERT_TRUE(h.state().live.replySuggestion());
    // The match succeeded, but for the suggestion the phrase carried. Marking whatever is shown as
    // used would spend "Other" although nobody has said it; the phrase itself still enters the
    // context.
    EXPECT_EQ(h.state().live.replySuggestion()->localText, QStringLiteral("Other"));
    EXPECT_FALSE(h.state().live.isReplySuggestionUsed());
    ASSERT_FALSE(h.state().live.conversationContext.recentTurns().empty());
    EXPECT_EQ(h.state().live.conversationContext.recentTurns().back().sourceText, QStringLiteral("Sounds good"));
}

TEST(LiveEngineSuggestions, AManualRequestAnsweredAfterANewerOneLeavesTheNewerOnesStateAlone) {
    LiveEngineHarness h;
    h.translation->answer = FakeTranslationService::classifiedForAReply;
    h.startSession();
    const QUuid first = h.say(SpeechChannel::partner, QStringLiteral("first?")).traceID;
    runUntilIdle();
    h.advance(std::chrono::milliseconds(350));
    h.say(SpeechChannel::partner, QStringLiteral("second?"));
    runUntilIdle();
    h.advance(std::chrono::milliseconds(350));
    h.translation->gate.hold = true;
    h.live->requestReplySuggestion(first);
    runUntilIdle();
    ASSERT_TRUE(h.live->hasReplySuggestionTask());
    // The partner speaks again: the request is withdrawn and its late answer changes nothing.
    h.live->speechStarted(SpeechChannel::partner);
    EXPECT_FALSE(h.state().live.isReplySuggestionLoading());
    h.state().live.isReplySuggestionLoading = true; // stands for a newer request's state
    h.translation->gate.releaseAll();
    runUntilIdle();
    // The late answer has to notice that it is no longer current before it touches the state.
    // Clearing the flag or showing its suggestion here would overwrite what belongs to the newer
    // request.
    EXPECT_TRUE(h.state().live.isReplySuggestionLoading());
    EXPECT_FALSE(h.state().live.replySuggestion());
}

TEST(LiveEngineSuggestions, TurningTheOptionOnOrOffTellsThePartnerRecogniserAtOnce) {
    LiveEngineHarness h;
    h.launchEngine();
    // History is switched off so that the option alone decides whether the recogniser keeps its
    // final segment.
    h.state().setup.isConversationHistoryEnabled = false;
    h.startSession();
    EXPECT_EQ(h.partnerRecognizer->preservesFinalSegment, false);
    // The method stores the setting and also passes it to the running recogniser. Nothing is run
    // before the checks, so both must happen within the call.
    h.live->applyReplySuggestionsEnabled(true);
    EXPECT_EQ(h.partnerRecognizer->preservesFinalSegment, true);
    EXPECT_TRUE(h.state().setup.isReplySuggestionsEnabled());
    h.live->applyReplySuggestionsEnabled(false);
    EXPECT_EQ(h.partnerRecognizer->preservesFinalSegment, false);
}

TEST(LiveEngineSuggestions, SpeakingASuggestionIsRefusedWhereThePartnerCannotHearIt) {
    struct Case {
        const char* name;
        std::function<void(LiveEngineHarness&)> arrange;
    };
    const std::vector<Case> cases{
        {"original audio", [](LiveEngineHarness& h) { h.state().live.activeSessionMode = ConversationSessionMode::originalAudioWithTranscript; }},
        {"muted", [](LiveEngineHarness& h) { h.state().routing.isOutgoingMuted = true; }},
        {"used", [](LiveEngineHarness& h) { h.live->setActiveReplySuggestion(FakeTranslationService::suggestion(), true, std::nullopt); }},
        {"paused", [](LiveEngineHarness& h) {
             h.output->failures.push_back(std::make_exception_ptr(AppError(QStringLiteral("test.audio"), 1, QStringLiteral("gone"))));
             h.say(SpeechChannel::local, QStringLiteral("fails"));
             runUntilIdle();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveEngineHarness h;
        h.startSession();
        h.live->setActiveReplySuggestion(FakeTranslationService::suggestion(), false, QUuid::createUuid());
        c.arrange(h);
        // The count is compared with this value and not with zero, since arranging the paused case
        // already sends a phrase to the output.
        const auto spokenBefore = h.output->spoken.size();
        EXPECT_FALSE(h.live->canSpeakReplySuggestion());
        // The call has to refuse by itself, even if a caller did not ask canSpeakReplySuggestion
        // first. A pending flag left behind would also block later attempts, because it is one of
        // the inputs of that check.
        h.live->speakReplySuggestion();
        runUntilIdle();
        EXPECT_EQ(h.output->spoken.size(), spokenBefore);
        EXPECT_FALSE(h.state().live.isReplySuggestionPlaybackPending());
    }
}

TEST(LiveEngineSuggestions, AOneLanguageUserPhraseThatUsedTheSuggestionIsRecordedOnceAndMarksItUsed) {
    for (const bool used : {true, false}) {
        SCOPED_TRACE(used);
        LiveEngineHarness h;
        h.launchEngine();
        h.startOneLanguageSessionWithSuggestion();
        // When used, the suggestion stays on screen marked as used; when not, it is removed, so
        // the used flag is false as well.
        h.translation->matchAnswer = used;
        const auto said = h.say(SpeechChannel::local, QStringLiteral("Được"));
        runUntilIdle();
        ASSERT_TRUE(h.entry(said.traceID));
        // The entry waits for the match to answer, and either answer must commit it exactly once.
        // It counts as completed although nothing is translated in this mode.
        EXPECT_EQ(h.transcript().size(), 1u);
        EXPECT_EQ(h.entry(said.traceID)->translationStatus(), ConversationTranscriptTranslationStatus::completed);
        EXPECT_EQ(h.state().live.replySuggestion().has_value(), used);
        EXPECT_EQ(h.state().live.isReplySuggestionUsed(), used);
        EXPECT_EQ(h.state().status.statusMessage(), used ? QStringLiteral("Suggested reply used. Listening for the next phrase.")
                                                         : QStringLiteral("Original audio is live. Transcription is saved to History without translation."));
        // The slot must be empty again, because a phrase that finds it taken is committed without
        // a match of its own.
        EXPECT_FALSE(h.live->hasReplySuggestionMatchTask());
    }
}

TEST(LiveEngineSuggestions, ASecondOneLanguagePhraseDuringAMatchIsCommittedAtOnce) {
    LiveEngineHarness h;
    h.launchEngine();
    h.startOneLanguageSessionWithSuggestion();
    h.translation->gate.hold = true;
    const auto first = h.say(SpeechChannel::local, QStringLiteral("Ừ"));
    runUntilIdle();
    // The first phrase still occupies the match slot, so this one is committed within say() and
    // starts no second match. It therefore enters the transcript ahead of the first.
    const auto second = h.say(SpeechChannel::local, QStringLiteral("Vâng"));
    EXPECT_TRUE(h.entry(second.traceID));
    EXPECT_FALSE(h.entry(first.traceID)); // its match still runs
    EXPECT_FALSE(h.state().live.replySuggestion()); // the unused suggestion is gone
    EXPECT_EQ(h.translation->callsOf("match").size(), 1u);
    h.translation->gate.releaseAll();
    runUntilIdle();
    // The first phrase is recorded once its match answers, although the suggestion it was compared
    // with is already gone.
    EXPECT_TRUE(h.entry(first.traceID));
}

TEST(LiveEngineSuggestions, OneLanguageClassificationsRunAtMostFourAtOnceAndOncePerPhrase) {
    LiveEngineHarness h;
    h.launchEngine();
    // Equal languages with original audio make this a one-language session, where classification
    // needs its own route call.
    h.state().setup.targetLanguage = h.state().setup.sourceLanguage();
    h.state().setup.conversationSessionMode = ConversationSessionMode::originalAudioWithTranscript;
    h.translation->gate.hold = true;
    h.startSession();
    // Five phrases meet a limit of four while the gate keeps the first four running. The fifth is
    // left out and not queued: after the release there are four requestable entries, not five.
    for (int i = 0; i < 5; ++i) h.say(SpeechChannel::partner, QStringLiteral("question %1").arg(i));
    runUntilIdle();
    EXPECT_EQ(h.live->classificationTaskCount(), 4);
    EXPECT_EQ(h.translation->callsOf("route").size(), 4u);
    h.translation->gate.releaseAll();
    runUntilIdle();
    EXPECT_EQ(h.live->classificationTaskCount(), 0);
    EXPECT_EQ(h.state().live.manualReplySuggestionEntryIDs().size(), 4);
}

TEST(LiveEngineSuggestions, AClassificationRefusedForAnAccessLockStopsTheSessionEvenWhenWithdrawn) {
    LiveEngineHarness h;
    h.launchEngine();
    h.state().setup.targetLanguage = h.state().setup.sourceLanguage();
    h.state().setup.conversationSessionMode = ConversationSessionMode::originalAudioWithTranscript;
    h.startSession();
    // Queued before the phrase is said, so the classification call is the one to take the lock
    // error.
    h.translation->failures.push_back(std::make_exception_ptr(
        ServerAPIError::accessRestricted(403, AIServiceAccess{AIServiceAccess::Status::permanentlyLocked, {}}, std::nullopt, true)));
    h.say(SpeechChannel::partner, QStringLiteral("question"));
    // Nothing runs between the phrase and this call. Withdrawing makes the classification's result
    // unwanted, but a locked account concerns the whole session, so that error must still be acted
    // on.
    h.live->clearManualReplySuggestionActions(); // withdrawn before it ran
    // Stopping takes several steps, so the test waits until the session has ended and the routing
    // is no longer busy before it reads the status.
    EXPECT_TRUE(h.settleUntil([&] { return !h.state().live.isRunning() && !h.state().routing.isBusy(); }));
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::orange);
    // Ending the session is not enough: the account must hold the access state as well.
    ASSERT_TRUE(h.account->access);
}
