/*
 * Hosts the inbox view while the pane is visible and connects it to the view model. Showing the
 * pane builds a view from the current state, hiding it discards the view, and in between the
 * watcher calls sync() to push new inputs. m_lastInputs and m_revision remember what the view was
 * last given, so that unchanged lists are shared and not copied. Row actions go the other way,
 * through callbacks that start guarded coroutines on the view model or write to the window state.
 */
#include "OmbreloApp/Ui/Inbox/WorkInboxPane.h"

#include "OmbreloApp/Ui/Inbox/WorkInboxView.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"
#include "OmbreloApp/ViewModel/Review/ReviewOperations.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"

#include <QVBoxLayout>

namespace ombrelo {

namespace {

// Runs one view-model operation in its own task, resumed only while the view model lives.
void startReviewOperation(TranslatorViewModel* vm, std::function<QCoro::Task<>(ReviewOperations&)> operation) {
    // The guard is taken before the task starts and wraps the awaited operation, because vm is a
    // raw pointer that the coroutine uses again after it is resumed.
    const OwnerGuard guard = vm->guard();
    startAsyncAction(guard, [guard, vm, operation = std::move(operation)]() -> QCoro::Task<> {
        // Looked up when the task runs, not when the action is clicked. Without review operations
        // the action quietly does nothing.
        ReviewOperations* ops = vm->reviewOperations();
        if (!ops) co_return;
        QCoro::Task<> running = operation(*ops);
        co_await guard(std::move(running));
    });
}

} // namespace

WorkInboxPane::WorkInboxPane(MainWindowContext& window, QWidget* parent) : QWidget(parent), m_window(window) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_watcher = new ViewModelChangeWatcher(m_window.viewModel, nullptr, nullptr, [this] { sync(); }, this);
    // The session filter lives in the window state and not in the view model, so it is connected
    // separately to reach the same sync().
    connect(&m_window.state.workInboxSessionFilterID, &StateCellSignal::changed, m_watcher, &ViewModelChangeWatcher::schedule);
}

WorkInboxPane::~WorkInboxPane() = default;

void WorkInboxPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    makeView();
    // The reminder set is read again each time the inbox is shown.
    startReviewOperation(&m_window.viewModel, [](ReviewOperations& ops) { return ops.refreshScheduledReminderWorkItemIDs(); });
}

void WorkInboxPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_view) {
        // Deletion waits for the event loop, so a handler of the view that is still on the stack
        // can finish. Clearing m_view at once makes sync() skip the dying view and lets the next
        // show build a new one.
        m_view->deleteLater();
        m_view = nullptr;
    }
}

namespace {

// Passing a null previous forces a copy of both lists. Otherwise shownRevision must be the
// revision that previous was built from, or stale lists would be reused.
WorkInboxInputs workInboxInputsOf(const ViewModelState& s, const MainWindowState& window, quint64 shownRevision, const WorkInboxInputs* previous) {
    WorkInboxInputs inputs;
    // The lists are copied only when the view model set them again.
    if (previous && shownRevision == s.review.workInboxProjectionRevision()) {
        inputs.items = previous->items;
        inputs.pendingReviews = previous->pendingReviews;
    } else {
        inputs.items = std::make_shared<const std::vector<WorkItemIndexEntry>>(s.review.workItemIndex());
        inputs.pendingReviews = std::make_shared<const std::vector<PendingOutcomeReviewIndexEntry>>(s.review.pendingOutcomeReviewIndex());
    }
    // These values are read on each call, so a changed loading flag, session filter or reminder
    // set reaches the view even when the lists are shared.
    inputs.isLoading = s.review.isWorkItemIndexLoading();
    inputs.projectionRevision = s.review.workInboxProjectionRevision();
    inputs.initialSessionID = window.workInboxSessionFilterID();
    inputs.scheduledReminderWorkItemIDs = s.review.scheduledReminderWorkItemIDs();
    return inputs;
}

} // namespace

void WorkInboxPane::sync() {
    if (!m_view) return;
    WorkInboxInputs inputs = workInboxInputsOf(m_window.viewModel.state(), m_window.state, m_revision, &m_lastInputs);
    // Updated after the comparison inside workInboxInputsOf, which needs the old value. If 7 was
    // shown and the state still says 7, the list pointers are reused; if it says 8, both lists are
    // copied again.
    m_revision = inputs.projectionRevision;
    m_lastInputs = inputs;
    m_view->setInputs(std::move(inputs));
}

// Does nothing if a view exists, so there is one view at a time. The callbacks capture the view
// model or window state but not the pane or view, because opening a source can hide the inbox and
// drop the view while the coroutine is still running.
void WorkInboxPane::makeView() {
    if (m_view) return;
    TranslatorViewModel* vm = &m_window.viewModel;
    MainWindowState* state = &m_window.state;
    WorkInboxCallbacks callbacks;
    callbacks.openSource = [vm, state](WorkItemIndexEntry entry) {
        const OwnerGuard guard = vm->guard();
        startAsyncAction(guard, [guard, vm, state, entry]() -> QCoro::Task<> {
            ReviewOperations* ops = vm->reviewOperations();
            if (!ops) co_return;
            QCoro::Task<std::optional<QUuid>> opening = ops->openWorkItemSource(entry);
            const std::optional<QUuid> evidence = co_await guard(std::move(opening));
            // Leaves the inbox once the source has been opened, even if no evidence entry came
            // back. In that case the earlier evidence selection stays as it is.
            state->isWorkInboxSelected = false;
            if (!evidence) co_return;
            // The transcript is searched after the await, so that it is read as it stands once the
            // opening has finished. An ID without a matching row clears the selection below.
            for (const ConversationTranscriptEntry& row : vm->state().transcript.conversationTranscript())
                if (row.id() == *evidence) {
                    state->selectedOutcomeEvidenceEntry = row;
                    co_return;
                }
            state->selectedOutcomeEvidenceEntry = std::nullopt;
        });
    };
    callbacks.openPendingReview = [vm, state](PendingOutcomeReviewIndexEntry review) {
        const OwnerGuard guard = vm->guard();
        startAsyncAction(guard, [guard, vm, state, review]() -> QCoro::Task<> {
            // Without a library nothing is opened, but the inbox is still deselected.
            if (SessionLibrary* library = vm->sessionLibrary()) {
                QCoro::Task<> opening = library->openConversationSession(review.sessionID, review.outcomeID, false);
                co_await guard(std::move(opening));
            }
            state->isWorkInboxSelected = false;
        });
    };
    callbacks.createFollowUp = [state](WorkItemIndexEntry entry) { state->followUpWorkItem = std::move(entry); };
    callbacks.updateStatus = [vm](QUuid id, WorkItemStatus status) {
        // The arguments are captured by value because the operation is kept in a task that can
        // outlive this callback. The other operation callbacks below do the same.
        startReviewOperation(vm, [id, status](ReviewOperations& ops) { return ops.updateWorkItemStatus(id, status); });
    };
    callbacks.confirmItem = [vm](QUuid id) { startReviewOperation(vm, [id](ReviewOperations& ops) { return ops.confirmWorkItem(id); }); };
    callbacks.updateOwnership = [vm](QUuid id, WorkItemOwnerKind kind, std::optional<QString> label) {
        startReviewOperation(vm, [id, kind, label](ReviewOperations& ops) { return ops.updateWorkItemOwnership(id, kind, label); });
    };
    callbacks.updateDetails = [vm](QUuid id, WorkItemDetailsEdit edit) {
        startReviewOperation(vm, [id, edit](ReviewOperations& ops) {
            return ops.updateWorkItemDetails(id, edit.title, edit.due);
        });
    };
    callbacks.updateSnooze = [vm](QUuid id, std::optional<QDateTime> until) {
        startReviewOperation(vm, [id, until](ReviewOperations& ops) { return ops.updateWorkItemSnooze(id, until); });
    };
    callbacks.scheduleReminder = [vm](WorkItemIndexEntry entry) {
        startReviewOperation(vm, [entry](ReviewOperations& ops) { return ops.scheduleLocalReminder(entry); });
    };
    callbacks.cancelReminder = [vm](QUuid id) {
        startReviewOperation(vm, [id](ReviewOperations& ops) { return ops.cancelLocalReminder(id); });
    };
    // A new view has no earlier inputs to share, so the null previous makes fresh copies. Storing
    // them with their revision lets the next sync() reuse them.
    m_lastInputs = workInboxInputsOf(vm->state(), *state, ~quint64(0), nullptr);
    m_revision = m_lastInputs.projectionRevision;
    m_view = new WorkInboxView(m_lastInputs, std::move(callbacks), m_window.interfaceLanguage, m_window.clock, this);
    layout()->addWidget(m_view);
    // Qt shows the children that exist when the parent is shown. This one is created during the
    // show event, so it is shown explicitly.
    m_view->show();
}

} // namespace ombrelo
