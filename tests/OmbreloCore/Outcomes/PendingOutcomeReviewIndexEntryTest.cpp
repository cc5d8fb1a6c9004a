/*
 * Checks the index row that sums up an unfinished review: how it is derived from a review and a
 * session record, and how it is written to and read from JSON. Ids, revision and open count come
 * from the review, while title, participant and profile come from the session. Reading accepts
 * unknown keys but refuses missing or mistyped ones.
 */
#include "OmbreloCore/Foundation/Json.h"
#include "OmbreloCore/Outcomes/PendingOutcomeReviewIndexEntry.h"
#include "ReviewFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::outcomes;

namespace {

// Gives the session values the row should copy, plus one it should not: its id.
ConversationSessionRecord sessionRecord() {
    ConversationSessionRecord s = record();
    s.id = uuid(77); // another session than the review's
    s.profileID = uuid(5);
    s.profileNameSnapshot = QStringLiteral("Work");
    return s;
}

} // namespace

TEST(PendingOutcomeReviewIndexEntry, BuiltFromTheReviewAndTheSessionContext) {
    OutcomeReviewRecord review = completedReview();
    review.status = OutcomeReviewStatus::inProgress;
    review.completedAt.reset();
    // Two of these four still need review. The edited summary below counts as settled, so the
    // total is 2.
    review.itemReviews = {itemReview(10, Resolution::confirmed), itemReview(11, Resolution::needsReview), itemReview(12, Resolution::dismissed),
                          itemReview(99, Resolution::needsReview)}; // counted though not in any bundle
    review.summaryReview = OutcomeSummaryReview(Resolution::edited, QStringLiteral("Short"), at(200));

    ConversationSessionRecord s = sessionRecord();
    const PendingOutcomeReviewIndexEntry row(review, s);
    EXPECT_EQ(row.reviewID, uuid(20));
    EXPECT_EQ(row.id(), uuid(20));
    EXPECT_EQ(row.outcomeID, uuid(3));
    // The review's session, uuid(1), wins over the record's own uuid(77).
    EXPECT_EQ(row.sessionID, uuid(1));
    EXPECT_EQ(row.profileID, uuid(5));
    EXPECT_EQ(row.profileNameSnapshot, QStringLiteral("Work"));
    EXPECT_EQ(row.sessionTitle, QStringLiteral("Weekly sync"));
    EXPECT_EQ(row.participantLabel, QStringLiteral("Anna"));
    EXPECT_EQ(row.purpose, ConversationWorkSessionPurpose::teamSync);
    EXPECT_EQ(row.unresolvedItemCount, 2);
    EXPECT_EQ(row.sourceTranscriptRevision, 3);
    EXPECT_EQ(row.updatedAt, at(300));

    // An empty title falls back to the profile name, so the row still has something to show.
    s.title.clear();
    EXPECT_EQ(PendingOutcomeReviewIndexEntry(review, s).sessionTitle, QStringLiteral("Work"));

    // With no items left, the summary alone makes the count 1, and confirming it below brings the
    // count to 0.
    review.itemReviews.clear();
    review.summaryReview.resolution = Resolution::needsReview;
    review.summaryReview.editedText.reset();
    EXPECT_EQ(PendingOutcomeReviewIndexEntry(review, s).unresolvedItemCount, 1);
    review.summaryReview.resolution = Resolution::confirmed;
    const PendingOutcomeReviewIndexEntry none(review, s);
    EXPECT_EQ(none.unresolvedItemCount, 0);

    // Equality covers more than the id: rows for the same review differ once their counts do.
    PendingOutcomeReviewIndexEntry other = none;
    other.unresolvedItemCount = 4;
    EXPECT_FALSE(other == none);
    EXPECT_EQ(other.id(), none.id());
}

TEST(PendingOutcomeReviewIndexEntry, JsonCarriesAllElevenKeys) {
    // This review is completed, yet a row is built all the same, so leaving finished reviews out
    // is up to the caller.
    const PendingOutcomeReviewIndexEntry row(completedReview(), sessionRecord());
    const QJsonObject json = row.toJson();
    EXPECT_EQ(json.size(), 11);
    EXPECT_EQ(json.value(QStringLiteral("purpose")).toString(), QStringLiteral("team_sync"));
    EXPECT_EQ(json.value(QStringLiteral("review_id")).toString(), Json::uuidString(uuid(20)));
    EXPECT_EQ(PendingOutcomeReviewIndexEntry::fromJson(json), row);

    QJsonObject loose = json;
    // Ids are read in this form as well as the one toJson writes, and both give the same UUID.
    loose.insert(QStringLiteral("review_id"), Json::uuidPathString(uuid(20)));
    // 22:18:20 is 300 seconds after 22:13:20, the instant of at(0).
    loose.insert(QStringLiteral("updated_at"), QStringLiteral("2023-11-14T22:18:20Z"));
    loose.insert(QStringLiteral("unresolved_item_count"), -3); // taken as stored
    loose.insert(QStringLiteral("later"), true);
    const auto read = PendingOutcomeReviewIndexEntry::fromJson(loose);
    EXPECT_EQ(read.reviewID, uuid(20));
    EXPECT_EQ(read.updatedAt, at(300));
    EXPECT_EQ(read.unresolvedItemCount, -3);

    // Undefined marks a key to be removed, which tests a missing value apart from a null one. The
    // count must be whole, so 1.5 is refused, and the purpose must match its wire name exactly.
    const std::vector<std::pair<const char*, QJsonValue>> bad = {
        {"unresolved_item_count", QJsonValue::Undefined}, {"unresolved_item_count", 1.5},          {"unresolved_item_count", QJsonValue::Null},
        {"source_transcript_revision", QStringLiteral("3")}, {"purpose", QStringLiteral("Sales")},  {"session_id", QStringLiteral("not-a-uuid")},
        {"participant_label", QJsonValue::Null},          {"updated_at", QStringLiteral("noon")},
    };
    for (const auto& [key, value] : bad) {
        // A fresh copy for each case, so earlier damage cannot cause a later error.
        QJsonObject o = json;
        if (value.isUndefined()) o.remove(QString::fromLatin1(key));
        else o.insert(QString::fromLatin1(key), value);
        const auto e = test::caught<DecodingError>([&] { PendingOutcomeReviewIndexEntry::fromJson(o, QStringLiteral("reviews[2]")); });
        ASSERT_TRUE(e) << key;
        // The caller's prefix must lead the path, so an error in a list of rows tells which row
        // was bad.
        EXPECT_TRUE(e->codingPath().startsWith(QStringLiteral("reviews[2]"))) << key;
    }
}
