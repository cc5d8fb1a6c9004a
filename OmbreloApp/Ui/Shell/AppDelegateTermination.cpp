// The quit: the audio goes back to the background helper, the availability flag is withdrawn,
// every store that may hold unsaved state is written, and only then may the platform go on. A
// deadline answers anyway after 12 seconds; the platform is answered once.
#include "OmbreloApp/Ui/Shell/AppDelegate.h"

#include "OmbreloApp/Ui/Captions/CaptionsOverlayControl.h"
#include "OmbreloApp/Concurrency/MainActor.h"
#include "OmbreloApp/Concurrency/OwnerGuard.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Foundation/AppError.h"
#include "OmbreloCore/Foundation/Log.h"

namespace ombrelo {

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    // A second request (another SIGTERM, the Quit action during the wait) starts nothing: the
    // first one's writes go on and the platform is answered once.
    if (m_isTerminationInProgress) return TerminateReply::terminateLater;
    m_isTerminationInProgress = true;
    if (m_deps.overlay) m_deps.overlay->hide();

    const OwnerGuard guard = OwnerGuard::of(this);
    m_terminationWorkTask = guard.startTask([self = this](CancellationToken) -> QCoro::Task<> {
        QCoro::Task<> running = self->runTermination();
        co_await std::move(running);
    });
    m_terminationDeadlineTask = guard.startTask([self = this](CancellationToken cancellation) -> QCoro::Task<> {
        QCoro::Task<> waiting = self->runTerminationDeadline(cancellation);
        co_await std::move(waiting);
    });
    return TerminateReply::terminateLater;
}

QCoro::Task<> AppDelegate::runTermination() {
    const OwnerGuard guard = OwnerGuard::of(this);
    AppDelegate* self = this;
    const std::shared_ptr<AppDelegateServices> services = m_deps.services;
    const bool consoleActive = m_isConsoleSessionActive;
    TranslatorViewModel* viewModel = m_viewModel;

    if (consoleActive && viewModel) {
        QCoro::Task<> handingOff = viewModel->lifecycle().prepareForTerminationAndHandoff();
        co_await guard(std::move(handingOff));
    } else if (consoleActive) {
        QCoro::Task<> relinquishing = services->relinquishAvailabilityHeartbeat();
        co_await guard(std::move(relinquishing));
    } else {
        // The helper link was suspended when the session went inactive.
        if (viewModel) viewModel->lifecycle().prepareForTermination();
        QCoro::Task<> relinquishing = services->relinquishAvailabilityHeartbeat();
        co_await guard(std::move(relinquishing));
    }

    if (TranslatorViewModel* current = self->m_viewModel) {
        current->lifecycle().prepareForTermination();
        QCoro::Task<bool> flushingReviews = current->lifecycle().flushOutcomeReviewPersistence();
        (void)co_await guard(std::move(flushingReviews));
    }

    QCoro::Task<> flushingTemplates = services->flushOutcomeTemplateLibrary();
    co_await guard(std::move(flushingTemplates));

    if (TranslatorViewModel* current = self->m_viewModel) {
        if (const std::shared_ptr<ConversationTranscriptPersistenceCoordinator> transcript = current->state().transcript.transcriptPersistence) {
            std::exception_ptr failure;
            try {
                QCoro::Task<> flushing = transcript->flush();
                co_await guard(std::move(flushing));
            } catch (...) {
                rethrowIfOwnerGone();
                failure = std::current_exception();
            }
            if (failure && self->m_viewModel) self->m_viewModel->handleTranscriptPersistenceFailure(describeError(failure));
        }
    }
    self->completeTerminationRequest(QStringLiteral("completed"));
}

QCoro::Task<> AppDelegate::runTerminationDeadline(CancellationToken cancellation) {
    const OwnerGuard guard = OwnerGuard::of(this);
    AppDelegate* self = this;
    QCoro::Task<bool> sleeping = sleepUnlessCancelled(m_deps.clock, kTerminationDeadline, cancellation);
    const bool elapsed = co_await guard(std::move(sleeping));
    if (!elapsed || self->m_didReplyToTerminationRequest) co_return;
    Log::error(QStringLiteral("application_termination_deadline_exceeded"), {{QStringLiteral("action"), "force_reply"}});
    // The work task does not look at its token; it runs on and its late reply finds one given.
    if (self->m_terminationWorkTask) self->m_terminationWorkTask->cancel();
    if (self->m_viewModel) self->m_viewModel->lifecycle().prepareForTermination();
    self->completeTerminationRequest(QStringLiteral("deadline"));
}

void AppDelegate::completeTerminationRequest(const QString& reason) {
    if (m_didReplyToTerminationRequest) return;
    m_didReplyToTerminationRequest = true;
    if (m_terminationDeadlineTask) {
        m_terminationDeadlineTask->cancel();
        m_terminationDeadlineTask.reset();
    }
    m_terminationWorkTask.reset();
    Log::event(QStringLiteral("application_termination_reply"), {{QStringLiteral("reason"), reason}});
    if (m_deps.replyToTerminate) m_deps.replyToTerminate();
}

} // namespace ombrelo
