#pragma once

#include "OmbreloApp/ViewModel/OutcomeFamilies.h"
#include "OmbreloApp/ViewModel/Review/LocalWorkReminderScheduler.h"
#include "OmbreloApp/ViewModel/FamilyStores.h"
#include "OmbreloApp/ViewModel/Review/WorkInboxAttention.h"
#include "OmbreloApp/ViewModel/ViewModelContext.h"
#include "OmbreloCore/Desktop/SavePanel.h"
#include "OmbreloCore/Desktop/SleepWakeNotifier.h"
#include "OmbreloCore/Desktop/Workspace.h"
#include "OmbreloCore/Outcomes/EmailDraft.h"
#include "OmbreloCore/Outcomes/OutcomeTemplate.h"

#include <QFuture>
#include <QPromise>
#include <QSet>
#include <QTimeZone>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ombrelo {

// What the review operations reach beyond the view model's state.
struct ReviewOperationsDependencies {
    std::shared_ptr<ReviewOperationsStore> store;
    std::shared_ptr<LocalWorkReminderScheduler> reminders;
    std::shared_ptr<Workspace> workspace;  // the clipboard and the mail application
    std::shared_ptr<SavePanel> savePanel;  // none: every save is cancelled
    // The library's opening of a saved session; none: nothing is opened.
    std::function<QCoro::Task<>(QUuid sessionID, std::optional<QUuid> preferredOutcomeID, bool allowsBusyWorkspace)> openConversationSession;
    // Runs after every recorded publication (the first-outcome onboarding ends there).
    std::function<void()> didRecordPublication;
    // The user's time zone at the call; none: the system's.
    std::function<QTimeZone()> currentTimeZone;
    // The wake-up from sleep: the badge is counted again and the reminder marks re-read at once.
    std::shared_ptr<SleepWakeNotifier> sleepWake;
};

// Where an e-mail draft went.
struct LocalEmailDraftOpenResult {
    enum class Kind { openedInMailApp, saveRequired };
    Kind kind = Kind::openedInMailApp;
    QString message; // the whole MIME message when it must be saved
};

namespace LocalEmailDraftOpener {
// The mailto link when it is short enough and the mail application takes it; else the message to save.
LocalEmailDraftOpenResult open(const EmailDraft& draft, Workspace* workspace);
} // namespace LocalEmailDraftOpener

// The review and work-item operations of the view model: the review of a generated outcome (resolve,
// undo, debounced save, finish), the outcome state of the workspace, the work items' changes, local
// reminders, the inbox's refresh and badge, copy and export with their publication receipts. Every
// member runs on the main thread and reports only in the status line.
class ReviewOperations final : public ReviewOperationsFamily {
public:
    static constexpr qsizetype maximumUndoCount = 20;
    static constexpr std::chrono::milliseconds reviewSaveDelay{180};
    static constexpr qsizetype maximumReminderOfferCount = 20;

    ReviewOperations(ViewModelContext& context, ReviewOperationsDependencies dependencies);
    ~ReviewOperations() override;

    // The program's: the view model's stores, its notification centre and its desktop.
    static ReviewOperationsDependencies dependencies(const ViewModelServices& services);

    // The family's interface for the core.
    void scheduleWorkInboxAttentionCountRefresh(const QDateTime& now) override;
    void applyOutcomeWorkspaceState(const ConversationWorkSessionSnapshot& snapshot, const std::optional<QUuid>& preferredOutcomeID) override;
    void clearOutcomeWorkspaceState() override;
    void cancelLocalReminders(const std::vector<QUuid>& workItemIDs) override;
    bool isCurrentWorkOutcomeCurrent() const override;

    // Who hears of each recorded publication (the first-outcome guide ends there).
    void setPublicationObserver(std::function<void()> observer) { m_deps.didRecordPublication = std::move(observer); }

    // The publication gate: nothing generates, the workspace is idle, the outcome is current and its
    // completed review validates against it.
    bool canPublishCurrentOutcome() const;

    // The inbox: reloads the work items, pending reviews and sessions; throws the store's error.
    QCoro::Task<> refreshWorkIndexes();

    // Reviewing the shown outcome.
    void resolveOutcomeSummary(OutcomeSummaryReview summary);
    void resolveOutcomeItems(std::vector<OutcomeItemReview> items);
    void undoLastOutcomeReviewChange();
    QCoro::Task<> finishOutcomeReview();
    void scheduleOutcomeReviewSave();

    // Local reminders.
    QCoro::Task<> scheduleLocalReminder(WorkItemIndexEntry entry);
    QCoro::Task<> cancelLocalReminder(QUuid workItemID);
    void schedulePendingLocalReminderOffer();
    void dismissLocalReminderOffer();
    QCoro::Task<std::optional<WorkItemIndexEntry>> workItemForLocalReminder(LocalWorkReminderNavigation navigation);
    QCoro::Task<std::optional<QUuid>> openWorkItemSource(WorkItemIndexEntry entry);
    void consumeLocalReminderNavigation(const LocalWorkReminderNavigation& navigation);
    // Reads which work items still have a pending reminder.
    QCoro::Task<> refreshScheduledReminderWorkItemIDs();

    // Changes of one work item from the inbox.
    QCoro::Task<> updateWorkItemStatus(QUuid workItemID, WorkItemStatus status);
    QCoro::Task<> confirmWorkItem(QUuid workItemID);
    QCoro::Task<> updateWorkItemOwnership(QUuid workItemID, WorkItemOwnerKind ownerKind, std::optional<QString> ownerLabel);
    QCoro::Task<> updateWorkItemDetails(QUuid workItemID, QString title, WorkItemDue due);
    QCoro::Task<> updateWorkItemSnooze(QUuid workItemID, std::optional<QDateTime> snoozedUntil);
    // The per-session change gate: true, with the session marked in flight, when a change may start.
    bool beginWorkItemMutation(const QUuid& sessionID);

    // Copy and export of the reviewed result.
    QCoro::Task<> copyCurrentOutcomeResult(std::optional<OutcomeTemplate> outcomeTemplate);
    QCoro::Task<> copyCurrentOutcomeSection(OutcomeTemplateSection section);
    QCoro::Task<> exportCurrentOutcomeResult(std::optional<OutcomeTemplate> outcomeTemplate);
    QCoro::Task<> exportCurrentOutcomeActionsCSV();
    QCoro::Task<> exportCurrentOutcomeCalendar();
    QCoro::Task<> exportCurrentOutcomeEmail(std::optional<OutcomeTemplate> outcomeTemplate);

    // Which work items a publication covers.
    std::vector<WorkItem> currentOutcomeConfirmedWorkItems() const;
    QSet<QUuid> currentOutcomePublishableWorkItemIDs() const;
    std::optional<std::vector<WorkItem>> currentOutcomeWorkItemsForRendering() const;
    QSet<QUuid> publicationWorkItemIDs(const std::optional<OutcomeTemplate>& outcomeTemplate) const;
    // Records the receipt of a publication that happened. When a change of the same session's work
    // items is in flight the receipt waits for it, so none is dropped.
    QCoro::Task<> recordCurrentOutcomePublication(OutcomePublicationDestination destination, OutcomePublicationStatus status,
                                                  QSet<QUuid> publishedWorkItemIDs);

private:
    ViewModelState& state() const { return m_context.state; }
    QTimeZone currentTimeZone() const;
    void replaceOutcomeReview(const OutcomeReviewRecord& review);
    void pushUndoEntry(const OutcomeReviewRecord& review);
    bool refusesReviewEdit() const;
    QCoro::Task<> runOutcomeReviewSave(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord record, CancellationToken token);
    QCoro::Task<> prepareLocalReminderOffer(QUuid outcomeID, OutcomeReviewRecord review, QUuid profileID);
    QCoro::Task<> scheduleLocalReminderPlans(std::vector<WorkReminderPlan> plans);
    // Schedules the plans and marks their items as having a reminder, also when no notification
    // service answers (kept, and shown once one runs). Answers the failure (none when scheduled) and how
    // many plans it took: one call takes at most the scheduler's maximum.
    struct ReminderScheduling {
        std::exception_ptr failure;
        qsizetype taken = 0;
    };
    QCoro::Task<ReminderScheduling> scheduleAndMarkReminders(std::vector<WorkReminderPlan> plans);
    QCoro::Task<bool> refreshWorkIndexesAfterCommittedChange(QString changeText);
    // Runs the store's change of a gated session's item; answers whether it was committed (the gate is
    // released either way).
    QCoro::Task<bool> commitWorkItemChange(WorkItemIndexEntry entry, std::function<QCoro::Task<std::vector<WorkItem>>(QDateTime)> call,
                                           QString failurePrefix);
    // After a details or snooze change of an item whose reminder was removed: plans and schedules it again.
    QCoro::Task<> rescheduleAfterChange(QUuid workItemID, std::optional<QDateTime> snoozedUntil, bool isSnooze);
    std::optional<WorkItemIndexEntry> indexedWorkItem(const QUuid& workItemID) const;
    void endWorkItemMutation(const QUuid& sessionID);
    void announceWorkItemMutationGateChange();
    QFuture<void> workItemMutationGateChange() const { return m_gateChanged->future(); }
    void showCurrentOutcomePublicationBlockedMessage();
    void showOutcomeRenderingError(const std::exception& error);
    // The current outcome drawn by `render`; nothing when it may not be published or cannot be drawn
    // (the user has been told why).
    std::optional<QString> renderCurrentOutcome(
        const std::function<QString(const WorkOutcomeBundle&, const OutcomeReviewRecord&, const std::vector<WorkItem>*)>& render);
    LocalOutcomeFormat copyFormat() const;
    // Saves the text where the user chooses; answers whether it was written.
    bool saveToFile(const QString& text, const QString& proposedName, const QString& fileExtension, const QString& successText);
    QCoro::Task<> copyToPasteboard(QString text, QString successText, QString failureText, QSet<QUuid> receiptWorkItemIDs);

    ViewModelContext& m_context;
    ReviewOperationsDependencies m_deps;
    QMetaObject::Connection m_wakeConnection;
    std::shared_ptr<QPromise<void>> m_gateChanged;
    // The badge's copies of the index lists, kept for the next count.
    std::vector<std::shared_ptr<WorkInboxAttention::Rows>> m_spareAttentionRows;
};

} // namespace ombrelo
