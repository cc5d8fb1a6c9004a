/*
 * Tests the step that turns a draft and its profile into a runnable, fixed configuration. For each
 * field the draft's override is taken first, then the profile's setting, then a built-in default,
 * after which rules across fields adjust the session mode and the transcript locale. The tables
 * start from a valid pair or snapshot, change one thing and check the outcome, so a row describes
 * nothing but its difference. Resolving repairs what it can and refuses the rest in a set order,
 * while validate on the finished snapshot repairs nothing. The last test covers how snapshots are
 * stored and read back.
 */
#include "OmbreloCore/Sessions/SessionConfigurationResolver.h"

#include <gtest/gtest.h>

#include "SessionFixtures.h"

using namespace ombrelo;
using namespace ombrelo::test::sessions;
using F = SessionConfigurationField;
using ResolutionCase = SessionConfigurationResolutionError::Case;
using ValidationCase = ResolvedSessionConfigurationValidationError::Case;

namespace {

// T comes from the argument, so string overrides need a QString and not a plain character literal.
template <typename T>
SessionConfigurationOverride<T> set(T value) {
    return SessionConfigurationOverride<T>::value(std::move(value));
}
// With no argument to deduce from, callers must name the type, and it has to match the field it is
// assigned to.
template <typename T>
SessionConfigurationOverride<T> cleared() {
    return SessionConfigurationOverride<T>::clear();
}

// Both halves are kept mutable together, because some rules depend on the draft and the profile at
// once.
struct Inputs {
    ConversationProfile profile;
    SessionConfigurationDraft draft;
};

// The valid baseline that rows modify. The draft's profile id equals the profile's own id, and the
// two languages differ, so a translated session is possible. Changing either of these alters the
// meaning of many rows below.
Inputs inputs() {
    Inputs in;
    in.profile.id = uuid(1);
    // The outer spaces are there to be trimmed in the snapshot's copy of the name.
    in.profile.name = QStringLiteral("  Client calls  ");
    in.profile.sourceLanguage = AppLanguage(QStringLiteral("de-DE"));
    in.profile.targetLanguage = AppLanguage(QStringLiteral("en-US"));
    in.profile.sessionMode = ConversationSessionMode::translatedVoice;
    // Set opposite to the correction flag below, so swapping the two while resolving would show.
    in.profile.isFastTranslationResponseEnabled = true;
    in.profile.isContextualTranscriptCorrectionEnabled = false;
    in.profile.updatedAt = at(-60);
    in.draft = SessionConfigurationDraft(uuid(2), 1, uuid(1),
                                         SessionBrief(QStringLiteral("Kickoff"), QStringLiteral("Scope"), QStringLiteral("Anna"), {uuid(7)}),
                                         {}, at(-10));
    return in;
}

// The time of resolving is passed in, not read from a clock, so two calls with the same inputs
// give equal snapshots.
ResolvedSessionConfigurationSnapshot resolve(const Inputs& in) { return SessionConfigurationResolver::resolve(in.draft, in.profile, at(0)); }

ResolvedSessionConfigurationSnapshot valid() { return resolve(inputs()); }

} // namespace

// The draft overrides nothing here. Locales, mode and flags come from the profile; purpose, output
// type, reply intent and tone, and timing are unset there, so the built-in defaults appear.
TEST(SessionConfigurationResolver, InheritsTheProfileAndItsDefaults) {
    const ResolvedSessionConfigurationSnapshot s = valid();
    EXPECT_EQ(s.schemaVersion, 1);
    EXPECT_EQ(s.profileID, uuid(1));
    EXPECT_EQ(s.profileNameSnapshot, QStringLiteral("Client calls"));
    // Records which state of the profile was used, separately from the time of resolving.
    EXPECT_EQ(s.profileUpdatedAtAtResolution, at(-60));
    EXPECT_EQ(s.sourceLocale, QStringLiteral("de-DE"));
    EXPECT_EQ(s.targetLocale, QStringLiteral("en-US"));
    EXPECT_EQ(s.transcriptTranslationLocale, std::nullopt);
    EXPECT_EQ(s.sessionMode, ConversationSessionMode::translatedVoice);
    EXPECT_TRUE(s.fastTranslationResponseEnabled);
    EXPECT_FALSE(s.contextualTranscriptCorrectionEnabled);
    EXPECT_EQ(s.purpose, ConversationWorkSessionPurpose::other);
    EXPECT_EQ(s.outputType, ConversationSessionOutputType::conciseSummary);
    EXPECT_EQ(s.replySuggestionIntent, ReplySuggestionIntent::answerDirectly);
    EXPECT_EQ(s.replySuggestionTone, ReplySuggestionTone::professional);
    EXPECT_EQ(s.generationTiming, OutcomeGenerationTiming::manual);
    EXPECT_EQ(s.title, QStringLiteral("Kickoff"));
    EXPECT_EQ(s.selectedWorkItemIDs, std::vector<QUuid>{uuid(7)});
    // Lists what the draft changed; values inherited from the profile or from defaults do not
    // appear.
    EXPECT_TRUE(s.overriddenFields.empty());
    EXPECT_EQ(s.resolvedAt, at(0));
}

TEST(SessionConfigurationResolver, ResolvesEachRule) {
    struct Case {
        const char* name;
        std::function<void(Inputs&)> change;
        std::function<void(const ResolvedSessionConfigurationSnapshot&)> check;
    };
    // Locales are trimmed and underscores become hyphens before they are compared. When source and
    // target are then equal there is nothing to translate, so the profile's translatedVoice gives
    // way to original audio with transcript without an error.
    const std::vector<Case> cases{
        {"locale override trimmed and normalised", [](Inputs& in) { in.draft.overrides.sourceLocale = set(QStringLiteral(" en_US ")); },
         [](const auto& s) { EXPECT_EQ(s.sourceLocale, QStringLiteral("en-US")); }},
        {"same language switches to original audio",
         [](Inputs& in) { in.draft.overrides.targetLocale = set(QStringLiteral("de-DE")); },
         [](const auto& s) { EXPECT_EQ(s.sessionMode, ConversationSessionMode::originalAudioWithTranscript); }},
        {"transcript locale survives in a same-language session",
         [](Inputs& in) {
             // Source and target are now both German, the situation in which a separate transcript
             // language is kept. It comes from the profile here, so inheritance works for this
             // field too.
             in.draft.overrides.targetLocale = set(QStringLiteral("de-DE"));
             in.profile.transcriptTranslationLanguage = AppLanguage(QStringLiteral("en-US"));
         },
         [](const auto& s) { EXPECT_EQ(s.transcriptTranslationLocale, QStringLiteral("en-US")); }},
        {"transcript locale equal to the session's is dropped",
         [](Inputs& in) {
             in.draft.overrides.targetLocale = set(QStringLiteral("de-DE"));
             // The underscore form becomes de-DE, which equals the session's language, so a
             // transcript translation would add nothing and is dropped.
             in.draft.overrides.transcriptTranslationLocale = set(QStringLiteral("de_DE"));
         },
         [](const auto& s) { EXPECT_EQ(s.transcriptTranslationLocale, std::nullopt); }},
        {"transcript locale dropped across languages", [](Inputs& in) { in.draft.overrides.transcriptTranslationLocale = set(QStringLiteral("fr-FR")); },
         [](const auto& s) {
             // Speech is already translated from German to English, so the French transcript
             // locale is dropped quietly and the mode stays as it was.
             EXPECT_EQ(s.transcriptTranslationLocale, std::nullopt);
             EXPECT_EQ(s.sessionMode, ConversationSessionMode::translatedVoice);
         }},
        {"transcript locale may be cleared",
         [](Inputs& in) {
             in.draft.overrides.targetLocale = set(QStringLiteral("de-DE"));
             in.profile.transcriptTranslationLanguage = AppLanguage(QStringLiteral("en-US"));
             // Clearing beats the profile's value. This locale is optional, so a clear is allowed
             // here where the required fields refuse it.
             in.draft.overrides.transcriptTranslationLocale = cleared<QString>();
         },
         [](const auto& s) {
             EXPECT_EQ(s.transcriptTranslationLocale, std::nullopt);
             // The clear is recorded as an override even though the resulting value is empty.
             EXPECT_EQ(s.overriddenFields, (std::vector<F>{F::targetLocale, F::transcriptTranslationLocale}));
         }},
        {"profile defaults and overrides",
         [](Inputs& in) {
             in.profile.defaultSessionPurpose = ConversationWorkSessionPurpose::sales;
             // The profile's custom output would be refused if it were used. The meeting notes
             // override replaces it first, so the refusal applies to the resolved value and not to
             // the profile itself.
             in.profile.preferredSessionOutputType = ConversationSessionOutputType::custom;
             in.profile.defaultReplySuggestionTone = ReplySuggestionTone::warm;
             ProfileAutomationPreferences prefs = ProfileAutomationPreferences::defaults(at(0));
             prefs.outcomeGenerationTiming = OutcomeGenerationTiming::afterStop;
             // Generation timing reaches the snapshot through the profile's automation
             // preferences; without them the result would be manual.
             in.profile.automationPreferences = prefs;
             in.draft.overrides.outputType = set(ConversationSessionOutputType::meetingNotes);
             in.draft.overrides.replySuggestionIntent = set(ReplySuggestionIntent::buySomeTime);
             // An explicit false must win over the profile's true and not be mistaken for an unset
             // flag.
             in.draft.overrides.fastTranslationResponseEnabled = set(false);
         },
         [](const auto& s) {
             EXPECT_EQ(s.purpose, ConversationWorkSessionPurpose::sales);
             EXPECT_EQ(s.outputType, ConversationSessionOutputType::meetingNotes);
             EXPECT_EQ(s.replySuggestionIntent, ReplySuggestionIntent::buySomeTime);
             EXPECT_EQ(s.replySuggestionTone, ReplySuggestionTone::warm);
             EXPECT_EQ(s.generationTiming, OutcomeGenerationTiming::afterStop);
             EXPECT_FALSE(s.fastTranslationResponseEnabled);
         }},
        {"appendix beyond 50 words keeps the first 50",
         [](Inputs& in) { in.draft.overrides.sessionContextAppendix = set(repeated(QStringLiteral("word \n "), 60)); },
         [](const auto& s) { EXPECT_EQ(s.sessionContextAppendix, repeated(QStringLiteral("word "), 50).chopped(1)); }},
        {"short appendix keeps its inner spaces", [](Inputs& in) { in.draft.overrides.sessionContextAppendix = set(QStringLiteral(" a  b  c ")); },
         [](const auto& s) { EXPECT_EQ(s.sessionContextAppendix, QStringLiteral("a  b  c")); }},
        {"blank appendix gives none", [](Inputs& in) { in.draft.overrides.sessionContextAppendix = set(QStringLiteral(" \n ")); },
         [](const auto& s) { EXPECT_EQ(s.sessionContextAppendix, std::nullopt); }},
        {"long profile name is bounded", [](Inputs& in) { in.profile.name = repeated(QStringLiteral("n"), 90); },
         [](const auto& s) { EXPECT_EQ(s.profileNameSnapshot.size(), 40); }},
    };
    // On the appendix rows above: 60 words are cut to 50 and rejoined with single spaces, and the
    // expected text drops the last space with chopped(1). Text within the limit is trimmed at the
    // ends and keeps its double spaces inside. Blank text resolves to no appendix. The profile
    // name is cut from 90 characters to 40.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh inputs per row keep one row's changes from leaking into the next.
        Inputs in = inputs();
        c.change(in);
        c.check(resolve(in));
    }
}

// Several rows carry two faults and expect the one that is checked first. Changing the order of
// the checks changes the error a user sees, even if the same drafts are refused.
TEST(SessionConfigurationResolver, RefusesInOrder) {
    struct Case {
        const char* name;
        std::function<void(Inputs&)> change;
        SessionConfigurationResolutionError expected;
    };
    // The order shown is schema version, profile match, source locale, then target locale.
    // Trimming does not reach the inner space of en US, so that locale is refused. A transcript
    // locale is checked for shape before the rule that would drop it, so a malformed one is
    // reported even in a translated session. Clearing a required field is an error and does not
    // fall back to the profile.
    const std::vector<Case> cases{
        {"schema first", [](Inputs& in) { in.draft.schemaVersion = 2; in.draft.overrides.sourceLocale = cleared<QString>(); },
         SessionConfigurationResolutionError::unsupportedDraftSchema(2)},
        {"profile before overrides", [](Inputs& in) { in.draft.profileID = uuid(9); in.draft.overrides.sourceLocale = cleared<QString>(); },
         SessionConfigurationResolutionError::profileMismatch()},
        {"source cleared before target", [](Inputs& in) { in.draft.overrides.sourceLocale = cleared<QString>(); in.draft.overrides.targetLocale = cleared<QString>(); },
         SessionConfigurationResolutionError::requiredFieldCannotBeCleared(F::sourceLocale)},
        {"inner space", [](Inputs& in) { in.draft.overrides.targetLocale = set(QStringLiteral("en US")); },
         SessionConfigurationResolutionError::invalidLocale(F::targetLocale)},
        {"bad transcript locale even when it would be dropped",
         [](Inputs& in) { in.draft.overrides.transcriptTranslationLocale = set(QStringLiteral("en--US")); },
         SessionConfigurationResolutionError::invalidLocale(F::transcriptTranslationLocale)},
        {"custom from the profile", [](Inputs& in) { in.profile.preferredSessionOutputType = ConversationSessionOutputType::custom; },
         SessionConfigurationResolutionError::unsupportedOutputType()},
        {"custom from the draft", [](Inputs& in) { in.draft.overrides.outputType = set(ConversationSessionOutputType::custom); },
         SessionConfigurationResolutionError::unsupportedOutputType()},
        {"mode cleared", [](Inputs& in) { in.draft.overrides.sessionMode = cleared<ConversationSessionMode>(); },
         SessionConfigurationResolutionError::requiredFieldCannotBeCleared(F::sessionMode)},
        {"output cleared", [](Inputs& in) { in.draft.overrides.outputType = cleared<ConversationSessionOutputType>(); },
         SessionConfigurationResolutionError::requiredFieldCannotBeCleared(F::outputType)},
        {"flag cleared", [](Inputs& in) { in.draft.overrides.contextualTranscriptCorrectionEnabled = cleared<bool>(); },
         SessionConfigurationResolutionError::requiredFieldCannotBeCleared(F::contextualTranscriptCorrectionEnabled)},
        {"timing cleared", [](Inputs& in) { in.draft.overrides.generationTiming = cleared<OutcomeGenerationTiming>(); },
         SessionConfigurationResolutionError::requiredFieldCannotBeCleared(F::generationTiming)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in = inputs();
        c.change(in);
        try {
            // The result is ignored because the call has to throw; returning at all is the
            // failure.
            resolve(in);
            ADD_FAILURE() << "resolved";
        } catch (const SessionConfigurationResolutionError& error) {
            EXPECT_EQ(error, c.expected);
            EXPECT_EQ(error.message(), c.expected.message());
        }
    }
    // The loop compares messages built by the same code, so the literal wording is checked here.
    // Fields appear under their wire names.
    EXPECT_EQ(SessionConfigurationResolutionError::requiredFieldCannotBeCleared(F::sourceLocale).message(),
              QStringLiteral("source_locale cannot be cleared for a runnable Session."));
    EXPECT_EQ(SessionConfigurationResolutionError::invalidLocale(F::targetLocale).message(),
              QStringLiteral("target_locale is not a valid locale identifier."));
}

// This check judges the identifier as given and does not trim. Hyphens and underscores both
// separate parts, and empty parts, whether inside or at an end, are refused.
TEST(SessionConfigurationResolver, LocaleIdentifierShape) {
    // Three parts of 10, one of 2 and three hyphens make 35, the longest length accepted; one more
    // letter below is refused.
    const QString valid35 = QStringLiteral("abcdefghij-abcdefghij-abcdefghij-ab");
    ASSERT_EQ(valid35.size(), 35);
    for (const QString& ok : {QStringLiteral("en"), QStringLiteral("en-US"), QStringLiteral("zh_Hant_TW"), valid35})
        EXPECT_TRUE(isWellFormedLocaleIdentifier(ok)) << ok.toStdString();
    // The trailing newline matters if this is ever written as a regular expression, because a
    // dollar sign can match just before a final newline. Accented letters are refused as well.
    for (const QString& bad : {QStringLiteral("e"), QStringLiteral("en--US"), QStringLiteral("en-"), QStringLiteral("-en"),
                               QStringLiteral("en US"), QStringLiteral("en-US\n"), valid35 + u'c', QString::fromUtf8("é-FR")})
        EXPECT_FALSE(isWellFormedLocaleIdentifier(bad)) << bad.toStdString();
}

// Snapshot fields can be changed after construction, so validate checks them again and stops at
// the first fault. It is stricter than resolving: a locale with a leading space is trimmed there
// but refused here.
TEST(ResolvedSessionConfigurationSnapshot, ValidationFailsInOrder) {
    using E = ResolvedSessionConfigurationValidationError;
    struct Case {
        const char* name;
        std::function<void(ResolvedSessionConfigurationSnapshot&)> change;
        E expected;
    };
    // The two-fault row shows that locales are checked before the output type. A blank profile
    // name and an overlong title share the session_brief label. In the long appendix row, 3903
    // letters form the first word and 49 more words of two characters each bring it to 50 words
    // and 4001 characters, so the length limit must fail by itself.
    const std::vector<Case> cases{
        {"schema", [](auto& s) { s.schemaVersion = 2; }, E::unsupportedSchema(2)},
        {"untrimmed locale", [](auto& s) { s.sourceLocale = QStringLiteral(" en-US"); }, E::invalidLocale(F::sourceLocale)},
        {"locale before output type", [](auto& s) { s.outputType = ConversationSessionOutputType::custom; s.targetLocale = QStringLiteral("x"); },
         E::invalidLocale(F::targetLocale)},
        {"custom output", [](auto& s) { s.outputType = ConversationSessionOutputType::custom; }, E::unsupportedOutputType()},
        {"blank profile name", [](auto& s) { s.profileNameSnapshot = QStringLiteral("  "); }, E::invalidBounds(QStringLiteral("session_brief"))},
        {"title of 101", [](auto& s) { s.title = repeated(QStringLiteral("t"), 101); }, E::invalidBounds(QStringLiteral("session_brief"))},
        {"empty appendix", [](auto& s) { s.sessionContextAppendix = QString(); }, E::invalidBounds(QStringLiteral("session_context_appendix"))},
        {"50 words of 4001 characters",
         [](auto& s) { s.sessionContextAppendix = repeated(QStringLiteral("w"), 4001 - 98) + repeated(QStringLiteral(" w"), 49); },
         E::invalidBounds(QStringLiteral("session_context_appendix"))},
        {"201 work items before repeats",
         [](auto& s) {
             s.selectedWorkItemIDs.clear();
             // The 201 entries hold just two distinct ids. The count is checked before repeats, so
             // the bounds error is expected and not the duplicate error.
             for (int i = 0; i < 201; ++i) s.selectedWorkItemIDs.push_back(uuid(i % 2));
         },
         E::invalidBounds(QStringLiteral("selected_work_item_ids"))},
        {"repeated work item", [](auto& s) { s.selectedWorkItemIDs = {uuid(3), uuid(4), uuid(3)}; }, E::duplicateSelectedWorkItemIdentifier(uuid(3))},
        {"repeated field", [](auto& s) { s.overriddenFields = {F::purpose, F::outputType, F::purpose}; }, E::duplicateOverriddenField(F::purpose)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Begins with a snapshot that passes, so the change is the one thing that can make
        // validate throw.
        ResolvedSessionConfigurationSnapshot s = valid();
        c.change(s);
        try {
            s.validate();
            ADD_FAILURE() << "valid";
        } catch (const E& error) {
            EXPECT_EQ(error, c.expected);
        }
    }
    ResolvedSessionConfigurationSnapshot fifty = valid();
    // 49 words with a space and one without make exactly 50, which is still within the limit.
    fifty.sessionContextAppendix = repeated(QStringLiteral("w "), 49) + QStringLiteral("w");
    EXPECT_NO_THROW(fifty.validate());
    EXPECT_EQ(E::duplicateSelectedWorkItemIdentifier(uuid(3)).message(),
              QStringLiteral("The resolved Session configuration repeats Work Item 00000000-0000-4000-8000-000000000003."));
    EXPECT_EQ(E::invalidBounds(QStringLiteral("session_brief")).message(),
              QStringLiteral("Resolved Session configuration field session_brief exceeds its bound."));
}

TEST(ResolvedSessionConfigurationSnapshot, CodingRoundTripsAndLeavesOutAbsentOptionals) {
    Inputs in = inputs();
    // Making the session German to German is what lets the transcript locale survive resolving.
    // Together with the appendix it gives a snapshot with both optional fields present.
    in.draft.overrides.targetLocale = set(QStringLiteral("de-DE"));
    in.draft.overrides.transcriptTranslationLocale = set(QStringLiteral("en-US"));
    in.draft.overrides.sessionContextAppendix = set(QStringLiteral("Budget is fixed"));
    const ResolvedSessionConfigurationSnapshot full = resolve(in);
    EXPECT_EQ(ResolvedSessionConfigurationSnapshot::fromJson(Json::parseObject(Json::pretty(full.toJson()))), full);
    // Writer and reader must be given the same date form; the form is an argument and is passed to
    // both.
    for (JsonDateForm form : {JsonDateForm::iso8601, JsonDateForm::secondsSinceReferenceDate})
        EXPECT_EQ(ResolvedSessionConfigurationSnapshot::fromJson(full.toJson(form), {}, form), full);

    // The baseline has neither optional field, and their keys are left out entirely instead of
    // being written as null.
    const QJsonObject plain = valid().toJson();
    EXPECT_FALSE(plain.contains(QStringLiteral("transcript_translation_locale")));
    EXPECT_FALSE(plain.contains(QStringLiteral("session_context_appendix")));
    EXPECT_EQ(ResolvedSessionConfigurationSnapshot::fromJson(plain), valid());
    // Title is required in the stored form, so its absence is an error and not an empty title.
    QJsonObject missingTitle = plain;
    missingTitle.remove(QStringLiteral("title"));
    EXPECT_EQ(decodingError([&] { ResolvedSessionConfigurationSnapshot::fromJson(missingTitle); }).kind(), DecodingError::Kind::keyNotFound);
    QJsonObject badField = plain;
    // Field names in the list must use the wire spelling. The enumerator's spelling is well-typed
    // but unknown, hence dataCorrupted.
    badField.insert(QStringLiteral("overridden_fields"), QJsonArray{QStringLiteral("sourceLocale")});
    EXPECT_EQ(decodingError([&] { ResolvedSessionConfigurationSnapshot::fromJson(badField); }).kind(), DecodingError::Kind::dataCorrupted);

    // Built directly, without the resolver, to show the constructor's own bound on the profile
    // name: 90 characters become 80. The resolver is tighter and stops at 40, so the two limits
    // must not be confused.
    const ResolvedSessionConfigurationSnapshot built(1, uuid(1), repeated(QStringLiteral("p"), 90), at(0), QStringLiteral("en"),
                                                     QStringLiteral("de"), std::nullopt, ConversationSessionMode::translatedVoice, false,
                                                     false, ConversationWorkSessionPurpose::other,
                                                     ConversationSessionOutputType::conciseSummary, {}, {}, {},
                                                     ReplySuggestionIntent::answerDirectly, ReplySuggestionTone::professional,
                                                     std::nullopt, OutcomeGenerationTiming::manual, {}, {}, at(0));
    EXPECT_EQ(built.profileNameSnapshot.size(), 80);
}
