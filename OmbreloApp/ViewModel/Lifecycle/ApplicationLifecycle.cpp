/*
 * Reacts to changes in the application's surroundings: the console session, the helper's
 * registration, an opened reminder and the quit. Most of the work is delegated to the routing,
 * engine and draft links, while the flags in the shared state decide what may still happen. Once
 * isTerminating is set, console changes are ignored and helper results no longer alter the status
 * text. On quit the audio is dealt with first, then the outcome reviews are written, then the
 * transcript, and last the live session is finalized as interrupted.
 */
#include "OmbreloApp/ViewModel/Lifecycle/ApplicationLifecycle.h"

#include "OmbreloApp/ViewModel/AudioRoutingFamily.h"
#include "OmbreloApp/ViewModel/CoreFamilyInterfaces.h"
#include "OmbreloApp/ViewModel/LiveConversationEngineFamily.h"
#include "OmbreloCore/Foundation/AppError.h"

namespace ombrelo {

// Acts on a change alone: a repeated value returns early. The flag changes before the task starts,
// so a second notice arriving meanwhile does not start the same work again.
void ApplicationLifecycle::setConsoleSessionActive(bool active) {
    ViewModelState& s = m_context.state;
    if (s.lifecycle.isTerminating) return;
    const OwnerGuard guard = m_context.guard;
    if (active) {
        if (!s.lifecycle.isConsoleSessionInactive) return;
        s.lifecycle.isConsoleSessionInactive = false;
        AudioRoutingFamily* routing = m_context.links.routing;
        guard.startTask([guard, routing](CancellationToken) -> QCoro::Task<> {
            QCoro::Task<> loading = routing->loadInitialAudioDevices();
            co_await guard(std::move(loading));
        });
        return;
    }
    if (s.lifecycle.isConsoleSessionInactive) return;
    s.lifecycle.isConsoleSessionInactive = true;
    // Routing is told before the flush task is started, so the pause does not wait for the
    // transcript to be written.
    m_context.links.routing->prepareForInactiveState(false);
    s.setStatus(StatusColor::orange, QStringLiteral("Audio paused because this user session is no longer active."));
    ApplicationLifecycle* self = this;
    guard.startTask([guard, self](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<> flushing = self->flushTranscriptAndFinalizeInterruptedSession();
        co_await guard(std::move(flushing));
    });
}

// A failed flush is reported but does not stop the session from being finalized, which would
// otherwise keep its running status.
QCoro::Task<> ApplicationLifecycle::flushTranscriptAndFinalizeInterruptedSession() {
    const OwnerGuard guard = m_context.guard;
    ViewModelState& s = m_context.state;
    std::exception_ptr failure;
    try {
        QCoro::Task<> flushing = s.transcript.transcriptPersistence->flush();
        co_await guard(std::move(flushing));
    } catch (...) {
        // If the wait ended because the view model has gone, the exception is passed on: the code
        // below would use state that went with it.
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    if (failure) s.handleTranscriptPersistenceFailure(describeError(failure));
    QCoro::Task<> finalize =
        m_context.links.engine->finalizeRuntimeConversationSession(ConversationWorkSessionStatus::interrupted, m_context.services.clock->now());
    co_await guard(std::move(finalize));
}

void ApplicationLifecycle::applyBackgroundAudioHelperRegistrationResult(BackgroundAudioHelperRegistrationResult result) {
    ViewModelState& s = m_context.state;
    if (m_context.services.runtimeConfiguration.backend != VirtualAudioRuntimeConfiguration::Backend::installedDevices) return;
    // The flags are stored before the lifecycle test, so they stay correct while the session is
    // inactive; just the status text is held back then. Any other result clears both flags and
    // leaves the text as it is.
    s.routing.backgroundAudioHelperNeedsApproval = result == BackgroundAudioHelperRegistrationResult::requiresApproval;
    s.routing.backgroundAudioHelperRegistrationFailed = result == BackgroundAudioHelperRegistrationResult::failed;
    if (s.lifecycle.isTerminating || s.lifecycle.isConsoleSessionInactive) return;
    // The notice is added to the current text, not put in its place. The searches below keep it
    // from being added twice: after the first result the status already contains the phrase, and a
    // second one changes nothing. Each searched phrase must therefore stay part of the sentence it
    // guards.
    const QString current = s.status.statusMessage();
    if (s.routing.backgroundAudioHelperNeedsApproval()) {
        if (!current.contains(QStringLiteral("The background audio service is turned off")))
            s.setStatus(StatusColor::orange,
                        current + QStringLiteral(" The background audio service is turned off for this user; turn it on in Settings › Audio to keep calls working after the app closes."));
        return;
    }
    if (s.routing.backgroundAudioHelperRegistrationFailed() && !current.contains(QStringLiteral("background audio helper")))
        s.setStatus(StatusColor::orange,
                    current + QStringLiteral(" The background audio helper could not be enabled; reload devices to retry."));
}

// The opened reminder no longer counts as scheduled; removing an ID that is not in the set does
// nothing. The navigation replaces one still pending.
void ApplicationLifecycle::receiveLocalReminderNavigation(const LocalWorkReminderNavigation& navigation) {
    ReviewState& review = m_context.state.review;
    QSet<QUuid> scheduled = review.scheduledReminderWorkItemIDs();
    scheduled.remove(navigation.workItemID);
    review.scheduledReminderWorkItemIDs = scheduled;
    review.pendingLocalReminderNavigation = navigation;
}

QCoro::Task<> ApplicationLifecycle::prepareForTerminationAndHandoff() {
    const OwnerGuard guard = m_context.guard;
    ViewModelState& s = m_context.state;
    AudioRoutingFamily& routing = *m_context.links.routing;
    // A handoff already under way is waited for first, because it can change the answer of
    // holdsAudioOwnership below.
    if (const std::shared_ptr<TaskHandle> handoff = s.routing.backgroundHandoffTask) {
        QCoro::Task<> ending = handoff->completion();
        co_await guard(std::move(ending));
    }

    ApplicationLifecycle* self = this;
    if (routing.holdsAudioOwnership()) {
        // Passed on so that routing can call it at its own point in the handoff. The guard is
        // tested because the call may come after the view model has gone.
        std::function<void()> prepare = [guard, self] {
            if (guard.isAlive()) self->prepareForTermination();
        };
        QCoro::Task<> handoff = routing.handoffForegroundAudioToBackground(QStringLiteral("application_termination"), std::move(prepare));
        co_await guard(std::move(handoff));
    } else if (m_context.services.runtimeConfiguration.backend == VirtualAudioRuntimeConfiguration::Backend::installedDevices &&
               !s.lifecycle.isConsoleSessionInactive) {
        // The idle configuration goes out before prepareForTermination, while routing has not yet
        // been told to become inactive. A false result is ignored, so it does not hold up the
        // quit.
        QCoro::Task<bool> send = routing.sendBackgroundIdleAudioConfiguration(routing.backgroundIdleAudioConfiguration());
        (void)co_await guard(std::move(send));
        prepareForTermination();
        QCoro::Task<> relinquishing = routing.relinquishAvailabilityHeartbeat();
        co_await guard(std::move(relinquishing));
    } else {
        // Reached with another backend or an inactive console session: no configuration is sent,
        // but the heartbeat is still given up.
        prepareForTermination();
        QCoro::Task<> relinquishing = routing.relinquishAvailabilityHeartbeat();
        co_await guard(std::move(relinquishing));
    }
    // A false result has already been shown as a status and must not keep the transcript from
    // being written.
    QCoro::Task<bool> flushingReviews = flushOutcomeReviewPersistence();
    (void)co_await guard(std::move(flushingReviews));
    QCoro::Task<> flushingTranscript = flushTranscriptAndFinalizeInterruptedSession();
    co_await guard(std::move(flushingTranscript));
}

// Stores the draft at once, which makes its pending save task needless, so that task is cancelled.
// The flag is set before routing is told to stop, so anything this triggers already sees the
// application as terminating.
void ApplicationLifecycle::prepareForTermination() {
    ViewModelState& s = m_context.state;
    if (s.lifecycle.isTerminating) return;
    m_context.links.draft->persistSessionConfigurationDraft();
    if (s.draft.sessionConfigurationDraftSaveTask) {
        s.draft.sessionConfigurationDraftSaveTask->cancel();
        s.draft.sessionConfigurationDraftSaveTask.reset();
    }
    if (s.review.workInboxAttentionCountTask) {
        s.review.workInboxAttentionCountTask->cancel();
        s.review.workInboxAttentionCountTask.reset();
    }
    s.lifecycle.isTerminating = true;
    m_context.links.routing->prepareForInactiveState(false);
}

QCoro::Task<bool> ApplicationLifecycle::flushOutcomeReviewPersistence() {
    ViewModelState& s = m_context.state;
    const auto& lease = s.library.sessionWorkspaceOperationGate.activeLease();
    // While a finishOutcomeReview operation holds the gate, nothing is written here and the
    // pending save task is left alone.
    if (lease && lease->kind == SessionWorkspaceOperationKind::finishOutcomeReview) co_return true;
    const OwnerGuard guard = m_context.guard;
    if (const std::shared_ptr<TaskHandle> pending = s.review.outcomeReviewSaveTask) {
        // Cancelled and then waited for, so the older save has ended before the write below
        // begins. The local handle keeps the task reachable after the state's own has been reset.
        pending->cancel();
        s.review.outcomeReviewSaveTask.reset();
        QCoro::Task<> ending = pending->completion();
        co_await guard(std::move(ending));
    }
    // Copied, since the selection can change while the save is suspended.
    const std::optional<ConversationSessionRecord> selected = s.library.selectedConversationSession();
    if (!selected || s.review.conversationOutcomeReviews.empty()) {
        // The task cancelled above may have left this set.
        s.review.isOutcomeReviewSaving = false;
        co_return true;
    }
    std::exception_ptr failure;
    try {
        const std::shared_ptr<WorkSessionStore> store = m_context.services.workSessionStore;
        // Thrown inside the try block so that a missing store ends like a failed write: red status
        // and false.
        if (!store) throw AppError(QStringLiteral("dev.ombrelo.view-model"), 1, QStringLiteral("The session store is not available."));
        QCoro::Task<> save = store->saveOutcomeReviews(s.review.conversationOutcomeReviews, *selected);
        co_await guard(std::move(save));
    } catch (...) {
        rethrowIfOwnerGone();
        failure = std::current_exception();
    }
    s.review.isOutcomeReviewSaving = false;
    if (!failure) co_return true;
    s.setStatus(StatusColor::red, QStringLiteral("Review changes could not be flushed: ") + describeError(failure));
    co_return false;
}

} // namespace ombrelo
