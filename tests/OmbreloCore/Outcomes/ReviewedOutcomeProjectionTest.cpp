/*
 * Checks how a bundle and its review record combine into the projected result. Each test starts
 * from the fixture bundle and a completed review that confirms everything, changes one or both,
 * calls make and compares whole values. The cases cover item order, replaced and dismissed texts,
 * the owner and due rules for actions, and the errors thrown when the review is unfinished or
 * names another outcome. The tests share no state, since the fixture functions return their values
 * anew.
 */
#include "OmbreloCore/Outcomes/OutcomeReviewValidationError.h"
#include "OmbreloCore/Outcomes/ReviewedOutcomeProjection.h"
#include "ReviewFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::outcomes;

namespace {

// Reviews item 11, the fixture's action. A day and an instant are both filled in whatever the
// precision, so the precision alone decides which of them may reach the projection.
OutcomeItemReview actionReview(Resolution resolution, std::optional<WorkItemOwnerKind> owner, std::optional<QString> label,
                               WorkItemDuePrecision precision, std::optional<QString> edited = std::nullopt) {
    return OutcomeItemReview(uuid(11), resolution, std::move(edited), owner, std::move(label),
                             {QStringLiteral("2024-04-01"), at(900), std::nullopt, precision}, at(200));
}

} // namespace

TEST(ReviewedOutcomeProjection, AppliesTheReviewInBundleOrder) {
    WorkOutcomeBundle b = bundle();
    // The blanks and the newline show that a confirmed summary is copied as it stands.
    b.summary = QStringLiteral("  Beta ships Friday.\n");
    b.risks.push_back(WorkOutcomeEvidenceItem(uuid(14), QStringLiteral("Scope creep"), OutcomeEvidenceStrength::explicit_, {}));
    b.risks.push_back(WorkOutcomeEvidenceItem(uuid(15), QStringLiteral("Hiring"), OutcomeEvidenceStrength::explicit_, {}));
    OutcomeReviewRecord r = completedReview();
    // Reviews out of bundle order; the projection keeps the bundle's.
    r.itemReviews.insert(r.itemReviews.begin(), itemReview(15, Resolution::confirmed));
    // The reviews now run 15, 10, 11, 12, 13, 14 while the bundle lists its risks as 13, 14, 15.
    // With 13 dismissed below, 14 and then 15 remain; walking the reviews instead of the bundle
    // would put 15 first.
    r.itemReviews.push_back(itemReview(14, Resolution::confirmed));
    itemOf(r, 13).resolution = Resolution::dismissed;
    // The whole review is replaced because an edit carries its text together with its resolution.
    itemOf(r, 10) = itemReview(10, Resolution::edited, at(200), QStringLiteral("Ship on Monday"));

    const auto p = ReviewedOutcomeProjection::make(b, r);
    EXPECT_EQ(p.summary, b.summary); // verbatim, untrimmed
    EXPECT_EQ(p.decisions, (std::vector<ReviewedOutcomeTextItem>{{uuid(10), QStringLiteral("Ship on Monday")}}));
    EXPECT_EQ(p.openQuestions, (std::vector<ReviewedOutcomeTextItem>{{uuid(12), QStringLiteral("Is the budget approved?")}}));
    EXPECT_EQ(p.risks, (std::vector<ReviewedOutcomeTextItem>{{uuid(14), QStringLiteral("Scope creep")}, {uuid(15), QStringLiteral("Hiring")}}));
    ASSERT_EQ(p.actions.size(), 1u);

    // A dismissed summary is projected as empty text. QString() compares equal to any empty
    // string, so nullness is not tested.
    r.summaryReview = OutcomeSummaryReview(Resolution::dismissed, std::nullopt, at(200));
    EXPECT_EQ(ReviewedOutcomeProjection::make(b, r).summary, QString());
    r.summaryReview = OutcomeSummaryReview(Resolution::edited, QStringLiteral("Mine"), at(200));
    EXPECT_EQ(ReviewedOutcomeProjection::make(b, r).summary, QStringLiteral("Mine"));

    // Empty lists stay empty.
    WorkOutcomeBundle empty = bundle();
    empty.decisions.clear();
    empty.actionItems.clear();
    empty.openQuestions.clear();
    empty.risks.clear();
    OutcomeReviewRecord bare = completedReview();
    // The reviews go together with the items, so that none is left pointing at an item the bundle
    // no longer has.
    bare.itemReviews.clear();
    const auto q = ReviewedOutcomeProjection::make(empty, bare);
    EXPECT_EQ(q, (ReviewedOutcomeProjection{QStringLiteral("Beta ships Friday."), {}, {}, {}, {}}));
}

TEST(ReviewedOutcomeProjection, ActionOwnerAndDueFollowTheReview) {
    // The candidate: owner label "Anna", phrase "next Tuesday", day 2024-03-05, zone Berlin, dateOnly.
    WorkOutcomeBundle b = bundle();
    // The candidate gets an instant although its precision is date only. It differs from the
    // review's at(900), so an expected value shows which side an instant came from.
    b.actionItems[0].dueAt = at(700);
    struct Row {
        const char* name;
        OutcomeItemReview review;
        ReviewedOutcomeAction expected;
    };
    const QString text = QStringLiteral("Write the release notes");
    // Confirmed with unspecified precision takes phrase, day and instant from the candidate; a
    // stated precision replaces all three with the one matching value of the review. An edited
    // action does not fall back to the candidate's due. An absent owner becomes unassigned without
    // the candidate's label, and a label is kept beside participant but dropped beside me.
    const std::vector<Row> rows = {
        {"confirmed, unspecified: the candidate's own due",
         actionReview(Resolution::confirmed, std::nullopt, std::nullopt, WorkItemDuePrecision::unspecified),
         {uuid(11), text, WorkItemOwnerKind::unassigned, std::nullopt, QStringLiteral("next Tuesday"), QStringLiteral("2024-03-05"), at(700)}},
        {"confirmed, date only: the review's day alone",
         actionReview(Resolution::confirmed, WorkItemOwnerKind::me, std::nullopt, WorkItemDuePrecision::dateOnly),
         {uuid(11), text, WorkItemOwnerKind::me, std::nullopt, std::nullopt, QStringLiteral("2024-04-01"), std::nullopt}},
        {"confirmed, date time: the review's instant alone",
         actionReview(Resolution::confirmed, WorkItemOwnerKind::participant, QStringLiteral("Bo"), WorkItemDuePrecision::dateTime),
         {uuid(11), text, WorkItemOwnerKind::participant, QStringLiteral("Bo"), std::nullopt, std::nullopt, at(900)}},
        {"me with a label gets no label",
         actionReview(Resolution::confirmed, WorkItemOwnerKind::me, QStringLiteral("Bo"), WorkItemDuePrecision::dateOnly),
         {uuid(11), text, WorkItemOwnerKind::me, std::nullopt, std::nullopt, QStringLiteral("2024-04-01"), std::nullopt}},
        {"edited, unspecified: no due at all",
         actionReview(Resolution::edited, std::nullopt, std::nullopt, WorkItemDuePrecision::unspecified, QStringLiteral("Notes v2")),
         {uuid(11), QStringLiteral("Notes v2"), WorkItemOwnerKind::unassigned, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"edited, date only",
         actionReview(Resolution::edited, WorkItemOwnerKind::unassigned, std::nullopt, WorkItemDuePrecision::dateOnly, QStringLiteral("Notes v2")),
         {uuid(11), QStringLiteral("Notes v2"), WorkItemOwnerKind::unassigned, std::nullopt, std::nullopt, QStringLiteral("2024-04-01"), std::nullopt}},
    };
    for (const auto& row : rows) {
        // Each row gets its own record, so one row's review cannot affect the next.
        OutcomeReviewRecord r = completedReview();
        itemOf(r, 11) = row.review;
        const auto p = ReviewedOutcomeProjection::make(b, r);
        // The size is asserted first because the next line indexes the list.
        ASSERT_EQ(p.actions.size(), 1u) << row.name;
        EXPECT_EQ(p.actions[0], row.expected) << row.name;
    }
    // A dismissed action leaves the list altogether.
    OutcomeReviewRecord dismissed = completedReview();
    itemOf(dismissed, 11).resolution = Resolution::dismissed;
    EXPECT_TRUE(ReviewedOutcomeProjection::make(b, dismissed).actions.empty());
}

TEST(ReviewedOutcomeProjection, RefusesInvalidAndUnfinishedReviews) {
    const WorkOutcomeBundle b = bundle();
    OutcomeReviewRecord r = completedReview();
    r.status = OutcomeReviewStatus::inProgress;
    // The completion time is cleared with the status, so the record reads as an ordinary review in
    // progress and the refusal can be put down to the status.
    r.completedAt.reset();
    const auto unfinished = test::caught<ReviewedOutcomeProjectionError>([&] { ReviewedOutcomeProjection::make(b, r); });
    ASSERT_TRUE(unfinished);
    EXPECT_EQ(unfinished->message(), QStringLiteral("Finish the Outcome review before rendering reviewed results."));
    EXPECT_EQ(*unfinished, ReviewedOutcomeProjectionError::reviewNotCompleted());

    r = completedReview();
    // The review is completed again and now names another outcome, which gives the validator's
    // error type instead of the projection's own.
    r.outcomeID = uuid(9);
    const auto invalid = test::caught<OutcomeReviewValidationError>([&] { ReviewedOutcomeProjection::make(b, r); });
    ASSERT_TRUE(invalid);
    EXPECT_EQ(*invalid, OutcomeReviewValidationError::of(OutcomeReviewValidationError::Case::invalidRelationship));
}
