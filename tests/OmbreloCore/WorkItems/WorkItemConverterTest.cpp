/*
 * Checks how WorkItemConverter turns the confirmed actions of a reviewed outcome into work items
 * and merges them into an existing list. The tests start from the fixture bundle and completed
 * review, change the part in question and pass both, with any existing items, through convert(),
 * which fixes the time and takes ids from a counter. The returned items show what was kept,
 * overwritten or made, and the counter shows whether a new id was drawn. An existing item belongs
 * to a candidate when its outcome id and candidate id both match.
 */
#include "OmbreloCore/Outcomes/OutcomeReviewValidationError.h"
#include "OmbreloCore/Outcomes/ReviewFixtures.h"
#include "OmbreloCore/WorkItems/WorkItemConverter.h"
#include "OmbreloCore/WorkItems/WorkItemValidationError.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::outcomes;
using Conversion = WorkItemConversionError::Case;

namespace {

// Later than the at(50) and at(60) stamps of sessionItem(), so a result stamped at(400) was
// touched by the conversion.
const QDateTime kConverterNow = at(400);

// Hands out 900, 901, ... and counts the calls.
struct IDs {
    // Rises only when the converter asks for an id, which tells an updated item from a newly made
    // one.
    int calls = 0;
    std::function<QUuid()> maker() {
        // The lambda captures this, so the IDs object must outlive the function it returns. The
        // post-increment makes the first call give uuid(900) and leave calls at 1.
        return [this] { return uuid(900 + calls++); };
    }
};

// An item of the session without a source, or of the fixture outcome's action when sourced.
WorkItem sessionItem(int n, bool sourced = false) {
    // Ids count from uuid(700), clear of the uuid(900) range that IDs hands out, so kept and made
    // items can't be confused.
    WorkItem w;
    w.id = uuid(700 + n);
    w.sessionID = uuid(1);
    w.title = QStringLiteral("Item %1").arg(n);
    w.ownerKind = WorkItemOwnerKind::me;
    w.status = WorkItemStatus::open;
    w.reviewState = WorkItemReviewState::confirmed;
    w.createdAt = at(50);
    w.updatedAt = at(60);
    if (sourced) {
        // Both halves of the source key are set together: outcome 3 and its action candidate 11,
        // the pair the converter matches on.
        w.sourceOutcomeID = uuid(3);
        w.sourceCandidateID = uuid(11);
    }
    return w;
}

// The default bundle is built anew on each call, so a test that edits a bundle has to pass its own
// copy.
std::vector<WorkItem> convert(const OutcomeReviewRecord& review, const std::vector<WorkItem>& existing, IDs& ids,
                              const WorkOutcomeBundle& b = bundle()) {
    return WorkItemConverter::mergingConfirmedActions(b, review, existing, kConverterNow, ids.maker());
}

} // namespace

TEST(WorkItemConverter, ConfirmedActionBecomesANewItemOnceOnly) {
    IDs ids;
    const std::vector<WorkItem> before{sessionItem(1)};
    const auto first = convert(completedReview(), before, ids);
    ASSERT_EQ(first.size(), 2u);
    // The item without a source passes through unchanged and keeps its place; the new one is
    // appended after it.
    EXPECT_EQ(first[0], before[0]);
    const WorkItem& made = first[1];
    EXPECT_EQ(made.id, uuid(900));
    EXPECT_EQ(made.sessionID, uuid(1));
    EXPECT_EQ(made.sourceKey(), (WorkItemSourceKey{uuid(3), uuid(11)}));
    EXPECT_EQ(made.title, QStringLiteral("Write the release notes"));
    EXPECT_EQ(made.status, WorkItemStatus::open);
    EXPECT_EQ(made.reviewState, WorkItemReviewState::confirmed);
    EXPECT_EQ(made.ownerKind, WorkItemOwnerKind::unassigned);
    EXPECT_FALSE(made.ownerLabel);
    EXPECT_EQ(made.duePrecision, WorkItemDuePrecision::dateOnly); // the candidate's, the review left it unspecified
    EXPECT_EQ(made.dueDate, QStringLiteral("2024-03-05"));
    EXPECT_EQ(made.dueTimezone, QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(made.evidenceReferences, bundle().actionItems[0].evidenceReferences);
    EXPECT_EQ(made.createdAt, kConverterNow);
    EXPECT_EQ(made.updatedAt, kConverterNow);

    // Stands for the same item after some work on it, and goes back in as existing input for a
    // second run at a later time.
    WorkItem progressed = first[1];
    progressed.status = WorkItemStatus::inProgress;
    progressed.snoozedUntil = at(9999);
    progressed.title = QStringLiteral("Edited in the inbox");
    const auto again = WorkItemConverter::mergingConfirmedActions(bundle(), completedReview(), {first[0], progressed}, at(500), ids.maker());
    // Still 1 after two runs: the second found the item by its source key and updated it, so
    // uuid(901) was not drawn.
    EXPECT_EQ(ids.calls, 1);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].id, uuid(900));
    // Progress belongs to the item, so status, snooze and creation time survive a repeated
    // conversion, while updatedAt moves to the time of the second run.
    EXPECT_EQ(again[1].status, WorkItemStatus::inProgress);
    EXPECT_EQ(again[1].snoozedUntil, at(9999));
    EXPECT_EQ(again[1].title, QStringLiteral("Write the release notes")); // the review's values win
    EXPECT_EQ(again[1].createdAt, kConverterNow);
    EXPECT_EQ(again[1].updatedAt, at(500));
}

// Each row changes the review of candidate 11 and converts it, with or without an earlier item for
// that candidate. A confirmed review falls back on the candidate's due date and on the existing
// owner kind where it gives none itself; an edited review stands alone, so what it leaves out ends
// up unassigned or unspecified.
TEST(WorkItemConverter, OwnerAndDueRules) {
    struct Row {
        const char* name;
        std::function<void(OutcomeItemReview&)> change;
        // Empty means there is no earlier item, so the conversion makes a new one.
        std::optional<WorkItemOwnerKind> existingOwner;
        WorkItemOwnerKind owner;
        std::optional<QString> label;
        WorkItemDuePrecision precision;
    };
    const auto participant = [](OutcomeItemReview& r) { r.ownerKind = WorkItemOwnerKind::participant; };
    const std::vector<Row> rows = {
        {"confirmed keeps the existing owner kind", [](OutcomeItemReview&) {}, WorkItemOwnerKind::me, WorkItemOwnerKind::me, std::nullopt,
         WorkItemDuePrecision::dateOnly},
        {"an existing participant owner takes the candidate's label, never its own", [](OutcomeItemReview&) {},
         WorkItemOwnerKind::participant, WorkItemOwnerKind::participant, QStringLiteral("Anna"), WorkItemDuePrecision::dateOnly},
        {"confirmed participant with its own label",
         [&](OutcomeItemReview& r) { participant(r); r.ownerLabel = QStringLiteral("  Bo "); }, std::nullopt,
         WorkItemOwnerKind::participant, QStringLiteral("Bo"), WorkItemDuePrecision::dateOnly},
        {"edited without owner becomes unassigned",
         [](OutcomeItemReview& r) { r.resolution = OutcomeItemReviewResolution::edited; r.editedText = QStringLiteral("Mine now"); },
         WorkItemOwnerKind::me, WorkItemOwnerKind::unassigned, std::nullopt, WorkItemDuePrecision::unspecified},
        {"edited takes its own due values",
         [](OutcomeItemReview& r) {
             // With the resolution set to edited, the due values come from the review alone:
             // dateTime with at(250) here, and unspecified in the row above, which sets none.
             r.resolution = OutcomeItemReviewResolution::edited;
             r.editedText = QStringLiteral("Mine now");
             r.duePrecision = WorkItemDuePrecision::dateTime;
             r.dueAt = at(250);
         },
         std::nullopt, WorkItemOwnerKind::unassigned, std::nullopt, WorkItemDuePrecision::dateTime},
        {"confirmed date_time review drops the candidate's date",
         [](OutcomeItemReview& r) { r.duePrecision = WorkItemDuePrecision::dateTime; r.dueAt = at(250); }, std::nullopt,
         WorkItemOwnerKind::unassigned, std::nullopt, WorkItemDuePrecision::dateTime},
    };
    for (const auto& row : rows) {
        OutcomeReviewRecord review = completedReview();
        row.change(itemOf(review, 11));
        std::vector<WorkItem> existing;
        if (row.existingOwner) {
            existing.push_back(sessionItem(1, true));
            existing.back().ownerKind = *row.existingOwner;
            // No row expects this text back, so a label carried over from the existing item would
            // fail the comparison below.
            existing.back().ownerLabel = QStringLiteral("Old label");
        }
        IDs ids;
        const auto result = convert(review, existing, ids);
        // One item either way: the existing one is updated in place, or a new one is made.
        ASSERT_EQ(result.size(), 1u) << row.name;
        const WorkItem& w = result[0];
        EXPECT_EQ(w.ownerKind, row.owner) << row.name;
        EXPECT_EQ(w.ownerLabel, row.label) << row.name;
        EXPECT_EQ(w.duePrecision, row.precision) << row.name;
        // The two due fields exclude each other: dateOnly fills just dueDate, dateTime just dueAt,
        // and unspecified leaves both empty.
        EXPECT_EQ(w.dueDate.has_value(), row.precision == WorkItemDuePrecision::dateOnly) << row.name;
        EXPECT_EQ(w.dueAt.has_value(), row.precision == WorkItemDuePrecision::dateTime) << row.name;
        // Comparing with a std::string compares the characters; two const char pointers would
        // compare addresses. The text must stay equal to the row's name, or the title check is
        // skipped.
        if (row.name == std::string("edited takes its own due values")) {
            EXPECT_EQ(w.title, QStringLiteral("Mine now"));
        }
    }
}

// A snoozed item whose candidate the review dismisses must not fail validation, or the review could never be finished.
TEST(WorkItemConverter, DismissedCandidateDismissesItsItemAndDropsTheSnooze) {
    OutcomeReviewRecord review = completedReview();
    itemOf(review, 11).resolution = OutcomeItemReviewResolution::dismissed;
    WorkItem snoozed = sessionItem(1, true);
    snoozed.snoozedUntil = at(9999);
    IDs ids;
    // The affected item sits between two unrelated ones, so the result also shows that order and
    // neighbours are left alone.
    const auto result = convert(review, {sessionItem(2), snoozed, sessionItem(3)}, ids);
    ASSERT_EQ(result.size(), 3u);
    const WorkItem& d = result[1];
    EXPECT_EQ(d.status, WorkItemStatus::dismissed);
    EXPECT_EQ(d.reviewState, WorkItemReviewState::dismissed);
    EXPECT_FALSE(d.snoozedUntil);
    EXPECT_EQ(d.updatedAt, kConverterNow);
    // Dismissal changes the state and the update time, but the title and owner stay as the item
    // had them.
    EXPECT_EQ(d.title, snoozed.title);
    EXPECT_EQ(d.ownerKind, snoozed.ownerKind);
    EXPECT_NO_THROW(d.validate());
    EXPECT_EQ(result[0], sessionItem(2));
    EXPECT_EQ(result[2], sessionItem(3));

    EXPECT_TRUE(convert(review, {}, ids).empty()); // nothing to dismiss, nothing made
    EXPECT_EQ(ids.calls, 0);
}

TEST(WorkItemConverter, EvidenceIsCutToTwenty) {
    WorkOutcomeBundle b = bundle();
    // A reference into the local bundle, so the edits below reach the bundle passed to convert().
    auto& refs = b.actionItems[0].evidenceReferences;
    refs.clear();
    for (int i = 0; i < 25; ++i)
        refs.push_back(OutcomeEvidenceReference(uuid(600 + i), ConversationParticipant::local, at(i), at(i + 1), QStringLiteral("x")));
    IDs ids;
    const auto result = convert(completedReview(), {}, ids, b);
    ASSERT_EQ(result.size(), 1u);
    ASSERT_EQ(result[0].evidenceReferences.size(), 20u);
    // The first twenty are kept in order: ids run from uuid(600) to uuid(624), so index 19 holds
    // uuid(619) and the last five are gone.
    EXPECT_EQ(result[0].evidenceReferences[19].transcriptEntryID, uuid(619));
}

TEST(WorkItemConverter, RefusesMismatchesInOrder) {
    IDs ids;
    // Wrong in two ways at once, unfinished and for another outcome. The mismatch message must
    // win, which fixes the order of the two checks.
    OutcomeReviewRecord unfinishedOther = completedReview();
    unfinishedOther.status = OutcomeReviewStatus::inProgress;
    unfinishedOther.completedAt.reset();
    unfinishedOther.outcomeID = uuid(99);
    EXPECT_EQ(test::caught<WorkItemConversionError>([&] { convert(unfinishedOther, {}, ids); })->message(),
              QStringLiteral("The Outcome review does not match the generated result."));
    // With the outcome id put back to the bundle's uuid(3), only the unfinished state is left to
    // complain about.
    OutcomeReviewRecord unfinished = unfinishedOther;
    unfinished.outcomeID = uuid(3);
    EXPECT_EQ(test::caught<WorkItemConversionError>([&] { convert(unfinished, {}, ids); })->message(),
              QStringLiteral("Finish the Outcome review before creating Work Items."));
    // The outcome id matches here, but the transcript revision must agree too, and a difference
    // counts as the same kind of mismatch.
    OutcomeReviewRecord revision = completedReview();
    revision.sourceTranscriptRevision = 4;
    EXPECT_EQ(test::caught<WorkItemConversionError>([&] { convert(revision, {}, ids); })->kind(), Conversion::invalidReviewRelationship);

    // Only the completion time is removed while the status stays as it was, so the review
    // contradicts itself and its own validation error comes through instead of a conversion error.
    OutcomeReviewRecord broken = completedReview();
    broken.completedAt.reset();
    EXPECT_TRUE(test::caught<OutcomeReviewValidationError>([&] { convert(broken, {}, ids); }));

    WorkItem other = sessionItem(1, true);
    other.sourceOutcomeID = uuid(77); // another outcome: still checked
    // Same source pair under a different id. An item without a source stands between the two in
    // the call, so duplicates need not be adjacent to be found.
    WorkItem twin = other;
    twin.id = uuid(790);
    const auto duplicate = test::caught<WorkItemConversionError>([&] { convert(completedReview(), {other, sessionItem(2), twin}, ids); });
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(*duplicate, WorkItemConversionError::duplicateExistingSource({uuid(77), uuid(11)}));
    // The fixture ids carry their number as plain digits at the end, so uuid(77) ends in 077 and
    // uuid(11) in 011.
    EXPECT_EQ(duplicate->message(), QStringLiteral("More than one Work Item uses Outcome 00000000-0000-4000-8000-000000000077 candidate "
                                                   "00000000-0000-4000-8000-000000000011."));

    // Existing items are validated as well, even one without a source that the review doesn't
    // concern; a title of one space is refused.
    WorkItem invalid = sessionItem(4);
    invalid.title = QStringLiteral(" ");
    EXPECT_EQ(test::caught<WorkItemValidationError>([&] { convert(completedReview(), {invalid}, ids); })->kind(),
              WorkItemValidationError::Case::invalidTitle);

    // Candidate 11 is taken out of both the bundle and the review, so the two still agree and
    // there is no action to convert.
    WorkOutcomeBundle noActions = bundle();
    noActions.actionItems.clear();
    OutcomeReviewRecord withoutAction = completedReview();
    std::erase_if(withoutAction.itemReviews, [](const OutcomeItemReview& r) { return r.itemID == uuid(11); });
    // The second item still names candidate 11 as its source. A candidate that is gone is not a
    // dismissed one, so the item comes back unchanged.
    const std::vector<WorkItem> kept{sessionItem(5), sessionItem(6, true)};
    EXPECT_EQ(convert(withoutAction, kept, ids, noActions), kept);
    // The counter is shared by all calls in this test, so none of the refused conversions drew an
    // id either.
    EXPECT_EQ(ids.calls, 0);
}
