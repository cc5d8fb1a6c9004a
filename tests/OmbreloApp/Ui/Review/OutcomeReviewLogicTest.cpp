/*
 * Checks the outcome review rules without building a widget, by feeding fixture bundles and review
 * records to free functions and comparing the plain values they return. A bundle is turned into
 * candidates, the candidates are grouped against a review record, and the presenter functions turn
 * the same input into header, finish bar and summary card views. The onboarding tracker is tested
 * apart from these, over an in-memory defaults store that can be handed to a second tracker to
 * imitate a restart. Many tests are tables whose loop names the failing row through SCOPED_TRACE.
 */
#include "ReviewFixtures.h"

#include "OmbreloApp/Ui/Review/FirstOutcomeOnboarding.h"
#include "OmbreloApp/Ui/Review/OutcomeReviewCandidate.h"
#include "OmbreloApp/Ui/Review/OutcomeReviewPresenter.h"
#include "Platform/Foundation/JsonFileDefaultsStore.h"

#include <gtest/gtest.h>

namespace ombrelo {
namespace {

// Collects the candidates' texts, not their kind field, in the order given. Comparing the result
// with a literal list therefore checks which items are in a group and their order in a single
// expectation.
QStringList kindsOf(const std::vector<OutcomeReviewCandidate>& candidates) {
    QStringList kinds;
    for (const auto& c : candidates) kinds << c.text;
    return kinds;
}

// Candidates come out in a fixed order: decisions, actions, open questions, risks. The sample
// bundle gives two, two, one and one, so the six indexes used below stand for known items, such as
// 3 for the second action and 5 for the risk.
TEST(OutcomeReviewCandidates, BundleItemsBecomeCandidatesAndFallIntoExactlyOneGroup) {
    const WorkOutcomeBundle bundle = test::sampleBundle();
    const std::vector<OutcomeReviewCandidate> candidates = makeOutcomeReviewCandidates(bundle);
    ASSERT_EQ(candidates.size(), 6u);
    EXPECT_EQ(candidates[0].kind, QStringLiteral("Decision"));
    EXPECT_EQ(candidates[1].kind, QStringLiteral("Proposal"));
    EXPECT_EQ(candidates[2].kind, QStringLiteral("Action"));
    EXPECT_EQ(candidates[4].kind, QStringLiteral("Open question"));
    EXPECT_EQ(candidates[5].kind, QStringLiteral("Risk"));
    // A question carries no due date, so its due value has to say "unspecified" explicitly instead
    // of looking like an empty date.
    EXPECT_EQ(candidates[4].due.precision, WorkItemDuePrecision::unspecified);

    // Unresolved: the proposal, the owned action and the ambiguous question need attention.
    OutcomeReviewGroups groups = groupOutcomeReviewCandidates(bundle, test::openReview(bundle));
    // Each group keeps the candidate order. Indexes 1, 3 and 4 land in attention and 0, 2 and 5 in
    // regular, which adds up to six, so no item is lost or listed twice.
    EXPECT_EQ(kindsOf(groups.attentionItems), (QStringList{"Maybe add a beta", "Book the room", "Who pays travel?"}));
    EXPECT_EQ(kindsOf(groups.regularItems), (QStringList{"Ship on Friday", "Send the contract", "Supplier may be late"}));
    EXPECT_TRUE(groups.resolvedItems.empty());

    // Resolving moves an item to "Reviewed" whatever its attention; needsReview keeps it where it was.
    const QUuid question = bundle.openQuestions[0].id;
    const QUuid risk = bundle.risks[0].id;
    // A review entry alone does not count as resolved. The question leaves the attention group,
    // while the risk, whose entry still says needsReview, stays among the regular items.
    groups = groupOutcomeReviewCandidates(
        bundle, test::openReview(bundle, {test::resolved(question), test::resolved(risk, OutcomeItemReviewResolution::needsReview)}));
    EXPECT_EQ(kindsOf(groups.resolvedItems), (QStringList{"Who pays travel?"}));
    // Grouping does not rewrite the candidate: the question is still marked ambiguous after it was
    // resolved, so its evidence can be shown as it was.
    EXPECT_EQ(groups.resolvedItems[0].evidenceStrength, OutcomeEvidenceStrength::ambiguous);
    EXPECT_TRUE(kindsOf(groups.regularItems).contains("Supplier may be late"));

    // An empty bundle has no candidates at all.
    WorkOutcomeBundle empty = bundle;
    empty.decisions.clear();
    empty.actionItems.clear();
    empty.openQuestions.clear();
    empty.risks.clear();
    groups = groupOutcomeReviewCandidates(empty, test::openReview(empty));
    EXPECT_TRUE(groups.attentionItems.empty() && groups.regularItems.empty() && groups.resolvedItems.empty());
}

// Varies one property at a time from a clear action, so a failing row points at the single
// condition that broke. An owner label is enough to ask for attention, even with explicit evidence
// and no confirmation flag.
TEST(OutcomeReviewCandidates, AttentionFollowsKindEvidenceOwnerAndConfirmationFlags) {
    struct Case {
        const char* name;
        WorkOutcomeActionCandidate action;
        bool attention;
    };
    // The last two arguments are the owner and due confirmation flags. Those rows state explicit
    // evidence and no owner, so the flag is the sole reason left for the expected attention.
    const std::vector<Case> cases{
        {"clear action", test::actionCandidate("a"), false},
        {"owner label", test::actionCandidate("a", QStringLiteral("Ana")), true},
        {"ambiguous", test::actionCandidate("a", std::nullopt, OutcomeEvidenceStrength::ambiguous), true},
        {"unsupported", test::actionCandidate("a", std::nullopt, OutcomeEvidenceStrength::unsupported), true},
        {"owner to confirm", test::actionCandidate("a", std::nullopt, OutcomeEvidenceStrength::explicit_, true, false), true},
        {"due to confirm", test::actionCandidate("a", std::nullopt, OutcomeEvidenceStrength::explicit_, false, true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkOutcomeBundle bundle = test::sampleBundle();
        bundle.actionItems = {c.action};
        // Index 2 is the replaced action, because the two sample decisions still come before it.
        // Adding a decision to the sample bundle would shift this index.
        EXPECT_EQ(makeOutcomeReviewCandidates(bundle)[2].needsAttention(), c.attention);
    }
    // A proposal needs attention even with explicit evidence; a plain decision does not.
    const auto candidates = makeOutcomeReviewCandidates(test::sampleBundle());
    EXPECT_FALSE(candidates[0].needsAttention());
    EXPECT_TRUE(candidates[1].needsAttention());
}

// Confirming builds an OutcomeItemReview from the candidate plus the owner kind chosen by the
// caller. The candidate decides what may be carried over: an owner only for an action, a label
// only for a participant, and the due field that matches its precision.
TEST(OutcomeReviewCandidates, ConfirmedReviewCarriesOwnerOnlyForParticipantActionsAndTheDueValueOfItsPrecision) {
    WorkOutcomeBundle bundle = test::sampleBundle();
    const QDateTime at = test::kReviewNow.addDays(2);
    // Both a date and a point in time are set on the owned action, so the precision alone can
    // decide which of them reaches the review.
    bundle.actionItems[1].dueDate = QStringLiteral("2025-03-07");
    bundle.actionItems[1].dueAt = at;
    bundle.actionItems[1].dueTimezone = QStringLiteral("Europe/Berlin");
    const auto candidates = makeOutcomeReviewCandidates(bundle);
    // Index 3 is actionItems[1], the one changed above. It is a mutable copy because its precision
    // is switched after the table has run; the table holds pointers to it, so both must live until
    // the loop ends.
    OutcomeReviewCandidate action = candidates[3];
    const OutcomeReviewCandidate risk = candidates[5];

    struct Case {
        const char* name;
        const OutcomeReviewCandidate* candidate;
        std::optional<WorkItemOwnerKind> passed;
        std::optional<WorkItemOwnerKind> kind;
        std::optional<QString> label;
    };
    // Passing no owner for an action gives "unassigned", an explicit value, whereas a risk gives
    // no owner kind even if one is passed. "Ana" is the action's own label and is dropped when the
    // owner becomes "me".
    const std::vector<Case> cases{
        {"participant", &action, WorkItemOwnerKind::participant, WorkItemOwnerKind::participant, QStringLiteral("Ana")},
        {"me", &action, WorkItemOwnerKind::me, WorkItemOwnerKind::me, std::nullopt},
        {"none", &action, std::nullopt, WorkItemOwnerKind::unassigned, std::nullopt},
        {"risk", &risk, WorkItemOwnerKind::participant, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OutcomeItemReview review = c.candidate->confirmedReview(c.passed, test::kReviewNow);
        EXPECT_EQ(review.resolution, OutcomeItemReviewResolution::confirmed);
        EXPECT_EQ(review.ownerKind, c.kind);
        EXPECT_EQ(review.ownerLabel, c.label);
        EXPECT_EQ(review.updatedAt, test::kReviewNow);
    }
    // With dateOnly the stored text date is copied and dueAt stays empty, although the action
    // holds both values.
    action.due.precision = WorkItemDuePrecision::dateOnly;
    OutcomeItemReview review = action.confirmedReview(std::nullopt, test::kReviewNow);
    EXPECT_EQ(review.dueDate, QStringLiteral("2025-03-07"));
    EXPECT_FALSE(review.dueAt);
    // With dateTime it is the other way round: the date text is left out, and the point in time
    // travels together with its time zone name.
    action.due.precision = WorkItemDuePrecision::dateTime;
    review = action.confirmedReview(std::nullopt, test::kReviewNow);
    EXPECT_FALSE(review.dueDate);
    EXPECT_EQ(review.dueAt, at);
    EXPECT_EQ(review.dueTimezone, QStringLiteral("Europe/Berlin"));
}

// The offered sections depend on two things: the lists in the bundle for the four item sections,
// and the summary's review for the summary section. An open summary is still offered, and a
// dismissed one is not.
TEST(OutcomeReviewCandidates, CopySectionsOfferTheReviewedSummaryAndEveryNonEmptyList) {
    const WorkOutcomeBundle bundle = test::sampleBundle();
    using S = OutcomeTemplateSection;
    const std::vector<S> all{S::summary, S::decisions, S::actions, S::openQuestions, S::risks};
    EXPECT_EQ(availableOutcomeSections(bundle, test::openReview(bundle)), all);
    EXPECT_EQ(availableOutcomeSections(bundle, test::openReview(bundle, {}, OutcomeItemReviewResolution::dismissed)),
              (std::vector<S>{S::decisions, S::actions, S::openQuestions, S::risks}));

    WorkOutcomeBundle blank = bundle;
    // A summary of spaces and line breaks counts as empty, so the section goes away just as the
    // one for the cleared risks does.
    blank.summary = QStringLiteral("  \n ");
    blank.risks.clear();
    EXPECT_EQ(availableOutcomeSections(blank, test::openReview(blank)), (std::vector<S>{S::decisions, S::actions, S::openQuestions}));
    OutcomeReviewRecord edited = test::openReview(blank);
    // An edited text brings the summary section back even though the generated summary is blank,
    // because the reviewed text is what would be copied.
    edited.summaryReview = OutcomeSummaryReview(OutcomeItemReviewResolution::edited, QStringLiteral("Edited summary"), test::kReviewNow);
    EXPECT_EQ(availableOutcomeSections(blank, edited).front(), S::summary);
    // Excluding every item of a list keeps its section.
    OutcomeReviewRecord excluded = test::openReview(bundle, {test::resolved(bundle.risks[0].id, OutcomeItemReviewResolution::dismissed)});
    EXPECT_EQ(availableOutcomeSections(bundle, excluded).back(), S::risks);
}

// The tracker keeps its stage and its dismissal under two separate keys. The table covers what it
// reads from stored values, and the steps after it cover what it writes and when it signals a
// change.
TEST(FirstOutcomeOnboarding, TheTrackerOnlyMovesForwardAndRemembersDismissal) {
    struct Case {
        const char* name;
        std::optional<QJsonValue> storedStage;
        std::optional<bool> storedDismissed;
        FirstOutcomeOnboardingStage stage;
        bool shows;
    };
    // Numbers outside the known stages, here 7 and -1, fall back to createResult instead of being
    // cast to a stage. A stored 4 hides the guide without the dismissed key, and a dismissal hides
    // it while the stage stays at 2.
    const std::vector<Case> cases{
        {"first launch", std::nullopt, std::nullopt, FirstOutcomeOnboardingStage::createResult, true},
        {"stage 7", QJsonValue(7), std::nullopt, FirstOutcomeOnboardingStage::createResult, true},
        {"stage -1", QJsonValue(-1), std::nullopt, FirstOutcomeOnboardingStage::createResult, true},
        {"stage 2", QJsonValue(2), std::nullopt, FirstOutcomeOnboardingStage::finishReview, true},
        {"complete without the dismissed key", QJsonValue(4), std::nullopt, FirstOutcomeOnboardingStage::complete, false},
        {"dismissed", QJsonValue(2), true, FirstOutcomeOnboardingStage::finishReview, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto defaults = std::make_shared<InMemoryDefaultsStore>();
        // The store is filled before the tracker is built, so the tracker meets the values as if
        // an earlier run had left them. A missing optional leaves its key absent, which differs
        // from storing false.
        if (c.storedStage) defaults->set(QString::fromLatin1(FirstOutcomeOnboardingTracker::kStageKey), *c.storedStage);
        if (c.storedDismissed) defaults->setBool(QString::fromLatin1(FirstOutcomeOnboardingTracker::kDismissedKey), *c.storedDismissed);
        FirstOutcomeOnboardingTracker tracker(defaults);
        EXPECT_EQ(tracker.stage(), c.stage);
        EXPECT_EQ(tracker.shouldShow(), c.shows);
    }

    auto defaults = std::make_shared<InMemoryDefaultsStore>();
    const QString stageKey = QString::fromLatin1(FirstOutcomeOnboardingTracker::kStageKey);
    FirstOutcomeOnboardingTracker tracker(defaults);
    int changes = 0;
    QObject::connect(&tracker, &FirstOutcomeOnboardingTracker::changed, [&changes] { ++changes; });
    tracker.advance(FirstOutcomeOnboardingStage::finishReview);
    // Checks the raw stored number, not the enum. These numbers are persisted, so reordering the
    // stages would change the meaning of values already saved.
    EXPECT_EQ(defaults->object(stageKey), QJsonValue(2));
    tracker.advance(FirstOutcomeOnboardingStage::reviewEvidence); // backwards: nothing
    tracker.advance(FirstOutcomeOnboardingStage::finishReview);   // the same: nothing
    // Three calls to advance give one signal: only the first moved the stage, from createResult to
    // finishReview.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(tracker.stage(), FirstOutcomeOnboardingStage::finishReview);

    tracker.dismiss();
    EXPECT_FALSE(tracker.shouldShow());
    // A second tracker on the same store plays the next launch. It has to see the dismissal and
    // also the stage reached before it.
    FirstOutcomeOnboardingTracker restarted(defaults);
    EXPECT_EQ(restarted.stage(), FirstOutcomeOnboardingStage::finishReview);
    EXPECT_FALSE(restarted.shouldShow());

    auto fresh = std::make_shared<InMemoryDefaultsStore>();
    FirstOutcomeOnboardingTracker skipping(fresh);
    // Jumping from the start straight to complete is allowed, as the stages need not be visited
    // one by one. Reaching it writes 4 and also sets the dismissed key, without a call to
    // dismiss().
    skipping.advance(FirstOutcomeOnboardingStage::complete);
    EXPECT_EQ(fresh->object(stageKey), QJsonValue(4));
    EXPECT_EQ(fresh->boolean(QString::fromLatin1(FirstOutcomeOnboardingTracker::kDismissedKey)), true);
    EXPECT_FALSE(skipping.shouldShow());
}

// Holds the English strings and one sample bundle, which each input copies. A review has to be
// made from this same bundle, since its entries are matched to the items by their IDs.
struct ReviewPresenterTest : ::testing::Test {
    test::EnglishInterface english;
    WorkOutcomeBundle bundle = test::sampleBundle();

    // The defaults describe the usual case: a current transcript, nothing being saved and
    // something to undo. A test therefore names just the flags it wants to differ.
    OutcomeReviewInput input(OutcomeReviewRecord review, bool current = true, bool saving = false, bool canUndo = true) {
        OutcomeReviewInput in;
        in.outcome = bundle;
        in.review = std::move(review);
        in.isCurrent = current;
        in.isSaving = saving;
        in.canUndo = canUndo;
        in.enabledDestinations = {OutcomeTemplateDestination::copy, OutcomeTemplateDestination::markdown, OutcomeTemplateDestination::email,
                                  OutcomeTemplateDestination::actionCSV, OutcomeTemplateDestination::calendar};
        return in;
    }
};

// The menu needs three things at once: a completed review, the current transcript and no save
// under way. The help text explains the first two, while saving keeps the normal text and merely
// disables the menu.
TEST_F(ReviewPresenterTest, TheExportMenuOpensOnlyForACurrentFinishedReviewAndListsItsDestinationsInMenuOrder) {
    struct Case {
        const char* name;
        OutcomeReviewStatus status;
        bool current;
        bool saving;
        bool enabled;
        const char* help;
    };
    // When two reasons apply, the earlier transcript wins over the unfinished review: "earlier and
    // open" asks for a new result, because finishing the old review would not unlock the menu.
    const std::vector<Case> cases{
        {"in progress", OutcomeReviewStatus::inProgress, true, false, false, "Finish the review before copying or exporting this result."},
        {"earlier transcript", OutcomeReviewStatus::completed, false, false, false,
         "Create and review a result for the current transcript before sharing."},
        {"earlier and open", OutcomeReviewStatus::inProgress, false, false, false,
         "Create and review a result for the current transcript before sharing."},
        {"saving", OutcomeReviewStatus::completed, true, true, false, "Copy or export the reviewed result."},
        {"ready", OutcomeReviewStatus::completed, true, false, true, "Copy or export the reviewed result."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OutcomeReviewHeaderView view =
            presentOutcomeReviewHeader(input(test::openReview(bundle, {}, OutcomeItemReviewResolution::confirmed, c.status), c.current, c.saving), *english.manager);
        EXPECT_EQ(view.isMenuEnabled, c.enabled);
        EXPECT_EQ(view.menuHelp, QString::fromUtf8(c.help));
        // Whether Undo is shown depends on the status, and whether it can be pressed depends on
        // saving. The input always has canUndo set here, so that flag does not influence the
        // result.
        EXPECT_EQ(view.showsUndo, c.status == OutcomeReviewStatus::inProgress);
        EXPECT_EQ(view.undo.isEnabled, !c.saving);
        EXPECT_EQ(view.statusText, c.current ? QStringLiteral("Current transcript") : QStringLiteral("Earlier transcript"));
    }
    OutcomeReviewHeaderView view = presentOutcomeReviewHeader(input(test::openReview(bundle)), *english.manager);
    QStringList titles;
    for (const auto& entry : view.menuEntries) titles << entry.title;
    // Menu order is independent of the order in which input() names the destinations: email is
    // named third there but comes last here. The copy destination yields two entries, so five
    // destinations give six.
    EXPECT_EQ(titles, (QStringList{"Copy result", "Copy section", QString::fromUtf8("Markdown\u2026"), QString::fromUtf8("Actions CSV\u2026"),
                                   QString::fromUtf8("Calendar events\u2026"), QString::fromUtf8("Email draft\u2026")}));
    EXPECT_EQ(view.menuEntries[1].sections.front().second, QStringLiteral("Summary"));

    OutcomeReviewInput onlyCalendar = input(test::openReview(bundle));
    // Without the copy destination both copy entries disappear, leaving the calendar alone. With
    // no destination at all the menu is empty.
    onlyCalendar.enabledDestinations = {OutcomeTemplateDestination::calendar};
    view = presentOutcomeReviewHeader(onlyCalendar, *english.manager);
    ASSERT_EQ(view.menuEntries.size(), 1u);
    EXPECT_EQ(view.menuEntries[0].title, QString::fromUtf8("Calendar events\u2026"));
    onlyCalendar.enabledDestinations.clear();
    EXPECT_TRUE(presentOutcomeReviewHeader(onlyCalendar, *english.manager).menuEntries.empty());
}

// The count in the bar is the open items plus the summary. Finish needs a count of zero, a current
// transcript and no save in progress; the batch button depends on the clear items that are still
// open.
TEST_F(ReviewPresenterTest, TheFinishBarCountsTheSummaryAndEnablesFinishOnlyWhenNothingIsOpen) {
    std::vector<OutcomeItemReview> all;
    // One resolved entry for each candidate. Passing this list leaves the summary as the single
    // thing that can still be open.
    for (const auto& c : makeOutcomeReviewCandidates(bundle)) all.push_back(test::resolved(c.id));
    struct Case {
        const char* name;
        OutcomeReviewRecord review;
        bool current;
        bool saving;
        const char* status;
        bool finish;
        bool batch;
    };
    // With nothing decided the bar counts 6 candidates + 1 summary = 7. With the items resolved it
    // counts 1 and uses the singular wording. A dismissed summary is a decision too, so the last
    // row counts nothing as open.
    const std::vector<Case> cases{
        {"all open", test::openReview(bundle), true, false, "7 items still need a decision.", false, true},
        {"only the summary", test::openReview(bundle, all), true, false, "1 item still needs a decision.", false, false},
        {"everything decided", test::openReview(bundle, all, OutcomeItemReviewResolution::confirmed), true, false, "All items have been reviewed.",
         true, false},
        {"earlier transcript", test::openReview(bundle, all, OutcomeItemReviewResolution::confirmed), false, false,
         "All items have been reviewed.", false, false},
        {"saving", test::openReview(bundle, all, OutcomeItemReviewResolution::dismissed), true, true, "All items have been reviewed.", false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OutcomeReviewInput in = input(c.review, c.current, c.saving);
        // The bar takes the groups as an argument instead of working them out, so they have to
        // come from the same outcome and review as the input.
        const OutcomeFinishBarView view = presentOutcomeFinishBar(in, groupOutcomeReviewCandidates(in.outcome, in.review), *english.manager);
        EXPECT_TRUE(view.showsRow);
        EXPECT_EQ(view.statusText, QString::fromUtf8(c.status));
        EXPECT_EQ(view.finish.isEnabled, c.finish);
        EXPECT_EQ(view.showsBatch, c.batch);
        EXPECT_EQ(view.showsProgress, c.saving);
        EXPECT_EQ(view.showsTranscriptNote, !c.current);
    }
    // A save while items are open keeps the batch button in place but disabled. Its title counts
    // the regular group, 3 of the 6 items, and leaves out those that need attention.
    const OutcomeReviewInput open = input(test::openReview(bundle), true, true);
    const OutcomeFinishBarView saving = presentOutcomeFinishBar(open, groupOutcomeReviewCandidates(bundle, open.review), *english.manager);
    EXPECT_EQ(saving.batch.title, QStringLiteral("Confirm 3 clear items"));
    EXPECT_FALSE(saving.batch.isEnabled);

    // The completed status, not the count, swaps the bar: its row gives way to the finished label.
    const OutcomeReviewInput done = input(test::openReview(bundle, all, OutcomeItemReviewResolution::confirmed, OutcomeReviewStatus::completed));
    const OutcomeFinishBarView finished = presentOutcomeFinishBar(done, groupOutcomeReviewCandidates(bundle, done.review), *english.manager);
    EXPECT_FALSE(finished.showsRow);
    EXPECT_TRUE(finished.showsFinishedLabel);
}

// The summary's resolution chooses the badge, the content and whether "use original" is offered.
// It is missing once the summary is confirmed, while an open, edited or excluded summary still has
// that choice.
TEST_F(ReviewPresenterTest, TheSummaryCardFollowsItsResolutionAndEditMode) {
    struct Case {
        OutcomeItemReviewResolution resolution;
        const char* badge;
        bool useOriginal;
        OutcomeSummaryCardView::Content content;
    };
    using C = OutcomeSummaryCardView::Content;
    const std::vector<Case> cases{
        {OutcomeItemReviewResolution::needsReview, "Needs review", true, C::text},
        {OutcomeItemReviewResolution::confirmed, "Confirmed", false, C::text},
        {OutcomeItemReviewResolution::edited, "Edited", true, C::text},
        {OutcomeItemReviewResolution::dismissed, "Excluded", true, C::excluded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.badge);
        // The second argument says whether the card is being edited and the third is the draft
        // text, which is empty here because no editor is open.
        const OutcomeSummaryCardView view = presentOutcomeSummaryCard(input(test::openReview(bundle, {}, c.resolution)), false, {}, *english.manager);
        EXPECT_EQ(view.badgeText, QString::fromUtf8(c.badge));
        EXPECT_EQ(view.showsUseOriginal, c.useOriginal);
        EXPECT_EQ(view.content, c.content);
        EXPECT_TRUE(view.showsButtons);
    }
    // An edited summary without stored text shows and edits the generated one; excluding then editing starts from it too.
    OutcomeReviewRecord edited = test::openReview(bundle, {}, OutcomeItemReviewResolution::edited);
    EXPECT_EQ(presentOutcomeSummaryCard(input(edited), false, {}, *english.manager).text, bundle.summary);
    EXPECT_EQ(summaryEditorStartText(bundle, edited), bundle.summary);
    edited.summaryReview.editedText = QStringLiteral("Mine");
    EXPECT_EQ(summaryEditorStartText(bundle, edited), QStringLiteral("Mine"));
    EXPECT_EQ(summaryEditorStartText(bundle, test::openReview(bundle, {}, OutcomeItemReviewResolution::dismissed)), bundle.summary);

    const OutcomeReviewInput open = input(test::openReview(bundle));
    // The draft is judged without its surrounding white space: a space and a line break cannot be
    // saved, while a single letter can.
    EXPECT_FALSE(presentOutcomeSummaryCard(open, true, QStringLiteral(" \n "), *english.manager).saveEdit.isEnabled);
    EXPECT_TRUE(presentOutcomeSummaryCard(open, true, QStringLiteral("x"), *english.manager).saveEdit.isEnabled);
    // Once the review is completed, the card loses its buttons whatever its resolution allows.
    const OutcomeReviewInput completed = input(test::openReview(bundle, {}, OutcomeItemReviewResolution::confirmed, OutcomeReviewStatus::completed));
    EXPECT_FALSE(presentOutcomeSummaryCard(completed, false, {}, *english.manager).showsButtons);
}

} // namespace
} // namespace ombrelo
