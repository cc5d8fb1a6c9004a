/*
 * Runs the real SessionLibrary inside a view model, over a scripted store that logs each call by
 * name and can fail it or hold it open. A test fills the store and hooks first, because they are
 * handed over when the view model is built and building it starts the start-up load. The load
 * takes the list first and the inbox indexes after it, with a flag for each of the two phases.
 * Renames, deletes, new sessions and follow-ups are then driven on the library, and the tests
 * compare the store's call log, the view model's state and the status line.
 */
#include "../ViewModelHarness.h"

#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"
#include "support/ScriptedIndexStore.h"

#include <QFuture>
#include <QPromise>
#include <gtest/gtest.h>
#include <map>

#include <qcoro/qcorofuture.h>

using namespace ombrelo;
using test::ViewModelHarness;

namespace {

// A scripted store: each call is recorded, may fail with a set message and may be held until released.
class ScriptedLibraryStore final : public test::ScriptedIndexStore<SessionLibraryStore> {
public:
    std::optional<std::vector<ConversationSessionIndexEntry>> listed; // the index file's rows; `sessionIndex` when unset

    // The name given to step() is what tests find in `calls`, and the same text is the key for
    // `failures` and hold(). Code after the awaited step runs once the call has been let through.
    QCoro::Task<> recoverInterruptedSessions() override {
        QCoro::Task<> stepping = step(QStringLiteral("recover"));
        co_await std::move(stepping);
    }
    // The profile's name is part of the key, so the import of one profile can be failed by itself,
    // as in "migrate:General".
    QCoro::Task<> migrateLegacyProfileHistoryIfNeeded(ConversationProfile profile) override {
        QCoro::Task<> stepping = step(QStringLiteral("migrate:") + profile.name);
        co_await std::move(stepping);
    }
    // The rows are picked after the step ends, so a held call answers with what the fields contain
    // at its release.
    QCoro::Task<ConversationSessionList> loadListedIndex() override {
        QCoro::Task<> stepping = step(QStringLiteral("loadListedIndex"));
        co_await std::move(stepping);
        co_return listed.value_or(sessionIndex);
    }
    // Answers a new record and leaves the row in `sessionIndex` with its old title, so a new title
    // seen in the view model comes from this answer. The title in the key is the one the library
    // passed on, which lets a test check how it was cleaned.
    QCoro::Task<ConversationSessionRecord> renameSession(QUuid profileID, QUuid sessionID, QString title, QDateTime updatedAt) override {
        QCoro::Task<> stepping = step(QStringLiteral("rename:") + title);
        co_await std::move(stepping);
        ConversationSessionRecord record;
        record.id = sessionID;
        record.profileID = profileID;
        record.title = title;
        // An id without a row gives an invalid QDateTime here.
        record.startedAt = startedAt(sessionID);
        record.updatedAt = updatedAt;
        co_return record;
    }
    // An id that `sessions` does not hold ends in a thrown AppError, not in an empty snapshot.
    QCoro::Task<ConversationWorkSessionSnapshot> loadSession(QUuid sessionID) override {
        QCoro::Task<> stepping = step(QStringLiteral("loadSession"));
        co_await std::move(stepping);
        const auto found = sessions.find(sessionID);
        if (found == sessions.end()) throw AppError(QStringLiteral("test.store"), 2, QStringLiteral("No such session."));
        co_return found->second;
    }
    std::map<QUuid, ConversationWorkSessionSnapshot> sessions;
    // Takes out the session's index row and nothing else. Work items and pending reviews stay in
    // the store's vectors, so when they vanish from the view model the library has removed them
    // itself, and a test can still look them up here after the delete.
    QCoro::Task<> deleteSession(QUuid sessionID, QUuid) override {
        QCoro::Task<> stepping = step(QStringLiteral("delete"));
        co_await std::move(stepping);
        std::erase_if(sessionIndex, [&](const auto& row) { return row.sessionID == sessionID; });
    }

private:
    QDateTime startedAt(const QUuid& id) const {
        for (const auto& row : sessionIndex)
            if (row.sessionID == id) return row.startedAt;
        return {};
    }
};

// The start time is an offset from a fixed moment, so entry("newer", 60) is one minute younger
// than entry("older", 0) on every run. The open-item count of 2 lets a test see whether an update
// kept the row's other fields.
ConversationSessionIndexEntry entry(const QString& title, qint64 startedAtSeconds, QUuid id = QUuid::createUuid()) {
    ConversationSessionIndexEntry row;
    row.sessionID = id;
    row.profileID = ConversationProfile::defaultProfileID();
    row.title = title;
    row.startedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + startedAtSeconds, Qt::UTC);
    row.openActionItemCount = 2;
    row.hasArtifacts = true;
    return row;
}

// Sets just the two identifiers. A test that depends on the profile or the titles, such as the
// follow-up test, fills those in.
WorkItemIndexEntry workItem(const QUuid& sessionID) {
    WorkItemIndexEntry row;
    row.workItemID = QUuid::createUuid();
    row.sessionID = sessionID;
    return row;
}

PendingOutcomeReviewIndexEntry pendingReview(const QUuid& sessionID) {
    PendingOutcomeReviewIndexEntry row;
    row.sessionID = sessionID;
    return row;
}

class SessionLibraryTest : public ::testing::Test {
public:
    // Builds the view model with the real library family over the scripted store.
    TranslatorViewModel& build() {
        // A second build in the same test first drops the old view model and drains the event
        // loop, so coroutines left over from it finish before the next one exists.
        if (h.viewModel) {
            h.viewModel.reset();
            test::runUntilIdle();
        }
        NeighbourFamilyFactories families;
        // The factories capture the fixture and read its members when they run. A store put in
        // place before build() is therefore used, while one assigned later does not reach a
        // library that already exists.
        families.engine = [this](ViewModelContext&) { return h.engine; };
        // The routing double needs the new view model's context, so it is made afresh for each
        // build and h.routing follows it.
        families.routing = [this](ViewModelContext& context) { return h.routing = std::make_shared<test::RecordingRouting>(context); };
        families.outcome = [this](ViewModelContext&) { return h.outcome; };
        families.review = [this](ViewModelContext&) { return h.review; };
        families.library = [this](ViewModelContext& context) {
            return library = std::make_shared<SessionLibrary>(context, store, hooks);
        };
        h.viewModel = std::make_unique<TranslatorViewModel>(ViewModelServices::make(h.platform), families);
        return *h.viewModel;
    }
    // Returns with the start-up load finished. Tests that look at the loading phase, or hold one
    // of its steps, call build() instead, which returns while the load is still under way.
    void launch() {
        build();
        h.settle();
    }
    ViewModelState& s() { return h.state(); }
    // Writes the selection straight into the state without opening the session, so drafts,
    // transcript and writer stay as they were and a test sets up those it needs.
    void select(const ConversationSessionIndexEntry& row) {
        ConversationSessionRecord record;
        record.id = row.sessionID;
        record.profileID = row.profileID;
        record.title = row.title;
        s().library.selectedConversationSession = record;
    }
    // Runs the rename to its end before returning. A test that has to act in the middle of a
    // rename awaits the task itself.
    bool rename(const ConversationSessionIndexEntry& row, const QString& title) {
        return test::run(library->renameConversationSession(row, title));
    }

    ViewModelHarness h;
    std::shared_ptr<ScriptedLibraryStore> store = std::make_shared<ScriptedLibraryStore>();
    SessionLibraryHooks hooks;
    // A second owner beside the view model: resetting h.viewModel alone leaves the library alive,
    // and a test that wants it gone resets this pointer too.
    std::shared_ptr<SessionLibrary> library;
};

} // namespace

TEST_F(SessionLibraryTest, StartUpLoadFillsTheLibraryAndInboxesThenShowsNoSelection) {
    const auto older = entry("older", 0), newer = entry("newer", 60);
    store->sessionIndex = {newer, older};
    store->workItemIndex = {workItem(newer.sessionID)};
    store->pendingReviews = {pendingReview(older.sessionID)};
    // Not launch(): the loading flag has to be seen while it is still up.
    build();
    EXPECT_TRUE(s().library.isConversationSessionArchiveLoading());
    EXPECT_FALSE(library->canMutateConversationSessionLibrary()); // even with the gate idle
    // An empty record planted during the load must be gone after it, which shows that the load
    // clears the selection and does not merely leave it unset.
    s().library.selectedConversationSession = ConversationSessionRecord{};
    h.settle();

    // The last call reads the index a second time, after the work items, for the open-item counts.
    // Recovery and import come before the list, so the list can include what they bring in.
    EXPECT_EQ(store->calls, (QStringList{"recover", "migrate:General", "loadListedIndex", "loadWorkItemIndex", "loadPendingReviewIndex", "loadIndex"}));
    EXPECT_EQ(s().library.conversationSessions(), store->sessionIndex);
    EXPECT_EQ(s().review.workItemIndex().size(), 1u);
    EXPECT_EQ(s().review.pendingOutcomeReviewIndex().size(), 1u);
    EXPECT_FALSE(s().review.isWorkItemIndexLoading());
    EXPECT_FALSE(s().library.selectedConversationSession().has_value());
    EXPECT_EQ(s().status.statusColor(), StatusColor::secondary);
    EXPECT_TRUE(library->canMutateConversationSessionLibrary());
}

// One failing step names itself, and the steps after it still run: a session that cannot be
// recovered does not leave the library empty for the whole run.
TEST_F(SessionLibraryTest, AFailingLoadStepShowsItsOwnMessageAndTheRestStillLoads) {
    // One failing store call, with the full status text it must produce and which of the two lists
    // still fill.
    struct Case {
        QString failing;
        QString message;
        bool sessionsLoaded, workItemsLoaded;
    };
    // Each message is the step's own sentence followed by the store's "disk gone". A failure costs
    // only what that step reads: without loadListedIndex the session list stays at 0 rows while
    // the work item still arrives, and without loadWorkItemIndex it is the other way round. A
    // failed recovery, import or review read leaves both at 1.
    const Case cases[] = {
        {"recover", "Interrupted sessions could not be recovered: disk gone", true, true},
        {"migrate:General", "Conversation history could not be imported as a session: disk gone", true, true},
        {"loadListedIndex", "Saved sessions could not be loaded: disk gone", false, true},
        {"loadWorkItemIndex", "Work items could not be loaded: disk gone", true, false},
        {"loadPendingReviewIndex", "Reviews waiting for you could not be loaded: disk gone", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing.toStdString());
        // A new store per case, so neither the failure nor the call log of the case before carries
        // over.
        store = std::make_shared<ScriptedLibraryStore>();
        const auto row = entry("kept", 0);
        store->sessionIndex = {row};
        store->workItemIndex = {workItem(row.sessionID)};
        store->failures[c.failing] = QStringLiteral("disk gone");
        launch();
        EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
        EXPECT_EQ(s().status.statusMessage(), c.message);
        EXPECT_EQ(s().library.conversationSessions().size(), c.sessionsLoaded ? 1u : 0u);
        EXPECT_EQ(s().review.workItemIndex().size(), c.workItemsLoaded ? 1u : 0u);
        EXPECT_FALSE(s().library.isConversationSessionArchiveLoading());
        EXPECT_FALSE(s().review.isWorkItemIndexLoading());
        EXPECT_FALSE(s().transcript.isConversationTranscriptLoading());
        // "Transcript " is 11 characters long, so this compares exactly that prefix: a notice
        // about the transcript must not replace the load's own message.
        EXPECT_NE(s().status.statusMessage().left(11), QStringLiteral("Transcript "));
        h.viewModel.reset();
        test::runUntilIdle();
    }
}

TEST_F(SessionLibraryTest, LibraryOrderIsNewestFirstThenByUpperCaseIdentifier) {
    launch();
    // Both rows start at second 0, so the identifier decides and 0000000A comes before 0000000B
    // although b is inserted first. The later row has the highest identifier and still leads,
    // because its start is 5 seconds newer.
    const auto a = entry("a", 0, QUuid(QStringLiteral("{0000000a-0000-0000-0000-000000000000}")));
    const auto b = entry("b", 0, QUuid(QStringLiteral("{0000000B-0000-0000-0000-000000000000}")));
    const auto later = entry("later", 5, QUuid(QStringLiteral("{ffffffff-0000-0000-0000-000000000000}")));
    library->upsertConversationSessionIndex(b);
    library->upsertConversationSessionIndex(a);
    library->upsertConversationSessionIndex(later);
    // The same identifier with a new title replaces its row: three titles come out, not four, and
    // the renamed row keeps its place.
    auto renamed = a;
    renamed.title = QStringLiteral("renamed");
    library->upsertConversationSessionIndex(renamed);
    std::vector<QString> titles;
    for (const auto& row : s().library.conversationSessions()) titles.push_back(row.title);
    EXPECT_EQ(titles, (std::vector<QString>{"later", "renamed", "b"}));
}

TEST_F(SessionLibraryTest, TheLibraryMayChangeOnlyWhileNothingElseHoldsIt) {
    launch();
    struct Case {
        const char* name;
        std::function<void(ViewModelState&)> set;
    };
    // Each case raises a single blocker, so a condition the library fails to check shows up under
    // its own name. In the last one the gate stays taken although the returned lease is dropped.
    const Case cases[] = {
        {"running", [](ViewModelState& s) { s.live.isRunning = true; }},
        {"busy", [](ViewModelState& s) { s.routing.isBusy = true; }},
        {"switching profile", [](ViewModelState& s) { s.profiles.isConversationProfileSwitching = true; }},
        {"loading transcript", [](ViewModelState& s) { s.transcript.isConversationTranscriptLoading = true; }},
        {"loading archive", [](ViewModelState& s) { s.library.isConversationSessionArchiveLoading = true; }},
        {"leased", [](ViewModelState& s) { (void)s.library.sessionWorkspaceOperationGate.acquire(SessionWorkspaceOperationKind::openSession, std::nullopt); }},
    };
    // The row is put into both the store and the state, so the calls below are refused because of
    // the blocker and not because their session is unknown.
    const auto row = entry("row", 0);
    store->sessionIndex = {row};
    s().library.conversationSessions = store->sessionIndex;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shows that the reset at the end of the previous round worked; otherwise an old blocker
        // could cause the refusal and hide a missing check.
        ASSERT_TRUE(library->canMutateConversationSessionLibrary());
        c.set(s());
        EXPECT_FALSE(library->canMutateConversationSessionLibrary());
        // A marker text: a refused rename or delete must leave the status line alone as well as
        // the store.
        s().setStatus(StatusColor::secondary, QStringLiteral("untouched"));
        store->calls.clear();
        EXPECT_FALSE(rename(row, QStringLiteral("new")));
        library->deleteConversationSession(row);
        // The delete hands back no result, so the event loop is drained before the empty call log
        // means anything.
        test::runUntilIdle();
        EXPECT_TRUE(store->calls.isEmpty());
        EXPECT_EQ(s().status.statusMessage(), QStringLiteral("untouched"));
        s().live.isRunning = false;
        s().routing.isBusy = false;
        s().profiles.isConversationProfileSwitching = false;
        s().transcript.isConversationTranscriptLoading = false;
        s().library.isConversationSessionArchiveLoading = false;
        // No lease was kept that could be given back, so the gate as a whole is replaced by an
        // idle one.
        s().library.sessionWorkspaceOperationGate = SessionWorkspaceOperationGate();
    }
}

TEST_F(SessionLibraryTest, RenameCleansTheTitleAndUpdatesTheSelectedSession) {
    const auto selected = entry("selected", 10), other = entry("other", 0);
    store->sessionIndex = {selected, other};
    launch();
    select(selected);

    // A title of white space alone is empty once trimmed. It is refused before the store is asked,
    // and the busy flag does not stay up.
    EXPECT_FALSE(rename(selected, QStringLiteral(" \n\t ")));
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Enter a Session name before renaming."));
    EXPECT_FALSE(s().routing.isBusy());
    EXPECT_TRUE(store->calls.filter("rename:").isEmpty());

    // Trimming has to come before the cut to 100 characters. Here that gives 100 times x; cutting
    // first would keep the two leading spaces and leave only 98.
    const QString inner = QString(150, u'x');
    ASSERT_TRUE(rename(selected, QStringLiteral("  ") + inner + QStringLiteral("\n")));
    EXPECT_EQ(store->calls.filter("rename:").last(), QStringLiteral("rename:") + inner.left(100));
    EXPECT_EQ(s().library.conversationSessions().front().title, inner.left(100));
    // The record the store answers sets no item count, so the 2 shows that the rename changed the
    // existing row and did not build a new one from the record.
    EXPECT_EQ(s().library.conversationSessions().front().openActionItemCount, 2);
    EXPECT_EQ(s().library.selectedConversationSession()->title, inner.left(100));
    EXPECT_EQ(s().draft.workSessionTitle(), inner.left(100));
    EXPECT_EQ(s().status.statusColor(), StatusColor::green);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Session renamed."));
    EXPECT_FALSE(s().routing.isBusy());

    // Renaming a session that is not selected must leave the draft title with the selected
    // session's name.
    ASSERT_TRUE(rename(other, QStringLiteral("Other")));
    EXPECT_EQ(s().draft.workSessionTitle(), inner.left(100));
}

TEST_F(SessionLibraryTest, ARenameStoredButNotRefreshedIsReportedDoneWithItsOwnNotice) {
    const auto row = entry("old", 0);
    store->sessionIndex = {row};
    launch();
    // Set after launch(), so the start-up load is not hit and only the refresh that follows the
    // rename fails. The new title is stored by then, so the rename answers true and the notice is
    // orange, not red.
    store->failures["loadWorkItemIndex"] = QStringLiteral("inbox unreadable");
    EXPECT_TRUE(rename(row, QStringLiteral("New")));
    EXPECT_EQ(s().library.conversationSessions().front().title, QStringLiteral("New"));
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Session renamed, but the inbox could not be refreshed: inbox unreadable"));
    EXPECT_FALSE(s().routing.isBusy());

    // The key holds the title, so this one rename fails in the store itself. That answers false in
    // red, and the row keeps "New" from the rename before.
    store->failures["rename:Newer"] = QStringLiteral("read-only");
    EXPECT_FALSE(rename(row, QStringLiteral("Newer")));
    EXPECT_EQ(s().status.statusColor(), StatusColor::red);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("The Session could not be renamed: read-only"));
    EXPECT_EQ(s().library.conversationSessions().front().title, QStringLiteral("New"));
    EXPECT_FALSE(s().routing.isBusy());
}

TEST_F(SessionLibraryTest, DeletingAnotherSessionRemovesItsRowsAndRemindersOnly) {
    const auto kept = entry("kept", 10), gone = entry("gone", 0);
    store->sessionIndex = {kept, gone};
    store->workItemIndex = {workItem(kept.sessionID), workItem(gone.sessionID)};
    store->pendingReviews = {pendingReview(gone.sessionID), pendingReview(kept.sessionID)};
    std::vector<QUuid> cancelled;
    // Keeps the identifiers whose reminders the library asks to cancel.
    hooks.cancelReminders = [&cancelled](std::vector<QUuid> ids) -> QCoro::Task<> {
        cancelled = ids;
        co_return;
    };
    launch();
    select(kept);
    s().draft.workSessionTitle = QStringLiteral("kept draft");
    // Both work items count as scheduled, so the test can tell cancelling the deleted session's
    // reminder from cancelling them all.
    s().review.scheduledReminderWorkItemIDs = {store->workItemIndex[0].workItemID, store->workItemIndex[1].workItemID};

    library->deleteConversationSession(gone);
    // The busy flag is up as soon as the call returns, before the event loop has turned, so the
    // library is already closed to another change.
    EXPECT_TRUE(s().routing.isBusy());
    test::runUntilIdle();
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Session deleted."));
    EXPECT_EQ(s().library.conversationSessions(), std::vector{kept});
    ASSERT_EQ(s().review.workItemIndex().size(), 1u);
    EXPECT_EQ(s().review.workItemIndex().front().sessionID, kept.sessionID);
    ASSERT_EQ(s().review.pendingOutcomeReviewIndex().size(), 1u);
    // Index 1 is still the deleted session's item, because the scripted delete leaves the store's
    // work items in place.
    EXPECT_EQ(cancelled, std::vector{store->workItemIndex[1].workItemID});
    EXPECT_EQ(s().review.scheduledReminderWorkItemIDs(), QSet<QUuid>{store->workItemIndex[0].workItemID});
    EXPECT_EQ(s().draft.workSessionTitle(), QStringLiteral("kept draft"));
    EXPECT_TRUE(s().library.selectedConversationSession().has_value());
    EXPECT_FALSE(s().routing.isBusy());
}

// After the selected session is deleted the transcript writer is the active profile's again, so a
// later clear cannot empty a saved session's file.
TEST_F(SessionLibraryTest, DeletingTheSelectedSessionClearsTheWorkspaceAndRebindsTheWriter) {
    const auto gone = entry("gone", 0);
    store->sessionIndex = {gone};
    launch();
    select(gone);
    // Two files tell the possible targets of the writer apart: the session's own, which has
    // content, and the active profile's history file, which starts out empty. The writer is bound
    // to the session's file until the delete.
    const QString sessionFile = h.platform.dataFolder + QStringLiteral("/session-under-test.jsonl");
    const QString historyFile = h.viewModel->services().paths.profileHistoryFile(s().profiles.activeConversationProfileID());
    test::writeBytes(sessionFile, "session\n");
    test::writeBytes(historyFile, "");
    s().transcript.transcriptPersistence = std::make_shared<ConversationTranscriptPersistenceCoordinator>(sessionFile);
    s().draft.workSessionTitle = QStringLiteral("Title");
    s().draft.workSessionObjective = QStringLiteral("Objective");
    s().outcome.conversationSummary = QStringLiteral("Summary");
    // A summary request still under way belongs to the deleted session, so its identifier has to
    // go together with the summary text.
    s().outcome.summaryRequestID = QUuid::createUuid();

    library->deleteConversationSession(gone);
    ASSERT_TRUE(test::waitUntil([&] { return !s().routing.isBusy(); }));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Session deleted."));
    EXPECT_FALSE(s().library.selectedConversationSession().has_value());
    EXPECT_TRUE(s().draft.workSessionTitle().isEmpty());
    EXPECT_TRUE(s().draft.workSessionObjective().isEmpty());
    EXPECT_FALSE(s().outcome.conversationSummary().has_value());
    EXPECT_FALSE(s().outcome.summaryRequestID.has_value());
    EXPECT_EQ(s().draft.workSessionPurpose(), ConversationWorkSessionPurpose::other);
    EXPECT_EQ(s().outcome.summaryOutputType(), ConversationSessionOutputType::conciseSummary);

    // Saving an empty transcript shows where the writer points now. It removes the profile's
    // history file, and the session's file keeps its "session" line; a writer still bound to the
    // session would have changed that file instead.
    s().transcript.transcriptPersistence->scheduleSave({});
    test::run(s().transcript.transcriptPersistence->flush());
    EXPECT_EQ(test::readBytes(sessionFile), QByteArray("session\n"));
    EXPECT_FALSE(QFileInfo::exists(historyFile));
}

TEST_F(SessionLibraryTest, AFailedDeleteChangesNothingInMemory) {
    const auto row = entry("row", 0);
    store->sessionIndex = {row};
    store->workItemIndex = {workItem(row.sessionID)};
    launch();
    // The store fails before it erases anything, and the library must wait for its success before
    // touching its own lists. So the row and its work item stay, the status turns red and the busy
    // flag comes down again.
    store->failures["delete"] = QStringLiteral("folder locked");
    library->deleteConversationSession(row);
    test::runUntilIdle();
    EXPECT_EQ(s().status.statusColor(), StatusColor::red);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("The session could not be deleted: folder locked"));
    EXPECT_EQ(s().library.conversationSessions().size(), 1u);
    EXPECT_EQ(s().review.workItemIndex().size(), 1u);
    EXPECT_FALSE(s().routing.isBusy());
}

// A pending review that cannot be written stops the delete of the selected session; the flush
// has shown its own message.
TEST_F(SessionLibraryTest, AReviewThatCannotBeFlushedStopsTheDeleteOfTheSelectedSession) {
    const auto row = entry("row", 0);
    store->sessionIndex = {row};
    // Answering false refuses the delete. The library has to stop before the store call and must
    // not write over the status set here, which the checks below read back.
    hooks.flushOutcomeReviewPersistence = [this]() -> QCoro::Task<bool> {
        s().setStatus(StatusColor::red, QStringLiteral("flush failed"));
        co_return false;
    };
    launch();
    select(row);
    library->deleteConversationSession(row);
    test::runUntilIdle();
    EXPECT_TRUE(store->calls.filter("delete").isEmpty());
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("flush failed"));
    EXPECT_EQ(s().library.conversationSessions().size(), 1u);
    EXPECT_TRUE(s().library.selectedConversationSession().has_value());
    EXPECT_FALSE(s().routing.isBusy());
}

// What a delete or rename does when the selection changes while the store works.
TEST_F(SessionLibraryTest, StoreWorkThatOutlivesTheSelectionComparesItAgain) {
    // `held` is the store call kept open, `meanwhile` changes the selection during it, and
    // `workspaceCleared` says whether the draft title must be empty afterwards.
    struct Case {
        const char* name;
        QString held;
        bool selectGoneFirst;
        std::function<void(SessionLibraryTest&, const ConversationSessionIndexEntry&, const ConversationSessionIndexEntry&)> meanwhile;
        bool workspaceCleared;
    };
    const auto clearSelection = [](SessionLibraryTest& t, const auto&, const auto&) { t.s().library.selectedConversationSession = std::nullopt; };
    const auto selectGone = [](SessionLibraryTest& t, const auto& gone, const auto&) { t.select(gone); };
    // The selection that counts is the one after the store call. If it was cleared in the
    // meantime, the draft on screen no longer belongs to the deleted session and stays; if the
    // deleted session was selected in the meantime, the draft must be cleared although it was not
    // selected at the start.
    const Case cases[] = {
        {"selection cleared while deleting the selected session", "delete", true, clearSelection, false},
        {"deleted session selected while its delete runs", "delete", false, selectGone, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<ScriptedLibraryStore>();
        const auto gone = entry("gone", 0), kept = entry("kept", 5);
        store->sessionIndex = {kept, gone};
        launch();
        if (c.selectGoneFirst) select(gone);
        s().draft.workSessionTitle = QStringLiteral("draft");
        store->hold(c.held);
        library->deleteConversationSession(gone);
        // Once the call is in the log the delete has passed its first checks and is parked in the
        // store, so the change of selection falls in the middle of it.
        ASSERT_TRUE(test::waitUntil([&] { return store->calls.contains(c.held); }));
        c.meanwhile(*this, gone, kept);
        store->release(c.held);
        ASSERT_TRUE(test::waitUntil([&] { return !s().routing.isBusy(); }));
        EXPECT_EQ(s().library.conversationSessions(), std::vector{kept});
        EXPECT_EQ(s().draft.workSessionTitle().isEmpty(), c.workspaceCleared);
        h.viewModel.reset();
        test::runUntilIdle();
    }

    // A rename whose session becomes the selected one during the store call updates it.
    store = std::make_shared<ScriptedLibraryStore>();
    const auto row = entry("row", 0);
    store->sessionIndex = {row};
    launch();
    store->hold("rename:Renamed");
    // The fixture's rename() would wait for an end that cannot come while the store call is held,
    // so the task is started here and watched from the side.
    QCoro::Task<bool> renaming = library->renameConversationSession(row, QStringLiteral("Renamed"));
    bool renamed = false;
    bool done = false;
    // The lambda captures nothing and takes the task and both results as parameters: parameters
    // live on in the coroutine's frame, while captures would belong to the lambda object. The two
    // references point to locals that last until the test ends.
    const auto watch = [](QCoro::Task<bool> task, bool& result, bool& finished) -> QCoro::Task<> {
        result = co_await std::move(task);
        finished = true;
    };
    QCoro::Task<> watcher = watch(std::move(renaming), renamed, done);
    ASSERT_TRUE(test::waitUntil([&] { return store->calls.contains("rename:Renamed"); }));
    select(row);
    store->release("rename:Renamed");
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_TRUE(renamed);
    EXPECT_EQ(s().library.selectedConversationSession()->title, QStringLiteral("Renamed"));
    EXPECT_EQ(s().draft.workSessionTitle(), QStringLiteral("Renamed"));
}

// The recovery, the history imports and the list read reach the store together (its queue keeps
// their order), so the list does not wait a turn of the window's thread per step; what each step
// gives is still taken in that order.
TEST_F(SessionLibraryTest, TheStartUpStepsReachTheStoreTogetherAndTheListWaitsForTheRecovery) {
    const auto only = entry("only", 0);
    store->sessionIndex = {only};
    // Only the recovery is held; the steps behind it have been handed over and wait in the store.
    store->hold("recover");
    build();
    ASSERT_TRUE(test::waitUntil([&] { return store->calls.contains("loadListedIndex"); }));
    // All three calls are logged although the first has not finished. The inbox reads are missing
    // because they are not asked for until the list has been taken.
    EXPECT_EQ(store->calls, (QStringList{"recover", "migrate:General", "loadListedIndex"}));
    // Even with the event loop drained the list stays empty and marked as loading, since its rows
    // are not taken before the recovery has ended.
    test::runUntilIdle();
    EXPECT_TRUE(s().library.isConversationSessionArchiveLoading());
    EXPECT_TRUE(s().library.conversationSessions().empty());
    store->release("recover");
    h.settle();
    EXPECT_EQ(s().library.conversationSessions(), store->sessionIndex);
    // Skips the three calls checked above, leaving the inbox reads and the second read of the
    // index.
    EXPECT_EQ(store->calls.mid(3), (QStringList{"loadWorkItemIndex", "loadPendingReviewIndex", "loadIndex"}));
}

// The view model may go while the start-up load waits on the store.
TEST_F(SessionLibraryTest, TheLoadEndsQuietlyWhenTheViewModelIsGone) {
    // One hold falls in the group of steps handed over together, the other in the inbox phase
    // after the list, so the load is left waiting once in each.
    for (const QString& held : {QStringLiteral("loadListedIndex"), QStringLiteral("loadWorkItemIndex")}) {
        SCOPED_TRACE(held.toStdString());
        store = std::make_shared<ScriptedLibraryStore>();
        store->hold(held);
        build();
        ASSERT_TRUE(test::waitUntil([&] { return store->calls.contains(held); }));
        h.viewModel.reset();
        // The fixture owns the library too. Without this reset it would outlive the view model,
        // and the load would not be tested with both of them gone.
        library.reset();
        // Steps handed to the store together with the held one may be there; none comes after.
        const auto handed = store->calls;
        store->release(held);
        test::runUntilIdle();
        EXPECT_EQ(store->calls, handed);
    }
}

// A window drawing its first screen holds the inbox's indexes back: the list shows, the work items
// are not asked for until the hold ends, and the library stays closed to changes meanwhile.
TEST_F(SessionLibraryTest, AHeldInboxLoadWaitsForItsReleaseAfterTheList) {
    const auto row = entry("kept", 0);
    store->sessionIndex = {row};
    store->workItemIndex = {workItem(row.sessionID)};
    build();
    // The hold is set before the event loop turns, so the load cannot have reached the inbox reads
    // yet.
    library->holdInboxLoad();
    library->holdInboxLoad(); // a second hold is the same hold
    h.settle();

    EXPECT_EQ(store->calls, (QStringList{"recover", "migrate:General", "loadListedIndex"}));
    EXPECT_FALSE(s().library.isConversationSessionArchiveLoading());
    EXPECT_EQ(s().library.conversationSessions().size(), 1u);
    EXPECT_TRUE(s().review.isWorkItemIndexLoading());
    // The list's own flag is already down; the work item flag alone keeps the library closed.
    EXPECT_FALSE(library->canMutateConversationSessionLibrary());

    library->releaseInboxLoad();
    h.settle();
    EXPECT_EQ(store->calls.mid(3), (QStringList{"loadWorkItemIndex", "loadPendingReviewIndex", "loadIndex"}));
    EXPECT_EQ(s().review.workItemIndex().size(), 1u);
    EXPECT_FALSE(s().review.isWorkItemIndexLoading());
    library->releaseInboxLoad(); // nothing held: nothing happens
    h.settle();
    // Three calls before the hold and three after it: the extra release did not start a second
    // inbox load.
    EXPECT_EQ(store->calls.size(), 6);
}

// A view model that goes away while the hold lasts ends without asking the store for more.
TEST_F(SessionLibraryTest, AViewModelGoneDuringTheInboxHoldAsksNothingMore) {
    store->sessionIndex = {entry("kept", 0)};
    build();
    library->holdInboxLoad();
    h.settle();
    const QStringList handed = store->calls;
    // Only the view model goes here; the fixture still holds the library. The release below
    // therefore wakes a waiting load whose view model no longer exists, and that load has to end
    // without another store call.
    h.viewModel.reset();
    library->releaseInboxLoad();
    test::runUntilIdle();
    EXPECT_EQ(store->calls, handed);
}

// The list shows what the index file holds while every session's work items are still being read;
// the open-item counts those give then replace the written ones, and only the counts.
TEST_F(SessionLibraryTest, TheListShowsFromTheIndexFileBeforeTheWorkItemsAndTakesTheirCountsAfter) {
    const auto counted = entry("counted", 0), unchanged = entry("unchanged", 60);
    // `live` is what the second index read gives, with a count of 5 and a different title for the
    // second row. `listed` is the index file's version, with a count of 2 and the title "counted".
    auto live = std::vector{unchanged, counted};
    live[1].openActionItemCount = 5;
    live[1].title = QStringLiteral("stale title");
    store->sessionIndex = live;
    store->listed = std::vector{unchanged, counted};
    store->workItemIndex = {workItem(counted.sessionID)};
    store->hold("loadWorkItemIndex");
    build();
    ASSERT_TRUE(test::waitUntil([&] { return store->calls.contains("loadWorkItemIndex"); }));

    EXPECT_FALSE(s().library.isConversationSessionArchiveLoading());
    EXPECT_TRUE(s().review.isWorkItemIndexLoading());
    EXPECT_EQ(s().library.conversationSessions(), *store->listed);
    EXPECT_FALSE(library->canMutateConversationSessionLibrary()); // a rename would refresh the indexes being read

    // From here the second row's count goes from 2 to 5 while its title stays "counted". Taking
    // over the whole row would bring in "stale title".
    store->release("loadWorkItemIndex");
    ASSERT_TRUE(test::waitUntil([&] { return !s().review.isWorkItemIndexLoading(); }));
    ASSERT_EQ(s().library.conversationSessions().size(), 2u);
    EXPECT_EQ(s().library.conversationSessions()[1].openActionItemCount, 5);
    EXPECT_EQ(s().library.conversationSessions()[1].title, QStringLiteral("counted"));
    EXPECT_EQ(s().library.conversationSessions()[0], unchanged);
    EXPECT_EQ(s().review.workItemIndex().size(), 1u);
    EXPECT_EQ(s().status.statusColor(), StatusColor::secondary);
    EXPECT_TRUE(library->canMutateConversationSessionLibrary());

    // Counts that cannot be read leave the list as listed, without a word.
    store = std::make_shared<ScriptedLibraryStore>();
    // Only the second index read fails this time. Unlike the other load steps it shows no message:
    // the status stays secondary and the counts from the file remain.
    store->sessionIndex = live;
    store->listed = std::vector{unchanged, counted};
    store->failures[QStringLiteral("loadIndex")] = QStringLiteral("disk gone");
    launch();
    EXPECT_EQ(s().library.conversationSessions(), *store->listed);
    EXPECT_EQ(s().status.statusColor(), StatusColor::secondary);
    EXPECT_FALSE(s().review.isWorkItemIndexLoading());
}

TEST_F(SessionLibraryTest, ANewSessionClearsTheSelectionAndRebindsTheWriter) {
    const auto row = entry("row", 0);
    store->sessionIndex = {row};
    launch();
    select(row);
    // The local pointer keeps the old writer alive, so its address cannot be used again for the
    // new one and the comparison below is reliable.
    const auto sessionWriter = std::make_shared<ConversationTranscriptPersistenceCoordinator>(h.platform.dataFolder + "/s.jsonl");
    s().transcript.transcriptPersistence = sessionWriter;
    s().transcript.conversationTranscript = {ConversationTranscriptEntry(QUuid::createUuid(), ConversationParticipant::local, std::nullopt,
                                                                          QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(),
                                                                          AppLanguage::english(), "x", std::nullopt, std::nullopt,
                                                                          AppLanguage::english(), "x",
                                                                          ConversationTranscriptTranslationStatus::completed, false)};
    s().outcome.conversationSummary = QStringLiteral("summary");

    EXPECT_TRUE(test::run(library->prepareNewConversationSession()));
    EXPECT_FALSE(s().library.selectedConversationSession().has_value());
    EXPECT_TRUE(s().transcript.conversationTranscript().empty());
    EXPECT_FALSE(s().outcome.conversationSummary().has_value());
    EXPECT_NE(s().transcript.transcriptPersistence, sessionWriter);
    EXPECT_EQ(s().status.statusColor(), StatusColor::secondary);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Ready for a new session."));
    EXPECT_FALSE(s().routing.isBusy());

    // While a session is running the preparation is refused and answers false.
    s().live.isRunning = true;
    EXPECT_FALSE(test::run(library->prepareNewConversationSession()));
    s().live.isRunning = false;
}

// A follow-up whose new-session preparation is refused reports the refusal, even though no
// session was selected before.
TEST_F(SessionLibraryTest, AFollowUpReportsReadyOnlyWhenTheNewSessionWasPrepared) {
    WorkItemIndexEntry item = workItem(QUuid::createUuid());
    // The source profile has to be the default one, which the view model knows; the last part of
    // the test shows the refusal for an unknown profile.
    item.profileID = ConversationProfile::defaultProfileID();
    item.sessionTitle = QStringLiteral("Budget review");
    item.title = QStringLiteral("Send the numbers");
    store->workItemIndex = {item};
    // Captured by reference, so the same hook first refuses and later agrees without the view
    // model being built again.
    bool refuseFlush = true;
    hooks.flushOutcomeReviewPersistence = [&refuseFlush]() -> QCoro::Task<bool> { co_return !refuseFlush; };
    launch();
    ASSERT_FALSE(s().library.selectedConversationSession().has_value());

    EXPECT_FALSE(test::run(library->prepareFollowUpConversationSession(item, true)));
    // The selection is empty before and after, so it cannot tell a refusal from a success. The
    // status must not turn green and the draft must not pick up the work item.
    EXPECT_NE(s().status.statusColor(), StatusColor::green);
    EXPECT_TRUE(s().draft.workSessionSelectedWorkItemIDs().empty());

    refuseFlush = false;
    EXPECT_TRUE(test::run(library->prepareFollowUpConversationSession(item, true)));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Follow-up draft ready. Review it, then press Start when ready."));
    // The title is built from the source session's title, "Budget review", and not from the work
    // item's own "Send the numbers".
    EXPECT_EQ(s().draft.workSessionTitle(), QStringLiteral("Follow-up: Budget review"));
    EXPECT_EQ(s().draft.workSessionSelectedWorkItemIDs(), std::vector<QUuid>{item.workItemID});
    EXPECT_EQ(s().draft.workSessionContinuitySourceSessionID(), std::optional(item.sessionID));

    // A new identifier matches none of the loaded work items, so the follow-up is refused even
    // though its session and profile are the same as before.
    WorkItemIndexEntry gone = item;
    gone.workItemID = QUuid::createUuid();
    EXPECT_FALSE(test::run(library->prepareFollowUpConversationSession(gone, false)));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("The follow-up source is no longer available."));

    // This item is in the index, so the lookup succeeds and the unknown profile is what stops it,
    // with a message of its own. The view model is launched again because the changed index has to
    // be loaded first.
    WorkItemIndexEntry elsewhere = item;
    elsewhere.profileID = QUuid::createUuid();
    store->workItemIndex = {elsewhere};
    launch();
    EXPECT_FALSE(test::run(library->prepareFollowUpConversationSession(elsewhere, false)));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("The source profile is unavailable for this follow-up."));
}
