/*
 * Finishes the review of the shown outcome and then offers local reminders for the actions it
 * accepted. The finish checks its preconditions, takes a lease on the session, commits the
 * completed review with its merged work items to the store, and copies the result into the view
 * model's state. It then reloads the inbox's indexes, and the reminder offer is picked from those
 * fresh rows, so that order matters. The user may select another session during each wait, so the
 * session binding is checked again before state or status is written for it.
 */
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/ViewModel/OutcomeCurrency.h"
#include "OmbreloApp/ViewModel/Review/ReviewOperations.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/WorkItems/WorkItemConverter.h"

#include <algorithm>

namespace ombrelo {

QCoro::Task<> ReviewOperations::finishOutcomeReview() {
    ViewModelState& s = state();
    // Each unmet precondition ends the call silently, before any flag is set or the lease is
    // taken, so these returns have nothing to undo.
    if (s.routing.isBusy() || s.outcome.isSummarizing() || s.profiles.isConversationProfileSwitching() || s.review.isOutcomeReviewSaving())
        co_return;
    if (!isCurrentWorkOutcomeCurrent()) co_return;
    if (!s.outcome.currentWorkOutcome() || !s.review.currentOutcomeReview() || !s.library.selectedConversationSession()) co_return;
    // Copies, not references: the selected session and its outcome can be replaced while this
    // coroutine waits.
    const WorkOutcomeBundle outcome = *s.outcome.currentWorkOutcome();
    const OutcomeReviewRecord current = *s.review.currentOutcomeReview();
    const ConversationSessionRecord record = *s.library.selectedConversationSession();
    // A work-item change in flight blocks the finish. In the other direction,
    // beginWorkItemMutation asks the same gate that hands out the lease below.
    if (s.review.activeWorkItemMutationSessionIDs.contains(record.id)) co_return;
    if (!OutcomeCurrency::reviewBelongsToOutcome(current, outcome)) co_return;
    if (current.unresolvedItemCount(outcome) != 0) co_return;
    const std::optional<SessionWorkspaceOperationLease> lease =
        s.library.sessionWorkspaceOperationGate.acquire(SessionWorkspaceOperationKind::finishOutcomeReview, record.id);
    if (!lease) co_return;

    const SessionOperationBinding binding(record.id);
    const OwnerGuard guard = m_context.guard;
    const std::shared_ptr<ReviewOperationsStore> store = m_deps.store;
    const auto selectedID = [&s]() -> std::optional<QUuid> {
        if (const auto& selected = s.library.selectedConversationSession()) return selected->id;
        return std::nullopt;
    };
    // True while the session selected at the start is still selected and the program is not
    // terminating.
    const auto stillBound = [&] { return binding.matches(selectedID()) && !s.lifecycle.isTerminating; };
    // Takes back what the start set, both flags and the lease, and then wakes whoever waits for
    // the session's change gate.
    const auto end = [&] {
        s.review.isOutcomeReviewSaving = false;
        s.routing.isBusy = false;
        s.library.sessionWorkspaceOperationGate.release(*lease);
        announceWorkItemMutationGateChange();
    };

    // A delayed save still waiting holds the review as it was before completion, so it is dropped
    // before the completed one is written.
    if (s.review.outcomeReviewSaveTask) s.review.outcomeReviewSaveTask->cancel();
    s.review.outcomeReviewSaveTask.reset();
    s.routing.isBusy = true;
    s.review.isOutcomeReviewSaving = true;

    // One clock reading serves both review dates and the merged work items, so their times agree.
    const QDateTime now = m_context.services.clock->now();
    OutcomeReviewRecord completed = current;
    completed.status = OutcomeReviewStatus::completed;
    completed.updatedAt = now;
    completed.completedAt = now;

    std::vector<OutcomeReviewRecord> reviews = s.review.conversationOutcomeReviews;
    // A review with the same id is replaced in place, else the completed one goes in front. With A
    // and B stored, completing B gives A, B; completing C gives C, A, B.
    const auto same = std::find_if(reviews.begin(), reviews.end(), [&](const OutcomeReviewRecord& kept) { return kept.id == completed.id; });
    if (same != reviews.end())
        *same = completed;
    else
        reviews.insert(reviews.begin(), completed);

    std::exception_ptr failure;
    std::vector<WorkItem> stored;
    try {
        std::vector<WorkItem> items = WorkItemConverter::mergingConfirmedActions(outcome, completed, s.review.conversationWorkItems(), now);
        QCoro::Task<std::vector<WorkItem>> committing = store->commitCompletedOutcomeReview(std::move(items), reviews, record);
        stored = co_await guard(std::move(committing));
    } catch (...) {
        // When the view model is gone the exception leaves here, before `s` is touched again.
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    if (failure) {
        // The state's review and lists were not changed yet, so after a failed commit the review
        // stays open and can be finished again.
        if (binding.matches(selectedID()))
            s.setStatus(StatusColor::red, QStringLiteral("The review could not be finished: ") + describeError(failure));
        end();
        co_return;
    }

    // The commit stands whatever is selected now. The lists in memory belong to the selected
    // session, so they are replaced only if that is still this one. The undo steps go too, as they
    // lead back to the review before completion.
    if (stillBound()) {
        s.review.conversationOutcomeReviews = reviews;
        s.review.conversationWorkItems = std::move(stored);
        s.review.currentOutcomeReview = completed;
        s.review.outcomeReviewUndoStack.clear();
        s.review.canUndoOutcomeReview = false;
    }

    std::exception_ptr refreshFailure;
    try {
        QCoro::Task<> refreshing = refreshWorkIndexes();
        co_await guard(std::move(refreshing));
    } catch (...) {
        rethrowIfOwnerGone();
        refreshFailure = std::current_exception();
    }
    // The review is already stored at this point, so a failed refresh is reported as a warning and
    // the reminder offer is skipped.
    if (refreshFailure) {
        if (stillBound())
            s.setStatus(StatusColor::orange, QStringLiteral("Review finished, but Work Inbox could not refresh yet: ") + describeError(refreshFailure));
        end();
        co_return;
    }

    const auto ownsAndBound = [&] { return s.library.sessionWorkspaceOperationGate.owns(*lease) && stillBound(); };
    if (ownsAndBound()) {
        QCoro::Task<> offering = prepareLocalReminderOffer(outcome.id, completed, record.profileID);
        co_await guard(std::move(offering));
        // Checked again because the offer is written without looking at the selection; if the
        // session changed meanwhile, the offer is withdrawn below.
        if (ownsAndBound()) {
            // The closing message appears only when no reminder offer is waiting for an answer.
            if (s.review.pendingLocalReminderOfferItems().empty())
                s.setStatus(StatusColor::green, QStringLiteral("Review finished. Confirmed actions are in Work Inbox."));
        } else {
            s.review.pendingLocalReminderOfferItems = {};
        }
    }
    end();
}

QCoro::Task<> ReviewOperations::prepareLocalReminderOffer(QUuid outcomeID, OutcomeReviewRecord review, QUuid profileID) {
    ViewModelState& s = state();
    // Emptied first, so that each early return leaves no offer from an earlier review.
    s.review.pendingLocalReminderOfferItems = {};
    std::optional<ConversationProfile> profile;
    for (const ConversationProfile& candidate : s.profiles.conversationProfiles())
        if (candidate.id == profileID) {
            profile = candidate;
            break;
        }
    if (!profile || profile->resolvedAutomationPreferences().reminderPolicy != WorkReminderPolicy::askWhenDue) co_return;

    const OwnerGuard guard = m_context.guard;
    const std::shared_ptr<LocalWorkReminderScheduler> reminders = m_deps.reminders;
    QCoro::Task<QSet<QUuid>> reading = reminders->scheduledWorkItemIDs();
    const QSet<QUuid> scheduled = co_await guard(std::move(reading));
    // The set read here both refreshes the reminder marks and filters the offer below.
    s.review.scheduledReminderWorkItemIDs = scheduled;

    // Candidates the user accepted: with a confirmed, b edited and c resolved otherwise, the set
    // holds a and b.
    QSet<QUuid> accepted;
    for (const OutcomeItemReview& item : review.itemReviews)
        if (item.resolution == OutcomeItemReviewResolution::confirmed || item.resolution == OutcomeItemReviewResolution::edited)
            accepted.insert(item.itemID);
    const QDateTime now = m_context.services.clock->now();
    const QTimeZone zone = currentTimeZone();
    std::vector<WorkItemIndexEntry> offer;
    for (const WorkItemIndexEntry& row : s.review.workItemIndex()) {
        if (row.sourceOutcomeID != outcomeID || !row.sourceCandidateID || !accepted.contains(*row.sourceCandidateID)) continue;
        if (!row.isOpen() || scheduled.contains(row.workItemID)) continue;
        // The plan itself is thrown away. The call is a trial: a row for which the planner throws
        // cannot get a reminder and is left out.
        try {
            (void)WorkReminderPlanner::plan(row, now, zone);
        } catch (const std::exception&) {
            continue;
        }
        offer.push_back(row);
        // Rows are taken in index order up to the maximum of 20, so of 25 suitable rows the last 5
        // are not offered.
        if (static_cast<qsizetype>(offer.size()) == maximumReminderOfferCount) break;
    }
    s.review.pendingLocalReminderOfferItems = std::move(offer);
}

} // namespace ombrelo
