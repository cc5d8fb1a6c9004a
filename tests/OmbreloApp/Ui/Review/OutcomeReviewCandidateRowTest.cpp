/*
 * Checks the functions that turn a review candidate, its optional saved review and the row's edit
 * state into the texts, tints and buttons of one row, and those that turn the edit state back into
 * a review. beginCandidateEditing fills the state from the input, a test changes fields as a user
 * would, and candidateEditedReview and the presenter then run on that same state, so what is saved
 * can be compared with what is shown. English texts, the UTC zone and a fixed review time keep the
 * expected values stable.
 */
#include "ReviewFixtures.h"

#include "OmbreloApp/Ui/Review/OutcomeReviewCandidateRowPresenter.h"

#include <gtest/gtest.h>

namespace ombrelo {
namespace {

struct CandidateRowTest : ::testing::Test {
    test::EnglishInterface english;
    const QTimeZone utc{QTimeZone::utc()};

    // Index 2 is where the action item lands in the list built from the sample bundle, so adding
    // or removing entries ahead of it there would make this return a different candidate. Without
    // an owner the candidate carries no owner label.
    static OutcomeReviewCandidate action(std::optional<QString> owner = std::nullopt) {
        WorkOutcomeBundle bundle = test::sampleBundle();
        bundle.actionItems = {test::actionCandidate(QStringLiteral("Send the contract"), std::move(owner))};
        return makeOutcomeReviewCandidates(bundle)[2];
    }
    // Builds reviews without edited text. The due value is ordered as day, instant, time zone,
    // precision; the middle two stay empty, so this helper can express a plain day or no due date,
    // but not a date with a time.
    static OutcomeItemReview review(const OutcomeReviewCandidate& c, OutcomeItemReviewResolution resolution, std::optional<WorkItemOwnerKind> kind,
                                    std::optional<QString> label = std::nullopt, std::optional<QString> dueDate = std::nullopt,
                                    WorkItemDuePrecision precision = WorkItemDuePrecision::unspecified) {
        return OutcomeItemReview(c.id, resolution, std::nullopt, kind, label, {dueDate, std::nullopt, std::nullopt, precision}, test::kReviewNow);
    }
    OutcomeReviewCandidateRowView present(const OutcomeReviewCandidateRowInput& input, const OutcomeReviewCandidateRowState& state = {}) {
        return presentOutcomeReviewCandidateRow(input, state, *english.manager, utc);
    }
};

TEST_F(CandidateRowTest, OwnerAndDueLinesFollowTheReviewThenTheCandidate) {
    OutcomeReviewCandidate withDue = action(QStringLiteral("Ana"));
    // This is free text, not a parsed date, and the row shows it word for word.
    withDue.dueText = QStringLiteral("next Friday");
    using R = OutcomeItemReviewResolution;
    struct Case {
        const char* name;
        OutcomeReviewCandidate candidate;
        std::optional<OutcomeItemReview> review;
        const char* owner;
        const char* due;
        const char* badge;
    };
    // The resolution decides which side supplies each line. With no review, needsReview or
    // dismissed, owner and due both come from the candidate. Confirmed takes the owner from the
    // review but keeps the candidate's due text. Edited takes both from the review, so "edited
    // without due" shows "Due date needed" although the candidate still says "next Friday".
    const std::vector<Case> cases{
        {"no review, no label", action(), std::nullopt, "Unassigned", "Due date needed", ""},
        {"no review, label", withDue, std::nullopt, "Unassigned \u00B7 Ana", "next Friday", ""},
        {"still to review", withDue, review(withDue, R::needsReview, std::nullopt), "Unassigned \u00B7 Ana", "next Friday", ""},
        {"mine", withDue, review(withDue, R::confirmed, WorkItemOwnerKind::me), "Mine", "next Friday", "Confirmed"},
        {"participant without label", action(), review(action(), R::confirmed, WorkItemOwnerKind::participant), "Participant needed",
         "Due date needed", "Confirmed"},
        {"edited without due", withDue, review(withDue, R::edited, WorkItemOwnerKind::participant, QStringLiteral("Bo")), "Bo",
         "Due date needed", "Edited"},
        {"edited with a day", withDue,
         review(withDue, R::edited, WorkItemOwnerKind::unassigned, std::nullopt, QStringLiteral("2025-03-07"), WorkItemDuePrecision::dateOnly),
         "Unassigned", "2025-03-07", "Edited"},
        {"dismissed", withDue, review(withDue, R::dismissed, std::nullopt), "Unassigned \u00B7 Ana", "next Friday", "Dismissed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two trailing flags are, in order, whether the item is completed and whether the
        // buttons are disabled; neither applies to these rows.
        const OutcomeReviewCandidateRowView view = present({c.candidate, c.review, false, false});
        EXPECT_EQ(view.ownerText, QString::fromUtf8(c.owner));
        EXPECT_EQ(view.dueText, QString::fromUtf8(c.due));
        EXPECT_EQ(view.resolutionText, QString::fromUtf8(c.badge));
    }
    const OutcomeReviewCandidateRowView dismissed = present({withDue, review(withDue, R::dismissed, std::nullopt), false, false});
    EXPECT_EQ(dismissed.resolutionSymbol, QStringLiteral("close-circle"));
    EXPECT_EQ(dismissed.resolutionTint, ReviewTint::secondary);

    // A due instant shows in the user's zone, not the item's.
    OutcomeReviewCandidate timed = action();
    // 15:30 UTC on 7 March is 00:30 on 8 March in Tokyo, so using the item's zone by mistake would
    // change the day as well as the hour.
    timed.due = {std::nullopt, QDateTime(QDate(2025, 3, 7), QTime(15, 30), Qt::UTC), QStringLiteral("Asia/Tokyo"), WorkItemDuePrecision::dateTime};
    EXPECT_EQ(presentOutcomeReviewCandidateRow({timed, std::nullopt, false, false}, {}, *english.manager, utc).dueText,
              outcomeDateTimeText(*timed.due.at, utc));
    // Accepts a 24-hour or a 12-hour clock. The Tokyo time, 00:30 or 12:30, contains neither
    // string, so a wrong zone still fails.
    EXPECT_TRUE(present({timed, std::nullopt, false, false}).dueText.contains(QStringLiteral("15:30")) ||
                present({timed, std::nullopt, false, false}).dueText.contains(QStringLiteral("3:30")));
}

TEST_F(CandidateRowTest, ButtonsDependOnModeKindAndConfirmationFlags) {
    using B = OutcomeReviewCandidateRowView::Buttons;
    OutcomeReviewCandidate dueToConfirm = action();
    // The candidate is still an action, so this flag has to win over the confirm menu an action
    // normally gets.
    dueToConfirm.needsDueConfirmation = true;
    const OutcomeReviewCandidate risk = makeOutcomeReviewCandidates(test::sampleBundle())[5];
    struct Case {
        const char* name;
        OutcomeReviewCandidateRowInput input;
        bool editing;
        B buttons;
    };
    // The rows pin an order of precedence. Completed beats editing, since the last row sets both
    // and expects no buttons; editing beats the candidate's kind; and a pending due confirmation
    // beats the action's menu. A risk gets a plain confirm button instead of a menu.
    const std::vector<Case> cases{
        {"due to confirm", {dueToConfirm, std::nullopt, false, false}, false, B::reviewDue},
        {"action", {action(), std::nullopt, false, false}, false, B::confirmMenu},
        {"risk", {risk, std::nullopt, false, false}, false, B::confirm},
        {"editing", {risk, std::nullopt, false, false}, true, B::editing},
        {"completed", {risk, std::nullopt, true, false}, true, B::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutcomeReviewCandidateRowState state;
        state.isEditing = c.editing;
        state.editedText = QStringLiteral("x");
        EXPECT_EQ(present(c.input, state).buttons, c.buttons);
    }
    // The menu offers the participant entry only when the candidate brings an owner label to put
    // in it.
    EXPECT_FALSE(present({action(), std::nullopt, false, false}).participantEntry);
    EXPECT_EQ(present({action(QStringLiteral("Ana")), std::nullopt, false, false}).participantEntry, QString::fromUtf8("Participant \u00B7 Ana"));
    EXPECT_FALSE(present({risk, std::nullopt, false, true}).areButtonsEnabled);
    EXPECT_EQ(present({action(QStringLiteral("Ana")), std::nullopt, false, false}).ownerLineTint, ReviewTint::secondary);
    EXPECT_EQ(present({dueToConfirm, std::nullopt, false, false}).ownerLineTint, ReviewTint::orange);
}

// A due text the receiver refuses must keep the editor open: "Save edit" waits, with a hint.
TEST_F(CandidateRowTest, SaveEditWaitsForARealCalendarDayAndSendsValidInputUnchanged) {
    // A row with saves false expects no review at all, so its sent value is never compared.
    struct Case {
        const char* typed;
        bool saves;
        std::optional<QString> sent;
    };
    // Blank input means no due date and may be saved. Other input is trimmed and must then be a
    // zero-padded year-month-day that exists: 2024-02-29 passes as a leap day, while 2025-02-29
    // does not. "2025-03-155" must be refused whole, not cut to a valid beginning.
    const std::vector<Case> cases{
        {"", true, std::nullopt},
        {"   ", true, std::nullopt},
        {"2025-03-07", true, QStringLiteral("2025-03-07")},
        {" 2025-03-07\n", true, QStringLiteral("2025-03-07")},
        {"2024-02-29", true, QStringLiteral("2024-02-29")},
        {"next Friday", false, std::nullopt},
        {"2025-02-30", false, std::nullopt},
        {"2025-02-29", false, std::nullopt},
        {"2025-03-155", false, std::nullopt},
        {"2025-3-7", false, std::nullopt},
        {"2025-13-01", false, std::nullopt},
        {"20250307", false, std::nullopt},
    };
    const OutcomeReviewCandidate candidate = action();
    const OutcomeReviewCandidateRowInput input{candidate, std::nullopt, false, false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new state for every row keeps one typed text from leaking into the next.
        OutcomeReviewCandidateRowState state = beginCandidateEditing(input);
        state.editedDueDate = QString::fromUtf8(c.typed);
        const std::optional<OutcomeItemReview> review = candidateEditedReview(input, state, test::kReviewNow);
        const OutcomeReviewCandidateRowView view = present(input, state);
        // Three results must agree for each text: a review is produced, the save button is enabled
        // and the hint is empty, or none of these. Otherwise a button could be enabled that saves
        // nothing, or be disabled without an explanation.
        EXPECT_EQ(review.has_value(), c.saves);
        EXPECT_EQ(view.saveEdit.isEnabled, c.saves);
        EXPECT_EQ(view.dueHint.isEmpty(), c.saves);
        if (!review) continue;
        EXPECT_EQ(review->dueDate, c.sent);
        EXPECT_EQ(review->duePrecision, c.sent ? WorkItemDuePrecision::dateOnly : WorkItemDuePrecision::unspecified);
        // Whatever the editor lets through must also pass the review's own validation, which
        // reports a bad value by throwing.
        EXPECT_NO_THROW(review->validate());
    }
}

TEST_F(CandidateRowTest, SaveEditKeepsOrClearsAnExistingDateAndTimeAndDropsOwnersOfOtherKinds) {
    OutcomeReviewCandidate timed = action();
    timed.due = {std::nullopt, QDateTime(QDate(2025, 3, 7), QTime(15, 30), Qt::UTC), QStringLiteral("Asia/Tokyo"), WorkItemDuePrecision::dateTime};
    const OutcomeReviewCandidateRowInput input{timed, std::nullopt, false, false};
    // The due field is left untouched here. The row shows a notice about the existing date and
    // time, and saving carries over the instant, zone and precision together.
    OutcomeReviewCandidateRowState state = beginCandidateEditing(input);
    EXPECT_TRUE(present(input, state).showsDateTimeNotice);
    EXPECT_EQ(present(input, state).dateTimeNotice, QStringLiteral("The existing date and time will be preserved."));

    std::optional<OutcomeItemReview> kept = candidateEditedReview(input, state, test::kReviewNow);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->duePrecision, WorkItemDuePrecision::dateTime);
    EXPECT_EQ(kept->dueAt, timed.due.at);
    EXPECT_EQ(kept->dueTimezone, QStringLiteral("Asia/Tokyo"));

    // Clearing is a switch in the state, not a change to the candidate, so the button now offers
    // the way back. Saving in this state must drop the instant, the day and the zone together.
    state.clearsDateTimeDue = true;
    EXPECT_EQ(present(input, state).dateTimeNoticeButton, QStringLiteral("Keep due date"));
    const std::optional<OutcomeItemReview> cleared = candidateEditedReview(input, state, test::kReviewNow);
    EXPECT_EQ(cleared->duePrecision, WorkItemDuePrecision::unspecified);
    EXPECT_FALSE(cleared->dueAt || cleared->dueDate || cleared->dueTimezone);

    // The clear switch is still on, yet a typed day takes priority over it. The result is
    // date-only, and the zone of the old due value is kept with it.
    state.editedDueDate = QStringLiteral("2025-03-09");
    EXPECT_FALSE(present(input, state).showsDateTimeNotice);
    const std::optional<OutcomeItemReview> typed = candidateEditedReview(input, state, test::kReviewNow);
    EXPECT_EQ(typed->duePrecision, WorkItemDuePrecision::dateOnly);
    EXPECT_EQ(typed->dueDate, QStringLiteral("2025-03-09"));
    EXPECT_EQ(typed->dueTimezone, QStringLiteral("Asia/Tokyo"));

    // Participant needs a name; blank text never saves; a risk sends no owner whatever the picker holds.
    state.editedOwnerKind = WorkItemOwnerKind::participant;
    state.editedOwner = QStringLiteral("  ");
    EXPECT_FALSE(candidateEditedReview(input, state, test::kReviewNow));
    // The owner text is still blank; saving works again because this kind needs no name.
    state.editedOwnerKind = WorkItemOwnerKind::me;
    EXPECT_TRUE(candidateEditedReview(input, state, test::kReviewNow));
    // Owner and due are valid at this point, so the blank text alone blocks the save.
    state.editedText = QStringLiteral(" \n");
    EXPECT_FALSE(candidateEditedReview(input, state, test::kReviewNow));

    const OutcomeReviewCandidate risk = makeOutcomeReviewCandidates(test::sampleBundle())[5];
    const OutcomeReviewCandidateRowInput riskInput{risk, std::nullopt, false, false};
    OutcomeReviewCandidateRowState riskState = beginCandidateEditing(riskInput);
    // The picker is deliberately filled with a complete participant, so the empty owner fields
    // below come from the candidate's kind and not from missing input.
    riskState.editedOwnerKind = WorkItemOwnerKind::participant;
    riskState.editedOwner = QStringLiteral("Ana");
    const std::optional<OutcomeItemReview> edited = candidateEditedReview(riskInput, riskState, test::kReviewNow);
    ASSERT_TRUE(edited);
    EXPECT_FALSE(edited->ownerKind);
    EXPECT_FALSE(edited->ownerLabel);
    EXPECT_EQ(edited->resolution, OutcomeItemReviewResolution::edited);
    EXPECT_EQ(candidateDismissedReview(risk, test::kReviewNow).resolution, OutcomeItemReviewResolution::dismissed);
}

TEST_F(CandidateRowTest, EditingStartsFromWhatAppliesNow) {
    const OutcomeReviewCandidate candidate = action(QStringLiteral("Ana"));
    // The review differs from the candidate in text, owner and due date, so each field shows which
    // source the editor started from.
    OutcomeItemReview saved(candidate.id, OutcomeItemReviewResolution::edited, QStringLiteral("Send it today"), WorkItemOwnerKind::me, std::nullopt,
                            {QStringLiteral("2025-03-07"), std::nullopt, std::nullopt, WorkItemDuePrecision::dateOnly}, test::kReviewNow);
    const OutcomeReviewCandidateRowState fromReview = beginCandidateEditing({candidate, saved, false, false});
    EXPECT_EQ(fromReview.editedText, QStringLiteral("Send it today"));
    EXPECT_EQ(fromReview.editedOwnerKind, WorkItemOwnerKind::me);
    EXPECT_EQ(fromReview.editedOwner, QString()); // the edited review's absent label wins
    EXPECT_EQ(fromReview.editedDueDate, QStringLiteral("2025-03-07"));
    const OutcomeReviewCandidateRowState fromCandidate = beginCandidateEditing({candidate, std::nullopt, false, false});
    EXPECT_EQ(fromCandidate.editedText, candidate.text);
    // A label alone does not assign anyone: the picker starts at unassigned while the name is kept
    // ready in the owner field, matching the row text "Unassigned · Ana".
    EXPECT_EQ(fromCandidate.editedOwnerKind, WorkItemOwnerKind::unassigned);
    EXPECT_EQ(fromCandidate.editedOwner, QStringLiteral("Ana"));
    EXPECT_TRUE(fromCandidate.isEditing);
}

} // namespace
} // namespace ombrelo
