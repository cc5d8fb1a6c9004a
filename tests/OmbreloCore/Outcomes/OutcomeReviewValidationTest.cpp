/*
 * Feeds records with chosen breaches to OutcomeReviewRecord::validate and checks exactly which
 * error is thrown. Each table row changes a fresh completedReview(), and expectRows runs the given
 * check and compares the outcome with the row. The first two tables call validate() on the record
 * alone; the third passes the bundle, which adds the rules that need it. Some rows contain two
 * breaches, and these fix the order in which the rules are applied. The last test covers the
 * message texts and equality.
 */
#include "OmbreloCore/Outcomes/OutcomeReviewValidationError.h"
#include "ReviewFixtures.h"

#include <functional>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace ombrelo::test::outcomes;
using ReviewCase = OutcomeReviewValidationError::Case;

namespace {

// One case of a table. The change works on a valid, completed record, so it has to state only what
// differs from that.
struct ReviewRow {
    // Printed when a row fails, since all rows of a table share one EXPECT line.
    const char* name;
    std::function<void(OutcomeReviewRecord&)> change;
    std::optional<OutcomeReviewValidationError> expected; // none: passes
};

// Used for breaches that belong to one item. The id is part of the error, so a row also checks
// which item is blamed.
OutcomeReviewValidationError item(ReviewCase kase, int n) { return OutcomeReviewValidationError::withItem(kase, uuid(n)); }
// Used for breaches of the record as a whole, which name no item.
OutcomeReviewValidationError plain(ReviewCase kase) { return OutcomeReviewValidationError::of(kase); }

// Action 11 as the user settled it; the field initialiser's bounding is bypassed so raw values reach validation.
OutcomeItemReview& action(OutcomeReviewRecord& r) { return itemOf(r, 11); }

// Changes both fields because validation ties them together: a record in progress that still has a
// completion time fails with invalidCompletionState, which would hide what a row wants to show.
void inProgress(OutcomeReviewRecord& r) {
    r.status = OutcomeReviewStatus::inProgress;
    r.completedAt.reset();
}

// The check is passed in, so the same loop serves validate() and validate(b).
void expectRows(const std::vector<ReviewRow>& rows, const std::function<void(const OutcomeReviewRecord&)>& check) {
    for (const auto& row : rows) {
        // Built anew for each row, so changes do not add up and rows can be moved or inserted
        // freely.
        OutcomeReviewRecord r = completedReview();
        row.change(r);
        // Gives an empty optional when the check passes. Two empty optionals are equal, so rows
        // that must pass and rows that must fail share one comparison.
        const auto got = thrown<OutcomeReviewValidationError>([&] { check(r); });
        // EXPECT and not ASSERT, so a failing row does not keep the later ones from running.
        EXPECT_EQ(got, row.expected) << row.name << ": " << (got ? got->what() : "passed");
    }
}

} // namespace

// For each item the bounds come first, then whether resolution and edited text agree, then the
// owner, then the due date. The error names the first rule broken, so moving a check changes what
// callers see for an item with several breaches.
TEST(OutcomeReviewValidation, ItemRulesInOrder) {
    // Action 11 starts confirmed, without text or owner and with an unspecified due date, so
    // setting one field is often enough for a breach. An 11-character day or a 101-character zone
    // would also be wrong for an unspecified due date, but the bounds are checked earlier. A zone
    // on an unspecified due date is a precision error even if the name is unknown, so the zone is
    // looked up only afterwards. For dateOnly the day must exist: 2024-02-29 passes, 2024-02-30
    // does not.
    const std::vector<ReviewRow> rows = {
        {"valid", [](auto&) {}, std::nullopt},
        {"edited text of 4000 scalars",
         [](auto& r) { action(r).resolution = Resolution::edited; action(r).editedText = QString(4000, u'a'); }, std::nullopt},
        {"edited text of 4001 scalars", [](auto& r) { action(r).resolution = Resolution::edited; action(r).editedText = QString(4001, u'a'); },
         item(ReviewCase::invalidBounds, 11)},
        {"owner label of 201", [](auto& r) { action(r).ownerLabel = QString(201, u'a'); }, item(ReviewCase::invalidBounds, 11)},
        {"due date of 11", [](auto& r) { action(r).dueDate = QString(11, u'1'); }, item(ReviewCase::invalidBounds, 11)},
        {"zone of 101", [](auto& r) { action(r).dueTimezone = QString(101, u'z'); }, item(ReviewCase::invalidBounds, 11)},
        {"bounds before resolution", [](auto& r) { action(r).ownerLabel = QString(201, u'a'); action(r).editedText = QStringLiteral("x"); },
         item(ReviewCase::invalidBounds, 11)},
        {"edited with blank text", [](auto& r) { action(r).resolution = Resolution::edited; action(r).editedText = QStringLiteral("  "); },
         item(ReviewCase::invalidItemResolution, 11)},
        {"edited without text", [](auto& r) { action(r).resolution = Resolution::edited; }, item(ReviewCase::invalidItemResolution, 11)},
        {"confirmed with text", [](auto& r) { action(r).editedText = QStringLiteral("x"); }, item(ReviewCase::invalidItemResolution, 11)},
        {"participant without label", [](auto& r) { action(r).ownerKind = WorkItemOwnerKind::participant; }, item(ReviewCase::invalidOwner, 11)},
        {"blank label", [](auto& r) { action(r).ownerKind = WorkItemOwnerKind::me; action(r).ownerLabel = QStringLiteral("  "); },
         item(ReviewCase::invalidOwner, 11)},
        {"me with a label", [](auto& r) { action(r).ownerKind = WorkItemOwnerKind::me; action(r).ownerLabel = QStringLiteral("Anna"); },
         std::nullopt},
        {"label without kind", [](auto& r) { action(r).ownerLabel = QStringLiteral("Anna"); }, std::nullopt},
        {"unspecified with a zone", [](auto& r) { action(r).dueTimezone = QStringLiteral("Not/AZone"); }, item(ReviewCase::invalidDuePrecision, 11)},
        {"unspecified with an instant", [](auto& r) { action(r).dueAt = at(1); }, item(ReviewCase::invalidDuePrecision, 11)},
        {"date only, February 30",
         [](auto& r) { action(r).duePrecision = WorkItemDuePrecision::dateOnly; action(r).dueDate = QStringLiteral("2024-02-30"); },
         item(ReviewCase::invalidDuePrecision, 11)},
        {"date only, short digits",
         [](auto& r) { action(r).duePrecision = WorkItemDuePrecision::dateOnly; action(r).dueDate = QStringLiteral("2024-3-05"); },
         item(ReviewCase::invalidDuePrecision, 11)},
        {"date only with an instant",
         [](auto& r) { action(r).duePrecision = WorkItemDuePrecision::dateOnly; action(r).dueDate = QStringLiteral("2024-02-29"); action(r).dueAt = at(1); },
         item(ReviewCase::invalidDuePrecision, 11)},
        {"date only, leap day and a zone",
         [](auto& r) { action(r).duePrecision = WorkItemDuePrecision::dateOnly; action(r).dueDate = QStringLiteral("2024-02-29"); action(r).dueTimezone = QStringLiteral("Asia/Tokyo"); },
         std::nullopt},
        {"date time with a day",
         [](auto& r) { action(r).duePrecision = WorkItemDuePrecision::dateTime; action(r).dueAt = at(1); action(r).dueDate = QStringLiteral("2024-02-29"); },
         item(ReviewCase::invalidDuePrecision, 11)},
        {"date time without instant", [](auto& r) { action(r).duePrecision = WorkItemDuePrecision::dateTime; }, item(ReviewCase::invalidDuePrecision, 11)},
        {"date time, unknown zone",
         [](auto& r) { action(r).duePrecision = WorkItemDuePrecision::dateTime; action(r).dueAt = at(1); action(r).dueTimezone = QStringLiteral("Mars/Olympus"); },
         item(ReviewCase::invalidDueTimezone, 11)},
        {"date time, empty zone",
         [](auto& r) { action(r).duePrecision = WorkItemDuePrecision::dateTime; action(r).dueAt = at(1); action(r).dueTimezone = QString(); },
         item(ReviewCase::invalidDueTimezone, 11)},
        {"date time without zone", [](auto& r) { action(r).duePrecision = WorkItemDuePrecision::dateTime; action(r).dueAt = at(1); }, std::nullopt},
    };
    // Runs without a bundle, so these rules depend on the record's own fields alone.
    expectRows(rows, [](const OutcomeReviewRecord& r) { r.validate(); });
    // The number given to uuid() appears as decimal digits at the end of the id, which makes an
    // expected message easy to trace to its item. This is also where the text for invalidBounds is
    // checked.
    EXPECT_EQ(item(ReviewCase::invalidBounds, 11).message(), QStringLiteral("Outcome review item 00000000-0000-4000-8000-000000000011 exceeds a contract bound."));
}

// The schema version is judged before anything else, as the first row shows by breaking the
// timeline too. Each item is then checked completely before the next, so a breach in item 11 is
// reported ahead of a repeat of item 10 further down the list.
TEST(OutcomeReviewValidation, RecordRulesInOrder) {
    // The record was last updated and completed at at(300), so 301 is one second too late and 300
    // itself is still allowed. With completion moved to 250 and an item changed at 260, the item
    // fits the timeline up to 300 but comes after completion, hence invalidCompletionState. The
    // row with an item at 301 is put in progress first, leaving the timeline as its only breach.
    // Schema 1 accepts only the summary derived from the status, since it has nowhere to store
    // another one.
    const std::vector<ReviewRow> rows = {
        {"schema 0 before a broken timeline", [](auto& r) { r.schemaVersion = 0; r.createdAt = at(900); }, OutcomeReviewValidationError::unsupportedSchema(0)},
        {"schema 3", [](auto& r) { r.schemaVersion = 3; }, OutcomeReviewValidationError::unsupportedSchema(3)},
        {"negative revision", [](auto& r) { r.sourceTranscriptRevision = -1; }, plain(ReviewCase::invalidSourceTranscriptRevision)},
        {"revision 0", [](auto& r) { r.sourceTranscriptRevision = 0; }, std::nullopt},
        {"created after updated", [](auto& r) { r.createdAt = at(301); }, plain(ReviewCase::invalidTimeline)},
        {"summary after the record", [](auto& r) { r.summaryReview.updatedAt = at(301); }, plain(ReviewCase::invalidTimeline)},
        {"summary before creation", [](auto& r) { r.summaryReview.updatedAt = at(149); }, plain(ReviewCase::invalidTimeline)},
        {"item after the record", [](auto& r) { inProgress(r); action(r).updatedAt = at(301); }, plain(ReviewCase::invalidTimeline)},
        {"item at exactly the update", [](auto& r) { action(r).updatedAt = at(300); }, std::nullopt},
        {"summary edited at 20000",
         [](auto& r) { r.summaryReview.resolution = Resolution::edited; r.summaryReview.editedText = QString(20'000, u's'); }, std::nullopt},
        {"summary edited at 20001",
         [](auto& r) { r.summaryReview.resolution = Resolution::edited; r.summaryReview.editedText = QString(20'001, u's'); }, plain(ReviewCase::invalidSummary)},
        {"summary edited without text", [](auto& r) { r.summaryReview.resolution = Resolution::edited; }, plain(ReviewCase::invalidSummary)},
        {"summary dismissed with text", [](auto& r) { r.summaryReview.resolution = Resolution::dismissed; r.summaryReview.editedText = QStringLiteral("x"); },
         plain(ReviewCase::invalidSummary)},
        {"schema 1 with an edited summary",
         [](auto& r) { r.schemaVersion = 1; r.summaryReview.resolution = Resolution::edited; r.summaryReview.editedText = QStringLiteral("x"); },
         plain(ReviewCase::invalidSummary)},
        {"schema 1, completed with a dismissed summary", [](auto& r) { r.schemaVersion = 1; r.summaryReview.resolution = Resolution::dismissed; },
         plain(ReviewCase::invalidSummary)},
        {"schema 1, in progress with the derived summary",
         [](auto& r) { r.schemaVersion = 1; inProgress(r); r.summaryReview.resolution = Resolution::needsReview; }, std::nullopt},
        {"repeated item", [](auto& r) { r.itemReviews.push_back(itemReview(12, Resolution::confirmed)); }, item(ReviewCase::duplicateItemIdentifier, 12)},
        {"an earlier item's breach before a later repeat",
         [](auto& r) { action(r).editedText = QStringLiteral("x"); r.itemReviews.push_back(itemReview(10, Resolution::confirmed)); },
         item(ReviewCase::invalidItemResolution, 11)},
        {"in progress with completion time", [](auto& r) { r.status = OutcomeReviewStatus::inProgress; }, plain(ReviewCase::invalidCompletionState)},
        {"completed without completion time", [](auto& r) { r.completedAt.reset(); }, plain(ReviewCase::invalidCompletionState)},
        {"completed after the update", [](auto& r) { r.completedAt = at(301); }, plain(ReviewCase::invalidCompletionState)},
        {"completed before creation", [](auto& r) { r.completedAt = at(149); }, plain(ReviewCase::invalidCompletionState)},
        {"item changed after completion", [](auto& r) { r.completedAt = at(250); action(r).updatedAt = at(260); }, plain(ReviewCase::invalidCompletionState)},
        {"summary changed after completion", [](auto& r) { r.completedAt = at(199); }, plain(ReviewCase::invalidCompletionState)},
        {"completed with the summary to review", [](auto& r) { r.summaryReview.resolution = Resolution::needsReview; }, plain(ReviewCase::invalidCompletionState)},
        {"in progress may hold anything unresolved",
         [](auto& r) { inProgress(r); r.summaryReview.resolution = Resolution::needsReview; r.itemReviews.clear(); }, std::nullopt},
        {"unknown items are not looked at alone", [](auto& r) { r.itemReviews.push_back(itemReview(99, Resolution::needsReview)); }, std::nullopt},
    };
    // Without the bundle, validate() cannot tell that item 99 is unknown, nor that an item lacks
    // its review, so a completed record with an open review of item 99 passes here.
    expectRows(rows, [](const OutcomeReviewRecord& r) { r.validate(); });
}

// validate(b) applies the record's own rules first, then compares outcome, session and transcript
// revision, and then looks at the items. A caller that has the bundle therefore needs only this
// one call.
TEST(OutcomeReviewValidation, AgainstItsBundle) {
    // Shares outcome id, session id and revision 3 with completedReview(), so the first row passes
    // unchanged.
    const WorkOutcomeBundle b = bundle();
    // Completeness depends on the status: a missing or open review is refused in a completed
    // record and accepted in one in progress. An unknown item is refused by its id even though its
    // review is confirmed. The last row shows that owner and due date are not limited to actions;
    // on a decision they only have to agree with each other as they would anywhere else.
    const std::vector<ReviewRow> rows = {
        {"valid", [](auto&) {}, std::nullopt},
        {"own rules first", [](auto& r) { r.outcomeID = uuid(9); r.sourceTranscriptRevision = -1; }, plain(ReviewCase::invalidSourceTranscriptRevision)},
        {"other outcome", [](auto& r) { r.outcomeID = uuid(9); }, plain(ReviewCase::invalidRelationship)},
        {"other session", [](auto& r) { r.sessionID = uuid(9); }, plain(ReviewCase::invalidRelationship)},
        {"other revision", [](auto& r) { r.sourceTranscriptRevision = 4; }, plain(ReviewCase::invalidRelationship)},
        {"unknown item", [](auto& r) { r.itemReviews.push_back(itemReview(99, Resolution::confirmed)); }, item(ReviewCase::unknownItemIdentifier, 99)},
        {"missing review of a completed record", [](auto& r) { r.itemReviews.pop_back(); }, plain(ReviewCase::incompleteReview)},
        {"unresolved item of a completed record", [](auto& r) { r.itemReviews[0].resolution = Resolution::needsReview; }, plain(ReviewCase::incompleteReview)},
        {"in progress may lack reviews", [](auto& r) { inProgress(r); r.itemReviews.pop_back(); r.itemReviews[0].resolution = Resolution::needsReview; },
         std::nullopt},
        {"owner and due on a decision are allowed",
         [](auto& r) { itemOf(r, 10).ownerKind = WorkItemOwnerKind::me; itemOf(r, 10).duePrecision = WorkItemDuePrecision::dateTime; itemOf(r, 10).dueAt = at(1); },
         std::nullopt},
    };
    // The lambda holds the bundle by reference, which works because expectRows calls it before
    // returning.
    expectRows(rows, [&](const OutcomeReviewRecord& r) { r.validate(b); });
}

TEST(OutcomeReviewValidation, MessagesAndEquality) {
    // Only the schema version or the item id is filled into a text; the other messages are fixed.
    // A new error case needs a row here, or its wording goes unchecked.
    const std::vector<std::pair<OutcomeReviewValidationError, const char*>> rows = {
        {OutcomeReviewValidationError::unsupportedSchema(7), "The Outcome review uses unsupported schema version 7."},
        {item(ReviewCase::duplicateItemIdentifier, 1), "The Outcome review repeats item identifier 00000000-0000-4000-8000-000000000001."},
        {item(ReviewCase::unknownItemIdentifier, 1), "The Outcome review refers to unknown item 00000000-0000-4000-8000-000000000001."},
        {item(ReviewCase::invalidItemResolution, 1), "Outcome review item 00000000-0000-4000-8000-000000000001 has inconsistent edited text."},
        {item(ReviewCase::invalidOwner, 1), "Outcome review item 00000000-0000-4000-8000-000000000001 needs a participant owner label."},
        {item(ReviewCase::invalidDuePrecision, 1), "Outcome review item 00000000-0000-4000-8000-000000000001 has inconsistent due-date precision."},
        {item(ReviewCase::invalidDueTimezone, 1), "Outcome review item 00000000-0000-4000-8000-000000000001 has an invalid due timezone."},
        {plain(ReviewCase::invalidRelationship), "The Outcome review does not match its generated result."},
        {plain(ReviewCase::incompleteReview), "Every Outcome item must be resolved before review completion."},
        {plain(ReviewCase::invalidSummary), "The reviewed summary is missing or exceeds a contract bound."},
        {plain(ReviewCase::invalidSourceTranscriptRevision), "The Outcome review has an invalid transcript revision."},
        {plain(ReviewCase::invalidTimeline), "The Outcome review timestamps are inconsistent."},
        {plain(ReviewCase::invalidCompletionState), "The Outcome review completion timestamps are inconsistent."},
    };
    for (const auto& [error, text] : rows) EXPECT_EQ(error.message(), QString::fromUtf8(text));
    // Equality covers the item id as well as the case. Without that, the tables above would accept
    // an error that blames the wrong item.
    EXPECT_FALSE(item(ReviewCase::invalidOwner, 1) == item(ReviewCase::invalidOwner, 2));
    // The same holds for the version number carried by an unsupported schema.
    EXPECT_FALSE(OutcomeReviewValidationError::unsupportedSchema(1) == OutcomeReviewValidationError::unsupportedSchema(3));
}
