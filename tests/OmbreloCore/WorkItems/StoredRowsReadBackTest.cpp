/*
 * Reads fixed JSON texts into typed documents, writes them out again and compares the bytes. A
 * renamed key, a changed date format, a dropped field or an added one makes the comparison fail.
 * The texts therefore stand for the stored format and must not be adjusted to suit a change in the
 * code. The comparison works because the JSON writer puts keys in sorted order and adds no spaces,
 * and the literals are laid out the same way.
 */
#include "OmbreloCore/Archive/PortableConversationProfile.h"
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/WorkItems/WorkItemIndexShard.h"

#include <gtest/gtest.h>

using namespace ombrelo;

// Documents as earlier versions wrote them: reading one and writing it again gives the same bytes,
// so files already on disk and archives already exported stay as they are.
namespace {

// The raw strings need the delimiter j because the text contains a closing bracket followed by a
// quote, in "Ana (Sales)", which would end a plain raw string. The pieces are joined without line
// breaks. The item fills the optional due, snooze, publishing and source fields, so that each of
// them is written back.
const char kStoredWorkItemShard[] =
    R"j({"context_signature":{"participant_label":"Ana (Sales)","profile_id":"00000000-0000-4000-8000-000000000002",)j"
    R"j("profile_name_snapshot":"Sales team","purpose":"team_sync","session_id":"00000000-0000-4000-8000-000000000001",)j"
    R"j("session_title":"Weekly sync"},"items":[{"due_at":"2026-03-05T14:07:09.123Z","due_precision":"date_time",)j"
    R"j("due_timezone":"Europe/Berlin","owner_kind":"participant","owner_label":"Bo","participant_label":"Ana (Sales)",)j"
    R"j("profile_id":"00000000-0000-4000-8000-000000000002","profile_name_snapshot":"Sales team",)j"
    R"j("published_at":"2026-03-06T08:00:00.000Z","purpose":"team_sync","review_state":"confirmed",)j"
    R"j("session_id":"00000000-0000-4000-8000-000000000001","session_title":"Weekly sync",)j"
    R"j("snoozed_until":"2026-03-05T12:00:00.500Z","source_candidate_id":"00000000-0000-4000-8000-000000000008",)j"
    R"j("source_outcome_id":"00000000-0000-4000-8000-000000000007","status":"in_progress","title":"Send the offer",)j"
    R"j("updated_at":"2026-03-04T10:11:12.013Z","work_item_id":"00000000-0000-4000-8000-000000000003"}],)j"
    R"j("profile_id":"00000000-0000-4000-8000-000000000002","schema_version":1,)j"
    R"j("session_id":"00000000-0000-4000-8000-000000000001","source_signature":{"byte_count":812,"file_number":44,)j"
    R"j("modified_at_ns":1772619072013000000}})j";

// Covers the sparse side. The empty participant_label must stay as an empty string, and the
// signature has no file_number, which must not reappear as 0 or null. The time in the other shard,
// 1772619072013000000, lies above 2^53 and has no exact double, so such numbers must be carried as
// 64-bit integers.
const char kStoredPendingReviewShard[] =
    R"j({"context_signature":{"participant_label":"","profile_id":"00000000-0000-4000-8000-000000000002",)j"
    R"j("profile_name_snapshot":"Support","purpose":"other","session_id":"00000000-0000-4000-8000-000000000001",)j"
    R"j("session_title":"Call"},"profile_id":"00000000-0000-4000-8000-000000000002","reviews":[{"outcome_id":)j"
    R"j("00000000-0000-4000-8000-000000000005","participant_label":"","profile_id":"00000000-0000-4000-8000-000000000002",)j"
    R"j("profile_name_snapshot":"Support","purpose":"other","review_id":"00000000-0000-4000-8000-000000000004",)j"
    R"j("session_id":"00000000-0000-4000-8000-000000000001","session_title":"Call","source_transcript_revision":12,)j"
    R"j("unresolved_item_count":3,"updated_at":"2026-03-04T10:11:12.013Z"}],"schema_version":1,)j"
    R"j("session_id":"00000000-0000-4000-8000-000000000001","source_signature":{"byte_count":0,"modified_at_ns":0}})j";

// Holds one null, automation_preferences, and one vocabulary entry with letters outside ASCII,
// which have to come back as UTF-8 and not as escapes.
const char kExportedProfile[] =
    R"j({"automation_preferences":null,"contextual_transcript_correction_enabled":false,)j"
    R"j("conversation_context_note":"Be brief","created_at":"2026-01-02T03:04:05.006Z","default_reply_suggestion_tone":"warm",)j"
    R"j("default_session_purpose":"sales","fast_translation_response_enabled":true,)j"
    R"j("id":"00000000-0000-4000-8000-000000000002","last_used_at":"2026-01-04T03:04:05.006Z","name":"Sales team",)j"
    R"j("session_mode":"original_audio_with_transcript","source_locale":"vi-VN","target_locale":"vi-VN",)j"
    R"j("transcript_translation_locale":"en-US","updated_at":"2026-01-03T03:04:05.006Z","vocabulary":[{"id":)j"
    R"j("00000000-0000-4000-8000-000000000009","local_term":"báo giá","partner_term":"quote"}]})j";

// Builds the expected text by removing null members of the outermost object only; nulls further
// down would stay. Both sides of the comparison then go through Json::compact, so they differ only
// in content.
QByteArray withoutNulls(const char* json) {
    QJsonObject object = Json::parseObject(QByteArray(json));
    // keys() returns a separate list, so removing members does not disturb the loop.
    for (const QString& key : object.keys())
        if (object.value(key).isNull()) object.remove(key);
    return Json::compact(object);
}

} // namespace

TEST(StoredRowsReadBack, IndexShardsWrittenBeforeAreWrittenAgainByteForByte) {
    const QByteArray items(kStoredWorkItemShard);
    const WorkItemIndexShardDocument itemShard = WorkItemIndexShardDocument::fromJson(Json::parseObject(items));
    // Stops the test here if the count is wrong, since rows[0] is read next.
    ASSERT_EQ(itemShard.rows.size(), 1u);
    EXPECT_EQ(itemShard.rows[0].sessionTitle, QStringLiteral("Weekly sync"));
    EXPECT_EQ(itemShard.rows[0].purpose, ConversationWorkSessionPurpose::teamSync);
    // Field checks alone would miss a value that is read correctly but written differently, such
    // as .500Z shortened to .5Z.
    EXPECT_EQ(Json::compact(itemShard.toJson()), items);

    const QByteArray reviews(kStoredPendingReviewShard);
    const PendingReviewIndexShardDocument reviewShard = PendingReviewIndexShardDocument::fromJson(Json::parseObject(reviews));
    ASSERT_EQ(reviewShard.rows.size(), 1u);
    EXPECT_EQ(reviewShard.rows[0].profileNameSnapshot, QStringLiteral("Support"));
    EXPECT_EQ(reviewShard.contextSignature.sessionTitle, QStringLiteral("Call"));
    EXPECT_EQ(Json::compact(reviewShard.toJson()), reviews);
}

TEST(StoredRowsReadBack, AnExportedProfileIsReadAndWrittenAgainAsItWas) {
    const PortableConversationProfile portable = PortableConversationProfile::fromJson(Json::parseObject(QByteArray(kExportedProfile)), {});
    EXPECT_EQ(portable.name, QStringLiteral("Sales team"));
    EXPECT_EQ(portable.transcriptTranslationLocale, QStringLiteral("en-US"));
    ASSERT_EQ(portable.vocabulary.size(), 1u);
    EXPECT_EQ(portable.vocabulary[0].partnerTerm, QStringLiteral("quote"));
    // Only automation_preferences is dropped from the expected text; false values such as
    // contextual_transcript_correction_enabled must still be written.
    EXPECT_EQ(Json::compact(portable.toJson()), withoutNulls(kExportedProfile)); // an absent optional is left out

    const ConversationProfile profile = portable.conversationProfile();
    EXPECT_EQ(profile.sourceLanguage, AppLanguage(QStringLiteral("vi-VN")));
    EXPECT_EQ(profile.transcriptTranslationLanguage, AppLanguage(QStringLiteral("en-US")));
    // Converting to a ConversationProfile and back must lose nothing that the portable form
    // compares.
    EXPECT_EQ(PortableConversationProfile(profile), portable);
}
