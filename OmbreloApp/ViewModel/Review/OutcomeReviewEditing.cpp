/*
 * Applies the user's edits to the review in progress, undoes them and saves them after a delay.
 * Each accepted edit follows the same order: check, push the old review on the undo stack, replace
 * the current review and its copy in the session's list, then schedule a save. Undo goes the same
 * way back with the top of the stack. A new save cancels the one before it, so quick edits end in
 * one write of the latest list.
 */
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/OutcomeCurrency.h"
#include "OmbreloApp/ViewModel/Review/ReviewOperations.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Outcomes/WorkOutcomeBundle.h"

#include <QSet>
#include <algorithm>

namespace ombrelo {

// A false result also guarantees that review and outcome are set and belong together, so the edit
// methods dereference both without checking again.
bool ReviewOperations::refusesReviewEdit() const {
    const ViewModelState& s = state();
    if (s.outcome.isSummarizing() || !s.library.sessionWorkspaceOperationGate.isIdle()) return true;
    const std::optional<OutcomeReviewRecord>& review = s.review.currentOutcomeReview();
    const std::optional<WorkOutcomeBundle>& outcome = s.outcome.currentWorkOutcome();
    if (!review || !outcome) return true;
    if (!OutcomeCurrency::reviewBelongsToOutcome(*review, *outcome)) return true;
    return review->status != OutcomeReviewStatus::inProgress;
}

void ReviewOperations::pushUndoEntry(const OutcomeReviewRecord& review) {
    std::vector<OutcomeReviewRecord>& stack = state().review.outcomeReviewUndoStack;
    stack.push_back(review);
    // Drops the oldest entries and keeps the newest maximumUndoCount. After a push that goes one
    // over the limit, exactly the first entry is erased.
    if (static_cast<qsizetype>(stack.size()) > maximumUndoCount) stack.erase(stack.begin(), stack.end() - maximumUndoCount);
    state().review.canUndoOutcomeReview = true;
}

void ReviewOperations::replaceOutcomeReview(const OutcomeReviewRecord& review) {
    std::vector<OutcomeReviewRecord>& reviews = state().review.conversationOutcomeReviews;
    // The list holds one record per review id: a known one is replaced in place, a new one goes to
    // the front.
    const auto same = std::find_if(reviews.begin(), reviews.end(), [&](const OutcomeReviewRecord& kept) { return kept.id == review.id; });
    if (same != reviews.end())
        *same = review;
    else
        reviews.insert(reviews.begin(), review);
}

void ReviewOperations::resolveOutcomeSummary(OutcomeSummaryReview summary) {
    if (refusesReviewEdit()) return;
    ViewModelState& s = state();
    const QDateTime now = m_context.services.clock->now();
    summary.updatedAt = now;
    try {
        summary.validate();
    } catch (const std::exception& error) {
        s.setStatus(StatusColor::orange, QStringLiteral("Check the edited summary: ") + describeError(error));
        return;
    }
    OutcomeReviewRecord review = *s.review.currentOutcomeReview();
    OutcomeSummaryReview present = review.summaryReview;
    // Both sides carry the same time before the comparison, so only a difference in content
    // counts. Confirming an unchanged summary adds no undo step and no save.
    present.updatedAt = now;
    if (present == summary) return;

    // The record pushed here is still the old one; it has to be stored before the assignments
    // below change it.
    pushUndoEntry(review);
    review.summaryReview = summary;
    review.updatedAt = now;
    s.review.currentOutcomeReview = review;
    replaceOutcomeReview(review);
    scheduleOutcomeReviewSave();
}

void ReviewOperations::resolveOutcomeItems(std::vector<OutcomeItemReview> items) {
    if (refusesReviewEdit() || items.empty()) return;
    ViewModelState& s = state();
    const WorkOutcomeBundle& outcome = *s.outcome.currentWorkOutcome();
    // An edit may name any decision, action, question or risk of the outcome.
    QSet<QUuid> known;
    for (const auto& decision : outcome.decisions) known.insert(decision.id);
    for (const auto& action : outcome.actionItems) known.insert(action.id);
    for (const auto& question : outcome.openQuestions) known.insert(question.id);
    for (const auto& risk : outcome.risks) known.insert(risk.id);
    QSet<QUuid> seen;
    for (const OutcomeItemReview& item : items) {
        // One unknown or repeated id rejects the whole batch silently. With a repeated id it would
        // be unclear which of the two edits should hold.
        if (!known.contains(item.itemID) || seen.contains(item.itemID)) return;
        seen.insert(item.itemID);
    }

    const QDateTime now = m_context.services.clock->now();
    for (OutcomeItemReview& item : items) item.updatedAt = now;
    // The whole batch is checked before anything of it is applied.
    for (const OutcomeItemReview& item : items) {
        try {
            item.validate();
        } catch (const std::exception& error) {
            s.setStatus(StatusColor::orange, QStringLiteral("Check the edited owner, date, and timezone: ") + describeError(error));
            return;
        }
    }

    OutcomeReviewRecord review = *s.review.currentOutcomeReview();
    std::vector<OutcomeItemReview> changed;
    for (const OutcomeItemReview& item : items) {
        const OutcomeItemReview* present = review.review(item.itemID);
        // An item without an earlier review counts as changed. One that has a review is compared
        // with equal times, as for the summary.
        if (!present) {
            changed.push_back(item);
            continue;
        }
        OutcomeItemReview restamped = *present;
        restamped.updatedAt = now;
        if (restamped != item) changed.push_back(item);
    }
    if (changed.empty()) return;

    // One entry covers the whole batch, so a single undo takes back all items that were changed
    // together.
    pushUndoEntry(review);
    for (const OutcomeItemReview& item : changed) {
        const auto same = std::find_if(review.itemReviews.begin(), review.itemReviews.end(),
                                       [&](const OutcomeItemReview& kept) { return kept.itemID == item.itemID; });
        if (same != review.itemReviews.end())
            *same = item;
        else
            review.itemReviews.push_back(item);
    }
    review.updatedAt = now;
    s.review.currentOutcomeReview = review;
    replaceOutcomeReview(review);
    scheduleOutcomeReviewSave();
}

void ReviewOperations::undoLastOutcomeReviewChange() {
    ViewModelState& s = state();
    ReviewState& r = s.review;
    const auto forget = [&r] {
        r.outcomeReviewUndoStack.clear();
        r.canUndoOutcomeReview = false;
    };
    // Once the review cannot be edited any more, its undo history is dropped as a whole and not
    // kept for later.
    if (s.outcome.isSummarizing() || !s.library.sessionWorkspaceOperationGate.isIdle() || !r.currentOutcomeReview() ||
        r.currentOutcomeReview()->status != OutcomeReviewStatus::inProgress) {
        forget();
        return;
    }
    if (r.outcomeReviewUndoStack.empty()) {
        r.canUndoOutcomeReview = false;
        return;
    }
    const OutcomeReviewRecord entry = r.outcomeReviewUndoStack.back();
    r.outcomeReviewUndoStack.pop_back();
    // An entry from another outcome or transcript revision must not become the current review. The
    // entries below it are discarded with it.
    if (!s.outcome.currentWorkOutcome() || !OutcomeCurrency::reviewBelongsToOutcome(entry, *s.outcome.currentWorkOutcome())) {
        forget();
        return;
    }
    // The waiting save holds the list from before the undo, so it is cancelled before the older
    // review is put back.
    if (r.outcomeReviewSaveTask) r.outcomeReviewSaveTask->cancel();
    r.outcomeReviewSaveTask.reset();
    r.currentOutcomeReview = entry;
    replaceOutcomeReview(entry);
    r.canUndoOutcomeReview = !r.outcomeReviewUndoStack.empty();
    scheduleOutcomeReviewSave();
    s.setStatus(StatusColor::secondary, QStringLiteral("Last review change undone."));
}

void ReviewOperations::scheduleOutcomeReviewSave() {
    ViewModelState& s = state();
    const std::optional<ConversationSessionRecord> selected = s.library.selectedConversationSession();
    if (!selected) return;
    // Cancelling the previous task restarts the delay: three edits, each made before the delay of
    // the last has run out, lead to one write.
    if (s.review.outcomeReviewSaveTask) s.review.outcomeReviewSaveTask->cancel();
    s.review.isOutcomeReviewSaving = true;
    // The save writes these copies, not what the lists hold when it runs.
    std::vector<OutcomeReviewRecord> reviews = s.review.conversationOutcomeReviews;
    const OwnerGuard guard = m_context.guard;
    ReviewOperations* self = this;
    s.review.outcomeReviewSaveTask = guard.startTask([guard, self, reviews = std::move(reviews), record = *selected](CancellationToken token) -> QCoro::Task<> {
        QCoro::Task<> saving = self->runOutcomeReviewSave(reviews, record, token);
        co_await guard(std::move(saving));
    });
}

// The reviews and the session record are taken by value, so they outlive the suspensions and do
// not follow later edits or a change of the selection.
QCoro::Task<> ReviewOperations::runOutcomeReviewSave(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record, CancellationToken token) {
    const OwnerGuard guard = m_context.guard;
    const std::shared_ptr<ReviewOperationsStore> store = m_deps.store;
    const std::shared_ptr<Clock> clock = m_context.services.clock;
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> sleeping = sleepUnlessCancelled(clock, reviewSaveDelay, token);
        const bool slept = co_await guard(std::move(sleeping));
        // Cancelled during the delay: nothing is written, and the saving flag is left to whoever
        // cancelled this task.
        if (!slept) co_return;
        QCoro::Task<> saving = store->saveOutcomeReviews(std::move(reviews), std::move(record));
        co_await guard(std::move(saving));
    } catch (const CancellationError&) {
        co_return;
    } catch (...) {
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    // The task may also be cancelled while the store is writing. Its result is then ignored, so
    // that neither its error nor its cleared flag overrides the newer save.
    if (token.isCancelled()) co_return;
    ViewModelState& s = state();
    if (failure) {
        s.review.isOutcomeReviewSaving = false;
        s.setStatus(StatusColor::red, QStringLiteral("Review changes could not be saved: ") + describeError(failure));
        co_return;
    }
    // The reviews are stored at this point, so a failure to reload the index is not reported as a
    // failed save.
    try {
        QCoro::Task<std::vector<PendingOutcomeReviewIndexEntry>> loading = store->loadPendingReviewIndex();
        std::vector<PendingOutcomeReviewIndexEntry> pending = co_await guard(std::move(loading));
        s.review.pendingOutcomeReviewIndex = std::move(pending);
    } catch (const std::exception&) {
        // The index keeps what it had until the next refresh.
    }
    s.review.isOutcomeReviewSaving = false;
}

} // namespace ombrelo
