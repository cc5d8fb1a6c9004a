// The view model destroyed while review work waits for the store: once the store answers, nothing
// resumes into it (AddressSanitizer reports any read of the freed family) and the work goes no
// further.
#include "ReviewHarness.h"

#include <gtest/gtest.h>

namespace ombrelo {
namespace outcomes = test::outcomes;

namespace {

// One kind of work, stopped at a known store call. The test holds that call, starts the work,
// destroys the view model, releases the call and then looks at what the store was asked
// afterwards.
struct ReviewLifetimeCase {
    const char* name;
    QString held; // the store call that is waiting when the view model goes
    // Returns the tasks it started so that they stay alive and can be checked; empty when a timer
    // starts the work and there is no task to keep.
    std::function<std::vector<QCoro::Task<>>(test::ReviewHarness&)> start;
    QStringList neverAfter; // store calls the work would make next
};

TEST(ReviewLifetime, WorkThatResumesAfterTheViewModelHasGoneEndsWithoutTouchingIt) {
    // Puts one item in the store, in the open session and in the inbox, so the operation finds it
    // in each of these places.
    const auto itemOnScreen = [](test::ReviewHarness& h) {
        const WorkItem item = h.confirmedActionItem(outcomes::uuid(1));
        h.store->itemsBySession[item.sessionID] = {item};
        h.state().review.conversationWorkItems = {item};
        h.setIndex({h.row(item.id)});
        return item;
    };
    const std::vector<ReviewLifetimeCase> cases{
        {"finishing the review", QStringLiteral("commitCompletedOutcomeReview"),
         [](test::ReviewHarness& h) {
             h.showOutcome(OutcomeReviewStatus::inProgress, true);
             std::vector<QCoro::Task<>> tasks;
             tasks.push_back(h.ops().finishOutcomeReview());
             return tasks;
         },
         {QStringLiteral("loadWorkItemIndex")}},
        {"changing a work item", QStringLiteral("status"),
         [itemOnScreen](test::ReviewHarness& h) {
             const WorkItem item = itemOnScreen(h);
             std::vector<QCoro::Task<>> tasks;
             tasks.push_back(h.ops().updateWorkItemStatus(item.id, WorkItemStatus::inProgress));
             return tasks;
         },
         {QStringLiteral("loadWorkItemIndex")}},
        {"a receipt waiting for the session's work-item change", QStringLiteral("ownership"),
         [itemOnScreen](test::ReviewHarness& h) {
             h.showOutcome(OutcomeReviewStatus::completed);
             const WorkItem item = itemOnScreen(h);
             std::vector<QCoro::Task<>> tasks;
             tasks.push_back(h.ops().updateWorkItemOwnership(item.id, WorkItemOwnerKind::me, std::nullopt));
             // Lets the ownership change reach the held store call first, so that the receipt
             // started next finds the session busy and queues behind it.
             test::runUntilIdle();
             tasks.push_back(h.ops().copyCurrentOutcomeResult(std::nullopt));
             return tasks;
         },
         {QStringLiteral("commitOutcomePublication"), QStringLiteral("loadWorkItemIndex")}},
        {"the debounced review save", QStringLiteral("saveOutcomeReviews"),
         [](test::ReviewHarness& h) {
             h.showOutcome();
             OutcomeItemReview decision = *h.state().review.currentOutcomeReview()->review(outcomes::bundle().decisions.front().id);
             decision.resolution = OutcomeItemReviewResolution::dismissed;
             h.ops().resolveOutcomeItems({decision});
             // Moves the clock far enough for the debounce timer to start the save, which is why
             // this case has no task to return.
             h.advance(std::chrono::milliseconds(180));
             return std::vector<QCoro::Task<>>{};
         },
         {QStringLiteral("loadPendingReviewIndex")}},
    };
    for (const ReviewLifetimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ReviewHarness h;
        h.launch();
        // Must come before the work starts, or the call would go straight through and nothing
        // would be waiting.
        h.store->hold(c.held);
        std::vector<QCoro::Task<>> tasks = c.start(h);
        test::runUntilIdle();
        // Shows that the work really got as far as the held call; without this a case could pass
        // by never starting.
        ASSERT_TRUE(h.store->calls.contains(c.held));
        for (const QCoro::Task<>& task : tasks) ASSERT_FALSE(task.isReady());

        h.base.viewModel.reset();
        // The raw pointer would dangle now that the view model has destroyed the family.
        h.review = nullptr;
        h.store->release(c.held);
        // Tasks must still finish, not hang, once their family is gone. With no tasks the
        // condition holds at once, and the idle run below is what gives the resumed save its
        // chance to go on.
        EXPECT_TRUE(test::waitUntil([&] {
            return std::all_of(tasks.begin(), tasks.end(), [](const QCoro::Task<>& task) { return task.isReady(); });
        }));
        test::runUntilIdle();
        // Takes only what follows the last held call, so calls made on the way there do not count
        // against the case.
        const QStringList after = h.store->calls.mid(h.store->calls.lastIndexOf(c.held) + 1);
        for (const QString& call : c.neverAfter) EXPECT_FALSE(after.contains(call)) << call.toStdString();
    }
}

} // namespace
} // namespace ombrelo
