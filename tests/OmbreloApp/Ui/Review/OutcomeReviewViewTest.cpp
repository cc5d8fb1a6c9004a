/*
 * Drives the real review widget with simulated clicks and keys and checks what it reports through
 * its callbacks. The callbacks merely record their arguments, so a decision is not saved by
 * itself: the test plays the owner of the data and hands the updated review back through setInput,
 * after which groups, buttons and menu are checked again. Widgets are looked up by accessible
 * name, so these tests also pin the names a screen reader reads. The onboarding tracker is shared
 * with the view and advances as the review goes on.
 */
#include "ReviewFixtures.h"

#include "OmbreloApp/Ui/Review/FirstOutcomeOnboarding.h"
#include "OmbreloApp/Ui/Review/OutcomeReviewCandidateRow.h"
#include "OmbreloApp/Ui/Review/OutcomeReviewView.h"
#include "Platform/Foundation/JsonFileDefaultsStore.h"
#include "Platform/Foundation/ManualClock.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace ombrelo {
namespace {

// Returns the first descendant of type W with exactly this accessible name, or null. Visibility is
// judged relative to root, so a widget in a folded group is passed over unless visibleOnly is
// false. The widget stays owned by its parent.
template <typename W>
W* findReviewWidget(QWidget* root, const QString& name, bool visibleOnly = true) {
    for (W* w : root->findChildren<W*>())
        if (w->accessibleName() == name && (!visibleOnly || w->isVisibleTo(root))) return w;
    return nullptr;
}

// Member order matters. The store has to exist before the tracker built on it, and the view comes
// last so that it is destroyed first, while the tracker and the language manager it was given are
// still alive.
struct OutcomeReviewViewTest : ::testing::Test {
    test::EnglishInterface english;
    std::shared_ptr<InMemoryDefaultsStore> defaults = std::make_shared<InMemoryDefaultsStore>();
    FirstOutcomeOnboardingTracker onboarding{defaults};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(test::kReviewNow);
    WorkOutcomeBundle bundle = test::sampleBundle();
    std::vector<OutcomeSummaryReview> summaries;
    // One inner list per callback call. A single decision is stored as a list of one and a batch
    // as a whole, so the outer size counts calls and not items.
    std::vector<std::vector<OutcomeItemReview>> resolved;
    QStringList calls;
    std::unique_ptr<OutcomeReviewView> view;

    OutcomeReviewInput input(OutcomeReviewRecord review, bool saving = false) {
        OutcomeReviewInput in;
        in.outcome = bundle;
        in.review = std::move(review);
        in.isSaving = saving;
        in.canUndo = true;
        in.enabledDestinations = {OutcomeTemplateDestination::copy, OutcomeTemplateDestination::calendar};
        return in;
    }

    // Builds a fresh view for the given review and replaces any earlier one, which destroys its
    // widgets. Pointers to rows or buttons from before this call must not be used afterwards.
    void show(OutcomeReviewRecord review) {
        OutcomeReviewCallbacks callbacks;
        callbacks.resolveSummary = [this](OutcomeSummaryReview s) { summaries.push_back(s); };
        callbacks.resolve = [this](OutcomeItemReview r) { resolved.push_back({r}); };
        callbacks.resolveBatch = [this](std::vector<OutcomeItemReview> r) { resolved.push_back(r); };
        callbacks.undo = [this] { calls << "undo"; };
        callbacks.finish = [this] { calls << "finish"; };
        callbacks.openEvidence = [this](QUuid id) { calls << "evidence:" + id.toString(); };
        callbacks.copySection = [this](OutcomeTemplateSection s) { calls << "section:" + toWire(s); };
        callbacks.exportCalendar = [this] { calls << "calendar"; };
        view = std::make_unique<OutcomeReviewView>(input(std::move(review)), callbacks, onboarding, *english.manager, clock);
        view->resize(900, 1400);
        view->show();
    }
};

TEST_F(OutcomeReviewViewTest, GroupsRowsAndTheFinishBarFollowEachSavedReview) {
    show(test::openReview(bundle));
    // Showing an open review is enough to move the guide from its first stage to reviewEvidence;
    // no click is needed.
    EXPECT_EQ(onboarding.stage(), FirstOutcomeOnboardingStage::reviewEvidence);
    QWidget* attention = findReviewWidget<QWidget>(view.get(), QStringLiteral("Needs attention"));
    ASSERT_TRUE(attention);
    QWidget* clear = findReviewWidget<QWidget>(view.get(), QStringLiteral("Clear items"));
    ASSERT_TRUE(clear);
    // A group without items is not shown, so "Reviewed" is absent until something has been
    // resolved.
    EXPECT_FALSE(findReviewWidget<QWidget>(view.get(), QStringLiteral("Reviewed")));
    // The clear group starts folded: its rows are not showing.
    OutcomeReviewCandidateRow* decision = view->rowFor(bundle.decisions[0].id);
    ASSERT_TRUE(decision);
    EXPECT_FALSE(decision->isVisibleTo(view.get()));
    // decisions[1] is the proposal, which belongs to the attention group, and that group starts
    // unfolded.
    EXPECT_TRUE(view->rowFor(bundle.decisions[1].id)->isVisibleTo(view.get()));

    // The batch confirms the three clear items in group order, without owners beyond "unassigned" for actions.
    QPushButton* batch = findReviewWidget<QPushButton>(view.get(), QStringLiteral("Confirm 3 clear items"));
    ASSERT_TRUE(batch);
    QTest::mouseClick(batch, Qt::LeftButton);
    ASSERT_EQ(resolved.size(), 1u);
    // The click arrives as one call with three reviews: the decision, the action and the risk. A
    // decision has no owner field to fill, while an action without an owner is reported as
    // unassigned.
    ASSERT_EQ(resolved[0].size(), 3u);
    EXPECT_EQ(resolved[0][0].itemID, bundle.decisions[0].id);
    EXPECT_FALSE(resolved[0][0].ownerKind);
    EXPECT_EQ(resolved[0][1].ownerKind, WorkItemOwnerKind::unassigned);
    EXPECT_EQ(onboarding.stage(), FirstOutcomeOnboardingStage::reviewEvidence); // the batch does not advance the guide

    // The saved result comes back: the three move to "Reviewed", which stays folded.
    std::vector<OutcomeItemReview> saved = resolved[0];
    // The batch result is fed back as if it had been saved. The clear group is now empty and
    // disappears.
    view->setInput(input(test::openReview(bundle, saved)));
    EXPECT_FALSE(findReviewWidget<QWidget>(view.get(), QStringLiteral("Clear items")));
    ASSERT_TRUE(findReviewWidget<QWidget>(view.get(), QStringLiteral("Reviewed")));
    EXPECT_FALSE(view->rowFor(bundle.decisions[0].id)->isVisibleTo(view.get()));

    // A row's own "Confirm" resolves one item and moves the guide on.
    OutcomeReviewCandidateRow* question = view->rowFor(bundle.openQuestions[0].id);
    // The search starts at the row and not at the view, because other rows may have a "Confirm"
    // button as well.
    QPushButton* confirm = findReviewWidget<QPushButton>(question, QStringLiteral("Confirm"));
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_EQ(resolved.size(), 2u);
    EXPECT_EQ(resolved[1][0].itemID, bundle.openQuestions[0].id);
    EXPECT_EQ(onboarding.stage(), FirstOutcomeOnboardingStage::finishReview);

    // While saving, the rows' and the bar's buttons are disabled but the summary card's are not.
    view->setInput(input(test::openReview(bundle, saved), true));
    EXPECT_FALSE(findReviewWidget<QPushButton>(question, QStringLiteral("Confirm"))->isEnabled());
    EXPECT_FALSE(findReviewWidget<QPushButton>(view.get(), QStringLiteral("Finish review"))->isEnabled());
    EXPECT_TRUE(findReviewWidget<QPushButton>(view.get(), QStringLiteral("Exclude summary"))->isEnabled());
    EXPECT_FALSE(findReviewWidget<QPushButton>(view.get(), QStringLiteral("Undo"))->isEnabled());
}

// Follows the summary through edit, exclude and restore. The card reports an OutcomeSummaryReview
// for each, and setInput is what later changes the badge.
TEST_F(OutcomeReviewViewTest, TheSummaryCardEditsAndExcludesThroughTheCallbackOnly) {
    show(test::openReview(bundle));
    QTest::mouseClick(findReviewWidget<QPushButton>(view.get(), QStringLiteral("Edit summary")), Qt::LeftButton);
    auto* editor = findReviewWidget<QPlainTextEdit>(view.get(), QStringLiteral("Reviewed summary"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->toPlainText(), bundle.summary);
    editor->setPlainText(QStringLiteral("  \n"));
    // White space alone is no summary, so the save button goes off as soon as the text changes.
    EXPECT_FALSE(findReviewWidget<QPushButton>(view.get(), QStringLiteral("Save summary edit"))->isEnabled());
    editor->setPlainText(QStringLiteral("  We ship on Friday.\n"));
    QTest::mouseClick(findReviewWidget<QPushButton>(view.get(), QStringLiteral("Save summary edit")), Qt::LeftButton);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].resolution, OutcomeItemReviewResolution::edited);
    // The saved text is trimmed at both ends: the two leading spaces and the final line break are
    // gone.
    EXPECT_EQ(summaries[0].editedText, QStringLiteral("We ship on Friday."));
    // The editor closes on saving, without waiting for a new input, and a saved summary edit moves
    // the guide on just as a confirmed row does.
    EXPECT_FALSE(view->isEditingSummary());
    EXPECT_EQ(onboarding.stage(), FirstOutcomeOnboardingStage::finishReview);

    QTest::mouseClick(findReviewWidget<QPushButton>(view.get(), QStringLiteral("Exclude summary")), Qt::LeftButton);
    EXPECT_EQ(summaries.back().resolution, OutcomeItemReviewResolution::dismissed);
    // The "Excluded" label comes from the saved review, so the dismissed resolution is passed in
    // before looking for it.
    view->setInput(input(test::openReview(bundle, {}, OutcomeItemReviewResolution::dismissed)));
    EXPECT_TRUE(findReviewWidget<QLabel>(view.get(), QStringLiteral("Excluded")));
    QTest::mouseClick(findReviewWidget<QPushButton>(view.get(), QStringLiteral("Use original summary")), Qt::LeftButton);
    // Going back to the original is reported as a confirmed summary without edited text, not as a
    // return to the open state.
    EXPECT_EQ(summaries.back().resolution, OutcomeItemReviewResolution::confirmed);
    EXPECT_FALSE(summaries.back().editedText);
}

// Finishing takes two steps: the click reports "finish", and the completed review handed back
// afterwards changes the view. Between the two the export menu stays locked.
TEST_F(OutcomeReviewViewTest, FinishingMovesTheGuideToPublishingAndUnlocksTheMenu) {
    std::vector<OutcomeItemReview> all;
    for (const auto& c : makeOutcomeReviewCandidates(bundle)) all.push_back(test::resolved(c.id));
    show(test::openReview(bundle, all, OutcomeItemReviewResolution::confirmed));
    QPushButton* finish = findReviewWidget<QPushButton>(view.get(), QStringLiteral("Finish review"));
    ASSERT_TRUE(finish && finish->isEnabled());
    QTest::mouseClick(finish, Qt::LeftButton);
    EXPECT_EQ(calls, QStringList{"finish"});
    auto* menuButton = findReviewWidget<QPushButton>(view.get(), QStringLiteral("Export/Share"));
    EXPECT_FALSE(menuButton->isEnabled());

    view->setInput(input(test::openReview(bundle, all, OutcomeItemReviewResolution::confirmed, OutcomeReviewStatus::completed)));
    // The guide moves on to publishing when the completed review arrives. The menu button found
    // earlier is checked again here, so it must survive setInput.
    EXPECT_EQ(onboarding.stage(), FirstOutcomeOnboardingStage::publishLocally);
    EXPECT_TRUE(menuButton->isEnabled());
    EXPECT_FALSE(findReviewWidget<QPushButton>(view.get(), QStringLiteral("Undo")));
    EXPECT_TRUE(findReviewWidget<QLabel>(view.get(), QStringLiteral("Review finished. Confirmed actions are available in Work Inbox.")));
    QStringList entries;
    for (QAction* action : view->exportMenu()->actions()) entries << action->text();
    // Two destinations are enabled in this fixture. Copy gives the first two entries and calendar
    // the third, which fixes the indexes triggered below.
    EXPECT_EQ(entries, (QStringList{"Copy result", "Copy section", QString::fromUtf8("Calendar events\u2026")}));
    view->exportMenu()->actions().at(2)->trigger();
    // The second entry opens a submenu with one action per available section. The summary comes
    // first, so index 0 reports "section:summary".
    view->exportMenu()->actions().at(1)->menu()->actions().at(0)->trigger();
    EXPECT_EQ(calls, (QStringList{"finish", "calendar", "section:summary"}));
    // Completed rows are read-only.
    EXPECT_FALSE(findReviewWidget<QPushButton>(view->rowFor(bundle.risks[0].id), QStringLiteral("Confirm"), false)->isVisibleTo(view.get()));
}

// The banner text belongs to the reviewEvidence stage, which show() has just reached. Closing the
// banner stores the dismissal at once and leaves the stage as it was.
TEST_F(OutcomeReviewViewTest, TheBannerShowsWhileDueAndItsDismissalIsPermanent) {
    show(test::openReview(bundle));
    auto* close = findReviewWidget<QToolButton>(view.get(), QStringLiteral("Dismiss Outcome tutorial"));
    ASSERT_TRUE(close);
    EXPECT_TRUE(findReviewWidget<QWidget>(view.get(), QStringLiteral("Check only what needs attention")));
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(findReviewWidget<QWidget>(view.get(), QStringLiteral("Check only what needs attention")));
    // A new tracker on the same store stands for the next start of the app, so this proves the
    // dismissal was stored and not just held by the view.
    FirstOutcomeOnboardingTracker restarted(defaults);
    EXPECT_FALSE(restarted.shouldShow());
    EXPECT_EQ(restarted.stage(), FirstOutcomeOnboardingStage::reviewEvidence);
}

TEST_F(OutcomeReviewViewTest, ARowsEditorKeepsAnInvalidDueTextOpenAndEvidenceButtonsPassTheEntry) {
    // The flag has to be set before show(), since the input copies the bundle. The row then offers
    // the review of owner and due date.
    bundle.actionItems[0].needsDueConfirmation = true;
    show(test::openReview(bundle));
    OutcomeReviewCandidateRow* row = view->rowFor(bundle.actionItems[0].id);
    QTest::mouseClick(findReviewWidget<QPushButton>(row, QStringLiteral("Review owner & due date")), Qt::LeftButton);
    auto* due = findReviewWidget<QLineEdit>(row, QStringLiteral("Due date YYYY-MM-DD (optional)"));
    ASSERT_TRUE(due);
    // The text has the right shape but names a day that does not exist, so a check of the pattern
    // alone would let it through.
    QTest::keyClicks(due, QStringLiteral("2025-02-30"));
    QPushButton* save = findReviewWidget<QPushButton>(row, QStringLiteral("Save edit"));
    EXPECT_FALSE(save->isEnabled());
    // A click on the disabled button has no effect: nothing is reported and the editor stays open
    // with the typed text, so the user can correct it.
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_TRUE(resolved.empty());
    EXPECT_TRUE(row->editorState().isEditing);
    // The field is emptied first because keyClicks types into the existing text and would
    // otherwise extend the rejected date.
    due->clear();
    QTest::keyClicks(due, QStringLiteral("2025-02-28"));
    ASSERT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_EQ(resolved[0][0].dueDate, QStringLiteral("2025-02-28"));
    EXPECT_FALSE(row->editorState().isEditing);

    const QList<QToolButton*> evidence = row->findChildren<QToolButton*>();
    QToolButton* quote = nullptr;
    // The name is matched by its beginning, as the part after "Evidence at" belongs to the
    // particular entry.
    for (QToolButton* b : evidence)
        if (b->accessibleName().startsWith(QStringLiteral("Evidence at"))) quote = b;
    ASSERT_TRUE(quote);
    QTest::mouseClick(quote, Qt::LeftButton);
    // The callback receives the ID of the transcript entry behind the quote, not the ID of the
    // action item, so that the caller can open the right place in the transcript.
    EXPECT_EQ(calls.back(), "evidence:" + bundle.actionItems[0].evidenceReferences[0].transcriptEntryID.toString());
}

// A screen reader picks the owner through the segment's accessible action, pressed or toggled; what
// the segments show checked is what the saved edit carries.
TEST_F(OutcomeReviewViewTest, TheOwnerPickedThroughAScreenReaderIsTheOneSaved) {
    // Both passes share one fixture, so the recorded reviews are cleared and a new view is shown
    // each time. Without the clearing, the second pass would find two entries in the list.
    for (const QString& action : {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()}) {
        SCOPED_TRACE(action.toStdString());
        resolved.clear();
        bundle.actionItems[0].needsOwnerConfirmation = true;
        bundle.actionItems[0].needsDueConfirmation = true;
        show(test::openReview(bundle));
        OutcomeReviewCandidateRow* row = view->rowFor(bundle.actionItems[0].id);
        QPushButton* review = findReviewWidget<QPushButton>(row, QStringLiteral("Review owner & due date"));
        ASSERT_TRUE(review);
        QTest::mouseClick(review, Qt::LeftButton);
        QAbstractButton* mine = findReviewWidget<QAbstractButton>(row, QStringLiteral("Mine"));
        ASSERT_TRUE(mine);
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(mine);
        ASSERT_TRUE(reader && reader->actionInterface());
        // Controls differ in the actions they offer, so a name this one does not list is skipped
        // instead of being sent to it.
        if (!reader->actionInterface()->actionNames().contains(action)) continue;
        reader->actionInterface()->doAction(action);
        // A pressed button clicks once its animation ends.
        EXPECT_TRUE(test::waitUntil([&] { return mine->isChecked(); }));
        // The editor state has to follow the segment before anything is saved, because the saved
        // review takes its owner from there.
        EXPECT_EQ(row->editorState().editedOwnerKind, WorkItemOwnerKind::me);
        QPushButton* save = findReviewWidget<QPushButton>(row, QStringLiteral("Save edit"));
        ASSERT_TRUE(save && save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
        ASSERT_EQ(resolved.size(), 1u);
        // Saving from the editor reports the item as edited, not confirmed, even though the owner
        // is the only thing that was changed.
        EXPECT_EQ(resolved[0][0].resolution, OutcomeItemReviewResolution::edited);
        EXPECT_EQ(resolved[0][0].ownerKind, WorkItemOwnerKind::me);
    }
}

} // namespace
} // namespace ombrelo
