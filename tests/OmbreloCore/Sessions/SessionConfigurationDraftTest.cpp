/*
 * Covers the editable draft and its parts: the brief, the sparse set of overrides, the single
 * override and the draft that holds them. The brief's constructor trims, cuts and removes repeats,
 * whereas decoding keeps stored text as it is. Overrides have three states, inherit, clear and
 * value, and two JSON shapes: a sparse object in a draft and a tagged object on its own. Decoding
 * here is strict, so one wrong override fails the whole draft, though the schema version itself is
 * left for others to judge.
 */
#include "OmbreloCore/Sessions/SessionConfigurationDraft.h"

#include <gtest/gtest.h>

#include "SessionFixtures.h"

using namespace ombrelo;
using namespace ombrelo::test::sessions;

namespace {

// It also takes four UTF-16 units, so 100 of them have a QString size of 400. A limit counted in
// units or scalars would cut the repeated flags too early.
const QString kTwoScalarFlag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"); // one character, two scalars

// Updated half an hour after creation, so tests can tell which of the two times a result came
// from.
SessionConfigurationDraft sampleDraft(SessionConfigurationOverrides overrides = {}) {
    return SessionConfigurationDraft(uuid(1), 1, uuid(2),
                                     SessionBrief(QStringLiteral("Kickoff"), QStringLiteral("Agree scope"), QStringLiteral("Anna"), {uuid(9)}),
                                     std::move(overrides), at(0), at(1800));
}

} // namespace

// The cut comes last and is not followed by another trim. In the final row, 99 letters, a space
// and three more letters are cut at 100, and the result keeps its trailing space.
TEST(SessionBrief, TrimsThenCutsByCharacters) {
    struct Case {
        QString input;
        qsizetype limit;
        QString expected;
    };
    const QString hundred = repeated(QStringLiteral("a"), 100);
    for (const Case& c : std::vector<Case>{{QStringLiteral("  Title\n"), 100, QStringLiteral("Title")},
                                           {repeated(QStringLiteral("b"), 150), 100, repeated(QStringLiteral("b"), 100)},
                                           {hundred + QStringLiteral("   "), 100, hundred},
                                           {repeated(kTwoScalarFlag, 101), 100, repeated(kTwoScalarFlag, 100)},
                                           {repeated(QStringLiteral("a"), 99) + QStringLiteral(" bcd"), 100, repeated(QStringLiteral("a"), 99) + u' '}}) {
        EXPECT_EQ(SessionBrief(c.input, {}, {}, {}).title, c.expected) << c.input.toStdString();
        // The participant label follows the same trim and limit as the title, though it arrives as
        // the third argument.
        EXPECT_EQ(SessionBrief({}, {}, c.input, {}).participantLabel, c.expected);
    }
    EXPECT_EQ(SessionBrief({}, repeated(QStringLiteral("o"), 601), {}, {}).objective.size(), 600);
}

TEST(SessionBrief, WorkItemsLoseRepeatsThenKeepTheFirst200) {
    EXPECT_EQ(SessionBrief({}, {}, {}, {uuid(1), uuid(2), uuid(1), uuid(3)}).selectedWorkItemIDs,
              (std::vector<QUuid>{uuid(1), uuid(2), uuid(3)}));
    std::vector<QUuid> ids;
    // The doubled entries prove the order of the two steps. Cutting first would keep 100 entries
    // for ids 0 to 49 and 100 for ids 50 to 149, leaving 150 distinct ids; removing repeats first
    // leaves 210, cut to ids 0 to 199.
    for (int i = 0; i < 210; ++i) {
        ids.push_back(uuid(i));
        if (i < 50) ids.push_back(uuid(i)); // 260 entries, 210 distinct
    }
    const SessionBrief brief({}, {}, {}, ids);
    ASSERT_EQ(brief.selectedWorkItemIDs.size(), 200u);
    EXPECT_EQ(brief.selectedWorkItemIDs.front(), uuid(0));
    EXPECT_EQ(brief.selectedWorkItemIDs.back(), uuid(199));
}

// The limits belong to the constructor. Reading does not shorten a stored title of 300, so a
// reader that depends on the limits must check them itself. A missing key is still an error.
TEST(SessionBrief, DecodingKeepsStoredValuesUnbounded) {
    QJsonObject json = SessionBrief().toJson();
    json.insert(QStringLiteral("title"), repeated(QStringLiteral("t"), 300));
    EXPECT_EQ(SessionBrief::fromJson(json, {}).title.size(), 300);
    json.remove(QStringLiteral("participant_label"));
    EXPECT_EQ(decodingError([&] { SessionBrief::fromJson(json, {}); }).kind(), DecodingError::Kind::keyNotFound);
}

// In this form an absent key means inherit, null means clear and anything else is a value. An
// object with nothing overridden is therefore empty, and unknown keys are ignored.
TEST(SessionConfigurationOverrides, SparseFormRoundTrips) {
    EXPECT_EQ(SessionConfigurationOverrides().toJson(), QJsonObject());
    EXPECT_EQ(SessionConfigurationOverrides::fromJson(QJsonObject(), {}), SessionConfigurationOverrides());

    const auto decoded = SessionConfigurationOverrides::fromJson(
        object(R"({"generation_timing": "after_stop", "target_locale": null, "unknown": 1})"), {});
    EXPECT_TRUE(decoded.targetLocale.isClear());
    EXPECT_EQ(decoded.generationTiming, SessionConfigurationOverride<OutcomeGenerationTiming>::value(OutcomeGenerationTiming::afterStop));
    // A cleared field counts as overridden. The list has its own fixed order: the target locale
    // leads, although generation_timing comes first both in the text and alphabetically.
    EXPECT_EQ(decoded.overriddenFields(),
              (std::vector<SessionConfigurationField>{SessionConfigurationField::targetLocale, SessionConfigurationField::generationTiming}));

    // Mixes values with clears and leaves the target locale, the transcript correction flag and
    // the generation timing inheriting, so the three states must survive side by side in one round
    // trip.
    SessionConfigurationOverrides all;
    all.sourceLocale = SessionConfigurationOverride<QString>::value(QStringLiteral("en-US"));
    all.transcriptTranslationLocale = SessionConfigurationOverride<QString>::clear();
    all.sessionMode = SessionConfigurationOverride<ConversationSessionMode>::value(ConversationSessionMode::originalAudioWithTranscript);
    all.fastTranslationResponseEnabled = SessionConfigurationOverride<bool>::value(false);
    all.purpose = SessionConfigurationOverride<ConversationWorkSessionPurpose>::clear();
    all.outputType = SessionConfigurationOverride<ConversationSessionOutputType>::value(ConversationSessionOutputType::crmNotes);
    all.replySuggestionIntent = SessionConfigurationOverride<ReplySuggestionIntent>::value(ReplySuggestionIntent::buySomeTime);
    all.replySuggestionTone = SessionConfigurationOverride<ReplySuggestionTone>::value(ReplySuggestionTone::warm);
    all.sessionContextAppendix = SessionConfigurationOverride<QString>::value(QString());
    const QJsonObject json = all.toJson();
    EXPECT_TRUE(json.value(QStringLiteral("purpose")).isNull());
    // An explicit false has to be written; dropping it would turn the override back into inherit.
    EXPECT_EQ(json.value(QStringLiteral("fast_translation_response_enabled")), QJsonValue(false));
    EXPECT_EQ(json.value(QStringLiteral("session_mode")), QJsonValue(QStringLiteral("original_audio_with_transcript")));
    EXPECT_EQ(SessionConfigurationOverrides::fromJson(json, {}), all);
}

// Unlike the automation preferences, nothing falls back here. A wrong JSON type is typeMismatch,
// while a string of the right type with an unknown spelling is dataCorrupted.
TEST(SessionConfigurationOverrides, WrongValuesFailTheWholeDraft) {
    struct Case {
        const char* overrides;
        DecodingError::Kind kind;
    };
    for (const Case& c : std::vector<Case>{{R"({"fast_translation_response_enabled": "true"})", DecodingError::Kind::typeMismatch},
                                           {R"({"generation_timing": "afterStop"})", DecodingError::Kind::dataCorrupted},
                                           {R"({"purpose": 3})", DecodingError::Kind::typeMismatch},
                                           {R"({"source_locale": true})", DecodingError::Kind::typeMismatch}}) {
        // Starts from a complete, valid draft, so the planted override is the sole cause of the
        // failure.
        QJsonObject json = sampleDraft().toJson();
        json.insert(QStringLiteral("overrides"), object(c.overrides));
        const DecodingError error = decodingError([&] { SessionConfigurationDraft::fromJson(json); });
        EXPECT_EQ(error.kind(), c.kind) << c.overrides;
        // The path must include the parent key, which shows that the nested decoder received and
        // extended it.
        EXPECT_TRUE(error.codingPath().startsWith(QStringLiteral("overrides."))) << error.codingPath().toStdString();
    }
}

// Standing alone there is no key to leave out, so the state is spelled in a tag and inherit can be
// written explicitly.
TEST(SessionConfigurationOverride, StandaloneCoding) {
    using B = SessionConfigurationOverride<bool>;
    EXPECT_EQ(B::value(true).toJson(), object(R"({"state": "value", "value": true})"));
    EXPECT_EQ(B::clear().toJson(), object(R"({"state": "clear"})"));
    EXPECT_EQ(B::fromJson(object(R"({"state": "inherit"})"), {}), B::inherit());
    EXPECT_EQ(B::fromJson(object(R"({"state": "value", "value": false})"), {}), B::value(false));
    // Three distinct failures: an unknown state, the value state without its value, and no state
    // at all.
    EXPECT_EQ(decodingError([] { B::fromJson(object(R"({"state": "values"})"), {}); }).kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(decodingError([] { B::fromJson(object(R"({"state": "value"})"), {}); }).kind(), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(decodingError([] { B::fromJson(object(R"({})"), {}); }).kind(), DecodingError::Kind::keyNotFound);
}

TEST(SessionConfigurationDraft, RebasingKeepsIdentityAndNeverGoesBeforeCreation) {
    const SessionConfigurationDraft d = sampleDraft();
    // Without an update time the constructor uses the creation time.
    EXPECT_EQ(SessionConfigurationDraft(uuid(1), 1, uuid(2), {}, {}, at(5)).updatedAt, at(5));
    // The requested time lies before creation, so it is raised to the creation time at(0). The
    // earlier update time, at(1800), is not a floor, so rebasing may move updatedAt backwards.
    const SessionConfigurationDraft earlier = d.rebased(uuid(3), at(-3600));
    EXPECT_EQ(earlier.updatedAt, at(0));
    EXPECT_EQ(earlier.profileID, uuid(3));
    EXPECT_EQ(earlier.id, d.id);
    EXPECT_EQ(d.rebased(uuid(3), at(3600)).updatedAt, at(3600));
    // Rebasing returns a new draft; the one it was called on keeps its profile.
    EXPECT_EQ(d.profileID, uuid(2));
}

// Decoding reports the version it finds without refusing it. The storage and the resolver are the
// ones that reject versions other than 1, so a caller using fromJson directly must check.
TEST(SessionConfigurationDraft, CodingRoundTripsAndAcceptsAnySchemaVersion) {
    SessionConfigurationOverrides overrides;
    overrides.purpose = SessionConfigurationOverride<ConversationWorkSessionPurpose>::clear();
    const SessionConfigurationDraft d = sampleDraft(overrides);
    const QJsonObject json = d.toJson();
    EXPECT_EQ(json.keys().size(), 7);
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(), QStringLiteral("00000000-0000-4000-8000-000000000001"));
    // Goes through text as well as through the object, so formatting and parsing are part of the
    // round trip.
    EXPECT_EQ(SessionConfigurationDraft::fromJson(Json::parseObject(Json::pretty(json))), d);

    QJsonObject future = json;
    future.insert(QStringLiteral("schema_version"), 7);
    EXPECT_EQ(SessionConfigurationDraft::fromJson(future).schemaVersion, 7);
    for (const char* key : {"id", "schema_version", "profile_id", "brief", "overrides", "created_at", "updated_at"}) {
        // Copies the full object per key, so exactly one key is missing each time; even empty
        // overrides must be present.
        QJsonObject missing = json;
        missing.remove(QString::fromLatin1(key));
        EXPECT_EQ(decodingError([&] { SessionConfigurationDraft::fromJson(missing); }).kind(), DecodingError::Kind::keyNotFound) << key;
    }
}
