// The view model on the real session store, its search and its work-item store, under a
// temporary data folder: what an earlier run left behind is recovered, imported and listed.
#include "../ViewModelHarness.h"

#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"
#include "OmbreloApp/ViewModel/Library/SessionSearch.h"
#include "OmbreloApp/ViewModel/Transcript/TranscriptEditing.h"
#include "OmbreloCore/Model/ConversationTranscriptStorage.h"
#include "OmbreloCore/Store/ConversationWorkSessionPersistenceCoordinator.h"
#include "OmbreloCore/Store/StoreFixtures.h"

#include <gtest/gtest.h>

using namespace ombrelo;
namespace fixture = ombrelo::test::store;

namespace {

// The two leave helpers write directly into the harness's data folder, so a test calls them before
// launchWithSessionFamilies. The start-up work then finds the files as it would after an earlier
// run.
class SessionStoreWiring : public ::testing::Test {
public:
    QString sessionsFolder() const { return h.platform.dataFolder + QStringLiteral("/work-sessions"); }

    // A session that a run which ended without stopping left active.
    ConversationSessionRecord leaveActiveSession() {
        // Status and end time change together: a session that is still active has no end yet.
        ConversationSessionRecord active = fixture::record(1, ConversationProfile::defaultProfileID());
        active.status = ConversationWorkSessionStatus::active;
        active.endedAt = std::nullopt;
        // A coordinator of its own, gone when the helper returns, so the view model shares no
        // object with the earlier run and meets only what that run put in the folder.
        ConversationWorkSessionPersistenceCoordinator earlier(sessionsFolder());
        test::run(earlier.createSession(active));
        return active;
    }

    // The General profile's conversation history from before saved sessions existed.
    void leaveProfileHistory(const QString& text) {
        // The history file is named after the profile: its ID without braces, in lower case,
        // followed by .jsonl. It holds a single entry, so the session imported from it opens with
        // a transcript of exactly one entry.
        ConversationTranscriptStorage(h.platform.dataFolder + QStringLiteral("/conversation-history/") +
                                      ConversationProfile::defaultProfileID().toString(QUuid::WithoutBraces).toLower() +
                                      QStringLiteral(".jsonl"))
            .save({fixture::entry(1, text, QStringLiteral("Hallo"), 5)});
    }

    // Returns a copy, so the result stays usable after the library replaces its list. An ID that
    // is not listed gives nullopt, which callers must check before reading a field.
    std::optional<ConversationSessionIndexEntry> row(const QUuid& id) {
        for (const ConversationSessionIndexEntry& entry : h.state().library.conversationSessions())
            if (entry.sessionID == id) return entry;
        return std::nullopt;
    }

    test::ViewModelHarness h;
};

TEST_F(SessionStoreWiring, TheViewModelOwnsOneStoreAndOneSearchOnTheSessionsFolder) {
    TranslatorViewModel& vm = h.launchWithSessionFamilies(true);
    ASSERT_TRUE(vm.services().workSessionPersistence);
    ASSERT_TRUE(vm.services().workSessionSearch);
    EXPECT_EQ(vm.services().workSessionSearch->rootURL(), sessionsFolder());
    // The services hold the store through a more general type; the cast gives null if anything but
    // the coordinator-backed store was wired in.
    EXPECT_NE(dynamic_cast<CoordinatorWorkSessionStore*>(vm.services().workSessionStore.get()), nullptr);
    ASSERT_NE(vm.sessionLibrary(), nullptr);
    EXPECT_TRUE(h.state().library.conversationSessions().empty());
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Ready"));
}

// Recovery runs before the legacy import and both before the index is read: the list shows the
// interrupted session and the imported history together.
TEST_F(SessionStoreWiring, StartUpRecoversThenImportsThenListsWhatAnEarlierRunLeft) {
    const ConversationSessionRecord active = leaveActiveSession();
    leaveProfileHistory(QStringLiteral("Hello from the old history"));

    h.launchWithSessionFamilies(true);

    // One row for the recovered session plus one for the imported history.
    ASSERT_EQ(h.state().library.conversationSessions().size(), 2u);
    const auto recovered = row(active.id);
    ASSERT_TRUE(recovered);
    // It was written as active above, so only the start-up recovery can have changed the status.
    EXPECT_EQ(recovered->status, ConversationWorkSessionStatus::interrupted);
    // The ID of the imported session is not known beforehand, so it is found by elimination: of
    // the two rows, the one that is not the recovered session.
    std::optional<ConversationSessionIndexEntry> imported;
    for (const auto& entry : h.state().library.conversationSessions())
        if (entry.sessionID != active.id) imported = entry;
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->profileID, ConversationProfile::defaultProfileID());
    EXPECT_FALSE(h.state().library.isConversationSessionArchiveLoading());
    EXPECT_FALSE(h.state().review.isWorkItemIndexLoading());
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::secondary);

    // The search service reads the same folder.
    const ConversationSessionSearchResponse found = test::run(
        h.viewModel->search().searchConversationSessions(QStringLiteral("old history"), ConversationSessionSearchScope::allSessions));
    // The words come from the seeded history entry, so the hit must be the imported session and
    // not the recovered one.
    ASSERT_EQ(found.results.size(), 1u);
    EXPECT_EQ(found.results.front().sessionID, imported->sessionID);

    // A second launch imports nothing again.
    h.launchWithSessionFamilies(true);
    // The test leaves the history file alone between the launches; importing it a second time
    // would show up as a third row.
    EXPECT_EQ(h.state().library.conversationSessions().size(), 2u);
}

TEST_F(SessionStoreWiring, OpeningASavedSessionLoadsItAndWritesItsOwnTranscriptFile) {
    leaveProfileHistory(QStringLiteral("Hello from the old history"));
    TranslatorViewModel& vm = h.launchWithSessionFamilies(true);
    ASSERT_EQ(h.state().library.conversationSessions().size(), 1u);
    const ConversationSessionIndexEntry listed = h.state().library.conversationSessions().front();

    vm.sessionLibrary()->selectConversationSession(listed.sessionID);
    // Selecting returns before the session is loaded. The wait covers the selection itself and
    // settle() the work that follows it, so that the gate and the loading flag are checked at
    // rest.
    ASSERT_TRUE(test::waitUntil([&] { return h.state().library.selectedConversationSession().has_value(); }));
    h.settle();
    ASSERT_EQ(h.state().transcript.conversationTranscript().size(), 1u);
    EXPECT_TRUE(h.state().library.sessionWorkspaceOperationGate.isIdle());
    EXPECT_FALSE(h.state().transcript.isConversationTranscriptLoading());

    // A correction is saved into the session's own folder and record.
    const QUuid entryID = h.state().transcript.conversationTranscript().front().id();
    // Read before the correction, because saving the correction raises the number.
    const qint64 revision = h.state().library.selectedConversationSession()->transcriptRevision;
    vm.transcript().correctConversationTranscriptEntry(entryID, QStringLiteral("Hello, corrected"));
    test::run(vm.transcript().revisionSavesFinished());
    h.settle();
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::green) << h.state().status.statusMessage().toStdString();
    // Reads the session back through the persistence layer instead of the view model's state,
    // which would show the new text even if nothing had been saved. The saves must have finished
    // before this point.
    const ConversationWorkSessionSnapshot stored =
        test::run(vm.services().workSessionPersistence->loadSession(listed.sessionID, std::nullopt));
    ASSERT_EQ(stored.transcript.size(), 1u);
    EXPECT_EQ(stored.transcript.front().originalText(), QStringLiteral("Hello, corrected"));
    // One correction counts as one revision: a session opened at revision 4 must be stored at 5.
    EXPECT_EQ(stored.record.transcriptRevision, revision + 1);
}

} // namespace
