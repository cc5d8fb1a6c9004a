/*
 * Builds a running TranslatorViewModel whose review family is the real ReviewOperations, while its
 * collaborators record or script what they are asked to do. A test creates the harness, calls
 * launch() once, fills the screen with showOutcome() or setIndex(), and drives work through ops()
 * while moving time with advance(). Results are read back from state() and from the recordings in
 * the store, center, workspace and savePanel. Store changes first pass through step(), where a
 * test can hold or fail them, and touch the in-memory items only after that. The family belongs to
 * the view model, so ops() works only between launch() and the view model's destruction.
 */
#pragma once

// The view model with its real review family on scripted neighbours: a scripted review store, the
// recording notification centre, the recording desktop and save dialog, a manual clock and a fixed
// user zone. Helpers put a saved session with a generated outcome on screen.

#include "../ViewModelHarness.h"
#include "support/ScriptedIndexStore.h"

#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"
#include "OmbreloApp/ViewModel/OutcomeCurrency.h"
#include "OmbreloApp/ViewModel/Review/ReviewOperations.h"
#include "OmbreloCore/Outcomes/OutcomeFixtures.h"
#include "Platform/Notifications/RecordingNotificationCenter.h"
#include "Platform/Workspace/RecordingWorkspace.h"

#include <QPromise>
#include <map>

namespace ombrelo::test {

// The stores as the review family sees them: every call recorded by name, held until released or
// failed on request; work items live per session in memory and the indexes are what the test sets.
// Members are answered as copies: QCoro moves a non-const lvalue given to co_return.
class ScriptedReviewStore final : public ScriptedIndexStore<ReviewOperationsStore> {
public:
    // The changing calls look sessions up with operator[], so an unknown session gets an empty
    // list and is answered with one instead of failing.
    std::map<QUuid, std::vector<WorkItem>> itemsBySession;
    std::vector<std::vector<OutcomeReviewRecord>> savedReviews;
    // One entry for each finished review: the work items it produced and the reviews saved with
    // them.
    std::vector<std::pair<std::vector<WorkItem>, std::vector<OutcomeReviewRecord>>> commits;
    std::vector<OutcomePublicationReceipt> receipts;
    QStringList changes; // "status:<item>:<status>", "snooze:<item>", ...

    QCoro::Task<> saveOutcomeReviews(std::vector<OutcomeReviewRecord> reviews, ConversationSessionRecord) override {
        // Nothing after this await runs while the test holds the call, and a failed step never
        // gets past it, so savedReviews lists only the saves that went through.
        QCoro::Task<> stepping = step(QStringLiteral("saveOutcomeReviews"));
        co_await std::move(stepping);
        savedReviews.push_back(std::move(reviews));
    }
    QCoro::Task<std::vector<WorkItem>> commitCompletedOutcomeReview(std::vector<WorkItem> workItems, std::vector<OutcomeReviewRecord> reviews,
                                                                  ConversationSessionRecord record) override {
        QCoro::Task<> stepping = step(QStringLiteral("commitCompletedOutcomeReview"));
        co_await std::move(stepping);
        commits.emplace_back(workItems, reviews);
        // The committed items replace the session's whole list and are not merged into it, so
        // items set up earlier for that session are gone afterwards.
        itemsBySession[record.id] = workItems;
        co_return workItems;
    }
    QCoro::Task<std::vector<WorkItem>> commitOutcomePublication(OutcomePublicationReceipt receipt, QUuid) override {
        QCoro::Task<> stepping = step(QStringLiteral("commitOutcomePublication"));
        co_await std::move(stepping);
        receipts.push_back(receipt);
        // A reference, so the publication mark set below stays in the store's own list; the answer
        // is a separate copy of it.
        std::vector<WorkItem>& items = itemsBySession[receipt.sessionID];
        // Only items named in the receipt are marked, and they take the receipt's own creation
        // time, not the time of the commit.
        for (WorkItem& item : items)
            if (std::find(receipt.includedWorkItemIDs.begin(), receipt.includedWorkItemIDs.end(), item.id) != receipt.includedWorkItemIDs.end())
                item.publishedAt = receipt.createdAt;
        co_return std::vector<WorkItem>(items);
    }
    QCoro::Task<std::vector<WorkItem>> updateWorkItemStatus(QUuid workItemID, WorkItemStatus status, QUuid sessionID, QUuid, QDateTime) override {
        // The edit travels as a closure, which change() applies to the stored item once the step
        // named "status" has been let through. The other single-item updates below work the same
        // way.
        QCoro::Task<std::vector<WorkItem>> changing = change(QStringLiteral("status"), workItemID, sessionID, [status](WorkItem& item) { item.status = status; });
        co_return co_await std::move(changing);
    }
    QCoro::Task<std::vector<WorkItem>> confirmWorkItem(QUuid workItemID, QUuid sessionID, QUuid, QDateTime) override {
        QCoro::Task<std::vector<WorkItem>> changing = change(QStringLiteral("confirm"), workItemID, sessionID,
                                  [](WorkItem& item) { item.reviewState = WorkItemReviewState::confirmed; });
        co_return co_await std::move(changing);
    }
    QCoro::Task<std::vector<WorkItem>> updateWorkItemOwnership(QUuid workItemID, WorkItemOwnerKind kind, std::optional<QString> label, QUuid sessionID,
                                                               QUuid, QDateTime) override {
        // Kind and label are overwritten together, so a call without a label also clears the one
        // the item had.
        QCoro::Task<std::vector<WorkItem>> changing = change(QStringLiteral("ownership"), workItemID, sessionID, [kind, label](WorkItem& item) {
            item.ownerKind = kind;
            item.ownerLabel = label;
        });
        co_return co_await std::move(changing);
    }
    QCoro::Task<std::vector<WorkItem>> updateWorkItemDetails(QUuid workItemID, QString title, WorkItemDue, QUuid sessionID, QUuid,
                                                             QDateTime) override {
        QCoro::Task<std::vector<WorkItem>> changing = change(QStringLiteral("details"), workItemID, sessionID, [title](WorkItem& item) { item.title = title; });
        co_return co_await std::move(changing);
    }
    QCoro::Task<std::vector<WorkItem>> updateWorkItemSnooze(QUuid workItemID, std::optional<QDateTime> until, QUuid sessionID, QUuid,
                                                            QDateTime) override {
        // An empty value ends the snooze, since the optional is stored as it comes.
        QCoro::Task<std::vector<WorkItem>> changing = change(QStringLiteral("snooze"), workItemID, sessionID, [until](WorkItem& item) { item.snoozedUntil = until; });
        co_return co_await std::move(changing);
    }

private:
    // Shared path of the single-item updates. The short name given here is also the name step()
    // sees, so a test holds or fails "status" or "ownership", not the name of the public method.
    QCoro::Task<std::vector<WorkItem>> change(QString name, QUuid workItemID, QUuid sessionID, std::function<void(WorkItem&)> apply) {
        QCoro::Task<> stepping = step(name);
        co_await std::move(stepping);
        // Noted after the step and before the search, so the list shows calls that got through
        // even when no item has the id. A status change is noted as "status:" followed by the id
        // without braces.
        changes << name + u':' + workItemID.toString(QUuid::WithoutBraces);
        std::vector<WorkItem>& items = itemsBySession[sessionID];
        for (WorkItem& item : items)
            if (item.id == workItemID) apply(item);
        co_return std::vector<WorkItem>(items);
    }
};

namespace outcomes = ombrelo::test::outcomes;

class ReviewHarness {
public:
    // The clock is set before launch(), so the view model never starts on another time. A test
    // that needs its own time sets it between construction and launch(), as the badge fixture
    // does.
    ReviewHarness() { base.clock->setNow(outcomes::at(1000)); }

    // Builds the view model with the real review family (and the real library on request) and lets it start.
    // With realStores the family works on the view model's own stores under the temporary data folder.
    TranslatorViewModel& launch(bool sessionFamilies = false, bool realStores = false) {
        NeighbourFamilyFactories families;
        families.engine = [this](ViewModelContext&) { return base.engine; };
        // RecordingRouting needs the context, which exists only once the factory is called, so
        // base.routing is filled in here and not beforehand.
        families.routing = [this](ViewModelContext& context) { return base.routing = std::make_shared<RecordingRouting>(context); };
        families.outcome = [this](ViewModelContext&) { return base.outcome; };
        families.review = [this, realStores](ViewModelContext& context) {
            ReviewOperationsDependencies deps = dependencies();
            // Only the store is exchanged for the one the family would build from the services.
            // Notifications, save dialog, workspace, clock and zone stay under the test's control.
            if (realStores) deps.store = ReviewOperations::dependencies(context.services).store;
            auto family = std::make_shared<ReviewOperations>(context, std::move(deps));
            // A plain observing pointer: the returned shared pointer carries the ownership, so a
            // test that destroys the view model must stop using review as well.
            review = family.get();
            return family;
        };
        if (!sessionFamilies) families.library = [](ViewModelContext& context) { return std::make_shared<InstantLibrary>(context); };
        // The same folder that a test can fill before launch() to have saved sessions waiting
        // there.
        base.store->root = base.platform.dataFolder + QStringLiteral("/work-sessions");
        // This has to come before ViewModelServices::make() below is given the platform; services
        // already made would have been built with the injected store still in place.
        if (realStores) base.platform.workSessionStore = nullptr;
        base.viewModel = std::make_unique<TranslatorViewModel>(ViewModelServices::make(base.platform), families);
        if (sessionFamilies)
            base.settleLibrary();
        else
            base.settle();
        return *base.viewModel;
    }

    // The callbacks capture the harness itself, so they see its members as they are at the time of
    // the call and not as they were at launch.
    ReviewOperationsDependencies dependencies() {
        ReviewOperationsDependencies deps;
        deps.store = store;
        // The scheduler is the real one; only the notification centre below it records, so
        // reminder logic runs in full.
        deps.reminders = std::make_shared<LocalWorkReminderScheduler>(center);
        deps.workspace = workspace;
        deps.savePanel = savePanel;
        // Read on each call, so a test may change zone after launch() and the next question gets
        // the new one.
        deps.currentTimeZone = [this] { return zone; };
        deps.didRecordPublication = [this] { ++publicationsRecorded; };
        deps.sleepWake = sleepWake;
        // Opens a session in one of two ways. With the real library the request is passed on to
        // it; without it, and with opensSessions on, the state is filled in directly. The id is
        // recorded first, so a request is visible even when nothing is opened.
        deps.openConversationSession = [this](QUuid id, std::optional<QUuid>, bool) -> QCoro::Task<> {
            openedSessions << id;
            if (TranslatorViewModel* vm = base.viewModel.get(); vm && vm->sessionLibrary()) {
                QCoro::Task<> opening = vm->sessionLibrary()->openConversationSession(id, std::nullopt, false);
                co_await std::move(opening);
            } else if (vm && opensSessions) {
                // The fixture's record is given whatever id was asked for, so any id opens; its
                // work items are those the scripted store holds for that id.
                ConversationSessionRecord record = sessionRecord();
                record.id = id;
                vm->state().library.selectedConversationSession = record;
                vm->state().review.conversationWorkItems = store->itemsBySession[id];
            }
            co_return;
        };
        return deps;
    }

    ViewModelState& state() { return base.state(); }
    ReviewOperations& ops() { return *review; }
    void advance(std::chrono::milliseconds by) { base.advance(by); }
    void runUntilIdle() { test::runUntilIdle(); }
    QDateTime now() const { return base.clock->now(); }

    // Static and independent of launch(), so it can also describe a session that is written to
    // disk before the view model exists.
    static ConversationSessionRecord sessionRecord() {
        ConversationSessionRecord record = outcomes::record();
        record.profileID = ConversationProfile::defaultProfileID();
        record.profileNameSnapshot = QStringLiteral("General");
        return record;
    }

    // The saved session open in the workspace with its current outcome and a review of it.
    void showOutcome(OutcomeReviewStatus status = OutcomeReviewStatus::inProgress, bool everythingResolved = false) {
        // Writes straight into the state without a store call, so the store's recordings stay
        // empty. It needs a launched view model.
        ViewModelState& s = state();
        s.library.selectedConversationSession = sessionRecord();
        s.transcript.conversationTranscript = outcomes::transcript();
        const WorkOutcomeBundle bundle = outcomes::bundle();
        s.outcome.currentWorkOutcome = bundle;
        OutcomeReviewRecord review = OutcomeReviewRecord::initial(bundle, now());
        // A completed review gets its summary and items confirmed whatever the flag says, so
        // status and resolutions agree. The flag alone gives the step before: all confirmed but
        // still in progress, ready to be finished.
        if (everythingResolved || status == OutcomeReviewStatus::completed) {
            review.summaryReview.resolution = OutcomeItemReviewResolution::confirmed;
            for (OutcomeItemReview& item : review.itemReviews) item.resolution = OutcomeItemReviewResolution::confirmed;
        }
        review.status = status;
        if (status == OutcomeReviewStatus::completed) review.completedAt = now();
        s.review.currentOutcomeReview = review;
        // The current review is also the only one in the session's list; the two copies must
        // match, since both describe the same review.
        s.review.conversationOutcomeReviews = {review};
    }

    // A confirmed work item made from the outcome's action item, as a finished review leaves it.
    WorkItem confirmedActionItem(QUuid id = outcomes::uuid(500)) const {
        const WorkOutcomeBundle bundle = outcomes::bundle();
        WorkItem item;
        item.schemaVersion = WorkItem::currentSchemaVersion;
        item.id = id;
        item.sessionID = bundle.sessionID;
        // Outcome and candidate ids come from the same bundle that showOutcome() puts on screen,
        // so the item can be traced back to that outcome's first action.
        item.sourceOutcomeID = bundle.id;
        item.sourceCandidateID = bundle.actionItems.front().id;
        item.title = QStringLiteral("Write the release notes");
        item.ownerKind = WorkItemOwnerKind::participant;
        item.ownerLabel = QStringLiteral("Anna");
        // Due by date only: the day is text with its own time zone, and no due instant is set.
        item.duePrecision = WorkItemDuePrecision::dateOnly;
        item.dueDate = QStringLiteral("2024-03-05");
        item.dueTimezone = QStringLiteral("Europe/Berlin");
        item.status = WorkItemStatus::open;
        item.reviewState = WorkItemReviewState::confirmed;
        item.evidenceReferences = bundle.actionItems.front().evidenceReferences;
        // Earlier than the harness clock, which starts at 1000, so a change made by a test is
        // later than the item's last update.
        item.createdAt = outcomes::at(500);
        item.updatedAt = outcomes::at(500);
        return item;
    }

    // An inbox row of the session open in the workspace.
    WorkItemIndexEntry row(QUuid id, std::function<void(WorkItemIndexEntry&)> change = {}) const {
        // Derived from the same item and record the other helpers use, so the row, the item and
        // the open session carry matching ids.
        WorkItemIndexEntry entry(confirmedActionItem(id), sessionRecord());
        // Runs last and can override any field; an empty function tests false and is skipped.
        if (change) change(entry);
        return entry;
    }

    // Puts the rows in the inbox and keeps the store's index the same.
    void setIndex(std::vector<WorkItemIndexEntry> rows) {
        // The store takes its copy first because the next line moves the rows away. Without that
        // copy, the next reload of the index would replace the inbox with the store's older rows.
        store->workItemIndex = rows;
        state().review.workItemIndex = std::move(rows);
    }

    ViewModelHarness base;
    // Shared with the review family, so it outlives the view model and can still be released and
    // read after the view model is gone.
    std::shared_ptr<ScriptedReviewStore> store = std::make_shared<ScriptedReviewStore>();
    std::shared_ptr<RecordingNotificationCenter> center = std::make_shared<RecordingNotificationCenter>();
    // The wake-up from sleep: a test emits `woke`.
    std::shared_ptr<SleepWakeNotifier> sleepWake = std::make_shared<SleepWakeNotifier>();
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    std::shared_ptr<ScriptedSavePanel> savePanel = std::make_shared<ScriptedSavePanel>();
    QTimeZone zone{"Europe/Berlin"};
    // Null until launch() has run the review factory; it does not keep the family alive.
    ReviewOperations* review = nullptr;
    int publicationsRecorded = 0;
    // Matters only without the real library: when off, a request to open a session is recorded and
    // changes nothing on screen.
    bool opensSessions = true;
    QList<QUuid> openedSessions;
};

} // namespace ombrelo::test
