/*
 * Drives the setters for languages, mode and options and checks what they leave in the state, in
 * the stored options and in the calls made to the routing and engine fakes. A conversation starts
 * as Vietnamese to English with translated voice; equal languages make it monolingual, which goes
 * with original audio. The state changes at once, while saves and helper refreshes are posted, so
 * the tests run the event loop or advance the clock before looking at those. Running, busy,
 * quitting and profile-switching states close the language setters, and a mode chosen while
 * running goes to the live switch instead.
 */
#include "../ViewModelHarness.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;
using test::ViewModelHarness;

namespace {

const AppLanguage french(QStringLiteral("fr-FR"));

class ConversationSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.launch();
        // Tests that count sleepers need a clock with nothing waiting on it.
        h.advance(1s); // the launch's own draft save
    }
    ConversationSetup& setup() { return h.viewModel->setup(); }
    ConversationSetupState& s() { return h.state().setup; }
    QStringList idle() { return h.routing->idleReasons(); }
    // The languages are made equal first, because a transcript language given to a bilingual
    // conversation is cleared at once. The posted work is then run and the routing calls are
    // dropped, so a test sees just the calls it causes itself.
    void makeMonolingual(const std::optional<AppLanguage>& transcript) {
        setup().setTargetLanguage(s().sourceLanguage());
        setup().setTranscriptTranslationLanguage(transcript);
        h.advance(1s);
        h.routing->calls.clear();
    }

    ViewModelHarness h;
};

} // namespace

TEST_F(ConversationSetupTest, ThePartnerLanguageEqualToTheSourceMakesAnOriginalAudioConversation) {
    ASSERT_EQ(s().conversationSessionMode(), ConversationSessionMode::translatedVoice);
    setup().setTargetLanguage(AppLanguage::vietnamese());
    EXPECT_TRUE(s().isMonolingual());
    EXPECT_EQ(s().conversationSessionMode(), ConversationSessionMode::originalAudioWithTranscript);
    EXPECT_EQ(h.storedString(AppOptionStorage::conversationSessionModeKey), QStringLiteral("original_audio_with_transcript"));
    EXPECT_EQ(h.storedString(AppOptionStorage::targetLanguageKey), QStringLiteral("vi-VN"));
    test::runUntilIdle();
    // The new partner also changed the mode, but the helper is refreshed once, with the partner
    // language as the reason.
    EXPECT_EQ(idle(), QStringList{"idle:partner_language_selection"});
}

TEST_F(ConversationSetupTest, AThirdSourceLanguageLeavesSameLanguageConversationKeepingTheMode) {
    makeMonolingual(AppLanguage::english());
    ASSERT_EQ(h.storedString(AppOptionStorage::transcriptTranslationLanguageKey), QStringLiteral("en-US"));
    // Goes from Vietnamese on both sides to French and Vietnamese. The transcript language has no
    // meaning between two languages and is dropped from state and storage, but original audio
    // stays, unlike with the same-language toggle, which brings the earlier mode back.
    setup().setSourceLanguage(french);
    EXPECT_FALSE(s().isMonolingual());
    EXPECT_FALSE(s().transcriptTranslationLanguage());
    EXPECT_FALSE(h.storedString(AppOptionStorage::transcriptTranslationLanguageKey));
    EXPECT_EQ(s().conversationSessionMode(), ConversationSessionMode::originalAudioWithTranscript);
    EXPECT_EQ(s().lastBilingualPartnerLanguage, AppLanguage::vietnamese());
    test::runUntilIdle();
    EXPECT_TRUE(idle().isEmpty());
}

TEST_F(ConversationSetupTest, TheOneLanguageAndTheTranscriptLanguageOfASameLanguageConversation) {
    setup().setMonolingualLanguage(french); // bilingual: ignored
    EXPECT_EQ(s().sourceLanguage(), AppLanguage::vietnamese());
    setup().setTranscriptTranslationLanguage(french); // bilingual: cleared
    EXPECT_FALSE(s().transcriptTranslationLanguage());

    makeMonolingual(french);
    ASSERT_EQ(s().transcriptTranslationLanguage(), french);
    // Translating the transcript into the language being spoken is no translation, so this choice
    // is kept as none.
    setup().setTranscriptTranslationLanguage(s().sourceLanguage());
    EXPECT_FALSE(s().transcriptTranslationLanguage());
    setup().setTranscriptTranslationLanguage(french);
    // French was the transcript language and now becomes the spoken one: both sides take it and
    // the transcript choice is cleared by the same rule.
    setup().setMonolingualLanguage(french);
    EXPECT_EQ(s().targetLanguage(), french);
    EXPECT_FALSE(s().transcriptTranslationLanguage());
    // Offers the supported languages except the one being spoken.
    EXPECT_EQ(setup().availableTranscriptTranslationLanguages(), (std::vector{AppLanguage::english(), AppLanguage::vietnamese()}));
    EXPECT_FALSE(setup().requiresServerTranslation());
}

TEST_F(ConversationSetupTest, LanguageEditsAreRefusedWhileRunningBusyQuittingOrSwitchingProfiles) {
    ViewModelState& state = h.state();
    // Each flag is raised alone and lowered again, so each has to refuse the edits by itself.
    const std::vector<std::function<void(bool)>> flags{
        [&](bool on) { state.live.isRunning = on; }, [&](bool on) { state.routing.isBusy = on; },
        [&](bool on) { state.lifecycle.isTerminating = on; }, [&](bool on) { state.profiles.isConversationProfileSwitching = on; }};
    for (const auto& flag : flags) {
        flag(true);
        setup().setSourceLanguage(french);
        // Would make the conversation monolingual if it were let through, and so would the toggle
        // below; the partner staying English shows that neither was.
        setup().setTargetLanguage(s().sourceLanguage());
        setup().setTranscriptTranslationLanguage(french);
        setup().setMonolingualConversationEnabled(true);
        EXPECT_EQ(s().sourceLanguage(), AppLanguage::vietnamese());
        EXPECT_EQ(s().targetLanguage(), AppLanguage::english());
        flag(false);
    }
    test::runUntilIdle();
    // A refused edit leaves no posted work behind either.
    EXPECT_TRUE(idle().isEmpty());
}

TEST_F(ConversationSetupTest, ChoosingAModeWhileIdleStoresItAndRefreshesTheHelper) {
    // Does nothing: the list of refreshes further down holds a single entry, the one of the second
    // choice.
    setup().selectConversationSessionMode(ConversationSessionMode::translatedVoice); // already selected
    setup().selectConversationSessionMode(ConversationSessionMode::originalAudioWithTranscript);
    EXPECT_EQ(h.storedString(AppOptionStorage::conversationSessionModeKey), QStringLiteral("original_audio_with_transcript"));
    EXPECT_EQ(s().lastBilingualSessionMode, ConversationSessionMode::originalAudioWithTranscript);
    EXPECT_EQ(h.clock->sleeperCount(), 0u); // the save is posted, then sleeps
    test::runUntilIdle();
    EXPECT_EQ(h.clock->sleeperCount(), 1u);
    EXPECT_EQ(idle(), QStringList{"idle:conversation_mode_selection"});

    makeMonolingual(std::nullopt);
    // Both sides speak the same language now, so translated voice is refused with a notice and the
    // mode stays as it was.
    setup().selectConversationSessionMode(ConversationSessionMode::translatedVoice);
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(h.state().status.statusMessage(),
              QStringLiteral("Translated voice requires two different conversation languages. Original audio remains selected."));
    EXPECT_EQ(s().conversationSessionMode(), ConversationSessionMode::originalAudioWithTranscript);
}

TEST_F(ConversationSetupTest, ChoosingAModeWhileRunningHandsItToTheLiveSwitch) {
    h.state().live.isRunning = true;
    // While the backlog is being finished the choice is turned down before the busy flag is set,
    // so no switch is left half begun.
    h.state().live.isFinishingBacklog = true;
    setup().selectConversationSessionMode(ConversationSessionMode::originalAudioWithTranscript);
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Wait for the current audio operation to finish before changing mode."));
    EXPECT_FALSE(h.state().routing.isBusy());

    h.state().live.isFinishingBacklog = false;
    setup().selectConversationSessionMode(ConversationSessionMode::originalAudioWithTranscript);
    // Busy is raised within the call, ahead of the posted switch, so the time in between already
    // counts as busy. The mode itself is still the old one: choosing it does not commit it.
    EXPECT_TRUE(h.state().routing.isBusy());
    EXPECT_TRUE(h.state().routing.isConversationModeSwitching());
    EXPECT_EQ(s().conversationSessionMode(), ConversationSessionMode::translatedVoice);
    EXPECT_TRUE(h.routing->calls.filter("switch:").isEmpty());
    test::runUntilIdle();
    EXPECT_EQ(h.routing->calls.filter("switch:"), QStringList{"switch:original_audio_with_transcript"});
}

TEST_F(ConversationSetupTest, TheSameLanguageToggleRemembersPartnerModeAndTranscriptLanguage) {
    setup().setTargetLanguage(french);
    test::runUntilIdle();
    // Drops the refresh caused by choosing French, so the later list holds the two toggles and
    // nothing else.
    h.routing->calls.clear();
    setup().setMonolingualConversationEnabled(true);
    EXPECT_TRUE(s().isMonolingual());
    EXPECT_EQ(s().conversationSessionMode(), ConversationSessionMode::originalAudioWithTranscript);
    EXPECT_EQ(s().lastBilingualSessionMode, ConversationSessionMode::translatedVoice); // a monolingual commit leaves it
    setup().setTranscriptTranslationLanguage(AppLanguage::english());

    setup().setMonolingualConversationEnabled(false);
    // French and translated voice come back from what was remembered when the toggle was switched
    // on, not from the defaults.
    EXPECT_EQ(s().targetLanguage(), french);
    EXPECT_EQ(s().conversationSessionMode(), ConversationSessionMode::translatedVoice);
    test::runUntilIdle();
    EXPECT_EQ(idle(), (QStringList{"idle:monolingual_mode_enabled", "idle:bilingual_mode_restored"}));

    setup().setMonolingualConversationEnabled(true);
    // The transcript language was cleared for the bilingual part in between, but remembered, so
    // switching back on restores English.
    EXPECT_EQ(s().transcriptTranslationLanguage(), AppLanguage::english());
}

TEST_F(ConversationSetupTest, LeavingSameLanguageNeedsAnotherSupportedLanguage) {
    makeMonolingual(std::nullopt);
    // With the spoken language as the one supported choice there is no partner to go back to, so
    // the toggle reports it and changes nothing.
    s().supportedLanguages = {AppLanguage::vietnamese()};
    setup().setMonolingualConversationEnabled(false);
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Another supported language is required for a bilingual conversation."));
    EXPECT_TRUE(s().isMonolingual());
    EXPECT_EQ(s().conversationSessionMode(), ConversationSessionMode::originalAudioWithTranscript);
}

TEST_F(ConversationSetupTest, OptionSettersWriteOnlyChangesAndTheFastOptionWaitsForTheSessionToEnd) {
    const QJsonObject stored = h.defaults->snapshot();
    // These five values equal the current ones, so there must be no write, no save waiting on the
    // clock and no call to the engine.
    setup().setConversationOverlayEnabled(false);
    setup().setConversationOverlayPosition(ConversationOverlayPosition::right);
    setup().setReplySuggestionsEnabled(false);
    setup().setFastTranslationResponseEnabled(false);
    setup().setContextualTranscriptCorrectionEnabled(true);
    test::runUntilIdle();
    EXPECT_EQ(h.defaults->snapshot(), stored);
    EXPECT_EQ(h.clock->sleeperCount(), 0u);
    EXPECT_TRUE(h.engine->calls.isEmpty());

    // A running session refuses the fast option but accepts the transcript correction below, and
    // stores it.
    h.state().live.isRunning = true;
    setup().setFastTranslationResponseEnabled(true);
    EXPECT_FALSE(s().isFastTranslationResponseEnabled());
    setup().setContextualTranscriptCorrectionEnabled(false);
    EXPECT_FALSE(s().isContextualTranscriptCorrectionEnabled());
    EXPECT_EQ(h.defaults->boolean(AppOptionStorage::contextualTranscriptCorrectionKey), false);

    setup().setConversationOverlayEnabled(true);
    setup().setConversationOverlayEnabled(false); // the captions window closed
    EXPECT_EQ(h.defaults->boolean(AppOptionStorage::conversationOverlayEnabledKey), false);

    h.defaults->remove(AppOptionStorage::detailedDiagnosticsKey);
    // Assigning the state property stores the value even when it is the same: the key removed just
    // before is back as false. The setters above skip such a write.
    s().isDetailedDiagnosticsEnabled = s().isDetailedDiagnosticsEnabled();
    EXPECT_EQ(h.defaults->boolean(AppOptionStorage::detailedDiagnosticsKey), false);
}

TEST_F(ConversationSetupTest, SwitchingSuggestedRepliesCancelsWhatIsPendingAndClearsTheNotice) {
    h.state().live.replySuggestionNotice = QStringLiteral("Suggestions are unavailable.");
    h.state().live.replySuggestionNoticeKind = ReplySuggestionNoticeKind::temporaryFailure;
    setup().setReplySuggestionsEnabled(true);
    // The order matters here: the new setting is applied before the pending suggestion is
    // cancelled and the manual one cleared.
    EXPECT_EQ(h.engine->calls, (QStringList{"applyReplySuggestions:1", "cancelPendingReplySuggestion:1", "clearManual"}));
    EXPECT_FALSE(h.state().live.replySuggestionNotice());
    EXPECT_FALSE(h.state().live.replySuggestionNoticeKind);
}

TEST_F(ConversationSetupTest, TheContextNoteIsBoundedToFiftyWords) {
    QStringList sixty;
    for (int i = 0; i < 60; ++i) sixty << QStringLiteral("w%1").arg(i);
    // Sixty words, w0 to w59, with double spaces. Above the limit the note is rebuilt from w0 to
    // w49 with single spaces.
    s().conversationContextNote = QStringLiteral("  ") + sixty.join(QStringLiteral("  "));
    EXPECT_EQ(s().conversationContextNote(), sixty.mid(0, 50).join(u' '));
    EXPECT_EQ(h.storedString(AppOptionStorage::conversationContextNoteKey), sixty.mid(0, 50).join(u' '));

    // Exactly fifty words are within the limit, so just the ends are trimmed and the triple spaces
    // between the words stay.
    const QString fifty = QStringLiteral("\n ") + sixty.mid(0, 50).join(QStringLiteral("   ")) + QStringLiteral(" \n");
    s().conversationContextNote = fifty;
    EXPECT_EQ(s().conversationContextNote(), fifty.trimmed());
    s().conversationContextNote = QStringLiteral(" \n\t ");
    EXPECT_EQ(s().conversationContextNote(), QString());
}
