/*
 * Pins down how automation preferences travel to and from JSON, entirely in memory. The enum tests
 * fix the wire spellings; the decoding tests then go through decodeIso and compare the result with
 * a literal value or with the defaults for a given update time. Decoding is lenient within a
 * version 1 object, drops to defaults for an unusable version, and keeps a newer record untouched.
 * The encoding test closes the loop by writing values in both date forms and reading them back.
 */
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Sessions/ConversationSessionOutputType.h"
#include "OmbreloCore/Sessions/ConversationWorkSessionPurpose.h"
#include "OmbreloCore/Sessions/ProfileAutomationPreferences.h"

#include <gtest/gtest.h>
#include <limits>

#include "SessionFixtures.h"

using namespace ombrelo;
using namespace ombrelo::test::sessions;

namespace {

// Update time that decoding supplies when a record has no updated_at; the empty object below
// relies on it.
const QDateTime kEpoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
// The 123 milliseconds are deliberate data: a codec that rounds to whole seconds would fail the
// comparisons.
const QDateTime kUpdated = QDateTime::fromString(QStringLiteral("2024-03-05T14:07:09.123Z"), Qt::ISODateWithMs);

ProfileAutomationPreferences decodeIso(const char* json) {
    return ProfileAutomationPreferences::fromJson(object(json), {}, JsonDateForm::iso8601);
}

} // namespace

// Compares whole lists built from the constant arrays, so a new, missing or reordered enumerator
// fails here as well as a changed spelling.
TEST(WorkSessionVocabulary, PurposesAndOutputTypesMatchExactly) {
    QStringList purposes, outputs;
    for (auto p : kAllConversationWorkSessionPurposes) purposes << toWire(p);
    for (auto t : kAllConversationSessionOutputTypes) outputs << toWire(t);
    EXPECT_EQ(purposes, (QStringList{"client_meeting", "team_sync", "sales", "support", "interview", "personal", "other"}));
    EXPECT_EQ(outputs, (QStringList{"concise_summary", "meeting_notes", "decisions_and_actions", "follow_up_email", "crm_notes",
                                    "technical_handoff", "custom"}));
    EXPECT_EQ(conversationWorkSessionPurposeFromWire(QStringLiteral("client_meeting")), ConversationWorkSessionPurpose::clientMeeting);
    // Matching does no case folding, trimming or separator repair; a string that differs gives an
    // empty optional, not an exception.
    for (const char* raw : {"Client_meeting", "client-meeting", " client_meeting", ""})
        EXPECT_FALSE(conversationWorkSessionPurposeFromWire(QString::fromUtf8(raw))) << raw;
    EXPECT_FALSE(conversationSessionOutputTypeFromWire(QStringLiteral("conciseSummary")));
}

TEST(ProfileAutomationPreferences, EnumerationsReadOnlyTheirRawValues) {
    EXPECT_EQ(outcomeGenerationTimingFromWire(QStringLiteral("after_stop")), OutcomeGenerationTiming::afterStop);
    EXPECT_FALSE(outcomeGenerationTimingFromWire(QStringLiteral("afterStop")));
    EXPECT_EQ(outcomeResultViewFromWire(QStringLiteral("follow_up")), OutcomeResultView::followUp);
    EXPECT_EQ(localOutcomeFormatFromWire(QStringLiteral("plain_text")), LocalOutcomeFormat::plainText);
    EXPECT_EQ(workReminderPolicyFromWire(QStringLiteral("ask_when_due")), WorkReminderPolicy::askWhenDue);
}

// A bad field costs that field alone. Here an unknown string, a number where a string belongs and
// an unparsable date fall back, while default_result_view and updated_at beside them are still
// read.
TEST(ProfileAutomationPreferences, DecodingFallsBackFieldByField) {
    EXPECT_EQ(decodeIso("{}"), ProfileAutomationPreferences::defaults(kEpoch));

    const auto read = decodeIso(R"({"default_result_view":"follow_up","outcome_generation_timing":"soon","reminder_policy":3,
                                    "consented_at":"not a date","updated_at":"2024-03-05T14:07:09.123Z"})");
    EXPECT_EQ(read.defaultResultView, OutcomeResultView::followUp);
    EXPECT_EQ(read.outcomeGenerationTiming, OutcomeGenerationTiming::manual);
    EXPECT_EQ(read.reminderPolicy, WorkReminderPolicy::off);
    EXPECT_FALSE(read.consentedAt);
    EXPECT_EQ(read.updatedAt, kUpdated);

    EXPECT_FALSE(decodeIso(R"({"consented_at":null})").consentedAt);
    // Leniency stops at the top level: a value that is not an object has no fields to fall back
    // on, so it throws.
    EXPECT_THROW(ProfileAutomationPreferences::fromJson(QJsonValue(QStringLiteral("x")), QStringLiteral("p"), JsonDateForm::iso8601),
                 DecodingError);
}

// Zero, a fraction, a string and an explicit null are unusable versions, so after_stop is ignored
// and the timing stays manual. The update time is still taken from the record, hence
// defaults(kUpdated) and not defaults(kEpoch).
TEST(ProfileAutomationPreferences, UnreadableSchemaVersionsGiveTheDefaultsWithTheirOwnUpdateTime) {
    for (const char* json : {R"({"schema_version":0,"outcome_generation_timing":"after_stop","updated_at":"2024-03-05T14:07:09.123Z"})",
                             R"({"schema_version":2.5,"outcome_generation_timing":"after_stop","updated_at":"2024-03-05T14:07:09.123Z"})",
                             R"({"schema_version":"1","outcome_generation_timing":"after_stop","updated_at":"2024-03-05T14:07:09.123Z"})",
                             R"({"schema_version":null,"outcome_generation_timing":"after_stop","updated_at":"2024-03-05T14:07:09.123Z"})"})
        EXPECT_EQ(decodeIso(json), ProfileAutomationPreferences::defaults(kUpdated)) << json;
    // Control case: the same choice under version 1 is honoured.
    EXPECT_EQ(decodeIso(R"({"schema_version":1,"outcome_generation_timing":"after_stop"})").outcomeGenerationTiming,
              OutcomeGenerationTiming::afterStop);
}

TEST(ProfileAutomationPreferences, ANewerRecordIsKeptWholeAndWrittenBackUnchanged) {
    const char* stored = R"({"schema_version":2,"outcome_generation_timing":"after_stop","reminder_policy":"ask_when_due",)"
                         R"("consented_at":"2024-03-05T14:07:09.123Z","updated_at":"2024-03-05T14:07:09.123Z",)"
                         R"("summary_language":{"mode":"partner"}})";
    const ProfileAutomationPreferences read = decodeIso(stored);
    EXPECT_EQ(read.schemaVersion, 2);
    // Its choices are not this version's to read: the usable fields stay at the defaults.
    EXPECT_EQ(read.outcomeGenerationTiming, OutcomeGenerationTiming::manual);
    EXPECT_EQ(read.reminderPolicy, WorkReminderPolicy::off);
    EXPECT_FALSE(read.consentedAt);
    EXPECT_EQ(read.updatedAt, kUpdated);
    // The stored object comes back verbatim, unknown summary_language included. Its dates
    // therefore stay ISO strings even when the numeric form is requested.
    for (const JsonDateForm form : {JsonDateForm::iso8601, JsonDateForm::secondsSinceReferenceDate})
        EXPECT_EQ(read.toJson(form), object(stored));
    EXPECT_EQ(ProfileAutomationPreferences::fromJson(read.toJson(JsonDateForm::iso8601), {}, JsonDateForm::iso8601), read);
    // A version beyond the range of int is clamped to the maximum, so it still counts as newer
    // instead of wrapping to some smaller number.
    EXPECT_EQ(decodeIso(R"({"schema_version":1e12})").schemaVersion, std::numeric_limits<int>::max());
}

TEST(ProfileAutomationPreferences, EncodingWritesVersionOneAndOmitsAbsentConsent) {
    ProfileAutomationPreferences prefs{1, OutcomeGenerationTiming::afterStop, OutcomeResultView::actions, LocalOutcomeFormat::plainText,
                                       WorkReminderPolicy::askWhenDue, std::nullopt, kUpdated, std::nullopt};
    QJsonObject json = prefs.toJson(JsonDateForm::iso8601);
    // Five settings and version keys plus updated_at; an empty consent leaves its key out and is
    // not written as null.
    EXPECT_EQ(json.size(), 6);
    EXPECT_EQ(json.value("updated_at").toString(), QStringLiteral("2024-03-05T14:07:09.123Z"));
    EXPECT_EQ(ProfileAutomationPreferences::fromJson(json, {}, JsonDateForm::iso8601), prefs);

    prefs.consentedAt = kUpdated;
    json = prefs.toJson(JsonDateForm::secondsSinceReferenceDate);
    EXPECT_EQ(json.size(), 7);
    EXPECT_TRUE(json.value("consented_at").isDouble());
    EXPECT_EQ(ProfileAutomationPreferences::fromJson(json, {}, JsonDateForm::secondsSinceReferenceDate), prefs);

    // A newer version number set by hand, with no stored record behind it, is not written out. The
    // result is a version 1 object with default choices and no consent; of the values set above,
    // just updated_at survives. The bytes can be compared because QJsonObject keeps its keys
    // sorted.
    prefs.schemaVersion = 3;
    json = prefs.toJson(JsonDateForm::iso8601);
    EXPECT_EQ(Json::compact(json), QByteArray(R"({"default_local_format":"markdown","default_result_view":"overview",)"
                                              R"("outcome_generation_timing":"manual","reminder_policy":"off","schema_version":1,)"
                                              R"("updated_at":"2024-03-05T14:07:09.123Z"})"));
}
