/*
 * Keeps at most one review view in step with the view model. Each change notice runs sync(), which
 * builds a new input from the current outcome and its review, then removes, updates or replaces
 * the view. User actions go the other way, through callbacks that call the review operations and
 * leave the view alone; it changes when a later sync() sees the new state. Long operations run as
 * guarded asynchronous tasks.
 */
#include "OmbreloApp/Ui/Review/OutcomeReviewPane.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Review/FirstOutcomeOnboarding.h"
#include "OmbreloApp/Ui/Review/OutcomeReviewView.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/ViewModelChangeWatcher.h"
#include "OmbreloApp/ViewModel/OutcomeCurrency.h"
#include "OmbreloApp/ViewModel/Review/ReviewOperations.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Foundation/Log.h"

#include <QVBoxLayout>

namespace ombrelo {

OutcomeReviewPane::OutcomeReviewPane(MainWindowContext& window, std::function<OutcomeTemplateLibrary()> templateLibrary, QWidget* parent)
    : QWidget(parent), m_window(window), m_templateLibrary(std::move(templateLibrary)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The observer captures nothing of this pane and reaches only the shared onboarding tracker,
    // so it does not depend on the pane's lifetime. Without review operations at construction,
    // none is set.
    if (ReviewOperations* review = m_window.viewModel.reviewOperations())
        review->setPublicationObserver([] { FirstOutcomeOnboardingTracker::shared().advance(FirstOutcomeOnboardingStage::complete); });
    m_watcher = new ViewModelChangeWatcher(m_window.viewModel, nullptr, nullptr, [this] { sync(); }, this);
    // Picks up an outcome that was there before the watcher. A signal emitted here finds no
    // listener yet, so the pane's creator has to ask hasReview() for the starting state.
    sync();
}

OutcomeReviewPane::~OutcomeReviewPane() = default;

bool OutcomeReviewPane::hasReview() const { return currentInput().has_value(); }

// Sources in order: the injected library, the stored one, then a default-constructed library. A
// stored library that fails to load is logged and passed over, so the review can still be shown.
OutcomeTemplate OutcomeReviewPane::selectedTemplate() const {
    if (m_templateLibrary) return m_templateLibrary().selectedTemplate();
    if (auto storage = m_window.viewModel.services().outcomeTemplateStorage) {
        try {
            return storage->load().selectedTemplate();
        } catch (const std::exception& error) {
            Log::warning(QStringLiteral("outcome_template_library_unreadable"), {{QStringLiteral("error"), QString::fromUtf8(error.what())}});
        }
    }
    return OutcomeTemplateLibrary{}.selectedTemplate();
}

// Yields a value only when both the outcome and its review exist. The template is read afresh each
// time, so a changed selection reaches the destinations at the next sync().
std::optional<OutcomeReviewInput> OutcomeReviewPane::currentInput() const {
    const ViewModelState& s = m_window.viewModel.state();
    const auto& outcome = s.outcome.currentWorkOutcome();
    const auto& review = s.review.currentOutcomeReview();
    if (!outcome || !review) return std::nullopt;
    OutcomeReviewInput input;
    input.outcome = *outcome;
    input.review = *review;
    input.isCurrent = OutcomeCurrency::isCurrentWorkOutcomeCurrent(s);
    // Summarizing counts as saving too: the presenter then disables undo, the export menu, batch
    // confirm and finish.
    input.isSaving = s.review.isOutcomeReviewSaving() || s.outcome.isSummarizing();
    input.canUndo = s.review.canUndoOutcomeReview();
    for (const OutcomeTemplateDestination destination : selectedTemplate().destinations) input.enabledDestinations.insert(destination);
    return input;
}

void OutcomeReviewPane::sync() {
    std::optional<OutcomeReviewInput> input = currentInput();
    const bool has = input.has_value();
    if (!has) {
        if (m_view) {
            // Deletion is deferred because sync() may be running inside a call that began in this
            // view. Clearing the pointer keeps the next sync() from using it.
            m_view->deleteLater();
            m_view = nullptr;
        }
        m_shownOutcomeID.reset();
    } else if (m_view && m_shownOutcomeID == input->outcome.id) {
        // The same outcome id keeps the widget and swaps only its input, so a changed review does
        // not rebuild the page.
        m_view->setInput(std::move(*input));
    } else {
        // Another outcome gets a new view, so nothing held by the old widget carries over to it.
        if (m_view) m_view->deleteLater();
        m_shownOutcomeID = input->outcome.id;
        TranslatorViewModel* vm = &m_window.viewModel;
        MainWindowState* state = &m_window.state;
        // Looked up at every call because the result can be null; the action then does nothing.
        const auto review = [vm]() { return vm->reviewOperations(); };
        const auto templateOf = [this]() { return std::optional<OutcomeTemplate>(selectedTemplate()); };
        OutcomeReviewCallbacks callbacks;
        callbacks.resolveSummary = [review](OutcomeSummaryReview summary) {
            if (ReviewOperations* ops = review()) ops->resolveOutcomeSummary(std::move(summary));
        };
        callbacks.resolve = [review](OutcomeItemReview item) {
            if (ReviewOperations* ops = review()) ops->resolveOutcomeItems({std::move(item)});
        };
        callbacks.resolveBatch = [review](std::vector<OutcomeItemReview> items) {
            if (ReviewOperations* ops = review()) ops->resolveOutcomeItems(std::move(items));
        };
        callbacks.undo = [review] {
            if (ReviewOperations* ops = review()) ops->undoLastOutcomeReviewChange();
        };
        callbacks.openEvidence = [vm, state](QUuid entryID) {
            for (const ConversationTranscriptEntry& entry : vm->state().transcript.conversationTranscript())
                if (entry.id() == entryID) {
                    state->selectedOutcomeEvidenceEntry = entry;
                    return;
                }
            // An id that matches no transcript entry clears the selection, so earlier evidence
            // does not stay selected.
            state->selectedOutcomeEvidenceEntry = std::nullopt;
        };
        // Each long operation runs in its own task; the view follows it through the view model.
        const auto async = [vm, review](std::function<QCoro::Task<>(ReviewOperations&)> operation) {
            // Wraps an operation in a callable; nothing starts until the view invokes it. The
            // guard is taken anew for each run.
            return [vm, review, operation] {
                const OwnerGuard guard = vm->guard();
                startAsyncAction(guard, [guard, review, operation]() -> QCoro::Task<> {
                    ReviewOperations* ops = review();
                    if (!ops) co_return;
                    QCoro::Task<> running = operation(*ops);
                    co_await guard(std::move(running));
                });
            };
        };
        callbacks.finish = async([](ReviewOperations& ops) { return ops.finishOutcomeReview(); });
        // templateOf() is evaluated when the operation runs, so the copy uses the template
        // selected then, not the one at the view's creation.
        callbacks.copyResult = async([templateOf](ReviewOperations& ops) { return ops.copyCurrentOutcomeResult(templateOf()); });
        callbacks.copySection = [async](OutcomeTemplateSection section) {
            // The section is known only at the call, so the wrapper is built and invoked at once
            // by the trailing parentheses.
            async([section](ReviewOperations& ops) { return ops.copyCurrentOutcomeSection(section); })();
        };
        callbacks.exportMarkdown = async([templateOf](ReviewOperations& ops) { return ops.exportCurrentOutcomeResult(templateOf()); });
        callbacks.exportActionsCSV = async([](ReviewOperations& ops) { return ops.exportCurrentOutcomeActionsCSV(); });
        callbacks.exportCalendar = async([](ReviewOperations& ops) { return ops.exportCurrentOutcomeCalendar(); });
        callbacks.exportEmail = async([templateOf](ReviewOperations& ops) { return ops.exportCurrentOutcomeEmail(templateOf()); });
        m_view = new OutcomeReviewView(std::move(*input), std::move(callbacks), FirstOutcomeOnboardingTracker::shared(), m_window.interfaceLanguage,
                                       m_window.clock, this);
        layout()->addWidget(m_view);
    }
    // Signals only a change between having and not having a review; replacing one outcome by
    // another stays silent. The flag is stored before the signal, so a slot that leads back into
    // sync() does not cause a second one.
    if (has != m_hadReview) {
        m_hadReview = has;
        emit availabilityChanged(has);
    }
}

} // namespace ombrelo
